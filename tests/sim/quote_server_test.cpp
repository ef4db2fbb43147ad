// The quote server over loopback: a client made of the shared frame codec talks to a running
// SimServer, and a second socket drives its control port.
#include <gtest/gtest.h>

#include "sim/log_lines.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/china_time.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "quote/kline_packets.h"
#include "quote/minute_packets.h"
#include "quote/news_cipher.h"
#include "quote/news_packets.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "quote/transport/frame_codec.h"
#include "sim/sim_news.h"
#include "sim/sim_server.h"
#include "push_items.h"

namespace qz {
namespace {

using asio::ip::tcp;

// Generous bound for what happens at once on loopback; it keeps a broken build from hanging and
// does not judge speed.
constexpr auto kBound = std::chrono::seconds(20);

struct Frame {
  FrameType type{};
  std::string body;
};

// A terminal's side of the framing, reading with a bound so a missing answer fails, not hangs.
class TestClient {
 public:
  enum class End { Open, Eof, Reset, TimedOut, FramingError };

  // A small `receiveBuffer` keeps the kernel from absorbing much of what the client leaves unread.
  explicit TestClient(const tcp::endpoint& server, int receiveBuffer = 0) : m_socket(m_io) {
    asio::error_code error;
    if (receiveBuffer > 0) {
      m_socket.open(server.protocol(), error);
      m_socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), error);
    }
    m_socket.connect(server, error);
    EXPECT_FALSE(error) << error.message();
    m_socket.set_option(tcp::no_delay(true), error);  // a request and a keep-alive go out at once
  }

  void sendRaw(std::string_view bytes) {
    asio::error_code error;
    asio::write(m_socket, asio::buffer(bytes.data(), bytes.size()), error);
    EXPECT_FALSE(error) << error.message();
  }
  void send(FrameType type, std::string_view body) { sendRaw(encodeFrame(type, body)); }
  void sendLogin(const std::string& user, const std::string& password) {
    LoginBody login;
    login.userId = user;
    login.password = password;
    send(FrameType::Login, encodeLogin(login).value());
  }
  // Logs in and returns the ACCEPT, or nothing when the answer was anything else.
  std::optional<AcceptBody> login(const std::string& user = "demo", const std::string& password = "pw") {
    sendLogin(user, password);
    const auto answer = next();
    if (!answer || answer->type != FrameType::Accept) return std::nullopt;
    return decodeAccept(answer->body);
  }

  // The next whole frame; nothing when the connection ended first (see end()).
  std::optional<Frame> next() {
    Frame frame;
    for (;;) {
      const auto state = m_decoder.next(frame.type, frame.body);
      if (state == FrameDecoder::State::Frame) return frame;
      if (state == FrameDecoder::State::Error) {
        m_end = End::FramingError;
        return std::nullopt;
      }
      if (!readSome()) return std::nullopt;
    }
  }
  // The next frame that is not a quote push (pushes flow once the futures tables went out).
  std::optional<Frame> nextOther() {
    for (;;) {
      auto frame = next();
      if (!frame || frame->type != FrameType::Packet || readPacketType(frame->body) != 0x0500) return frame;
    }
  }
  // Reads (and drops) frames until the connection ends; true when it ended by the server's close.
  bool closedByServer() {
    while (next()) {
    }
    return m_end == End::Eof || m_end == End::Reset;
  }

  End end() const { return m_end; }
  const FrameDecoder& decoder() const { return m_decoder; }
  tcp::socket& socket() { return m_socket; }

 private:
  bool readSome() {
    if (m_end != End::Open) return false;
    asio::error_code result;
    size_t size = 0;
    bool done = false;
    m_socket.async_read_some(asio::buffer(m_buffer), [&](const asio::error_code& error, size_t n) {
      result = error;
      size = n;
      done = true;
    });
    m_io.restart();
    m_io.run_for(kBound);
    if (!done) {
      // The handler refers to this frame's locals: let it run (aborted) before returning.
      m_socket.cancel();
      m_io.restart();
      m_io.run();
      m_end = End::TimedOut;
      return false;
    }
    if (result) {
      m_end = result == asio::error::eof ? End::Eof : End::Reset;
      return false;
    }
    m_decoder.feed(std::string_view(m_buffer.data(), size));
    return true;
  }

  asio::io_context m_io;
  tcp::socket m_socket;
  FrameDecoder m_decoder;
  std::array<char, 4096> m_buffer{};
  End m_end = End::Open;
};

// One line out, one line back, on the control port.
class ControlClient {
 public:
  explicit ControlClient(const tcp::endpoint& port) : m_socket(m_io) {
    asio::error_code error;
    m_socket.connect(port, error);
    EXPECT_FALSE(error) << error.message();
  }

  // The reply without its line end; "(no reply)" when none came within the bound.
  std::string command(const std::string& line) {
    asio::error_code error;
    asio::write(m_socket, asio::buffer(line + "\n"), error);
    if (error) return "(no reply)";
    bool done = false;
    size_t size = 0;
    asio::async_read_until(m_socket, m_input, '\n', [&](const asio::error_code& readError, size_t n) {
      done = true;
      size = readError ? 0 : n;
    });
    m_io.restart();
    m_io.run_for(kBound);
    if (!done) {
      m_socket.cancel();
      m_io.restart();
      m_io.run();
    }
    if (size == 0) return "(no reply)";
    std::string reply(size - 1, '\0');
    asio::buffer_copy(asio::buffer(reply), m_input.data(), reply.size());
    m_input.consume(size);
    return reply;
  }

