/*
 * Runs the trade window's accounts on the UI thread. Each login adds a Slot holding the account,
 * its records, a book-entry sink and a trader session, and all slots share one order book, one
 * position book, the instrument copy and the message log. The library's threads reach the manager
 * through the book listener and trade events, which arrive as loop messages; only positions and
 * the message log are written from those threads directly. A pace timer each second opens book
 * entries, paces queries, watches the book and flushes files. Logout takes two steps: beginLogout
 * releases sessions, and finishLogout, on a timer, removes their slots. List refreshes gather as
 * dirty bits and run only while the lists are on screen.
 */
#include "tradeview/trade_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/app_constants.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "market/code_tables.h"
#include "market/futures_table.h"
#include "market/quote_record.h"
#include "platform/file_util.h"
#include "tradeview/trade_config_sheet.h"
#include "tradeview/trade_login_model.h"

namespace qz {

// Trade events are recognised in onMessage by this id, so both names must stay the same value.
static_assert(kTradeEventMessage == kMsgTradeEvent, "trade events are the frame's message 1224");

namespace fs = std::filesystem;

namespace {

// How many lines of the message log the pane keeps.
constexpr size_t kLogPaneLines = TradeMessageLog::kCapacity;
// One bit per list; with 5 lists this is 0x1F, the value refreshLists uses to redraw everything.
constexpr uint32_t kAllLists = (1u << kTradeListCount) - 1;
// Lines of the message log that `dump` prints.
constexpr size_t kDumpLogLines = 12;

// Only password results 1, 2 and 4 add a reason to the password dialog's title; any other result
// adds nothing.
const char* passwordSuffix(int result) {
  switch (result) {
    case 1: return " CTP:弱密码过期，请修改密码后重新登录";
    case 2: return " CTP:首次登陆，请修改密码后重新登录";
    case 4: return " CTP:密码过期，请修改密码后重新登录";
    default: return "";
  }
}

// The account menu's titles by command number; an unknown number gets an empty title.
std::string menuText(uint32_t command) {
  switch (command) {
    case kCmdAccountLogout: return "帐户退出";
    case kCmdGroupLogout: return "组退出";
    case kCmdTradeExit: return "交易退出";
    case kCmdShowStatement: return "查阅结算单";
    case kCmdStatementByDate: return "按日期查阅结算单";
    case kCmdInvestorService: return "CFMMC结算单";
    case kCmdUsdFundsPassword: return "修改美元资金密码";
    case kCmdFundsPassword: return "修改资金密码";
    case kCmdTradingPassword: return "修改交易密码";
    case kCmdAccountSave: return "帐户保存";
    case kCmdAccountWeight: return "修改权数";
    case kCmdBankTransfer: return "银期转帐";
    case kCmdUsdAccount: return "美元帐户(双击鼠标)";
    default: return {};
  }
}

// Account groups and bank transfers come with their own features; their menu items stay greyed.
bool isLaterFeature(uint32_t command) {
  // These commands are shown disabled in commandState, and onCommand answers them with a "not yet"
  // message box.
  return command == kCmdGroupLogout || command == kCmdAccountSave || command == kCmdAccountWeight ||
         command == kCmdBankTransfer;
}

// Escapes the five characters that matter in HTML text and in quoted attributes; e.g. a"b<c
// becomes a&quot;b&lt;c.
std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A folder only this user can enter, for the investor-service pages.
fs::path makePrivateFolder() {
  // mkdtemp replaces the X's in place and creates the folder with owner-only access; on failure
  // the empty path tells the caller no folder exists.
  std::string pattern = (fs::temp_directory_path() / "qzterm-trade-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return fs::path(pattern);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// What the order book tells the manager, from whichever thread it runs on: positions move by
// the fill at once (the position lock only), everything that touches the window is posted.
class TradeManager::BookListener final : public OrderBookListener {
 public:
  explicit BookListener(TradeManager& manager) : m_manager(manager) {}

  void ordersChanged() override { post(kBookOrdersChanged, 0); }
  void fillsChanged() override { post(kBookFillsChanged, 0); }
  void adjustPosition(const TradeRecord& fill) override {
    const uint16_t serial = fill.serial;
    const uint8_t flags = fill.flags;
    const int32_t lots = fill.lots;
    const double price = fill.price;
    // The fill's fields are copied to locals before the call, and the position book is changed on
    // the calling thread, under its own lock, before the window hears of it.
    m_manager.m_positions.applyFill(serial, fill.instrument(), flags, lots, price, m_manager.m_loadedDay.load());
    post(kBookPositionsChanged, serial);
  }
  // Not coalesced: each request carries its own account serial, which one shared pending bit would
  // lose.
  void queryPositions(uint32_t serial) override { post(kBookQueryPositions, serial, false); }
  void logMessage(uint8_t kind, bool beep, const std::string& text) override {
    // Runs on the library's thread: the log entry is added here, and the pane takes it when
    // kBookLogChanged is handled on the UI thread.
    m_manager.m_messages.add(kind, beep, text, m_manager.loop().clock().unixSeconds());
    m_manager.m_logDirty = true;
    post(kBookLogChanged, 0);
  }
  // Also not coalesced, because each group's release is a separate value.
  void waitingReleased(int group) override { post(kBookWaitingReleased, group, false); }

  // News of one kind already on its way is not posted again: one message covers any number of
  // changes (ten thousand returns make one refresh, not ten thousand).
  void post(uint32_t news, int64_t value, bool coalesce = true) {
    if (coalesce) {
      const uint32_t bit = 1u << news;
      // fetch_or returns the bits as they were before, so only the first poster of a kind sends a
      // message; onMessage clears the bit before handling, so a change made during handling posts
      // again.
      if (m_manager.m_newsPending.fetch_or(bit) & bit) return;
    }
    m_manager.loop().post(m_manager.handle(), Message(kTradeBookMessage, news, value));
  }

 private:
  TradeManager& m_manager;
};

// The order book's cancel questions, as the trade window's dialogs.
class TradeManager::CancelDialogs final : public CancelQuestions {
 public:
  explicit CancelDialogs(TradeManager& manager) : m_manager(manager) {}
  bool confirm(const std::string& title, const std::string& text, const std::string& button) override {
    // Runs the modal confirmation and returns the user's answer to the order book.
    return m_manager.m_dialogs.runConfirmDialog(title, text, button);
  }
  void refuse(const std::string& text) override {
    // Kept so that cancelOrder can return the refusal text to a caller that is not the UI.
    lastRefusal = text;
    m_manager.m_env.host->messageBox(text, OrderBook::kCancelTitle);
  }
  std::string lastRefusal;

 private:
  TradeManager& m_manager;
};

TradeManager::TradeManager(TradeManagerEnv env)
    : Window(*env.loop),
      m_env(std::move(env)),
      m_dialogs(*m_env.services.dialogs),
      m_settings(m_env.home),
      m_baseConfig(m_env.home),
      m_logPath(m_env.home / kTradeLogFolder / kTradeLogName),
      m_positions([this](std::string_view id) { return m_instruments.positionInstrument(id); }) {
  m_listener = std::make_unique<BookListener>(*this);
  m_cancelDialogs = std::make_unique<CancelDialogs>(*this);
  OrderBook::Setup setup;
  setup.clock = &loop().clock();
  // Routes are looked up on the thread that sends (the UI thread); a slot's session lives as
  // long as the slot.
  setup.routes = [this](uint32_t serial) -> OrderRoute* {
    const Slot* slot = slotOfSerial(serial);
    if (!slot || slot->account.loggingOut || slot->account.loginState != kAccountLoggedIn) return nullptr;
    return slot->account.trader.get();
  };
  setup.instruments = [this](char exchange, std::string_view id) { return m_instruments.bookInstrument(exchange, id); };
  setup.listener = m_listener.get();
  m_book = std::make_unique<OrderBook>(std::move(setup));
  // The log of the previous run, shown as it was.
  m_messages.load(m_logPath);
  // Drains the unshown queue, so the loaded entries, which the next line copies to the pane, are
  // not added again by the first log news.
  for (const TradeMessage& m : m_messages.takeUnshown(0)) (void)m;
  for (const TradeMessage& m : m_messages.entries()) m_pane.push_back({m.kind, m.text});
}

TradeManager::~TradeManager() {
  shutdown();
  removeInvestorPages();
}

bool TradeManager::open(bool loginDialog) {
  m_closeRequested = false;
  // Without readable settings nothing else is loaded, and the window stays closed.
  if (!m_settings.load()) {
    logMessage(kTradeSettingsError);
    m_env.host->messageBox(kTradeSettingsError, kTradeManagerCaption);
    return false;
  }
  m_baseConfig.load(m_settings.profile());
  loadTaIndex();
  rebuildInstruments();
  // The pace timer is set only once, however many times the window is opened.
  if (!loop().hasTimer(handle(), kTradePaceTimer)) loop().setTimer(handle(), kTradePaceTimer, 1000);
  m_dialogs.showTradeWindow();
  listsShown();
  const bool anyLoggedIn = std::any_of(m_slots.begin(), m_slots.end(), [](const auto& s) {
    return s->account.loginState == kAccountLoggedIn;
  });
  // The login dialog opens only when the caller asks for it and no account is logged in.
  if (loginDialog && !anyLoggedIn) runLogin();
  return true;
}

bool TradeManager::runConfigSheet() {
  // Settings are loaded only when no broker is known yet; otherwise the copy already in memory is
  // edited.
  if (m_settings.brokers().empty() && !m_settings.load()) {
    m_env.host->messageBox(kTradeSettingsError, kTradeConfigCaption);
    return false;
  }
  m_baseConfig.load(m_settings.profile());
  CTradeConfigSheet sheet(m_baseConfig, m_settings, m_env.services.futures ? m_env.services.futures() : nullptr);
  return m_dialogs.runConfigSheet(sheet);
}

bool TradeManager::runLogin() {
  TradeLoginModel model(m_settings, [this](std::string_view account, int brokerIndex) {
    return findAccount(std::string(account), brokerIndex) != nullptr;
  });
  if (!m_dialogs.runLoginDialog(model)) return false;
  // Taken, not copied: the passwords stay in one place.
  const auto request = model.takeRequest();
  if (!request) return false;
  // True only when login returns no refusal text; a later failure of the session does not change
  // this.
  return login(*request).empty();
}

std::string TradeManager::loginWithCurrentChoices(const std::string& account, const std::string& password) {
  if (m_settings.brokers().empty() && !m_settings.load()) return kTradeSettingsError;
  TradeLoginRequest request;
  request.brokerIndex = m_settings.curBroker();
  request.account = account;
  request.password = password;
  const std::vector<int> servers = m_settings.serversOf(request.brokerIndex);
  const std::string chosen = m_settings.serverChoice(request.brokerIndex);
  request.serverIndex = -1;
  // The saved server name is looked for among the broker's servers; without a match the first
  // server is used, and without servers the index stays -1 and login refuses.
  for (const int s : servers)
    if (m_settings.servers()[static_cast<size_t>(s)].name == chosen) request.serverIndex = s;
  if (request.serverIndex < 0 && !servers.empty()) request.serverIndex = servers.front();
  if (findAccount(account, request.brokerIndex)) {
    m_env.host->messageBox(kDuplicateLoginText, kTradeManagerCaption);
    return kDuplicateLoginText;
  }
  // RememberMode::None: the account gets a serial for the session without the dialog's remember
  // choice.
  request.serial = m_settings.remember(account, request.brokerIndex, RememberMode::None);
  // Passing true answers the settlement statement with OK, so no modal dialog stops a login
  // started from a script.
  return login(request, true);
}

std::string TradeManager::login(const TradeLoginRequest& request, bool answerStatementWithOk) {
  auto refuse = [this](const char* text) {
    m_env.host->messageBox(text, kTradeManagerCaption);
    return std::string(text);
  };
  // The checks run in this order, so a duplicate account is refused before a bad server or broker
  // index is looked at.
  if (findAccount(request.account, request.brokerIndex)) return refuse(kDuplicateLoginText);
  const auto& servers = m_settings.servers();
  if (request.serverIndex < 0 || static_cast<size_t>(request.serverIndex) >= servers.size())
    return refuse(kNoServerText);
  if (request.brokerIndex < 0 || static_cast<size_t>(request.brokerIndex) >= m_settings.brokers().size())
    return refuse(kTradeSettingsError);
  const BrokerEntry& broker = m_settings.brokers()[static_cast<size_t>(request.brokerIndex)];
  const TradeServerEntry& server = servers[static_cast<size_t>(request.serverIndex)];

  auto slot = std::make_unique<Slot>();
  Slot* const raw = slot.get();
  AccountRecordsSetup records;
  records.serial = static_cast<uint16_t>(request.serial);
  records.positions = &m_positions;
  records.orders = m_book.get();
  records.riskFormula = m_baseConfig.switches().riskFormula();
  records.tradingDay = m_loadedDay.load();
  // Both run on the library's thread: the session's own queue has its lock; the log posts.
  records.queueMarginRate = [raw](const std::string& instrument) {
    if (raw->account.trader) raw->account.trader->queueMarginRate(instrument);
  };
  records.notice = [this](const std::string& text) { m_listener->logMessage(kMessageNormal, false, text); };
  slot->records = std::make_unique<AccountRecords>(std::move(records));
  slot->sink = std::make_unique<BookEntrySink>(*slot->records);
  slot->answerStatementWithOk = answerStatementWithOk;
  // The instrument copy is rebuilt before the session starts, so the first returns can be matched.
  rebuildInstruments();
  TradeAccount& a = slot->account;
  a.brokerIndex = request.brokerIndex;
  a.group = request.group;
  a.serial = request.serial;
  a.account = request.account;
  a.tradingPassword = request.password;
  a.brokerType = broker.type;
  // Each session gets a new generation, so events from an earlier session with the same serial are
  // dropped by slotOf.
  a.generation = m_nextGeneration++;
  a.loginState = kAccountConnecting;

  // A non-CTP broker keeps a slot marked as failed, so the list shows it with its failure until
  // the account is logged out.
  if (!broker.isCtp()) {
    // The gateway route has its own link; until it exists such a broker cannot log in.
    failLogin(*slot, "");
    m_slots.push_back(std::move(slot));
    changed();
    return {};
  }

  CtpTraderSetup setup;
  setup.loop = &loop();
  setup.manager = handle();
  setup.serial = a.serial;
  setup.generation = a.generation;
  setup.brokerId = broker.brokerId;
  setup.authCode = broker.authCode;
  setup.userId = a.account;
  setup.password = request.password;
  setup.oneTimePassword = request.oneTimePassword;
  setup.fronts = m_settings.frontAddresses(server);
  setup.nameServer = server.isNameServer();
  if (m_env.proxy) setup.proxy = m_env.proxy();
  // Each serial has its own flow folder under the trade log folder.
  setup.flowDir = m_env.home / kTradeLogFolder / std::to_string(a.serial);
  // A serial of this run only may name a folder another account used in an earlier run.
  setup.clearFlow = request.clearFlow || TradeSettings::isRunSerial(static_cast<uint16_t>(a.serial));
  if (const auto saved = m_settings.accountState(a.account, a.brokerIndex)) {
    // A saved order reference and trading day let the session go on numbering orders from the last
    // run.
    setup.savedOrderRef = saved->nextOrderRef;
    setup.savedTradingDay = saved->tradingDay;
  }
  setup.accountDate = m_settings.accountDate(a.account, a.brokerIndex).value_or(0);
  setup.appId = m_settings.appId();
  setup.userProductInfo = m_settings.userProductInfo();
  setup.clock = &loop().clock();
  setup.inGroup = a.group > 0;
  // Bit 0 of the user type turns off the bank query.
  setup.noBankQuery = m_env.typeUser && (m_env.typeUser() & 1) != 0;
  setup.sink = slot->sink.get();
  setup.apiFactory = m_env.services.apiFactory;
  a.trader = std::make_unique<CtpTrader>(std::move(setup));

  // The reference stays valid after the move into m_slots, because moving a unique_ptr does not
  // move the Slot.
  Slot& added = *slot;
  m_slots.push_back(std::move(slot));
  // The new account becomes the current one, and the progress dialog belongs to its serial until
  // login ends or fails.
  m_current = m_slots.size() - 1;
  m_progressSerial = added.account.serial;
  m_dialogs.showProgress(kConnectingText);
  std::string error;
  // A session that cannot start fails the login at once; the slot stays in the list.
  if (!added.account.trader->start(error)) {
    logMessage(error);
    failLogin(added, "");
  }
  if (!loop().hasTimer(handle(), kTradePaceTimer)) loop().setTimer(handle(), kTradePaceTimer, 1000);
  changed();
  return {};
}

void TradeManager::requestClose() {
  // Closing only hides the window: sessions keep running and files are written now. The pace timer
  // stops here only when no account is left; otherwise finishLogout stops it later.
  m_closeRequested = true;
  m_dialogs.hideTradeWindow();
  flushFiles(true);
  saveTaIndex();
  if (m_slots.empty()) loop().killTimer(handle(), kTradePaceTimer);
}

void TradeManager::shutdown() {
  loop().killTimer(handle(), kTradeLogoutTimer);
  // Sessions are released newest first, and only then are their states saved, so no library thread
  // changes order references while they are read.
  for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) releaseSlot(**it);
  for (const auto& slot : m_slots) saveAccountState(*slot);
  // No session runs any more: what the lists hold now is all there is to keep.
  flushFiles(true);
  saveTaIndex();
  m_slots.clear();
  m_leaving.clear();
  m_settings.save();
  loop().killTimer(handle(), kTradePaceTimer);
}

// ---- account menu ----------------------------------------------------------------------------

std::vector<MenuEntry> TradeManager::accountMenu() const {
  // Every command number from kCmdAccountLogout to kCmdUsdAccount becomes one item, in numeric
  // order, titled by menuText.
  std::vector<MenuEntry> menu;
  for (uint32_t command = kCmdAccountLogout; command <= kCmdUsdAccount; ++command)
    menu.push_back(MenuEntry::item(menuText(command), command));
  return menu;
}

std::optional<CommandState> TradeManager::commandState(uint32_t command) const {
  // Commands outside the account menu get nullopt, so onCommand leaves them to other handlers.
  if (command < kCmdAccountLogout || command > kCmdUsdAccount) return std::nullopt;
  if (isLaterFeature(command)) return CommandState{false, false};
  const Slot* slot = currentSlot();
  const bool leaving = slot && slot->account.loggingOut;
  switch (command) {
    // Trade exit is disabled while any logout is still waiting for its timer.
    case kCmdTradeExit: return CommandState{!m_slots.empty() && m_leaving.empty(), false};
    case kCmdAccountLogout: return CommandState{slot && !leaving, false};
    case kCmdUsdAccount: return CommandState{slot != nullptr && slot->records != nullptr, false};
    default:
      // The statement, token and password requests need a session that is logged in.
      return CommandState{slot && !leaving && slot->account.trader && slot->account.loginState == kAccountLoggedIn,
                          false};
  }
}

bool TradeManager::onCommand(uint32_t command) {
  const auto state = commandState(command);
  if (!state) return false;
  // Later features answer with a message even though commandState disables them.
  if (isLaterFeature(command)) {
    m_env.host->messageBox(menuText(command) + ": " + kNotYetText, kTradeManagerCaption);
    return true;
  }
  // A disabled command counts as handled, but does nothing.
  if (!state->enabled) return true;
  Slot* slot = currentSlot();
  switch (command) {
    case kCmdAccountLogout:
      // beginLogout is passed the position of the current slot.
      beginLogout({m_current}, kLogoutWaitMs);
      return true;
    case kCmdTradeExit: {
      std::vector<size_t> all;
      // All indices are passed newest first, as in shutdown.
      for (size_t i = m_slots.size(); i-- > 0;) all.push_back(i);
      beginLogout(std::move(all), kTradeExitWaitMs);
      return true;
    }
    case kCmdShowStatement:
      slot->account.trader->querySettlement();
      return true;
    case kCmdStatementByDate: {
      const int today = chinaDateNumber(loop().clock().unixSeconds());
      // The date dialog proposes the account's trading day, or today's China date before the
      // account has one; an invalid answer sends no query.
      const auto day = m_dialogs.runDateDialog(slot->account.tradingDay ? slot->account.tradingDay : today);
      if (day && isValidDateNumber(*day)) slot->account.trader->querySettlementOf(*day);
      return true;
    }
    case kCmdInvestorService:
      slot->account.trader->requestInvestorServiceToken();
      return true;
    case kCmdUsdAccount:
      showUsdAccount();
      return true;
    case kCmdUsdFundsPassword:
    case kCmdFundsPassword:
    case kCmdTradingPassword:
      passwordCommand(*slot, command);
      return true;
    default:
      return true;
  }
}

void TradeManager::passwordCommand(Slot& slot, uint32_t command) {
  const bool duringLogin = slot.duringLoginPassword;
  std::string title = menuText(command);
  // During login the title carries the reason the broker asked for a new password.
  if (duringLogin) title += passwordSuffix(slot.passwordResult);
  const auto answer = m_dialogs.runPasswordDialog(title);
  // The dialog is modal: the slot may have gone while it was open.
  Slot* still = nullptr;
  // The slot is looked up by address among the live slots; a slot freed while the dialog was open
  // is not touched.
  for (auto& s : m_slots)
    if (s.get() == &slot) still = s.get();
  if (!still || !slot.account.trader) return;
  if (!answer) {
    // Cancelling the dialog during login ends the login as failed, with the "unchanged" text.
    if (duringLogin) endLoginAfterPassword(slot, kPasswordUnchangedText);
    return;
  }
  if (command == kCmdTradingPassword) {
    slot.account.trader->changeTradingPassword(answer->oldPassword, answer->newPassword);
  } else {
    // The same dialog serves both funds-password commands; only the currency text sent differs.
    slot.account.trader->changeFundsPassword(answer->oldPassword, answer->newPassword,
                                             command == kCmdUsdFundsPassword ? "USD" : "CNY");
  }
}

// ---- logout ----------------------------------------------------------------------------------

void TradeManager::beginLogout(std::vector<size_t> indices, uint32_t waitMs) {
  for (const size_t i : indices) {
    // Out-of-range indices and slots already leaving are skipped, so calling twice does not
    // release twice.
    if (i >= m_slots.size()) continue;
    Slot& slot = *m_slots[i];
    if (slot.account.loggingOut) continue;
    slot.account.loggingOut = true;
    releaseSlot(slot);
    // Until finishLogout, m_leaving holds raw pointers into m_slots; nothing may erase slots in
    // between.
    m_leaving.push_back(&slot);
  }
  // If a leaving account owns the progress dialog, the dialog is closed now, since its login will
  // never finish.
  if (m_progressSerial && std::any_of(m_leaving.begin(), m_leaving.end(), [this](const Slot* s) {
        return s->account.serial == m_progressSerial;
      })) {
    m_dialogs.closeProgress();
    m_progressSerial = 0;
  }
  // The sessions' threads are joined already; the wait only keeps the old pacing of a logout.
  loop().setTimer(handle(), kTradeLogoutTimer, waitMs);
  changed();
}

void TradeManager::finishLogout() {
  loop().killTimer(handle(), kTradeLogoutTimer);
  for (Slot* leaving : m_leaving) {
    // For each leaving slot: the state is saved, a line is logged, its positions are dropped, and
    // the slot, with its session, is destroyed.
    saveAccountState(*leaving);
    logMessage(leaving->account.account + " 帐户退出");
    m_positions.removeAccount(static_cast<uint16_t>(leaving->account.serial));
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(), [leaving](const auto& s) { return s.get() == leaving; }),
                  m_slots.end());
  }
  m_leaving.clear();
  m_settings.save();
  // The current index is clamped, so currentSlot keeps pointing at a live slot or at none.
  if (m_current >= m_slots.size()) m_current = m_slots.empty() ? 0 : m_slots.size() - 1;
  // Once the window was closed and the last account has gone, the pace timer stops.
  if (m_slots.empty() && m_closeRequested) loop().killTimer(handle(), kTradePaceTimer);
  refreshLists(kAllLists);
  changed();
}

void TradeManager::releaseSlot(Slot& slot) {
  slot.account.loggingOut = true;
  // Release stops the session's threads; the trader object stays, so its order reference can still
  // be read.
  if (slot.account.trader) slot.account.trader->release();
}

void TradeManager::saveAccountState(const Slot& slot) {
  const CtpTrader* trader = slot.account.trader.get();
  if (!trader || !trader->loggedInOnce()) return;  // nothing to continue from
  // Saves the next order reference and the trading day that login uses as savedOrderRef and
  // savedTradingDay.
  m_settings.setAccountState(slot.account.account, slot.account.brokerIndex,
                             SavedAccountState{trader->nextOrderRef(), trader->tradingDay()});
}

// ---- events ----------------------------------------------------------------------------------

int64_t TradeManager::onMessage(const Message& message) {
  if (message.id == kTradeEventMessage) {
    if (const auto* event = message.payloadAs<TradeEvent>()) onTradeEvent(*event);
    return 0;
  }
  if (message.id == kTradeBookMessage) {
    const auto news = static_cast<uint32_t>(message.wparam);
    // The pending bit is cleared before handling; the check keeps the shift within the 32 bits.
    if (news < 32) m_newsPending.fetch_and(~(1u << news));
    onBookNews(news, message.lparam);
    return 0;
  }
  if (message.id == kWmTimer) {
    switch (message.wparam) {
      case kTradePaceTimer: secondTick(); break;
      case kTradeLogoutTimer: finishLogout(); break;
      case kTradePageTimer: removeInvestorPages(); break;
      default: break;
    }
    return 0;
  }
  return 0;
}

TradeManager::Slot* TradeManager::slotOf(const TradeEvent& event) {
  // The first slot with the serial decides: a different generation or a logout in progress drops
  // the event, even if another slot has that serial too.
  for (auto& slot : m_slots)
    if (slot->account.serial == event.serial)
      return slot->account.generation == event.generation && !slot->account.loggingOut ? slot.get() : nullptr;
  return nullptr;
}

void TradeManager::paceAll() {
  // Only sessions that are logged in and not leaving are paced.
  for (auto& slot : m_slots)
    if (slot->account.trader && !slot->account.loggingOut && slot->account.loginState == kAccountLoggedIn)
      slot->account.trader->pace();
}

void TradeManager::onTradeEvent(const TradeEvent& event) {
  Slot* found = slotOf(event);
  if (!found) return;  // the account has gone, or the event is of an older session of its slot
  Slot& slot = *found;
  TradeAccount& a = slot.account;
  const std::string& text = event.text;
  switch (event.code) {
    case kTradeEventFunds:
      refreshLists(tradeListBit(TradeList::Funds));
      break;
    case kTradeEventPositions:
    case kTradeEventPositionsAgain:
      refreshLists(tradeListBit(TradeList::Positions));
      break;
    case kTradeEventOrders:
      refreshLists(tradeListBit(TradeList::Orders) | tradeListBit(TradeList::Cancellable));
      break;
    case kTradeEventFills:
      refreshLists(tradeListBit(TradeList::Fills));
      break;
    case kTradeEventMarginRatesDone:
      break;
    case kTradeEventLoggedIn:
      onLoggedIn(slot, event);
      break;
    case kTradeEventSettlement:
      onSettlement(slot, event);
      break;
    case kTradeEventSettlementConfirmed:
      if (m_progressSerial == a.serial) m_dialogs.showProgress("结算单确认成功");
      break;
    case kTradeEventProgress:
      // Progress texts may carry details; the investor's name and the exchange codes are kept, the
      // codes cut to kTradingExchangesMax characters.
      if (!event.detail.empty() && text == "查询投资者成功") a.investorName = event.detail;
      if (!event.detail.empty() && text == "查询交易编码成功") a.exchanges = event.detail.substr(0, kTradingExchangesMax);
      // Only the progress dialog of a single account's login shows these.
      if (m_progressSerial == a.serial && a.group == 0) m_dialogs.showProgress(text);
      changed();
      break;
    case kTradeEventFirstPositions:
      // The first positions finish a login only once, and never a failed one; later answers only
      // refresh the lists.
      if (a.loginState == kAccountLoginFailed || slot.loginCompleted) break;
      slot.loginCompleted = true;
      logMessage(a.account + kLoginDoneText + (a.trader ? a.trader->loginMessage() : std::string()));
      if (m_progressSerial == a.serial) {
        m_dialogs.closeProgress();
        m_progressSerial = 0;
      }
      refreshLists(kAllLists);
      // Expiring positions are shown only for accounts that are not in a group.
      if (a.group == 0) showExpiring(slot);
      changed();
      break;
    case kTradeEventDisconnected:
      logMessage(a.account + " " + kDisconnectedText);
      a.stateFlags |= kAccountDisconnected;
      changed();
      break;
    case kTradeEventLoginFailed:
      if (!text.empty()) logMessage(a.account + " " + text);
      // A login failed after a password request shows that request's text and the relogin hint,
      // not the generic failure.
      if (slot.passwordResult) failLogin(slot, slot.passwordText + kRelogText);
      else failLogin(slot, kLoginFailedText);
      break;
    case kTradeEventError:
      logMessage(a.account + " " + text, kMessageError);
      break;
    case kTradeEventNotice:
    case kTradeEventTradingNotice:
      logMessage(a.account + " " + text);
      break;
    case kTradeEventPasswordCommand:
      onPasswordCommand(slot, event);
      break;
    case kTradeEventPasswordChanged:
      if (a.trader) a.tradingPassword = a.trader->tradingPassword();
      logMessage(a.account + " " + kTradingPasswordChangedText);
      // The flag from the session or the slot's own marker both mean the change was made inside a
      // login, so that login ends and must be started again.
      if ((event.flags & kTradeFlagDuringLogin) || slot.duringLoginPassword)
        endLoginAfterPassword(slot, kPasswordChangedReloginText);
      break;
    case kTradeEventFundsPasswordChanged:
      logMessage(a.account + " " + kFundsPasswordChangedText + (text == "USD" ? "(美元)" : ""));
      break;
    case kTradeEventPasswordChangeFailed:
      logMessage(a.account + " " + text);
      if ((event.flags & kTradeFlagDuringLogin) || slot.duringLoginPassword)
        endLoginAfterPassword(slot, slot.passwordText + kRelogText);
      break;
    case kTradeEventStatementShown:
      m_dialogs.runStatementDialog(StatementKind::Show, a.account, text);
      break;
    case kTradeEventInvestorServiceForm:
      // Only the menu's request opens the browser: the login's own daily token query must not
      // start a browser by itself. The form carries the one-time token: it goes into the page,
      // never into a log.
      if (event.value == 1) writeInvestorPage(slot, event.text);
      break;
    default:
      break;
  }
}

void TradeManager::onLoggedIn(Slot& slot, const TradeEvent& event) {
  TradeAccount& a = slot.account;
  // A session that has already failed or closed ignores a late login.
  if (a.loginState == kAccountLoginFailed || (a.stateFlags & kAccountFailedOrClosed)) return;
  const bool reconnected = (event.flags & kTradeFlagReconnected) != 0;
  a.tradingDay = event.value;
  // The day files load before the records get the trading day and before the book entries open, so
  // returns of the day land on loaded files.
  ensureDayFiles(a.tradingDay);
  if (slot.records) slot.records->setTradingDay(a.tradingDay);
  openBookEntries();
  a.loginState = kAccountLoggedIn;
  a.stateFlags |= kAccountLoggedInOnce;
  a.stateFlags &= ~kAccountDisconnected;
  a.loginTime = loop().clock().unixSeconds();
  // A reconnect logs its text; a first login only moves the progress dialog on to the statement.
  if (reconnected) logMessage(a.account + kReconnectedText + event.text);
  else if (m_progressSerial == a.serial) m_dialogs.showProgress("登录成功, 正在查询结算单...");
  changed();
}

void TradeManager::onSettlement(Slot& slot, const TradeEvent& event) {
  TradeAccount& a = slot.account;
  ++slot.statements;
  // Members of a group confirm without a dialog; so do script logins.
  bool ok = true;
  // Only a single-account login without answerStatementWithOk asks the user.
  if (a.group == 0 && !slot.answerStatementWithOk) {
    ok = m_dialogs.runStatementDialog(StatementKind::Confirm, a.account, event.text);
    // The dialog is modal: the account may have logged out meanwhile.
    if (!slotOf(event)) return;
  }
  // Declining the statement fails the login instead of confirming it.
  if (!ok) {
    failLogin(slot, kLoginFailedText);
    return;
  }
  // The confirmed trading day is saved before the confirmation is sent.
  m_settings.setAccountDate(a.account, a.brokerIndex, a.tradingDay);
  m_settings.save();
  if (a.trader) a.trader->confirmSettlement();
}

void TradeManager::onPasswordCommand(Slot& slot, const TradeEvent& event) {
  // The result picks the title suffix in passwordCommand; the text becomes the failure text if the
  // change does not happen.
  slot.passwordResult = event.value;
  slot.passwordText = event.text;
  slot.duringLoginPassword = true;
  if (m_progressSerial == slot.account.serial) m_dialogs.showProgress(event.text);
  passwordCommand(slot, kCmdTradingPassword);
}

void TradeManager::endLoginAfterPassword(Slot& slot, const std::string& text) {
  slot.duringLoginPassword = false;
  failLogin(slot, text);
}

void TradeManager::failLogin(Slot& slot, const std::string& text) {
  TradeAccount& a = slot.account;
  // Only the first failure counts: later calls keep the first text and do not release or log
  // again.
  if (a.loginState == kAccountLoginFailed) return;
  a.loginState = kAccountLoginFailed;
  a.stateFlags |= kAccountFailedOrClosed;
  // An empty text becomes the generic login failure.
  slot.failure = text.empty() ? std::string(kLoginFailedText) : text;
  // A failed session would keep logging in again by itself: it is released now; the slot stays
  // in the list (state "登录失败") until the account is logged out.
  if (a.trader) a.trader->release();
  const std::string line = a.account + " -- " + slot.failure;
  // A visible window gets a log line; while it is hidden, the failure is shown in the progress
  // dialog with a beep, so it is not missed.
  if (m_dialogs.tradeWindowVisible()) {
    logMessage(line);
    if (m_progressSerial == a.serial) {
      m_dialogs.closeProgress();
      m_progressSerial = 0;
    }
  } else {
    m_dialogs.showProgress(line);
    if (m_env.services.beep) m_env.services.beep();
    logMessage(line);
  }
  changed();
}

// ---- the investor-service page ---------------------------------------------------------------

void TradeManager::writeInvestorPage(const Slot& slot, const std::string& form) {
  const std::string address = m_settings.investorServiceAddress();
  // Without a configured address, no page is written and only a log line is added.
  if (address.empty()) {
    logMessage(slot.account.account + " CFMMC结算单: 未设置投资者服务地址");
    return;
  }
  // The private folder is made once and reused by later pages until removeInvestorPages.
  if (m_pageFolder.empty()) m_pageFolder = makePrivateFolder();
  if (m_pageFolder.empty()) {
    logMessage(slot.account.account + " CFMMC结算单: 无法建立临时目录");
    return;
  }
  // The page posts the form to the address as soon as it loads; the name and value of each field
  // are escaped for attributes.
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>CFMMC</title></head>\n"
      "<body onload=\"document.forms[0].submit()\">\n<form method=\"post\" action=\"" +
      htmlEscaped(address) + "\" enctype=\"application/x-www-form-urlencoded\">\n";
  size_t pos = 0;
  // Splits the form at '&' into name=value pairs; e.g. "a=1&&b" gives a with value 1 and b with an
  // empty value, and the empty middle field is skipped. An empty form adds no input.
  while (pos <= form.size()) {
    const size_t amp = std::min(form.find('&', pos), form.size());
    const std::string_view field(form.data() + pos, amp - pos);
    const size_t eq = field.find('=');
    if (!field.empty()) {
      const std::string_view name = field.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
      html += "<input type=\"hidden\" name=\"" + htmlEscaped(name) + "\" value=\"" + htmlEscaped(value) +
              "\">\n";
    }
    pos = amp + 1;
  }
  html += "<noscript><input type=\"submit\" value=\"登录\"></noscript>\n</form></body></html>\n";

  // Each page gets a new number, so O_EXCL never meets an earlier page of this run.
  const fs::path page = m_pageFolder / ("cfmmc-" + std::to_string(++m_pageCount) + ".html");
  // O_EXCL makes the open fail on an existing file; mode 0600 keeps the page, and the token in it,
  // readable by this user only.
  const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    logMessage(slot.account.account + " CFMMC结算单: 无法写入页面");
    return;
  }
  size_t written = 0;
  while (written < html.size()) {
    const ssize_t n = ::write(fd, html.data() + written, html.size() - written);
    if (n <= 0) {
      // An interrupted write is retried; any other error or a zero write stops, and the size check
      // below removes the partial page.
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  if (written != html.size()) {
    fs::remove(page);
    logMessage(slot.account.account + " CFMMC结算单: 无法写入页面");
    return;
  }
  m_pages.push_back(page);
  // A browser that fails to open is only logged; the page stays until the page timer removes it.
  if (!m_env.host->openBrowser(page.string())) logMessage(slot.account.account + " CFMMC结算单: 无法打开浏览器");
  // The browser reads the page at once; it is removed after a while and at the latest at exit.
  loop().setTimer(handle(), kTradePageTimer, kInvestorPageLifetimeMs);
}

void TradeManager::removeInvestorPages() {
  // Every page and the folder go at once; errors are ignored, since there is nothing left to do
  // about them.
  loop().killTimer(handle(), kTradePageTimer);
  std::error_code ec;
  for (const auto& page : m_pages) fs::remove(page, ec);
  m_pages.clear();
  if (!m_pageFolder.empty()) fs::remove_all(m_pageFolder, ec);
  m_pageFolder.clear();
}

// ---- what the window shows -------------------------------------------------------------------

std::string TradeManager::brokerName(int brokerIndex) const {
  const auto& brokers = m_settings.brokers();
  return brokerIndex >= 0 && static_cast<size_t>(brokerIndex) < brokers.size()
             ? brokers[static_cast<size_t>(brokerIndex)].name
             : std::string();
}

std::vector<TradeAccountRow> TradeManager::accountRows() const {
  std::vector<TradeAccountRow> rows;
  for (const auto& slot : m_slots) {
    const TradeAccount& a = slot->account;
    TradeAccountRow row;
    row.account = a.account;
    row.broker = brokerName(a.brokerIndex);
    // The first matching state wins: leaving, failed, disconnected, logged in, else logging in.
    if (a.loggingOut) row.state = "退出中";
    else if (a.loginState == kAccountLoginFailed) row.state = "登录失败";
    else if (a.stateFlags & kAccountDisconnected) row.state = "断线重连";
    else if (a.loginState == kAccountLoggedIn) row.state = "已登录";
    else row.state = "登录中";
    row.tradingDay = a.tradingDay;
    row.investorName = a.investorName;
    rows.push_back(std::move(row));
  }
  return rows;
}

void TradeManager::setCurrentAccount(size_t index) {
  // Only a real change of account notifies the window.
  if (index < m_slots.size() && index != m_current) {
    m_current = index;
    changed();
  }
}

const AccountRecords* TradeManager::records(size_t index) const {
  return index < m_slots.size() ? m_slots[index]->records.get() : nullptr;
}

const TradeAccount* TradeManager::account(size_t index) const {
  return index < m_slots.size() ? &m_slots[index]->account : nullptr;
}

const TradeAccount* TradeManager::findAccount(const std::string& account, int brokerIndex) const {
  for (const auto& slot : m_slots)
    if (slot->account.account == account && slot->account.brokerIndex == brokerIndex) return &slot->account;
  return nullptr;
}

TradeManager::Slot* TradeManager::currentSlot() { return m_current < m_slots.size() ? m_slots[m_current].get() : nullptr; }
const TradeManager::Slot* TradeManager::currentSlot() const {
  return m_current < m_slots.size() ? m_slots[m_current].get() : nullptr;
}

std::optional<bool> TradeManager::allLoggedIn(std::string& why) const {
  // nullopt means still waiting (no account, or one not done); false gives the first failed
  // account and its failure in `why`.
  if (m_slots.empty()) {
    why = "no trade account";
    return std::nullopt;
  }
  bool all = true;
  for (const auto& slot : m_slots) {
    if (slot->account.loginState == kAccountLoginFailed) {
      why = slot->account.account + " " + slot->failure;
      return false;
    }
    // Logged in is not enough: the first positions must have arrived as well.
    if (slot->account.loginState != kAccountLoggedIn || !slot->loginCompleted) all = false;
  }
  if (!all) return std::nullopt;
  return true;
}

void TradeManager::dumpState(std::vector<std::string>& lines) const {
  lines.push_back("trade window " + std::string(m_dialogs.tradeWindowVisible() ? "shown" : "hidden") + " accounts " +
                  std::to_string(m_slots.size()));
  const std::vector<BookOrder> orders = m_book->orders();
  const std::vector<BookFill> fills = m_book->fills();
  const auto rows = accountRows();
  for (size_t i = 0; i < m_slots.size(); ++i) {
    const Slot& slot = *m_slots[i];
    // accountRows lists the slots in the same order, so row i describes slot i.
    const TradeAccountRow& row = rows[i];
    const uint32_t serial = slot.account.serial;
    lines.push_back("trade account " + row.account + " broker " + row.broker + " state " + row.state + " day " +
                    std::to_string(row.tradingDay) + " statements " + std::to_string(slot.statements) +
                    " investor " + row.investorName);
    char buf[320];
    if (const auto funds = slot.records->fundRecord()) {
      std::snprintf(buf, sizeof buf, "trade funds %s balance %.2f available %.2f margin %.2f equity %.2f risk %s",
                    row.account.c_str(), funds->brokerBalance, funds->available, funds->margin, funds->equity,
                    FundListModel::riskText(*funds).c_str());
      lines.push_back(buf);
    }
    for (const BookOrder& o : orders) {
      const OrderRecord& r = o.record;
      if (r.serial != serial) continue;
      const uint8_t flags = r.flags;
      const double price = r.price;
      const int32_t number = r.orderNumber, lots = r.lots, filled = r.filled, remaining = r.remaining;
      const uint32_t ref = r.orderRef;
      const std::string sys = tradeIdText(o.systemId);
      std::snprintf(buf, sizeof buf,
                    "trade order %s no %d ref %u sys %s %s %s %s lots %d price %s state %c filled %d left %d",
                    row.account.c_str(), number, ref, sys.empty() ? "-" : sys.c_str(),
                    std::string(r.instrument()).c_str(), (flags & kOrderSell) ? "sell" : "buy",
                    (flags & kOrderCloseToday) ? "closetoday" : (flags & kOrderClose) ? "close" : "open", lots,
                    tradePriceText(price, r.decimals).c_str(), r.state ? r.state : '0', filled, remaining);
      lines.push_back(buf);
    }
    for (const BookFill& f : fills) {
      const TradeRecord& t = f.record;
      if (t.serial != serial) continue;
      const uint8_t flags = t.flags;
      const double price = t.price;
      const int32_t lots = t.lots, number = t.orderNumber;
      std::snprintf(buf, sizeof buf, "trade fill %s id %s sys %s %s %s %s lots %d price %.4f order %d",
                    row.account.c_str(), tradeIdText(f.tradeId).c_str(), tradeIdText(f.systemId).c_str(),
                    std::string(t.instrument()).c_str(), (flags & kOrderSell) ? "sell" : "buy",
                    (flags & kOrderCloseToday) ? "closetoday" : (flags & kOrderClose) ? "close" : "open", lots, price,
                    number);
      lines.push_back(buf);
    }
    for (const PositionRecord& p : m_positions.records(static_cast<uint16_t>(serial))) {
      for (const bool isShort : {false, true}) {
        const PositionSide side = p.side(isShort);
        // A side with no lots and no lots of today prints no line.
        if (side.lots == 0 && side.today == 0) continue;
        std::snprintf(buf, sizeof buf, "trade position %s %s %s %d today %d frozen %d hedge %s", row.account.c_str(),
                      std::string(p.instrument()).c_str(), isShort ? "short" : "long", side.lots, side.today,
                      side.frozen, hedgeText(p.hedge));
        lines.push_back(buf);
      }
    }
  }
  const std::vector<TradeMessage> log = m_messages.entries();
  // Only the newest kDumpLogLines entries are printed; e.g. 30 entries start at index 18.
  const size_t first = log.size() > kDumpLogLines ? log.size() - kDumpLogLines : 0;
  for (size_t i = first; i < log.size(); ++i) {
    std::string text = log[i].text;
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    // Line breaks become blanks, so each log entry stays one dump line.
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    lines.push_back("trade log " + text);
  }
}

std::vector<std::string> TradeManager::logLines() const {
  std::vector<std::string> out;
  for (const TradeMessage& m : m_messages.entries()) out.push_back(m.text);
  return out;
}

std::string TradeManager::logHtml() const { return tradeLogHtml({m_pane.begin(), m_pane.end()}); }

void TradeManager::logMessage(const std::string& text, uint8_t kind) {
  // One entry is one line: a broker text's own line breaks become blanks.
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  m_messages.add(kind, false, line, loop().clock().unixSeconds());
  m_logDirty = true;
  // Called on the UI thread, so the pane is updated at once instead of through a posted message.
  onBookNews(kBookLogChanged, 0);
}

// ---- the order book, positions and lists ------------------------------------------------------

void TradeManager::onBookNews(uint32_t news, int64_t value) {
  switch (news) {
    case kBookOrdersChanged:
      refreshLists(tradeListBit(TradeList::Orders) | tradeListBit(TradeList::Cancellable));
      break;
    case kBookFillsChanged:
      refreshLists(tradeListBit(TradeList::Fills));
      break;
    case kBookPositionsChanged:
      refreshLists(tradeListBit(TradeList::Positions));
      break;
    case kBookFundsChanged:
      refreshLists(tradeListBit(TradeList::Funds));
      break;
    case kBookQueryPositions:
      if (Slot* slot = slotOfSerial(static_cast<uint32_t>(value));
          slot && slot->account.trader && !slot->account.loggingOut && slot->account.loginState == kAccountLoggedIn)
        slot->account.trader->queryPositions();
      break;
    case kBookWaitingReleased:
      m_book->releaseWaiting(static_cast<int>(value));
      break;
    case kBookLogChanged: {
      // Entries that waited more than 5 seconds for the window are left out of the pane.
      bool beep = false;
      for (TradeMessage& m : m_messages.takeUnshown(loop().clock().unixSeconds())) {
        beep |= m.beep;
        // Entries taken here are moved into the pane; a beep from any of them beeps once.
        m_pane.push_back({m.kind, std::move(m.text)});
      }
      while (m_pane.size() > kLogPaneLines) m_pane.pop_front();
      if (beep) m_dialogs.beep();
      changed();
      break;
    }
    default:
      break;
  }
}

void TradeManager::refreshLists(uint32_t lists) {
  m_dirtyLists |= lists;
  // Lists off screen are not told: they are filled again when they come back.
  if (m_dirtyLists == 0 || !m_dialogs.listsOnScreen()) return;
  const uint32_t dirty = m_dirtyLists;
  m_dirtyLists = 0;
  const Slot* current = currentSlot();
  // With no current account, this serial matches no 16-bit account serial.
  const uint32_t serial = current ? current->account.serial : 0xFFFFFFFFu;
  if (dirty & (tradeListBit(TradeList::Orders) | tradeListBit(TradeList::Cancellable))) {
    const std::vector<BookOrder> orders = m_book->orders();
    m_orderList.update(orders, serial);
    m_cancellableList.update(orders, serial);
  }
  if (dirty & tradeListBit(TradeList::Fills)) {
    m_fillList.setDecimals([this](std::string_view id) {
      const auto info = m_instruments.find(id);
      // An instrument missing from the copy shows its fill prices with 2 decimals.
      return info ? static_cast<int>(info->decimals) : 2;
    });
    m_fillList.update(m_book->fills(), serial);
  }
  if (dirty & tradeListBit(TradeList::Positions)) {
    m_positionList.setQuotes([this](const PositionRecord& record) -> std::optional<PositionQuote> {
      const auto info = m_instruments.find(record.instrument());
      if (!info) return std::nullopt;
      PositionQuote quote;
      quote.decimals = info->decimals;
      const CodeTables* tables = m_env.codeTables ? m_env.codeTables() : nullptr;
      if (tables) {
        if (const QhQuoteRecord* q = tables->futures().quote(info->position.code.index)) {
          double divisor = 1;
          // The stored last price is an integer scaled by the decimals; e.g. 2 decimals and 367850
          // give 3678.50.
          for (int i = 0; i < quote.decimals; ++i) divisor *= 10;
          quote.last = q->w[QuoteWord::kLast] / divisor;
        }
      }
      return quote;
    });
    // Without a current account the position list is emptied.
    m_positionList.update(current ? m_positions.records(static_cast<uint16_t>(serial)) : std::vector<PositionRecord>{});
  }
  if (dirty & tradeListBit(TradeList::Funds)) {
    std::vector<FundListAccount> accounts;
    for (const auto& slot : m_slots) {
      FundListAccount a;
      a.serial = slot->account.serial;
      a.account = slot->account.account;
      a.funds = slot->records->fundRecord();
      a.group = slot->account.group;
      a.investorName = slot->account.investorName;
      a.broker = brokerName(slot->account.brokerIndex);
      accounts.push_back(std::move(a));
    }
    m_fundList.update(accounts);
  }
  // The dialogs hear which lists changed, as tradeListBit bits.
  m_dialogs.tradeListsChanged(dirty);
}

void TradeManager::listsShown() { refreshLists(0); }

const TradeListModel& TradeManager::list(TradeList which) const {
  switch (which) {
    case TradeList::Orders: return m_orderList;
    case TradeList::Cancellable: return m_cancellableList;
    case TradeList::Fills: return m_fillList;
    case TradeList::Positions: return m_positionList;
    // Funds falls through to the return below, which also serves any other value.
    case TradeList::Funds: break;
  }
  return m_fundList;
}

void TradeManager::onListDoubleClick(TradeList which, size_t row) {
  switch (which) {
    case TradeList::Orders:
    case TradeList::Cancellable:
      // A key of 0 means no order, and nothing is cancelled.
      if (const uint64_t id = list(which).key(row)) cancel(id, false);
      break;
    case TradeList::Funds: {
      const uint64_t serial = m_fundList.key(row);
      // The fund list's key is the account serial; double-clicking selects that account and shows
      // its US-dollar block.
      for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]->account.serial == serial) setCurrentAccount(i);
      showUsdAccount();
      break;
    }
    default:
      break;
  }
}

