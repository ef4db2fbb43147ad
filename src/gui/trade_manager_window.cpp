/*
 * Provides the Qt side of the trade manager. QtTradeDialogs owns a dock that holds a
 * TradeManagerWindow, and it runs the login, configuration, statement, password, date, confirm,
 * text and progress windows. The trade window shows the account table, one TradeListView per trade
 * list and an HTML message log. It reads them from a manager fetched through a callback each time,
 * and that callback may return null. Change notices are merged into one refresh per event-loop
 * turn by a zero-delay timer, and dialogs sit over the trade window while its dock shows, else
 * over the main window.
 */
#include "gui/trade_manager_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/trade_config_dialog.h"
#include "gui/trade_list_view.h"
#include "gui/trade_login_dialog.h"
#include "platform/gbk_text.h"
#include "tradeview/trade_list_model.h"
#include "tradeview/trade_manager.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Shared setup for read-only tables that select whole rows, with a default row height of 20
// pixels.
QTableWidget* makeTable(const QStringList& headers, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->setDefaultSectionSize(20);
  return table;
}

// Each call makes a new item, and setItem gives it to the table, which drops the item that was in
// that cell.
void setCell(QTableWidget* table, int row, int column, const QString& text, bool number = false) {
  auto* item = new QTableWidgetItem(text);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  table->setItem(row, column, item);
}

// The dock's close box hides the window through the manager (which keeps its accounts).
class TradeDock : public QDockWidget {
 public:
  TradeDock(std::function<void()> closing, QWidget* parent)
      : QDockWidget(QString::fromUtf8(kTradeManagerCaption), parent), m_closing(std::move(closing)) {
    setObjectName("TradeManagerDock");
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Qt is not allowed to close the dock itself; the callback decides whether and how it is
    // hidden.
    event->ignore();
    if (m_closing) m_closing();
  }

 private:
  std::function<void()> m_closing;
};

}  // namespace

// ---- the window ------------------------------------------------------------------------------

TradeManagerWindow::TradeManagerWindow(std::function<TradeManager*()> manager, QWidget* parent)
    : QWidget(parent), m_manager(std::move(manager)) {
  setObjectName("TradeManagerWindow");
  setWindowTitle(QString::fromUtf8(kTradeManagerCaption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QHBoxLayout;
  m_menuButton = new QToolButton(this);
  m_menuButton->setText(QString::fromUtf8("帐户"));
  m_menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(m_menuButton, &QToolButton::clicked, this,
          [this] { showAccountMenu(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); });
  bar->addWidget(m_menuButton);
  bar->addStretch(1);
  layout->addLayout(bar);

  auto* split = new QSplitter(Qt::Horizontal, this);
  m_accounts = makeTable({QString::fromUtf8("帐号"), QString::fromUtf8("经纪平台"), QString::fromUtf8("状态"),
                          QString::fromUtf8("交易日"), QString::fromUtf8("客户名称")},
                         split);
  // The account list is narrow: its columns take what their texts need.
  m_accounts->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  m_accounts->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_accounts, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { showAccountMenu(m_accounts->viewport()->mapToGlobal(p)); });
  connect(m_accounts, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    // m_filling ignores the echo of refresh()'s own setCurrentCell, so filling the table does not
    // push the current account back into the manager. The row is -1 when there is no current cell.
    if (m_filling || row < 0) return;
    if (TradeManager* m = m_manager()) m->setCurrentAccount(static_cast<size_t>(row));
  });

  // The lists live in the manager and outlive this window's views.
  m_tabs = new QTabWidget(split);
  m_tabs->setObjectName("TradeLists");
  // List views are made only if a manager exists when the window is built. With none, the tabs
  // stay empty and refresh() has no views to sync.
  if (TradeManager* m = m_manager()) {
    for (size_t i = 0; i < kTradeListCount; ++i) {
      const auto which = static_cast<TradeList>(i);
      auto* view = new TradeListView(m->list(which), m_tabs);
      view->setObjectName(QString("TradeList%1").arg(i));
      connect(view, &QTableView::doubleClicked, this, [this, which](const QModelIndex& index) {
        // The view's row is the list's row index, because TradeListItemModel shows the list's rows
        // in order.
        if (TradeManager* mm = m_manager()) mm->onListDoubleClick(which, static_cast<size_t>(index.row()));
      });
      m_tabs->addTab(view, QString::fromUtf8(kTradeListTitles[i]));
      m_lists.push_back(view);
    }
  }
  m_log = new QTextEdit(split);
  m_log->setReadOnly(true);
  m_log->setAcceptRichText(false);  // nothing typed or pasted becomes markup
  m_log->setObjectName("TradeMessageLog");
  // The splitter holds the accounts, the lists and the log, in the ratio 2:7:3.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 7);
  split->setStretchFactor(2, 3);
  layout->addWidget(split, 1);
}