 private:
  asio::io_context m_io;
  tcp::socket m_socket;
  asio::streambuf m_input;
};

// A 19-byte start-up request: header, byte 12 zero, the held data time at 13.
std::string startupRequest(uint16_t type, uint16_t view, uint32_t tag, uint16_t serial, uint32_t heldTime) {
  std::string packet(19, '\0');
  writePacketHeader(packet, QuotePacketHeader{type, view, tag, serial, 1});
  ByteWriter w(packet.substr(0, 13));
  w.u32(heldTime);
  w.zeros(2);
  return w.release();
}

uint32_t u32At(const std::string& bytes, size_t offset) {
  ByteReader r(bytes);
  r.seek(offset);
  return r.u32();
}
uint16_t u16At(const std::string& bytes, size_t offset) {
  ByteReader r(bytes);
  r.seek(offset);
  return r.u16();
}

// The start-up answer to `request` on the client, or a failure naming what came instead.
::testing::AssertionResult answersMirror(const Frame& answer, uint16_t type, size_t size, const std::string& request) {
  if (answer.type != FrameType::Packet) return ::testing::AssertionFailure() << "not a PACKET frame";
  const auto got = readPacketHeader(answer.body);
  const auto asked = readPacketHeader(request);
  if (!got || got->type != type) return ::testing::AssertionFailure() << "packet type " << (got ? got->type : 0);
  if (answer.body.size() != size) return ::testing::AssertionFailure() << "size " << answer.body.size();
  if (got->viewId != asked->viewId || got->requesterTag != asked->requesterTag || got->serial != asked->serial) {
    return ::testing::AssertionFailure() << "view/tag/serial " << got->viewId << "/" << got->requesterTag << "/"
                                         << got->serial << " do not mirror the request";
  }
  return ::testing::AssertionSuccess();
}

// Servers on 127.0.0.1 with free ports over a manual real clock, and the lines they log.
class QuoteServerTest : public ::testing::Test {
 protected:
  QuoteServerTest() {
    m_options.port = 0;
    m_options.controlPort = 0;
    // The simulated day differs from the real one, so a trade date taken from the wrong clock shows.
    m_options.clock = {SimClockMode::Replay, fromChinaTime(2024, 3, 5, 9, 31, 7)};
  }
  ~QuoteServerTest() override {
    for (auto& path : m_files) std::filesystem::remove(path);
  }

  SimServer& start(const SimOptions& options) {
    m_servers.push_back(std::make_unique<SimServer>(options, m_real, m_log));
    std::string error;
    EXPECT_TRUE(m_servers.back()->start(error)) << error;
    return *m_servers.back();
  }
  SimServer& start() { return start(m_options); }

  static tcp::endpoint control(const SimServer& server) { return server.controlEndpoint().value(); }

  // The options a profile gives, as qzsim reads them.
  SimOptions fromProfile(const std::string& utf8Text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("qz_quote_server_" + std::to_string(::getpid()) + "_" + std::to_string(m_files.size()) + ".ini");
    std::ofstream(path, std::ios::binary) << utf8ToGbk(utf8Text);
    m_files.push_back(path);
    const ProfileFile profile(path);
    SimArgs args;
    args.configFile = path;
    args.port = 0;
    args.controlPort = 0;
    const auto resolved = resolveSimOptions(args, &profile);
    EXPECT_EQ(resolved.error, "");
    return resolved.options;
  }

  bool waitForLine(const std::string& fragment) { return m_logLines.waitFor(fragment, kBound); }
  size_t count(const std::string& fragment) { return m_logLines.count(fragment); }

  ManualClock m_real{fromChinaTime(2025, 1, 2, 20, 0)};
  DiagLog m_log;
  test::LogLines m_logLines{m_log};
  SimOptions m_options;
  std::vector<std::unique_ptr<SimServer>> m_servers;
  std::vector<std::filesystem::path> m_files;
};

TEST_F(QuoteServerTest, OpenServerAcceptsAnyLoginWithTheDefaultAnnouncementAndNeverLogsThePassword) {
  SimServer& server = start();
  TestClient client(server.localEndpoint());
  const auto accept = client.login("anyone", "pw-Zq7");
  ASSERT_TRUE(accept);
  EXPECT_EQ(accept->updaterFlags, 0);
  EXPECT_EQ(accept->sourceId, 1);
  EXPECT_EQ(accept->minimumVersion, 436u);
  EXPECT_EQ(accept->blockingVersion, 436u);
  EXPECT_TRUE(waitForLine("user 'anyone' accepted"));
  EXPECT_EQ(count("every login is accepted"), 1u);
  EXPECT_EQ(count("pw-Zq7"), 0u);
}