void TradeManager::ensureDayFiles(int day) {
  // The check outside the lock skips the usual case of the day already loaded; the check under the
  // lock keeps two callers from loading the same day twice.
  if (day <= 0 || day == m_loadedDay.load()) return;
  std::lock_guard lock(m_dayMutex);
  if (day == m_loadedDay.load()) return;
  const fs::path folder = m_env.home / kTradeDayFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  m_book->setDayFolder(folder, day);
  m_book->loadDayFiles();
  m_positions.setDayFolder(folder, day);
  const DayFileLoad cc = m_positions.loadDayFile();
  // A notice from loading the positions day file is logged as an error through the listener.
  if (!cc.notice.empty()) m_listener->logMessage(kMessageError, false, cc.notice);
  // m_loadedDay changes only after both books have loaded, so a fill from a library thread never
  // sees the new day with old files.
  m_loadedDay = day;
  m_listener->post(kBookPositionsChanged, 0);
}

void TradeManager::flushFiles(bool now) {
  // true writes the files at once; false lets the books write only what they have pending.
  if (now) {
    m_book->saveDayFiles();
    m_positions.saveDayFile();
  } else {
    m_book->flushDayFiles();
    m_positions.flushDayFile();
  }
  if (m_logDirty.exchange(false)) {
    std::error_code ec;
    fs::create_directories(m_logPath.parent_path(), ec);
    // A failed save sets the dirty flag again, so the next second tries once more.
    if (!m_messages.save(m_logPath)) m_logDirty = true;
  }
}

