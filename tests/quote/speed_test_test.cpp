// "找最快主站": the probe datagrams, the choice of the best server, the worker with its ten passes
// against UDP responders on loopback, and the login dialog's handling of a running test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "quote/login_dialog.h"
#include "quote/session_ui.h"
#include "quote/transport/best_server.h"
#include "quote/transport/speed_probe.h"
#include "quote/transport/speed_test.h"
#include "quote/transport/transport.h"
#include "quote/transport/udp_test_speed.h"
#include "quote/udp_responder.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::UdpResponder;

constexpr auto kWait = 10s;  // bounded waits: a loaded machine is slow, a hung test still ends

// ---------------------------------------------------------------- datagrams

TEST(SpeedProbe, ProbeLayoutAndReplyRoundTrip) {
  // Encoding these three values gives a fixed 64-byte datagram.
  const std::string probe = encodeProbe(SpeedProbe{0x01020304, 7, 3});
  ASSERT_EQ(probe.size(), 64u);
  // After a fixed four-byte start come the second value (7) as four little-endian bytes, the third
  // value (3) as two, and the first value as four bytes, lowest first. The remaining 50 bytes are
  // zero.
  const std::string head("\xFB\xFC\xFD\xFE" "\x07\0\0\0" "\x03\0" "\x04\x03\x02\x01", 14);
  EXPECT_EQ(probe.substr(0, 14), head);
  EXPECT_EQ(probe.substr(14), std::string(50, '\0'));
  EXPECT_EQ(decodeProbe(probe), (SpeedProbe{0x01020304, 7, 3}));

  // A reply is 32 bytes holding the probe's three values plus two more numbers, with the two-byte
  // "QZ" mark at offset 14.
  const SpeedProbeReply reply{SpeedProbe{0xFFFFFFF0, 2, 10}, 500, 123};
  const std::string bytes = encodeProbeReply(reply);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(14, 2), "QZ");
  EXPECT_EQ(decodeProbeReply(bytes), reply);
  EXPECT_EQ(decodeProbeReply(bytes + "later fields"), reply);  // a longer reply still reads
}

TEST(SpeedProbe, MalformedDatagramsAreRefused) {
  const std::string probe = encodeProbe(SpeedProbe{99, 1, 1});
  std::string badComplement = probe;
  badComplement[0] ^= 1;
  // decodeProbe takes exactly 64 bytes, so one byte short or one byte long is refused. So is a
  // single bit flipped in byte 0.
  EXPECT_FALSE(decodeProbe(probe.substr(0, 63)));
  EXPECT_FALSE(decodeProbe(probe + '\0'));
  EXPECT_FALSE(decodeProbe(badComplement));

  const std::string reply = encodeProbeReply(SpeedProbeReply{SpeedProbe{99, 1, 1}, 0, 0});
  std::string noMark = reply;
  noMark[14] = 'X';
  std::string badEcho = reply;
  badEcho[10] ^= 1;
  // 23 bytes are too few for a reply. A reply without the mark, or with a bit flipped in byte 10,
  // is refused too.
  EXPECT_FALSE(decodeProbeReply(reply.substr(0, 23)));
  EXPECT_FALSE(decodeProbeReply(noMark));
  EXPECT_FALSE(decodeProbeReply(badEcho));
  EXPECT_FALSE(decodeProbeReply(""));
}

// ---------------------------------------------------------------- the choice

ST_TestSpeedResult result(uint16_t replies, double averageMs, uint32_t capacity, uint32_t load) {
  // Value-initialised so that the fields not set below, passMask and probeStatus among them, start
  // at zero.
  ST_TestSpeedResult r{};
  r.replies = replies;
  r.averageMs = averageMs;
  r.capacity = capacity;
  r.load = load;
  return r;
}

