/*
 * Serves one trader TCP connection on the front, using asio. Bytes read from the socket go through
 * a frame decoder, and each whole message is checked, then dispatched: connection messages and
 * login first, then queries or state-changing requests, which are passed to the shared
 * BrokerEngine. Every answer, and every return from the private and public flows, ends up as an
 * encoded frame in one outgoing queue. That queue is written in batches, one asio write at a time.
 * A single m_closed flag, set only by finish(), stops every read, write and pipeline callback once
 * the connection ends. The session must be owned by a shared_ptr before start() is called.
 */
#include "sim/broker/broker_session.h"

#include <cstdio>

#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "sim/broker/broker_front.h"
#include "sim/broker/wire_records.h"
#include "trade/api/trader_api.h"

namespace qz {

namespace {

// Errors of the front itself (the engine's own are in README.md of this folder).
const BrokerError kNotLoggedIn{4, "CTP:还没有登录"};
const BrokerError kAlreadyLoggedIn{9, "CTP:重复的登录"};
const BrokerError kNotAuthenticated{63, "CTP:客户端认证失败"};
const BrokerError kInsertRefused{91, "CTP:报单被拒绝"};
// Sent for every query while the front's refuseQueries switch is on, before the engine is asked
// anything.
const BrokerError kQueryNotReady{kQueryNotReadyErrorId, kQueryNotReadyText};

// What may wait to be written to one trader before it is dropped as not reading.
constexpr size_t kQueueLimit = 64 * 1024 * 1024;
// Each queued frame counts 64 bytes beyond its size, so a flood of tiny frames still reaches the
// limit. For example, a 100-byte frame adds 164 to m_queuedBytes.
constexpr size_t kQueueItemOverhead = 64;

// Formats a unix second count as HH:MM:SS in China time. The 16-byte buffer holds the 8 characters
// and the NUL. Used for the login time and for each exchange time in the login answer.
std::string clockText(int64_t unixSeconds) {
  const ChinaDateTime t = toChinaTime(unixSeconds);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

// Messages only a broker sends: a client that sends one breaks the protocol.
bool isClientMessage(TraderMsg id) {
  // Accepts the subscribe, heartbeat and name-server messages and any id whose high byte is 0x10.
  // Any other id makes onMessage close the session. For example, an id of 0x1005 passes, while
  // 0x2005 does not.
  const auto raw = static_cast<uint16_t>(id);
  return id == TraderMsg::Subscribe || id == TraderMsg::Heartbeat || id == TraderMsg::NameServerQuery ||
         (raw & 0xFF00) == 0x1000;
}

// Replaces bytes below 0x20 and DEL with '?', so client-chosen names stay on one log line. Bytes
// from 0x80 up, such as GBK text, are kept.
std::string printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

}  // namespace

// The pipeline runs on the socket's executor, reads the front's switches, and hands every entry it
// releases to sendEntry. Both subscription modes start as QUICK, so a client that never subscribes
// gets no replay at login, only returns made after it.
BrokerSession::BrokerSession(asio::ip::tcp::socket socket, std::string peer, BrokerFront& front)
    : m_socket(std::move(socket)),
      m_peer(std::move(peer)),
      m_front(front),
      m_pipeline(m_socket.get_executor(), front.switches(),
                 [this](const FlowEntry& entry, FlowTopic topic) { sendEntry(entry, topic); }) {
  m_subscription.PrivateMode = THOST_TERT_QUICK;
  m_subscription.PublicMode = THOST_TERT_QUICK;
}

// shared_from_this needs the session to be owned by a shared_ptr already. Turning off Nagle makes
// small answers leave at once, and an error there is ignored. The session is registered with the
// front before the first read is started.
void BrokerSession::start() {
  asio::error_code ignored;
  m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  m_front.add(shared_from_this());
  readMore();
}

void BrokerSession::close() { finish("server stopping"); }

void BrokerSession::drop(const std::string& reason) { finish(reason); }

// Names the peer, plus the account once a login has succeeded. m_account is kept after logout, so
// later log lines still name it.
std::string BrokerSession::who() const { return m_account.empty() ? m_peer : m_peer + " account '" + m_account + "'"; }

// Runs at most once, guarded by m_closed. Every asio handler checks m_closed first, so completions
// that arrive after this do nothing. Clearing the queue and its byte count frees the memory at
// once, and queue() ignores frames from now on. An empty reason, as on a clean EOF, is logged
// without parentheses.
void BrokerSession::finish(const std::string& reason) {
  if (m_closed) return;
  m_closed = true;
  m_pipeline.cancel();
  m_outgoing.clear();
  m_queuedBytes = 0;
  asio::error_code ignored;
  m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
  m_front.log().write("trade connection closed " + who() + (reason.empty() ? std::string() : " (" + reason + ")"));
}

// ---- reading ------------------------------------------------------------------------------

void BrokerSession::readMore() {
  // Each handler holds a shared_ptr to the session, which keeps it alive while a read is pending
  // even after the front lets go of it. After the bytes are handled, the next read is started only
  // if the session is still open, so exactly one read is outstanding at a time. EOF closes with an
  // empty reason, and any other error closes with its message.
  m_socket.async_read_some(asio::buffer(m_readBuffer), [self = shared_from_this()](const asio::error_code& error,
                                                                                     size_t size) {
    if (self->m_closed) return;
    if (error) {
      self->finish(error == asio::error::eof ? std::string() : error.message());
      return;
    }
    self->onBytes(size);
    if (!self->m_closed) self->readMore();
  });
}

// The decoder keeps partial frames across reads, and this loop drains every whole message the new
// chunk completes. m_closed is checked on each pass because onMessage can finish the session, for
// example on a broker-only id or a queue that overflows.
void BrokerSession::onBytes(size_t size) {
  m_decoder.feed(std::string_view(m_readBuffer.data(), size));
  TraderMessage message;
  while (!m_closed) {
    const auto state = m_decoder.next(message);
    if (state == TraderFrameDecoder::State::NeedMore) break;
    if (state == TraderFrameDecoder::State::Error) {
      finish("framing error: " + m_decoder.error());
      return;
    }
    onMessage(message);
  }
}

// The order matters. First the direction check, then the six messages allowed without login, then
// the login gate, then the split into queries and requests. Before login, any other message gets
// its own answer id, or RspError when it has none, with an empty record and error 4.
void BrokerSession::onMessage(const TraderMessage& message) {
  if (!isClientMessage(message.id)) {
    finish(std::string(traderMsgName(static_cast<uint16_t>(message.id))) + " is not sent by clients");
    return;
  }
  switch (message.id) {
    case TraderMsg::Subscribe: return onSubscribe(message);
    // A heartbeat is answered at once with an empty heartbeat, logged in or not.
    case TraderMsg::Heartbeat: return queue(encodeTrader<TraderMsg::Heartbeat>({}));
    case TraderMsg::NameServerQuery: return onNameServerQuery(message);
    case TraderMsg::ReqAuthenticate: return onAuthenticate(message);
    case TraderMsg::ReqUserLogin: return onLogin(message);
    case TraderMsg::ReqUserLogout: return onLogout(message);
    default: break;
  }
  if (!m_loggedIn) {
    const auto answerId = traderAnswerOf(message.id);
    const CThostFtdcRspInfoField error = toWire(kNotLoggedIn);
    answerFrame(answerId.value_or(TraderMsg::RspError), message.requestId, {}, &error);
    return;
  }
  if (isTraderQuery(message.id)) {
    onQuery(message);
  } else {
    onRequest(message);
  }
}

// ---- connection, login --------------------------------------------------------------------

void BrokerSession::onSubscribe(const TraderMessage& message) {
  // A record that does not parse is ignored. Before login, each subscription replaces the last
  // one, and replayFlows reads it at login. After login, subscriptions are ignored.
  const auto subscription = message.recordAs<TraderSubscribeField>();
  if (!subscription) return;
  if (m_loggedIn) return;  // a subscription counts for the login that follows it
  m_subscription = *subscription;
  m_subscribed = true;
}

// Answers with exactly one front, at the address the client reached, or with Count 0 when the
// local endpoint cannot be read.
void BrokerSession::onNameServerQuery(const TraderMessage& message) {
  TraderFrontListField fronts{};
  asio::error_code ec;
  auto local = m_socket.local_endpoint(ec);
  if (!ec) {
    // Keeps the host of the local endpoint and takes the port from the front's own listening
    // endpoint.
    local.port(m_front.localEndpoint().port());
    fronts.Count = 1;
    setFixedField(fronts.Fronts[0], sizeof fronts.Fronts[0], "tcp://" + endpointText(local));
  }
  answer(TraderMsg::NameServerAnswer, message.requestId, &fronts);
  m_front.log().write("trade " + m_peer + ": name server query answered");
}

// The reply echoes the client's broker, user, product and app identifiers, with AppType '1'. Only
// success sets m_authenticated, and nothing in this file clears it, so it holds for the rest of
// the connection.
void BrokerSession::onAuthenticate(const TraderMessage& message) {
  const auto request = message.recordAs<CThostFtdcReqAuthenticateField>();
  if (!request) return;
  CThostFtdcRspAuthenticateField reply{};
  std::memcpy(reply.BrokerID, request->BrokerID, sizeof reply.BrokerID);
  std::memcpy(reply.UserID, request->UserID, sizeof reply.UserID);
  std::memcpy(reply.UserProductInfo, request->UserProductInfo, sizeof reply.UserProductInfo);
  std::memcpy(reply.AppID, request->AppID, sizeof reply.AppID);
  reply.AppType = '1';
  const std::string account = getText(request->UserID);
  const BrokerError error =
      m_front.engine().authenticate(getText(request->BrokerID), account, getText(request->AuthCode));
  const CThostFtdcRspInfoField info = toWire(error);
  answer(TraderMsg::RspAuthenticate, message.requestId, &reply, &info);
  if (!error) m_authenticated = true;
  m_front.log().write("trade " + m_peer + ": authentication of '" + printable(account) + "' " +
                      (error ? "refused: " + std::to_string(error.id) + " " + error.message : std::string("accepted")));
}

// The configured entry, when there is one, supplies the account name that is actually used. The
// checks run in order: a second login on the same connection, then authentication when the entry
// has an auth code, and only then the engine's password check. The reply is filled with the
// trading day, time and names even when the login is refused.
void BrokerSession::onLogin(const TraderMessage& message) {
  const auto request = message.recordAs<CThostFtdcReqUserLoginField>();
  if (!request) return;
  std::string account = getText(request->UserID);
  const std::string brokerId = getText(request->BrokerID);
  const TradeAccountEntry* entry = m_front.accountEntry(account);
  if (entry) account = entry->account;
  BrokerError error;
  if (m_loggedIn) {
    error = kAlreadyLoggedIn;
  } else if (entry && !entry->authCode.empty() && !m_authenticated) {
    error = kNotAuthenticated;
  } else {
    error = m_front.engine().login(brokerId, account, getText(request->Password));
  }
  const CThostFtdcRspInfoField info = toWire(error);
  CThostFtdcRspUserLoginField reply{};
  const int64_t now = m_front.clock().unixSeconds();
  const std::string tradingDay = std::to_string(m_front.engine().tradingDay());
  putText(reply.TradingDay, tradingDay);
  putText(reply.LoginTime, clockText(now));
  putText(reply.BrokerID, brokerId);
  putText(reply.UserID, account);
  putText(reply.SystemName, "qzsim");
  if (error) {
    answer(TraderMsg::RspUserLogin, message.requestId, &reply, &info);
    m_front.log().write("trade " + m_peer + ": login of '" + printable(account) + "' refused: " +
                        std::to_string(error.id) + " " + error.message);
    return;
  }
  // State changes only on success. A fresh SessionID comes from the front, and MaxOrderRef comes
  // from the engine, so the client continues its own order references.
  m_account = account;
  m_brokerId = brokerId;
  m_sessionId = m_front.nextSessionId();
  reply.FrontID = m_front.frontId();
  reply.SessionID = m_sessionId;
  putText(reply.MaxOrderRef, std::to_string(m_front.engine().maxOrderRef(account)));
  // Every exchange time field gets the same local clock text, written into 9 bytes.
  for (char* field : {reply.SHFETime, reply.DCETime, reply.CZCETime, reply.FFEXTime, reply.INETime}) {
    setFixedField(field, 9, clockText(now));
  }
  answer(TraderMsg::RspUserLogin, message.requestId, &reply, &info);
  m_front.log().write("trade " + who() + ": logged in, FrontID " + std::to_string(reply.FrontID) + ", SessionID " +
                      std::to_string(m_sessionId) + ", trading day " + tradingDay);
  // The login answer is queued before the replayed returns, so the client sees its login response
  // first.
  replayFlows();
  m_loggedIn = true;
}

// Chooses, for each flow, the sequence after which entries are resent. With no subscription or
// QUICK, it starts at the flow's last sequence, so nothing is sent. With RESUME on the current
// trading day, it starts at the client's sequence, clamped to INT32_MAX. In any other case, such
// as another mode or RESUME carrying another day, it starts at 0 and sends the whole flow. For
// example, RESUME with PrivateSequence 12 and today's day resends private entries after 12.
void BrokerSession::replayFlows() {
  const std::string today = std::to_string(m_front.engine().tradingDay());
  const bool sameDay = getText(m_subscription.TradingDay) == today;
  auto replay = [&](const BrokerFlow& flow, uint8_t mode, uint32_t sequence, FlowTopic topic) {
    int32_t after = 0;
    if (mode == kTraderSubscribeNone || mode == THOST_TERT_QUICK) {
      after = flow.lastSequence();
    } else if (mode == THOST_TERT_RESUME && sameDay) {
      after = static_cast<int32_t>(std::min<uint32_t>(sequence, INT32_MAX));
    }
    const auto entries = flow.after(after);
    // Replayed entries go straight to sendEntry, past the pipeline.
    for (const FlowEntry& entry : entries) sendEntry(entry, topic);
    return entries.size();
  };
  const size_t privateCount = replay(m_front.privateFlow(m_account), m_subscription.PrivateMode,
                                     m_subscription.PrivateSequence, FlowTopic::Private);
  const size_t publicCount =
      replay(m_front.publicFlow(), m_subscription.PublicMode, m_subscription.PublicSequence, FlowTopic::Public);
  if (privateCount + publicCount > 0) {
    m_front.log().write("trade " + who() + ": replayed " + std::to_string(privateCount) + " private and " +
                        std::to_string(publicCount) + " public returns");
  }
}

// The request is echoed with success, or with error 4 when no one was logged in. The connection
// stays open, and a new login on it is accepted. Clearing the pipeline drops returns that have not
// been sent yet.
void BrokerSession::onLogout(const TraderMessage& message) {
  const auto request = message.recordAs<CThostFtdcUserLogoutField>();
  if (!request) return;
  const CThostFtdcRspInfoField info = toWire(m_loggedIn ? BrokerError{} : kNotLoggedIn);
  answer(TraderMsg::RspUserLogout, message.requestId, &*request, &info);
  if (m_loggedIn) m_front.log().write("trade " + who() + ": logged out");
  m_loggedIn = false;
  m_pipeline.clear();
}

// ---- answers ------------------------------------------------------------------------------

void BrokerSession::answerFrame(TraderMsg id, int32_t requestId, std::string_view record,
                                const CThostFtdcRspInfoField* error, bool isLast) {
  TraderHeading heading;
  heading.requestId = requestId;
  heading.isLast = isLast;
  queue(encodeTraderFrame(id, heading, record, error));
}

template <class T>
void BrokerSession::answer(TraderMsg id, int32_t requestId, const T* record, const CThostFtdcRspInfoField* error,
                           bool isLast) {
  // Sends the raw bytes of T as the record. A null record gives a frame with an empty body.
  const std::string_view bytes =
      record ? std::string_view(reinterpret_cast<const char*>(record), sizeof(T)) : std::string_view();
  answerFrame(id, requestId, bytes, error, isLast);
}

template <class T>
void BrokerSession::answerList(TraderMsg id, int32_t requestId, const std::vector<T>& records) {
  // An empty list still produces one frame, with no record, marked last, so a client waiting for
  // the last flag finishes. Otherwise only the final record is marked last: 3 records are flagged
  // false, false, true.
  if (records.empty()) {
    answerFrame(id, requestId, {}, nullptr, true);
    return;
  }
  for (size_t i = 0; i < records.size(); ++i) answer(id, requestId, &records[i], nullptr, i + 1 == records.size());
}

// New returns from the flows arrive here. They are dropped when the topic's mode is "none";
// otherwise the pipeline decides when sendEntry sends them.
void BrokerSession::deliver(const FlowEntry& entry, FlowTopic topic) {
  const uint8_t mode = topic == FlowTopic::Private ? m_subscription.PrivateMode : m_subscription.PublicMode;
  if (mode == kTraderSubscribeNone) return;
  m_pipeline.push(entry, topic);
}

// Maps the flow payload's variant to its return message and carries the flow's sequence and topic
// in the heading. Refused inserts, refused actions and transfers also carry the requestId of the
// request they answer. A payload that matches no alternative leaves the frame empty, and queue()
// ignores it.
void BrokerSession::sendEntry(const FlowEntry& entry, FlowTopic topic) {
  TraderHeading heading;
  heading.topic = topic == FlowTopic::Private ? TraderTopic::Private : TraderTopic::Public;
  heading.sequence = static_cast<uint32_t>(entry.sequence);
  const FlowPayload& payload = *entry.payload;
  std::string frame;
  if (const auto* order = std::get_if<BrokerOrder>(&payload)) {
    const auto record = toWire(*order);
    frame = encodeTrader<TraderMsg::RtnOrder>(heading, &record);
  } else if (const auto* trade = std::get_if<BrokerTrade>(&payload)) {
    const auto record = toWire(*trade);
    frame = encodeTrader<TraderMsg::RtnTrade>(heading, &record);
  } else if (const auto* refused = std::get_if<InsertErrorReturn>(&payload)) {
    const auto record = toWire(refused->insert, m_front.brokerIdOf(refused->insert.account));
    const auto info = toWire(refused->error);
    heading.requestId = refused->insert.requestId;
    frame = encodeTrader<TraderMsg::ErrRtnOrderInsert>(heading, &record, &info);
  } else if (const auto* refusedAction = std::get_if<ActionErrorReturn>(&payload)) {
    const auto record = toWire(refusedAction->action, m_front.brokerIdOf(refusedAction->action.account),
                               refusedAction->error);
    const auto info = toWire(refusedAction->error);
    heading.requestId = refusedAction->action.requestId;
    frame = encodeTrader<TraderMsg::ErrRtnOrderAction>(heading, &record, &info);
  } else if (const auto* status = std::get_if<BrokerInstrumentStatus>(&payload)) {
    const auto record = toWire(*status);
    frame = encodeTrader<TraderMsg::RtnInstrumentStatus>(heading, &record);
  } else if (const auto* exec = std::get_if<BrokerExecOrder>(&payload)) {
    const auto record = toWire(*exec);
    frame = encodeTrader<TraderMsg::RtnExecOrder>(heading, &record);
  } else if (const auto* selfClose = std::get_if<BrokerSelfClose>(&payload)) {
    const auto record = toWire(*selfClose);
    frame = encodeTrader<TraderMsg::RtnOptionSelfClose>(heading, &record);
  } else if (const auto* transfer = std::get_if<BrokerTransfer>(&payload)) {
    const auto record = toWireReturn(*transfer);
    heading.requestId = transfer->requestId;
    frame = transfer->tradeCode == broker::kBankToFutures
                ? encodeTrader<TraderMsg::RtnFromBankToFutureByFuture>(heading, &record)
                : encodeTrader<TraderMsg::RtnFromFutureToBankByFuture>(heading, &record);
  }
  queue(std::move(frame));
}

// ---- requests after login -----------------------------------------------------------------

void BrokerSession::onRequest(const TraderMessage& message) {
  // withError answers a request by echoing its record together with the error info. For orders and
  // actions, only refusals are answered directly here; success sends no Rsp from this function.
  BrokerEngine& engine = m_front.engine();
  const int32_t requestId = message.requestId;
  auto withError = [&](TraderMsg id, const auto& record, const BrokerError& error) {
    const CThostFtdcRspInfoField info = toWire(error);
    answer(id, requestId, &record, &info);
  };
  switch (message.id) {
    case TraderMsg::ReqUserPasswordUpdate: {
      auto request = message.recordAs<CThostFtdcUserPasswordUpdateField>();
      if (!request) return;
      const BrokerError error =
          engine.changeUserPassword(m_account, getText(request->OldPassword), getText(request->NewPassword));
      std::memset(request->OldPassword, 0, sizeof request->OldPassword);  // never echoed
      std::memset(request->NewPassword, 0, sizeof request->NewPassword);
      withError(TraderMsg::RspUserPasswordUpdate, *request, error);
      m_front.log().write("trade " + who() + ": trading password " + (error ? "not changed: " + error.message : "changed"));
      return;
    }
    case TraderMsg::ReqTradingAccountPasswordUpdate: {
      auto request = message.recordAs<CThostFtdcTradingAccountPasswordUpdateField>();
      if (!request) return;
      const BrokerError error =
          engine.changeFundsPassword(m_account, getText(request->OldPassword), getText(request->NewPassword));
      std::memset(request->OldPassword, 0, sizeof request->OldPassword);
      std::memset(request->NewPassword, 0, sizeof request->NewPassword);
      withError(TraderMsg::RspTradingAccountPasswordUpdate, *request, error);
      m_front.log().write("trade " + who() + ": funds password " + (error ? "not changed: " + error.message : "changed"));
      return;
    }
    case TraderMsg::ReqSettlementInfoConfirm: {
      auto request = message.recordAs<CThostFtdcSettlementInfoConfirmField>();
      if (!request) return;
      std::string date, time;
      // The engine fills in the confirmation date and time, and they are written into the echoed
      // request.
      const BrokerError error = engine.confirmSettlement(m_account, &date, &time);
      putText(request->ConfirmDate, date);
      putText(request->ConfirmTime, time);
      withError(TraderMsg::RspSettlementInfoConfirm, *request, error);
      m_front.log().write("trade " + who() + ": settlement " + (error ? "not confirmed: " + error.message : "confirmed"));
      return;
    }
    case TraderMsg::ReqOrderInsert: {
      const auto request = message.recordAs<CThostFtdcInputOrderField>();
      if (!request) return;
      BrokerOrderInsert insert = toEngine(*request);
      // The identity fields are always set from this session, whatever the client put in them.
      insert.account = m_account;
      insert.frontId = m_front.frontId();
      insert.sessionId = m_sessionId;
      insert.requestId = requestId;
      // When the front's insert-refusal switch answers true, the order is refused with error 91
      // and the engine never sees it.
      if (m_front.takeInsertRefusal()) {
        withError(TraderMsg::RspOrderInsert, *request, kInsertRefused);
        m_front.log().write("trade " + who() + ": insert " + insert.orderRef + " refused (fault switch)");
        return;
      }
      // The engine calls that change state here run inside a BrokerFront::RequestScope for the
      // duration of the call. The for-quote insert and the bank balance query below run without
      // one.
      BrokerFront::RequestScope scope(m_front);
      const BrokerInsertResult result = engine.insertOrder(insert);
      if (result.error) withError(TraderMsg::RspOrderInsert, *request, result.error);
      m_front.log().write("trade " + who() + ": insert " + insert.orderRef + " " + insert.instrumentId + " " +
                          (insert.direction == broker::kSell ? "sell " : "buy ") + std::string(1, insert.offset) +
                          " " + std::to_string(insert.volume) + " lots" +
                          (result.error ? " refused: " + std::to_string(result.error.id) + " " + result.error.message
                                        : " accepted " + result.order.orderSysId));
      return;
    }
    case TraderMsg::ReqOrderAction: {
      const auto request = message.recordAs<CThostFtdcInputOrderActionField>();
      if (!request) return;
      BrokerOrderAction action = toEngine(*request);
      action.account = m_account;
      action.requestId = requestId;
      BrokerFront::RequestScope scope(m_front);
      const BrokerError error = engine.cancelOrder(action);
      if (error) withError(TraderMsg::RspOrderAction, *request, error);
      m_front.log().write("trade " + who() + ": cancel of " +
                          (action.orderSysId.empty() ? "ref " + action.orderRef : action.orderSysId) +
                          (error ? " refused: " + std::to_string(error.id) + " " + error.message : " accepted"));
      return;
    }
    case TraderMsg::ReqExecOrderInsert: {
      const auto request = message.recordAs<CThostFtdcInputExecOrderField>();
      if (!request) return;
      BrokerExecOrderInsert insert = toEngine(*request);
      insert.account = m_account;
      insert.frontId = m_front.frontId();
      insert.sessionId = m_sessionId;
      insert.requestId = requestId;
      BrokerFront::RequestScope scope(m_front);
      const BrokerError error = engine.insertExecOrder(insert);
      // A refused exec insert is reported twice, as an RspExecOrderInsert and as an
      // ErrRtnExecOrderInsert, and both echo the client's request.
      if (error) {
        withError(TraderMsg::RspExecOrderInsert, *request, error);
        TraderHeading heading;
        heading.requestId = requestId;
        const CThostFtdcRspInfoField info = toWire(error);
        queue(encodeTrader<TraderMsg::ErrRtnExecOrderInsert>(heading, &*request, &info));
      }
      return;
    }
    case TraderMsg::ReqExecOrderAction: {
      const auto request = message.recordAs<CThostFtdcInputExecOrderActionField>();
      if (!request) return;
      BrokerRequestAction action = toEngine(*request);
      action.account = m_account;
      action.requestId = requestId;
      BrokerFront::RequestScope scope(m_front);
      const BrokerError error = engine.cancelExecOrder(action);
      if (error) withError(TraderMsg::RspExecOrderAction, *request, error);
      return;
    }
    case TraderMsg::ReqOptionSelfCloseInsert: {
      const auto request = message.recordAs<CThostFtdcInputOptionSelfCloseField>();
      if (!request) return;
      BrokerSelfCloseInsert insert = toEngine(*request);
      insert.account = m_account;
      insert.frontId = m_front.frontId();
      insert.sessionId = m_sessionId;
      insert.requestId = requestId;
      BrokerFront::RequestScope scope(m_front);
      const BrokerError error = engine.insertSelfClose(insert);
      if (error) {
        withError(TraderMsg::RspOptionSelfCloseInsert, *request, error);
        TraderHeading heading;
        heading.requestId = requestId;
        const CThostFtdcRspInfoField info = toWire(error);
        queue(encodeTrader<TraderMsg::ErrRtnOptionSelfCloseInsert>(heading, &*request, &info));
      }
      return;
    }
    case TraderMsg::ReqOptionSelfCloseAction: {
      const auto request = message.recordAs<CThostFtdcInputOptionSelfCloseActionField>();
      if (!request) return;
      BrokerRequestAction action = toEngine(*request);
      action.account = m_account;
      action.requestId = requestId;
      BrokerFront::RequestScope scope(m_front);
      const BrokerError error = engine.cancelSelfClose(action);
      if (error) {
        withError(TraderMsg::RspOptionSelfCloseAction, *request, error);
        // The refusal return is built from the request's identifiers, with ActionFlag '0' and the
        // error text as StatusMsg.
        CThostFtdcOptionSelfCloseActionField refused{};
        std::memcpy(refused.BrokerID, request->BrokerID, sizeof refused.BrokerID);
        std::memcpy(refused.InvestorID, request->InvestorID, sizeof refused.InvestorID);
        std::memcpy(refused.OptionSelfCloseRef, request->OptionSelfCloseRef, sizeof refused.OptionSelfCloseRef);
        std::memcpy(refused.OptionSelfCloseSysID, request->OptionSelfCloseSysID, sizeof refused.OptionSelfCloseSysID);
        std::memcpy(refused.InstrumentID, request->InstrumentID, sizeof refused.InstrumentID);
        std::memcpy(refused.ExchangeID, request->ExchangeID, sizeof refused.ExchangeID);
        refused.FrontID = request->FrontID;
        refused.SessionID = request->SessionID;
        refused.ActionFlag = '0';
        putText(refused.StatusMsg, error.message);
        TraderHeading heading;
        heading.requestId = requestId;
        const CThostFtdcRspInfoField info = toWire(error);
        queue(encodeTrader<TraderMsg::ErrRtnOptionSelfCloseAction>(heading, &refused, &info));
      }
      return;
    }
    case TraderMsg::ReqForQuoteInsert: {
      const auto request = message.recordAs<CThostFtdcInputForQuoteField>();
      if (!request) return;
      BrokerForQuoteInsert insert = toEngine(*request);
      insert.account = m_account;
      insert.frontId = m_front.frontId();
      insert.sessionId = m_sessionId;
      insert.requestId = requestId;
      const BrokerError error = engine.insertForQuote(insert);
      if (error) {
        withError(TraderMsg::RspForQuoteInsert, *request, error);
        TraderHeading heading;
        heading.requestId = requestId;
        const CThostFtdcRspInfoField info = toWire(error);
        queue(encodeTrader<TraderMsg::ErrRtnForQuoteInsert>(heading, &*request, &info));
      }
      return;
    }
    case TraderMsg::ReqFromBankToFutureByFuture:
    case TraderMsg::ReqFromFutureToBankByFuture: {
      auto request = message.recordAs<CThostFtdcReqTransferField>();
      if (!request) return;
      // The message id alone picks the direction. The passwords are cleared after the engine has
      // used them and before any echo.
      const bool toFutures = message.id == TraderMsg::ReqFromBankToFutureByFuture;
      BrokerTransferRequest transfer = toEngine(*request);
      transfer.account = m_account;
      transfer.requestId = requestId;
      BrokerFront::RequestScope scope(m_front);
      const BrokerError error = m_front.engine().transfer(transfer, toFutures);
      std::memset(request->Password, 0, sizeof request->Password);
      std::memset(request->BankPassWord, 0, sizeof request->BankPassWord);
      if (error) {
        withError(toFutures ? TraderMsg::RspFromBankToFutureByFuture : TraderMsg::RspFromFutureToBankByFuture,
                  *request, error);
      }
      m_front.log().write("trade " + who() + ": transfer " + (toFutures ? "bank to futures " : "futures to bank ") +
                          std::to_string(transfer.amount) + (error ? " refused: " + error.message : " done"));
      return;
    }
    case TraderMsg::ReqQueryBankAccountMoneyByFuture: {
      auto request = message.recordAs<CThostFtdcReqQueryAccountField>();
      if (!request) return;
      BrokerTransferRequest query = toEngine(*request);
      query.account = m_account;
      query.requestId = requestId;
      BrokerBankBalance balance;
      const BrokerError error = engine.bankBalance(query, &balance);
      std::memset(request->Password, 0, sizeof request->Password);
      std::memset(request->BankPassWord, 0, sizeof request->BankPassWord);
      if (error) {
        withError(TraderMsg::RspQueryBankAccountMoneyByFuture, *request, error);
        return;
      }
      // A successful balance query is answered with an RtnQueryBankBalanceByFuture notification
      // and no Rsp. The bank identifiers are copied from the request, and the amounts come from
      // the engine.
      CThostFtdcNotifyQueryAccountField notify{};
      std::memcpy(notify.TradeCode, request->TradeCode, sizeof notify.TradeCode);
      std::memcpy(notify.BankID, request->BankID, sizeof notify.BankID);
      std::memcpy(notify.BankBranchID, request->BankBranchID, sizeof notify.BankBranchID);
      std::memcpy(notify.BrokerID, request->BrokerID, sizeof notify.BrokerID);
      putText(notify.BankAccount, balance.bankAccount);
      putText(notify.AccountID, m_account);
      putText(notify.CurrencyID, balance.currencyId);
      notify.RequestID = requestId;
      notify.BankUseAmount = balance.bankUseAmount;
      notify.BankFetchAmount = balance.bankFetchAmount;
      TraderHeading heading;
      heading.requestId = requestId;
      queue(encodeTrader<TraderMsg::RtnQueryBankBalanceByFuture>(heading, &notify));
      return;
    }
    default: {
      // Any request this switch does not handle gets error 1 under its answer id, or under
      // RspError when it has none.
      const CThostFtdcRspInfoField info = toWire(BrokerError{1, "CTP:不支持的请求"});
      answerFrame(traderAnswerOf(message.id).value_or(TraderMsg::RspError), requestId, {}, &info);
      return;
    }
  }
}

// ---- queries ------------------------------------------------------------------------------

void BrokerSession::onQuery(const TraderMessage& message) {
  const int32_t requestId = message.requestId;
  const TraderMsg answerId = traderAnswerOf(message.id).value_or(TraderMsg::RspError);
  // While the switch is on, every query gets the not-ready error and no records.
  if (m_front.switches().refuseQueries) {
    const CThostFtdcRspInfoField info = toWire(kQueryNotReady);
    answerFrame(answerId, requestId, {}, &info);
    return;
  }
  const BrokerEngine& engine = m_front.engine();
  const std::string& account = m_account;
  const std::string brokerId = m_front.brokerIdOf(account);
  const std::string tradingDay = std::to_string(engine.tradingDay());
  // Converts each item of a range with `convert` into a vector of the converted type, keeping the
  // order.
  auto mapped = [](const auto& items, auto&& convert) {
    std::vector<decltype(convert(*items.begin()))> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(convert(item));
    return out;
  };
  switch (message.id) {
    case TraderMsg::ReqQryOrder: {
      const auto query = message.recordAs<CThostFtdcQryOrderField>();
      // A record that does not parse, or an empty InstrumentID, selects every order of the
      // account.
      const std::string instrument = query ? getText(query->InstrumentID) : std::string();
      std::vector<CThostFtdcOrderField> records;
      for (const BrokerOrder& order : engine.orders(account)) {
        if (instrument.empty() || order.insert.instrumentId == instrument) records.push_back(toWire(order));
      }
      return answerList(answerId, requestId, records);
    }
    case TraderMsg::ReqQryTrade: {
      const auto query = message.recordAs<CThostFtdcQryTradeField>();
      const std::string instrument = query ? getText(query->InstrumentID) : std::string();
      std::vector<CThostFtdcTradeField> records;
      for (const BrokerTrade& trade : engine.trades(account)) {
        if (instrument.empty() || trade.instrumentId == instrument) records.push_back(toWire(trade));
      }
      return answerList(answerId, requestId, records);
    }
    case TraderMsg::ReqQryInvestorPosition: {
      const auto query = message.recordAs<CThostFtdcQryInvestorPositionField>();
      const std::string instrument = query ? getText(query->InstrumentID) : std::string();
      return answerList(answerId, requestId, mapped(engine.positions(account, instrument),
                                                    [](const BrokerPosition& p) { return toWire(p); }));
    }
    case TraderMsg::ReqQryTradingAccount: {
      std::vector<CThostFtdcTradingAccountField> records;
      if (const auto funds = engine.funds(account)) records.push_back(toWire(*funds));
      return answerList(answerId, requestId, records);
    }
    case TraderMsg::ReqQryInvestor: {
      std::vector<CThostFtdcInvestorField> records;
      if (const auto investor = engine.investor(account)) records.push_back(toWire(*investor));
      return answerList(answerId, requestId, records);
    }
    case TraderMsg::ReqQryTradingCode:
      return answerList(answerId, requestId, mapped(engine.tradingCodes(account), [&](const BrokerTradingCode& c) {
                          return toWire(c, brokerId, account);
                        }));
    case TraderMsg::ReqQryInstrumentMarginRate: {
      const auto query = message.recordAs<CThostFtdcQryInstrumentMarginRateField>();
      std::vector<CThostFtdcInstrumentMarginRateField> records;
      if (query) {
        if (const auto rate = engine.marginRate(account, getText(query->InstrumentID))) {
          records.push_back(toWire(*rate, brokerId, account));
        }
      }
      return answerList(answerId, requestId, records);
    }
    case TraderMsg::ReqQrySettlementInfo: {
      const auto query = message.recordAs<CThostFtdcQrySettlementInfoField>();
      const std::string day = query ? getText(query->TradingDay) : std::string();
      // Only an 8-character day is parsed. Any other length, or text atoi cannot read, gives 0,
      // which asks settlementText for day 0 and labels the records with the current trading day.
      const int32_t dayNumber = day.size() == 8 ? std::atoi(day.c_str()) : 0;
      const std::string text = engine.settlementText(account, dayNumber);
      return answerList(answerId, requestId,
                        settlementRecords(text, dayNumber ? day : tradingDay, brokerId, account));
    }
    case TraderMsg::ReqQryNotice:
      return answerList(answerId, requestId, mapped(engine.notices(), [&](const BrokerNotice& n) {
                          CThostFtdcNoticeField out{};
                          putText(out.BrokerID, brokerId);
                          putText(out.Content, n.content);
                          return out;
                        }));
    case TraderMsg::ReqQryTradingNotice: {
      int32_t sequence = 0;
      return answerList(answerId, requestId, mapped(engine.tradingNotices(account), [&](const BrokerNotice& n) {
                          CThostFtdcTradingNoticeField out{};
                          putText(out.BrokerID, brokerId);
                          out.InvestorRange = '3';
                          putText(out.InvestorID, account);
                          putText(out.UserID, account);
                          putText(out.SendTime, n.sendTime);
                          // Numbers the notices from 1 in the order the engine lists them.
                          out.SequenceNo = ++sequence;
                          putText(out.FieldContent, n.content);
                          return out;
                        }));
    }
    case TraderMsg::ReqQryOptionSelfClose:
      return answerList(answerId, requestId,
                        mapped(engine.selfCloses(account), [](const BrokerSelfClose& s) { return toWire(s); }));
    case TraderMsg::ReqQryTransferSerial:
      return answerList(answerId, requestId,
                        mapped(engine.transfers(account), [](const BrokerTransfer& t) { return toWireSerial(t); }));
    case TraderMsg::ReqQryAccountregister: {
      const auto query = message.recordAs<CThostFtdcQryAccountregisterField>();
      const std::string bank = query ? getText(query->BankID) : std::string();
      std::vector<CThostFtdcAccountregisterField> records;
      for (const BrokerBankAccount& a : engine.bankAccounts(account)) {
        if (bank.empty() || a.bankId == bank) records.push_back(toWire(a, brokerId, account, tradingDay));
      }
      return answerList(answerId, requestId, records);
    }
    case TraderMsg::ReqQryContractBank:
      return answerList(answerId, requestId, mapped(engine.contractBanks(), [&](const BrokerBank& b) {
                          return toWire(b, brokerId);
                        }));
    case TraderMsg::ReqQueryCFMMCTradingAccountToken: {
      const auto query = message.recordAs<CThostFtdcQueryCFMMCTradingAccountTokenField>();
      // A query record that does not parse gets no answer at all.
      if (!query) return;
      // The query is echoed first, and the token follows as its own return frame.
      answer(answerId, requestId, &*query);
      // The token for the margin monitoring centre's investor service: fixed per account and
      // day here, which is all a simulator needs.
      CThostFtdcCFMMCTradingAccountTokenField token{};
      putText(token.BrokerID, brokerId);
      putText(token.ParticipantID, brokerId + "_01");
      putText(token.AccountID, account);
      // KeyID comes from the last three digits of the trading day, plus 1. A trading day ending in
      // 105, for example, gives KeyID 106.
      token.KeyID = engine.tradingDay() % 1000 + 1;
      putText(token.Token, "QZ" + tradingDay + std::to_string(std::hash<std::string>{}(account) % 1000000));
      TraderHeading heading;
      heading.requestId = requestId;
      queue(encodeTrader<TraderMsg::RtnCFMMCTradingAccountToken>(heading, &token));
      return;
    }
    default:
      // Any other query gets an empty list that is marked last.
      return answerList(answerId, requestId, std::vector<CThostFtdcNoticeField>{});
  }
}

// ---- writing ------------------------------------------------------------------------------

void BrokerSession::queue(std::string frame) {
  // Frames queued after close, and empty frames, are dropped. The limit is checked after the frame
  // is counted, so the frame that passes 64 MiB closes the connection. A write is started only
  // when none is in flight, and writeNext's completion handler picks up everything queued in the
  // meantime.
  if (m_closed || frame.empty()) return;
  m_queuedBytes += frame.size() + kQueueItemOverhead;
  m_outgoing.push_back(std::move(frame));
  if (m_queuedBytes > kQueueLimit) {
    finish("does not read its answers");
    return;
  }
  if (!m_writing) writeNext();
}

// Only one async_write is ever outstanding, and m_writing marks it. When the queue runs empty, the
// flag is cleared, so the next queue() call starts a write again.
void BrokerSession::writeNext() {
  if (m_closed || m_outgoing.empty()) {
    m_writing = false;
    return;
  }
  m_writing = true;
  // Everything waiting goes in one write: returns come in bursts (an order and its fills).
  auto batch = std::make_shared<std::string>();
  while (!m_outgoing.empty()) {
    *batch += m_outgoing.front();
    // The counter is reduced by what each frame added, and never below zero.
    m_queuedBytes -= std::min(m_queuedBytes, m_outgoing.front().size() + kQueueItemOverhead);
    m_outgoing.pop_front();
  }
  asio::async_write(m_socket, asio::buffer(*batch),
                    [self = shared_from_this(), batch](const asio::error_code& error, size_t) {
                      if (self->m_closed) return;
                      if (error) {
                        self->finish(error.message());
                        return;
                      }
                      // Anything queued while this write was in flight goes out as the next batch.
                      self->writeNext();
                    });
}

}  // namespace qz