TEST_F(QuoteServerTest, StartupRequestsGetTheMarketsTablesThatMirrorTheRequest) {
  SimServer& server = start();
  const int64_t builtAt = fromChinaTime(2024, 3, 5, 9, 31, 7);
  const std::string securitiesTable = server.market().securitiesPacket();
  const std::string futuresTable = server.market().futuresPacket();
  TestClient client(server.localEndpoint());
  ASSERT_TRUE(client.login());

  const std::string full = startupRequest(0x0101, 0x1234, 0x89ABCDEF, 77, 0);
  client.send(FrameType::Packet, full);
  const auto securities = client.next();
  ASSERT_TRUE(securities);
  ASSERT_TRUE(answersMirror(*securities, 0x0102, securitiesTable.size(), full));
  EXPECT_EQ(securities->body.substr(10), securitiesTable.substr(10));
  // The data time and the trade date come from the simulated clock, not the real one.
  EXPECT_EQ(u32At(securities->body, 10), static_cast<uint32_t>(builtAt));
  EXPECT_EQ(u32At(securities->body, 14), 20240305u);
  EXPECT_EQ(u32At(securities->body, 138), 20240305u);

  const std::string futures = startupRequest(0x8101, 0, 0x00C0FFEE, 78, 0);
  client.send(FrameType::Packet, futures);
  const auto futuresAnswer = client.next();
  ASSERT_TRUE(futuresAnswer);
  ASSERT_TRUE(answersMirror(*futuresAnswer, 0x8101, futuresTable.size(), futures));
  EXPECT_EQ(futuresAnswer->body.substr(10), futuresTable.substr(10));
  EXPECT_EQ(u32At(futuresAnswer->body, 10), static_cast<uint32_t>(builtAt));

  // Tables unchanged since the held time: no answer, so the keep-alive's ack comes first.
  client.send(FrameType::Packet, startupRequest(0x0111, 0, 5, 79, static_cast<uint32_t>(builtAt)));
  client.send(FrameType::KeepAlive, {});
  const auto ack = client.nextOther();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, FrameType::KeepAliveAck);

  const std::string older = startupRequest(0x0111, 0, 6, 80, static_cast<uint32_t>(builtAt - 86400));
  client.send(FrameType::Packet, older);
  const auto changed = client.nextOther();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(answersMirror(*changed, 0x0102, securitiesTable.size(), older));

  // A request the server does not serve yet gets no answer and leaves the connection up.
  client.send(FrameType::Packet, startupRequest(0x0201, 3, 4, 81, 0));
  client.send(FrameType::KeepAlive, {});
  const auto secondAck = client.nextOther();
  ASSERT_TRUE(secondAck);
  EXPECT_EQ(secondAck->type, FrameType::KeepAliveAck);
  EXPECT_TRUE(waitForLine("request 0x0201 from"));
}

TEST_F(QuoteServerTest, BarAndHistoryInformationRequestsAreAnsweredToTheView) {
  SimServer& server = start();
  TestClient client(server.localEndpoint());
  ASSERT_TRUE(client.login());
  KLineRequest first = makeFuturesKLineRequest(0x8943, 8, 60, server.market().marketOf({true, 0}), 0, 0, 0);
  first.viewId = 5;
  first.requesterTag = 0x1234;
  client.send(FrameType::Packet, first.bytes());
  const auto newest = client.nextOther();
  ASSERT_TRUE(newest);
  const auto a = parseKLineAnswer(newest->body);
  ASSERT_TRUE(a);
  EXPECT_EQ(newest->body.substr(2, 8), first.bytes().substr(2, 8)) << "view, tag and serial mirrored";
  EXPECT_EQ(a->count(), 60u);
  EXPECT_TRUE(a->hasTrailer);

  KLineRequest more = first;
  more.type = 0x8940;
  more.serial = 10;
  client.send(FrameType::Packet, more.bytes());
  const auto older = client.nextOther();
  ASSERT_TRUE(older);
  const auto b = parseKLineAnswer(older->body);
  ASSERT_TRUE(b);
  ASSERT_GT(b->count(), 0u);
  EXPECT_LT(b->bar(b->count() - 1).time, a->bar(0).time) << "a repeated request brings older bars";

  client.send(FrameType::Packet, buildHistoryInfoRequest(std::string("\x11" "600000", 7), 0, 0));
  const auto info = client.nextOther();
  ASSERT_TRUE(info);
  EXPECT_EQ(readPacketType(info->body), 0x0B21);
  EXPECT_TRUE(parseHistoryInfoAnswer(info->body));

  const WireInstrument futures = WireInstrument::fromFuturesIndex(server.market().marketOf({true, 0}), 0);
  std::string dayRequest = buildHistoryMinutesRequest(12, std::string(reinterpret_cast<const char*>(&futures), 7), 20240304);
  dayRequest[2] = 5;
  client.send(FrameType::Packet, dayRequest);
  const auto minutes = client.nextOther();
  ASSERT_TRUE(minutes);
  EXPECT_EQ(minutes->body.substr(2, 8), dayRequest.substr(2, 8));
  const auto day = parseHistoryMinutesAnswer(minutes->body);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->day, 20240304);
  EXPECT_FALSE(day->points.empty()) << "yesterday's minutes of the contract";
  EXPECT_TRUE(waitForLine("request 0x8943"));
}

