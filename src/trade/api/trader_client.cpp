/*
 * Implements the trader API over TCP with one asio I/O thread per instance. That thread runs
 * connection rounds: it asks each registered name server in turn for a front list, then tries each
 * front, backing off between failed rounds and sending heartbeats on an open front. Each Link owns
 * one socket, an optional proxy handshake and a frame decoder, and hands every decoded message to
 * the client. The client routes name-server answers itself and passes front messages to deliver,
 * which updates the trading day, the query gate and the flow store around the spi callback. Caller
 * threads check state under m_mutex and post encoded frames to the I/O thread. Release and Join
 * meet in markEnded before the instance is deleted.
 */
#include "trade/api/trader_client.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include "platform/diag_log.h"
#include "quote/transport/proxy_handshake.h"
#include "trade/api/flow_store.h"
#include "trade/api/front_address.h"
#include "trade/api/query_gate.h"
#include "trade/api/trader_wire.h"

namespace qz {

namespace {

// OnFrontDisconnected reasons.
constexpr int kReasonReadFailed = 0x1001;
// Reported both for a failed write and for a send queue past kMaxQueuedBytes. Resolve, connect,
// proxy and timer failures all report kReasonReadFailed.
constexpr int kReasonWriteFailed = 0x1002;
// Reported by heartbeatTick when an open front has sent nothing for silenceTimeout.
constexpr int kReasonSilence = 0x2001;
// Reported by consume when the decoder returns Error.
constexpr int kReasonBadFrame = 0x2003;

// A front that stops reading must not make the client queue without end.
constexpr size_t kMaxQueuedBytes = 16u * 1024u * 1024u;

// A record handed to a callback, followed by a NUL: a text that fills its whole field (legal on
// the wire) still ends before the caller's strlen leaves the record.
template <class T>
struct Guarded {
  T value;
  // Unpacked value-initialises the whole Guarded, and its memcpy covers only sizeof(T) bytes, so
  // this byte stays zero.
  char terminator = 0;
};

// Truncates to N-1 bytes and zero-fills the rest, so the field always ends in a NUL. For example,
// 12 chars into a 9-byte field copies 8 and zeroes byte 8; an empty text zeroes the whole field.
template <size_t N>
void copyText(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

}  // namespace

// Heap-only, because the destructor is private: an instance ends through Release, which deletes it
// either on the caller's thread or on its own I/O thread.
class TraderClient final : public CThostFtdcTraderApi {
 public:
  // The work guard keeps m_io.run from returning while no work is queued, so the thread lives
  // until m_io.stop. The backoff starts at reconnectFirst.
  TraderClient(std::filesystem::path flowDir, const TraderTiming& timing)
      : m_timing(timing),
        m_flow(std::move(flowDir)),
        m_gate(timing.queryInterval, timing.queryAnswerTimeout),
        m_work(asio::make_work_guard(m_io)),
        m_retryTimer(m_io),
        m_heartbeatTimer(m_io),
        m_flushTimer(m_io),
        m_backoff(timing.reconnectFirst) {}

  void Release() override;
  void Init() override;
  int Join() override;
  // Empty until a successful login response. deliver writes it before the login callback runs, so
  // the callback already sees the new day.
  const char* GetTradingDay() override { return m_tradingDay; }

