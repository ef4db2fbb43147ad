#include "sim/sim_server.h"

#include <gtest/gtest.h>

#include "sim/log_lines.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/diag_log.h"
#include "quote/transport/frame_codec.h"

namespace qz {
namespace {

using asio::ip::tcp;

// Generous bound for things that happen at once on loopback; it only keeps a broken build from
// hanging, it does not judge speed.
constexpr auto kBound = std::chrono::seconds(20);

// Aborts the test program if a scope (a stop or a destructor that joins) does not end within the
// bound: a server that fails to close a connection would otherwise hang the run forever.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : m_thread([this, what] {
          std::unique_lock lock(m_mutex);
          if (!m_done.wait_for(lock, kBound, [this] { return m_finished; })) {
            std::fprintf(stderr, "%s did not finish\n", what);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// The server on 127.0.0.1 with a free port, and the lines it logs.
class SimServerTest : public ::testing::Test {
 protected:
  SimServerTest() {
    m_options.port = 0;
  }

  bool waitForLine(const std::string& fragment) { return m_logLines.waitFor(fragment, kBound); }
  size_t count(const std::string& fragment) { return m_logLines.count(fragment); }

  // Reads until the socket ends; the error it ends with, or timed_out if it did not end.
  asio::error_code readUntilClosed(tcp::socket& socket) {
    asio::error_code result = asio::error::timed_out;
    std::array<char, 256> buffer;
    std::function<void()> readMore = [&] {
      socket.async_read_some(asio::buffer(buffer), [&](const asio::error_code& error, size_t) {
        if (error) {
          result = error;
        } else {
          readMore();
        }
      });
    };
    readMore();
    m_clientIo.restart();
    m_clientIo.run_for(kBound);
    return result;
  }

  tcp::socket connect(const tcp::endpoint& endpoint) {
    tcp::socket socket(m_clientIo);
    asio::error_code error;
    socket.connect(endpoint, error);
    EXPECT_FALSE(error) << error.message();
    return socket;
  }

  static std::string peerText(const tcp::socket& socket) {
    return "127.0.0.1:" + std::to_string(socket.local_endpoint().port());
  }

  DiagLog m_log;
  test::LogLines m_logLines{m_log};
  SystemClock m_realClock;
  SimOptions m_options;
  asio::io_context m_clientIo;
};

TEST_F(SimServerTest, AcceptsOnLoopbackAndStopClosesConnectionsAndJoins) {
  SimServer server(m_options, m_realClock, m_log);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  ASSERT_TRUE(server.running());
  const tcp::endpoint endpoint = server.localEndpoint();
  EXPECT_EQ(endpoint.address().to_string(), "127.0.0.1");
  ASSERT_NE(endpoint.port(), 0);

  tcp::socket client = connect(endpoint);
  ASSERT_TRUE(waitForLine("connection from " + peerText(client)));
  // A logged-in client stays connected until the server stops.
  asio::write(client, asio::buffer(encodeFrame(FrameType::Login, encodeLogin(LoginBody{}).value())));
  ASSERT_TRUE(waitForLine("login " + peerText(client)));

  {
    Watchdog watchdog("SimServer::stop");
    server.stop();
  }
  EXPECT_FALSE(server.running());
  const auto ended = readUntilClosed(client);
  EXPECT_TRUE(ended == asio::error::eof || ended == asio::error::connection_reset) << ended.message();
  EXPECT_EQ(count("connection closed " + peerText(client) + " (server stopping)"), 1u);
  EXPECT_EQ(count("server stopped"), 1u);

  // The listening socket is gone too.
  tcp::socket late(m_clientIo);
  asio::error_code refused;
  late.connect(endpoint, refused);
  EXPECT_EQ(refused, asio::error::connection_refused);

  server.stop();  // a second stop is harmless
  EXPECT_EQ(count("server stopped"), 1u);
}

TEST_F(SimServerTest, PeerCloseIsLoggedAndTheServerKeepsAccepting) {
  SimServer server(m_options, m_realClock, m_log);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  tcp::socket first = connect(server.localEndpoint());
  const std::string firstPeer = peerText(first);
  ASSERT_TRUE(waitForLine("connection from " + firstPeer));
  first.close();
  ASSERT_TRUE(waitForLine("connection closed " + firstPeer));
  EXPECT_EQ(count("server stopping"), 0u);

  tcp::socket second = connect(server.localEndpoint());
  EXPECT_TRUE(waitForLine("connection from " + peerText(second)));
}

TEST_F(SimServerTest, PortInUseIsAClearStartError) {
  SimServer first(m_options, m_realClock, m_log);
  std::string error;
  ASSERT_TRUE(first.start(error)) << error;

  SimOptions same = m_options;
  same.port = first.localEndpoint().port();
  SimServer second(same, m_realClock, m_log);
  EXPECT_FALSE(second.start(error));
  EXPECT_FALSE(second.running());
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(same.port)), std::string::npos) << error;
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST_F(SimServerTest, DestroyingARunningServerClosesItsConnections) {
  tcp::socket client(m_clientIo);
  {
    Watchdog watchdog("~SimServer");
    SimServer server(m_options, m_realClock, m_log);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    client = connect(server.localEndpoint());
    ASSERT_TRUE(waitForLine("connection from " + peerText(client)));
  }
  const auto ended = readUntilClosed(client);
  EXPECT_TRUE(ended == asio::error::eof || ended == asio::error::connection_reset) << ended.message();
}

}  // namespace
}  // namespace qz
