// A futures chart page against the simulated market: its bar request answered by the simulator
// fills the panes, a quote moves the last bar and the indicators follow, and the layout is kept
// for the instrument when the page closes.
#include <gtest/gtest.h>

#include "app/app_constants.h"
#include "chart/continuous_series.h"
#include "chart/history_info_file.h"
#include "chart/kline_history.h"
#include "chartview/tech_analisys_page_view.h"
#include "chartview/bar_geometry.h"
#include "chartview/chart_layout_store.h"
#include "chartview/qh_tech_analisys_page_view.h"
#include "chartview_env.h"
#include "market/code_tables.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"
#include "platform/virtual_keys.h"
#include "quote/kline_packets.h"
#include "sim/push_packet_builder.h"
#include "sim/sim_bar_history.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

using test::ChartEnv;

class ChartPageWithSim : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto traded = test::tradeAnHour(market, now);
    ASSERT_TRUE(traded);
    ref = traded->ref;
    key = traded->key;
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    sys.loadColourFile(ProfileFile{});
    services.tables = &tables;
    services.factory = &ChartEnv::get().factory();
    services.layouts = &layouts;
    services.roots.futures = dir.path() / "none";  // no day files: every bar comes from the server
    services.roots.securities = dir.path() / "none";
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    services.nextSerial = [this] { return ++serial; };
    services.now = [this] { return now; };
    env.sysControl = &sys;
  }
  std::unique_ptr<CQhTechAnalisysPageView> open(KLinePeriod period) {
    PageRequest r = PageRequest::ofType(kPageTypeTechFutures);
    r.parameter = static_cast<uint32_t>(period);
    std::memcpy(r.target, &key, sizeof r.target);
    auto page = std::make_unique<CQhTechAnalisysPageView>(loop, r, env, services);
    page->setClientRect(Rect{0, 0, 1000, 600});
    return page;
  }
  // Answers the last request the page sent.
  bool answer(CTechAnalisysPageView& page) {
    if (sent.empty()) return false;
    const SimBarHistory server(market, kSeed);
    std::string note;
    const auto a = server.answer(sent.back(), paging, note);
    sent.clear();
    return a && page.OnQuoteEvent(*a);
  }
  // The instrument's quote record as a push leaves it.
  void pushQuote() {
    const SimQuote& q = market.quote(ref);
    QhQuoteRecord& rec = *tables.futures().quote(tables.futures().search(key).value());
    rec.w[QuoteWord::kStamp] = quoteStamp(++generation, 1);
    rec.w[QuoteWord::kTime] = static_cast<int32_t>(q.field[push::kTime]);
    rec.w[QuoteWord::kOpen] = static_cast<int32_t>(q.field[push::kOpen]);
    rec.w[QuoteWord::kHigh] = static_cast<int32_t>(q.field[push::kHigh]);
    rec.w[QuoteWord::kLow] = static_cast<int32_t>(q.field[push::kLow]);
    rec.w[QuoteWord::kLast] = static_cast<int32_t>(q.field[push::kLast]);
    rec.w[QuoteWord::kVolume] = static_cast<int32_t>(q.field[push::kVolume]);
    rec.w[QuoteWord::kOpenInterest] = static_cast<int32_t>(q.field[push::kOpenInterest]);
  }

  static constexpr uint64_t kSeed = 3;
  int64_t now = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{kSeed, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  InstrumentRef ref{};
  CodeKey key;
  test::TempDir dir;
  ChartLayoutStore layouts;
  ChartServices services;
  CSysControl sys;
  PageEnvironment env;
  ManualClock clock;
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  SimBarHistory::Paging paging;
  uint16_t serial = 100;
  uint16_t generation = 0;
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST_F(ChartPageWithSim, FiveMinuteChartFollowsTheMarket) {
  auto page = open(KLinePeriod::Minute5);
  CDrawKLine& chart = page->chart();
  ASSERT_EQ(sent.size(), 1u) << "laid out, the page asks for its bars";
  const auto request = parseKLineRequest(sent.back());
  ASSERT_TRUE(request);
  EXPECT_EQ(-request->count, chart.barsNeeded());
  ASSERT_TRUE(answer(*page));
  const int n = chart.data().size();
  ASSERT_GT(n, 100);
  EXPECT_EQ(chart.data().bars.back().close, market.quote(ref).field[push::kLast]);
  EXPECT_EQ(chart.paneCount(), 3);
  EXPECT_EQ(chart.firstBar() + chart.visibleCount(), n) << "the newest bars are shown";

  // The market moves on within the same five minutes, then into the next bars.
  for (int step = 0; step < 3; ++step) {
    for (int i = 0; i < 8; ++i) market.advance(now + i * 15, false);
    now += 8 * 15;
    pushQuote();
    page->onMessage(Message(kMsgQuotePushed));
    ASSERT_EQ(chart.data().bars.back().close, market.quote(ref).field[push::kLast]) << "step " << step;
  }
  EXPECT_GT(chart.data().size(), n) << "two minutes of quotes crossed into a new bar";
  // The averages over the last bar match a computation over the bars the chart now has.
  const CTechAnalysisObj& ma = *chart.pane(0).current();
  ASSERT_EQ(ma.name(), "MA");
  const auto& bars = chart.data().bars;
  double sum = 0;
  for (size_t i = bars.size() - 5; i < bars.size(); ++i) sum += bars[i].close / static_cast<double>(chart.data().priceDivisor);
  EXPECT_NEAR(ma.line(0).back(), sum / 5, 1e-3);
  // A quote that did not change the record does nothing.
  const auto before = chart.data().bars;
  page->onMessage(Message(kMsgQuotePushed));
  EXPECT_EQ(chart.data().bars, before);
}

TEST_F(ChartPageWithSim, LayoutKeptPerInstrumentAndPeriod) {
  {
    auto page = open(KLinePeriod::Day);
    ASSERT_TRUE(answer(*page));
    page->chart().onCommand(chart_cmd::kPanesFirst + 4);  // five panes
    page->chart().setCurrentPane(4);
    page->chart().onCommand(chart_cmd::kIndicatorFirst + 13);  // KDJ
  }
  EXPECT_EQ(layouts.instrumentSlots(), 1u);
  auto again = open(KLinePeriod::Day);
  ASSERT_EQ(again->chart().paneCount(), 5);
  EXPECT_EQ(again->chart().pane(4).current()->name(), "KDJ");
  auto other = open(KLinePeriod::Minute5);
  EXPECT_EQ(other->chart().paneCount(), 3) << "another period has its own layout";
}

TEST_F(ChartPageWithSim, PageKeysGoToTheFrameOnce) {
  // The frame's side (the key handled once, after the post) is ChartPagesInTheFrame's.
  std::vector<uint32_t> frameKeys;
  env.frameKey = [&](uint32_t key) { frameKeys.push_back(key); };
  auto page = open(KLinePeriod::Day);
  ASSERT_TRUE(answer(*page));
  EXPECT_TRUE(page->onKeyDown(vk::kReturn, 0));
  EXPECT_EQ(frameKeys, std::vector<uint32_t>{vk::kF1 + 4}) << "Enter without a cursor is F5, asked once";
  frameKeys.clear();
  page->onKeyDown(vk::kF1 + 9, 0);
  EXPECT_EQ(frameKeys, std::vector<uint32_t>{vk::kF1 + 9});
  // F8: the next period, asked from the server again.
  sent.clear();
  page->onKeyDown(vk::kF1 + 7, 0);
  EXPECT_EQ(page->chart().period(), nextPeriod(KLinePeriod::Day));
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ChartPageWithSim, AnotherInstrumentKeepsThePanesAndAsksAgain) {
  auto page = open(KLinePeriod::Day);
  ASSERT_TRUE(answer(*page));
  page->chart().onCommand(chart_cmd::kPanesFirst + 3);  // four panes
  const CodeKey first = key;
  CodeKey other;
  for (size_t i = 0; i < tables.futures().size(); ++i) {
    const CodeEntry* e = tables.futures().entry(i);
    if (e && !(e->key == first) && e->key.market == first.market) {
      other = e->key;
      break;
    }
  }
  ASSERT_NE(other.market, 0);
  page->setInstrument(other);
  EXPECT_EQ(page->chart().paneCount(), 4) << "the panes stay with the page";
  EXPECT_EQ(page->chart().data().size(), 0) << "the old bars are gone";
  ASSERT_EQ(sent.size(), 1u);
  const auto request = parseKLineRequest(sent.back());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->variantBits(), static_cast<uint8_t>(KLineVariant::InstrumentChanged));
  EXPECT_TRUE(layouts.forInstrument(first, page->chart().data().marketFlags, static_cast<uint8_t>(KLinePeriod::Day)))
      << "the old instrument's layout was kept";
}

