// The simulator's answers to speed-test probes on the quote port + 1, and their options.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/profile_file.h"
#include "quote/transport/frame_codec.h"
#include "quote/transport/speed_probe.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"

namespace qz {
namespace {

// A terminal's probe socket on loopback.
class ProbeClient {
 public:
  // Opens a close-on-exec UDP socket and fixes the destination at loopback:port in network byte
  // order; nothing is bound, so the kernel picks the source port at the first send and the replies
  // come back to that port.
  explicit ProbeClient(int port) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    m_to.sin_family = AF_INET;
    m_to.sin_port = htons(static_cast<uint16_t>(port));
    m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~ProbeClient() { ::close(m_fd); }
  void send(const std::string& datagram) {
    ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
  }
  // The next reply, within a bound that only keeps a broken build from hanging.
  std::optional<SpeedProbeReply> reply() {
    pollfd p{m_fd, POLLIN, 0};
    // Waits at most 10000 ms; a timeout (0) and a poll failure (negative) both give no reply.
    if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
    char buffer[256];
    // One recv takes exactly one datagram; a reply longer than the 256-byte buffer would be cut
    // short before decoding.
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    return decodeProbeReply(std::string_view(buffer, static_cast<size_t>(n)));
  }

 private:
  int m_fd;
  sockaddr_in m_to{};
};

TEST(ProbeResponder, AnswersWellFormedProbesWithCapacityAndLoadPlusLoggedInClients) {
  DiagLog log;
  SystemClock clock;
  SimOptions options;
  // Port 0 lets the system choose a free quote port, so the probe port is found afterwards as
  // localEndpoint().port() + 1.
  options.port = 0;
  options.capacity = 100;
  options.load = 7;
  SimServer server(options, clock, log);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  ProbeClient client(server.localEndpoint().port() + 1);

  // A malformed probe gets no answer: the first reply is the one to the good probe after it.
  std::string bad = encodeProbe(SpeedProbe{5, 0, 1});
  // Flipping the low bit of the first byte spoils an otherwise valid probe; the next send keeps
  // only the first 63 bytes of a good probe.
  bad[0] ^= 1;
  client.send(bad);
  client.send(encodeProbe(SpeedProbe{5, 0, 1}).substr(0, 63));
  client.send(encodeProbe(SpeedProbe{1234, 3, 2}));
  // Because neither broken probe is answered, the first reply must be the echo of probe 1234.
  auto reply = client.reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->probe, (SpeedProbe{1234, 3, 2}));
  EXPECT_EQ(reply->capacity, 100u);
  EXPECT_EQ(reply->load, 7u);

  // A logged-in terminal adds to the load.
  asio::io_context io;
  asio::ip::tcp::socket terminal(io);
  terminal.connect(server.localEndpoint());
  asio::write(terminal, asio::buffer(encodeFrame(FrameType::Login, encodeLogin(LoginBody{}).value())));
  FrameDecoder decoder;
  FrameType type{};
  std::string body;
  std::array<char, 512> buffer;
  // The decoder is asked before any read, so frames already buffered are used first; frames other
  // than Accept are skipped until the login is confirmed.
  while (decoder.next(type, body) != FrameDecoder::State::Frame || type != FrameType::Accept) {
    asio::error_code ec;
    const size_t n = terminal.read_some(asio::buffer(buffer), ec);
    ASSERT_FALSE(ec) << ec.message();
    decoder.feed(std::string_view(buffer.data(), n));
  }
  client.send(encodeProbe(SpeedProbe{99, 0, 3}));
  reply = client.reply();
  ASSERT_TRUE(reply);
  // The load of 7 from the options plus the one logged-in terminal gives 8.
  EXPECT_EQ(reply->load, 8u);
  server.stop();
}

TEST(ProbeResponder, CapacityAndLoadComeFromTheCommandLineOrTheProfile) {
  ProfileFile profile;
  profile.setString("Server", "Capacity", "500");
  profile.setString("Server", "Load", "40");
  // The profile gives Capacity 500 and Load 40, while --load 3 replaces only the load.
  auto parsed = parseSimArgs({"--load", "3"});
  ASSERT_EQ(parsed.error, "");
  auto resolved = resolveSimOptions(parsed.args, &profile);
  ASSERT_EQ(resolved.error, "");
  EXPECT_EQ(resolved.options.capacity, 500u);
  EXPECT_EQ(resolved.options.load, 3u);  // the command line wins

  // With no arguments and no profile, the capacity resolves to 0.
  EXPECT_EQ(resolveSimOptions(parseSimArgs({}).args, nullptr).options.capacity, 0u);  // unlimited
  EXPECT_NE(parseSimArgs({"--capacity", "-1"}).error, "");
  profile.setString("Server", "Load", "many");
  // A non-numeric profile value makes resolution fail with an error naming the section and the
  // key.
  EXPECT_NE(resolveSimOptions(parseSimArgs({}).args, &profile).error.find("[Server] Load"), std::string::npos);
}

}  // namespace
}  // namespace qz