void TradeManager::secondTick() {
  openBookEntries();
  paceAll();
  m_book->watch();
  // At most one write per file a second, whatever the number of changes.
  flushFiles(false);
  // Lists left dirty while off screen are tried again each second.
  if (m_dirtyLists) refreshLists(0);
}

void TradeManager::loadTaIndex() {
  // The base for local numbers is read once per run; a later open does not reset the book's
  // counter.
  if (m_taIndexLoaded) return;
  m_taIndexLoaded = true;
  m_book->setLocalNumberBase(m_baseConfig.keys().taIndex);
}

void TradeManager::saveTaIndex() {
  if (!m_taIndexLoaded) return;
  TradeSystemKeys keys = m_baseConfig.keys();
  // Only the low 16 bits are kept, and the keys file is written only when they changed.
  keys.taIndex = static_cast<uint16_t>(m_book->localNumber() & 0xFFFF);
  if (keys.taIndex != m_baseConfig.keys().taIndex) m_baseConfig.saveKeys(m_settings.profile(), keys);
}

void TradeManager::rebuildInstruments() {
  const CodeTables* tables = m_env.codeTables ? m_env.codeTables() : nullptr;
  // Without code tables the copy stays as it was; callers check size() to see if it is still
  // empty.
  if (tables) m_instruments.rebuild(tables->futures());
}