TEST(SpeedResultRecord, FieldsSitWhereTheDialogReadsThem) {
  ST_TestSpeedResult r{};
  r.replies = 0x0A0B;
  r.capacity = 0x01020304;
  r.load = 0x05060708;
  r.averageMs = 12.5;
  // The record is read as raw bytes: replies at offset 4 with its low byte first, capacity at 8,
  // load at 12, and the average as an 8-byte double at 16.
  unsigned char raw[25];
  std::memcpy(raw, &r, sizeof raw);
  EXPECT_EQ(raw[4], 0x0B);
  EXPECT_EQ(raw[8], 0x04);
  EXPECT_EQ(raw[12], 0x08);
  double average = 0;
  std::memcpy(&average, raw + 16, 8);
  EXPECT_EQ(average, 12.5);
}

struct ChoiceCase {
  const char* what;
  std::vector<ST_TestSpeedResult> results;
  std::optional<size_t> expected;
};

TEST(BestServer, ChoosesByTheRules) {
  // The rows show these rules. A server needs replies, and it is full when capacity is nonzero and
  // load is at least capacity. T is the fastest average among the usable servers, and one with an
  // average below 1.05 T and strictly fewer users wins. Example: T = 100 gives a limit of 105, so
  // 104.9 with 10 users beats 100 with 500 users, while 105 does not. Among several in the band,
  // the one with the fewest users wins, and ties keep the earlier index.
  const ChoiceCase cases[] = {
      {"no servers", {}, std::nullopt},
      {"no replies", {result(0, 0, 0, 0), result(0, 0, 0, 0)}, std::nullopt},
      {"all full", {result(10, 20, 100, 100), result(10, 30, 50, 80)}, std::nullopt},
      {"fastest alone", {result(10, 50, 0, 5), result(10, 20, 0, 9), result(0, 0, 0, 0)}, 1},
      {"below 1.05 T with fewer users wins", {result(10, 100, 1000, 500), result(10, 104.9, 1000, 10)}, 1},
      {"at 1.05 T it does not", {result(10, 100, 1000, 500), result(10, 105, 1000, 10)}, 0},
      {"more users never win", {result(10, 100, 1000, 5), result(10, 101, 1000, 50)}, 0},
      {"the least loaded in the band wins", {result(10, 100, 0, 50), result(10, 102, 0, 20), result(10, 103, 0, 10)}, 2},
      {"equal times: the first", {result(10, 40, 0, 7), result(10, 40, 0, 7)}, 0},
      {"equal smaller loads: the first", {result(10, 40, 0, 9), result(10, 41, 0, 3), result(10, 41.5, 0, 3)}, 1},
      {"a full fastest is skipped", {result(10, 10, 100, 100), result(10, 60, 100, 99)}, 1},
      {"a full one in the band is skipped", {result(10, 100, 0, 50), result(10, 101, 10, 10)}, 0},
      {"capacity 0 is unlimited", {result(10, 30, 0, 4000000000u)}, 0},
      // The band is 5 % of T, however small T is: at T = 0 the fastest keeps the choice.
      {"no band at T = 0", {result(10, 0, 0, 50), result(10, 0.4, 0, 5)}, 0},
  };
  // chooseBestServer returns an index into results, or nullopt when no server qualifies.
  for (const auto& c : cases) {
    EXPECT_EQ(chooseBestServer(c.results), c.expected) << c.what;
  }
}

// ---------------------------------------------------------------- the worker

// The dialog's window as far as the worker knows it: keeps 1147 and 1151.
class NotifyRecorder : public Window {
 public:
  using Window::Window;
  // Only the end-of-test and results-update messages are kept. The end message's wparam is
  // recorded: the tests expect 1 after a completed or stopped run and 0 after a failed first pass.
  int64_t onMessage(const Message& message) override {
    if (message.id == kWmSpeedTestDone) done.push_back(message.wparam);
    if (message.id == kWmSpeedResults) ++updates;
    return 0;
  }
  std::vector<uint64_t> done;
  int updates = 0;
};