  // Each call appends, so a duplicate address is tried twice per round. Rounds copy the lists when
  // they start, so a late registration takes effect from the next round.
  void RegisterFront(const char* address) override { registerAddress(address, m_fronts, "front"); }
  void RegisterNameServer(const char* address) override { registerAddress(address, m_nameServers, "name server"); }
  // A null pointer is ignored. The record is copied, so the caller's struct need not outlive the
  // call.
  void RegisterFensUserInfo(const CThostFtdcFensUserInfoField* info) override {
    if (!info) return;
    std::lock_guard lock(m_mutex);
    m_fens = *info;
  }
  // A null spi is allowed and suppresses every callback.
  void RegisterSpi(CThostFtdcTraderSpi* spi) override {
    std::lock_guard lock(m_mutex);
    m_spi = spi;
  }
  // Read each time a front link opens, so a change applies from the next connection.
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE type) override {
    std::lock_guard lock(m_mutex);
    m_privateMode = static_cast<uint8_t>(type);
  }
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE type) override {
    std::lock_guard lock(m_mutex);
    m_publicMode = static_cast<uint8_t>(type);
  }

// Each Req method forwards to request<TraderMsg::Name>, so the message id is the method's own
// name. It returns 0 when the frame is queued, -1 when refused, or the gate's nonzero refusal for
// a query.
#define QZ_REQUEST(Name, Field) \
  int Name(const Field* field, int requestId) override { return request<TraderMsg::Name>(field, requestId); }
  QZ_REQUEST(ReqAuthenticate, CThostFtdcReqAuthenticateField)
  QZ_REQUEST(ReqUserLogin, CThostFtdcReqUserLoginField)
  QZ_REQUEST(ReqUserLogout, CThostFtdcUserLogoutField)
  QZ_REQUEST(ReqUserPasswordUpdate, CThostFtdcUserPasswordUpdateField)
  QZ_REQUEST(ReqTradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField)
  QZ_REQUEST(ReqSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField)
  QZ_REQUEST(ReqOrderInsert, CThostFtdcInputOrderField)
  QZ_REQUEST(ReqOrderAction, CThostFtdcInputOrderActionField)
  QZ_REQUEST(ReqExecOrderInsert, CThostFtdcInputExecOrderField)
  QZ_REQUEST(ReqExecOrderAction, CThostFtdcInputExecOrderActionField)
  QZ_REQUEST(ReqForQuoteInsert, CThostFtdcInputForQuoteField)
  QZ_REQUEST(ReqOptionSelfCloseInsert, CThostFtdcInputOptionSelfCloseField)
  QZ_REQUEST(ReqOptionSelfCloseAction, CThostFtdcInputOptionSelfCloseActionField)
  QZ_REQUEST(ReqQryOrder, CThostFtdcQryOrderField)
  QZ_REQUEST(ReqQryTrade, CThostFtdcQryTradeField)
  QZ_REQUEST(ReqQryInvestorPosition, CThostFtdcQryInvestorPositionField)
  QZ_REQUEST(ReqQryTradingAccount, CThostFtdcQryTradingAccountField)
  QZ_REQUEST(ReqQryInvestor, CThostFtdcQryInvestorField)
  QZ_REQUEST(ReqQryTradingCode, CThostFtdcQryTradingCodeField)
  QZ_REQUEST(ReqQryInstrumentMarginRate, CThostFtdcQryInstrumentMarginRateField)
  QZ_REQUEST(ReqQrySettlementInfo, CThostFtdcQrySettlementInfoField)
  QZ_REQUEST(ReqQryNotice, CThostFtdcQryNoticeField)
  QZ_REQUEST(ReqQryOptionSelfClose, CThostFtdcQryOptionSelfCloseField)
  QZ_REQUEST(ReqQryTransferSerial, CThostFtdcQryTransferSerialField)
  QZ_REQUEST(ReqQryAccountregister, CThostFtdcQryAccountregisterField)
  QZ_REQUEST(ReqQryContractBank, CThostFtdcQryContractBankField)
  QZ_REQUEST(ReqQryTradingNotice, CThostFtdcQryTradingNoticeField)
  QZ_REQUEST(ReqQueryCFMMCTradingAccountToken, CThostFtdcQueryCFMMCTradingAccountTokenField)
  QZ_REQUEST(ReqFromBankToFutureByFuture, CThostFtdcReqTransferField)
  QZ_REQUEST(ReqFromFutureToBankByFuture, CThostFtdcReqTransferField)
  QZ_REQUEST(ReqQueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField)
#undef QZ_REQUEST

 private:
  // Friend so that a Link can reach m_io, m_timing and the link* reporting methods.
  class Link;
  friend class Link;

  ~TraderClient() override = default;

  void registerAddress(const char* text, std::vector<FrontAddress>& into, const char* what);
  template <TraderMsg Id>
  int request(const typename TraderRecordOf<Id>::Type* field, int requestId);
  // m_ioThread holds a default id until the thread starts, so before Init this is false on every
  // thread.
  bool onIoThread() const { return std::this_thread::get_id() == m_ioThread.load(); }
  // Returns null once Release has started, which stops callbacks from then on even for handlers
  // that are already queued.
  CThostFtdcTraderSpi* spi() const { return m_released.load() ? nullptr : m_spi; }

  // The connection rounds, all on the I/O thread.
  void startRound();
  void askNextNameServer();
  void tryNextFront();
  void roundFailed();
  void scheduleRound(std::chrono::milliseconds wait);
  void heartbeatTick();
  void closeLink();

  // Called by the current link.
  void linkOpened(Link& link);
  void linkMessage(Link& link, const TraderMessage& message);
  void linkBatchDone(Link& link);
  void linkEnded(Link& link, int reason, const std::string& why, bool wasOpen);

  void deliver(const TraderMessage& message);
  void nameServerAnswer(const TraderMessage& message);

  // The thread's end: waits for Join() callers to leave before the instance goes.
  void markEnded();

  const TraderTiming m_timing;
  FlowStore m_flow;  // I/O thread only (after Init)

  // Guards the registrations before Init and, after it, the connection state the callers read.
  std::mutex m_mutex;
  CThostFtdcTraderSpi* m_spi = nullptr;
  std::vector<FrontAddress> m_fronts;
  std::vector<FrontAddress> m_nameServers;
  // When absent, the name-server query carries a zeroed record.
  std::optional<CThostFtdcFensUserInfoField> m_fens;
  uint8_t m_privateMode = kTraderSubscribeNone;
  uint8_t m_publicMode = kTraderSubscribeNone;
  bool m_started = false;
  bool m_connected = false;       // a front connection stands (OnFrontConnected was called)
  // Generation of the front link that opened. request tags each frame with it, so a frame never
  // goes out on a later link.
  uint64_t m_openGeneration = 0;  // which link that is
  // Guarded by m_mutex. Queries start through tryStart and end through finish in deliver, or
  // through reset when the link drops.
  QueryGate m_gate;
  int m_queryRequestId = 0;  // of the query m_gate waits for

  // Eight characters plus the NUL that copyText always leaves.
  char m_tradingDay[9] = {};
  std::atomic<bool> m_released{false};
  // Set and read only on the I/O thread. After run returns, it tells the thread to delete the
  // instance itself.
  bool m_selfDelete = false;

