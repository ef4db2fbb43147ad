/*
 * Wraps one session of the CTP trader API: start() creates the API over a flow directory,
 * registers fronts or name servers and calls Init, and release() ends it. The library's callbacks
 * then drive the login path: an optional authenticate, the login, then either an immediate
 * settlement confirmation or a statement query followed by a confirmation, and after that a batch
 * of queries handed to m_pacer. Answers go piece by piece to the record sink, and each outcome is
 * reported as a TradeEvent message posted on the loop to the manager. Login flags, session ids,
 * order references, the statement buffer and the passwords are shared between the library's thread
 * and the callers, so they are read and written under m_mutex. The library itself is never called
 * while that lock is held.
 */
#include "trade/ctp_trader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/gbk_text.h"
#include "trade/trade_account.h"
#include "trade/trade_record_sink.h"

namespace qz {

namespace {

// Answers whose ErrorID asks for a new password before the login can go on, and the password
// result each sets.
int passwordResultOf(int errorId) {
  // The results 1, 2 and 4 are separate bits. OnRspUserLogin can therefore OR the chosen one into
  // m_loginFlags, and passwordResult() can read it back through the kLoginPasswordResults mask. An
  // ErrorID not listed gives 0, which means an ordinary login failure.
  switch (errorId) {
    case 131: return 1;  // weak password expired
    case 140: return 2;  // first login
    case 141: return 4;  // password expired
    default: return 0;
  }
}

// A null info pointer counts as success. Callers here dereference pRspInfo only after this has
// returned true, or after checking it for null themselves.
bool failed(const CThostFtdcRspInfoField* info) { return info != nullptr && info->ErrorID != 0; }

std::string errorText(int errorId, std::string_view gbkMessage) {
  char head[48];
  // The prefix is UTF-8 and is written as is; only the library's message is converted from GBK. 48
  // bytes hold the fixed text, any int and ", ", so even the most negative code fits.
  std::snprintf(head, sizeof head, "错误: 代码%d, ", errorId);
  return head + gbkToUtf8(gbkMessage);
}

std::string errorText(const CThostFtdcRspInfoField& info) {
  // The array's own size bounds the read, so a message that fills ErrorMsg with no terminator is
  // still read only within the field.
  return errorText(info.ErrorID, fixedField(info.ErrorMsg, sizeof info.ErrorMsg));
}

template <size_t N>
void put(char (&field)[N], std::string_view text) {
  // N comes from the array type, so each call site names only the field and the text, and the
  // length passed can't disagree with the field.
  setFixedField(field, N, text);
}

template <class Field>
void wipe(Field& field) {
  // Request records that held a password are cleared before their memory is given back.
  volatile char* bytes = reinterpret_cast<volatile char*>(&field);
  // The writes go through a volatile pointer so the compiler can't drop them as dead stores just
  // before the record goes out of scope.
  for (size_t i = 0; i < sizeof(Field); ++i) bytes[i] = 0;
}

void wipe(std::string& text) {
  volatile char* bytes = text.data();
  // Only the bytes within size() are zeroed. clear() then sets the length to 0 and keeps the
  // buffer with the string.
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// The proxy part a front address gets when the quote settings name a SOCKS proxy.
std::string proxySuffix(const ProxySettings& proxy) {
  char kind = 0;
  if (proxy.kind == ProxyKind::Socks4) kind = '4';
  if (proxy.kind == ProxyKind::Socks5) kind = '5';
  // Only SOCKS4 or SOCKS5 with an address yields a suffix; any other kind, or an empty address,
  // leaves the fronts as they are.
  if (kind == 0 || proxy.address.empty()) return {};
  // Without a proxy user the credentials are left out rather than written as ":@".
  const std::string credentials = proxy.userId.empty() ? std::string() : proxy.userId + ":" + proxy.password + "@";
  return std::string(" sock") + kind + "://" + credentials + proxy.address + ":" + std::to_string(proxy.port);
}

}  // namespace

CtpTrader::CtpTrader(CtpTraderSetup setup) : m_setup(std::move(setup)) {
  // One copy of the password, the one a change replaces.
  m_password = m_setup.password;
  // After this, the setup holds no copy of the trading password, and later password changes only
  // have to replace m_password.
  wipe(m_setup.password);
}

CtpTrader::~CtpTrader() {
  // Release comes first: it joins the library's thread, so no callback can take the lock or read a
  // password while the fields below are being zeroed.
  release();
  std::lock_guard lock(m_mutex);
  wipe(m_password);
  wipe(m_pendingPassword);
  wipe(m_setup.oneTimePassword);
  wipe(m_setup.authCode);
  wipe(m_setup.proxy.password);
}

// Without a clock every time is 0. Then m_tokenRequestedAt stays 0, and
// OnRtnCFMMCTradingAccountToken treats every token as unasked.
int64_t CtpTrader::now() const { return m_setup.clock != nullptr ? m_setup.clock->unixSeconds() : 0; }

bool CtpTrader::start(std::string& error) {
  // A second start while an API exists does nothing and reports success.
  if (m_api != nullptr) return true;
  std::error_code ec;
  // The error_code overload does not throw. The is_directory check also catches a path that exists
  // but is a file, where ec may not have been set.
  std::filesystem::create_directories(m_setup.flowDir, ec);
  if (ec || !std::filesystem::is_directory(m_setup.flowDir)) {
    error = "cannot create the flow directory " + m_setup.flowDir.string() + ": " + ec.message();
    return false;
  }
  if (m_setup.clearFlow) {
    // The same ec is reused and not checked, so a flow file that is missing or can't be removed
    // does not stop the start.
    for (const char* name : kCtpFlowFiles) std::filesystem::remove(m_setup.flowDir / name, ec);
  }
  const std::string flowDir = m_setup.flowDir.string() + "/";
  // When apiFactory is set it replaces the library's own creation and receives the same directory
  // string, including the trailing '/'.
  m_api = m_setup.apiFactory ? m_setup.apiFactory(flowDir) : CThostFtdcTraderApi::CreateFtdcTraderApi(flowDir.c_str());
  if (m_api == nullptr) {
    error = "cannot create the trader API";
    return false;
  }
  // The callback object is registered before the topics and addresses and before Init, so no event
  // can arrive before it is in place.
  m_api->RegisterSpi(this);
  // Both streams use RESUME, so what is replayed depends on the flow files. Clearing them above
  // changes what arrives after login.
  m_api->SubscribePublicTopic(THOST_TERT_RESUME);
  m_api->SubscribePrivateTopic(THOST_TERT_RESUME);
  std::string suffix = proxySuffix(m_setup.proxy);
  // In name-server mode the broker and user are registered before any name-server address is
  // given.
  if (m_setup.nameServer) {
    CThostFtdcFensUserInfoField fens{};
    put(fens.BrokerID, m_setup.brokerId);
    put(fens.UserID, m_setup.userId);
    fens.LoginMode = '0';
    m_api->RegisterFensUserInfo(&fens);
  }
  // Every front gets the same proxy suffix. The list is sent either entirely as name servers or
  // entirely as fronts, depending on nameServer.
  for (const std::string& front : m_setup.fronts) {
    std::string address = front + suffix;
    if (m_setup.nameServer) {
      m_api->RegisterNameServer(address.c_str());
    } else {
      m_api->RegisterFront(address.c_str());
    }
    wipe(address);  // it may hold the proxy password
  }
  wipe(suffix);
  // Init starts connecting. From here on, OnFrontConnected and the later callbacks run on the
  // library's thread, not the caller's.
  m_api->Init();
  return true;
}

void CtpTrader::release() {
  if (m_api == nullptr) return;
  // Marked first: a callback still running posts nothing more, and a broken connection during
  // the release is not reported as one.
  m_loggingOut = true;
  m_api->Release();  // joins the library's thread: no callback runs after this
  // With m_api null, every sending method below returns early.
  m_api = nullptr;
}

// ---- events -------------------------------------------------------------------------------------

void CtpTrader::post(uint32_t code, int32_t value, uint32_t flags, std::string text, std::string detail) {
  // Events are dropped once release has begun or when no loop was set up, so a callback racing the
  // release reaches no one.
  if (m_loggingOut || m_setup.loop == nullptr) return;
  TradeEvent event;
  event.serial = m_setup.serial;
  event.generation = m_setup.generation;
  event.code = code;
  event.value = value;
  event.flags = flags;
  event.text = std::move(text);
  event.detail = std::move(detail);
  // Only codes at or below kTradeEventFills take a number from the running m_changeSequence; other
  // events keep the default sequence.
  if (code <= kTradeEventFills) event.sequence = ++m_changeSequence;
  // The serial goes into the message as well as the event, next to the event code.
  Message message(kTradeEventMessage, code, static_cast<int64_t>(m_setup.serial));
  message.payload = std::move(event);
  m_setup.loop->post(m_setup.manager, std::move(message));
}

void CtpTrader::postError(const CThostFtdcRspInfoField& info) { post(kTradeEventError, info.ErrorID, 0, errorText(info)); }

// ---- login --------------------------------------------------------------------------------------

void CtpTrader::OnFrontConnected() {
  // This runs on each connection, also after a disconnect, so each reconnection logs in again
  // through the same path.
  if (m_loggingOut || m_api == nullptr) return;
  if (m_setup.authCode.empty()) {
    sendLogin();
    return;
  }
  CThostFtdcReqAuthenticateField auth{};
  put(auth.BrokerID, m_setup.brokerId);
  put(auth.UserID, m_setup.userId);
  put(auth.UserProductInfo, m_setup.userProductInfo);
  put(auth.AuthCode, m_setup.authCode);
  put(auth.AppID, m_setup.appId);
  // A non-zero result means the request was not sent; the answer otherwise comes to
  // OnRspAuthenticate.
  const int result = m_api->ReqAuthenticate(&auth, nextRequestId());
  // The record held the auth code, so it is zeroed as soon as the library call returns.
  wipe(auth);
  if (result != 0) post(kTradeEventLoginFailed, result, 0, errorText(result, "认证请求未能发送"));
}

void CtpTrader::OnRspAuthenticate(CThostFtdcRspAuthenticateField*, CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  if (failed(pRspInfo)) {
    post(kTradeEventLoginFailed, pRspInfo->ErrorID, 0, errorText(*pRspInfo));
    return;
  }
  // The login is sent only after the last piece of a successful answer, so it goes out once per
  // authentication.
  if (bIsLast) sendLogin();
}

void CtpTrader::sendLogin() {
  CThostFtdcReqUserLoginField login{};
  put(login.BrokerID, m_setup.brokerId);
  put(login.UserID, m_setup.userId);
  put(login.UserProductInfo, m_setup.userProductInfo);
  if (!m_setup.oneTimePassword.empty()) put(login.OneTimePassword, m_setup.oneTimePassword);
  {
    // The password is copied under the lock because a password change may replace m_password from
    // another thread.
    std::lock_guard lock(m_mutex);
    put(login.Password, m_password);
    // The flag is set before sending so OnRspUserLogin maps password errors only for a login this
    // object sent.
    m_loginFlags |= kLoginInProgress;
  }
  // The library is called after the lock is released, which keeps the rule that it is never called
  // under m_mutex.
  const int result = m_api->ReqUserLogin(&login, nextRequestId());
  wipe(login);
  if (result != 0) {
    {
      std::lock_guard lock(m_mutex);
      // If the request never left, the flag is cleared, so a later stray login answer is not taken
      // as a password prompt.
      m_loginFlags &= ~kLoginInProgress;
    }
    post(kTradeEventLoginFailed, result, 0, errorText(result, "登录请求未能发送"));
  }
}

void CtpTrader::OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo, int,
                               bool) {
  if (failed(pRspInfo) || pRspUserLogin == nullptr) {
    // An answer with no info is reported with code -1.
    const int errorId = pRspInfo != nullptr ? pRspInfo->ErrorID : -1;
    int result = 0;
    {
      std::lock_guard lock(m_mutex);
      // For example, ErrorID 140 during a login gives result 2. Bit 2 is then set in m_loginFlags,
      // and kTradeEventPasswordCommand goes out with value 2 instead of a failure.
      if (m_loginFlags & kLoginInProgress) result = passwordResultOf(errorId);
      m_loginFlags &= ~kLoginInProgress;
      if (result != 0) m_loginFlags |= static_cast<uint32_t>(result);
    }
    const std::string message =
        pRspInfo != nullptr ? gbkToUtf8(fixedField(pRspInfo->ErrorMsg, sizeof pRspInfo->ErrorMsg)) : std::string();
    if (result != 0) {
      // The password dialog opens at once instead of the login failing.
      post(kTradeEventPasswordCommand, result, kTradeFlagDuringLogin, message);
    } else {
      post(kTradeEventLoginFailed, errorId, 0,
           pRspInfo != nullptr ? errorText(*pRspInfo) : errorText(errorId, "登录应答为空"));
    }
    return;
  }

  // Asked of the library before the lock is taken: the library is never called under it.
  int tradingDay = std::atoi(m_api != nullptr ? m_api->GetTradingDay() : "");
  // 9 bytes is the field's width: eight digits in yyyymmdd form plus a terminator.
  if (tradingDay == 0) tradingDay = std::atoi(std::string(fixedField(pRspUserLogin->TradingDay, 9)).c_str());
  const uint32_t maxOrderRef =
      static_cast<uint32_t>(std::strtoul(std::string(fixedField(pRspUserLogin->MaxOrderRef, 13)).c_str(), nullptr, 10));

  bool reconnection = false;
  bool confirmAtOnce = false;
  bool queryStatement = false;
  std::string loginMessage;
  {
    std::lock_guard lock(m_mutex);
    // Setting the flags to 0 clears both the in-progress bit and any password result left from an
    // earlier attempt.
    m_loginFlags = 0;
    m_frontId = pRspUserLogin->FrontID;
    m_sessionId = pRspUserLogin->SessionID;
    m_tradingDay = tradingDay;
    // Only a login that finds m_orderRef at 0 seeds it; a reconnection keeps counting from where
    // it was. For example, MaxOrderRef "41" gives 42.
    if (m_orderRef == 0) m_orderRef = maxOrderRef + 1;
    // References must never repeat within a trading day, also over a logout and a new login.
    if (tradingDay == m_setup.savedTradingDay && m_orderRef < m_setup.savedOrderRef) {
      // For example, a saved reference of 500 on the same trading day, against m_orderRef 42,
      // moves it to 600. The margin of 100 leaves room above references handed out after the value
      // was saved.
      m_orderRef = m_setup.savedOrderRef + 100;
    }
    if (pRspInfo != nullptr) {
      const std::string_view msg = fixedField(pRspInfo->ErrorMsg, sizeof pRspInfo->ErrorMsg);
      // The message is cut to the prefix gbkSafePrefixLength gives for 80 bytes before it is
      // converted.
      m_loginMessage = gbkToUtf8(msg.substr(0, gbkSafePrefixLength(msg, 80)));
    } else {
      m_loginMessage.clear();
    }
    loginMessage = m_loginMessage;
    reconnection = m_loggedInOnce;
    m_loggedInOnce = true;
    if (!reconnection) {
      // When the saved account date matches this trading day, the statement was confirmed earlier
      // today: the confirmation is sent at once and no statement is queried.
      if (m_setup.accountDate != 0 && m_setup.accountDate == tradingDay) {
        m_confirmedEarlierToday = true;
        confirmAtOnce = true;
      } else {
        m_statementPurpose = StatementPurpose::Login;
        m_statement.clear();
        queryStatement = true;
      }
    } else if (!m_settlementConfirmed && !m_statementPosted) {
      // The connection broke before the statement of the login arrived or its confirmation was
      // answered: that step is asked again, nothing else.
      if (m_confirmSent) {
        confirmAtOnce = true;
      } else {
        m_statementPurpose = StatementPurpose::Login;
        m_statement.clear();
        queryStatement = true;
      }
    }
  }
  post(kTradeEventLoggedIn, tradingDay, reconnection ? kTradeFlagReconnected : 0, loginMessage);
  // These requests are sent after the lock is released and after LoggedIn is posted, so the
  // manager hears of the login before any settlement event.
  if (confirmAtOnce) sendSettlementConfirm();
  if (queryStatement) sendOrQueue(TradeQuery::Settlement);
}

void CtpTrader::OnFrontDisconnected(int) {
  // The library forgets the query it waited for; so does the pacer, or it would wait 120 s.
  m_pacer.answered();
  {
    std::lock_guard lock(m_mutex);
    // Statement pieces gathered before the break are dropped, so a query repeated after
    // reconnecting starts from an empty buffer.
    m_statement.clear();
  }
  if (!m_loggingOut) post(kTradeEventDisconnected);
}

// ---- settlement -----------------------------------------------------------------------------------

void CtpTrader::sendSettlementConfirm() {
  if (m_api == nullptr || m_loggingOut) return;
  CThostFtdcSettlementInfoConfirmField confirm{};
  put(confirm.BrokerID, m_setup.brokerId);
  put(confirm.InvestorID, m_setup.userId);
  {
    std::lock_guard lock(m_mutex);
    // This is set before sending and whether or not the send succeeds. A reconnection then repeats
    // the confirmation instead of querying the statement again.
    m_confirmSent = true;
  }
  const int result = m_api->ReqSettlementInfoConfirm(&confirm, nextRequestId());
  if (result != 0) post(kTradeEventError, result, 0, errorText(result, "结算单确认未能发送"));
}

void CtpTrader::confirmSettlement() { sendSettlementConfirm(); }

// Day 0 means no date: sendQuery then leaves TradingDay empty.
void CtpTrader::querySettlement() { querySettlementOf(0); }

void CtpTrader::querySettlementOf(int yyyymmdd) {
  if (m_api == nullptr || m_loggingOut) return;
  {
    std::lock_guard lock(m_mutex);
    // The purpose and day are stored before queueing because sendQuery and the answer read them
    // later, possibly on another thread.
    m_statementPurpose = StatementPurpose::Display;
    m_statementDay = yyyymmdd;
    m_statement.clear();
  }
  sendOrQueue(TradeQuery::Settlement);
}

void CtpTrader::OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* pSettlementInfo,
                                       CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  // The query counts as answered on its last piece even when that piece is an error, so a failure
  // does not hold up the pacer.
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) {
    postError(*pRspInfo);
    return;
  }
  std::string text;
  StatementPurpose purpose;
  int day = 0;
  {
    std::lock_guard lock(m_mutex);
    if (pSettlementInfo != nullptr) {
      // Pieces are appended as raw GBK bytes and converted only once the last one has arrived.
      m_statement.append(fixedField(pSettlementInfo->Content, sizeof pSettlementInfo->Content));
    }
    // Returning here releases the lock_guard; only the last piece goes on to convert and route the
    // text.
    if (!bIsLast) return;
    // Converted whole: a double-byte character may be split between two pieces.
    text = gbkToUtf8(m_statement);
    m_statement.clear();
    purpose = m_statementPurpose;
    day = m_statementDay;
    // Only a non-empty login statement sets m_statementPosted. An empty one is confirmed at once
    // below, and m_confirmSent covers that case after a reconnection.
    if (purpose == StatementPurpose::Login && !text.empty()) m_statementPosted = true;
    // Whatever asks next is the login's own again unless a menu command says otherwise.
    m_statementPurpose = StatementPurpose::Login;
    m_statementDay = 0;
  }
  if (purpose == StatementPurpose::Display) {
    // A statement asked for from the menu is only shown; it never leads to a confirmation.
    post(kTradeEventStatementShown, day, 0, std::move(text));
  } else if (text.empty()) {
    sendSettlementConfirm();  // nothing to read: confirmed at once
  } else {
    post(kTradeEventSettlement, 0, 0, std::move(text));
  }
}