// Members are built in order, so the loop exists before the window that registers with it. The
// loop's clock is manual, which is why pumpUntil takes its deadline from steady_clock.
struct WorkerFixture : ::testing::Test {
  ManualClock clock;
  MessageLoop loop{clock};
  NotifyRecorder window{loop};

  // processPosted delivers the worker's posted messages to the window on this thread.
  // waitForPosted then sleeps for up to 10 ms or until more arrive.
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      loop.processPosted();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.waitForPosted(10);
    }
  }
};

TEST_F(WorkerFixture, TenPassesReachEveryServerButTheOneWithoutPortPlusOne) {
  // The two numbers are what the responder reports back, as the capacity and load checks below
  // show.
  UdpResponder quick(100, 40);
  UdpResponder silent(0, 0);
  silent.setSilent(true);
  // Port 65535 has no port+1 for probing, so this server is marked kProbeImpossible and never
  // probed.
  std::vector<ServerEntry> servers{{"甲", "127.0.0.1", quick.quotePort()},
                                   {"无端口", "127.0.0.1", 65535},
                                   {"不应答", "127.0.0.1", silent.quotePort()}};
  std::vector<ST_TestSpeedResult> store(servers.size());
  ST_TestSpeedResult* array = store.data();
  // The worker writes results through the pointer to array, so store must outlive udp and the
  // test.
  CUdpTestSpeed udp(&array, static_cast<int>(store.size()), window.handle(), loop);
  SpeedTest test(udp, loop, window.handle());
  ASSERT_TRUE(test.start(servers));
  EXPECT_FALSE(test.start(servers));  // refused while one runs
  ASSERT_TRUE(pumpUntil([&] { return !window.done.empty(); }));
  // One end message with wparam 1: all ten passes ran.
  EXPECT_EQ(window.done, std::vector<uint64_t>{1});
  test.stop();  // joined: the late replies are in

  // Every probe went out; replies may be late on a loaded machine, but each counts once.
  const auto results = udp.results();
  EXPECT_GE(results[0].replies, 1);
  // passMask has one bit per answered pass, bits 0 to 9. replies must equal its bit count, which
  // shows that a late duplicate is not counted twice.
  EXPECT_EQ(results[0].replies, std::popcount(static_cast<unsigned>(results[0].passMask)));
  EXPECT_EQ(results[0].passMask & ~0x03FF, 0);
  EXPECT_EQ(results[0].capacity, 100u);
  EXPECT_EQ(results[0].load, 40u);
  EXPECT_EQ(results[1].replies, 0);
  EXPECT_EQ(results[1].probeStatus, kProbeImpossible);
  EXPECT_EQ(results[2].replies, 0);
  EXPECT_EQ(results[2].probeStatus, kProbeSent);
  // Each responder received exactly one probe per pass, ten in all, whether or not it answered.
  EXPECT_EQ(quick.probes(), 10);
  EXPECT_EQ(silent.probes(), 10);
  EXPECT_GE(window.updates, 1);
  // Only server 0 replied, so it is the choice.
  EXPECT_EQ(chooseBestServer(results), 0u);

  // A second test starts from zero rather than adding to the first.
  window.done.clear();
  ASSERT_TRUE(test.start(servers));
  ASSERT_TRUE(pumpUntil([&] { return !window.done.empty(); }));
  test.stop();
  EXPECT_GE(udp.results()[0].replies, 1);
  // replies stay at most 10 because the counts restart. The responder's own probe counter does not
  // restart, so it reaches 20.
  EXPECT_LE(udp.results()[0].replies, 10);
  EXPECT_EQ(quick.probes(), 20);
}

