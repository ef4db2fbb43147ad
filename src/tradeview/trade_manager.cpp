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
#include "tradeview/trade_config_sheet.h"
#include "tradeview/trade_login_model.h"

namespace qz {

static_assert(kTradeEventMessage == kMsgTradeEvent, "trade events are the frame's message 1224");

namespace fs = std::filesystem;

namespace {

// How many lines of the message log the pane keeps (the file keeps everything).
constexpr size_t kLogPaneLines = 500;
// Lines of the message log that `dump` prints.
constexpr size_t kDumpLogLines = 12;

const char* passwordSuffix(int result) {
  switch (result) {
    case 1: return " CTP:弱密码过期，请修改密码后重新登录";
    case 2: return " CTP:首次登陆，请修改密码后重新登录";
    case 4: return " CTP:密码过期，请修改密码后重新登录";
    default: return "";
  }
}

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
  return command == kCmdGroupLogout || command == kCmdAccountSave || command == kCmdAccountWeight ||
         command == kCmdBankTransfer || command == kCmdUsdAccount;
}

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
  std::string pattern = (fs::temp_directory_path() / "qzterm-trade-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  return fs::path(pattern);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TradeManager::TradeManager(TradeManagerEnv env)
    : Window(*env.loop),
      m_env(std::move(env)),
      m_dialogs(*m_env.services.dialogs),
      m_settings(m_env.home),
      m_baseConfig(m_env.home),
      m_logPath(m_env.home / kTradeLogFolder / kTradeLogName) {}

TradeManager::~TradeManager() {
  shutdown();
  removeInvestorPages();
}

bool TradeManager::open(bool loginDialog) {
  m_closeRequested = false;
  if (!m_settings.load()) {
    logMessage(kTradeSettingsError);
    m_env.host->messageBox(kTradeSettingsError, kTradeManagerCaption);
    return false;
  }
  m_baseConfig.load(m_settings.profile());
  if (!loop().hasTimer(handle(), kTradePaceTimer)) loop().setTimer(handle(), kTradePaceTimer, 1000);
  m_dialogs.showTradeWindow();
  const bool anyLoggedIn = std::any_of(m_slots.begin(), m_slots.end(), [](const auto& s) {
    return s->account.loginState == kAccountLoggedIn;
  });
  if (loginDialog && !anyLoggedIn) runLogin();
  return true;
}

bool TradeManager::runConfigSheet() {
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
  for (const int s : servers)
    if (m_settings.servers()[static_cast<size_t>(s)].name == chosen) request.serverIndex = s;
  if (request.serverIndex < 0 && !servers.empty()) request.serverIndex = servers.front();
  if (findAccount(account, request.brokerIndex)) {
    m_env.host->messageBox(kDuplicateLoginText, kTradeManagerCaption);
    return kDuplicateLoginText;
  }
  request.serial = m_settings.remember(account, request.brokerIndex, RememberMode::None);
  return login(request, true);
}

std::string TradeManager::login(const TradeLoginRequest& request, bool answerStatementWithOk) {
  auto refuse = [this](const char* text) {
    m_env.host->messageBox(text, kTradeManagerCaption);
    return std::string(text);
  };
  if (findAccount(request.account, request.brokerIndex)) return refuse(kDuplicateLoginText);
  const auto& servers = m_settings.servers();
  if (request.serverIndex < 0 || static_cast<size_t>(request.serverIndex) >= servers.size())
    return refuse(kNoServerText);
  if (request.brokerIndex < 0 || static_cast<size_t>(request.brokerIndex) >= m_settings.brokers().size())
    return refuse(kTradeSettingsError);
  const BrokerEntry& broker = m_settings.brokers()[static_cast<size_t>(request.brokerIndex)];
  const TradeServerEntry& server = servers[static_cast<size_t>(request.serverIndex)];

  auto slot = std::make_unique<Slot>();
  slot->records = std::make_unique<AccountRecords>();
  slot->answerStatementWithOk = answerStatementWithOk;
  TradeAccount& a = slot->account;
  a.brokerIndex = request.brokerIndex;
  a.group = request.group;
  a.serial = request.serial;
  a.account = request.account;
  a.tradingPassword = request.password;
  a.brokerType = broker.type;
  a.generation = m_nextGeneration++;
  a.loginState = kAccountConnecting;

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
  setup.flowDir = m_env.home / kTradeLogFolder / std::to_string(a.serial);
  // A serial of this run only may name a folder another account used in an earlier run.
  setup.clearFlow = request.clearFlow || TradeSettings::isRunSerial(static_cast<uint16_t>(a.serial));
  if (const auto saved = m_settings.accountState(a.account, a.brokerIndex)) {
    setup.savedOrderRef = saved->nextOrderRef;
    setup.savedTradingDay = saved->tradingDay;
  }
  setup.accountDate = m_settings.accountDate(a.account, a.brokerIndex).value_or(0);
  setup.appId = m_settings.appId();
  setup.userProductInfo = m_settings.userProductInfo();
  setup.clock = &loop().clock();
  setup.inGroup = a.group > 0;
  setup.noBankQuery = m_env.typeUser && (m_env.typeUser() & 1) != 0;
  setup.sink = slot->records.get();
  setup.apiFactory = m_env.services.apiFactory;
  a.trader = std::make_unique<CtpTrader>(std::move(setup));

  Slot& added = *slot;
  m_slots.push_back(std::move(slot));
  m_current = m_slots.size() - 1;
  m_progressSerial = added.account.serial;
  m_dialogs.showProgress(kConnectingText);
  std::string error;
  if (!added.account.trader->start(error)) {
    logMessage(error);
    failLogin(added, "");
  }
  if (!loop().hasTimer(handle(), kTradePaceTimer)) loop().setTimer(handle(), kTradePaceTimer, 1000);
  changed();
  return {};
}

void TradeManager::requestClose() {
  m_closeRequested = true;
  m_dialogs.hideTradeWindow();
  if (m_slots.empty()) loop().killTimer(handle(), kTradePaceTimer);
}

void TradeManager::shutdown() {
  loop().killTimer(handle(), kTradeLogoutTimer);
  for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it) releaseSlot(**it);
  for (const auto& slot : m_slots) saveAccountState(*slot);
  m_slots.clear();
  m_leaving.clear();
  m_settings.save();
  loop().killTimer(handle(), kTradePaceTimer);
}

// ---- account menu ----------------------------------------------------------------------------

std::vector<MenuEntry> TradeManager::accountMenu() const {
  std::vector<MenuEntry> menu;
  for (uint32_t command = kCmdAccountLogout; command <= kCmdUsdAccount; ++command)
    menu.push_back(MenuEntry::item(menuText(command), command));
  return menu;
}

std::optional<CommandState> TradeManager::commandState(uint32_t command) const {
  if (command < kCmdAccountLogout || command > kCmdUsdAccount) return std::nullopt;
  if (isLaterFeature(command)) return CommandState{false, false};
  const Slot* slot = currentSlot();
  const bool leaving = slot && slot->account.loggingOut;
  switch (command) {
    case kCmdTradeExit: return CommandState{!m_slots.empty() && m_leaving.empty(), false};
    case kCmdAccountLogout: return CommandState{slot && !leaving, false};
    default:
      // The statement, token and password requests need a session that is logged in.
      return CommandState{slot && !leaving && slot->account.trader && slot->account.loginState == kAccountLoggedIn,
                          false};
  }
}

bool TradeManager::onCommand(uint32_t command) {
  const auto state = commandState(command);
  if (!state) return false;
  if (isLaterFeature(command)) {
    m_env.host->messageBox(menuText(command) + ": " + kNotYetText, kTradeManagerCaption);
    return true;
  }
  if (!state->enabled) return true;
  Slot* slot = currentSlot();
  switch (command) {
    case kCmdAccountLogout:
      beginLogout({m_current}, kLogoutWaitMs);
      return true;
    case kCmdTradeExit: {
      std::vector<size_t> all;
      for (size_t i = m_slots.size(); i-- > 0;) all.push_back(i);
      beginLogout(std::move(all), kTradeExitWaitMs);
      return true;
    }
    case kCmdShowStatement:
      slot->account.trader->querySettlement();
      return true;
    case kCmdStatementByDate: {
      const int today = chinaDateNumber(loop().clock().unixSeconds());
      const auto day = m_dialogs.runDateDialog(slot->account.tradingDay ? slot->account.tradingDay : today);
      if (day && isValidDateNumber(*day)) slot->account.trader->querySettlementOf(*day);
      return true;
    }
    case kCmdInvestorService:
      slot->account.trader->requestInvestorServiceToken();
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
  if (duringLogin) title += passwordSuffix(slot.passwordResult);
  const auto answer = m_dialogs.runPasswordDialog(title);
  // The dialog is modal: the slot may have gone while it was open.
  Slot* still = nullptr;
  for (auto& s : m_slots)
    if (s.get() == &slot) still = s.get();
  if (!still || !slot.account.trader) return;
  if (!answer) {
    if (duringLogin) endLoginAfterPassword(slot, kPasswordUnchangedText);
    return;
  }
  if (command == kCmdTradingPassword) {
    slot.account.trader->changeTradingPassword(answer->oldPassword, answer->newPassword);
  } else {
    slot.account.trader->changeFundsPassword(answer->oldPassword, answer->newPassword,
                                             command == kCmdUsdFundsPassword ? "USD" : "CNY");
  }
}

// ---- logout ----------------------------------------------------------------------------------

void TradeManager::beginLogout(std::vector<size_t> indices, uint32_t waitMs) {
  for (const size_t i : indices) {
    if (i >= m_slots.size()) continue;
    Slot& slot = *m_slots[i];
    if (slot.account.loggingOut) continue;
    slot.account.loggingOut = true;
    releaseSlot(slot);
    m_leaving.push_back(&slot);
  }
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
    saveAccountState(*leaving);
    logMessage(leaving->account.account + " 帐户退出");
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(), [leaving](const auto& s) { return s.get() == leaving; }),
                  m_slots.end());
  }
  m_leaving.clear();
  m_settings.save();
  if (m_current >= m_slots.size()) m_current = m_slots.empty() ? 0 : m_slots.size() - 1;
  if (m_slots.empty() && m_closeRequested) loop().killTimer(handle(), kTradePaceTimer);
  changed();
}

