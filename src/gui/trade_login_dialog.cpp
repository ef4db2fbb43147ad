/*
 * Builds the modal login dialog over a TradeLoginModel. The widgets are filled from the model when
 * the dialog is built and on each broker change, and accept() writes them back and asks the model
 * to approve through onOk(). Up, Down and Enter move the focus between fields in the order that
 * tradeLoginFocusAfter returns, and m_fields ties each widget to its TradeLoginField. The password
 * edits are emptied whenever the broker changes and before onOk runs.
 */
#include "gui/trade_login_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <map>

#include "tradeview/trade_login_model.h"

namespace qz {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qs(const char* s) { return QString::fromUtf8(s); }

// A remember radio button's id is its index in this array, so accept() maps the checked id
// straight back to a mode.
constexpr RememberMode kModes[] = {RememberMode::All, RememberMode::One, RememberMode::None};

class TradeLoginWindow : public QDialog {
 public:
  TradeLoginWindow(TradeLoginModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setObjectName("TradeLoginDialog");
    setWindowTitle(qs(kTradeLoginCaption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    m_broker = new QComboBox(this);
    for (const auto& row : model.brokerRows()) m_broker->addItem(qs(row));
    // This is set before the currentIndexChanged connection below, so the first choice does not
    // call selectBrokerRow.
    m_broker->setCurrentIndex(model.brokerRow());
    form->addRow(qs(TradeLoginModel::kBrokerLabel), m_broker);

    m_account = new QComboBox(this);
    m_account->setEditable(true);
    form->addRow(qs(TradeLoginModel::kAccountLabel), m_account);

    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(qs(TradeLoginModel::kPasswordLabel), m_password);

    m_oneTimePassword = new QLineEdit(this);
    m_oneTimePassword->setEchoMode(QLineEdit::Password);
    // The same model flag is passed to tradeLoginFocusAfter when the focus moves.
    m_oneTimePassword->setEnabled(model.oneTimePasswordEnabled());
    form->addRow(qs(TradeLoginModel::kOneTimePasswordLabel), m_oneTimePassword);

    m_server = new QComboBox(this);
    form->addRow(qs("交易主站"), m_server);

    auto* modes = new QHBoxLayout;
    m_modes = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
      auto* radio = new QRadioButton(qs(rememberModeText(kModes[i])), this);
      m_modes->addButton(radio, i);
      modes->addWidget(radio);
      if (kModes[i] == model.remember) radio->setChecked(true);
    }
    form->addRow(QString(), modes);

    m_group = new QSpinBox(this);
    m_group->setRange(0, TradeLoginModel::kMaxGroup);
    m_group->setValue(model.group);
    form->addRow(qs(TradeLoginModel::kGroupLabel), m_group);

    m_clearFlow = new QCheckBox(qs(TradeLoginModel::kClearFlowLabel), this);
    m_clearFlow->setChecked(model.clearFlow);
    form->addRow(QString(), m_clearFlow);
    layout->addLayout(form);

    auto* risk = new QPushButton(qs(kRiskDisclosureTitle), this);
    // The button is not auto-default, so Enter in the form does not open the disclosure.
    risk->setAutoDefault(false);
    connect(risk, &QPushButton::clicked, this, [this] {
      QMessageBox::information(this, qs(kRiskDisclosureTitle), qs(kRiskDisclosureText));
    });
    layout->addWidget(risk);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    m_ok->setText(qs("确定"));
    m_cancel->setText(qs("取消"));
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Fills the accounts and servers for the preselected broker first. Each later broker change
    // tells the model, then refills.
    fillForBroker();
    connect(m_broker, &QComboBox::currentIndexChanged, this, [this](int row) {
      m_model.selectBrokerRow(row);
      fillForBroker();
    });

    m_fields = {{TradeLoginField::Broker, m_broker},       {TradeLoginField::Account, m_account},
                {TradeLoginField::Password, m_password},   {TradeLoginField::OneTimePassword, m_oneTimePassword},
                {TradeLoginField::Server, m_server},       {TradeLoginField::Group, m_group},
                {TradeLoginField::ClearFlow, m_clearFlow}, {TradeLoginField::Ok, m_ok},
                {TradeLoginField::Cancel, m_cancel}};
    // Key presses of every mapped widget go to eventFilter. The editable account combo's inner
    // line edit is added because it receives the typing, and so are the radio buttons, which are
    // not in m_fields.
    for (auto& [field, widget] : m_fields) widget->installEventFilter(this);
    m_account->lineEdit()->installEventFilter(this);
    for (QAbstractButton* radio : m_modes->buttons()) radio->installEventFilter(this);
    (m_account->currentText().isEmpty() ? static_cast<QWidget*>(m_account) : m_password)->setFocus();
  }

  void accept() override {
    m_model.account = m_account->currentText().trimmed().toStdString();
    m_model.password = m_password->text().toStdString();
    m_model.oneTimePassword = m_oneTimePassword->text().toStdString();
    m_model.selectServer(m_server->currentIndex());
    // With no radio checked, checkedId() is -1, and max turns it into 0, which is
    // RememberMode::All.
    m_model.remember = kModes[std::max(0, m_modes->checkedId())];
    m_model.group = m_group->value();
    m_model.clearFlow = m_clearFlow->isChecked();
    // The edits are emptied before onOk, whatever its answer, so the typed passwords are left only
    // in the model.
    m_password->clear();
    m_oneTimePassword->clear();
    // A refusal is shown, then the dialog closes as rejected, so runTradeLoginDialog returns
    // false.
    if (!m_model.onOk()) {
      QMessageBox::warning(this, qs(kTradeLoginCaption), qs(m_model.refusal()));
      QDialog::reject();
      return;
    }
    QDialog::accept();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Enter, Up or Down on a known field becomes a focus move when tradeLoginFocusAfter gives a
    // target. The key is then consumed, so Enter there does not also press OK. Other keys,
    // unmapped widgets and a missing target fall through to normal handling.
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    std::optional<TradeLoginKey> k;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) k = TradeLoginKey::Enter;
    if (key->key() == Qt::Key_Up) k = TradeLoginKey::Up;
    if (key->key() == Qt::Key_Down) k = TradeLoginKey::Down;
    const auto field = fieldOf(watched);
    if (!k || !field) return QDialog::eventFilter(watched, event);
    const auto next = tradeLoginFocusAfter(*field, *k, m_model.oneTimePasswordEnabled());
    if (!next) return QDialog::eventFilter(watched, event);
    widgetOf(*next)->setFocus(Qt::TabFocusReason);
    return true;
  }

