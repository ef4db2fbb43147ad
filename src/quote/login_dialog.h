#pragma once
// The login dialog "登录" as a model: the server list, the user id and password, and what its
// buttons do. The Qt dialog shows it and calls these operations; the rules are tested here.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qz {

class ProfileFile;
class Transport;
class SessionUi;

class LoginDialog {
 public:
  static constexpr const char* kSection = "行情主站";

  LoginDialog(ProfileFile& profile, Transport& transport, SessionUi& ui, std::filesystem::path home);

  // "朔衡信息 新一代财经资讯系统 V4.36".
  std::string caption() const;
  // Rows of the server list: "%2d\t" + 1-based number + name.
  const std::vector<std::string>& rows() const { return m_rows; }
  int selected() const { return m_selected; }
  void select(int index);

  std::string userId;
  std::string password;

  // "通讯设置": keeps the selection in the profile, lets the transport edit the server list, and
  // refills the list when it changed.
  void onCommOptions();
  // "免责声明": shows Declare.txt of the terminal home.
  void onDisclaimer();
  // "连接主站": writes the chosen server to "当前站" if it changed. Returns true (the dialog closes).
  bool onConnect();

  bool commOptionsChanged() const { return m_commOptionsChanged; }

 private:
  void fill();
  void writeSelection();

  ProfileFile& m_profile;
  Transport& m_transport;
  SessionUi& m_ui;
  std::filesystem::path m_home;
  std::vector<std::string> m_rows;
  int m_selected = -1;
  bool m_commOptionsChanged = false;
};

}  // namespace qz
