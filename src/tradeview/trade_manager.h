#pragma once
// The trade manager "交易管理": the window that owns every trade login. It holds the trade
// settings (read again each time it is opened), the account slots with their CTP sessions and
// record keepers, the message log (the pane and "TqTrade2/TradeMsg.Log"), the account menu and the
// one-second timer that paces every logged-in session's queries. Sessions post TradeEvents to it;
// it handles them on the UI thread and drops those of accounts that have gone or of an older
// session of the slot.
//
// Every dialog goes through TradeDialogs, so the whole login, statement, password and logout
// behaviour runs headless in tests.
#include <cstdint>
#include <atomic>
#include <deque>
#include <mutex>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_model.h"
#include "platform/host_services.h"
#include "platform/message_loop.h"
#include "quote/transport/proxy_settings.h"
#include "trade/account_records.h"
#include "trade/ctp_trader.h"
#include "trade/trade_account.h"
#include "trade/trade_event.h"
#include "trade/trade_base_config.h"
#include "trade/trade_settings.h"
#include "trade/order_book.h"
#include "trade/position_book.h"
#include "trade/trade_message_log.h"
#include "tradeview/book_entry_sink.h"
#include "tradeview/fill_list_model.h"
#include "tradeview/fund_list_model.h"
#include "tradeview/order_list_model.h"
#include "tradeview/position_list_model.h"
#include "tradeview/trade_dialogs.h"
#include "tradeview/trade_instruments.h"
#include "tradeview/trade_log_html.h"
#include "tradeview/trade_login_model.h"