TEST_F(QuoteServerTest, UserListFromTheProfileDecidesLogins) {
  const SimOptions options = fromProfile(
      "[Server]\r\nSourceId=9\r\nWelcome=欢迎使用模拟主站\r\n[Users]\r\ndemo=s3cret\r\n张三=密码1\r\n");
  SimServer& server = start(options);
  struct Case {
    std::string user, password;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"demo", "s3cret", true},
      {"DEMO", "s3cret", true},  // user ids match as profile keys do
      {utf8ToGbk("张三"), utf8ToGbk("密码1"), true},
      {"demo", "S3cret", false},
      {"demo", "s3cret ", false},
      {"demo", "", false},
      {"nobody", "s3cret", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    const std::string where = gbkToUtf8(c.user) + "/" + gbkToUtf8(c.password);
    TestClient client(server.localEndpoint());
    client.sendLogin(c.user, c.password);
    const auto answer = client.next();
    ASSERT_TRUE(answer) << where;
    if (c.accepted) {
      ASSERT_EQ(answer->type, FrameType::Accept) << where;
      EXPECT_EQ(decodeAccept(answer->body)->sourceId, 9) << where;
      // The welcome text follows every login as a server message.
      const auto welcome = client.next();
      ASSERT_TRUE(welcome) << where;
      EXPECT_EQ(readPacketType(welcome->body), 0x0C00) << where;
      EXPECT_EQ(u16At(welcome->body, 8), 0) << where;
      EXPECT_EQ(u32At(welcome->body, 10), welcome->body.size() - 14) << where;
      EXPECT_EQ(welcome->body.substr(14), utf8ToGbk("欢迎使用模拟主站")) << where;
    } else {
      ASSERT_EQ(answer->type, FrameType::Refuse) << where;
      EXPECT_EQ(answer->body, utf8ToGbk("用户名或密码错误!")) << where;
      EXPECT_TRUE(client.closedByServer()) << where;
      EXPECT_EQ(client.end(), TestClient::End::Eof) << where;  // closed, not reset: the text was read
    }
  }
  EXPECT_EQ(count("every login is accepted"), 0u);
  EXPECT_EQ(count("s3cret"), 0u);
  EXPECT_EQ(count("密码1"), 0u);
}

TEST_F(QuoteServerTest, ProtocolViolationsCloseTheConnectionAtOnce) {
  SimServer& server = start();
  const std::string login = encodeFrame(FrameType::Login, encodeLogin(LoginBody{436, 11, "demo", "pw"}).value());
  std::string badMagic = login;
  badMagic[1] = 'Y';
  std::string badLoginBody = encodeLogin(LoginBody{436, 11, "demo", "pw"}).value();
  badLoginBody[6] = 5;  // the user id length no longer adds up
  ByteWriter hugePacket;  // a PACKET header promising 1 MiB that never comes
  hugePacket.bytes(encodeFrame(FrameType::Packet, std::string(12, '\0')).substr(0, 4));
  hugePacket.u32(1u << 20);
  struct Case {
    const char* what;
    std::string bytes;
    bool acceptedFirst;
  };
  const std::vector<Case> cases = {
      {"keep-alive before LOGIN", encodeFrame(FrameType::KeepAlive, {}), false},
      {"packet header before LOGIN", hugePacket.release(), false},
      {"bad magic", badMagic, false},
      {"LOGIN lengths", encodeFrame(FrameType::Login, badLoginBody), false},
      {"second LOGIN", login + login, true},
      {"server frame from client", login + encodeFrame(FrameType::Accept, encodeAccept({})), true},
      {"unknown frame type", login + std::string("QZ\x7f\0\0\0\0\0", 8), true},
      // Refused from the header: the announced text never comes.
      {"REFUSE header from client", login + encodeFrame(FrameType::Refuse, std::string(4096, ' ')).substr(0, 8), true},
  };
  for (const auto& c : cases) {
    TestClient client(server.localEndpoint());
    client.sendRaw(c.bytes);
    if (c.acceptedFirst) {
      const auto accept = client.next();
      ASSERT_TRUE(accept) << c.what;
      EXPECT_EQ(accept->type, FrameType::Accept) << c.what;
    }
    EXPECT_FALSE(client.next()) << c.what;  // no answer, only the end
    EXPECT_TRUE(client.end() == TestClient::End::Eof || client.end() == TestClient::End::Reset) << c.what;
  }
}

TEST_F(QuoteServerTest, ControlDropClosesEveryClientOfItsOwnServerOnly) {
  SimServer& a = start();
  SimServer& partner = start();
  TestClient a1(a.localEndpoint()), a2(a.localEndpoint()), b1(partner.localEndpoint());
  ASSERT_TRUE(a1.login());
  ASSERT_TRUE(a2.login());
  ASSERT_TRUE(b1.login());
  ControlClient controlA(control(a)), controlB(control(partner));
  EXPECT_EQ(controlA.command("clients"), "ok 2");
  EXPECT_EQ(controlB.command("clients"), "ok 1");

  EXPECT_EQ(controlA.command("drop"), "ok 2");
  EXPECT_TRUE(a1.closedByServer());
  EXPECT_TRUE(a2.closedByServer());
  EXPECT_EQ(controlA.command("clients"), "ok 0");

  b1.send(FrameType::KeepAlive, {});
  const auto ack = b1.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, FrameType::KeepAliveAck);
  EXPECT_EQ(controlB.command("clients"), "ok 1");

  TestClient again(a.localEndpoint());  // dropping clients does not stop the server
  EXPECT_TRUE(again.login());
}

