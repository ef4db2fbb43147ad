/*
 * Drives TcpTransport against LoopbackServer, an asio TCP server on loopback that runs on its own
 * thread. The client's events reach EventWindow as posted messages through the test thread's
 * MessageLoop. Each test writes a profile naming the server, initialises the transport with it and
 * connects. It then scripts the server's side with sendFrame or raw bytes through send, while
 * nextFrame hands back what the codec decoded from the client. Every wait is bounded by kWait: the
 * server side waits on a condition variable, and the client side pumps the loop.
 */
#include "quote/transport/tcp_transport.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "quote/transport/comm_options.h"
#include "quote/transport/frame_codec.h"
#include "quote/transport/server_list.h"

namespace qz {
namespace {

using namespace std::chrono_literals;

// Bounded waits: long enough for a loaded machine, short enough to fail a test rather than hang.
constexpr auto kWait = 5s;

// A frame header with any magic, type and length.
std::string header(const char* magic, uint8_t type, uint32_t length) {
  // The header is eight bytes: two magic bytes, the type, a zero byte, and the length as four
  // little-endian bytes. Example: a length of 12 gives 0C 00 00 00.
  std::string h(magic, 2);
  h += static_cast<char>(type);
  h += '\0';
  for (int i = 0; i < 4; ++i) h += static_cast<char>((length >> (8 * i)) & 0xFF);
  return h;
}

struct ServerFrame {
  FrameType type;
  std::string body;
};

// A quote server on 127.0.0.1 for the tests: it accepts on its own thread, decodes what each
// client sends with the codec, and sends whatever bytes a test gives it.
class LoopbackServer {
 public:
  // Port 0 lets the system pick a free port. The first accept is queued before the thread starts
  // running the io_context, so run has work from the start.
  LoopbackServer() : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    acceptNext();
    m_thread = std::thread([this] { m_io.run(); });
  }
  ~LoopbackServer() {
    // Teardown is posted to the server thread so the acceptor and sockets are closed on the thread
    // that uses them. stop then makes run return, and join waits for it.
    asio::post(m_io, [this] {
      asio::error_code ignored;
      m_acceptor.close(ignored);
      for (auto& peer : m_peers) peer->socket.close(ignored);
      m_io.stop();
    });
    m_thread.join();
  }

  uint16_t port() const { return m_acceptor.local_endpoint().port(); }

  bool waitAccepted(size_t count = 1) {
    std::unique_lock lock(m_mutex);
    // m_accepted counts every connection ever accepted, so waitAccepted(2) waits for a second
    // client.
    return m_signal.wait_for(lock, kWait, [&] { return m_accepted >= count; });
  }
  // The next frame the latest client sent; nullopt when none came in time or it closed.
  std::optional<ServerFrame> nextFrame() {
    std::unique_lock lock(m_mutex);
    // The wait ends when the latest client has a frame queued or has closed. Frames still queued
    // are handed out even after the close.
    m_signal.wait_for(lock, kWait, [&] { return !m_peers.empty() && (!latest().frames.empty() || latest().closed); });
    if (m_peers.empty() || latest().frames.empty()) return std::nullopt;
    ServerFrame frame = std::move(latest().frames.front());
    latest().frames.pop_front();
    return frame;
  }
  // Whether the latest client's connection ended (its close reached us).
  bool waitClosed() {
    std::unique_lock lock(m_mutex);
    return m_signal.wait_for(lock, kWait, [&] { return !m_peers.empty() && latest().closed; });
  }
  std::string decodeError() {
    std::lock_guard lock(m_mutex);
    return m_peers.empty() ? std::string() : latest().decoder.error();
  }

  void send(std::string bytes) {
    std::shared_ptr<Peer> peer;
    {
      std::lock_guard lock(m_mutex);
      peer = m_peers.back();
    }
    asio::post(m_io, [this, peer, bytes = std::move(bytes)]() mutable {
      peer->out.push_back(std::move(bytes));
      // Only the first queued buffer starts a write, and each completion starts the next. This
      // keeps writes on one socket from overlapping and keeps them in order.
      if (peer->out.size() == 1) writeNext(peer);
    });
  }
  void sendFrame(FrameType type, std::string_view body) { send(encodeFrame(type, body)); }
  void closeClient() {
    std::shared_ptr<Peer> peer;
    {
      std::lock_guard lock(m_mutex);
      peer = m_peers.back();
    }
    asio::post(m_io, [peer] {
      asio::error_code ignored;
      // Shutting down both directions before close makes the client's read end at once.
      peer->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      peer->socket.close(ignored);
    });
  }