TradeManager::Slot* TradeManager::slotOfSerial(uint32_t serial) {
  for (auto& slot : m_slots)
    if (slot->account.serial == serial) return slot.get();
  return nullptr;
}

const TradeManager::Slot* TradeManager::slotOfSerial(uint32_t serial) const {
  for (const auto& slot : m_slots)
    if (slot->account.serial == serial) return slot.get();
  return nullptr;
}

TradeManager::Slot* TradeManager::loggedInSlot(const std::string& account) {
  // Orders only go to an account that is logged in and not leaving, whatever its broker.
  for (auto& slot : m_slots)
    if (slot->account.account == account && !slot->account.loggingOut &&
        slot->account.loginState == kAccountLoggedIn)
      return slot.get();
  return nullptr;
}

std::string TradeManager::placeOrder(const std::string& account, const TradeOrderRequest& request) {
  Slot* slot = loggedInSlot(account);
  if (!slot) return "帐户" + account + "未登录";
  if (request.lots <= 0) return "手数错误";
  // An empty instrument copy is rebuilt once before the lookup gives up.
  if (m_instruments.size() == 0) rebuildInstruments();
  const auto info = m_instruments.find(request.instrument);
  if (!info) return "合约" + request.instrument + "找不到对应的朔衡代码!";
  OrderRecord o;
  o.exchange = o.exchange2 = info->position.exchange;
  std::memcpy(o.code, info->position.code.key.code, sizeof o.code);
  o.codeIndex = info->position.code.index;
  // accountSlot is the slot's position in m_slots at the time of the order.
  for (size_t i = 0; i < m_slots.size(); ++i)
    if (m_slots[i].get() == slot) o.accountSlot = static_cast<uint16_t>(i);
  o.serial = static_cast<uint16_t>(slot->account.serial);
  setFixedField(o.instrumentId, sizeof o.instrumentId - 1, request.instrument);
  uint8_t flags = request.sell ? kOrderSell : 0;
  // Offset '1' closes and '3' closes today; any other offset opens.
  if (request.offset == '1') flags |= kOrderClose;
  if (request.offset == '3') flags |= kOrderClose | kOrderCloseToday;
  o.flags = flags;
  o.price = request.price;
  o.lots = request.lots;
  o.decimals = info->decimals;
  // Condition 'A' maps to FAK and 'O' to FOK; any other condition sets no time flag.
  o.timeFlags = request.condition == 'A' ? kOrderFak : request.condition == 'O' ? kOrderFok : 0;
  const OrderId id = m_book->add(o);
  // An id of 0 means the book did not take the order.
  if (id == 0) return "报单失败";
  slot->lastOrder = id;
  return {};
}

