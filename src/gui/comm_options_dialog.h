#pragma once
// "通讯设置": the server list editor the transport shows for its communications options.
#include <QPointer>
#include <QWidget>

#include "quote/transport/comm_options.h"

namespace qz {

class CommOptionsDialog : public CommOptionsEditor {
 public:
  void setParentWindow(QWidget* parent) { m_parent = parent; }
  bool edit(ServerList& list) override;

 private:
  QPointer<QWidget> m_parent;
};

}  // namespace qz