void CtpTrader::OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField*, CThostFtdcRspInfoField* pRspInfo,
                                           int, bool) {
  if (failed(pRspInfo)) {
    postError(*pRspInfo);
    return;
  }
  bool earlierToday = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_settlementConfirmed) return;  // a second answer queues nothing twice
    m_settlementConfirmed = true;
    earlierToday = m_confirmedEarlierToday;
  }
  // The pacer learns of the confirmation before the queries below are marked pending.
  m_pacer.setSettlementConfirmed(true);
  if (!m_setup.inGroup) {
    // A trader in a group skips the investor, trading-code and token queries. The token is also
    // skipped when the statement was confirmed earlier today.
    m_pacer.setPending(TradeQuery::Investor);
    m_pacer.setPending(TradeQuery::TradingCode);
    if (!earlierToday) m_pacer.setPending(TradeQuery::InvestorServiceToken);
  }
  m_pacer.setPending(TradeQuery::Funds);
  m_pacer.setPending(TradeQuery::Positions);
  m_pacer.setPending(TradeQuery::Notice);
  m_pacer.setPending(TradeQuery::TradingNotice);
  if (!m_setup.noBankQuery) m_pacer.setPending(TradeQuery::ContractBank);
  post(kTradeEventSettlementConfirmed);
  // This sends at once whatever the pacer picks from the queries just marked pending; the rest
  // follow as answers free it.
  pace();
}