std::string TradeManager::cancelOrder(const std::string& account, int64_t number) {
  Slot* slot = loggedInSlot(account);
  if (!slot) return "帐户" + account + "未登录";
  OrderId id = 0;
  // A negative number means the last order placed through placeOrder for this account.
  if (number < 0) {
    id = slot->lastOrder;
  } else {
    for (const BookOrder& o : m_book->orders())
      if (o.record.serial == slot->account.serial && o.record.orderNumber == number) id = o.id;
  }
  if (id == 0) return "找不到委托单";
  // Cleared so that a refusal text comes only from this cancel.
  m_cancelDialogs->lastRefusal.clear();
  switch (cancel(id, false)) {
    case OrderBook::CancelResult::Sent:
    case OrderBook::CancelResult::MarkedForOpen:
      return {};
    case OrderBook::CancelResult::Refused:
      return m_cancelDialogs->lastRefusal.empty() ? std::string("撤单被拒绝") : m_cancelDialogs->lastRefusal;
    case OrderBook::CancelResult::Declined:
      return "撤单未确认";
    case OrderBook::CancelResult::NoRoute:
      return "交易通讯断开, 无法撤单!";
    default:
      return "撤单未发出";
  }
}

OrderBook::CancelResult TradeManager::cancel(OrderId id, bool silent) {
  const auto order = m_book->order(id);
  std::string account;
  if (order)
    if (const Slot* slot = slotOfSerial(order->record.serial)) account = slot->account.account;
  // A silent cancel gets no dialogs, so it can neither ask nor show a refusal.
  return m_book->cancel(id, silent, silent ? nullptr : m_cancelDialogs.get(),
                        m_baseConfig.switches().on(TradeSwitch::ConfirmCancel), account);
}

