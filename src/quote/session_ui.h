#pragma once
// The windows the quote session shows, as the Qt front end provides them: the login dialog, the
// modeless connecting dialog "连接到主站", the server message dialog "主站消息" and the disclaimer.
// Tests use a recording implementation.
#include <optional>
#include <string>

namespace qz {

class LoginDialog;

// What the connecting dialog shows; the session owns it and tells the UI when it changes.
struct ConnectingDialogState {
  std::string text;              // "正在连接主站...", "正在传输初始化数据...", status texts
  bool showProgress = false;
  double progress = 0.0;         // 0..1
  bool cancelPressed = false;    // the Cancel button has turned into "关闭"
  std::string buttonText() const { return cancelPressed ? "关闭" : "取消"; }
};

class SessionUi {
 public:
  virtual ~SessionUi() = default;

  // Runs the login dialog modally over `dialog`; true when the user pressed "连接主站".
  virtual bool runLoginDialog(LoginDialog& dialog) = 0;

  // The connecting dialog: shown (or updated) with `state`, or closed when `state` is null.
  virtual void showConnectingDialog(const ConnectingDialogState* state) = 0;

  // A new modeless server message dialog with this plain text (an open one is replaced).
  virtual void showServerMessage(const std::string& text) = 0;
  virtual void closeServerMessage() = 0;

  // A read-only text window (the disclaimer "免责声明").
  virtual void showTextWindow(const std::string& caption, const std::string& text) = 0;
};

}  // namespace qz
