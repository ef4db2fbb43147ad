// The bar history of a futures contract end to end: the simulator's quote server on a loopback
// port, the terminal's TcpTransport and QuoteSession in front of a chart's KLineHistory. Day and
// five-minute bars are fetched, the day file is written as the after-hours conversion leaves it,
// and after a restart (new objects over the same home) the chart asks only for the missing days
// and writes them back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "chart/kline_history.h"
#include "chart_test_support.h"
#include "market/startup_processor.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"
#include "quote/login_dialog.h"
#include "quote/packet_header.h"
#include "quote/quote_session.h"
#include "quote/transport/tcp_transport.h"
#include "sim/sim_server.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only keeps a broken build from hanging; nothing here judges speed.
constexpr auto kBound = 30s;

// The real transport, with the packets the terminal put on the wire kept for the test.
class WireRecorder final : public Transport {
 public:
  explicit WireRecorder(Transport& real) : m_real(real) {}
  bool init(const fs::path& profilePath) override { return m_real.init(profilePath); }
  bool connect(const ConnectParams& params) override { return m_real.connect(params); }
  void sendData(uint32_t connection, std::string_view packet) override {
    sent.emplace_back(packet);
    m_real.sendData(connection, packet);
  }
  void disconnect(uint32_t connection) override { m_real.disconnect(connection); }
  void closeAll() override { m_real.closeAll(); }
  void sendAliveSign() override { m_real.sendAliveSign(); }
  bool setCommOptions(const std::string& section) override { return m_real.setCommOptions(section); }
  MessageLoop* messageLoop() const override { return m_real.messageLoop(); }

  std::vector<std::string> sent;

 private:
  Transport& m_real;
};

struct AutoLogin final : SessionUi {
  bool runLoginDialog(LoginDialog& d) override {
    d.userId = "demo";
    d.password = "demo";
    return d.onConnect();
  }
  void showConnectingDialog(const ConnectingDialogState*) override {}
  void showServerMessage(const std::string&) override {}
  void closeServerMessage() override {}
  void showTextWindow(const std::string&, const std::string&) override {}
};

// The main frame's part: "QZ Message"s from the transport go to the session.
class Frame final : public Window {
 public:
  Frame(MessageLoop& loop, uint32_t qzMessage) : Window(loop), m_qzMessage(qzMessage) {}
  QuoteSession* session = nullptr;
  int64_t onMessage(const Message& m) override {
    if (m.id == m_qzMessage && session) session->onQzMessage(m.wparam, m.payloadAs<TransportEvent>());
    return 0;
  }

 private:
  uint32_t m_qzMessage;
};

// The chart page: a window whose handle tags its requests, and the series it owns.
class ChartPage final : public Window {
 public:
  ChartPage(MessageLoop& loop, const DataRoots& roots) : Window(loop), history(roots) {}
  int64_t onMessage(const Message&) override { return 0; }
  KLineHistory history;
  int answers = 0;
};

class Host final : public SessionHost {
 public:
  Host(const Frame& frame, const Clock& clock) : m_frame(frame), m_clock(clock) {}
  ChartPage* page = nullptr;
  WindowHandle frameWindow() const override { return m_frame.handle(); }
  int64_t now() const override { return m_clock.unixSeconds(); }
  void postNotify(int) override {}
  void notice(const std::string&) override {}
  void requestClose() override {}
  std::optional<uint16_t> pageIdOf(WindowHandle h) const override {
    if (page && h == page->handle()) return uint16_t{1};
    return std::nullopt;
  }
  WindowHandle activePage() const override { return page ? page->handle() : kNoWindow; }
  void deliverToPage(WindowHandle h, const TransportEvent& e) override {
    if (!page || h != page->handle() || !e.packet) return;
    ++page->answers;
    page->history.onAnswer(*e.packet, now());
  }

 private:
  const Frame& m_frame;
  const Clock& m_clock;
};

// One run of the terminal's quote side over the home: connected and started up on creation.
class Terminal {
 public:
  Terminal(const fs::path& home, const Clock& marketClock)
      : m_transport(m_loop), m_wire(m_transport), m_frame(m_loop, m_transport.messageId()),
        m_host(m_frame, marketClock) {
    m_profile.load(home / "qzterm.ini");
    m_wire.init(home / "qzterm.ini");
    m_session = std::make_unique<QuoteSession>(m_loop, m_wire, m_host, m_ui, m_services, m_profile, home);
    m_startup = std::make_unique<StartupProcessor>(*m_session, home);
    m_session->setStartupHandler(m_startup.get());
    m_frame.session = m_session.get();
  }
  ~Terminal() {
    m_host.page = nullptr;
    m_session->close();
    m_transport.closeAll();
  }