TEST_F(WorkerFixture, NothingToTestIsRefused) {
  ST_TestSpeedResult* array = nullptr;
  CUdpTestSpeed udp(&array, 0, window.handle(), loop);
  SpeedTest test(udp, loop, window.handle());
  // With zero slots, both an empty list and a one-server list are refused, and no state or results
  // change.
  EXPECT_FALSE(test.start({}));
  EXPECT_FALSE(test.start({{"甲", "127.0.0.1", 7709}}));  // more servers than slots: none fits
  EXPECT_EQ(test.state(), kSpeedTestIdle);
  EXPECT_TRUE(udp.results().empty());
}

TEST_F(WorkerFixture, ASlowFirstPassFailsAndAStopSucceeds) {
  UdpResponder server(0, 0);
  const std::vector<ServerEntry> servers{{"甲", "127.0.0.1", server.quotePort()}};
  std::vector<ST_TestSpeedResult> store(1);
  ST_TestSpeedResult* array = store.data();
  CUdpTestSpeed udp(&array, 1, window.handle(), loop);
  SpeedTest test(udp, loop, window.handle());

  // With a limit of 0 ms every first pass is too slow, so the run fails with wparam 0 after
  // sending just one probe.
  test.setFirstPassLimit(0ms);  // any first pass is too slow now
  ASSERT_TRUE(test.start(servers));
  ASSERT_TRUE(pumpUntil([&] { return !window.done.empty(); }));
  EXPECT_EQ(window.done, std::vector<uint64_t>{0});
  test.stop();
  EXPECT_EQ(server.probes(), 1);  // ended after the first pass

  window.done.clear();
  test.setFirstPassLimit(SpeedTest::kFirstPassLimit);
  ASSERT_TRUE(test.start(servers));
  // A stop requested right after start ends the run as a success (wparam 1), and the state returns
  // to idle once the end message is processed.
  test.requestStop();
  EXPECT_EQ(test.state(), kSpeedTestStopRequested);
  ASSERT_TRUE(pumpUntil([&] { return !window.done.empty(); }));
  EXPECT_EQ(window.done, std::vector<uint64_t>{1});
  EXPECT_EQ(test.state(), kSpeedTestIdle);
  test.stop();
}

TEST(SpeedTestPacing, LongListsSendSeveralProbesPerGap) {
  struct Case {
    int servers;
    std::chrono::milliseconds spread;
    int perGap;
  } cases[] = {
      {1, SpeedTest::kPassSpread, 1},    {100, SpeedTest::kPassSpread, 1}, {101, SpeedTest::kPassSpread, 2},
      {400, SpeedTest::kPassSpread, 4},  {1000, SpeedTest::kPassSpread, 10}, {500, 100ms, 50},
      {3, 5ms, 3},  // a spread shorter than one gap sends the whole pass at once
  };
  // The cases fit ceil(servers / gaps), where gaps is the spread counted in 10 ms steps. The
  // default spread gives 100 gaps, so 101 servers need 2 per gap, and 500 servers over 100 ms (10
  // gaps) need 50 per gap.
  for (const auto& c : cases)
    EXPECT_EQ(SpeedTest::probesPerGap(c.servers, c.spread), c.perGap) << c.servers << " servers";
}

TEST_F(WorkerFixture, AFirstPassOverFiveHundredServersEndsInTime) {
  // 500 servers at one probe per 10 ms would need 5 s for a pass, past the 4-second limit that
  // tells a firewall holding the sends: with the defaults the pass now takes about one second.
  UdpResponder server(0, 0);
  server.setSilent(true);
  // All 500 entries name the same silent responder, so every probe goes unanswered and only the
  // pacing is measured.
  const std::vector<ServerEntry> servers(500, ServerEntry{"甲", "127.0.0.1", server.quotePort()});
  std::vector<ST_TestSpeedResult> store(servers.size());
  ST_TestSpeedResult* array = store.data();
  CUdpTestSpeed udp(&array, static_cast<int>(store.size()), window.handle(), loop);
  SpeedTest test(udp, loop, window.handle());
  ASSERT_TRUE(test.start(servers));
  // The second pass has begun once the progress passed a tenth; the first pass was judged then.
  ASSERT_TRUE(pumpUntil([&] { return test.progress() > 0.1 || !window.done.empty(); }));
  test.requestStop();
  ASSERT_TRUE(pumpUntil([&] { return !window.done.empty(); }));
  // wparam 1 shows that the first pass finished within its limit, since a slow first pass would
  // have ended the run with 0.
  EXPECT_EQ(window.done, std::vector<uint64_t>{1});
  test.stop();
  EXPECT_GE(server.probes(), 1);
}