void TradeManager::releaseSlot(Slot& slot) {
  slot.account.loggingOut = true;
  if (slot.account.trader) slot.account.trader->release();
}

void TradeManager::saveAccountState(const Slot& slot) {
  const CtpTrader* trader = slot.account.trader.get();
  if (!trader || !trader->loggedInOnce()) return;  // nothing to continue from
  m_settings.setAccountState(slot.account.account, slot.account.brokerIndex,
                             SavedAccountState{trader->nextOrderRef(), trader->tradingDay()});
}

// ---- events ----------------------------------------------------------------------------------

int64_t TradeManager::onMessage(const Message& message) {
  if (message.id == kTradeEventMessage) {
    if (const auto* event = message.payloadAs<TradeEvent>()) onTradeEvent(*event);
    return 0;
  }
  if (message.id == kWmTimer) {
    switch (message.wparam) {
      case kTradePaceTimer: paceAll(); break;
      case kTradeLogoutTimer: finishLogout(); break;
      case kTradePageTimer: removeInvestorPages(); break;
      default: break;
    }
    return 0;
  }
  return 0;
}

TradeManager::Slot* TradeManager::slotOf(const TradeEvent& event) {
  for (auto& slot : m_slots)
    if (slot->account.serial == event.serial)
      return slot->account.generation == event.generation && !slot->account.loggingOut ? slot.get() : nullptr;
  return nullptr;
}