  bool start() {
    m_session->connectCommand();
    return pumpUntil([&] { return m_startup->tables().futures().exists(); });
  }
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      m_loop.waitForPosted(20);
      m_loop.processPosted();
      m_loop.runDueTimers();
    }
    return true;
  }
  // Sends the chart's next request and waits for its answer; false when nothing was asked or no
  // answer came. `sent` receives the bar request as it went on the wire.
  bool fetch(ChartPage& page, int bars, int64_t now, std::string* sent = nullptr) {
    m_host.page = &page;
    uint16_t serial = m_session->nextSerial();
    const auto packets = page.history.nextRequest(serial, bars, now);
    if (packets.empty()) return false;
    const size_t before = m_wire.sent.size();
    for (const std::string& p : packets) {
      if (!m_session->sendRequest(p, page.handle())) return false;
    }
    const int answered = page.answers;
    const int expected = static_cast<int>(packets.size());
    if (!pumpUntil([&] { return page.answers >= answered + expected; })) return false;
    if (sent) *sent = m_wire.sent[before + packets.size() - 1];
    return true;
  }
  std::optional<KLineInstrument> instrument(const CodeKey& key) {
    return KLineInstrument::resolve(m_startup->tables(), key);
  }
  MessageLoop& loop() { return m_loop; }
  // The packet the terminal sent just before `packet`.
  std::string sentBefore(const std::string& packet) const {
    for (size_t i = 1; i < m_wire.sent.size(); ++i) {
      if (m_wire.sent[i] == packet) return m_wire.sent[i - 1];
    }
    return {};
  }

 private:
  SystemClock m_clock;
  MessageLoop m_loop{m_clock};
  TcpTransport m_transport;
  WireRecorder m_wire;
  Frame m_frame;
  Host m_host;
  AutoLogin m_ui;
  ScriptedHost m_services;
  ProfileFile m_profile;
  std::unique_ptr<QuoteSession> m_session;
  std::unique_ptr<StartupProcessor> m_startup;
};

class KLineOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    options.port = 0;
    options.seed = 3;
    options.clock.mode = SimClockMode::Replay;
    options.clock.replayStart = fromChinaTime(2025, 3, 5, 10, 0);
    server = std::make_unique<SimServer>(options, realClock, simLog);
    // A listed contract of a variety, chosen before the server's thread owns the market.
    for (const FuturesInfo& f : server->market().universe().futures()) {
      if (f.role == FuturesRole::Contract && (f.marketFlags & kFlagVarietyMember) && f.deliveryOrder == 1) {
        key = CodeKey::make(f.market, f.code);
        break;
      }
    }
    for (const SecurityInfo& s : server->market().universe().securities()) {
      if (s.kind == SecurityKind::Stock && (s.market >> 4) == 1) {
        stock = CodeKey::make(s.market, s.code);
        break;
      }
    }
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    home = temp.path() / "home";
    fs::create_directories(home / "QhData");
    fs::create_directories(home / "Zqzx");
    const std::string ini = "[System]\r\nDataDir=Data\r\nQhDataDir=QhData\r\nZqzxDir=Zqzx\r\n[行情主站]\r\n可选站数=1\r\nName0=模拟\r\n"
                            "Address0=127.0.0.1\r\nPort0=" +
                            std::to_string(server->localEndpoint().port()) + "\r\n当前站=0\r\nManualPwd=1\r\n";
    ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
    ProfileFile profile;
    profile.load(home / "qzterm.ini");
    roots = DataRoots::fromProfile(profile, home);
    infoRoot = HistoryInfoFile::infoRoot(profile, home);
  }
  void TearDown() override {
    if (server) server->stop();
  }
  int64_t now() const { return server->clock().unixSeconds(); }

  test::TempFolder temp;
  fs::path home;
  SystemClock realClock;
  DiagLog simLog;
  SimOptions options;
  std::unique_ptr<SimServer> server;
  CodeKey key;
  CodeKey stock;
  DataRoots roots;
  fs::path infoRoot;
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST_F(KLineOverTcp, DayFileThenOnlyTheMissingDaysAfterARestart) {
  ASSERT_TRUE(key.isFutures());
  std::vector<KLineBar> fetched;
  fs::path dayFile;
  int32_t dayOffset = 0;
  {
    Terminal t(home, server->clock());
    ASSERT_TRUE(t.start());
    const auto instrument = t.instrument(key);
    ASSERT_TRUE(instrument);
    ASSERT_NE(instrument->dayOffset, 0) << "the futures day offset comes with the market descriptors";
    dayOffset = instrument->dayOffset;
    ChartPage page(t.loop(), roots);
    page.history.setPeriod(KLinePeriod::Day);
    page.history.setInstrument(*instrument, 0);
    dayFile = *page.history.dayFilePath();
    ASSERT_TRUE(t.fetch(page, 120, now()));
    fetched = page.history.bars();
    ASSERT_EQ(fetched.size(), 120u);
    for (size_t i = 1; i < fetched.size(); ++i) ASSERT_LT(fetched[i - 1].time, fetched[i].time) << i;
    // Day bars carry the day offset on top of midnight; the last is today's trade date.
    EXPECT_EQ(chinaDateNumber(fetched.back().time - instrument->dayOffset), 20250305);
    EXPECT_FALSE(fs::exists(dayFile)) << "the chart never makes a day file";

    page.history.setPeriod(KLinePeriod::Minute5);
    std::string sent;
    ASSERT_TRUE(t.fetch(page, 60, now(), &sent));
    const auto request = parseKLineRequest(sent);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, 0x8941) << "the futures view, 5 minutes, period changed";
    EXPECT_EQ(request->futuresIndex(), instrument->tableIndex);
    const auto& minutes = page.history.bars();
    ASSERT_EQ(minutes.size(), 60u);
    for (const KLineBar& b : minutes) EXPECT_EQ(b.time % 300, 0) << "five-minute bars start on the grid";
    EXPECT_LE(minutes.back().time, now());
    EXPECT_GT(minutes.back().time, now() - 600) << "the newest bar is the current one";
  }

  // The after-hours conversion leaves the file without the last five days.
  fs::create_directories(dayFile.parent_path());
  ASSERT_TRUE(writeFileAtomic(dayFile, dayFileBytes(fetched.data(), fetched.size() - 5, true, dayOffset)));

  // Restart: new objects over the same home load the file and ask only for the missing days.
  std::vector<KLineBar> merged;
  {
    Terminal t(home, server->clock());
    ASSERT_TRUE(t.start());
    const auto instrument = t.instrument(key);
    ASSERT_TRUE(instrument);
    ChartPage page(t.loop(), roots);
    page.history.setPeriod(KLinePeriod::Day);
    page.history.setInstrument(*instrument, 0);
    std::string sent;
    ASSERT_TRUE(t.fetch(page, 120, now(), &sent));
    const auto request = parseKLineRequest(sent);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, 0x8993);
    const int leftToReq = page.history.longHistory().leftToReq();
    EXPECT_EQ(request->count, -leftToReq) << "only the missing days, not the panes' 120";
    EXPECT_GE(leftToReq, 10);
    EXPECT_LT(leftToReq, 20);
    EXPECT_EQ(page.history.requestState(), KLineHistory::RequestState::Complete);
    EXPECT_EQ(page.history.longHistory().localRecCnt(), 115u) << "the repeated days agree with the file";
    merged = page.history.bars();
    ASSERT_EQ(merged.size(), 120u);
    for (size_t i = 0; i + 1 < merged.size(); ++i) EXPECT_EQ(merged[i], fetched[i]) << i;
    // Nothing more is asked: the long history is complete.
    uint16_t serial = 0;
    EXPECT_TRUE(page.history.nextRequest(serial, 120, now()).empty());
  }
  // Leaving the instrument wrote the new days after the file's own.
  const auto saved = barsOfDayFile(*readWholeFile(dayFile), true, 0, now());
  ASSERT_EQ(saved.size(), 120u);
  EXPECT_EQ(saved.back().close, merged.back().close);
}