// ---- the pacer ------------------------------------------------------------------------------------

void CtpTrader::pace() {
  if (m_api == nullptr || m_loggingOut) return;
  // tick returns no pick when nothing is due at this time.
  if (auto pick = m_pacer.tick(now())) sendPick(*pick);
}

void CtpTrader::sendOrQueue(TradeQuery query) {
  if (m_api == nullptr || m_loggingOut) return;
  // When tryDirect declines, nothing is sent here.
  if (m_pacer.tryDirect(query, now())) sendPick(QueryPacer::Pick{query, {}});
}

void CtpTrader::sendPick(const QueryPacer::Pick& pick) {
  const int result = sendQuery(pick);
  // The send result goes to the pacer together with the time, so a query that failed to send is
  // recorded as such.
  m_pacer.sent(pick, result, now());
}

int CtpTrader::sendQuery(const QueryPacer::Pick& pick) {
  const int id = nextRequestId();
  // Only the most recent query's id is kept; OnRspError compares against it to decide whether an
  // error ended that query.
  m_queryRequestId = id;
  const std::string& broker = m_setup.brokerId;
  const std::string& investor = m_setup.userId;
  switch (pick.query) {
    case TradeQuery::Settlement: {
      CThostFtdcQrySettlementInfoField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      int day = 0;
      {
        std::lock_guard lock(m_mutex);
        // Only a statement asked for from the menu carries a date; the login's own query always
        // asks without one.
        if (m_statementPurpose == StatementPurpose::Display) day = m_statementDay;
      }
      if (day != 0) put(q.TradingDay, std::to_string(day));
      return m_api->ReqQrySettlementInfo(&q, id);
    }
    case TradeQuery::Investor: {
      CThostFtdcQryInvestorField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      return m_api->ReqQryInvestor(&q, id);
    }
    case TradeQuery::TradingCode: {
      CThostFtdcQryTradingCodeField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      return m_api->ReqQryTradingCode(&q, id);
    }
    case TradeQuery::Funds: {
      CThostFtdcQryTradingAccountField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      return m_api->ReqQryTradingAccount(&q, id);
    }
    case TradeQuery::Positions: {
      CThostFtdcQryInvestorPositionField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      const int result = m_api->ReqQryInvestorPosition(&q, id);
      // The progress line goes out only until the first position answer, and only if the request
      // was sent.
      if (result == 0 && !firstPositionsAnswered()) post(kTradeEventProgress, 0, 0, "请求查询持仓......");
      return result;
    }
    case TradeQuery::Orders: {
      CThostFtdcQryOrderField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      return m_api->ReqQryOrder(&q, id);
    }
    case TradeQuery::Fills: {
      CThostFtdcQryTradeField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      return m_api->ReqQryTrade(&q, id);
    }
    case TradeQuery::MarginRate: {
      CThostFtdcQryInstrumentMarginRateField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      put(q.InstrumentID, pick.instrument);
      q.HedgeFlag = '1';  // speculation
      return m_api->ReqQryInstrumentMarginRate(&q, id);
    }
    case TradeQuery::Notice: {
      CThostFtdcQryNoticeField q{};
      put(q.BrokerID, broker);
      return m_api->ReqQryNotice(&q, id);
    }
    case TradeQuery::TradingNotice: {
      CThostFtdcQryTradingNoticeField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      return m_api->ReqQryTradingNotice(&q, id);
    }
    case TradeQuery::InvestorServiceToken: {
      CThostFtdcQueryCFMMCTradingAccountTokenField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      {
        std::lock_guard lock(m_mutex);
        // The time is stored under the lock because OnRtnCFMMCTradingAccountToken reads it on the
        // library's thread to judge whether a token is recent.
        m_tokenRequestedAt = now();
      }
      return m_api->ReqQueryCFMMCTradingAccountToken(&q, id);
    }
    case TradeQuery::ContractBank: {
      CThostFtdcQryContractBankField q{};
      put(q.BrokerID, broker);
      return m_api->ReqQryContractBank(&q, id);
    }
    case TradeQuery::BankAccountRegister: {
      CThostFtdcQryAccountregisterField q{};
      put(q.BrokerID, broker);
      // The account field of these bank queries is filled with the user id.
      put(q.AccountID, investor);
      return m_api->ReqQryAccountregister(&q, id);
    }
    case TradeQuery::TransferSerial: {
      CThostFtdcQryTransferSerialField q{};
      put(q.BrokerID, broker);
      put(q.AccountID, investor);
      return m_api->ReqQryTransferSerial(&q, id);
    }
    case TradeQuery::OptionSelfClose: {
      CThostFtdcQryOptionSelfCloseField q{};
      put(q.BrokerID, broker);
      put(q.InvestorID, investor);
      return m_api->ReqQryOptionSelfClose(&q, id);
    }
    case TradeQuery::BankBalance:
    case TradeQuery::BankToFuture:
    case TradeQuery::FutureToBank:
    case TradeQuery::Count:
      // The bank requests carry what the transfer dialog entered; without it there is nothing to
      // send, and the query is given up.
      return -1;
  }
  // This is reached only by a value outside the enumeration; the pacer then sees -1 like any
  // failed send.
  return -1;
}

