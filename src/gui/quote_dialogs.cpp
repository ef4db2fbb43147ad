/*
 * Builds the quote session's Qt windows. LoginWindow is a modal dialog that is also its model's
 * LoginDialogView: clicks copy the fields into the model and call its handlers, and the model
 * calls back to move the selection, open or close the speed-test progress window and report a
 * failed test. ConnectingDialog is a single modeless window held by QtSessionUi and refreshed from
 * each state; its button, Esc and close box all go to one handler. The server message is a
 * self-deleting modeless dialog, while the text window runs modally on the stack.
 */
#include "gui/quote_dialogs.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/proxy_dialog.h"
#include "gui/speed_test_progress.h"
#include "quote/login_dialog.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The login dialog over its model.
class LoginWindow : public QDialog, private LoginDialogView {
 public:
  // open(this) comes last, after the widgets and the list are filled, so view callbacks such as
  // selectionChanged find m_list ready. The destructor's close() pairs with it.
  LoginWindow(LoginDialog& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setWindowTitle(qs(model.caption()));
    setObjectName("LoginDialog");
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("servers");
    layout->addWidget(m_list);
    auto* form = new QFormLayout;
    m_user = new QLineEdit(qs(model.userId), this);
    m_user->setObjectName("userId");
    m_password = new QLineEdit(qs(model.password), this);
    m_password->setObjectName("password");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QString::fromUtf8("用户ID："), m_user);
    form->addRow(QString::fromUtf8("口  令："), m_password);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    // autoDefault is off on every button, so Enter triggers only the default button "连接主站" and not
    // whichever button has focus.
    auto add = [&](const char* text, bool enabled) {
      auto* b = new QPushButton(QString::fromUtf8(text), this);
      b->setEnabled(enabled);
      b->setAutoDefault(false);
      buttons->addWidget(b);
      return b;
    };
    QPushButton* connect = add("连接主站", true);
    connect->setDefault(true);
    QPushButton* cancel = add("取消", true);
    QPushButton* comm = add("通讯设置", true);
    QPushButton* proxy = add("代理服务器", true);
    QPushButton* declare = add("免责声明", true);
    QPushButton* fastest = add("找最快主站", true);
    layout->addLayout(buttons);

    // The fields and the list row are copied into the model before onConnect. The dialog closes
    // only when onConnect returns true, so a refused connect leaves it open.
    QObject::connect(connect, &QPushButton::clicked, this, [this] {
      m_model.userId = m_user->text().toStdString();
      m_model.password = m_password->text().toStdString();
      m_model.select(m_list->currentRow());
      if (m_model.onConnect()) accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The list is rebuilt and the speed-test button checked again afterwards, so both follow
    // whatever onCommOptions changed in the model.
    QObject::connect(comm, &QPushButton::clicked, this, [this] {
      m_model.select(m_list->currentRow());
      m_model.onCommOptions();
      fillList();
      m_fastest->setEnabled(m_model.canTestSpeed());
    });
    QObject::connect(proxy, &QPushButton::clicked, this, [this] {
      // The proxy dialog starts from the model's settings and hands OK to onProxyOk, whose result
      // it gets back.
      ProxyDialog dialog(this, m_model.proxySettings(),
                         [this](const ProxySettings& settings) { return m_model.onProxyOk(settings); });
      dialog.exec();
    });
    QObject::connect(declare, &QPushButton::clicked, this, [this] { m_model.onDisclaimer(); });
    QObject::connect(fastest, &QPushButton::clicked, this, [this] { m_model.onTestSpeed(); });
    m_fastest = fastest;
    fillList();
    // Connected after the first fillList, so that filling does not echo the model's own selection
    // back through select.
    QObject::connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_model.select(row); });
    m_password->setFocus();
    m_model.open(this);
    fastest->setEnabled(m_model.canTestSpeed());
  }

  ~LoginWindow() override { m_model.close(); }

  // Esc and the window's close box act as "取消": while a test runs they only stop it.
  void reject() override {
    // A false result from onCancel keeps the dialog open.
    if (m_model.onCancel()) QDialog::reject();
  }

 private:
  void selectionChanged(int index) override { m_list->setCurrentRow(index); }
  // Any earlier progress window is closed first, so at most one exists; it reads the progress from
  // the model through the lambda.
  void openSpeedTestProgress() override {
    closeSpeedTestProgress();
    m_progress = new SpeedTestProgressWindow(this, [this] { return m_model.speedTestProgress(); });
    m_progress->show();
  }
  void closeSpeedTestProgress() override {
    if (!m_progress) return;
    // Hidden at once, while deleteLater defers the deletion to the event loop. A call made from
    // the window's own events then does not delete it underneath itself.
    m_progress->hide();
    m_progress->deleteLater();
    m_progress = nullptr;
  }
  void showSpeedTestFailed(const std::string& text) override {
    QMessageBox::warning(this, windowTitle(), qs(text));
  }

  void fillList() {
    m_list->clear();
    // Rows are "%2d\t" + number + name: the tab becomes a column gap.
    const int rowHeight = QFontMetrics(m_list->font()).height() * 4 / 3;
    for (const std::string& row : m_model.rows()) {
      QString text = qs(row);
      text.replace('\t', "    ");
      auto* item = new QListWidgetItem(text, m_list);
      // A width of 0 leaves the width to the list; only the height is set.
      item->setSizeHint(QSize(0, rowHeight));
    }
    // Restores the model's selection, which clear dropped.
    m_list->setCurrentRow(m_model.selected());
  }

  LoginDialog& m_model;
  QListWidget* m_list;
  QLineEdit* m_user;
  QLineEdit* m_password;
  QPushButton* m_fastest = nullptr;
  QPointer<SpeedTestProgressWindow> m_progress;
};

}  // namespace