bool TradeManager::ordersSettled(int64_t count, std::string& why) const {
  const std::vector<BookOrder> orders = m_book->orders();
  // Fewer orders in the book than expected is not settled.
  if (static_cast<int64_t>(orders.size()) < count) {
    why = std::to_string(orders.size()) + " of " + std::to_string(count) + " orders in the book";
    return false;
  }
  for (const BookOrder& o : orders) {
    const char state = o.record.state;
    // An order in state 'a' or 'p' that has an exchange order number counts as settled, as does
    // any final state.
    const bool inMarket = (state == 'a' || state == 'p') && o.record.orderNumber > 0;
    if (!isFinalOrderState(state) && !inMarket) {
      why = "order " + std::to_string(o.id) + " in state " + std::string(1, state ? state : '0');
      return false;
    }
  }
  for (const auto& slot : m_slots) {
    const CtpTrader* trader = slot->account.trader.get();
    if (!trader || slot->account.loginState != kAccountLoggedIn) continue;
    // A complete fill asks for the positions again: settled once that answer is in.
    if (trader->pacer().pending(TradeQuery::Positions) || trader->pacer().waiting()) {
      why = slot->account.account + " waits for a query";
      return false;
    }
  }
  return true;
}

void TradeManager::showUsdAccount() {
  const Slot* slot = currentSlot();
  const auto usd = slot && slot->records ? slot->records->usdBlock() : std::nullopt;
  if (!usd) {
    m_env.host->messageBox(kNoUsdFundsText, kTradeManagerCaption);
    return;
  }
  m_dialogs.showTextWindow(kUsdAccountCaption, usd->text());
}