// A securities day chart asks for the stock's history information and keeps the answer in its
// file below the information root; a futures chart has none to ask for.
TEST_F(ChartPageWithSim, SecuritiesChartKeepsHistoryInformationBelowTheInfoRoot) {
  ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
  const SecurityInfo* stock = nullptr;
  for (const SecurityInfo& s : market.universe().securities())
    if (s.kind == SecurityKind::Stock && (s.market >> 4) == 1) {
      stock = &s;
      break;
    }
  ASSERT_NE(stock, nullptr);
  const CodeKey stockKey = CodeKey::make(stock->market, stock->code);
  services.infoRoot = dir.path() / "zqzx";
  std::filesystem::create_directories(services.infoRoot);
  const auto file = HistoryInfoFile::pathFor(services.infoRoot, stockKey);
  ASSERT_TRUE(file);

  auto infoRequest = [this]() -> std::optional<std::string> {
    for (const std::string& p : sent)
      if (parseHistoryInfoRequest(p)) return p;
    return std::nullopt;
  };
  PageRequest r = PageRequest::ofType(kPageTypeTechSecurity);
  r.parameter = static_cast<uint32_t>(KLinePeriod::Day);
  std::memcpy(r.target, &stockKey, sizeof r.target);
  CTechAnalisysPageView page(loop, r, env, services);
  page.setClientRect(Rect{0, 0, 1000, 600});
  page.RequestData();
  const auto request = infoRequest();
  ASSERT_TRUE(request) << "no history-information request";
  const auto reply = SimBarHistory::historyInfoAnswer(*request);
  ASSERT_TRUE(reply);
  sent.clear();
  EXPECT_TRUE(page.OnQuoteEvent(*reply));
  HistoryInfoFile kept;
  kept.load(*file);
  EXPECT_GT(kept.count(), 0u) << file->string();

  auto futuresPage = open(KLinePeriod::Day);
  futuresPage->RequestData();
  EXPECT_FALSE(infoRequest());
}

