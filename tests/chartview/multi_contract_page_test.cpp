// The multi-contract chart page against the simulated market: each leg asks in the leg form and
// takes only its own answer, C appears once both legs have answered, F5 switches the mode, and a
// continuous-series leg refuses minute periods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "chartview/chart_layout_store.h"
#include "chartview/qh_tech_comp_view.h"
#include "chartview_env.h"
#include "market/code_tables.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/profile_file.h"
#include "platform/virtual_keys.h"
#include "quote/kline_packets.h"
#include "sim/sim_bar_history.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

using test::ChartEnv;

class MultiContractPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // `tradeAnHour` gives back an optional. If no contract traded, the ASSERT ends SetUp, and
    // gtest then skips the test body.
    const auto traded = test::tradeAnHour(market, now);
    ASSERT_TRUE(traded);
    keyA = traded->key;
    // Leg B: another month of the same variety.
    const FuturesInfo& f = market.universe().futures()[traded->ref.index];
    // Leg B is the first other contract listed for leg A's variety; the loop breaks after the
    // first match. If the variety lists only A, keyB stays default-constructed and the check below
    // fails.
    for (size_t i : market.universe().varieties()[f.variety].contracts) {
      if (i == traded->ref.index) continue;
      const FuturesInfo& other = market.universe().futures()[i];
      keyB = CodeKey::make(other.market, other.code);
      break;
    }
    ASSERT_FALSE(keyB == CodeKey{});
    // Leg resolution needs the futures table loaded, and any result other than Rejected counts as
    // loaded.
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    sys.loadColourFile(ProfileFile{});
    services.tables = &tables;
    services.factory = &ChartEnv::get().factory();
    services.layouts = &layouts;
    // Both roots point at a subdirectory of the temp dir that the fixture never creates.
    services.roots.futures = dir.path() / "none";
    services.roots.securities = dir.path() / "none";
    // Nothing is transmitted. Each packet is kept in `sent` for the tests to parse or answer, and
    // returning true reports the send as done.
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    // Returns the fixture's `serial` (100) on every call; no test changes it.
    services.nextSerial = [this] { return serial; };
    services.now = [this] { return now; };
    services.message = [this](const std::string& text) { messages.push_back(text); };
    env.sysControl = &sys;
  }
  // Leg B always uses series 0 and only leg A's series varies. Weight 2 and constant 1 make the
  // spread C = A x 2 - B + 1, as the first test traces. kNoIndex leaves each leg's table index to
  // be resolved.
  MultiContractSetup setup(KLinePeriod period, MultiContractMode mode, uint8_t seriesA = 0) const {
    MultiContractSetup s;
    s.legs[MultiContractSetup::A] = MultiContractLegEntry{keyA, kNoIndex, seriesA};
    s.legs[MultiContractSetup::B] = MultiContractLegEntry{keyB, kNoIndex, 0};
    s.period = period;
    s.mode = mode;
    s.weight = 2;
    s.constant = 1;
    return s;
  }
  // The period travels in the request parameter and leg A's key in the target bytes. The first and
  // third tests show that no request goes out until a client rect is set.
  std::unique_ptr<CQhTechCompView> open(const MultiContractSetup& s) {
    PageRequest r = PageRequest::ofType(CQhTechCompView::kPageType);
    r.parameter = static_cast<uint32_t>(s.period);
    std::memcpy(r.target, &keyA, sizeof r.target);
    auto page = std::make_unique<CQhTechCompView>(loop, r, env, services, s);
    page->setClientRect(Rect{0, 0, 1000, 600});
    return page;
  }
  // The simulator's answer to a request the page sent.
  std::string answerOf(const std::string& request) {
    // Built fresh on every call from the same seed as the market, so its bars describe the
    // market's contracts. `paging` is a fixture member, so its state carries across answers. A
    // request the simulator cannot answer yields an empty string.
    const SimBarHistory server(market, kSeed);
    std::string note;
    return server.answer(request, paging, note).value_or("");
  }

  static constexpr uint64_t kSeed = 3;
  int64_t now = fromChinaTime(2025, 3, 5, 9, 30);
  // The seed and start time are the same as `kSeed` and `now`, so the simulated market and the
  // fixture clock agree.
  SimulatedMarket market{kSeed, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  CodeKey keyA, keyB;
  test::TempDir dir;
  ChartLayoutStore layouts;
  ChartServices services;
  CSysControl sys;
  PageEnvironment env;
  ManualClock clock;
  // Declared after `clock` because members are built in declaration order and the loop takes the
  // clock at construction.
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  std::vector<std::string> messages;
  SimBarHistory::Paging paging;
  uint16_t serial = 100;
  DiagLog quiet;
  // Declared last, so it is destroyed first and `quiet` stays installed for the whole lifetime of
  // every other member.
  ScopedDiagLog scoped{quiet};
};

