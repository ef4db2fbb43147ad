#include "quote/transport/tcp_transport.h"

#include "quote/packet_header.h"

#include <array>
#include <atomic>
#include <deque>
#include <thread>
#include <optional>
#include <utility>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "quote/transport/comm_options.h"
#include "quote/transport/frame_codec.h"
#include "quote/transport/proxy_handshake.h"
#include "quote/transport/proxy_settings.h"
#include "quote/transport/server_list.h"

namespace qz {

namespace {

// PACKET bodies longer than this report progress, one event per this many bytes.
constexpr uint32_t kProgressStep = 64 * 1024;
// A server that stops reading must not make the terminal queue without end.
constexpr size_t kMaxQueuedBytes = 64u * 1024u * 1024u;

// Handles are never reused in a run, whichever transport object made them.
uint32_t nextConnectionHandle() {
  static std::atomic<uint32_t> last{0};
  uint32_t handle = ++last;
  while (handle == 0) handle = ++last;
  return handle;
}

// "本机模拟主站 (127.0.0.1:7709)"; an IPv6 address in brackets so the port stays readable.
std::string serverText(const ServerEntry& server) {
  const bool v6 = server.address.find(':') != std::string::npos;
  return server.name + " (" + (v6 ? "[" + server.address + "]" : server.address) + ":" +
         std::to_string(server.port) + ")";
}

}  // namespace

// Everything here runs on the I/O thread, except construction and ended(). The connection ends
// exactly once (end() or closeSilently()); every handler checks that first, because handlers
// queued before the end still run.
class TcpTransport::Connection : public std::enable_shared_from_this<Connection> {
 public:
  struct Setup {
    uint32_t handle = 0;
    WindowHandle window = kNoWindow;
    uint32_t messageId = 0;
    ServerEntry server;
    ProxySettings proxy;  // kind None: straight to the server
    std::string loginFrame;
    std::chrono::milliseconds connectTimeout{};
    std::chrono::milliseconds loginTimeout{};
  };

  Connection(asio::io_context& io, MessageLoop& loop, Setup setup)
      : m_loop(loop), m_setup(std::move(setup)), m_resolver(io), m_socket(io), m_timer(io) {}

  uint32_t handle() const { return m_setup.handle; }
  // Set before the final event is posted, so a connect() made on that event is not refused.
  bool ended() const { return m_ended.load(); }

  // Posts an event to the window (any thread, as long as the connection is not yet shared).
  void post(TransportEvent event) {
    if (m_silent) return;
    event.connection = m_setup.handle;
    Message message(m_setup.messageId, 0, 0);
    message.payload = std::move(event);
    m_loop.post(m_setup.window, std::move(message));
  }

  void start() {
    if (ended()) return;
    armTimer(m_setup.connectTimeout, "timed out connecting");
    openTcp();
  }

  // Queues a frame; `needsLogin` frames are dropped until the server has accepted the login.
  void queueFrame(std::string frame, bool needsLogin) {
    if (ended() || (needsLogin && m_phase != Phase::Open)) return;
    if (m_queuedBytes + frame.size() > kMaxQueuedBytes) {
      lost("more than 64 MiB waiting to be sent; the server does not read");
      return;
    }
    m_queuedBytes += frame.size();
    m_writeQueue.push_back(std::move(frame));
    writeNext();
  }

  void disconnect() { end(kEventDisconnected, std::nullopt); }

  // For closeAll(): closes without a word to the window.
  void closeSilently() {
    m_silent = true;
    m_ended = true;
    closeSocket();
  }

 private:
  enum class Phase { Connecting, LoggingIn, Open };

  bool viaProxy() const { return m_setup.proxy.kind != ProxyKind::None; }

  // The server, and the proxy when one is used, for log lines (never the proxy's credentials).
  std::string where() const {
    std::string text = serverText(m_setup.server);
    if (viaProxy()) {
      text += " through the " + std::string(proxyKindName(m_setup.proxy.kind)) + " proxy " + m_setup.proxy.address +
              ":" + std::to_string(m_setup.proxy.port);
    }
    return text;
  }