void CtpTrader::queueMarginRate(const std::string& instrument) { m_pacer.queueMarginRate(instrument); }

void CtpTrader::queryPositions() { sendOrQueue(TradeQuery::Positions); }

void CtpTrader::requestInvestorServiceToken() {
  {
    std::lock_guard lock(m_mutex);
    // The flag is set before sending so the token answer can be tagged as one that came from the
    // menu.
    m_tokenFromMenu = true;
  }
  sendOrQueue(TradeQuery::InvestorServiceToken);
}

// ---- query answers ------------------------------------------------------------------------------

void CtpTrader::OnRspQryTradingAccount(CThostFtdcTradingAccountField* pTradingAccount, CThostFtdcRspInfoField* pRspInfo,
                                       int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  // Each piece goes to the sink as it arrives, and the Funds event is posted once, on the last
  // piece.
  if (pTradingAccount != nullptr && m_setup.sink != nullptr) m_setup.sink->onFunds(*pTradingAccount);
  if (!bIsLast) return;
  post(kTradeEventFunds);
  if (!firstPositionsAnswered()) post(kTradeEventProgress, 0, 0, "查询资金账户成功");
}

void CtpTrader::OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* pInvestorPosition,
                                         CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  // The sink receives every piece, including a null one, together with the last flag, so it knows
  // where the batch ends.
  if (m_setup.sink != nullptr) m_setup.sink->onPosition(pInvestorPosition, bIsLast);
  if (!bIsLast) return;
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    // Only the first position answer this object ever receives counts as first; every later batch,
    // after a reconnection too, posts PositionsAgain.
    first = !m_firstPositions;
    m_firstPositions = true;
  }
  if (first) m_pacer.setFirstPositionsAnswered(true);
  post(kTradeEventPositions);
  post(first ? kTradeEventFirstPositions : kTradeEventPositionsAgain);
}