namespace {

// Whether China time `minuteOfDay` lies in a trading session of exchange group `group`: the day
// sessions of the commodity exchanges and of the financial exchange, and the commodity night
// session (21:00 to 02:30 at the latest).
bool inTradingHours(int group, int minuteOfDay) {
  auto in = [minuteOfDay](int fromH, int fromM, int toH, int toM) {
    // Half-open ranges in minutes; e.g. 21:00 (1260) is in the night session and 02:30 (150) is
    // not.
    return minuteOfDay >= fromH * 60 + fromM && minuteOfDay < toH * 60 + toM;
  };
  switch (group) {
    case kGroupCffexBond: return in(9, 30, 11, 30) || in(13, 0, 15, 15);
    case kGroupCffexIndex:
    case kGroupCffexOption: return in(9, 30, 11, 30) || in(13, 0, 15, 0);
    default:
      // Every group that is not one of the named ones uses the commodity hours.
      return in(9, 0, 10, 15) || in(10, 30, 11, 30) || in(13, 30, 15, 0) || in(21, 0, 24, 0) || in(0, 0, 2, 30);
  }
}

}  // namespace

void TradeManager::openBookEntries() {
  // A rebuild is tried first; if it gives nothing, no sink is opened.
  if (m_instruments.size() == 0) rebuildInstruments();
  // Without the instruments every held return would be dropped as unknown: wait for them.
  if (m_instruments.size() == 0) return;
  for (auto& slot : m_slots)
    if (slot->sink && slot->account.tradingDay > 0 && !slot->account.loggingOut) slot->sink->open();
}