  // The one step that gets a connected socket to the server: straight, or to the proxy and
  // through its handshake.
  void openTcp() {
    const std::string& host = viaProxy() ? m_setup.proxy.address : m_setup.server.address;
    const int rawPort = viaProxy() ? m_setup.proxy.port : m_setup.server.port;
    asio::error_code error;
    const auto address = asio::ip::make_address(host, error);
    const auto port = static_cast<asio::ip::port_type>(rawPort);
    if (!error) {
      m_socket.async_connect(asio::ip::tcp::endpoint(address, port),
                             [self = shared_from_this()](const asio::error_code& e) { self->onConnect(e); });
      return;
    }
    // Host names need the resolver (Asio runs the lookup on a helper thread of its own).
    m_resolver.async_resolve(
        host, std::to_string(port), asio::ip::resolver_base::numeric_service,
        [self = shared_from_this()](const asio::error_code& e, const asio::ip::tcp::resolver::results_type& results) {
          if (self->ended()) return;
          if (e) {
            self->lost("cannot resolve the address: " + e.message());
            return;
          }
          asio::async_connect(self->m_socket, results,
                              [self](const asio::error_code& e2, const asio::ip::tcp::endpoint&) { self->onConnect(e2); });
        });
  }

  void onConnect(const asio::error_code& error) {
    if (ended()) return;
    if (error) {
      lost("cannot connect: " + error.message());
      return;
    }
    if (viaProxy()) {
      m_handshake.emplace(m_setup.proxy, m_setup.server.address, static_cast<uint16_t>(m_setup.server.port));
      handleHandshake(m_handshake->start());
      return;
    }
    onTcpConnected({});
  }

  // One step of the proxy's handshake: send what it asks, read on, or hand over to the login.
  void handleHandshake(ProxyHandshake::Step step) {
    using Status = ProxyHandshake::Step::Status;
    if (ended()) return;
    if (step.status == Status::Failed) {
      lost("proxy: " + step.error);
      return;
    }
    if (step.status == Status::Done) {
      m_handshake.reset();
      onTcpConnected(std::move(step.leftover));
      return;
    }
    if (step.send.empty()) {
      m_socket.async_read_some(asio::buffer(m_readBuffer), [self = shared_from_this()](const asio::error_code& e, size_t n) {
        if (self->ended()) return;
        if (e) {
          self->lost(e == asio::error::eof ? std::string("the proxy closed the connection") : "proxy: " + e.message());
          return;
        }
        self->handleHandshake(self->m_handshake->feed(std::string_view(self->m_readBuffer.data(), n)));
      });
      return;
    }
    m_handshakeOut = std::move(step.send);
    asio::async_write(m_socket, asio::buffer(m_handshakeOut), [self = shared_from_this()](const asio::error_code& e, size_t) {
      if (self->ended()) return;
      if (e) {
        self->lost("proxy: sending failed: " + e.message());
        return;
      }
      self->handleHandshake(self->m_handshake->feed({}));  // bytes already in, or read on
    });
  }

  // `early` holds bytes that came with the end of a proxy's handshake: the tunnel's first.
  void onTcpConnected(std::string early) {
    asio::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);  // requests are small and wait for answers
    m_phase = Phase::LoggingIn;
    TransportEvent status;
    status.kind = kEventStatus;
    status.statusText = "已连接主站, 正在登录...";
    post(std::move(status));
    armTimer(m_setup.loginTimeout, "no answer to the login");
    queueFrame(std::exchange(m_setup.loginFrame, std::string()), false);
    if (!early.empty() && !consume(early)) return;
    readMore();
  }

  void armTimer(std::chrono::milliseconds timeout, const char* reason) {
    const uint64_t generation = ++m_timerGeneration;
    m_timer.expires_after(timeout);
    m_timer.async_wait([self = shared_from_this(), generation, reason](const asio::error_code& e) {
      // A wait that had already fired when the phase moved on is stale: the generation tells.
      if (e || self->ended() || generation != self->m_timerGeneration) return;
      self->lost(reason);
    });
  }