 private:
  struct Peer {
    explicit Peer(asio::ip::tcp::socket s) : socket(std::move(s)) {}
    asio::ip::tcp::socket socket;
    // Each read takes up to 16 KiB. A frame larger than that is assembled by the decoder over
    // several reads.
    std::array<char, 16 * 1024> in{};
    FrameDecoder decoder;
    std::deque<ServerFrame> frames;  // guarded by m_mutex, as is `closed`
    bool closed = false;
    std::deque<std::string> out;     // server thread only
  };

  Peer& latest() { return *m_peers.back(); }

  void acceptNext() {
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
      // An error, including the acceptor closed at teardown, ends the accept chain.
      if (error) return;
      auto peer = std::make_shared<Peer>(std::move(socket));
      {
        std::lock_guard lock(m_mutex);
        m_peers.push_back(peer);
        ++m_accepted;
      }
      m_signal.notify_all();
      readMore(peer);
      // The next accept is queued at once, so later connects in the same test are also accepted.
      acceptNext();
    });
  }

  void readMore(const std::shared_ptr<Peer>& peer) {
    // The lambda holds a shared_ptr copy, so the Peer stays alive while a read is pending.
    peer->socket.async_read_some(asio::buffer(peer->in), [this, peer](const asio::error_code& error, size_t n) {
      {
        std::lock_guard lock(m_mutex);
        // Any error, end of stream included, marks the peer closed and stops reading. That is what
        // waitClosed observes.
        if (error) {
          peer->closed = true;
        } else {
          peer->decoder.feed(std::string_view(peer->in.data(), n));
          FrameType type{};
          std::string body;
          while (peer->decoder.next(type, body) == FrameDecoder::State::Frame) peer->frames.push_back({type, body});
        }
      }
      m_signal.notify_all();
      if (!error) readMore(peer);
    });
  }

  void writeNext(const std::shared_ptr<Peer>& peer) {
    // The buffer refers to out.front(). It stays valid while send pushes more buffers, because
    // push_back on a deque keeps references to existing elements.
    asio::async_write(peer->socket, asio::buffer(peer->out.front()), [this, peer](const asio::error_code& error, size_t) {
      if (error) return;  // the client went away; nothing more to send to it
      peer->out.pop_front();
      if (!peer->out.empty()) writeNext(peer);
    });
  }

  asio::io_context m_io;
  asio::ip::tcp::acceptor m_acceptor;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_signal;
  std::vector<std::shared_ptr<Peer>> m_peers;
  size_t m_accepted = 0;
};

// The main frame as far as the transport knows it: a window that keeps the events it receives.
class EventWindow : public Window {
 public:
  using Window::Window;
  int64_t onMessage(const Message& message) override {
    // Only this transport's registered message with wparam 0 is kept, and its payload is copied
    // into events.
    if (message.id == messageId && message.wparam == 0) {
      if (const auto* event = message.payloadAs<TransportEvent>()) events.push_back(*event);
    }
    return 0;
  }
  uint32_t messageId = 0;
  std::vector<TransportEvent> events;
};

class TcpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines are kept in memory so logHas can search what the transport logged.
    m_log.keepInMemory(100);
    // Parameterised test names hold '/': keep the folder one level deep so it is removed whole.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    m_dir = std::filesystem::temp_directory_path() /
            ("qz_tcp_transport_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_profilePath = m_dir / "qzClient.ini";
    // m_server is declared before this runs, so its port is known when the profile is written.
    writeServers({{"本机模拟主站", "127.0.0.1", m_server.port()}});
    window.messageId = transport.messageId();
    ASSERT_TRUE(transport.init(m_profilePath));
  }
  void TearDown() override {
    transport.closeAll();
    std::filesystem::remove_all(m_dir);
  }

  // The list goes into the 行情主站 section. As the test of the current server shows, connect reads
  // this file afresh each time.
  void writeServers(const std::vector<ServerEntry>& servers, int current = 0) {
    ProfileFile profile(m_profilePath);
    profile.setInt("行情主站", "可选站数", static_cast<int>(servers.size()));
    for (size_t i = 0; i < servers.size(); ++i) {
      profile.setString("行情主站", "Name" + std::to_string(i), servers[i].name);
      profile.setString("行情主站", "Address" + std::to_string(i), servers[i].address);
      profile.setInt("行情主站", "Port" + std::to_string(i), servers[i].port);
    }
    profile.setInt("行情主站", "当前站", current);
    ASSERT_TRUE(profile.save());
  }

  ConnectParams params(uint32_t* handle) {
    ConnectParams p;
    p.userId = "张三";
    p.password = "密码1";
    p.window = window.handle();
    p.connectionHandle = handle;
    return p;
  }

  // Pumps the message loop until `done` holds or the bounded wait runs out.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      loop.processPosted();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.waitForPosted(20);
    }
  }
  // Counts all events of that kind so far, including earlier ones, so count is a total.
  bool pumpUntilKind(uint32_t kind, size_t count = 1) {
    return pumpUntil([&] { return countKind(kind) >= count; });
  }
  size_t countKind(uint32_t kind) const {
    size_t n = 0;
    for (const auto& e : window.events) n += e.kind == kind;
    return n;
  }
  const TransportEvent* lastOfKind(uint32_t kind) const {
    for (auto it = window.events.rbegin(); it != window.events.rend(); ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }
  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> out;
    for (const auto& e : window.events) out.push_back(e.kind);
    return out;
  }

  // Connects and lets the server accept the login; returns the connection handle.
  uint32_t connectAccepted(const AcceptBody& accept = {}) {
    uint32_t handle = 0;
    EXPECT_TRUE(transport.connect(params(&handle)));
    EXPECT_TRUE(m_server.waitAccepted());
    const auto login = m_server.nextFrame();
    EXPECT_TRUE(login && login->type == FrameType::Login);
    m_server.sendFrame(FrameType::Accept, encodeAccept(accept));
    EXPECT_TRUE(pumpUntilKind(kEventConnected));
    return handle;
  }

  std::string readWholeFileBytes() const { return readWholeFile(m_profilePath).value_or(std::string()); }

  bool logHas(const std::string& fragment) const {
    for (const auto& line : m_log.memoryLines()) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  DiagLog m_log;
  ScopedDiagLog m_scopedLog{m_log};
  ManualClock clock;
  MessageLoop loop{clock};
  EventWindow window{loop};
  LoopbackServer m_server;
  std::filesystem::path m_dir;
  std::filesystem::path m_profilePath;
  TcpTransport transport{loop};  // last, so it is gone before the loop, window and log
};