TEST_F(QuoteServerTest, ControlRefuseAndVersionActOnLaterLogins) {
  m_options.switches.minimumVersion = 437;  // as --announce-version 437
  SimServer& server = start();
  ControlClient control(QuoteServerTest::control(server));
  TestClient early(server.localEndpoint());
  const auto first = early.login();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->minimumVersion, 437u);
  EXPECT_EQ(first->blockingVersion, 436u);

  struct Step {
    std::string command;
    std::optional<std::string> refusal;  // UTF-8; none: accepted
    uint32_t minimum = 436, blocking = 436;
  };
  const std::vector<Step> steps = {
      {"refuse on", "主站暂停服务"},
      {"refuse on 系统维护中, 请稍候", "系统维护中, 请稍候"},
      {"refuse off", std::nullopt, 437, 436},
      {"version 438 437", std::nullopt, 438, 437},
      {"VERSION 436", std::nullopt, 436, 436},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(control.command(step.command), "ok") << step.command;
    TestClient client(server.localEndpoint());
    client.sendLogin("demo", "pw");
    const auto answer = client.next();
    ASSERT_TRUE(answer) << step.command;
    if (step.refusal) {
      ASSERT_EQ(answer->type, FrameType::Refuse) << step.command;
      EXPECT_EQ(answer->body, utf8ToGbk(*step.refusal)) << step.command;
      EXPECT_TRUE(client.closedByServer()) << step.command;
    } else {
      ASSERT_EQ(answer->type, FrameType::Accept) << step.command;
      const auto accept = decodeAccept(answer->body);
      EXPECT_EQ(accept->minimumVersion, step.minimum) << step.command;
      EXPECT_EQ(accept->blockingVersion, step.blocking) << step.command;
    }
  }
  // A client logged in before the refusal stays connected through it.
  early.send(FrameType::KeepAlive, {});
  const auto ack = early.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, FrameType::KeepAliveAck);
}

TEST_F(QuoteServerTest, ControlWithholdLeavesStartupRequestsUnanswered) {
  m_options.switches.withholdStartup = true;  // as --withhold-startup
  SimServer& server = start();
  ControlClient control(QuoteServerTest::control(server));
  TestClient client(server.localEndpoint());
  ASSERT_TRUE(client.login());
  for (uint16_t type : {0x0101, 0x0111, 0x8101}) {
    client.send(FrameType::Packet, startupRequest(type, 0, 1, 2, 0));
  }
  client.send(FrameType::KeepAlive, {});
  const auto ack = client.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, FrameType::KeepAliveAck);

  EXPECT_EQ(control.command("withhold off"), "ok");
  const std::string request = startupRequest(0x8101, 0, 1, 3, 0);
  client.send(FrameType::Packet, request);
  const auto answer = client.next();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answersMirror(*answer, 0x8101, server.market().futuresPacket().size(), request));

  EXPECT_EQ(control.command("withhold on"), "ok");
  client.send(FrameType::Packet, startupRequest(0x0101, 0, 1, 4, 0));
  client.send(FrameType::KeepAlive, {});
  const auto secondAck = client.nextOther();
  ASSERT_TRUE(secondAck);
  EXPECT_EQ(secondAck->type, FrameType::KeepAliveAck);
}

TEST_F(QuoteServerTest, ControlMessageAndBrokenFramesReachTheClients) {
  SimServer& server = start();
  ControlClient control(QuoteServerTest::control(server));
  TestClient client(server.localEndpoint());
  ASSERT_TRUE(client.login());
  TestClient notLoggedIn(server.localEndpoint());
  ASSERT_TRUE(waitForLine("connection from 127.0.0.1:" + std::to_string(notLoggedIn.socket().local_endpoint().port())));

  // Server messages go to logged-in clients only.
  EXPECT_EQ(control.command("message 今日 15:00 收市"), "ok 1");
  const auto message = client.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(readPacketType(message->body), 0x0C00);
  EXPECT_EQ(u32At(message->body, 10), message->body.size() - 14);
  EXPECT_EQ(message->body.substr(14), utf8ToGbk("今日 15:00 收市"));

  // Broken frames go to every connection.
  EXPECT_EQ(control.command("malformed"), "ok 2");
  EXPECT_FALSE(client.next());
  EXPECT_EQ(client.end(), TestClient::End::FramingError);
  EXPECT_EQ(client.decoder().error(), "bad frame magic");
  EXPECT_FALSE(notLoggedIn.next());
  EXPECT_EQ(notLoggedIn.end(), TestClient::End::FramingError);

  TestClient victim(server.localEndpoint());
  ASSERT_TRUE(victim.login());
  // The two clients above still hold their connections (the server leaves closing to them).
  EXPECT_EQ(control.command("truncated"), "ok 3");
  EXPECT_FALSE(victim.next());
  EXPECT_EQ(victim.end(), TestClient::End::Eof);
  ASSERT_TRUE(victim.decoder().bodyInProgress());
  EXPECT_LT(victim.decoder().pendingPresent(), victim.decoder().pendingTotal());
}