// ---------------------------------------------------------------- the login dialog

struct LoopTransport : Transport {
  explicit LoopTransport(MessageLoop& l) : loop(l) {}
  MessageLoop& loop;
  fs::path profilePath;
  std::vector<int> newPorts;  // the list the options dialog writes, when not empty
  bool init(const fs::path&) override { return true; }
  bool connect(const ConnectParams&) override { return false; }
  void sendData(uint32_t, std::string_view) override {}
  void disconnect(uint32_t) override {}
  void closeAll() override {}
  void sendAliveSign() override {}
  bool setCommOptions(const std::string& section) override {
    if (newPorts.empty()) return false;
    ProfileFile p(profilePath);
    p.setInt(section, "可选站数", static_cast<int>(newPorts.size()));
    for (size_t i = 0; i < newPorts.size(); ++i) {
      p.setString(section, "Name" + std::to_string(i), "新" + std::to_string(i));
      p.setString(section, "Address" + std::to_string(i), "127.0.0.1");
      p.setInt(section, "Port" + std::to_string(i), newPorts[i]);
    }
    return p.save();
  }
  MessageLoop* messageLoop() const override { return &loop; }
};

struct NoUi : SessionUi {
  // Returning false from runLoginDialog makes the dialog here driven only by direct calls.
  bool runLoginDialog(LoginDialog&) override { return false; }
  void showConnectingDialog(const ConnectingDialogState*) override {}
  void showServerMessage(const std::string&) override {}
  void closeServerMessage() override {}
  void showTextWindow(const std::string&, const std::string&) override {}
};

// Counts how many progress windows were opened and closed and records each selection and failure
// text, for the assertions.
struct RecordingView : LoginDialogView {
  std::vector<int> selections;
  int opened = 0, closed = 0;
  std::vector<std::string> failures;
  void selectionChanged(int index) override { selections.push_back(index); }
  void openSpeedTestProgress() override { ++opened; }
  void closeSpeedTestProgress() override { ++closed; }
  void showSpeedTestFailed(const std::string& text) override { failures.push_back(text); }
};

struct DialogFixture : WorkerFixture {
  // The folder name uses the process id and the test name. It is set when the fixture is built,
  // before SetUp clears and creates it.
  fs::path home = fs::temp_directory_path() / ("qz_speed_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  LoopTransport transport{loop};
  NoUi ui;
  RecordingView view;
  ProfileFile profile;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    transport.profilePath = home / "qzterm.ini";
  }
  void TearDown() override { fs::remove_all(home); }

  // Builds a GBK profile with the servers on loopback and 当前站=0. extra is appended inside the same
  // section, and the fixture's profile is reloaded from the file.
  void writeServers(const std::vector<int>& ports, const std::string& extra = "") {
    std::string ini = "[行情主站]\r\n可选站数=" + std::to_string(ports.size()) + "\r\n";
    for (size_t i = 0; i < ports.size(); ++i) {
      ini += "Name" + std::to_string(i) + "=主站" + std::to_string(i + 1) + "\r\nAddress" + std::to_string(i) +
             "=127.0.0.1\r\nPort" + std::to_string(i) + "=" + std::to_string(ports[i]) + "\r\n";
    }
    ini += "当前站=0\r\n" + extra;
    ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
    profile.load(home / "qzterm.ini");
  }
  bool pumpUntilDone(LoginDialog& dialog) {
    // The test counts as finished once the dialog is idle and every progress window it opened has
    // been closed again.
    return pumpUntil([&] { return dialog.speedTestState() == kSpeedTestIdle && view.closed >= view.opened; });
  }
};