 private:
  std::optional<TradeLoginField> fieldOf(QObject* o) const {
    // This is tested first because the line edit inside the account combo is a different object
    // from the combo that m_fields holds.
    if (o == m_account->lineEdit()) return TradeLoginField::Account;
    for (QAbstractButton* radio : m_modes->buttons())
      if (o == radio) return TradeLoginField::Remember;
    for (const auto& [field, widget] : m_fields)
      if (widget == o) return field;
    return std::nullopt;
  }

  QWidget* widgetOf(TradeLoginField field) const {
    // Remember maps to the checked radio button, or to the first one when none is checked.
    if (field == TradeLoginField::Remember) {
      QAbstractButton* checked = m_modes->checkedButton();
      return checked ? checked : m_modes->buttons().front();
    }
    return m_fields.at(field);
  }

  // The account edit text is set after the rows are added, so it shows the model's account rather
  // than the first row. The server index also comes from the model.
  void fillForBroker() {
    m_account->clear();
    for (const auto& a : m_model.accountRows()) m_account->addItem(qs(a));
    m_account->setEditText(qs(m_model.account));
    m_server->clear();
    for (const auto& s : m_model.serverRows()) m_server->addItem(qs(s));
    m_server->setCurrentIndex(m_model.server());
    m_password->clear();
    m_oneTimePassword->clear();
  }

  TradeLoginModel& m_model;
  QComboBox* m_broker;
  QComboBox* m_account;
  QLineEdit* m_password;
  QLineEdit* m_oneTimePassword;
  QComboBox* m_server;
  QButtonGroup* m_modes;
  QSpinBox* m_group;
  QCheckBox* m_clearFlow;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  std::map<TradeLoginField, QWidget*> m_fields;
};

}  // namespace

// exec() returns Accepted only when accept() reached QDialog::accept, which needs onOk to succeed.
bool runTradeLoginDialog(TradeLoginModel& model, QWidget* parent) {
  TradeLoginWindow dialog(model, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qz