// The continuous series in the page parameter's second byte: the chart asks for that series of
// its contract (the main and index series of the variety's dominant contract) and names it in
// its title; a number past the index series means the contract itself.
TEST_F(ChartPageWithSim, ContinuousSeriesOfTheParameterIsAskedFor) {
  // A contract that is not its variety's dominant one, so the main series shows another.
  CodeKey member, dominantKey;
  for (size_t i = 0; i < market.futuresCount() && dominantKey == CodeKey{}; ++i) {
    const FuturesInfo& f = market.universe().futures()[i];
    if (f.role != FuturesRole::Contract || !(f.marketFlags & kFlagVarietyMember)) continue;
    const CodeKey k = CodeKey::make(f.market, f.code);
    const auto dominant = dominantContract(tables.futures(), k, now);
    if (dominant && !(tables.futures().entry(*dominant)->key == k)) {
      member = k;
      dominantKey = tables.futures().entry(*dominant)->key;
    }
  }
  ASSERT_FALSE(dominantKey == CodeKey{});
  const struct {
    int requested;
    int series;
    bool dominantShown;
    const char* name;
  } cases[] = {
      {0, 0, false, ""}, {2, 2, false, "C2"}, {kMainSeries, kMainSeries, true, "主力"},
      {kIndexSeries, kIndexSeries, true, "指数"}, {9, 0, false, ""},
  };
  for (const auto& c : cases) {
    PageRequest r = PageRequest::ofType(kPageTypeTechFutures);
    r.parameter = static_cast<uint32_t>(KLinePeriod::Day) | static_cast<uint32_t>(c.requested) << 8;
    std::memcpy(r.target, &member, sizeof r.target);
    CQhTechAnalisysPageView page(loop, r, env, services);
    sent.clear();
    page.RequestData();
    EXPECT_EQ(page.series(), c.series) << c.requested;
    const CodeKey shown = c.dominantShown ? dominantKey : member;
    EXPECT_EQ(page.instrument(), shown) << c.requested;
    std::optional<KLineRequest> bars;
    for (const std::string& p : sent)
      if (!bars) bars = parseKLineRequest(p);
    ASSERT_TRUE(bars) << c.requested;
    EXPECT_EQ(bars->seriesNumber(), c.series) << c.requested;
    EXPECT_EQ(bars->futuresIndex(), tables.futures().search(shown).value()) << c.requested;
    if (*c.name) {
      EXPECT_NE(page.title().find(c.name), std::string::npos) << page.title();
    } else {
      for (const char* other : {"C2", "主力", "指数"}) EXPECT_EQ(page.title().find(other), std::string::npos) << page.title();
    }
  }
}