TEST_F(QuoteServerTest, LargeFramesGoOutInPiecesAndArriveWhole) {
  m_options.chunkThreshold = 1000;
  m_options.chunkSize = 256;
  m_options.chunkPauseMs = 1;
  SimServer& server = start();
  ControlClient control(QuoteServerTest::control(server));
  TestClient client(server.localEndpoint());
  ASSERT_TRUE(client.login());

  std::string text;
  for (int i = 0; i < 1200; ++i) text += i % 7 == 0 ? "行" : "q";
  EXPECT_EQ(control.command("message " + text), "ok 1");
  const auto message = client.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->body.substr(14), utf8ToGbk(text));
  // 8 frame bytes + 14 packet bytes + 1372 text bytes, in pieces of 256.
  EXPECT_EQ(count("sending 1394 bytes to"), 1u);
  EXPECT_EQ(count("in 6 pieces"), 1u);

  // What is queued behind a large frame still follows it.
  client.send(FrameType::KeepAlive, {});
  const auto ack = client.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, FrameType::KeepAliveAck);
}

TEST_F(QuoteServerTest, SilentClientIsDroppedAfterTheIdleTimeout) {
  m_options.idleTimeoutSeconds = 1;
  SimServer& server = start();
  TestClient client(server.localEndpoint());
  ASSERT_TRUE(client.login());
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(count("(silent for 1 s)"), 1u);
}

