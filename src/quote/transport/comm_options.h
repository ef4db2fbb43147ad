#pragma once
// The communications-options dialog as the transport sees it: it edits the server list in place
// and says whether the user confirmed. The Qt dialog implements it; tests use a scripted one.
namespace qz {

class ServerList;

class CommOptionsEditor {
 public:
  virtual ~CommOptionsEditor() = default;
  // Shows `list` for editing (ServerList's operations apply the dialog's rules). True when the
  // user pressed OK; false on cancel, and the transport then ignores whatever was edited.
  virtual bool edit(ServerList& list) = 0;
};

}  // namespace qz