namespace qz {

class CodeTables;
class FuturesTable;

inline constexpr const char* kTradeManagerCaption = "交易管理";
inline constexpr const char* kTradeLogFolder = "TqTrade2";
inline constexpr const char* kTradeLogName = "TradeMsg.Log";

// The account menu (commands act on the current account).
constexpr uint32_t kCmdAccountLogout = 38010;         // "帐户退出"
constexpr uint32_t kCmdGroupLogout = 38011;           // "组退出" (account groups: not yet)
constexpr uint32_t kCmdTradeExit = 38012;             // "交易退出"
constexpr uint32_t kCmdShowStatement = 38013;         // "查阅结算单"
constexpr uint32_t kCmdStatementByDate = 38014;       // "按日期查阅结算单"
constexpr uint32_t kCmdInvestorService = 38015;       // "CFMMC结算单"
constexpr uint32_t kCmdUsdFundsPassword = 38016;      // "修改美元资金密码"
constexpr uint32_t kCmdFundsPassword = 38017;         // "修改资金密码"
constexpr uint32_t kCmdTradingPassword = 38018;       // "修改交易密码"
constexpr uint32_t kCmdAccountSave = 38019;           // "帐户保存" (account groups: not yet)
constexpr uint32_t kCmdAccountWeight = 38020;         // "修改权数" (account groups: not yet)
constexpr uint32_t kCmdBankTransfer = 38021;          // "银期转帐" (bank transfers: not yet)
constexpr uint32_t kCmdUsdAccount = 38022;            // "美元帐户(双击鼠标)"

// Timers of the manager's window.
constexpr uint32_t kTradePaceTimer = 1;      // every second: the sessions' query pacers
constexpr uint32_t kTradeLogoutTimer = 2;    // the wait after releasing sessions on logout
constexpr uint32_t kTradePageTimer = 3;      // removes the investor-service page
constexpr uint32_t kLogoutWaitMs = 300;      // "帐户退出"
constexpr uint32_t kTradeExitWaitMs = 500;   // "交易退出"
constexpr uint32_t kInvestorPageLifetimeMs = 60000;

// Login texts.
inline constexpr const char* kProgressCaption = "正在登录, 请等待...";
inline constexpr const char* kConnectingText = "正在连接...";
inline constexpr const char* kLoginFailedText = "交易登录失败";
inline constexpr const char* kLoginDoneText = " 交易登录成功 ";
inline constexpr const char* kReconnectedText = " 交易登录（重连）成功 ";
inline constexpr const char* kDisconnectedText = "交易断线, 正在重连.....";
inline constexpr const char* kRelogText = "\r\n请重新登录修改";
inline constexpr const char* kTradingPasswordChangedText = "修改交易密码成功";
inline constexpr const char* kFundsPasswordChangedText = "修改资金密码成功";
inline constexpr const char* kPasswordChangedReloginText = "修改密码成功, 请重新登录";
inline constexpr const char* kPasswordUnchangedText = "未修改密码";
inline constexpr const char* kNotYetText = "此功能在以后的版本中提供";
inline constexpr const char* kUsdAccountCaption = "美元帐户";
inline constexpr const char* kNoUsdFundsText = "该帐户没有美元资金";

// The order book's folder of day files under the terminal home.
inline constexpr const char* kTradeDayFolder = "TqTrade";

// What the order book, the positions and the message log post to the manager's window from any
// thread (WM_USER + 201): wparam a TradeBookNews, lparam an account serial or an exchange group.
inline constexpr uint32_t kTradeBookMessage = 0x0400 + 201;
enum TradeBookNews : uint32_t {
  kBookOrdersChanged = 0,
  kBookFillsChanged = 1,
  kBookPositionsChanged = 2,  // lparam: the account serial
  kBookQueryPositions = 3,    // lparam: the account serial (an order is complete)
  kBookLogChanged = 4,
  kBookWaitingReleased = 5,   // lparam: the exchange group
  kBookFundsChanged = 6,
};

// An order as the script (and later the order window) asks for it.
struct TradeOrderRequest {
  std::string instrument;  // broker instrument id
  bool sell = false;
  char offset = '0';       // '0' open, '1' close, '3' close today
  int lots = 0;
  double price = 0;        // 0: any price
  char condition = 0;      // 0, 'A' FAK, 'O' FOK
};

// What the manager needs besides the frame's loop, host, home and clock.
struct TradeManagerServices {
  TradeDialogs* dialogs = nullptr;
  std::function<void()> beep;          // the main frame's beep
  TraderApiFactory apiFactory;         // empty: the trader library
  std::function<FuturesTable*()> futures;  // the variety table for the settings sheet (may give null)
};

struct TradeManagerEnv {
  MessageLoop* loop = nullptr;
  HostServices* host = nullptr;
  std::filesystem::path home;          // terminal home: TqTrade.ini, TqTrade2/
  std::function<ProxySettings()> proxy;  // the quote settings' proxy, read at each login
  std::function<int()> typeUser;       // the quote setting "TypeUser" (bit 0: no bank query)
  // The code tables (instruments, their quotes); may give null before the first start-up data.
  std::function<const CodeTables*()> codeTables;
  TradeManagerServices services;
};

// One row of the account list.
struct TradeAccountRow {
  std::string account;
  std::string broker;        // display name
  std::string state;         // "登录中", "已登录", "断线重连", "登录失败", "退出中"
  int tradingDay = 0;
  std::string investorName;  // UTF-8
};

class TradeManager : public Window {
 public:
  explicit TradeManager(TradeManagerEnv env);
  ~TradeManager() override;

  // The trade command: reads the settings again, shows the window and, with no account logged
  // in, opens the login dialog. False when the settings are unusable ("Error in TqTrade.ini").
  bool open(bool loginDialog = true);
  // The login dialog; true when a login started.
  bool runLogin();
  // Login dialog OK, steps 3 and 4: refusals, the slot, the progress dialog, the session.
  // Empty when the login started, else the refusal shown.
  std::string login(const TradeLoginRequest& request, bool answerStatementWithOk = false);
  // Script mode: the current broker and its chosen (else first) server, nothing remembered, the
  // statement answered with OK. Empty when started.
  std::string loginWithCurrentChoices(const std::string& account, const std::string& password);
  // The window's close box: hidden; the manager closes once no account is left.
  void requestClose();
  bool closed() const { return m_closeRequested && m_slots.empty(); }
  // The terminal exits: every session released at once, "AccountState" written.
  void shutdown();