TEST_F(KLineOverTcp, SecuritiesDayChartKeepsTheHistoryInformationFile) {
  ASSERT_NE(stock.market, 0);
  Terminal t(home, server->clock());
  ASSERT_TRUE(t.start());
  const auto instrument = t.instrument(stock);
  ASSERT_TRUE(instrument);
  ChartPage page(t.loop(), roots);
  page.history.setPeriod(KLinePeriod::Day);
  page.history.setInstrument(*instrument, 0);
  // The file's newest record is what the request carries.
  page.history.setInfoRoot(infoRoot);
  const fs::path file = *HistoryInfoFile::pathFor(infoRoot, stock);
  fs::create_directories(file.parent_path());
  std::string held(HistoryInfoFile::kHeaderSize, '\0');
  std::string record(HistoryInfoFile::kRecordSize, 'r');
  const int32_t stamp[2] = {20220202, 123456};
  std::memcpy(record.data(), stamp, sizeof stamp);
  held += record;
  ASSERT_TRUE(writeFileAtomic(file, held));
  std::string sentBars;
  ASSERT_TRUE(t.fetch(page, 50, now(), &sentBars));
  const auto info = parseHistoryInfoRequest(t.sentBefore(sentBars));
  ASSERT_TRUE(info) << "the history-information request goes first";
  EXPECT_EQ(info->newestDate, 20220202);
  EXPECT_EQ(info->newestKey, 1234);
  // The simulator sends the reports after 2 February 2022 (three years of two); they follow
  // the record the file held.
  HistoryInfoFile rewritten;
  rewritten.load(file);
  ASSERT_EQ(rewritten.count(), 7u);
  EXPECT_EQ(rewritten.record(0), record);
  EXPECT_EQ(rewritten.stamp(1), (HistoryInfoFile::Stamp{20220428, 153000}));
  EXPECT_EQ(rewritten.newest(), (HistoryInfoFile::Stamp{20240828, 160000}));
  EXPECT_EQ(fixedFieldUtf8(rewritten.record(1).data() + 8, HistoryInfoFile::kRecordSize - 8), "2021年度报告");
  ASSERT_EQ(page.history.bars().size(), 50u);
  EXPECT_EQ(chinaDateNumber(page.history.bars().back().time), 20250305);
}

}  // namespace
}  // namespace qz