  void stopTimer() {
    ++m_timerGeneration;
    m_timer.cancel();
  }

  void readMore() {
    m_socket.async_read_some(asio::buffer(m_readBuffer),
                             [self = shared_from_this()](const asio::error_code& e, size_t n) { self->onRead(e, n); });
  }

  void onRead(const asio::error_code& error, size_t size) {
    if (ended()) return;
    if (error) {
      lost(error == asio::error::eof ? std::string("closed by the server") : error.message());
      return;
    }
    if (consume(std::string_view(m_readBuffer.data(), size))) readMore();
  }

  // Takes received bytes; false when they ended the connection.
  bool consume(std::string_view bytes) {
    m_decoder.feed(bytes);
    FrameType type{};
    std::string body;
    for (;;) {
      const auto state = m_decoder.next(type, body);
      if (state == FrameDecoder::State::NeedMore) break;
      if (state == FrameDecoder::State::Error) {
        broken(m_decoder.error());
        return false;
      }
      m_progressShown = false;
      if (!handleFrame(type, body)) return false;
    }
    if (m_decoder.bodyInProgress()) {
      // Refuse a frame the server may not send now before collecting its body.
      if (!allowed(static_cast<FrameType>(m_decoder.pendingType()))) {
        broken(unexpected(m_decoder.pendingType()));
        return false;
      }
      if (static_cast<FrameType>(m_decoder.pendingType()) == FrameType::Packet) reportProgress();
    }
    return true;
  }

  bool allowed(FrameType type) const {
    switch (type) {
      case FrameType::Status: return true;
      case FrameType::Accept:
      case FrameType::Refuse: return m_phase == Phase::LoggingIn;
      case FrameType::Packet:
      case FrameType::KeepAliveAck: return m_phase == Phase::Open;
      case FrameType::Login:
      case FrameType::KeepAlive: return false;
    }
    return false;
  }

  std::string unexpected(uint8_t type) const {
    return "frame type " + std::to_string(type) + (m_phase == Phase::Open ? " after" : " before") + " the login answer";
  }

  // Handles one whole frame; false when it ended the connection.
  bool handleFrame(FrameType type, std::string& body) {
    if (!allowed(type)) {
      broken(unexpected(static_cast<uint8_t>(type)));
      return false;
    }
    switch (type) {
      case FrameType::Status: {
        TransportEvent event;
        event.kind = kEventStatus;
        event.statusText = gbkToUtf8(body);
        post(std::move(event));
        return true;
      }
      case FrameType::Refuse:
        end(kEventConnectFailed, gbkToUtf8(body));
        return false;
      case FrameType::Accept: {
        const auto accept = decodeAccept(body);  // its length was checked by the decoder
        if (!accept) {
          broken("malformed ACCEPT");
          return false;
        }
        stopTimer();
        m_phase = Phase::Open;
        TransportEvent event;
        event.kind = kEventConnected;
        event.updaterFlags = accept->updaterFlags;
        event.sourceId = accept->sourceId;
        event.minimumVersion = accept->minimumVersion;
        event.blockingVersion = accept->blockingVersion;
        post(std::move(event));
        return true;
      }
      case FrameType::Packet: {
        TransportEvent event;
        event.kind = kEventData;
        event.completion = kCompletionWhole;
        event.totalLength = event.present = static_cast<uint32_t>(body.size());
        event.packet = std::make_shared<const std::string>(std::move(body));
        post(std::move(event));
        return true;
      }
      case FrameType::KeepAliveAck: return true;
      case FrameType::Login:
      case FrameType::KeepAlive: break;
    }
    return false;
  }