// Minute5 spread: both legs ask, C appears only after both answers, and F5 then recomputes C as a
// ratio over the same bars.
TEST_F(MultiContractPage, LegsAskAnswerAndMakeTheSpreadThenTheRatio) {
  auto page = open(setup(KLinePeriod::Minute5, MultiContractMode::Spread));
  ASSERT_TRUE(page->legsResolved());
  ASSERT_EQ(sent.size(), 2u) << "laid out, both legs ask";
  const auto a = parseLegKLineRequest(sent[0]), b = parseLegKLineRequest(sent[1]);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->request.type, 0xC908 | 0x40 | 3);
  EXPECT_EQ(a->request.serial, 102);
  EXPECT_EQ(b->request.serial, 103);
  ASSERT_TRUE(a->partner);
  // Five bytes of leg A's partner field must equal leg B's request from offset 12; leg B names no
  // partner.
  EXPECT_EQ(a->partner->substr(0, 5), sent[1].substr(12, 5)) << "leg A's request names leg B";
  EXPECT_FALSE(b->partner);
  // Three panes come from the default layout, because the setup carries none.
  EXPECT_EQ(page->chart().paneCount(), 3);

  const std::string answerA = answerOf(sent[0]), answerB = answerOf(sent[1]);
  ASSERT_TRUE(page->OnQuoteEvent(answerA));
  // After A's answer alone, C has no bars: the series waits for the other leg.
  EXPECT_EQ(page->chart().data().size(), 0) << "leg B still outstanding";
  ASSERT_TRUE(page->OnQuoteEvent(answerB));
  const auto& legA = page->leg(0).bars();
  const auto& legB = page->leg(1).bars();
  ASSERT_GT(legA.size(), 10u);
  const ChartData& d = page->chart().data();
  ASSERT_GT(d.size(), 10);
  // Both months trade the same minutes: every bar pairs. C = A x 2 - B + 1 in the legs' units.
  const int32_t unit = d.priceDivisor;
  // Worked example with unit 1: A closes 3500 and B closes 3480, so C = 7000 - 3480 + 1 = 3521.
  // The constant is scaled by the divisor so that it stays in price units.
  EXPECT_EQ(d.bars.back().close, legA.back().close * 2 - legB.back().close + unit);
  // C's high pairs A's high with B's low, because B is subtracted and its low gives the largest
  // difference.
  EXPECT_EQ(d.bars.back().high, legA.back().high * 2 - legB.back().low + unit);
  EXPECT_EQ(d.legA.size(), d.columns.size()) << "the formulas' A leg is aligned to C";
  EXPECT_NE(page->compTitle().find(" 套利分析 虚拟合约C为差价"), std::string::npos) << page->compTitle();

  // F5: the ratio, in units chosen from the previous closes (two months of one variety: about 1).
  ASSERT_TRUE(page->onKeyDown(vk::kF1 + 4, 0));
  EXPECT_EQ(page->series().mode(), MultiContractMode::Ratio);
  EXPECT_EQ(d.priceDivisor, 10000);
  // The product is widened to 64 bits before the divide. For example, 3500 x 10000 / 3480 gives
  // 10057, a ratio of 1.0057 at divisor 10000.
  EXPECT_EQ(d.bars.back().close, static_cast<int32_t>(int64_t{legA.back().close} * 10000 / legB.back().close));
  EXPECT_NE(page->compTitle().find("比价"), std::string::npos);
}

