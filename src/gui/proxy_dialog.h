#pragma once
// The dialog "代理服务器": which proxy the terminal's own connections use, where it is, and the
// credentials. OK hands the values to the model, which checks and stores them; a refusal is shown
// and the dialog stays open.
#include <QDialog>
#include <functional>
#include <string>

#include "quote/transport/proxy_settings.h"

class QButtonGroup;
class QLineEdit;

namespace qz {

class ProxyDialog : public QDialog {
  Q_OBJECT
 public:
  // `apply` returns the text to show when the settings are refused, empty when they were stored.
  ProxyDialog(QWidget* parent, const ProxySettings& settings, std::function<std::string(const ProxySettings&)> apply);

 protected:
  void accept() override;

 private:
  ProxySettings edited() const;
  void updateEnabled();

  std::function<std::string(const ProxySettings&)> m_apply;
  QButtonGroup* m_kinds;
  QLineEdit* m_address;
  QLineEdit* m_port;
  QLineEdit* m_user;
  QLineEdit* m_password;
};

}  // namespace qz