TEST_F(TcpTransportTest, ConnectReportsProgressAndTheAcceptValues) {
  uint32_t handle = 0;
  ASSERT_TRUE(transport.connect(params(&handle)));
  ASSERT_NE(handle, 0u);  // in place before any event can be seen

  ASSERT_TRUE(m_server.waitAccepted());
  const auto login = m_server.nextFrame();
  ASSERT_TRUE(login);
  ASSERT_EQ(login->type, FrameType::Login);
  const auto body = decodeLogin(login->body);
  ASSERT_TRUE(body);
  // The transport sends these fixed version and kind values, and the user id and password go as
  // GBK bytes.
  EXPECT_EQ(body->clientVersion, 436u);
  EXPECT_EQ(body->connectionKind, 11);
  EXPECT_EQ(body->userId, "\xD5\xC5\xC8\xFD");  // 张三 in GBK
  EXPECT_EQ(body->password, utf8ToGbk("密码1"));

  m_server.sendFrame(FrameType::Status, utf8ToGbk("正在检查用户..."));
  // The four accept values come back on the connected event, in the order updaterFlags, sourceId,
  // minimumVersion, blockingVersion.
  m_server.sendFrame(FrameType::Accept, encodeAccept({0x0003, 7, 500, 436}));
  ASSERT_TRUE(pumpUntilKind(kEventConnected));

  // The expected order is connecting, the transport's own status naming the server, the server's
  // status converted to UTF-8, and then connected.
  const auto seen = kinds();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), kEventConnecting);
  EXPECT_EQ(window.events[1].kind, kEventStatus);
  EXPECT_EQ(window.events[1].statusText,
            "正在连接 本机模拟主站 (127.0.0.1:" + std::to_string(m_server.port()) + ")...");
  EXPECT_EQ(seen.back(), kEventConnected);
  // The server's status text arrives, in UTF-8, before the acceptance.
  EXPECT_EQ(window.events[seen.size() - 2].kind, kEventStatus);
  EXPECT_EQ(window.events[seen.size() - 2].statusText, "正在检查用户...");
  for (const auto& e : window.events) {
    EXPECT_EQ(e.connection, handle);
    EXPECT_TRUE(e.kind == kEventConnecting || e.kind == kEventStatus || e.kind == kEventConnected) << e.kind;
  }
  const auto& connected = window.events.back();
  EXPECT_EQ(connected.updaterFlags, 0x0003);
  EXPECT_EQ(connected.sourceId, 7);
  EXPECT_EQ(connected.minimumVersion, 500u);
  EXPECT_EQ(connected.blockingVersion, 436u);

  // A second connect while this one exists is refused and touches nothing.
  uint32_t other = 0;
  const size_t before = window.events.size();
  // The refused connect leaves the out-handle at 0 and posts nothing, which the event count after
  // processPosted shows.
  EXPECT_FALSE(transport.connect(params(&other)));
  EXPECT_EQ(other, 0u);
  loop.processPosted();
  EXPECT_EQ(window.events.size(), before);
}

// What can end an attempt before ACCEPT: each is event 1, with text only for a refusal.
struct FailedLogin {
  const char* what;
  std::function<void(LoopbackServer&)> serverAction;
  std::optional<std::string> text;
};

class LoginFailure : public TcpTransportTest, public ::testing::WithParamInterface<FailedLogin> {};