  // ---- account menu
  std::vector<MenuEntry> accountMenu() const;
  bool onCommand(uint32_t command);
  std::optional<CommandState> commandState(uint32_t command) const;

  // ---- what the window shows
  std::vector<TradeAccountRow> accountRows() const;
  size_t currentAccount() const { return m_current; }
  void setCurrentAccount(size_t index);
  // The record keeper of a slot (null for an index out of range).
  const AccountRecords* records(size_t index) const;
  // The message log's texts, oldest first (each with its time prefix).
  std::vector<std::string> logLines() const;
  // The rich-text pane: the log's entries as HTML (texts escaped, errors red, statuses blue).
  std::string logHtml() const;

  // ---- the lists (rows of the current account; funds of every account)
  const TradeListModel& list(TradeList which) const;
  // A double click on a row: an order row asks to cancel the order, a funds row of a US-dollar
  // account shows its "美元帐户" window.
  void onListDoubleClick(TradeList which, size_t row);
  // The window came on screen: lists that changed meanwhile are filled again.
  void listsShown();

  // ---- orders
  OrderBook& book() { return *m_book; }
  const OrderBook& book() const { return *m_book; }
  PositionBook& positionBook() { return m_positions; }
  TradeMessageLog& messages() { return m_messages; }
  TradeInstruments& instruments() { return m_instruments; }
  // Places an order for a logged-in account. Empty when it entered the book (and went out or
  // waits for the open), else why not.
  std::string placeOrder(const std::string& account, const TradeOrderRequest& request);
  // Cancels the account's order with order number `number` (-1: the newest order this terminal
  // placed for it). Empty when the cancel went out or waits for the open, else why not.
  std::string cancelOrder(const std::string& account, int64_t number);
  // Cancels one order of the book, with the cancel dialogs unless `silent`.
  OrderBook::CancelResult cancel(OrderId id, bool silent);
  // The script's wait: the book holds at least `count` orders, none waits for the broker, and no
  // account has a query waiting. `why` names what is still waiting.
  bool ordersSettled(int64_t count, std::string& why) const;
  // "美元帐户(双击鼠标)" for the current account.
  void showUsdAccount();
  // The quote store applied a push: a group whose quotes move in its trading hours is open.
  void onQuotesPushed();
  TradeSettings& settings() { return m_settings; }
  // The trade configuration, read again at each opening.
  TradeBaseConfig& baseConfig() { return m_baseConfig; }
  // The settings sheet ("朔衡交易师设置", "下单设置"); true when it was accepted.
  bool runConfigSheet();
  // Slots, for tests and the script's wait.
  size_t accountCount() const { return m_slots.size(); }
  const TradeAccount* account(size_t index) const;
  const TradeAccount* findAccount(const std::string& account, int brokerIndex) const;
  // The script's wait: nullopt while logging in; true when every account is logged in (and
  // there is one); false with the failure text once one failed.
  std::optional<bool> allLoggedIn(std::string& why) const;
  // `dump` lines: one per account with its funds, orders, fills and positions, then the last
  // lines of the message log.
  void dumpState(std::vector<std::string>& lines) const;

  // Adds to the message log (and so the pane and "TqTrade2/TradeMsg.Log"). Never give it a secret.
  void logMessage(const std::string& text, uint8_t kind = kMessageNormal);

  int64_t onMessage(const Message& message) override;

 private:
  struct Slot {
    // Declared before the account: the session (in the account) writes into them until released.
    std::unique_ptr<AccountRecords> records;
    std::unique_ptr<BookEntrySink> sink;
    TradeAccount account;
    bool answerStatementWithOk = false;  // script logins
    bool loginCompleted = false;         // " 交易登录成功 " logged
    int statements = 0;                  // login statements received (one per login, none on reconnection)
    int passwordResult = 0;              // 1, 2, 4 from the login answer
    std::string passwordText;            // the broker's text with it
    bool duringLoginPassword = false;    // the password dialog of a stopped login is open
    std::string failure;                 // the text of a failed login
    bool expiringShown = false;          // the expiring-positions window of this login
    OrderId lastOrder = 0;               // the newest order this terminal placed for the account
  };

