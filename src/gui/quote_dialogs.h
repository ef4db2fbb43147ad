#pragma once
// The quote session's windows under Qt: the login dialog "登录", the connecting dialog
// "连接到主站", the server message dialog "主站消息" and the text window of the disclaimer.
#include <QDialog>
#include <QPointer>
#include <functional>

#include "quote/session_ui.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qz {

class ConnectingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConnectingDialog(QWidget* parent, std::function<void()> onButton);
  void show(const ConnectingDialogState& state);

 protected:
  void reject() override;  // Esc and the window's close box act as the button

 private:
  QLabel* m_text;
  QProgressBar* m_progress;
  QPushButton* m_button;
  std::function<void()> m_onButton;
};

class QtSessionUi : public SessionUi {
 public:
  QtSessionUi() = default;
  ~QtSessionUi() override;

  void setParentWindow(QWidget* parent) { m_parent = parent; }
  // The connecting dialog's button goes to the session.
  void setConnectingButtonHandler(std::function<void()> handler) { m_onConnectingButton = std::move(handler); }

  bool runLoginDialog(LoginDialog& dialog) override;
  void showConnectingDialog(const ConnectingDialogState* state) override;
  void showServerMessage(const std::string& text) override;
  void closeServerMessage() override;
  void showTextWindow(const std::string& caption, const std::string& text) override;

 private:
  QPointer<QWidget> m_parent;
  QPointer<ConnectingDialog> m_connecting;
  QPointer<QDialog> m_serverMessage;
  std::function<void()> m_onConnectingButton;
};

}  // namespace qz