ConnectingDialog::ConnectingDialog(QWidget* parent, std::function<void()> onButton)
    : QDialog(parent), m_onButton(std::move(onButton)) {
  setWindowTitle(QString::fromUtf8("连接到主站"));
  setObjectName("ConnectingDialog");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  m_text = new QLabel(this);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setMinimumWidth(320);
  m_progress = new QProgressBar(this);
  // The range 0..1000 lets show map a 0..1 fraction onto it in thousandths.
  m_progress->setRange(0, 1000);
  m_progress->setTextVisible(false);
  m_button = new QPushButton(this);
  layout->addWidget(m_text);
  layout->addWidget(m_progress);
  layout->addWidget(m_button, 0, Qt::AlignHCenter);
  connect(m_button, &QPushButton::clicked, this, [this] {
    if (m_onButton) m_onButton();
  });
}

// Updates the window in place, e.g. progress 0.25 sets the bar to 250. QDialog::show is called
// only while the window is hidden.
void ConnectingDialog::show(const ConnectingDialogState& state) {
  m_text->setText(qs(state.text));
  m_progress->setVisible(state.showProgress);
  m_progress->setValue(static_cast<int>(state.progress * 1000));
  m_button->setText(qs(state.buttonText()));
  if (!isVisible()) QDialog::show();
}

// Never hides the dialog itself; it stays up until showConnectingDialog(nullptr).
void ConnectingDialog::reject() {
  if (m_onButton) m_onButton();
}

// Deleting here ends both modeless windows with this object even if the parent window lives on. A
// null QPointer gives delete a null pointer, which does nothing.
QtSessionUi::~QtSessionUi() {
  delete m_connecting.data();
  delete m_serverMessage.data();
}

bool QtSessionUi::runLoginDialog(LoginDialog& dialog) {
  LoginWindow window(dialog, m_parent);
  return window.exec() == QDialog::Accepted;
}

void QtSessionUi::showConnectingDialog(const ConnectingDialogState* state) {
  // A null state ends the dialog: it is hidden at once, deleted by the event loop and forgotten,
  // so the next state builds a new one.
  if (!state) {
    if (m_connecting) {
      m_connecting->hide();
      m_connecting->deleteLater();
    }
    m_connecting = nullptr;
    return;
  }
  // Built on the first state. The handler is read at click time, so one set after creation still
  // applies.
  if (!m_connecting) m_connecting = new ConnectingDialog(m_parent, [this] {
    if (m_onConnectingButton) m_onConnectingButton();
  });
  m_connecting->show(*state);
}

void QtSessionUi::showServerMessage(const std::string& text) {
  // Only one server message shows at a time; the previous one is closed, and so deleted, first.
  closeServerMessage();
  auto* dialog = new QDialog(m_parent);
  dialog->setObjectName("ServerMessageDialog");
  dialog->setWindowTitle(QString::fromUtf8("主站消息"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(false);
  auto* layout = new QVBoxLayout(dialog);
  // Plain text: the message comes from the server and is never interpreted as markup.
  auto* box = new QPlainTextEdit(dialog);
  box->setReadOnly(true);
  box->setPlainText(qs(text));
  box->setMinimumSize(420, 240);
  auto* ok = new QPushButton(QString::fromUtf8("确 认"), dialog);
  // Closing deletes the dialog through WA_DeleteOnClose, and m_serverMessage then turns null.
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::close);
  layout->addWidget(box);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  m_serverMessage = dialog;
  dialog->show();
}

void QtSessionUi::closeServerMessage() {
  // Does nothing when the user has already closed the dialog, because the QPointer is then null.
  if (m_serverMessage) m_serverMessage->close();
  m_serverMessage = nullptr;
}

// Blocks until OK or the close box; the window and its children end with the stack frame.
void QtSessionUi::showTextWindow(const std::string& caption, const std::string& text) {
  QDialog window(m_parent);
  window.setWindowTitle(qs(caption));
  auto* layout = new QVBoxLayout(&window);
  auto* box = new QPlainTextEdit(&window);
  box->setReadOnly(true);
  box->setPlainText(qs(text));
  box->setMinimumSize(480, 320);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), &window);
  QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
  layout->addWidget(box);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  window.exec();
}

}  // namespace qz