void TradeManager::onQuotesPushed() {
  const CodeTables* tables = m_env.codeTables ? m_env.codeTables() : nullptr;
  if (!tables || m_slots.empty()) return;
  const FuturesTable& futures = tables->futures();
  if (m_instruments.size() == 0) openBookEntries();
  const ChinaDateTime t = toChinaTime(loop().clock().unixSeconds());
  const int minute = t.hour * 60 + t.minute;
  // Only groups in their hours whose status is not "open" yet are looked at.
  bool wanted[kExchangeGroups] = {};
  bool any = false;
  for (int g = 0; g < kExchangeGroups; ++g) {
    // Only groups inside their hours and not yet marked open are candidates.
    wanted[g] = m_book->statusTable().status(g) != kStatusOpen && inTradingHours(g, minute);
    any |= wanted[g];
  }
  // A code table of a different size means a new table, so the groups by index are rebuilt.
  if (m_instruments.groupsByIndex().size() != futures.size()) rebuildInstruments();
  const auto& groups = m_instruments.groupsByIndex();
  const bool first = m_quoteStamps.size() != futures.size();
  // On the first pass, or after the table size changes, the stamps are only recorded, so no group
  // counts as moved.
  if (first) m_quoteStamps.assign(futures.size(), 0);
  bool moved[kExchangeGroups] = {};
  for (size_t i = 0; i < futures.size(); ++i) {
    const QhQuoteRecord* q = futures.quote(i);
    if (!q) continue;
    const int32_t stamp = q->w[QuoteWord::kStamp];
    // A changed quote stamp of an entry with a known group marks that group as moved.
    if (stamp != m_quoteStamps[i] && !first && i < groups.size() && groups[i] >= 0) moved[groups[i]] = true;
    m_quoteStamps[i] = stamp;
  }
  if (!any) return;
  for (int g = 0; g < kExchangeGroups; ++g)
    if (wanted[g] && moved[g]) m_book->onExchangeStatus({g, kStatusOpen, ExchangeStatusTable::Source::QuoteStore});
}

void TradeManager::showExpiring(const Slot& slot) {
  const int days = m_baseConfig.keys().expiryWarnDays;
  // Zero or negative warning days turn the check off.
  if (days <= 0) return;
  const std::string text = m_positions.expiringText(static_cast<uint16_t>(slot.account.serial), days,
                                                    chinaDateNumber(loop().clock().unixSeconds()));
  // An empty text means nothing expires within that many days, and no window opens.
  if (!text.empty()) m_dialogs.showTextWindow(PositionBook::kExpiringTitle, text);
}

void TradeManager::changed() { m_dialogs.tradeWindowChanged(); }

}  // namespace qz