void TradeManager::paceAll() {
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
    case kTradeEventPositions:
    case kTradeEventOrders:
    case kTradeEventFills:
    case kTradeEventPositionsAgain:
    case kTradeEventMarginRatesDone:
      changed();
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
      if (!event.detail.empty() && text == "查询投资者成功") a.investorName = event.detail;
      if (!event.detail.empty() && text == "查询交易编码成功") a.exchanges = event.detail.substr(0, kTradingExchangesMax);
      // Only the progress dialog of a single account's login shows these.
      if (m_progressSerial == a.serial && a.group == 0) m_dialogs.showProgress(text);
      changed();
      break;
    case kTradeEventFirstPositions:
      if (a.loginState == kAccountLoginFailed || slot.loginCompleted) break;
      slot.loginCompleted = true;
      logMessage(a.account + kLoginDoneText + (a.trader ? a.trader->loginMessage() : std::string()));
      if (m_progressSerial == a.serial) {
        m_dialogs.closeProgress();
        m_progressSerial = 0;
      }
      changed();
      break;
    case kTradeEventDisconnected:
      logMessage(a.account + " " + kDisconnectedText);
      a.stateFlags |= kAccountDisconnected;
      changed();
      break;
    case kTradeEventLoginFailed:
      if (!text.empty()) logMessage(a.account + " " + text);
      if (slot.passwordResult) failLogin(slot, slot.passwordText + kRelogText);
      else failLogin(slot, kLoginFailedText);
      break;
    case kTradeEventError:
      logMessage(a.account + " " + text);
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
  if (a.loginState == kAccountLoginFailed || (a.stateFlags & kAccountFailedOrClosed)) return;
  const bool reconnected = (event.flags & kTradeFlagReconnected) != 0;
  a.tradingDay = event.value;
  a.loginState = kAccountLoggedIn;
  a.stateFlags |= kAccountLoggedInOnce;
  a.stateFlags &= ~kAccountDisconnected;
  a.loginTime = loop().clock().unixSeconds();
  if (reconnected) logMessage(a.account + kReconnectedText + event.text);
  else if (m_progressSerial == a.serial) m_dialogs.showProgress("登录成功, 正在查询结算单...");
  changed();
}