// A day-period ratio whose leg A uses series 7, opened with an empty layout. The page reports the
// layout error, falls back to three panes, and later refuses a minute period.
TEST_F(MultiContractPage, AContinuousLegKeepsItsDayPeriodAndABadLayoutFallsBackToTheDefaults) {
  MultiContractSetup s = setup(KLinePeriod::Day, MultiContractMode::Ratio, 7);
  s.layout = ChartLayout{};  // no pane
  auto page = open(s);
  EXPECT_EQ(messages, std::vector<std::string>{kMultiContractLayoutError});
  EXPECT_EQ(page->chart().paneCount(), 3);
  ASSERT_EQ(sent.size(), 2u);
  // Byte 17 of leg A's request carries the series byte.
  EXPECT_EQ(static_cast<uint8_t>(sent[0][16 + 1]), 7) << "leg A asks for the main series";
  sent.clear();
  page->setPeriod(KLinePeriod::Minute5);
  EXPECT_EQ(messages.back(), kMultiContractPeriodRefusal);
  EXPECT_EQ(page->history().period(), KLinePeriod::Day) << "the period is kept";
  EXPECT_EQ(page->setup().period, KLinePeriod::Day);
  // Every request sent after the refusal must have a top nibble of at least 0x90. The loop passes
  // trivially if nothing was sent.
  for (const std::string& p : sent) EXPECT_GE(static_cast<uint8_t>(p[0]) & 0xF0, 0x90) << "no minute request";
}

// The first page's screen block is restored into a page built only from the request. The restored
// page must match the first in setup, title, mode, period and panes, and it must ask for both legs
// once it is laid out.
TEST_F(MultiContractPage, AScreenFileReopensTheChartWithItsLegsModePeriodAndLayout) {
  MultiContractSetup s = setup(KLinePeriod::Minute15, MultiContractMode::Spread);
  ChartLayout layout;
  layout.heights = {0.7f, 0.3f};
  layout.indicators = {{"C.MA", 0, true, false, {}, {}}, {"SPREAD", 1, false, false, {}, {}}};
  s.layout = layout;
  auto first = open(s);
  ASSERT_TRUE(first->legsResolved());
  std::string block = first->screenSettings();
  ASSERT_EQ(block.size(), kMultiContractSetupBytes);
  // `restoreScreenSettings` must accept the block with the trailing byte a screen file adds.
  block.push_back('\0');  // the screen file's extra byte

  // What the page factory makes of the request alone: leg A, no leg B, nothing asked.
  sent.clear();
  MultiContractSetup fromRequest;
  fromRequest.legs[MultiContractSetup::A] = MultiContractLegEntry{keyA, kNoIndex, 0};
  PageRequest r = PageRequest::ofType(CQhTechCompView::kPageType);
  std::memcpy(r.target, &keyA, sizeof r.target);
  auto page = std::make_unique<CQhTechCompView>(loop, r, env, services, fromRequest);
  // Before the restore, only leg A is known, so the legs are not resolved.
  EXPECT_FALSE(page->legsResolved());
  page->restoreScreenSettings(block);
  EXPECT_EQ(page->setup(), first->setup());
  EXPECT_EQ(page->compTitle(), first->compTitle());
  EXPECT_EQ(page->series().mode(), MultiContractMode::Spread);
  EXPECT_EQ(page->history().period(), KLinePeriod::Minute15);
  EXPECT_EQ(page->chart().paneCount(), 2) << "the stored layout, not the default panes";
  // Requests wait for the rect, just as in `open`.
  page->setClientRect(Rect{0, 0, 1000, 600});
  ASSERT_EQ(sent.size(), 2u) << "both restored legs ask";
  const auto a = parseLegKLineRequest(sent[0]);
  ASSERT_TRUE(a && a->partner);
  EXPECT_EQ(a->request.type, 0xC908 | 0x50 | 3);

  // Bytes that are no record leave the page as it is.
  page->restoreScreenSettings(std::string(kMultiContractSetupBytes, '\x7F'));
  EXPECT_EQ(page->setup(), first->setup());
}