  // Declared before the links and timers so it outlives them.
  asio::io_context m_io;
  asio::executor_work_guard<asio::io_context::executor_type> m_work;
  asio::steady_timer m_retryTimer;
  asio::steady_timer m_heartbeatTimer;
  asio::steady_timer m_flushTimer;
  bool m_flushArmed = false;
  std::shared_ptr<Link> m_link;
  // Incremented for every new link, front or name server; m_openGeneration takes its value when a
  // front opens.
  uint64_t m_linkGeneration = 0;
  std::thread m_thread;
  // Its id, for callers on other threads (reading m_thread itself while it is joined would race).
  std::atomic<std::thread::id> m_ioThread{};

  // The current round: the fronts to try and where it stands.
  std::vector<FrontAddress> m_roundFronts;
  // Index into m_roundFronts, which holds either the registered fronts or the fronts a name server
  // named.
  size_t m_roundFront = 0;
  // Index into m_nameServers itself, not the round's copy; it is read under m_mutex.
  size_t m_roundNameServer = 0;
  // Doubles after each failed round up to reconnectMax, and resets to reconnectFirst when a front
  // opens.
  std::chrono::milliseconds m_backoff;

  std::mutex m_endMutex;
  std::condition_variable m_endCv;
  bool m_ended = false;
  // Count of Join callers inside the wait. markEnded does not return, and so the instance is not
  // deleted, while any of them still uses m_endCv.
  int m_joiners = 0;
};

// One TCP connection to a front or a name server, through a proxy when the address names one.
// Everything runs on the I/O thread. It ends once: silently through close(), or through end(),
// which tells the client; every handler checks that first, because handlers queued before the
// end still run.
class TraderClient::Link : public std::enable_shared_from_this<Link> {
 public:
  enum class Purpose { Front, NameServer };

  Link(TraderClient& owner, FrontAddress address, Purpose purpose, uint64_t generation)
      : m_owner(owner),
        m_address(std::move(address)),
        m_purpose(purpose),
        m_generation(generation),
        m_resolver(owner.m_io),
        m_socket(owner.m_io),
        m_timer(owner.m_io) {}

  Purpose purpose() const { return m_purpose; }
  uint64_t generation() const { return m_generation; }
  // True only after the tunnel is ready, meaning any proxy handshake is done, and before the link
  // ends.
  bool isOpen() const { return m_open && !m_ended; }
  const FrontAddress& address() const { return m_address; }
  std::chrono::steady_clock::time_point lastReceived() const { return m_lastReceived; }

  // The connect timeout covers resolution, connect and any proxy handshake; onTunnel stops it.
  void start() {
    armTimer(m_owner.m_timing.connectTimeout, "no connection in time");
    // Through a proxy, the socket connects to the proxy; the target host and port go to the
    // handshake instead.
    const bool viaProxy = m_address.proxy.kind != ProxyKind::None;
    const std::string& host = viaProxy ? m_address.proxy.address : m_address.host;
    const auto port = static_cast<asio::ip::port_type>(viaProxy ? m_address.proxy.port : m_address.port);
    asio::error_code error;
    // A literal IP address skips the resolver.
    const auto address = asio::ip::make_address(host, error);
    if (!error) {
      m_socket.async_connect(asio::ip::tcp::endpoint(address, port),
                             [self = shared_from_this()](const asio::error_code& e) { self->onConnect(e); });
      return;
    }
    m_resolver.async_resolve(
        host, std::to_string(port), asio::ip::resolver_base::numeric_service,
        [self = shared_from_this()](const asio::error_code& e, const asio::ip::tcp::resolver::results_type& results) {
          // Cancelling the resolver still runs this handler with an error, so an ended link
          // returns before it reports anything.
          if (self->m_ended) return;
          if (e) {
            self->end(kReasonReadFailed, "cannot resolve the address: " + e.message());
            return;
          }
          asio::async_connect(self->m_socket, results,
                              [self](const asio::error_code& e2, const asio::ip::tcp::endpoint&) { self->onConnect(e2); });
        });
  }

  // Waits for an answer (the name server's) at most this long.
  void expectAnswerWithin(std::chrono::milliseconds wait) { armTimer(wait, "no answer in time"); }

  // Frames sent to an ended link, and empty frames, are dropped silently.
  void send(std::string frame) {
    if (m_ended || frame.empty()) return;
    // The count includes the frame being written, and it drops only when that frame's write
    // completes. With a 16 MiB cap, a front that stops reading ends the link once 16 MiB are
    // pending.
    m_queuedBytes += frame.size();
    if (m_queuedBytes > kMaxQueuedBytes) {
      end(kReasonWriteFailed, "the front does not read what is sent");
      return;
    }
    m_writeQueue.push_back(std::move(frame));
    // Only one async_write may run on the socket at a time. A queue that was empty starts the
    // chain, and writeNext's completion continues it.
    if (m_writeQueue.size() == 1) writeNext();
  }

  // Ends without telling the client (it asked for the end).
  void close() {
    // Sets m_ended without calling linkEnded, so the client hears nothing and pending handlers
    // return at their m_ended check.
    m_ended = true;
    shut();
  }

  // Ends and tells the client.
  void end(int reason, const std::string& why) {
    if (m_ended) return;
    // The client may hold the last pointer and reset it inside linkEnded; this copy keeps the link
    // alive until end returns.
    auto self = shared_from_this();  // the client drops its pointer while it hears of the end
    m_ended = true;
    shut();
    // m_open tells the client whether OnFrontConnected was reached for this link, which decides
    // between trying the next front and reporting a disconnect.
    m_owner.linkEnded(*this, reason, why, m_open);
  }

 private:
  // Errors are ignored because the link is ending anyway. Cancelled operations still run their
  // handlers, which return on m_ended.
  void shut() {
    asio::error_code ignored;
    m_timer.cancel();
    m_resolver.cancel();
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }

  // The generation lets a handler tell that its wait was superseded. A wait that had already fired
  // before a re-arm is queued without an error, and it must not end the link.
  void armTimer(std::chrono::milliseconds wait, const char* why) {
    const uint64_t generation = ++m_timerGeneration;
    m_timer.expires_after(wait);
    m_timer.async_wait([self = shared_from_this(), generation, why](const asio::error_code& e) {
      if (e || self->m_ended || generation != self->m_timerGeneration) return;
      self->end(kReasonReadFailed, why);
    });
  }

  // Bumping the generation also neutralises a timer handler that is already queued with success.
  void stopTimer() {
    ++m_timerGeneration;
    m_timer.cancel();
  }

  void onConnect(const asio::error_code& error) {
    if (m_ended) return;
    if (error) {
      end(kReasonReadFailed, "cannot connect: " + error.message());
      return;
    }
    // Only a proxied address gets a handshake object; it is told the final target.
    if (m_address.proxy.kind != ProxyKind::None) {
      m_handshake.emplace(m_address.proxy, m_address.host, m_address.port);
      handleHandshake(m_handshake->start());
      return;
    }
    // A direct connection has no early bytes.
    onTunnel({});
  }

  // Drives the handshake one step at a time. Failed ends the link; Done drops the handshake and
  // opens the tunnel with any surplus bytes; otherwise the step either reads and feeds what
  // arrives, or writes its bytes and feeds an empty view to ask for the next step.
  void handleHandshake(ProxyHandshake::Step step) {
    using Status = ProxyHandshake::Step::Status;
    if (m_ended) return;
    if (step.status == Status::Failed) {
      end(kReasonReadFailed, "proxy: " + step.error);
      return;
    }
    if (step.status == Status::Done) {
      m_handshake.reset();
      onTunnel(std::move(step.leftover));
      return;
    }
    if (step.send.empty()) {
      m_socket.async_read_some(asio::buffer(m_readBuffer), [self = shared_from_this()](const asio::error_code& e, size_t n) {
        if (self->m_ended) return;
        if (e) {
          self->end(kReasonReadFailed, "proxy: " + e.message());
          return;
        }
        self->handleHandshake(self->m_handshake->feed(std::string_view(self->m_readBuffer.data(), n)));
      });
      return;
    }
    // Kept in a member because async_write needs the buffer to stay valid until it completes.
    m_handshakeOut = std::move(step.send);
    asio::async_write(m_socket, asio::buffer(m_handshakeOut), [self = shared_from_this()](const asio::error_code& e, size_t) {
      if (self->m_ended) return;
      if (e) {
        self->end(kReasonReadFailed, "proxy: " + e.message());
        return;
      }
      self->handleHandshake(self->m_handshake->feed({}));
    });
  }

  // `early`: bytes that came with the end of the proxy's handshake, the tunnel's first.
  void onTunnel(std::string early) {
    asio::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);  // orders are small and wait for answers
    // This stops the connect timeout. For a name server, linkOpened re-arms the timer through
    // expectAnswerWithin.
    stopTimer();
    m_open = true;
    // Silence is counted from the moment of opening, not from the connect attempt.
    m_lastReceived = std::chrono::steady_clock::now();
    auto self = shared_from_this();  // the client may drop its pointer inside the calls below
    m_owner.linkOpened(*this);
    // linkOpened can end the link, for example when the subscription frame overflows the queue.
    if (m_ended) return;
    // Bytes that came with the proxy's final reply are decoded before the first read, which keeps
    // the stream in order.
    if (!early.empty() && !consume(early)) return;
    readMore();
  }

  // The next read is issued only after consume returns, so the single buffer is never read into
  // while it is decoded.
  void readMore() {
    m_socket.async_read_some(asio::buffer(m_readBuffer), [self = shared_from_this()](const asio::error_code& e, size_t n) {
      if (self->m_ended) return;
      if (e) {
        self->end(kReasonReadFailed, e == asio::error::eof ? std::string("closed by the front") : e.message());
        return;
      }
      if (self->consume(std::string_view(self->m_readBuffer.data(), n))) self->readMore();
    });
  }

  // False when the link ended on the way.
  bool consume(std::string_view bytes) {
    // Any bytes count as life, even a partial frame.
    m_lastReceived = std::chrono::steady_clock::now();
    m_decoder.feed(bytes);
    TraderMessage message;
    for (;;) {
      const auto state = m_decoder.next(message);
      if (state == TraderFrameDecoder::State::NeedMore) break;
      if (state == TraderFrameDecoder::State::Error) {
        // Messages already delivered from this batch still get their flush timer before the link
        // ends.
        m_owner.linkBatchDone(*this);  // what was delivered before the bad frame still counts
        end(kReasonBadFrame, "the front broke the framing: " + m_decoder.error());
        return false;
      }
      m_owner.linkMessage(*this, message);
      // A callback may have ended or closed this link; for a name server, nameServerAnswer always
      // closes it.
      if (m_ended) return false;
    }
    m_owner.linkBatchDone(*this);
    return !m_ended;
  }

  void writeNext() {
    // The front frame stays in the queue until its write completes, so the buffer it points to
    // remains valid.
    asio::async_write(m_socket, asio::buffer(m_writeQueue.front()), [self = shared_from_this()](const asio::error_code& e, size_t) {
      if (self->m_ended) return;
      if (e) {
        self->end(kReasonWriteFailed, "sending failed: " + e.message());
        return;
      }
      // On success the bytes leave both the count and the queue before the next write starts.
      self->m_queuedBytes -= self->m_writeQueue.front().size();
      self->m_writeQueue.pop_front();
      if (!self->m_writeQueue.empty()) self->writeNext();
    });
  }

  TraderClient& m_owner;
  const FrontAddress m_address;
  const Purpose m_purpose;
  const uint64_t m_generation;
  asio::ip::tcp::resolver m_resolver;
  asio::ip::tcp::socket m_socket;
  asio::steady_timer m_timer;
  // Incremented by armTimer and stopTimer; see armTimer.
  uint64_t m_timerGeneration = 0;
  bool m_open = false;
  bool m_ended = false;
  std::optional<ProxyHandshake> m_handshake;
  std::string m_handshakeOut;
  std::array<char, 64 * 1024> m_readBuffer{};
  // Holds partial frames between reads.
  TraderFrameDecoder m_decoder;
  std::deque<std::string> m_writeQueue;
  size_t m_queuedBytes = 0;
  std::chrono::steady_clock::time_point m_lastReceived{};
};