void CtpTrader::OnRspQryInvestor(CThostFtdcInvestorField* pInvestor, CThostFtdcRspInfoField* pRspInfo, int,
                                 bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  // With a null record nothing is posted, but the pacer has already been freed above.
  if (pInvestor == nullptr) return;
  if (m_setup.sink != nullptr) m_setup.sink->onInvestor(*pInvestor);
  const std::string_view name = fixedField(pInvestor->InvestorName, sizeof pInvestor->InvestorName);
  post(kTradeEventProgress, 0, 0, "查询投资者成功",
       gbkToUtf8(name.substr(0, gbkSafePrefixLength(name, kInvestorNameBytes))));
}

void CtpTrader::OnRspQryTradingCode(CThostFtdcTradingCodeField* pTradingCode, CThostFtdcRspInfoField* pRspInfo, int,
                                    bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  std::string exchanges;
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    first = m_tradingCodeFirst;
    // After the previous batch ended, the next piece starts a new list.
    if (first) m_tradingExchanges.clear();
    if (pTradingCode != nullptr) {
      const char c = exchangeCharOf(fixedField(pTradingCode->ExchangeID, sizeof pTradingCode->ExchangeID));
      // Each exchange appears once, an empty char is skipped, and the list stops growing at
      // kTradingExchangesMax characters.
      if (c != '\0' && m_tradingExchanges.find(c) == std::string::npos &&
          m_tradingExchanges.size() < kTradingExchangesMax) {
        m_tradingExchanges.push_back(c);
      }
    }
    exchanges = m_tradingExchanges;
    // The last piece sets the flag, so the next answer clears the list before adding to it.
    m_tradingCodeFirst = bIsLast;
  }
  if (pTradingCode != nullptr && m_setup.sink != nullptr) m_setup.sink->onTradingCode(*pTradingCode, first);
  if (bIsLast) post(kTradeEventProgress, 0, 0, "查询交易编码成功", exchanges);
}