TEST_F(QuoteServerTest, ClientThatStopsReadingIsDroppedBeforeTheQueueGrowsWithoutEnd) {
  SimServer& server = start();
  TestClient client(server.localEndpoint(), 4096);
  ASSERT_TRUE(client.login());
  // Keep-alives whose acks the client never reads: 1.3 million of them, queued as 72 bytes each
  // and far more than the kernel holds for a 4 KiB receive buffer, pass the server's 64 MiB cap.
  std::string flood;
  for (int i = 0; i < 128 * 1024; ++i) flood += encodeFrame(FrameType::KeepAlive, {});
  asio::error_code error;
  for (int i = 0; i < 10 && !error; ++i) asio::write(client.socket(), asio::buffer(flood), error);
  EXPECT_TRUE(waitForLine("(does not read its answers)"));
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(QuoteServerTest, PastTheTotalSendLimitTheClientWithTheMostWaitingIsDropped) {
  // Each client may queue 64 MiB, but all of them together only 8 MiB here: several clients that
  // stop reading cannot make the server take a multiple of the per-client limit.
  m_options.queueLimitTotal = size_t{8} * 1024 * 1024;
  SimServer& server = start();
  const auto flood = [](TestClient& client, int frames, int writes) {
    std::string bytes;
    for (int i = 0; i < frames; ++i) bytes += encodeFrame(FrameType::KeepAlive, {});
    asio::error_code error;
    for (int i = 0; i < writes && !error; ++i) asio::write(client.socket(), asio::buffer(bytes), error);
  };
  // A stops reading with a little waiting for it (20 000 acks, at most 1.4 MiB as counted).
  TestClient modest(server.localEndpoint(), 4096);
  ASSERT_TRUE(modest.login());
  flood(modest, 20'000, 1);
  // B stops reading and keeps asking until the total is passed; it has the most waiting then.
  TestClient greedy(server.localEndpoint(), 4096);
  ASSERT_TRUE(greedy.login());
  flood(greedy, 128 * 1024, 10);
  EXPECT_TRUE(waitForLine("send queues passed 8 MiB together; this one had the most waiting"));
  EXPECT_TRUE(greedy.closedByServer());
  EXPECT_EQ(count("(does not read its answers)"), 0u);
  // A was not dropped: once it reads, its acks come, and a new keep-alive is answered.
  modest.send(FrameType::KeepAlive, {});
  int acks = 0;
  while (auto frame = modest.next()) {
    ASSERT_EQ(frame->type, FrameType::KeepAliveAck);
    if (++acks == 20'001) break;
  }
  EXPECT_EQ(acks, 20'001);
}

TEST_F(QuoteServerTest, ControlCommandsAnswerOneLineEach) {
  std::mutex mutex;
  std::condition_variable quitCalled;
  bool quit = false;
  SimServer server(m_options, m_real, m_log);
  server.setQuitHandler([&] {
    std::lock_guard lock(mutex);
    quit = true;
    quitCalled.notify_all();
  });
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  ControlClient control(QuoteServerTest::control(server));
  EXPECT_EQ(control.command("frobnicate"),
            "error: unknown command 'frobnicate' (drop, refuse, withhold, version, malformed, truncated, message, "
            "clients, price, quit, broker-drop, broker-fill-first, broker-duplicate, broker-delay, broker-refuse-inserts, "
            "broker-withhold, broker-refuse-queries, broker-status, broker-next-day, broker-state, broker-sessions, broker-order)");
  // Without a trade port there is no broker to act on.
  EXPECT_EQ(control.command("broker-state 10001"), "error: there is no broker front (start qzsim with --trade-port)");
  EXPECT_EQ(control.command("price zz9999 100"), "error: no futures contract zz9999");
  EXPECT_EQ(control.command("version x"), "error: usage: version N [BLOCK] (numbers in hundredths, 436 = 4.36)");
  EXPECT_EQ(control.command("clients\r"), "ok 0");  // a terminal's CR LF is one line end
  EXPECT_EQ(control.command("quit"), "ok");
  std::unique_lock lock(mutex);
  EXPECT_TRUE(quitCalled.wait_for(lock, kBound, [&] { return quit; }));
}

TEST_F(QuoteServerTest, ControlPortListensOnLoopbackOnlyAndStopsWithTheServer) {
  m_options.bindAddress = "::1";
  SimServer& server = start();
  const auto endpoint = control(server);
  EXPECT_EQ(endpoint.address().to_string(), "127.0.0.1");
  EXPECT_NE(endpoint.port(), 0);
  {
    ControlClient control(endpoint);
    EXPECT_EQ(control.command("clients"), "ok 0");
    server.stop();
    EXPECT_EQ(control.command("clients"), "(no reply)");
  }
  asio::io_context io;
  tcp::socket late(io);
  asio::error_code refused;
  late.connect(endpoint, refused);
  EXPECT_EQ(refused, asio::error::connection_refused);
}


// ---- pushes ---------------------------------------------------------------------------------

// What a push item names: futures or not, the market byte, the index it carries.
using Pushed = std::tuple<bool, uint8_t, uint16_t>;
Pushed pushedOf(const test::PushItem& item) { return {item.futures, item.market, item.index}; }

// The push identity of a securities entry of the 0x0102 tables (the index counts within its
// exchange) and its wire form; nothing when the key is not in the tables.
std::optional<std::pair<Pushed, WireInstrument>> securityIn(const std::string& tables, uint8_t market, std::string_view code) {
  const auto layout = parseZqInitLayout(tables);
  if (!layout) return std::nullopt;
  for (size_t i = 0; i < layout->codeEntries.count; ++i) {
    const std::string_view entry = layout->codeEntries.record(i);
    if (static_cast<uint8_t>(entry[0]) != market || entry.substr(1, 6) != code) continue;
    const size_t index = (market & 0xF0) == 0x10 ? i : i - layout->entryCount1x;
    return std::make_pair(Pushed{false, market, static_cast<uint16_t>(index)}, WireInstrument::fromCodeKey(market, code));
  }
  return std::nullopt;
}

class QuotePushTest : public QuoteServerTest {
 protected:
  QuotePushTest() { m_options.clock = {SimClockMode::AlwaysOpen, 0}; }  // the market always moves

  // Logs in and fetches both tables, as the terminal does before anything is pushed.
  void fetchTables(TestClient& client) {
    ASSERT_TRUE(client.login());
    client.send(FrameType::Packet, startupRequest(0x0101, 0, 1, 1, 0));
    const auto securities = client.nextOther();
    ASSERT_TRUE(securities);
    m_securities = securities->body;
    client.send(FrameType::Packet, startupRequest(0x8101, 0, 1, 2, 0));
    const auto futures = client.nextOther();
    ASSERT_TRUE(futures);
    m_futures = futures->body;
    for (const auto& [market, code] : {std::pair<uint8_t, const char*>{0x10, "000001"}, {0x20, "399001"}, {0x10, "000300"}}) {
      const auto slot = securityIn(m_securities, market, code);
      ASSERT_TRUE(slot) << code;
      m_initialSlots.insert(slot->first);
    }
  }

  std::string m_securities, m_futures;
  std::set<Pushed> m_initialSlots;  // pushed without being asked
};

TEST_F(QuotePushTest, ASubscriptionIsPushedFullFirstThenIncrementallyAndNothingElse) {
  SimServer& server = start();
  TestClient client(server.localEndpoint());
  fetchTables(client);
  const auto layout = parseZqInitLayout(m_securities);
  ASSERT_TRUE(layout);
  const std::string_view entry = layout->codeEntries.record(layout->entryCount1x + 20);  // a Shenzhen stock
  const auto stock = securityIn(m_securities, static_cast<uint8_t>(entry[0]), entry.substr(1, 6));
  ASSERT_TRUE(stock);
  // The nearest month of the first variety: a busy contract.
  const auto futures = parseQhInitLayout(m_futures);
  ASSERT_TRUE(futures);
  const uint8_t contractMarket = static_cast<uint8_t>(futures->futuresRecords.record(0)[0]);
  const Pushed contract{true, contractMarket, 0};

  const std::vector<WireInstrument> watch = {stock->second, WireInstrument::fromFuturesIndex(contractMarket, 0)};
  client.send(FrameType::Packet, buildPushSubscription(0, {}, watch));
  std::set<Pushed> expected = m_initialSlots;
  expected.insert(stock->first);
  expected.insert(contract);

  std::set<Pushed> seenFull;
  std::map<Pushed, int> incremental;
  for (int packets = 0; packets < 400; ++packets) {
    if (seenFull == expected && incremental[contract] >= 3 && incremental[stock->first] >= 1) break;
    const auto frame = client.next();
    ASSERT_TRUE(frame);
    const auto items = test::readPushItems(frame->body);
    ASSERT_TRUE(items) << "only pushes arrive, each well formed";
    for (const auto& item : *items) {
      const Pushed what = pushedOf(item);
      ASSERT_TRUE(expected.contains(what)) << "pushed without a subscription: " << int(item.market) << "/" << item.index;
      if (item.full()) {
        seenFull.insert(what);
        continue;
      }
      ASSERT_TRUE(seenFull.contains(what)) << "an incremental item before the full snapshot";
      EXPECT_TRUE(item.mask & (1u << 31)) << "every change carries its time";
      ++incremental[what];
    }
  }
  EXPECT_EQ(seenFull, expected);
  EXPECT_GE(incremental[contract], 3);
  EXPECT_GE(incremental[stock->first], 1);
  EXPECT_TRUE(waitForLine("watch list of 2"));
}

TEST_F(QuotePushTest, RowRequestsAreAnsweredAndPushedUntilTheirPageGoes) {
  SimServer& server = start();
  TestClient client(server.localEndpoint());
  fetchTables(client);
  const auto first = securityIn(m_securities, 0x10, "000016");
  const auto second = securityIn(m_securities, 0x20, "399006");
  ASSERT_TRUE(first && second);
  const uint8_t contractMarket = static_cast<uint8_t>(parseQhInitLayout(m_futures)->futuresRecords.record(1)[0]);
  const Pushed contract{true, contractMarket, 1};
  const std::vector<WireInstrument> rows = {first->second, second->second,
                                            WireInstrument::fromFuturesIndex(contractMarket, 1),
                                            WireInstrument::fromCodeKey(0x11, "000000")};  // not listed
  std::string request = buildReportRowsRequest(true, false, 91, rows);
  setPacketViewAndTag(request, 0x0102, 0x5500AA);
  client.send(FrameType::Packet, request);
  const std::set<Pushed> rowSet = {first->first, second->first, contract};

  std::set<Pushed> answered;
  for (;;) {
    const auto frame = client.next();
    ASSERT_TRUE(frame);
    if (readPacketType(frame->body) == 0x03A0) {
      EXPECT_TRUE(answersMirror(*frame, 0x03A0, 12, request));
      break;
    }
    const auto items = test::readPushItems(frame->body);
    ASSERT_TRUE(items);
    for (const auto& item : *items) {
      if (rowSet.contains(pushedOf(item))) {
        EXPECT_TRUE(item.full()) << "rows are answered with full snapshots";
        answered.insert(pushedOf(item));
      }
    }
  }
  EXPECT_EQ(answered, rowSet) << "the answer comes after the rows' values";

  // The rows go on being pushed while their page is open...
  bool rowChanged = false;
  for (int packets = 0; packets < 200 && !rowChanged; ++packets) {
    const auto frame = client.next();
    ASSERT_TRUE(frame);
    const auto items = test::readPushItems(frame->body);
    ASSERT_TRUE(items);
    for (const auto& item : *items) rowChanged = rowChanged || pushedOf(item) == contract;
  }
  EXPECT_TRUE(rowChanged);

  // ... and stop once the page ids in use no longer name it.
  ByteWriter pages;
  pages.u16(0x5000);
  pages.zeros(8);
  pages.u16(1);
  pages.u16(0x0107);
  client.send(FrameType::Packet, pages.release());
  client.send(FrameType::KeepAlive, {});
  ASSERT_EQ(client.nextOther()->type, FrameType::KeepAliveAck);
  for (int packets = 0; packets < 12; ++packets) {
    const auto frame = client.next();
    ASSERT_TRUE(frame);
    const auto items = test::readPushItems(frame->body);
    ASSERT_TRUE(items);
    for (const auto& item : *items) {
      EXPECT_TRUE(m_initialSlots.contains(pushedOf(item))) << int(item.market) << "/" << item.index;
    }
  }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

TEST_F(QuoteServerTest, NewsRequestsAreAnsweredAndLiveTitlesGoToClientsThatCaughtUp) {
  SimServer& server = start();
  TestClient reader(server.localEndpoint());
  ASSERT_TRUE(reader.login());
  std::string catchUp = buildNewsCatchUpRequest(21, 550, 0);
  catchUp[2] = 9;  // a view id, mirrored
  reader.send(FrameType::Packet, catchUp);
  size_t titles = 0;
  uint32_t last = 550;
  bool live = false;
  while (!live) {
    const auto frame = reader.nextOther();
    ASSERT_TRUE(frame);
    const auto run = parseNewsTitles(frame->body);
    ASSERT_TRUE(run) << "only title packets come";
    for (size_t i = 0; i < run->count; ++i) {
      EXPECT_EQ(run->at(i).sequence, ++last);
    }
    if (readPacketType(frame->body) == kPktNewsTitles) {
      live = true;
    } else {
      EXPECT_EQ(frame->body.substr(2, 8), catchUp.substr(2, 8));
      EXPECT_LE(run->count, SimNews::kTitlesPerPacket);
      titles += run->count;
    }
  }
  EXPECT_GE(titles, 50u) << "the 50 earlier titles after 550";

  // Another client asks only for a text: it gets the answer and no live titles.
  TestClient other(server.localEndpoint());
  ASSERT_TRUE(other.login());
  // The same seed makes the same news here.
  const SimNews news(m_options.seed, fromChinaTime(2024, 3, 5, 9, 31, 7));
  const int16_t category = news.categoryOf(560);
  const std::string request = buildNewsTextBySequenceRequest(33, 560, category);
  other.send(FrameType::Packet, request);
  const auto answer = other.nextOther();
  ASSERT_TRUE(answer);
  const auto text = parseNewsText(answer->body);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->serial, 33);
  std::string plain(text->text);
  scrambleNewsText(defaultNewsCipher(), plain, 560);
  EXPECT_NE(gbkToUtf8(plain).find(gbkToUtf8(news.plainTitle(560))), std::string::npos);
  EXPECT_TRUE(waitForLine("request 0x6A08"));
}

}  // namespace
}  // namespace qz