void TradeManagerWindow::showAccountMenu(const QPoint& globalPos) {
  TradeManager* manager = m_manager();
  if (!manager) return;
  QMenu menu(this);
  // An entry with no command state is shown disabled. The command id is stored in the action's
  // data and read back after the choice.
  for (const MenuEntry& entry : manager->accountMenu()) {
    QAction* action = menu.addAction(qs(entry.text));
    const auto state = manager->commandState(entry.command);
    action->setEnabled(state && state->enabled);
    action->setData(entry.command);
  }
  if (QAction* chosen = menu.exec(globalPos)) {
    // The manager is fetched again because menu.exec() runs a nested event loop, during which the
    // callback's answer may change.
    if (TradeManager* m = m_manager()) m->onCommand(chosen->data().toUInt());
  }
}

void TradeManagerWindow::refresh() {
  TradeManager* manager = m_manager();
  if (!manager) return;
  // setRowCount and setCurrentCell below fire currentCellChanged, and this flag makes that handler
  // ignore them.
  m_filling = true;
  const auto rows = manager->accountRows();
  m_accounts->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TradeAccountRow& row = rows[static_cast<size_t>(r)];
    setCell(m_accounts, r, 0, qs(row.account));
    setCell(m_accounts, r, 1, qs(row.broker));
    setCell(m_accounts, r, 2, qs(row.state));
    // A trading day of 0 shows an empty cell. Any other value is printed as a plain number,
    // aligned right.
    setCell(m_accounts, r, 3, row.tradingDay ? QString::number(row.tradingDay) : QString(), true);
    setCell(m_accounts, r, 4, qs(row.investorName));
  }
  // The current row always comes from the manager, so after a click that called setCurrentAccount,
  // the refresh shows the manager's choice.
  if (!rows.empty()) m_accounts->setCurrentCell(static_cast<int>(manager->currentAccount()), 0);
  m_filling = false;

  const int fontSetting = manager->baseConfig().switches().listFontSize();
  for (TradeListView* view : m_lists) {
    // This runs on every refresh, but setFontSetting returns early when the setting is unchanged.
    view->setFontSetting(fontSetting);
    view->sync();
  }
  // The log's HTML is built from escaped texts only (the manager's pane text).
  std::string html = manager->logHtml();
  // The log is reset only when its HTML changed, then scrolled to the bottom so the newest line
  // shows. An unchanged log keeps the user's scroll position.
  if (html != m_logHtml) {
    m_logHtml = std::move(html);
    m_log->setHtml(QString::fromStdString(m_logHtml));
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
  }
}

// ---- the dialogs -----------------------------------------------------------------------------

namespace {

class StatementDialog : public QDialog {
 public:
  StatementDialog(StatementKind kind, const std::string& account, const std::string& text, QWidget* parent)
      : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kind == StatementKind::Confirm ? "结算单确认" : "查询结算单"));
    setObjectName("TradeStatementDialog");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("帐号: ") + qs(account), this));
    auto* body = new QPlainTextEdit(this);
    body->setReadOnly(true);
    body->setPlainText(qs(text));
    QFont mono("monospace");
    mono.setStyleHint(QFont::TypeWriter);
    body->setFont(mono);
    layout->addWidget(body, 1);
    auto* buttons = new QDialogButtonBox(this);
    // A confirmation gets a confirm button and a cancel button. A plain view gets only a close
    // button in the accept role, so closing with it returns true.
    if (kind == StatementKind::Confirm) {
      buttons->addButton(QString::fromUtf8("确认"), QDialogButtonBox::AcceptRole);
      buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    } else {
      buttons->addButton(QString::fromUtf8("关闭"), QDialogButtonBox::AcceptRole);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 520);
  }
};