void CtpTrader::OnRspQryOrder(CThostFtdcOrderField* pOrder, CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  // The sink gets null pieces and the last flag here too; the Orders event is posted once per
  // batch.
  if (m_setup.sink != nullptr) m_setup.sink->onOrderAnswer(pOrder, bIsLast);
  if (bIsLast) post(kTradeEventOrders);
}

void CtpTrader::OnRspQryTrade(CThostFtdcTradeField* pTrade, CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  if (m_setup.sink != nullptr) m_setup.sink->onTradeAnswer(pTrade, bIsLast);
  if (bIsLast) post(kTradeEventFills);
}

void CtpTrader::OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* pInstrumentMarginRate,
                                             CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  if (pInstrumentMarginRate != nullptr && m_setup.sink != nullptr) m_setup.sink->onMarginRate(*pInstrumentMarginRate);
  // While the pacer still holds queued instruments, no event is posted, so MarginRatesDone follows
  // the answer for the last queued one.
  if (bIsLast && m_pacer.marginQueueSize() == 0) post(kTradeEventMarginRatesDone);
}

void CtpTrader::OnRspQryNotice(CThostFtdcNoticeField* pNotice, CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  if (pNotice == nullptr) return;
  const std::string_view content = fixedField(pNotice->Content, sizeof pNotice->Content);
  // Empty notices post nothing; each non-empty piece becomes its own event.
  if (!content.empty()) post(kTradeEventNotice, 0, 0, gbkToUtf8(content));
}

void CtpTrader::OnRspQryTradingNotice(CThostFtdcTradingNoticeField* pTradingNotice, CThostFtdcRspInfoField* pRspInfo,
                                      int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) return postError(*pRspInfo);
  if (pTradingNotice == nullptr) return;
  const std::string_view content = fixedField(pTradingNotice->FieldContent, sizeof pTradingNotice->FieldContent);
  if (!content.empty()) post(kTradeEventTradingNotice, 0, 0, gbkToUtf8(content));
}

void CtpTrader::OnRtnTradingNotice(CThostFtdcTradingNoticeInfoField* pTradingNoticeInfo) {
  if (pTradingNoticeInfo == nullptr) return;
  const std::string_view content =
      fixedField(pTradingNoticeInfo->FieldContent, sizeof pTradingNoticeInfo->FieldContent);
  if (!content.empty()) post(kTradeEventTradingNotice, 0, 0, gbkToUtf8(content));
}

// The bank and self-close answers have no owner yet: they end their query and report errors.
void CtpTrader::OnRspQryOptionSelfClose(CThostFtdcOptionSelfCloseField*, CThostFtdcRspInfoField* pRspInfo, int,
                                        bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) postError(*pRspInfo);
}

void CtpTrader::OnRspQryTransferSerial(CThostFtdcTransferSerialField*, CThostFtdcRspInfoField* pRspInfo, int,
                                       bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) postError(*pRspInfo);
}

void CtpTrader::OnRspQryAccountregister(CThostFtdcAccountregisterField*, CThostFtdcRspInfoField* pRspInfo, int,
                                        bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) postError(*pRspInfo);
}

void CtpTrader::OnRspQryContractBank(CThostFtdcContractBankField*, CThostFtdcRspInfoField* pRspInfo, int,
                                     bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  if (failed(pRspInfo)) postError(*pRspInfo);
}

void CtpTrader::OnRspQueryBankAccountMoneyByFuture(CThostFtdcReqQueryAccountField*, CThostFtdcRspInfoField* pRspInfo,
                                                   int, bool) {
  // This answer is not paced, so the pacer is not told anything here.
  if (failed(pRspInfo)) postError(*pRspInfo);
}

void CtpTrader::OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
  // An error in place of a query's answer ends that query.
  if (bIsLast && nRequestID == m_queryRequestId) m_pacer.answered();
  if (pRspInfo != nullptr) postError(*pRspInfo);
}

void CtpTrader::OnRtnOrder(CThostFtdcOrderField* pOrder) {
  if (pOrder == nullptr) return;
  if (m_setup.sink != nullptr) m_setup.sink->onOrderReturn(*pOrder);
  post(kTradeEventOrders);
}

void CtpTrader::OnRtnTrade(CThostFtdcTradeField* pTrade) {
  if (pTrade == nullptr) return;
  if (m_setup.sink != nullptr) m_setup.sink->onTradeReturn(*pTrade);
  post(kTradeEventFills);
}

// ---- orders -------------------------------------------------------------------------------------