  // A large packet on its way: the bytes so far, when at least two are in and another 64 KiB
  // boundary has been passed since the last report.
  void reportProgress() {
    const uint32_t total = m_decoder.pendingTotal();
    const uint32_t present = m_decoder.pendingPresent();
    if (total <= kProgressStep || present < 2) return;
    if (m_progressShown && present / kProgressStep <= m_progressPresent / kProgressStep) return;
    m_progressShown = true;
    m_progressPresent = present;
    TransportEvent event;
    event.kind = kEventData;
    event.completion = kCompletionPartial;
    event.totalLength = total;
    event.present = present;
    // Only the start of the packet (its header, once there): progress readers need the type, and
    // copying the whole prefix at every step would cost quadratic time on a large packet.
    event.packet = std::make_shared<const std::string>(m_decoder.pendingBody().substr(0, kPacketHeaderSize));
    post(std::move(event));
  }

  void writeNext() {
    if (m_writing || m_writeQueue.empty() || ended()) return;
    m_writing = true;
    asio::async_write(m_socket, asio::buffer(m_writeQueue.front()),
                      [self = shared_from_this()](const asio::error_code& e, size_t) {
                        self->m_writing = false;
                        if (self->ended()) return;
                        if (e) {
                          self->lost("sending failed: " + e.message());
                          return;
                        }
                        self->m_queuedBytes -= self->m_writeQueue.front().size();
                        self->m_writeQueue.pop_front();
                        self->writeNext();
                      });
  }

  // The peer broke the framing: one diagnostic line with the reason, never the bytes.
  void broken(const std::string& reason) {
    diagLog().error("quote server " + where() + " broke the framing (" + reason +
                    "); connection closed");
    finishWithLoss();
  }

  // The connection could not be made or was lost.
  void lost(const std::string& reason) {
    diagLog().error("quote connection to " + where() + ": " + reason);
    finishWithLoss();
  }

  // Before the login was accepted the attempt failed (1, no text); afterwards the link is down (2).
  void finishWithLoss() {
    end(m_phase == Phase::Open ? kEventDisconnected : kEventConnectFailed, std::nullopt);
  }

  void end(uint32_t kind, std::optional<std::string> text) {
    if (ended()) return;
    m_ended = true;
    closeSocket();
    TransportEvent event;
    event.kind = kind;
    event.errorText = std::move(text);
    post(std::move(event));
  }

  void closeSocket() {
    stopTimer();
    m_resolver.cancel();
    asio::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    // The queue stays: a write in progress still points into its front.
  }

  MessageLoop& m_loop;
  Setup m_setup;
  asio::ip::tcp::resolver m_resolver;
  asio::ip::tcp::socket m_socket;
  asio::steady_timer m_timer;
  uint64_t m_timerGeneration = 0;
  Phase m_phase = Phase::Connecting;
  std::atomic<bool> m_ended{false};
  bool m_silent = false;

  std::optional<ProxyHandshake> m_handshake;  // while the proxy's handshake runs
  std::string m_handshakeOut;                 // the handshake bytes being written

  FrameDecoder m_decoder;
  std::array<char, 64 * 1024> m_readBuffer{};
  bool m_progressShown = false;  // for the packet now arriving
  uint32_t m_progressPresent = 0;

  std::deque<std::string> m_writeQueue;  // front() is being written while m_writing
  size_t m_queuedBytes = 0;
  bool m_writing = false;
};

struct TcpTransport::Io {
  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
};

TcpTransport::TcpTransport(MessageLoop& loop)
    : m_loop(loop), m_messageId(loop.registerMessage("QZ Message")), m_io(std::make_unique<Io>()) {}

TcpTransport::~TcpTransport() { closeAll(); }

bool TcpTransport::init(const std::filesystem::path& profilePath) {
  if (profilePath.empty()) return false;
  m_profilePath = profilePath;
  return true;
}

void TcpTransport::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds login) {
  m_connectTimeout = connect;
  m_loginTimeout = login;
}

void TcpTransport::ensureIoThread() {
  if (m_io->thread.joinable()) return;
  m_io->context.restart();
  m_io->work.emplace(m_io->context.get_executor());
  m_io->thread = std::thread([io = m_io.get()] {
    try {
      io->context.run();
    } catch (const std::exception& e) {
      diagLog().error(std::string("quote transport thread stopped: ") + e.what());
    }
  });
}

