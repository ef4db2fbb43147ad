#pragma once
// The login dialog "登录" as a model: the server list, the user id and password, the speed test
// "找最快主站", the proxy settings "代理服务器", and what its buttons do. The Qt dialog shows it
// and calls these operations; the rules are tested here.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quote/transport/proxy_settings.h"
#include "quote/transport/server_list.h"
#include "quote/transport/udp_test_speed.h"

namespace qz {

class ProfileFile;
class Transport;
class SessionUi;
class SpeedTest;
struct Message;

inline constexpr const char* kSpeedTestProgressText = "正在找最快主站, 请稍候...";
inline constexpr const char* kSpeedTestFailedText =
    "“找最快主站”失败! 请检查您的防火墙设置:\r\n本系统测速还需使用比主站端口大1的UDP端口\r\n\r\n"
    "如果您的防火墙刚设置过,请重新“找最快主站”";

// What the model tells the dialog on show about changes it made by itself.
class LoginDialogView {
 public:
  virtual ~LoginDialogView() = default;
  // The speed test chose server `index`: select it in the list.
  virtual void selectionChanged(int index) = 0;
  // The progress window (kSpeedTestProgressText and a bar showing speedTestProgress()); opening
  // closes an earlier one first.
  virtual void openSpeedTestProgress() = 0;
  virtual void closeSpeedTestProgress() = 0;
  // A message box with `text` over the dialog.
  virtual void showSpeedTestFailed(const std::string& text) = 0;
};

class LoginDialog {
 public:
  static constexpr const char* kSection = "行情主站";

  LoginDialog(ProfileFile& profile, Transport& transport, SessionUi& ui, std::filesystem::path home);
  // Stops a running speed test and joins its worker before anything it uses goes.
  ~LoginDialog();
  LoginDialog(const LoginDialog&) = delete;
  LoginDialog& operator=(const LoginDialog&) = delete;

  // "朔衡信息 新一代财经资讯系统 V4.36".
  std::string caption() const;
  // Rows of the server list: "%2d\t" + 1-based number + name.
  const std::vector<std::string>& rows() const { return m_rows; }
  int selected() const { return m_selected; }
  void select(int index);

  std::string userId;
  std::string password;

  // The dialog is on show: creates the speed test (when the transport has a message loop) and,
  // if the profile has no "TestSpeed" yet and a test can start, starts one and writes
  // "TestSpeed" = 1. `view` (may be null) must stay valid until the model is destroyed.
  void open(LoginDialogView* view);
  // The dialog is gone: a running test is stopped and its worker joined; the view is forgotten.
  void close();

  // "通讯设置": keeps the selection in the profile, lets the transport edit the server list, and
  // refills the list when it changed (a running speed test is stopped and joined first, so its
  // result array is never reallocated under it).
  void onCommOptions();
  // "免责声明": shows Declare.txt of the terminal home.
  void onDisclaimer();
  // "连接主站": while a speed test runs only asks it to stop and returns false (the dialog stays
  // open); otherwise writes the chosen server to "当前站" if it changed and returns true.
  bool onConnect();
  // "取消": like "连接主站" while a test runs; otherwise true (the dialog closes).
  bool onCancel();

  // "找最快主站": false when refused (a test runs, no servers, or the dialog was not opened).
  bool onTestSpeed();
  bool canTestSpeed() const;
  int speedTestState() const;
  double speedTestProgress() const;
  std::vector<ST_TestSpeedResult> speedTestResults() const;
  // The first pass's limit for tests that follow; tests shorten it to reach the failure.
  void setSpeedTestFirstPassLimit(std::chrono::milliseconds limit);

  // "代理服务器": the settings as stored, and the dialog's OK. onProxyOk returns the text to
  // show when the settings are refused or cannot be saved, empty when they were stored.
  ProxySettings proxySettings() const;
  std::string onProxyOk(const ProxySettings& settings);

  bool commOptionsChanged() const { return m_commOptionsChanged; }

 private:
  class NotifyWindow;

  void fill();
  void writeSelection();
  // (Re)creates the result array, CUdpTestSpeed and the worker's owner for the current list.
  void resetSpeedTest();
  void onSpeedMessage(const Message& message);

  ProfileFile& m_profile;
  Transport& m_transport;
  SessionUi& m_ui;
  std::filesystem::path m_home;
  std::vector<std::string> m_rows;
  std::vector<ServerEntry> m_servers;
  int m_selected = -1;
  bool m_commOptionsChanged = false;

  LoginDialogView* m_view = nullptr;
  std::chrono::milliseconds m_firstPassLimit;
  std::unique_ptr<NotifyWindow> m_window;
  std::vector<ST_TestSpeedResult> m_resultStore;
  ST_TestSpeedResult* m_results = nullptr;
  std::unique_ptr<CUdpTestSpeed> m_udp;
  std::unique_ptr<SpeedTest> m_speedTest;  // declared last: its worker is joined first
};

}  // namespace qz