// Data source 0 is C, 1 is leg A aligned to C, and 2 is leg B aligned to C. Switching pane 0
// between them changes that pane's data and range, while pane 1 stays on C.
TEST_F(MultiContractPage, APaneShowsTheAlignedLegItsDataSourceNames) {
  auto page = open(setup(KLinePeriod::Minute5, MultiContractMode::Ratio));
  ASSERT_EQ(sent.size(), 2u);
  const std::string answerA = answerOf(sent[0]), answerB = answerOf(sent[1]);
  ASSERT_TRUE(page->OnQuoteEvent(answerA));
  ASSERT_TRUE(page->OnQuoteEvent(answerB));
  CDrawKLine& chart = page->chart();
  ASSERT_GT(chart.data().size(), 10);
  const auto& alignedA = page->series().alignedA();
  const auto& alignedB = page->series().alignedB();
  // C.MA's first line is the close of the pane's series: C, then leg A, then leg B.
  auto lastClose = [&](int pane) {
    const auto line = chart.pane(pane).indicators().front()->line(0);
    // An empty line returns -1, which can match no price, so a missing indicator line fails the
    // NEAR checks.
    return line.empty() ? -1.0 : static_cast<double>(line.back());
  };
  EXPECT_NEAR(lastClose(0), chart.data().price(chart.data().bars.back().close), 1e-3) << "C itself";
  struct Case {
    int source;
    const std::vector<KLineBar>& bars;
  };
  for (const Case& c : {Case{1, alignedA}, Case{2, alignedB}}) {
    chart.setPaneDataSource(0, c.source);
    const ChartData& d = chart.paneData(chart.pane(0));
    // The aligned leg has exactly one bar per C bar, so its length equals C's.
    ASSERT_EQ(d.size(), chart.data().size()) << c.source;
    const double close = d.price(c.bars.back().close);
    // In ratio mode C sits near 1, so a value above 100 shows the pane reads a leg price.
    EXPECT_GT(close, 100.0) << "a leg's price, not a ratio about 1";
    EXPECT_NEAR(lastClose(0), close, 1e-3) << c.source;
    EXPECT_LE(chart.pane(0).range().min, close) << c.source;
    EXPECT_GE(chart.pane(0).range().max, close) << c.source;
    // Pane 1 keeps C, so its range stays near the ratio.
    EXPECT_LT(chart.pane(1).range().max, 100.0) << "the other panes keep C";
  }
  chart.setPaneDataSource(0, 0);
  EXPECT_NEAR(lastClose(0), chart.data().price(chart.data().bars.back().close), 1e-3);
}

// Leg E is set to leg B's contract. After a quote push, auxQuotes[1] must carry that contract's
// previous close and last price from the code table, and auxQuotes[0], leg D, stays empty.
TEST_F(MultiContractPage, TheFormulasReadTheAuxiliaryLegsQuotes) {
  MultiContractSetup s = setup(KLinePeriod::Day, MultiContractMode::Spread);
  s.legs[MultiContractSetup::E] = MultiContractLegEntry{keyB, kNoIndex, 0};
  auto page = open(s);
  page->OnQuotePushed();
  const auto inst = KLineInstrument::resolve(tables, keyB);
  ASSERT_TRUE(inst);
  ASSERT_GT(inst->previousClose, 0);
  const CodeEntryExt* ext = tables.futures().ext(inst->tableIndex);
  ASSERT_NE(ext, nullptr);
  // The table holds scaled integers. For example, with 1 decimal a preClose of 3480.0 x 10 gives
  // 34800, the table value.
  const double div = std::pow(10.0, ext->decimals);
  const FormerQuote& e = page->chart().data().auxQuotes[1];
  EXPECT_NEAR(e.preClose * div, inst->previousClose, 1e-6) << "E's series read its previous close";
  CodeRef ref = CodeRef::of(keyB, static_cast<uint16_t>(inst->tableIndex));
  const QuoteRecordView record = tables.quoteRecordOf(ref);
  EXPECT_NEAR(e.last * div, record.word(QuoteWord::kLast), 1e-6);
  EXPECT_EQ(page->chart().data().auxQuotes[0].preClose, 0.0) << "no leg D";
}

