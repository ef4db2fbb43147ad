#pragma once
// How a CTP session hands its results to the trade manager window: callbacks run on the trader
// library's thread, so everything that touches a window is posted to the manager as one
// kTradeEventMessage whose payload is a TradeEvent.
//
// An event names its account by serial number and session generation only, never by pointer: the
// manager drops an event whose serial is no longer in its account list or whose generation is not
// the slot's current one (the account logged out, or logged in again with a new session, while the
// event was queued).
//
// Message layout: id kTradeEventMessage, wparam the event code, lparam the account serial, payload
// a TradeEvent (`message.payloadAs<TradeEvent>()`).
#include <cstdint>
#include <string>

namespace qz {

// WM_USER + 200.
inline constexpr uint32_t kTradeEventMessage = 0x0400 + 200;

// Event codes (TradeEvent::code and the message's wparam).
enum TradeEventCode : uint32_t {
  // A query answer ended: `sequence` counts these events per session.
  kTradeEventFunds = 0,      // funds changed
  kTradeEventPositions = 1,  // positions changed
  kTradeEventOrders = 2,     // orders changed
  kTradeEventFills = 3,      // fills changed

  // The settlement statement of the login is complete: `text` is the statement. The manager
  // shows it for confirmation ("结算单确认"); an empty text never reaches it (the session confirms
  // at once).
  kTradeEventSettlement = 0xFF01,
  // The front connection broke (not posted while the account is being logged out); the library
  // reconnects by itself.
  kTradeEventDisconnected = 0xFF03,
  kTradeEventPositionsAgain = 0xFF04,   // a later position answer is complete
  kTradeEventMarginRatesDone = 0xFF05,  // the queue of margin-rate queries ran empty
  // The trading password was changed and the session now holds the new one. flags: kTradeFlagDuringLogin.
  kTradeEventPasswordChanged = 0xFF06,
  kTradeEventNotice = 0xFF07,  // text: a broker notice
  // The login failed: text "错误: 代码%d, %s" (authentication or login answer).
  kTradeEventLoginFailed = 0xFF08,
  // The first position answer after the login is complete: the login is done.
  kTradeEventFirstPositions = 0xFF09,
  kTradeEventTradingNotice = 0xFFA0,  // text: a trading notice
  // A funds password was changed. text: the currency, "CNY" or "USD"; flags: kTradeFlagDuringLogin.
  kTradeEventFundsPasswordChanged = 0xFFA1,

  // ---- codes of our own ------------------------------------------------------------------------
  // The login answer succeeded. value: the trading day (yyyymmdd); text: the broker's login
  // message (at most 80 GBK bytes); flags: kTradeFlagReconnected when an earlier login answer of
  // this session succeeded and the library reconnected by itself: no statement and no initial
  // queries follow (only a statement or confirmation the break cut short is asked for again).
  kTradeEventLoggedIn = 0xFF20,
  // A login progress text for the progress dialog: "查询资金账户成功", "查询投资者成功" (detail: the
  // investor name, the first 8 GBK bytes of the broker's), "查询交易编码成功" (detail: the
  // exchanges with a trading code, exchangeCharOf of each), "请求查询持仓......". Investor and
  // trading-code answers post it after the login too (the slot keeps name and exchanges).
  kTradeEventProgress = 0xFF21,
  // An error answer, for the message log: text "错误: 代码%d, %s".
  kTradeEventError = 0xFF22,
  // The login answer asked for a new password (ErrorID 131, 140 or 141): value is the password
  // result 1, 2 or 4, text the broker's message. The manager runs its command "修改交易密码" at
  // once instead of failing the login.
  kTradeEventPasswordCommand = 0xFF23,
  // A password change failed or was refused before sending. text: the reason for the log;
  // value: 0 trading password, 1 funds password; flags: kTradeFlagDuringLogin.
  kTradeEventPasswordChangeFailed = 0xFF24,
  // A statement asked for through "查阅结算单" or "按日期查阅结算单": text to display under the
  // title "查询结算单", no confirmation. value: the day asked for (yyyymmdd), 0 for the latest.
  kTradeEventStatementShown = 0xFF25,
  // The investor-service login form is ready: text is the form body to post
  // ("companyID=...&userid=...&keyid=...&passwd=..."). It carries the one-time token: never log it.
  // value: 1 when "CFMMC结算单" asked for it, 0 when the login's own query did.
  kTradeEventInvestorServiceForm = 0xFF26,
  // The settlement confirmation was accepted; the initial queries are queued.
  kTradeEventSettlementConfirmed = 0xFF27,
};

// TradeEvent::flags
inline constexpr uint32_t kTradeFlagReconnected = 1u << 0;
inline constexpr uint32_t kTradeFlagDuringLogin = 1u << 1;

struct TradeEvent {
  uint32_t serial = 0;      // account serial number
  uint32_t generation = 0;  // session generation of that account's slot
  uint32_t code = 0;        // TradeEventCode
  int64_t sequence = 0;     // codes 0..3: change counter of the session
  int32_t value = 0;        // see the code
  uint32_t flags = 0;       // kTradeFlag*
  std::string text;         // UTF-8 (the broker's GBK texts converted), see the code
  std::string detail;       // see the code
};

}  // namespace qz