class PasswordDialog : public QDialog {
 public:
  PasswordDialog(const std::string& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(qs(title));
    setObjectName("TradePasswordDialog");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Each field is a masked edit of at most 40 characters, added to the form and returned to be
    // stored in a member.
    auto field = [this, form](const char* label) {
      auto* edit = new QLineEdit(this);
      edit->setEchoMode(QLineEdit::Password);
      edit->setMaxLength(40);
      form->addRow(QString::fromUtf8(label), edit);
      return edit;
    };
    m_old = field("旧密码");
    m_new = field("新密码");
    m_repeat = field("确认新密码");
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
  }
  void accept() override {
    // Returning without QDialog::accept keeps the dialog open for another try. The old password is
    // passed on with no check here.
    if (m_new->text().isEmpty()) {
      QMessageBox::warning(this, windowTitle(), QString::fromUtf8("新密码不能为空"));
      return;
    }
    if (m_new->text() != m_repeat->text()) {
      QMessageBox::warning(this, windowTitle(), QString::fromUtf8("两次输入的新密码不一致"));
      return;
    }
    QDialog::accept();
  }
  PasswordDialogAnswer answer() const { return {m_old->text().toStdString(), m_new->text().toStdString()}; }

 private:
  QLineEdit* m_old = nullptr;
  QLineEdit* m_new = nullptr;
  QLineEdit* m_repeat = nullptr;
};

}  // namespace

QtTradeDialogs::~QtTradeDialogs() {
  // m_progress is a QPointer, so it is null if the dialog was already destroyed along with its
  // parent. The dialog is deleted here only while it still exists.
  if (m_progress) delete m_progress.data();
}

QWidget* QtTradeDialogs::parent() const {
  if (m_dock && m_dock->isVisible()) return m_window.data();
  return m_main.data();
}

void QtTradeDialogs::showTradeWindow() {
  // The dock and the window are built on the first show and kept. Later calls only show, raise and
  // refresh.
  if (!m_dock) {
    auto* dock = new TradeDock(
        [this] {
          // With a manager, closing goes through requestClose; without one, the dock is hidden
          // directly.
          if (TradeManager* m = m_manager()) m->requestClose();
          else hideTradeWindow();
        },
        m_main);
    m_window = new TradeManagerWindow(m_manager, dock);
    dock->setWidget(m_window);
    dock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    // Without a main window, the dock is made but placed in no dock area.
    if (m_main) m_main->addDockWidget(Qt::BottomDockWidgetArea, dock);
    m_dock = dock;
  }
  m_dock->show();
  m_dock->raise();
  m_window->refresh();
}

void QtTradeDialogs::hideTradeWindow() {
  if (m_dock) m_dock->hide();
}

bool QtTradeDialogs::tradeWindowVisible() const { return m_dock && m_dock->isVisible(); }

void QtTradeDialogs::tradeWindowChanged() {
  // A refresh already queued for this turn covers this change too. With no window there is nothing
  // to refresh.
  if (!m_window || m_refreshQueued) return;
  // Many changes come in one turn of the event loop (a log line and the account state): one
  // refresh covers them.
  m_refreshQueued = true;
  // m_window is the timer's context object, so the call is dropped if the window is destroyed
  // first. The flag is cleared before refreshing, so a change made during the refresh queues a new
  // one.
  QTimer::singleShot(0, m_window, [this] {
    m_refreshQueued = false;
    if (m_window) m_window->refresh();
  });
}

bool QtTradeDialogs::runLoginDialog(TradeLoginModel& model) { return runTradeLoginDialog(model, parent()); }

bool QtTradeDialogs::runConfigSheet(CTradeConfigSheet& sheet) { return runTradeConfigSheet(sheet, parent()); }

bool QtTradeDialogs::runStatementDialog(StatementKind kind, const std::string& account, const std::string& text) {
  StatementDialog dialog(kind, account, text, parent());
  return dialog.exec() == QDialog::Accepted;
}

std::optional<PasswordDialogAnswer> QtTradeDialogs::runPasswordDialog(const std::string& title) {
  PasswordDialog dialog(title, parent());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.answer();
}