uint32_t CtpTrader::takeOrderRef() {
  std::lock_guard lock(m_mutex);
  // The current value is returned before the increment, so a trader at 42 hands out 42 and then
  // holds 43.
  return m_orderRef++;
}

int CtpTrader::insertOrder(CThostFtdcInputOrderField& field) {
  // The session lock is not taken: the library is never called under it.
  if (m_loggingOut || m_api == nullptr) return -1;
  const int requestId = nextRequestId();
  // The field's RequestID and the id passed to the library are the same number.
  field.RequestID = requestId;
  return m_api->ReqOrderInsert(&field, requestId);
}

int CtpTrader::cancelOrder(CThostFtdcInputOrderActionField& field) {
  if (m_loggingOut || m_api == nullptr) return -1;
  const int requestId = nextRequestId();
  field.RequestID = requestId;
  return m_api->ReqOrderAction(&field, requestId);
}

void CtpTrader::OnRspOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo, int,
                                 bool) {
  // An accepted insert is answered by the order return; only a refusal comes this way.
  if (!failed(pRspInfo) || pInputOrder == nullptr) return;
  // The sink records the refused order before the Orders event, so the manager sees the refusal
  // already in place.
  if (m_setup.sink != nullptr) m_setup.sink->onInsertFailed(*pInputOrder, pRspInfo);
  post(kTradeEventOrders);
}

void CtpTrader::OnErrRtnOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo) {
  if (!failed(pRspInfo) || pInputOrder == nullptr) return;
  if (m_setup.sink != nullptr) m_setup.sink->onInsertFailed(*pInputOrder, pRspInfo);
  post(kTradeEventOrders);
}

void CtpTrader::OnRspOrderAction(CThostFtdcInputOrderActionField* pInputOrderAction, CThostFtdcRspInfoField* pRspInfo,
                                 int, bool) {
  if (!failed(pRspInfo)) return;
  // Exactly one of the two record pointers is given to the sink; the other is null, depending on
  // which callback reported the failure.
  if (m_setup.sink != nullptr) m_setup.sink->onActionFailed(pInputOrderAction, nullptr, pRspInfo);
  postError(*pRspInfo);
}

void CtpTrader::OnErrRtnOrderAction(CThostFtdcOrderActionField* pOrderAction, CThostFtdcRspInfoField* pRspInfo) {
  if (!failed(pRspInfo)) return;
  if (m_setup.sink != nullptr) m_setup.sink->onActionFailed(nullptr, pOrderAction, pRspInfo);
  postError(*pRspInfo);
}

void CtpTrader::OnRtnInstrumentStatus(CThostFtdcInstrumentStatusField* pInstrumentStatus) {
  if (pInstrumentStatus == nullptr || m_setup.sink == nullptr) return;
  // Status changes go only to the sink; no event is posted for them.
  m_setup.sink->onInstrumentStatus(*pInstrumentStatus);
}

// ---- investor-service token ---------------------------------------------------------------------

void CtpTrader::OnRspQueryCFMMCTradingAccountToken(CThostFtdcQueryCFMMCTradingAccountTokenField*,
                                                   CThostFtdcRspInfoField* pRspInfo, int, bool bIsLast) {
  if (bIsLast) m_pacer.answered();
  // Only an error is reported here; the token itself arrives through
  // OnRtnCFMMCTradingAccountToken.
  if (failed(pRspInfo)) postError(*pRspInfo);
}

void CtpTrader::OnRtnCFMMCTradingAccountToken(CThostFtdcCFMMCTradingAccountTokenField* pToken) {
  if (pToken == nullptr) return;
  bool fromMenu = false;
  {
    std::lock_guard lock(m_mutex);
    // Only the answer to our own recent request: an old or unasked token is not used.
    const bool recent = m_tokenRequestedAt != 0 && now() - m_tokenRequestedAt <= kTokenValidSeconds;
    if (!recent) return;
    // Clearing the time makes a second token for the same request count as unasked.
    m_tokenRequestedAt = 0;
    fromMenu = m_tokenFromMenu;
    m_tokenFromMenu = false;
  }
  std::string company(fixedField(pToken->ParticipantID, sizeof pToken->ParticipantID));
  // The participant id is cut at its first '_', so "abc_def" becomes "abc".
  if (const size_t cut = company.find('_'); cut != std::string::npos) company.resize(cut);
  const std::string account(fixedField(pToken->AccountID, sizeof pToken->AccountID));
  std::string token(fixedField(pToken->Token, sizeof pToken->Token));
  std::string form(512, '\0');
  const int length = std::snprintf(form.data(), form.size(),
                                   "companyID=%s&userid=%s&keyid=%d&passwd=%s&pcompinfo=QZ&productinfo=TQ"
                                   "&productversion=V3.80.0",
                                   company.c_str(), account.c_str(), pToken->KeyID, token.c_str());
  // The string is trimmed to the length snprintf reports, so no trailing zero bytes go into the
  // form.
  form.resize(length > 0 ? static_cast<size_t>(length) : 0);
  // The copy of the token is zeroed once the form holds it.
  wipe(token);
  // Value 1 marks a form asked for from the menu, 0 one that came from the login's queries.
  post(kTradeEventInvestorServiceForm, fromMenu ? 1 : 0, 0, std::move(form));
}

// ---- passwords ------------------------------------------------------------------------------------