void TradeManager::onSettlement(Slot& slot, const TradeEvent& event) {
  TradeAccount& a = slot.account;
  ++slot.statements;
  // Members of a group confirm without a dialog; so do script logins.
  bool ok = true;
  if (a.group == 0 && !slot.answerStatementWithOk) {
    ok = m_dialogs.runStatementDialog(StatementKind::Confirm, a.account, event.text);
    // The dialog is modal: the account may have logged out meanwhile.
    if (!slotOf(event)) return;
  }
  if (!ok) {
    failLogin(slot, kLoginFailedText);
    return;
  }
  m_settings.setAccountDate(a.account, a.brokerIndex, a.tradingDay);
  m_settings.save();
  if (a.trader) a.trader->confirmSettlement();
}

void TradeManager::onPasswordCommand(Slot& slot, const TradeEvent& event) {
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
  if (a.loginState == kAccountLoginFailed) return;
  a.loginState = kAccountLoginFailed;
  a.stateFlags |= kAccountFailedOrClosed;
  slot.failure = text.empty() ? std::string(kLoginFailedText) : text;
  // A failed session would keep logging in again by itself: it is released now; the slot stays
  // in the list (state "登录失败") until the account is logged out.
  if (a.trader) a.trader->release();
  const std::string line = a.account + " -- " + slot.failure;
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
  if (address.empty()) {
    logMessage(slot.account.account + " CFMMC结算单: 未设置投资者服务地址");
    return;
  }
  if (m_pageFolder.empty()) m_pageFolder = makePrivateFolder();
  if (m_pageFolder.empty()) {
    logMessage(slot.account.account + " CFMMC结算单: 无法建立临时目录");
    return;
  }
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>CFMMC</title></head>\n"
      "<body onload=\"document.forms[0].submit()\">\n<form method=\"post\" action=\"" +
      htmlEscaped(address) + "\" enctype=\"application/x-www-form-urlencoded\">\n";
  size_t pos = 0;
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

  const fs::path page = m_pageFolder / ("cfmmc-" + std::to_string(++m_pageCount) + ".html");
  const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    logMessage(slot.account.account + " CFMMC结算单: 无法写入页面");
    return;
  }
  size_t written = 0;
  while (written < html.size()) {
    const ssize_t n = ::write(fd, html.data() + written, html.size() - written);
    if (n <= 0) {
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
  if (!m_env.host->openBrowser(page.string())) logMessage(slot.account.account + " CFMMC结算单: 无法打开浏览器");
  // The browser reads the page at once; it is removed after a while and at the latest at exit.
  loop().setTimer(handle(), kTradePageTimer, kInvestorPageLifetimeMs);
}

void TradeManager::removeInvestorPages() {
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
    if (slot->account.loginState != kAccountLoggedIn || !slot->loginCompleted) all = false;
  }
  if (!all) return std::nullopt;
  return true;
}

void TradeManager::dumpState(std::vector<std::string>& lines) const {
  lines.push_back("trade window " + std::string(m_dialogs.tradeWindowVisible() ? "shown" : "hidden") + " accounts " +
                  std::to_string(m_slots.size()));
  for (size_t i = 0; i < m_slots.size(); ++i) {
    const Slot& slot = *m_slots[i];
    const TradeAccountRow row = accountRows()[i];
    std::string line = "trade account " + row.account + " broker " + row.broker + " state " + row.state +
                       " day " + std::to_string(row.tradingDay) + " statements " + std::to_string(slot.statements) +
                       " investor " + row.investorName;
    lines.push_back(std::move(line));
    if (const auto funds = slot.records->funds()) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "trade funds %s balance %.2f available %.2f margin %.2f", row.account.c_str(),
                    funds->Balance, funds->Available, funds->CurrMargin);
      lines.push_back(buf);
    }
    for (const auto& p : slot.records->positions()) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "trade position %s %s %c %d yd %d", row.account.c_str(),
                    fixedFieldUtf8(p.InstrumentID, sizeof p.InstrumentID).c_str(), p.PosiDirection, p.Position,
                    p.YdPosition);
      lines.push_back(buf);
    }
  }
  const size_t first = m_log.size() > kDumpLogLines ? m_log.size() - kDumpLogLines : 0;
  for (size_t i = first; i < m_log.size(); ++i) lines.push_back("trade log " + m_log[i]);
}

void TradeManager::logMessage(const std::string& text) {
  const ChinaDateTime t = toChinaTime(loop().clock().unixSeconds());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
  std::string line = stamp + text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  m_log.push_back(line);
  while (m_log.size() > kLogPaneLines) m_log.pop_front();
  std::error_code ec;
  fs::create_directories(m_logPath.parent_path(), ec);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d ", t.year, t.month, t.day);
  std::ofstream out(m_logPath, std::ios::app | std::ios::binary);
  if (out) out << utf8ToGbk(date + line) << "\r\n";
  changed();
}

void TradeManager::changed() { m_dialogs.tradeWindowChanged(); }

}  // namespace qz