  class BookListener;
  class CancelDialogs;

  void onTradeEvent(const TradeEvent& event);
  void onBookNews(uint32_t news, int64_t value);
  // The day's files for trading day `day`, once per day: orders, fills (the book) and positions.
  // Any thread.
  void ensureDayFiles(int day);
  // The one-second work besides pacing: confirmation watch, coalesced file writes, lists.
  void secondTick();
  void refreshLists(uint32_t lists);
  void flushFiles(bool now);
  Slot* slotOfSerial(uint32_t serial);
  const Slot* slotOfSerial(uint32_t serial) const;
  Slot* loggedInSlot(const std::string& account);
  void showExpiring(const Slot& slot);
  void loadTaIndex();
  void saveTaIndex();
  // The instruments the books may name, taken again from the code tables.
  void rebuildInstruments();
  // Lets the held order records of logged-in sessions into the book once the day's files are
  // loaded and the instruments are known.
  void openBookEntries();

  Slot* slotOf(const TradeEvent& event);
  Slot* currentSlot();
  const Slot* currentSlot() const;
  void failLogin(Slot& slot, const std::string& text);
  void endLoginAfterPassword(Slot& slot, const std::string& text);
  void onSettlement(Slot& slot, const TradeEvent& event);
  void onLoggedIn(Slot& slot, const TradeEvent& event);
  void onPasswordCommand(Slot& slot, const TradeEvent& event);
  void passwordCommand(Slot& slot, uint32_t command);
  void writeInvestorPage(const Slot& slot, const std::string& form);
  void removeInvestorPages();
  void paceAll();
  void beginLogout(std::vector<size_t> indices, uint32_t waitMs);
  void finishLogout();
  void saveAccountState(const Slot& slot);
  void releaseSlot(Slot& slot);
  void changed();
  std::string brokerName(int brokerIndex) const;

  TradeManagerEnv m_env;
  TradeDialogs& m_dialogs;
  TradeSettings m_settings;
  TradeBaseConfig m_baseConfig;
  std::vector<std::unique_ptr<Slot>> m_slots;
  size_t m_current = 0;
  uint32_t m_nextGeneration = 1;
  // The account whose login the progress dialog follows (0: none).
  uint32_t m_progressSerial = 0;
  std::filesystem::path m_logPath;
  // Declared before the book: the book's listener and lookups use them.
  TradeInstruments m_instruments;
  PositionBook m_positions;
  TradeMessageLog m_messages;
  std::unique_ptr<BookListener> m_listener;
  std::unique_ptr<OrderBook> m_book;
  std::unique_ptr<CancelDialogs> m_cancelDialogs;
  // Lists by TradeList.
  OrderListModel m_orderList{OrderListModel::Filter::All};
  OrderListModel m_cancellableList{OrderListModel::Filter::Cancellable};
  FillListModel m_fillList;
  PositionListModel m_positionList;
  FundListModel m_fundList;
  uint32_t m_dirtyLists = 0;       // lists changed while off screen
  std::mutex m_dayMutex;           // ensureDayFiles
  std::atomic<int> m_loadedDay{0};  // trading day of the files loaded
  std::atomic<bool> m_logDirty{false};
  std::atomic<uint32_t> m_newsPending{0};  // TradeBookNews bits posted and not yet handled
  bool m_taIndexLoaded = false;
  // What the rich-text pane shows: the entries as they came (older than 5 s when the window got
  // to them: left out), at most the ring's size.
  std::deque<TradeLogLine> m_pane;
  // The quote stamp (W0) of each futures entry at the previous push, to see which moved.
  std::vector<int32_t> m_quoteStamps;
  bool m_closeRequested = false;
  // The slots released and waiting for the logout timer.
  std::vector<Slot*> m_leaving;
  // The private folder of investor-service pages and the pages in it, oldest first.
  std::filesystem::path m_pageFolder;
  std::vector<std::filesystem::path> m_pages;
  uint64_t m_pageCount = 0;
};

}  // namespace qz