// The first popup entry's children must be exactly the periods the setup offers, compared as
// sorted lists so that order does not matter.
TEST_F(MultiContractPage, ThePeriodMenuHoldsTheChartsNinePeriodsAndOthersDoNothing) {
  auto page = open(setup(KLinePeriod::Day, MultiContractMode::Ratio));
  const std::vector<MenuEntry> menu = page->chart().popupMenu();
  ASSERT_FALSE(menu.empty());
  std::vector<std::string> texts;
  for (const MenuEntry& e : menu.front().children) texts.push_back(e.text);
  std::vector<std::string> offered;
  for (const auto& c : MultiContractSetup::periods()) offered.emplace_back(periodMenuText(c.period));
  std::sort(texts.begin(), texts.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(texts, offered);

  for (KLinePeriod refused : {KLinePeriod::Tick, KLinePeriod::MinuteChart, KLinePeriod::Minute3,
                              KLinePeriod::CustomMinutes, KLinePeriod::CustomDays}) {
    const uint32_t command = chart_cmd::kPeriodFirst + static_cast<uint32_t>(refused);
    // A refused period is still consumed, so the frame never acts on it; its command is shown
    // disabled and the day period stays.
    EXPECT_TRUE(page->onCommand(command)) << "taken, not left to the frame: " << int(refused);
    EXPECT_FALSE(page->commandState(command)->enabled) << int(refused);
    EXPECT_EQ(page->history().period(), KLinePeriod::Day) << int(refused);
  }
  // `setPeriod` with a refused period also leaves both the history and the setup on Day.
  page->setPeriod(KLinePeriod::Minute3);  // a key or a linked page
  EXPECT_EQ(page->history().period(), KLinePeriod::Day);
  EXPECT_EQ(page->setup().period, KLinePeriod::Day);
  sent.clear();
  ASSERT_TRUE(page->onCommand(chart_cmd::kPeriodFirst + static_cast<uint32_t>(KLinePeriod::Minute30)));
  EXPECT_EQ(page->setup().period, KLinePeriod::Minute30);
  ASSERT_EQ(sent.size(), 2u) << "both legs ask for the new period";
  // Both requests go out for the offered Minute30, and the test checks the top nibble of the
  // first.
  EXPECT_EQ(static_cast<uint8_t>(sent[0][0]) & 0xF0, 0x60);
}

// The record's fields at their documented offsets, read back whole; what is no record is refused.
TEST(MultiContractRecord, RoundTripsAtTheDocumentedOffsetsAndRefusesWhatIsNoRecord) {
  // Each leg takes 10 bytes: A at 0, B at 10, D at 20 and E at 30. Within a leg, the code starts
  // at byte 1, the table index at byte 7 and the series at byte 9. Then come market flags at 40
  // and 41, the period word at 42, the mode at 46, the weight at 47, the constant at 51, and the
  // layout from 55.
  MultiContractSetup s;
  s.legs[MultiContractSetup::A] = MultiContractLegEntry{CodeKey::make(0x32, "rb2505"), 17, 0};
  s.legs[MultiContractSetup::B] = MultiContractLegEntry{CodeKey::make(0x32, "rb2510"), 300, 7};
  s.legs[MultiContractSetup::E] = MultiContractLegEntry{CodeKey::make(0x01, "600000"), kNoIndex, 0};
  s.marketFlags = {3, 5};
  s.period = KLinePeriod::Week;
  s.mode = MultiContractMode::Spread;
  s.weight = -1.5f;
  s.constant = 2.25f;
  ChartLayout layout;
  layout.heights = {0.5f, 0.25f, 0.25f};
  layout.indicators = {{"C.MA", 0, false, false, {}, {}}, {"RATIO", 1, true, false, {}, {}}};
  s.layout = layout;
  const std::string rec = s.record();
  ASSERT_EQ(rec.size(), 1316u);
  // Reads a little-endian 16-bit value starting at `at`.
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(uint8_t(rec[at]) | uint8_t(rec[at + 1]) << 8); };
  auto f32 = [&](size_t at) {
    float f;
    std::memcpy(&f, rec.data() + at, 4);
    return f;
  };
  EXPECT_EQ(rec.substr(11, 6), "rb2510");
  EXPECT_EQ(u16(17), 300);
  EXPECT_EQ(rec[19], 7);
  EXPECT_EQ(rec.substr(20, 10), std::string(10, '\0')) << "no leg D";
  EXPECT_EQ(u16(37), kNoIndex);
  EXPECT_EQ(rec[40], 3);
  EXPECT_EQ(rec[41], 5);
  EXPECT_EQ(u16(42), 13);
  EXPECT_EQ(rec[46], 1);
  EXPECT_EQ(f32(47), -1.5f);
  EXPECT_EQ(f32(51), 2.25f);
  EXPECT_EQ(rec.substr(55), layout.bytes());
  EXPECT_EQ(MultiContractSetup::fromRecord(rec), s);
  EXPECT_EQ(MultiContractSetup::fromRecord(rec + '\0'), s) << "a screen file's extra byte";

  MultiContractSetup plain = s;
  plain.layout.reset();
  // With no layout, the record stores pane count 0, and `fromRecord` gives back the setup with no
  // layout.
  EXPECT_EQ(MultiContractSetup::fromRecord(plain.record()), plain) << "pane count 0: the default panes";

  struct Bad {
    const char* what;
    size_t at;
    char value;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  char nanBytes[4];
  std::memcpy(nanBytes, &nan, 4);
  for (const Bad& bad : {Bad{"a period not offered (3 minutes)", 42, 6}, Bad{"the tick period", 42, 0},
                         Bad{"mode 2", 46, 2}, Bad{"series 9", 19, 9}, Bad{"NaN weight", 50, nanBytes[3]}}) {
    std::string broken = rec;
    // For the NaN case, all four NaN bytes go over the weight at 47, and the line below rewrites
    // byte 50 with its same value.
    if (bad.at == 50) std::memcpy(broken.data() + 47, nanBytes, 4);
    broken[bad.at] = bad.value;
    EXPECT_FALSE(MultiContractSetup::fromRecord(broken)) << bad.what;
  }
  std::string noB = rec;
  // Zeroing B's 10 bytes leaves no leg B, and the record is refused.
  std::fill(noB.begin() + 10, noB.begin() + 20, '\0');
  EXPECT_FALSE(MultiContractSetup::fromRecord(noB)) << "no leg B";
  // One byte short of 1316 is refused, though one byte extra is accepted above.
  EXPECT_FALSE(MultiContractSetup::fromRecord(rec.substr(0, 1315))) << "cut";
  std::string badLayout = rec;
  // Byte 55 holds the layout's pane count. An impossible count keeps the record but replaces the
  // layout with one of zero panes.
  badLayout[55] = 9;  // nine panes
  const auto fallback = MultiContractSetup::fromRecord(badLayout);
  ASSERT_TRUE(fallback);
  ASSERT_TRUE(fallback->layout);
  EXPECT_EQ(fallback->layout->paneCount(), 0) << "the page shows its defaults and says so";
}

}  // namespace
}  // namespace qz