bool CtpTrader::changeTradingPassword(const std::string& oldPassword, const std::string& newPassword) {
  uint32_t flags = 0;
  bool matches = false;
  {
    std::lock_guard lock(m_mutex);
    // While the login is waiting on a password result, every outcome of the change is flagged as
    // part of the login.
    if (m_loginFlags & kLoginPasswordResults) flags = kTradeFlagDuringLogin;
    matches = oldPassword == m_password;
    // The new password is held as pending until the answer confirms it; m_password is not changed
    // yet.
    if (matches) m_pendingPassword = newPassword;
  }
  if (!matches) {
    // A wrong old password is reported even with no API, and nothing is sent.
    post(kTradeEventPasswordChangeFailed, 0, flags, "原交易密码错误, 密码未修改");
    return false;
  }
  if (m_api == nullptr || m_loggingOut) return false;
  CThostFtdcUserPasswordUpdateField update{};
  put(update.BrokerID, m_setup.brokerId);
  put(update.UserID, m_setup.userId);
  put(update.OldPassword, oldPassword);
  put(update.NewPassword, newPassword);
  const int result = m_api->ReqUserPasswordUpdate(&update, nextRequestId());
  // Both passwords were in the record, so it is zeroed right after the library call.
  wipe(update);
  if (result != 0) {
    post(kTradeEventPasswordChangeFailed, 0, flags, errorText(result, "修改密码请求未能发送"));
    return false;
  }
  return true;
}

bool CtpTrader::changeFundsPassword(const std::string& oldPassword, const std::string& newPassword,
                                    const std::string& currency) {
  // The old funds password is not checked locally: only the library's answer decides.
  if (m_api == nullptr || m_loggingOut) return false;
  uint32_t flags = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_loginFlags & kLoginPasswordResults) flags = kTradeFlagDuringLogin;
  }
  CThostFtdcTradingAccountPasswordUpdateField update{};
  put(update.BrokerID, m_setup.brokerId);
  put(update.AccountID, m_setup.userId);
  put(update.OldPassword, oldPassword);
  put(update.NewPassword, newPassword);
  put(update.CurrencyID, currency);
  const int result = m_api->ReqTradingAccountPasswordUpdate(&update, nextRequestId());
  wipe(update);
  if (result != 0) {
    // Value 1 marks the funds password, where 0 marks the trading password.
    post(kTradeEventPasswordChangeFailed, 1, flags, errorText(result, "修改资金密码请求未能发送"));
    return false;
  }
  return true;
}

void CtpTrader::OnRspUserPasswordUpdate(CThostFtdcUserPasswordUpdateField*, CThostFtdcRspInfoField* pRspInfo, int,
                                        bool) {
  uint32_t flags = 0;
  const bool ok = !failed(pRspInfo);
  {
    std::lock_guard lock(m_mutex);
    const bool duringLogin = (m_loginFlags & kLoginPasswordResults) != 0;
    if (duringLogin) {
      flags = kTradeFlagDuringLogin;
      // The outcome is recorded in the login flags so the login step waiting on the password can
      // read it through loginFlags().
      m_loginFlags |= ok ? kLoginPasswordChanged : kLoginPasswordChangeFailed;
    }
    // The new password is taken from our own copy, not from the answer.
    if (ok) m_password = m_pendingPassword;
    // The pending copy is zeroed whether the change succeeded or failed.
    wipe(m_pendingPassword);
  }
  if (ok) {
    post(kTradeEventPasswordChanged, 0, flags);
  } else {
    post(kTradeEventPasswordChangeFailed, 0, flags, errorText(*pRspInfo));
  }
}

void CtpTrader::OnRspTradingAccountPasswordUpdate(CThostFtdcTradingAccountPasswordUpdateField* pUpdate,
                                                  CThostFtdcRspInfoField* pRspInfo, int, bool) {
  uint32_t flags = 0;
  const bool ok = !failed(pRspInfo);
  {
    std::lock_guard lock(m_mutex);
    if (m_loginFlags & kLoginPasswordResults) {
      flags = kTradeFlagDuringLogin;
      m_loginFlags |= ok ? kLoginPasswordChanged : kLoginPasswordChangeFailed;
    }
  }
  if (ok) {
    post(kTradeEventFundsPasswordChanged, 0, flags,
         pUpdate != nullptr ? std::string(fixedField(pUpdate->CurrencyID, sizeof pUpdate->CurrencyID)) : std::string());
  } else {
    post(kTradeEventPasswordChangeFailed, 1, flags, errorText(*pRspInfo));
  }
}

// ---- state --------------------------------------------------------------------------------------

int CtpTrader::frontId() const {
  std::lock_guard lock(m_mutex);
  // Each getter takes the lock, because the callbacks write these fields on the library's thread.
  return m_frontId;
}
int CtpTrader::sessionId() const {
  std::lock_guard lock(m_mutex);
  return m_sessionId;
}
int CtpTrader::tradingDay() const {
  std::lock_guard lock(m_mutex);
  return m_tradingDay;
}
uint32_t CtpTrader::nextOrderRef() const {
  std::lock_guard lock(m_mutex);
  return m_orderRef;
}
uint32_t CtpTrader::loginFlags() const {
  std::lock_guard lock(m_mutex);
  return m_loginFlags;
}
int CtpTrader::passwordResult() const {
  std::lock_guard lock(m_mutex);
  // Only the password-result bits are returned, for example 2 after a first-login prompt, or 0
  // when none is set.
  return static_cast<int>(m_loginFlags & kLoginPasswordResults);
}
bool CtpTrader::settlementConfirmed() const {
  std::lock_guard lock(m_mutex);
  return m_settlementConfirmed;
}
bool CtpTrader::confirmedEarlierToday() const {
  std::lock_guard lock(m_mutex);
  return m_confirmedEarlierToday;
}
bool CtpTrader::firstPositionsAnswered() const {
  std::lock_guard lock(m_mutex);
  return m_firstPositions;
}
bool CtpTrader::loggedInOnce() const {
  std::lock_guard lock(m_mutex);
  return m_loggedInOnce;
}
std::string CtpTrader::loginMessage() const {
  std::lock_guard lock(m_mutex);
  return m_loginMessage;
}
std::string CtpTrader::tradingPassword() const {
  std::lock_guard lock(m_mutex);
  // A copy of the current trading password is returned, and it must be handled by the caller.
  return m_password;
}

}  // namespace qz