TEST_P(LoginFailure, EndsAsConnectFailed) {
  // The second value bounds the wait for the login answer. The silent row therefore fails after
  // about 300 ms, well within kWait.
  transport.setTimeouts(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  uint32_t handle = 0;
  ASSERT_TRUE(transport.connect(params(&handle)));
  ASSERT_TRUE(m_server.waitAccepted());
  ASSERT_TRUE(m_server.nextFrame());  // the LOGIN
  GetParam().serverAction(m_server);
  ASSERT_TRUE(pumpUntilKind(kEventConnectFailed));
  const TransportEvent* failed = lastOfKind(kEventConnectFailed);
  EXPECT_EQ(failed->connection, handle);
  // errorText holds the server's text only for the refusal row and is empty for every other row.
  EXPECT_EQ(failed->errorText, GetParam().text);
  EXPECT_EQ(countKind(kEventConnected), 0u);
  EXPECT_EQ(countKind(kEventDisconnected), 0u);
  EXPECT_TRUE(m_server.waitClosed());

  // The attempt is over: a new connect is allowed and gets a new handle.
  uint32_t again = 0;
  ASSERT_TRUE(transport.connect(params(&again)));
  EXPECT_NE(again, 0u);
  // Handles are not reused: the next attempt's handle differs from the failed one.
  EXPECT_NE(again, handle);
  EXPECT_EQ(countKind(kEventConnectFailed), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginFailure,
    ::testing::Values(
        FailedLogin{"refused",
                    [](LoopbackServer& s) {
                      s.sendFrame(FrameType::Refuse, utf8ToGbk("用户名或密码错误!"));
                      s.closeClient();
                    },
                    std::string("用户名或密码错误!")},
        FailedLogin{"closed before answering", [](LoopbackServer& s) { s.closeClient(); }, std::nullopt},
        FailedLogin{"silent past the login time-out", [](LoopbackServer&) {}, std::nullopt},
        FailedLogin{"packet before the answer",
                    [](LoopbackServer& s) { s.sendFrame(FrameType::Packet, std::string(12, '\0')); }, std::nullopt},
        FailedLogin{"bad magic before the answer", [](LoopbackServer& s) { s.send(header("XZ", 0x02, 12)); },
                    std::nullopt}),
    [](const auto& info) {
      // Test parameter names may hold only letters, digits and underscores, so every other
      // character becomes '_'.
      std::string name;
      for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(TcpTransportTest, ClosedPortFailsWithoutText) {
  uint16_t closedPort = 0;
  {
    // The acceptor binds a free port and closes at the end of the block, so no one is listening
    // there when connect tries it.
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closedPort = probe.local_endpoint().port();
  }
  writeServers({{"已关闭", "127.0.0.1", closedPort}});
  uint32_t handle = 0;
  ASSERT_TRUE(transport.connect(params(&handle)));
  ASSERT_TRUE(pumpUntilKind(kEventConnectFailed));
  EXPECT_EQ(lastOfKind(kEventConnectFailed)->connection, handle);
  EXPECT_FALSE(lastOfKind(kEventConnectFailed)->errorText);
  EXPECT_EQ(window.events.front().kind, kEventConnecting);
}

TEST_F(TcpTransportTest, LargePacketReportsProgressThenArrivesWhole) {
  connectAccepted();
  std::string small(100, '\0');
  small[0] = 0x11;
  std::string large(1024 * 1024, '\0');
  // The fill varies across the whole megabyte, so a misplaced or dropped chunk changes the bytes
  // compared below.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + (i >> 16));
  large[0] = 0x01;
  large[1] = static_cast<char>(0x81);
  const std::string tail(20, 't');
  m_server.sendFrame(FrameType::Packet, small);
  m_server.sendFrame(FrameType::Packet, large);
  m_server.sendFrame(FrameType::Packet, tail);

  auto whole = [&] {
    std::vector<const TransportEvent*> out;
    for (const auto& e : window.events) {
      if (e.kind == kEventData && e.completion == kCompletionWhole) out.push_back(&e);
    }
    return out;
  };
  // Progress events may interleave, so the wait looks only for the three complete data events.
  ASSERT_TRUE(pumpUntil([&] { return whole().size() == 3; }));
  const auto packets = whole();
  EXPECT_EQ(*packets[0]->packet, small);
  EXPECT_TRUE(*packets[1]->packet == large);
  EXPECT_EQ(packets[1]->totalLength, large.size());
  EXPECT_EQ(packets[1]->present, large.size());
  EXPECT_EQ(*packets[2]->packet, tail);

  // Progress comes only for the large one, between its neighbours, with growing counts.
  size_t progress = 0;
  uint32_t lastPresent = 0;
  bool afterSmall = false;
  for (const auto& e : window.events) {
    if (e.kind != kEventData) continue;
    if (e.completion == kCompletionWhole) {
      // afterSmall is true only between the small packet and the large one. The tail packet resets
      // it, so any progress seen after the tail fails the check.
      afterSmall = e.packet && *e.packet == small;
      continue;
    }
    ++progress;
    EXPECT_TRUE(afterSmall) << "progress outside the large packet";
    EXPECT_EQ(e.completion, kCompletionPartial);
    EXPECT_EQ(e.totalLength, large.size());
    // Each progress report has a larger present count than the last, and it stays below the full
    // length.
    EXPECT_GT(e.present, lastPresent);
    EXPECT_GE(e.present, 2u);
    EXPECT_LT(e.present, large.size());
    ASSERT_TRUE(e.packet);
    // Progress carries the packet's first bytes (its header), not the whole prefix.
    ASSERT_EQ(e.packet->size(), std::min<size_t>(e.present, 12));
    EXPECT_TRUE(std::string_view(*e.packet) == std::string_view(large).substr(0, e.packet->size()));
    lastPresent = e.present;
  }
  // Every 64 KiB boundary below the end is passed by some read: at least 15 reports for 1 MiB.
  EXPECT_GE(progress, 15u);
}

// After ACCEPT: what breaks the framing or ends the link gives event 2, and the socket closes.
struct LinkEnd {
  const char* what;
  std::string bytes;  // sent by the server; empty: it closes instead
  const char* logged;
};

class LinkLoss : public TcpTransportTest, public ::testing::WithParamInterface<LinkEnd> {};

TEST_P(LinkLoss, EndsAsDisconnected) {
  const uint32_t handle = connectAccepted();
  if (GetParam().bytes.empty()) {
    m_server.closeClient();
  } else {
    m_server.send(GetParam().bytes);
  }
  ASSERT_TRUE(pumpUntilKind(kEventDisconnected));
  EXPECT_EQ(lastOfKind(kEventDisconnected)->connection, handle);
  EXPECT_TRUE(m_server.waitClosed());
  EXPECT_TRUE(logHas(GetParam().logged)) << GetParam().what;
  // The frame bodies carry "SECRET", and no log line may copy them.
  for (const auto& line : m_log.memoryLines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

  // Nothing follows the end, even if the server still had something to say.
  loop.processPosted();
  // The disconnected event is the last one, even for rows whose server sent more bytes after the
  // bad frame.
  EXPECT_EQ(window.events.back().kind, kEventDisconnected);
  EXPECT_EQ(countKind(kEventDisconnected), 1u);
  EXPECT_EQ(countKind(kEventConnectFailed), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkLoss,
    ::testing::Values(
        LinkEnd{"bad magic", header("QX", 0x10, 12) + "SECRETSECRET", "bad frame magic"},
        LinkEnd{"oversize packet", header("QZ", 0x10, kMaxPacketBody + 1) + "SECRET", "out of range"},
        LinkEnd{"unknown type", header("QZ", 0x7F, 0), "unknown frame type"},
        LinkEnd{"second accept", encodeFrame(FrameType::Accept, encodeAccept({})), "after the login answer"},
        LinkEnd{"keep-alive from the server", encodeFrame(FrameType::KeepAlive, ""), "after the login answer"},
        LinkEnd{"packet then garbage", encodeFrame(FrameType::Packet, std::string(12, 'p')) + "garbage!",
                "bad frame magic"},
        LinkEnd{"server closes", "", "closed by the server"}),
    [](const auto& info) {
      std::string name;
      for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(TcpTransportTest, SentPacketsArriveIntactAndInOrder) {
  const uint32_t handle = connectAccepted();
  const std::string a(12, 'a');
  std::string b(200 * 1024, '\0');
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i % 251);
  const std::string c = std::string(12, 'c') + "end";

  // A handle that is not the live connection, or 0, is ignored.
  transport.sendData(handle + 1, std::string(12, 'x'));  // another connection's handle
  transport.sendData(0, std::string(12, 'y'));
  // Data shorter than 12 bytes is dropped rather than sent, so the server's first frame is a.
  transport.sendData(handle, "short");  // not a quote packet: never framed
  transport.sendData(handle, a);
  transport.sendData(handle, b);
  transport.sendData(handle, c);

  for (const std::string* expected : {&a, static_cast<const std::string*>(&b), &c}) {
    const auto frame = m_server.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, FrameType::Packet);
    EXPECT_TRUE(frame->body == *expected) << "packet of " << expected->size() << " bytes";
  }
  // The server's decoder saw no framing error across the 200 KiB body.
  EXPECT_TRUE(m_server.decodeError().empty()) << m_server.decodeError();
}

TEST_F(TcpTransportTest, KeepAliveGoesOutAndItsAnswerIsSilent) {
  connectAccepted();
  transport.sendAliveSign();
  const auto frame = m_server.nextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type, FrameType::KeepAlive);
  EXPECT_TRUE(frame->body.empty());

  const size_t before = window.events.size();
  // The keep-alive answer produces no event. The packet after it gives exactly one event, which
  // also shows the framing held.
  m_server.sendFrame(FrameType::KeepAliveAck, "");
  m_server.sendFrame(FrameType::Packet, std::string(12, 'k'));
  ASSERT_TRUE(pumpUntil([&] { return countKind(kEventData) == 1; }));
  ASSERT_EQ(window.events.size(), before + 1);
  EXPECT_EQ(*window.events.back().packet, std::string(12, 'k'));
}

TEST_F(TcpTransportTest, DisconnectEndsOnlyItsOwnConnection) {
  const uint32_t handle = connectAccepted();
  // Disconnecting another handle or 0 leaves the live connection untouched.
  transport.disconnect(handle + 1);
  transport.disconnect(0);
  // Still open: a packet sent afterwards arrives.
  transport.sendData(handle, std::string(12, 's'));
  const auto frame = m_server.nextFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->body, std::string(12, 's'));

  transport.disconnect(handle);
  ASSERT_TRUE(pumpUntilKind(kEventDisconnected));
  EXPECT_EQ(lastOfKind(kEventDisconnected)->connection, handle);
  EXPECT_TRUE(m_server.waitClosed());

  // A new connection gets a new handle; the old one no longer names anything.
  uint32_t next = 0;
  ASSERT_TRUE(transport.connect(params(&next)));
  EXPECT_NE(next, handle);
  ASSERT_TRUE(m_server.waitAccepted(2));
  ASSERT_TRUE(m_server.nextFrame());  // its LOGIN
  // The old handle no longer names anything, so this disconnect does not end the new connection.
  transport.disconnect(handle);
  m_server.sendFrame(FrameType::Accept, encodeAccept({}));
  ASSERT_TRUE(pumpUntil([&] { return lastOfKind(kEventConnected) && lastOfKind(kEventConnected)->connection == next; }));
  EXPECT_EQ(countKind(kEventDisconnected), 1u);
}

TEST_F(TcpTransportTest, DisconnectWhileConnectingEndsTheAttempt) {
  uint32_t handle = 0;
  ASSERT_TRUE(transport.connect(params(&handle)));
  ASSERT_TRUE(m_server.waitAccepted());
  ASSERT_TRUE(m_server.nextFrame());
  transport.disconnect(handle);
  ASSERT_TRUE(pumpUntilKind(kEventDisconnected));
  EXPECT_TRUE(m_server.waitClosed());
  EXPECT_EQ(countKind(kEventConnectFailed), 0u);
  EXPECT_EQ(countKind(kEventConnected), 0u);
}

TEST_F(TcpTransportTest, CloseAllStopsEverythingAndMayBeRepeated) {
  const uint32_t handle = connectAccepted();
  // closeAll ends the connection without posting a disconnected event. Afterwards server frames,
  // sends, keep-alives and disconnects all stay silent, and a repeated closeAll is harmless.
  transport.closeAll();
  EXPECT_TRUE(m_server.waitClosed());
  loop.processPosted();  // whatever was posted before closeAll returned
  const size_t settled = window.events.size();

  m_server.sendFrame(FrameType::Packet, std::string(12, 'z'));
  transport.sendData(handle, std::string(12, 'q'));
  transport.sendAliveSign();
  transport.disconnect(handle);
  transport.closeAll();
  for (int i = 0; i < 5; ++i) {
    // Five rounds of waiting up to 40 ms give late events a chance to appear before the count is
    // checked.
    loop.waitForPosted(40);
    loop.processPosted();
  }
  EXPECT_EQ(window.events.size(), settled);
  EXPECT_EQ(countKind(kEventDisconnected), 0u);

  // The transport can start again after closeAll.
  uint32_t next = 0;
  ASSERT_TRUE(transport.connect(params(&next)));
  EXPECT_NE(next, handle);
  ASSERT_TRUE(m_server.waitAccepted(2));
  const auto login = m_server.nextFrame();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->type, FrameType::Login);
}

TEST_F(TcpTransportTest, ConnectReadsTheCurrentServerEachTime) {
  // The current index 1 picks the second server. The first entry's port is never tried.
  writeServers({{"甲站", "127.0.0.1", 1}, {"乙站", "127.0.0.1", m_server.port()}}, 1);
  uint32_t none = 0;
  ConnectParams tooLong = params(&none);
  tooLong.userId.clear();
  // 33 characters at 2 bytes each in GBK make 66 bytes, over the limit of 64, so connect refuses
  // synchronously and the handle stays 0.
  for (int i = 0; i < 33; ++i) tooLong.userId += "张";  // 66 bytes in GBK: over the limit of 64
  EXPECT_FALSE(transport.connect(tooLong));
  EXPECT_EQ(none, 0u);

  uint32_t handle = 0;
  ASSERT_TRUE(transport.connect(params(&handle)));
  ASSERT_TRUE(m_server.waitAccepted());
  ASSERT_TRUE(pumpUntilKind(kEventStatus));
  EXPECT_EQ(window.events[1].statusText,
            "正在连接 乙站 (127.0.0.1:" + std::to_string(m_server.port()) + ")...");

  // The list is emptied while connected. The next connect re-reads the file and fails at once.
  writeServers({});
  transport.disconnect(handle);
  ASSERT_TRUE(pumpUntilKind(kEventDisconnected));
  EXPECT_FALSE(transport.connect(params(&none)));  // an empty list fails at once
  EXPECT_EQ(none, 0u);

  writeServers({{"丙站", "", 7709}});
  EXPECT_FALSE(transport.connect(params(&none)));  // no usable address
  EXPECT_EQ(none, 0u);
}

TEST(TcpTransportSetup, InitAndConnectPreconditions) {
  ManualClock clock;
  MessageLoop loop(clock);
  EventWindow window(loop);
  TcpTransport transport(loop);
  // messageId is the id the loop assigns to the name "QZ Message".
  EXPECT_EQ(transport.messageId(), loop.registerMessage("QZ Message"));
  uint32_t handle = 0;
  ConnectParams p;
  p.window = window.handle();
  p.connectionHandle = &handle;
  EXPECT_FALSE(transport.connect(p));  // before init
  // An empty path is refused. A path to a missing file is accepted, and connect then finds no
  // servers.
  EXPECT_FALSE(transport.init(""));
  EXPECT_TRUE(transport.init(std::filesystem::temp_directory_path() / "qz_no_such_dir" / "none.ini"));
  EXPECT_FALSE(transport.connect(p));  // no file, so no servers
  EXPECT_EQ(handle, 0u);
  loop.processPosted();
  transport.closeAll();
  transport.closeAll();
}

// The options dialog as a script: it applies `change` and answers `ok`.
class ScriptedEditor : public CommOptionsEditor {
 public:
  bool edit(ServerList& list) override {
    ++calls;
    if (change) change(list);
    // Returning ok stands for the user's OK (true) or Cancel (false).
    return ok;
  }
  std::function<void(ServerList&)> change;
  bool ok = true;
  int calls = 0;
};

TEST_F(TcpTransportTest, CommOptionsSaveOnlyConfirmedChanges) {
  // Without an editor there is no dialog, so the call returns false.
  EXPECT_FALSE(transport.setCommOptions("行情主站"));  // no dialog set
  ScriptedEditor editor;
  transport.setCommOptionsEditor(&editor);
  const auto original = readWholeFileBytes();

  editor.change = [](ServerList& list) { ASSERT_EQ(list.add({"新站", "10.1.1.1", 7709}), ""); };
  editor.ok = false;
  EXPECT_FALSE(transport.setCommOptions("行情主站"));  // cancelled
  editor.ok = true;
  editor.change = nullptr;
  // A confirmed dialog with no change returns false too, and the file keeps its exact bytes.
  EXPECT_FALSE(transport.setCommOptions("行情主站"));  // confirmed without a change
  EXPECT_EQ(readWholeFileBytes(), original);
  EXPECT_EQ(editor.calls, 2);

  editor.change = [](ServerList& list) {
    ASSERT_EQ(list.add({"新站", "10.1.1.1", 7709}), "");
    ASSERT_TRUE(list.setCurrent(1));
  };
  // Only a confirmed change is saved: the new count, the new entry and the new current index.
  EXPECT_TRUE(transport.setCommOptions("行情主站"));
  const ProfileFile saved(m_profilePath);
  EXPECT_EQ(saved.getInt("行情主站", "可选站数"), 2);
  EXPECT_EQ(saved.getString("行情主站", "Name1"), "新站");
  EXPECT_EQ(saved.getInt("行情主站", "当前站"), 1);
}

}  // namespace
}  // namespace qz