// ---- set-up and tear-down --------------------------------------------------------------------

void TraderClient::registerAddress(const char* text, std::vector<FrontAddress>& into, const char* what) {
  // A null text is treated like an unparseable one.
  auto address = text ? parseFrontAddress(text) : std::nullopt;
  if (!address) {
    // The text may hold a proxy password: it is not logged.
    diagLog().error(std::string("trader API: a ") + what + " address that is not \"tcp://host:port\" is ignored");
    return;
  }
  std::lock_guard lock(m_mutex);
  into.push_back(std::move(*address));
}

void TraderClient::Init() {
  {
    std::lock_guard lock(m_mutex);
    // A second Init, or an Init after Release, does nothing.
    if (m_started || m_released) return;
    m_started = true;
  }
  // Posted before the thread exists, so this is the first handler the thread runs. It starts the
  // first round and the heartbeat loop.
  asio::post(m_io, [this] {
    startRound();
    heartbeatTick();
  });
  m_thread = std::thread([this] {
    // Set before run, so onIoThread is true inside every callback.
    m_ioThread = std::this_thread::get_id();
    m_io.run();
    // Release was called from a callback: it stopped m_io, and no other thread will join or delete
    // the instance.
    if (m_selfDelete) {
      // Released from inside a callback: nobody else can join this thread.
      m_thread.detach();
      m_flow.flush();
      markEnded();
      delete this;
    }
  });
}

void TraderClient::Release() {
  // Set first, so spi() returns null and every handler that runs from here on makes no callback.
  m_released = true;
  if (onIoThread()) {
    // Inside a callback: the thread cannot join itself. No further callback is made; the thread
    // frees the instance once the running callback has returned.
    m_selfDelete = true;
    // Closing without end means no OnFrontDisconnected is sent; the timers are cancelled too.
    closeLink();
    m_io.stop();
    return;
  }
  // After the join no handler can run, so the flush and the delete happen on this thread without
  // racing. Before Init, the thread is not joinable and this goes straight to the flush.
  m_io.stop();
  if (m_thread.joinable()) m_thread.join();
  m_flow.flush();
  markEnded();
  delete this;
}

int TraderClient::Join() {
  {
    std::lock_guard lock(m_mutex);
    // Before Init there is no thread to wait for.
    if (!m_started) return -1;
  }
  // The I/O thread would wait for its own end.
  if (onIoThread()) return -1;
  std::unique_lock lock(m_endMutex);
  ++m_joiners;
  m_endCv.wait(lock, [this] { return m_ended; });
  --m_joiners;
  // Wakes markEnded, which waits for the joiner count to reach zero.
  m_endCv.notify_all();
  return 0;
}

void TraderClient::markEnded() {
  std::unique_lock lock(m_endMutex);
  m_ended = true;
  m_endCv.notify_all();
  // Holds the thread that is ending, and with it the delete, until every Join caller has left the
  // wait.
  m_endCv.wait(lock, [this] { return m_joiners == 0; });
}

// ---- requests --------------------------------------------------------------------------------

template <TraderMsg Id>
int TraderClient::request(const typename TraderRecordOf<Id>::Type* field, int requestId) {
  // A null field gives -1.
  if (!field) return -1;
  // Encoded outside the lock; each request is sent as a single, last part.
  std::string frame = encodeTrader<Id>(TraderHeading{.requestId = requestId, .isLast = true}, field);
  uint64_t generation = 0;
  {
    std::lock_guard lock(m_mutex);
    // Refused while no front is open or after Release.
    if (!m_connected || m_released) return -1;
    if (isTraderQuery(Id)) {
      const int refused = m_gate.tryStart(QueryGate::Clock::now());
      // The gate's refusal code is returned to the caller unchanged, and nothing is sent.
      if (refused != 0) return refused;
      // Lets deliver match an RspError to the pending query by this id.
      m_queryRequestId = requestId;
    }
    generation = m_openGeneration;
  }
  // The socket is touched only on the I/O thread. The return value of 0 means accepted, not sent:
  // the frame is dropped if the link has changed by then.
  asio::post(m_io, [this, generation, frame = std::move(frame)]() mutable {
    // The connection it was accepted on may have broken meanwhile; a request never goes out on a
    // later one, where its answer would surprise the caller.
    if (m_link && m_link->generation() == generation && m_link->isOpen()) m_link->send(std::move(frame));
  });
  return 0;
}