// Loopback round trips are at the mercy of the machine's scheduler, so the servers passed over
// are full here; the rule among servers about as fast is the table's business (BestServer).
TEST_F(DialogFixture, TheFirstOpeningTestsByItselfAndPicksTheServerWithRoom) {
  // busy reports load equal to capacity and full reports more users than room, so only quiet,
  // index 2, has space.
  UdpResponder busy(800, 800);
  UdpResponder full(100, 150);
  UdpResponder quiet(1000, 30);
  writeServers({busy.quotePort(), full.quotePort(), quiet.quotePort()});
  {
    LoginDialog dialog(profile, transport, ui, home);
    dialog.open(&view);
    EXPECT_EQ(view.opened, 1);
    // TestSpeed=1 is in the file as soon as open starts the automatic test, before the test ends.
    EXPECT_EQ(ProfileFile(home / "qzterm.ini").getInt("行情主站", "TestSpeed", 0), 1);
    ASSERT_TRUE(pumpUntilDone(dialog));
    ASSERT_TRUE(pumpUntil([&] { return dialog.selected() == 2; })) << "selected " << dialog.selected();
    EXPECT_EQ(view.selections.back(), 2);
    EXPECT_TRUE(view.failures.empty());
    EXPECT_EQ(view.closed, 1);
    // With no test running, onConnect returns true, and by the time the dialog is destroyed the
    // file holds the new choice.
    EXPECT_TRUE(dialog.onConnect());
  }
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getInt("行情主站", "当前站"), 2);

  // With "TestSpeed" written, the next opening leaves the servers alone.
  const int probes = quiet.probes();
  profile.load(home / "qzterm.ini");
  LoginDialog again(profile, transport, ui, home);
  RecordingView quietView;
  again.open(&quietView);
  // TestSpeed is now present, so opening starts no test, opens no progress window and sends no
  // probes.
  EXPECT_EQ(quietView.opened, 0);
  EXPECT_EQ(again.speedTestState(), kSpeedTestIdle);
  EXPECT_EQ(quiet.probes(), probes);
}

TEST_F(DialogFixture, AllServersFullLeavesTheSelectionAlone) {
  // a reports 50 of 50 and b reports 12 over 10, so both are full. The test succeeds but nothing
  // is chosen, and selectionChanged is never called.
  UdpResponder a(50, 50);
  UdpResponder b(10, 12);
  writeServers({a.quotePort(), b.quotePort()}, "TestSpeed=1\r\n");
  profile.setInt("行情主站", "当前站", 1);
  LoginDialog dialog(profile, transport, ui, home);
  dialog.open(&view);
  ASSERT_TRUE(dialog.onTestSpeed());
  ASSERT_TRUE(pumpUntilDone(dialog));
  EXPECT_GE(dialog.speedTestResults()[0].replies, 1);
  EXPECT_EQ(dialog.selected(), 1);
  EXPECT_TRUE(view.selections.empty());
}

TEST_F(DialogFixture, OkOrCancelDuringATestStopItAndKeepTheDialogOpen) {
  UdpResponder server(0, 0);
  writeServers({server.quotePort()}, "TestSpeed=1\r\n");
  LoginDialog dialog(profile, transport, ui, home);
  dialog.open(&view);
  // The same steps run for OK and for Cancel. While a test runs, each press only requests a stop
  // and returns false, which keeps the dialog open.
  for (auto press : {&LoginDialog::onConnect, &LoginDialog::onCancel}) {
    ASSERT_TRUE(dialog.onTestSpeed());
    EXPECT_FALSE(dialog.onTestSpeed());  // one test at a time
    EXPECT_FALSE((dialog.*press)());
    EXPECT_EQ(dialog.speedTestState(), kSpeedTestStopRequested);
    ASSERT_TRUE(pumpUntilDone(dialog));
    EXPECT_TRUE(view.failures.empty());  // a stopped test is not a failure
  }
  // With no test running, both buttons return true.
  EXPECT_TRUE(dialog.onCancel());
  EXPECT_TRUE(dialog.onConnect());
}

