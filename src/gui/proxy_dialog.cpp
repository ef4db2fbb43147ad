/*
 * Edits proxy settings: four radio buttons choose the kind, and line edits hold the address, port,
 * user and password. edited reads the widgets back into a ProxySettings, and accept hands it to
 * the callback; a non-empty answer is shown as a warning and the dialog stays open, an empty one
 * closes it as accepted. The fields are enabled only when a proxy kind other than none is chosen.
 */
#include "gui/proxy_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qz {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ProxyDialog::ProxyDialog(QWidget* parent, const ProxySettings& settings,
                         std::function<std::string(const ProxySettings&)> apply)
    : QDialog(parent), m_apply(std::move(apply)) {
  setObjectName("ProxyDialog");
  setWindowTitle(QString::fromUtf8("代理服务器"));
  auto* layout = new QVBoxLayout(this);
  m_kinds = new QButtonGroup(this);
  const char* names[] = {"不使用代理", "SOCKS4代理", "SOCKS5代理", "HTTP代理(隧道)"};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(names[i]), this);
    m_kinds->addButton(radio, i);
    layout->addWidget(radio);
  }
  // Button ids are the ProxyKind values, so the stored kind selects its own button.
  m_kinds->button(static_cast<int>(settings.kind))->setChecked(true);

  auto* form = new QFormLayout;
  m_address = new QLineEdit(qs(settings.address), this);
  // A port of zero or below is shown as an empty field.
  m_port = new QLineEdit(settings.port > 0 ? QString::number(settings.port) : QString(), this);
  // Five characters hold any port up to 65535.
  m_port->setMaxLength(5);
  m_user = new QLineEdit(qs(settings.userId), this);
  m_password = new QLineEdit(qs(settings.password), this);
  m_password->setEchoMode(QLineEdit::Password);
  form->addRow(QString::fromUtf8("地址："), m_address);
  form->addRow(QString::fromUtf8("端口："), m_port);
  form->addRow(QString::fromUtf8("用户名："), m_user);
  form->addRow(QString::fromUtf8("密码："), m_password);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &ProxyDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ProxyDialog::reject);
  // The fields are re-enabled or disabled on every click of a kind.
  connect(m_kinds, &QButtonGroup::idClicked, this, [this] { updateEnabled(); });
  updateEnabled();
}

ProxySettings ProxyDialog::edited() const {
  ProxySettings s;
  const int kind = m_kinds->checkedId();
  // checkedId is -1 when no button is checked; that and any id outside 0..3 become
  // ProxyKind::None.
  s.kind = kind >= 0 && kind <= 3 ? static_cast<ProxyKind>(kind) : ProxyKind::None;
  s.address = m_address->text().trimmed().toStdString();
  bool ok = false;
  // An empty or non-numeric port, e.g. "80a", gives toInt failure and so port 0.
  const int port = m_port->text().trimmed().toInt(&ok);
  s.port = ok ? port : 0;
  // Unlike the address, user id and password keep their spaces.
  s.userId = m_user->text().toStdString();
  s.password = m_password->text().toStdString();
  return s;
}

void ProxyDialog::updateEnabled() {
  // Id 0 is "no proxy", for which all four fields are disabled.
  const bool used = m_kinds->checkedId() > 0;
  for (QLineEdit* edit : {m_address, m_port, m_user, m_password}) edit->setEnabled(used);
  // SOCKS4 carries a user id but no password.
  m_password->setEnabled(used && m_kinds->checkedId() != static_cast<int>(ProxyKind::Socks4));
}

void ProxyDialog::accept() {
  // Without a callback the problem text is empty and the dialog is accepted.
  const std::string problem = m_apply ? m_apply(edited()) : std::string();
  if (!problem.empty()) {
    QMessageBox::warning(this, windowTitle(), qs(problem));
    return;
  }
  QDialog::accept();
}

}  // namespace qz