// ---- connection rounds -----------------------------------------------------------------------

void TraderClient::startRound() {
  if (m_released) return;
  std::vector<FrontAddress> nameServers;
  {
    std::lock_guard lock(m_mutex);
    // Copied under the lock, so registrations made during a round do not disturb the round.
    nameServers = m_nameServers;
    m_roundFronts = m_fronts;
  }
  m_roundFront = 0;
  m_roundNameServer = 0;
  // Name servers come first; their answer replaces m_roundFronts. If every name server fails, the
  // round fails without trying the registered fronts.
  if (!nameServers.empty()) {
    askNextNameServer();
  } else {
    tryNextFront();
  }
}

void TraderClient::askNextNameServer() {
  FrontAddress address;
  {
    std::lock_guard lock(m_mutex);
    if (m_roundNameServer >= m_nameServers.size()) {
      // Port 0 marks that every name server has been asked in this round.
      address.port = 0;
    } else {
      address = m_nameServers[m_roundNameServer++];
    }
  }
  if (address.port == 0) {
    roundFailed();
    return;
  }
  // The new link replaces m_link. The previous link has already ended or been closed by this
  // point.
  m_link = std::make_shared<Link>(*this, std::move(address), Link::Purpose::NameServer, ++m_linkGeneration);
  m_link->start();
}

void TraderClient::tryNextFront() {
  // Out of fronts, whichever list they came from.
  if (m_roundFront >= m_roundFronts.size()) {
    roundFailed();
    return;
  }
  m_link = std::make_shared<Link>(*this, m_roundFronts[m_roundFront++], Link::Purpose::Front, ++m_linkGeneration);
  m_link->start();
}

// With a first wait of 1000 ms and a cap of 4000 ms, successive failed rounds wait 1000, 2000,
// 4000 and 4000 ms.
void TraderClient::roundFailed() {
  const auto wait = m_backoff;
  m_backoff = std::min(m_backoff * 2, m_timing.reconnectMax);
  scheduleRound(wait);
}

void TraderClient::scheduleRound(std::chrono::milliseconds wait) {
  // The ended link is dropped before the wait.
  m_link.reset();
  if (m_released) return;
  m_retryTimer.expires_after(wait);
  m_retryTimer.async_wait([this](const asio::error_code& e) {
    // An aborted wait, as after closeLink, starts no round.
    if (!e) startRound();
  });
}

void TraderClient::heartbeatTick() {
  if (m_released) return;
  // Only an open front gets heartbeats and silence checks; name-server links rely on their answer
  // timer.
  if (m_link && m_link->isOpen() && m_link->purpose() == Link::Purpose::Front) {
    if (std::chrono::steady_clock::now() - m_link->lastReceived() > m_timing.silenceTimeout) {
      // end leads to linkEnded, which resets m_link; this copy keeps the link alive while that
      // happens.
      auto link = m_link;
      link->end(kReasonSilence, "nothing received for too long");
    } else {
      m_link->send(encodeTrader<TraderMsg::Heartbeat>(TraderHeading{}));
    }
  }
  // Reschedules itself whether or not a link is open, and stops only when released or cancelled.
  m_heartbeatTimer.expires_after(m_timing.heartbeatInterval);
  m_heartbeatTimer.async_wait([this](const asio::error_code& e) {
    if (!e) heartbeatTick();
  });
}

void TraderClient::closeLink() {
  // close, not end, so the client is not told and no disconnect callback follows.
  if (m_link) m_link->close();
  m_link.reset();
  m_retryTimer.cancel();
  m_heartbeatTimer.cancel();
  m_flushTimer.cancel();
}

// ---- what the links report -------------------------------------------------------------------

void TraderClient::linkOpened(Link& link) {
  if (link.purpose() == Link::Purpose::NameServer) {
    // A zeroed record when no fens info was registered.
    CThostFtdcFensUserInfoField info{};
    {
      std::lock_guard lock(m_mutex);
      if (m_fens) info = *m_fens;
    }
    link.send(encodeTrader<TraderMsg::NameServerQuery>(TraderHeading{}, &info));
    link.expectAnswerWithin(m_timing.connectTimeout);
    return;
  }
  // Only an open front resets the backoff; reaching a name server does not.
  m_backoff = m_timing.reconnectFirst;
  // The subscription goes first, so the front knows what to replay before the login it answers.
  TraderSubscribeField subscribe{};
  copyText(subscribe.TradingDay, m_flow.tradingDay());
  {
    std::lock_guard lock(m_mutex);
    subscribe.PrivateMode = m_privateMode;
    subscribe.PublicMode = m_publicMode;
    // Set before OnFrontConnected, so a request made inside that callback is accepted.
    m_connected = true;
    m_openGeneration = link.generation();
  }
  // RESTART asks for the whole day whatever was received before.
  subscribe.PrivateSequence = subscribe.PrivateMode == THOST_TERT_RESUME ? m_flow.sequence(TraderTopic::Private) : 0;
  subscribe.PublicSequence = subscribe.PublicMode == THOST_TERT_RESUME ? m_flow.sequence(TraderTopic::Public) : 0;
  // Queued before OnFrontConnected, so a login sent from the callback follows the subscription on
  // the same write queue.
  link.send(encodeTrader<TraderMsg::Subscribe>(TraderHeading{}, &subscribe));
  if (auto* s = spi()) s->OnFrontConnected();
}