// A week chart over a day file that holds eight weeks and ends in a torn record: the user is
// told about the record, the page pages back through older days until its panes (MACD among
// them) have enough weeks, and leaving it writes the file again with the older days and without
// the bad record.
TEST_F(ChartPageWithSim, WeekChartOnAShortDayFileGetsEnoughWeeksAndTheBadRecordIsReported) {
  services.roots.futures = dir.path();
  services.roots.securities = dir.path();
  std::vector<std::string> notices;
  services.notice = [&](const std::string& text) { notices.push_back(text); };
  const auto instrument = KLineInstrument::resolve(tables, key);
  ASSERT_TRUE(instrument);
  const auto path = barFilePath(services.roots, key, instrument->marketFlags, 0, KLinePeriod::Day);
  ASSERT_TRUE(path);
  std::filesystem::create_directories(path->parent_path());
  const auto days = SimBarHistory(market, kSeed).dayBars(ref);
  ASSERT_GT(days.size(), 45u);
  std::string bytes = dayFileBytes(days.data() + days.size() - 45, 40, true, 0);
  bytes.append(sizeof(KLineBar), '\0');
  ASSERT_TRUE(writeFileAtomic(*path, bytes));
  {
    auto page = open(KLinePeriod::Week);
    CDrawKLine& chart = page->chart();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(parseKLineRequest(sent.back())->nibble(), 0x90) << "weeks are asked as days";
    for (int i = 0; i < 10 && !sent.empty(); ++i) ASSERT_TRUE(answer(*page)) << i;
    EXPECT_TRUE(sent.empty()) << "the pages of older days end";
    EXPECT_EQ(notices, std::vector<std::string>{"本地文件" + path->string() + " 存在1条无效记录,已跳过!"});
    EXPECT_GE(chart.data().size(), chart.barsNeeded());
    ASSERT_EQ(chart.pane(2).current()->name(), "MACD");
    const auto macd = chart.pane(2).current()->line(0);
    ASSERT_FALSE(macd.empty());
    EXPECT_NE(macd.back(), kNoValue);
  }
  const auto saved = barsOfDayFile(*readWholeFile(*path), true, 0, now);
  ASSERT_GT(saved.size(), 200u);
  for (size_t i = 1; i < saved.size(); ++i) ASSERT_LT(saved[i - 1].time, saved[i].time) << i;
  EXPECT_EQ(saved.back().time, days.back().time);
}

}  // namespace
}  // namespace qz