TEST_F(DialogFixture, ASlowFirstPassShowsTheFirewallMessage) {
  UdpResponder server(0, 0);
  writeServers({server.quotePort()}, "TestSpeed=1\r\n");
  LoginDialog dialog(profile, transport, ui, home);
  // The limit is set before open, so the dialog passes it on to the test it starts.
  dialog.setSpeedTestFirstPassLimit(0ms);
  dialog.open(&view);
  ASSERT_TRUE(dialog.onTestSpeed());
  ASSERT_TRUE(pumpUntilDone(dialog));
  ASSERT_EQ(view.failures.size(), 1u);
  EXPECT_EQ(view.failures[0],
            "“找最快主站”失败! 请检查您的防火墙设置:\r\n本系统测速还需使用比主站端口大1的UDP端口\r\n\r\n"
            "如果您的防火墙刚设置过,请重新“找最快主站”");
  EXPECT_EQ(view.closed, 1);
}

TEST_F(DialogFixture, WithoutServersThereIsNoTest) {
  writeServers({});
  LoginDialog dialog(profile, transport, ui, home);
  dialog.open(&view);
  EXPECT_FALSE(dialog.canTestSpeed());
  EXPECT_FALSE(dialog.onTestSpeed());
  EXPECT_EQ(view.opened, 0);
  // With no servers no test starts, so TestSpeed is not written either.
  EXPECT_FALSE(ProfileFile(home / "qzterm.ini").hasKey("行情主站", "TestSpeed"));
  EXPECT_TRUE(dialog.speedTestResults().empty());
}

TEST_F(DialogFixture, TheWorkerIsJoinedBeforeTheDialogGoes) {
  UdpResponder server(0, 0);
  writeServers({server.quotePort()}, "TestSpeed=1\r\n");
  {
    LoginDialog dialog(profile, transport, ui, home);
    dialog.open(&view);
    ASSERT_TRUE(dialog.onTestSpeed());
  }
  // Were the worker still running, it would go on probing (through freed objects).
  const int probes = server.probes();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(server.probes(), probes);
  loop.processPosted();  // its 1147 goes to a window that no longer exists: dropped
}

TEST_F(DialogFixture, ChangedCommOptionsEndTheTestBeforeTheListIsRefilled) {
  UdpResponder first(0, 0);
  UdpResponder second(0, 0);
  UdpResponder third(0, 0);
  writeServers({first.quotePort()}, "TestSpeed=1\r\n");
  LoginDialog dialog(profile, transport, ui, home);
  dialog.open(&view);
  ASSERT_TRUE(dialog.onTestSpeed());
  transport.newPorts = {second.quotePort(), third.quotePort()};
  // onCommOptions stops and joins the running test before it reloads the rows. The results are
  // resized to the two new servers.
  dialog.onCommOptions();
  EXPECT_EQ(dialog.speedTestState(), kSpeedTestIdle);  // stopped and joined
  ASSERT_EQ(dialog.rows().size(), 2u);
  ASSERT_EQ(dialog.speedTestResults().size(), 2u);
  const int firstProbes = first.probes();
  ASSERT_TRUE(dialog.onTestSpeed());
  ASSERT_TRUE(pumpUntilDone(dialog));
  dialog.close();
  // After the refill, the old server gets no more probes, and the new test sends third its ten.
  EXPECT_EQ(first.probes(), firstProbes);
  EXPECT_GE(dialog.speedTestResults()[1].replies, 1);
  EXPECT_EQ(third.probes(), 10);
}

}  // namespace
}  // namespace qz