void TraderClient::linkMessage(Link& link, const TraderMessage& message) {
  // Nothing is delivered after Release.
  if (m_released) return;
  if (link.purpose() == Link::Purpose::NameServer) {
    // Other name-server messages are ignored, and the answer timer keeps running.
    if (message.id == TraderMsg::NameServerAnswer) nameServerAnswer(message);
    return;
  }
  deliver(message);
}

void TraderClient::linkBatchDone(Link& link) {
  // A file write can take far longer than a return's whole way from the front, so the sequences
  // are written a while later on a timer, never between two returns. They are noted only after
  // their callbacks ran, so the files are never ahead of what the caller has seen.
  if (link.purpose() != Link::Purpose::Front || m_flushArmed || !m_flow.dirty()) return;
  // Only one flush timer is pending at a time.
  m_flushArmed = true;
  m_flushTimer.expires_after(m_timing.flowWriteDelay);
  m_flushTimer.async_wait([this](const asio::error_code& e) {
    // Cleared even when the wait is aborted, so a later batch can arm the timer again.
    m_flushArmed = false;
    if (!e) m_flow.flush();
  });
}

void TraderClient::linkEnded(Link& link, int reason, const std::string& why, bool wasOpen) {
  // Reports from any link other than the current one are ignored.
  if (m_link.get() != &link) return;
  diagLog().error("trader API: " + link.address().text() + ": " + why);
  if (link.purpose() == Link::Purpose::NameServer) {
    askNextNameServer();
    return;
  }
  // A front that never opened is skipped silently in favour of the next front in the round.
  if (!wasOpen) {
    tryNextFront();
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_connected = false;
    // Requests are refused from here on, and a query that was waiting for an answer on the broken
    // link no longer blocks the gate.
    m_gate.reset();
  }
  m_flow.flush();
  m_link.reset();
  // Called after m_link is reset, so a request from inside the callback is refused.
  if (auto* s = spi()) s->OnFrontDisconnected(reason);
  // A dropped connection waits reconnectFirst and does not double the backoff; failures of the
  // following round will.
  scheduleRound(m_timing.reconnectFirst);
}

void TraderClient::nameServerAnswer(const TraderMessage& message) {
  std::vector<FrontAddress> fronts;
  // An error or a record of the wrong size yields an empty list.
  if (const auto list = message.recordAs<TraderFrontListField>(); list && !message.error) {
    // Count is clamped to the array, so a larger count cannot read past it.
    const size_t count = std::min<size_t>(list->Count, std::size(list->Fronts));
    for (size_t i = 0; i < count; ++i) {
      // strnlen stops at the field's size, so a text that fills the field needs no NUL.
      const std::string_view text(list->Fronts[i], strnlen(list->Fronts[i], sizeof list->Fronts[i]));
      if (auto address = parseFrontAddress(text)) fronts.push_back(std::move(*address));
    }
  }
  auto link = m_link;
  // Closed without end, so linkEnded is not called. The local copy keeps the address readable for
  // the log line below.
  link->close();
  if (fronts.empty()) {
    diagLog().error("trader API: the name server " + link->address().text() + " named no front");
    askNextNameServer();
    return;
  }
  // The round now tries the named fronts in place of the registered ones.
  m_roundFronts = std::move(fronts);
  m_roundFront = 0;
  tryNextFront();
}

// ---- callbacks -------------------------------------------------------------------------------

namespace {

// Copies the message's record and error for a callback; null pointers when absent.
template <class T>
struct Unpacked {
  // The record is exposed only when its size matches T exactly; otherwise record stays null.
  explicit Unpacked(const TraderMessage& message) {
    if (message.record.size() == sizeof(T)) {
      std::memcpy(&m_record.value, message.record.data(), sizeof(T));
      record = &m_record.value;
    }
    if (message.error) {
      m_error = *message.error;
      // Forces a NUL at the end of ErrorMsg, whatever the wire held.
      m_error.ErrorMsg[sizeof m_error.ErrorMsg - 1] = '\0';
      error = &m_error;
    }
  }
  T* record = nullptr;
  CThostFtdcRspInfoField* error = nullptr;

 private:
  Guarded<T> m_record{};
  CThostFtdcRspInfoField m_error{};
};

// Relies on query answers holding one contiguous id range from RspQryOrder to
// RspQueryCFMMCTradingAccountToken.
bool isQueryAnswer(TraderMsg id) {
  const auto raw = static_cast<uint16_t>(id);
  return raw >= static_cast<uint16_t>(TraderMsg::RspQryOrder) &&
         raw <= static_cast<uint16_t>(TraderMsg::RspQueryCFMMCTradingAccountToken);
}

}  // namespace