std::optional<int> QtTradeDialogs::runDateDialog(int initialYyyymmdd) {
  QDialog dialog(parent());
  dialog.setWindowTitle(QString::fromUtf8("按日期查阅结算单"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout;
  // The yyyymmdd number is split by division: /10000 gives the year, /100 % 100 the month and %
  // 100 the day. An invalid result, such as from 0, falls back to today.
  QDate initial(initialYyyymmdd / 10000, initialYyyymmdd / 100 % 100, initialYyyymmdd % 100);
  auto* date = new QDateEdit(initial.isValid() ? initial : QDate::currentDate(), &dialog);
  date->setDisplayFormat("yyyy-MM-dd");
  date->setCalendarPopup(true);
  form->addRow(QString::fromUtf8("交易日"), date);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QDate d = date->date();
  // The chosen date is packed back into yyyymmdd the same way.
  return d.year() * 10000 + d.month() * 100 + d.day();
}

void QtTradeDialogs::showProgress(const std::string& text) {
  // The progress window is made once and is not modal. Its close button only hides it, so later
  // calls reuse it with new text.
  if (!m_progress) {
    auto* dialog = new QDialog(m_main);
    dialog->setWindowTitle(QString::fromUtf8(kProgressCaption));
    dialog->setObjectName("TradeProgressDialog");
    dialog->setModal(false);
    auto* layout = new QVBoxLayout(dialog);
    m_progressText = new QLabel(dialog);
    m_progressText->setMinimumWidth(280);
    m_progressText->setWordWrap(true);
    layout->addWidget(m_progressText);
    auto* close = new QPushButton(QString::fromUtf8("关闭"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::hide);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    m_progress = dialog;
  }
  m_progressText->setText(qs(text));
  m_progress->show();
  m_progress->raise();
}

void QtTradeDialogs::closeProgress() {
  if (m_progress) m_progress->hide();
}

bool QtTradeDialogs::progressVisible() const { return m_progress && m_progress->isVisible(); }

bool QtTradeDialogs::runConfirmDialog(const std::string& caption, const std::string& text, const std::string& button) {
  QMessageBox box(QMessageBox::Question, qs(caption), qs(text), QMessageBox::NoButton, parent());
  QPushButton* action = box.addButton(qs(button), QMessageBox::AcceptRole);
  // Esc and the close box answer no.
  QPushButton* no = box.addButton(QString::fromUtf8("取消"), QMessageBox::RejectRole);
  // Cancel is also the default button, so Enter answers no as well, and only a click on the action
  // button returns true.
  box.setEscapeButton(no);
  box.setDefaultButton(no);
  box.exec();
  return box.clickedButton() == action;
}

void QtTradeDialogs::showTextWindow(const std::string& caption, const std::string& text) {
  // operator[] makes an empty slot for a new caption, so each caption keeps at most one window.
  QPointer<QDialog>& slot = m_textWindows[caption];
  if (!slot) {
    auto* dialog = new QDialog(m_main);
    // Closing deletes the dialog, and the QPointer slot turns null, so the next call for this
    // caption builds a new window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(qs(caption));
    dialog->setObjectName("TradeTextWindow");
    dialog->setModal(false);
    auto* layout = new QVBoxLayout(dialog);
    auto* body = new QPlainTextEdit(dialog);
    body->setReadOnly(true);
    body->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("monospace");
    mono.setStyleHint(QFont::TypeWriter);
    body->setFont(mono);
    layout->addWidget(body, 1);
    auto* close = new QPushButton(QString::fromUtf8("关闭"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    dialog->resize(640, 320);
    slot = dialog;
  }
  // Only the dialog is kept, so the text body is found again by its type.
  if (auto* body = slot->findChild<QPlainTextEdit*>()) body->setPlainText(qs(text));
  slot->show();
  slot->raise();
}

bool QtTradeDialogs::listsOnScreen() const {
  // The lists count as on screen only when the dock is visible and a main window exists that is
  // not minimized.
  return m_dock && m_dock->isVisible() && m_main && !m_main->isMinimized();
}

void QtTradeDialogs::tradeListsChanged(uint32_t lists) {
  (void)lists;
  // The list mask is not used: any list change gets the same merged full refresh.
  tradeWindowChanged();
}

void QtTradeDialogs::beep() { QApplication::beep(); }

}  // namespace qz