bool TcpTransport::connect(const ConnectParams& params) {
  if (m_current && !m_current->ended()) return false;
  if (m_profilePath.empty()) return false;
  // Read at every connect: the session changes "当前站" just before reconnecting.
  const ProfileFile profile(m_profilePath);
  ServerList servers;
  servers.load(profile, params.section);
  const ServerEntry* server = servers.currentEntry();
  if (!server) return false;
  if (server->address.empty() || server->port < 1 || server->port > 65535) {
    diagLog().error("quote server " + std::to_string(servers.current()) + " has no usable address");
    return false;
  }
  const auto login = encodeLogin(LoginBody{params.clientVersion, params.connectionKind, utf8ToGbk(params.userId),
                                           utf8ToGbk(params.password)});
  if (!login) {
    diagLog().error("user id or password longer than 64 bytes; not connecting");
    return false;
  }

  Connection::Setup setup;
  setup.handle = nextConnectionHandle();
  setup.window = params.window;
  setup.messageId = m_messageId;
  setup.server = *server;
  setup.proxy = loadProxySettings(profile);
  if (const std::string problem = validateProxySettings(setup.proxy); !problem.empty()) {
    diagLog().error("the proxy settings in [ProxySet] are incomplete; not connecting");
    return false;
  }
  setup.loginFrame = encodeFrame(FrameType::Login, *login);
  setup.connectTimeout = m_connectTimeout;
  setup.loginTimeout = m_loginTimeout;
  if (params.connectionHandle) *params.connectionHandle = setup.handle;

  ensureIoThread();
  auto connection = std::make_shared<Connection>(m_io->context, m_loop, std::move(setup));
  m_current = connection;
  // Posted from here, before the I/O thread sees the connection, so they come first.
  TransportEvent connecting;
  connecting.kind = kEventConnecting;
  connection->post(std::move(connecting));
  TransportEvent status;
  status.kind = kEventStatus;
  status.statusText = "正在连接 " + serverText(*server) + "...";
  connection->post(std::move(status));
  asio::post(m_io->context, [connection] { connection->start(); });
  return true;
}

void TcpTransport::sendData(uint32_t connection, std::string_view packet) {
  if (!m_current || connection == 0 || connection != m_current->handle() || m_current->ended()) return;
  if (packet.size() < kMinPacketBody || packet.size() > kMaxPacketBody) {
    diagLog().error("quote packet of " + std::to_string(packet.size()) + " bytes not sent: outside the frame limits");
    return;
  }
  asio::post(m_io->context, [c = m_current, frame = encodeFrame(FrameType::Packet, packet)]() mutable {
    c->queueFrame(std::move(frame), true);
  });
}

void TcpTransport::sendAliveSign() {
  if (!m_current || m_current->ended()) return;
  asio::post(m_io->context, [c = m_current] { c->queueFrame(encodeFrame(FrameType::KeepAlive, {}), true); });
}

void TcpTransport::disconnect(uint32_t connection) {
  if (!m_current || connection == 0 || connection != m_current->handle() || m_current->ended()) return;
  asio::post(m_io->context, [c = m_current] { c->disconnect(); });
}

void TcpTransport::closeAll() {
  if (m_io->thread.joinable()) {
    // Close and stop from the I/O thread itself, so nothing runs after the close; handlers still
    // queued see an ended connection if the thread is started again, or die with the context.
    asio::post(m_io->context, [io = m_io.get(), c = m_current] {
      if (c) c->closeSilently();
      io->context.stop();
    });
    m_io->thread.join();
    m_io->work.reset();
  }
  m_current.reset();
}

bool TcpTransport::setCommOptions(const std::string& section) {
  if (!m_editor || m_profilePath.empty()) return false;
  ProfileFile profile(m_profilePath);
  ServerList servers;
  servers.load(profile, section);
  if (!m_editor->edit(servers) || !servers.changed()) return false;
  servers.save(profile, section);
  if (!profile.save()) {
    diagLog().error("cannot save the server list to " + m_profilePath.string());
    return false;
  }
  return true;
}

}  // namespace qz