void TraderClient::deliver(const TraderMessage& m) {
  // What the library keeps for itself comes before the callback, so a caller asking from inside
  // it (GetTradingDay, the next query) sees the new state.
  if (m.id == TraderMsg::RspUserLogin && !(m.error && m.error->ErrorID != 0)) {
    if (const auto login = m.recordAs<CThostFtdcRspUserLoginField>()) {
      const std::string_view day(login->TradingDay, strnlen(login->TradingDay, sizeof login->TradingDay));
      // Truncated to 8 characters by copyText.
      copyText(m_tradingDay, day);
      m_flow.setTradingDay(day);
    }
  }
  // Only the last part of a query answer, or an RspError, can end the gate's wait.
  if (m.isLast && (isQueryAnswer(m.id) || m.id == TraderMsg::RspError)) {
    std::lock_guard lock(m_mutex);
    // An RspError finishes the gate only when its id matches the pending query's; an error for
    // another request leaves the query pending.
    if (m.id != TraderMsg::RspError || m.requestId == m_queryRequestId) m_gate.finish();
  }

  CThostFtdcTraderSpi* s = spi();
  // Without a spi, the message is dropped before the sequence bookkeeping below, so nothing is
  // noted for it.
  if (!s) return;
  switch (m.id) {
// Response callbacks always run, with a null record when the size does not match.
#define QZ_RSP(Name)                                                        \
  case TraderMsg::Rsp##Name: {                                              \
    Unpacked<TraderRecordOf<TraderMsg::Rsp##Name>::Type> u(m);              \
    s->OnRsp##Name(u.record, u.error, m.requestId, m.isLast);               \
    break;                                                                  \
  }
// Return callbacks run only when the record unpacked.
#define QZ_RTN(Name)                                                        \
  case TraderMsg::Rtn##Name: {                                              \
    Unpacked<TraderRecordOf<TraderMsg::Rtn##Name>::Type> u(m);              \
    if (u.record) s->OnRtn##Name(u.record);                                 \
    break;                                                                  \
  }
// Error returns likewise need the record, and pass the error alongside it.
#define QZ_ERR_RTN(Name)                                                    \
  case TraderMsg::ErrRtn##Name: {                                           \
    Unpacked<TraderRecordOf<TraderMsg::ErrRtn##Name>::Type> u(m);           \
    if (u.record) s->OnErrRtn##Name(u.record, u.error);                     \
    break;                                                                  \
  }
    QZ_RSP(Authenticate)
    QZ_RSP(UserLogin)
    QZ_RSP(UserLogout)
    QZ_RSP(UserPasswordUpdate)
    QZ_RSP(TradingAccountPasswordUpdate)
    QZ_RSP(SettlementInfoConfirm)
    QZ_RSP(OrderInsert)
    QZ_RSP(OrderAction)
    QZ_RSP(ExecOrderInsert)
    QZ_RSP(ExecOrderAction)
    QZ_RSP(ForQuoteInsert)
    QZ_RSP(OptionSelfCloseInsert)
    QZ_RSP(OptionSelfCloseAction)
    QZ_RSP(QryOrder)
    QZ_RSP(QryTrade)
    QZ_RSP(QryInvestorPosition)
    QZ_RSP(QryTradingAccount)
    QZ_RSP(QryInvestor)
    QZ_RSP(QryTradingCode)
    QZ_RSP(QryInstrumentMarginRate)
    QZ_RSP(QrySettlementInfo)
    QZ_RSP(QryNotice)
    QZ_RSP(QryOptionSelfClose)
    QZ_RSP(QryTransferSerial)
    QZ_RSP(QryAccountregister)
    QZ_RSP(QryContractBank)
    QZ_RSP(QryTradingNotice)
    QZ_RSP(QueryCFMMCTradingAccountToken)
    QZ_RSP(FromBankToFutureByFuture)
    QZ_RSP(FromFutureToBankByFuture)
    QZ_RSP(QueryBankAccountMoneyByFuture)
    QZ_RTN(Order)
    QZ_RTN(Trade)
    QZ_RTN(InstrumentStatus)
    QZ_RTN(TradingNotice)
    QZ_RTN(ExecOrder)
    QZ_RTN(CFMMCTradingAccountToken)
    QZ_RTN(OptionSelfClose)
    QZ_RTN(FromBankToFutureByFuture)
    QZ_RTN(FromFutureToBankByFuture)
    QZ_RTN(QueryBankBalanceByFuture)
    QZ_ERR_RTN(OrderInsert)
    QZ_ERR_RTN(OrderAction)
    QZ_ERR_RTN(ExecOrderInsert)
    QZ_ERR_RTN(ExecOrderAction)
    QZ_ERR_RTN(ForQuoteInsert)
    QZ_ERR_RTN(OptionSelfCloseInsert)
    QZ_ERR_RTN(OptionSelfCloseAction)
#undef QZ_RSP
#undef QZ_RTN
#undef QZ_ERR_RTN
    case TraderMsg::RspError: {
      // The message's record is not passed; only its error info is.
      Unpacked<CThostFtdcRspInfoField> u(m);
      s->OnRspError(u.error, m.requestId, m.isLast);
      break;
    }
    default:
      // Heartbeats, and messages only a client sends, carry nothing for the caller.
      break;
  }

  // Noted only now that the callback has run (see FlowStore).
  if (m.topic != TraderTopic::Dialog && m.sequence > 0) m_flow.noteReturn(m.topic, m.sequence);
  // Messages whose id has 0x20 in its high byte are passed to noteAnswer, together with whether
  // they are a query answer.
  if ((static_cast<uint16_t>(m.id) & 0xFF00) == 0x2000) m_flow.noteAnswer(isQueryAnswer(m.id), m.requestId);
}

CThostFtdcTraderApi* createTraderApi(const char* flowPath, const TraderTiming& timing) {
  // A null path becomes an empty path.
  return new TraderClient(std::filesystem::path(flowPath ? flowPath : ""), timing);
}

CThostFtdcTraderApi* CThostFtdcTraderApi::CreateFtdcTraderApi(const char* pszFlowPath) {
  // Uses TraderTiming's default values.
  return createTraderApi(pszFlowPath, TraderTiming{});
}

}  // namespace qz
