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
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/trade_config_dialog.h"
#include "gui/trade_login_dialog.h"
#include "platform/gbk_text.h"
#include "tradeview/trade_manager.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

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

void setCell(QTableWidget* table, int row, int column, const QString& text, bool number = false) {
  auto* item = new QTableWidgetItem(text);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  table->setItem(row, column, item);
}

QString money(double value) { return QString::number(value, 'f', 2); }

const char* directionText(char d) {
  switch (d) {
    case '2': return "买";
    case '3': return "卖";
    default: return "净";
  }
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
    if (m_filling || row < 0) return;
    if (TradeManager* m = m_manager()) m->setCurrentAccount(static_cast<size_t>(row));
  });
  m_funds = makeTable({QString::fromUtf8("项目"), QString::fromUtf8("金额")}, split);
  m_positions = makeTable({QString::fromUtf8("合约"), QString::fromUtf8("买卖"), QString::fromUtf8("持仓"),
                           QString::fromUtf8("昨仓"), QString::fromUtf8("今仓"), QString::fromUtf8("持仓成本"),
                           QString::fromUtf8("持仓盈亏"), QString::fromUtf8("占用保证金")},
                          split);
  m_log = new QPlainTextEdit(split);
  m_log->setReadOnly(true);
  m_log->setObjectName("TradeMessageLog");
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setStretchFactor(2, 4);
  split->setStretchFactor(3, 3);
  layout->addWidget(split, 1);
}

void TradeManagerWindow::showAccountMenu(const QPoint& globalPos) {
  TradeManager* manager = m_manager();
  if (!manager) return;
  QMenu menu(this);
  for (const MenuEntry& entry : manager->accountMenu()) {
    QAction* action = menu.addAction(qs(entry.text));
    const auto state = manager->commandState(entry.command);
    action->setEnabled(state && state->enabled);
    action->setData(entry.command);
  }
  if (QAction* chosen = menu.exec(globalPos)) {
    if (TradeManager* m = m_manager()) m->onCommand(chosen->data().toUInt());
  }
}

void TradeManagerWindow::refresh() {
  TradeManager* manager = m_manager();
  if (!manager) return;
  m_filling = true;
  const auto rows = manager->accountRows();
  m_accounts->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TradeAccountRow& row = rows[static_cast<size_t>(r)];
    setCell(m_accounts, r, 0, qs(row.account));
    setCell(m_accounts, r, 1, qs(row.broker));
    setCell(m_accounts, r, 2, qs(row.state));
    setCell(m_accounts, r, 3, row.tradingDay ? QString::number(row.tradingDay) : QString(), true);
    setCell(m_accounts, r, 4, qs(row.investorName));
  }
  if (!rows.empty()) m_accounts->setCurrentCell(static_cast<int>(manager->currentAccount()), 0);
  m_filling = false;

  const AccountRecords* records = manager->records(manager->currentAccount());
  const auto funds = records ? records->funds() : std::nullopt;
  const std::pair<const char*, double> fundRows[] = {
      {"上日结存", funds ? funds->PreBalance : 0},     {"动态权益", funds ? funds->Balance : 0},
      {"可用资金", funds ? funds->Available : 0},     {"占用保证金", funds ? funds->CurrMargin : 0},
      {"冻结保证金", funds ? funds->FrozenMargin : 0}, {"平仓盈亏", funds ? funds->CloseProfit : 0},
      {"持仓盈亏", funds ? funds->PositionProfit : 0}, {"手续费", funds ? funds->Commission : 0},
  };
  m_funds->setRowCount(funds ? static_cast<int>(std::size(fundRows)) : 0);
  if (funds) {
    for (int r = 0; r < static_cast<int>(std::size(fundRows)); ++r) {
      setCell(m_funds, r, 0, QString::fromUtf8(fundRows[r].first));
      setCell(m_funds, r, 1, money(fundRows[r].second), true);
    }
  }
  const auto positions = records ? records->positions() : std::vector<CThostFtdcInvestorPositionField>{};
  m_positions->setRowCount(static_cast<int>(positions.size()));
  for (int r = 0; r < static_cast<int>(positions.size()); ++r) {
    const auto& p = positions[static_cast<size_t>(r)];
    setCell(m_positions, r, 0, qs(fixedFieldUtf8(p.InstrumentID, sizeof p.InstrumentID)));
    setCell(m_positions, r, 1, QString::fromUtf8(directionText(p.PosiDirection)));
    setCell(m_positions, r, 2, QString::number(p.Position), true);
    setCell(m_positions, r, 3, QString::number(p.YdPosition), true);
    setCell(m_positions, r, 4, QString::number(p.TodayPosition), true);
    setCell(m_positions, r, 5, money(p.PositionCost), true);
    setCell(m_positions, r, 6, money(p.PositionProfit), true);
    setCell(m_positions, r, 7, money(p.UseMargin), true);
  }

  QStringList lines;
  for (const std::string& line : manager->logLines()) lines << qs(line);
  const QString text = lines.join('\n');
  if (m_log->toPlainText() != text) {
    m_log->setPlainText(text);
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
  if (m_progress) delete m_progress.data();
}

QWidget* QtTradeDialogs::parent() const {
  if (m_dock && m_dock->isVisible()) return m_window.data();
  return m_main.data();
}

void QtTradeDialogs::showTradeWindow() {
  if (!m_dock) {
    auto* dock = new TradeDock(
        [this] {
          if (TradeManager* m = m_manager()) m->requestClose();
          else hideTradeWindow();
        },
        m_main);
    m_window = new TradeManagerWindow(m_manager, dock);
    dock->setWidget(m_window);
    dock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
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
  if (!m_window || m_refreshQueued) return;
  // Many changes come in one turn of the event loop (a log line and the account state): one
  // refresh covers them.
  m_refreshQueued = true;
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
  return d.year() * 10000 + d.month() * 100 + d.day();
}

void QtTradeDialogs::showProgress(const std::string& text) {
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

}  // namespace qz
