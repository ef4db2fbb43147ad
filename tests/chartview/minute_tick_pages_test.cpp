// The minute chart and the tick chart pages against the simulated market: their requests answered
// by the simulator fill the grid or the tick series and the deal panel, and pushes of new trades
// move both on.
#include <gtest/gtest.h>

#include "app/app_constants.h"
#include "chart/trading_times.h"
#include "chartview/chart_layout_store.h"
#include "chartview/chartview_env.h"
#include "chartview/qh_tick_page_view.h"
#include "chartview/small_minute_chart.h"
#include "chartview/tech_zoushi_view.h"
#include "market/code_tables.h"
#include "platform/china_time.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/recording_canvas.h"
#include "platform/virtual_keys.h"
#include "quote/kline_packets.h"
#include "sim/push_packet_builder.h"
#include "sim/sim_bar_history.h"
#include "sim/simulated_market.h"
#include "views/column_catalogue.h"
#include "views/draw_deal_panel.h"
#include "views/draw_quote_panel.h"

namespace qz {
namespace {

using test::ChartEnv;

// Each test starts from a simulated market stepped one hour past its 09:30 start. The futures
// tables are filled from the simulator's init packet, and trading times and colours are loaded.
// The page services point at this fixture: a page's requests are kept in `sent` instead of going
// out, and answer() replies to them from a bar history built on the same seed. Tests usually call
// pick or pickStock, then open, then answer, then tradeOnce with one kMsgQuotePushed message per
// trade.
class MinuteAndTickPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // 240 steps of 15 seconds cover 3600 seconds, so the simulator has traded from 09:30 to 10:30.
    // This is why the minute chart test counts sixty slots of today.
    for (int i = 0; i < 240; ++i) market.advance(now + i * 15, false);
    // The time read through services.now becomes 10:30, one step past the last advance at
    // 10:29:45. tradeOnce goes on from here in 15-second steps.
    now += 240 * 15;
    // The futures records must exist before pick can resolve a key and pushQuote can write into
    // them. A fatal failure here ends SetUp, and the test body does not run.
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    // The minute pages, and the securities tick page, are given a pointer to these times when they
    // are opened.
    times.load(std::filesystem::path(QZ_SOURCE_DIR) / "data");
    // The initial colours are read first, and then a default profile's colour file is read over
    // them. The small-minute test compares pen colours that the chart takes from `sys`.
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    sys.loadColourFile(ProfileFile{});
    // Each pointer refers to a fixture member. The pages live in the test bodies and are destroyed
    // before these members are.
    services.tables = &tables;
    services.factory = &ChartEnv::get().factory();
    services.layouts = &layouts;
    // Both data roots point into the test's own temporary directory, so no files of an installed
    // terminal are read.
    services.roots.futures = dir.path() / "none";
    services.roots.securities = dir.path() / "none";
    // The packet is moved into `sent` and success is reported. answer() later replies to the
    // newest packet in it.
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    // Serials start at 101 and rise by one for each request.
    services.nextSerial = [this] { return ++serial; };
    // Pages read the time through this lambda, so they see each step that tradeOnce takes.
    services.now = [this] { return now; };
    env.sysControl = &sys;
  }
  // A traded futures contract of `market` with (or without) open interest in its bars.
  bool pick(uint8_t exchange) {
    // Scans futures in universe order and takes the first contract of the given exchange that is a
    // variety member and has a cumulative volume above zero. pushQuote then fills its table record
    // before any page opens. Returns false when nothing matches, and ref and key then stay
    // unchanged.
    for (size_t i = 0; i < market.futuresCount(); ++i) {
      const FuturesInfo& f = market.universe().futures()[i];
      // The first field marks a futures instrument, and pushQuote branches on it.
      const InstrumentRef r{true, static_cast<uint32_t>(i)};
      if (f.market == exchange && f.role == FuturesRole::Contract && (f.marketFlags & kFlagVarietyMember) &&
          market.quote(r).field[push::kVolume] > 0) {
        ref = r;
        key = CodeKey::make(f.market, f.code);
        pushQuote();
        return true;
      }
    }
    return false;
  }
  template <class Page, class... Extra>
  std::unique_ptr<Page> open(uint16_t type, Extra... extra) {
    PageRequest r = PageRequest::ofType(type);
    std::memcpy(r.target, &key, sizeof r.target);
    auto page = std::make_unique<Page>(loop, r, env, services, extra...);
    page->setClientRect(Rect{0, 0, 1200, 700});
    return page;
  }
  // Returns false when the page has sent nothing. Only the newest packet is answered, and `sent`
  // is cleared whether or not an answer came, so an earlier unanswered packet is dropped. The
  // server is rebuilt from the same market and seed on each call, while `paging` carries over
  // between calls. Returns true only when the simulator answered and the page accepted the reply.
  bool answer(CTechAnalisysPageView& page) {
    if (sent.empty()) return false;
    const SimBarHistory server(market, kSeed);
    std::string note;
    const auto a = server.answer(sent.back(), paging, note);
    sent.clear();
    return a && page.OnQuoteEvent(*a);
  }
  // A traded Shanghai stock (the securities tables loaded first).
  bool pickStock(size_t skip = 0) {
    // The securities tables are loaded here rather than in SetUp. A rejected packet makes this
    // return false.
    if (tables.ProcZqInitData(market.securitiesPacket()) == SecuritiesTable::Result::Rejected) return false;
    // A candidate is a stock whose market byte has 1 in its high four bits and that has traded.
    // `skip` passes over that many candidates. With skip 1, the first match only lowers skip to 0
    // and is passed over, and the second match is taken.
    for (size_t i = 0; i < market.securitiesCount(); ++i) {
      const SecurityInfo& s = market.universe().securities()[i];
      const InstrumentRef r{false, static_cast<uint32_t>(i)};
      if (s.kind != SecurityKind::Stock || (s.market >> 4) != 1 || market.quote(r).field[push::kVolume] == 0) continue;
      if (skip-- > 0) continue;
      ref = r;
      key = CodeKey::make(s.market, s.code);
      pushQuote();
      return true;
    }
    return false;
  }
  // The record as the pushes of the simulator's latest step leave it.
  void pushQuote() {
    // Copies the simulator's latest quote fields into the table record of `key`, as a quote push
    // would leave it, so pages that read the tables on kMsgQuotePushed see the new trade.
    // Securities records get the amount. Futures records get the open interest, its previous value
    // and the previous settlement instead.
    const SimQuote& q = market.quote(ref);
    if (!ref.futures) {
      QuoteRecord& rec = *tables.securities().quote(tables.securities().search(key).value());
      // The generation rises on every call, so each write carries a new stamp. The flag bits
      // depend on whether the simulator's outer field is non-zero.
      rec.w[QuoteWord::kStamp] = quoteStamp(++generation, 1 | (q.field[push::kOuter] != 0 ? 0x20 : 0x10));
      const std::pair<int, int> words[] = {{QuoteWord::kTime, push::kTime}, {QuoteWord::kOpen, push::kOpen},
                                           {QuoteWord::kHigh, push::kHigh}, {QuoteWord::kLow, push::kLow},
                                           {QuoteWord::kLast, push::kLast}, {QuoteWord::kVolume, push::kVolume},
                                           {QuoteWord::kAmount, push::kAmount}};
      for (const auto& [word, field] : words) rec.w[word] = static_cast<int32_t>(q.field[field]);
      // The last trade's volume is held at 1 or more, even when the simulator reports 0.
      rec.w[QuoteWord::kLastVolume] = std::max<int32_t>(1, static_cast<int32_t>(q.field[push::kLastVolume]));
      return;
    }
    // value() expects the key to be found. pick and pickStock take their keys from the same
    // universe that filled the tables.
    QhQuoteRecord& rec = *tables.futures().quote(tables.futures().search(key).value());
    rec.w[QuoteWord::kStamp] = quoteStamp(++generation, 1 | (q.field[push::kOuter] != 0 ? 0x20 : 0x10));
    rec.w[QuoteWord::kTime] = static_cast<int32_t>(q.field[push::kTime]);
    rec.w[QuoteWord::kOpen] = static_cast<int32_t>(q.field[push::kOpen]);
    rec.w[QuoteWord::kHigh] = static_cast<int32_t>(q.field[push::kHigh]);
    rec.w[QuoteWord::kLow] = static_cast<int32_t>(q.field[push::kLow]);
    rec.w[QuoteWord::kLast] = static_cast<int32_t>(q.field[push::kLast]);
    rec.w[QuoteWord::kVolume] = static_cast<int32_t>(q.field[push::kVolume]);
    rec.w[QuoteWord::kLastVolume] = std::max<int32_t>(1, static_cast<int32_t>(q.field[push::kLastVolume]));
    rec.w[QuoteWord::kOpenInterest] = static_cast<int32_t>(q.field[push::kOpenInterest]);
    rec.w[QuoteWord::kPreviousOpenInterest] = static_cast<int32_t>(q.field[push::kPreviousOpenInterest]);
    rec.w[QuoteWord::kPreviousSettlement] = static_cast<int32_t>(q.field[push::kPreviousSettlement]);
  }
  // Steps the market until the instrument has traded again, and pushes it.
  void tradeOnce() {
    // This is the cumulative volume before stepping, and the loop stops at the first step where it
    // differs. At most 400 steps of 15 seconds, 6000 seconds in all, are tried, and the quote is
    // pushed even if no trade came in that time. Tests that count one new tick per call rely on a
    // trade within that span.
    const uint32_t volume = market.quote(ref).field[push::kVolume];
    for (int i = 0; i < 400 && market.quote(ref).field[push::kVolume] == volume; ++i) {
      now += 15;
      market.advance(now, false);
    }
    pushQuote();
  }

  // The same seed feeds the live market and the bar history in answer(), so both come from one
  // simulated market.
  static constexpr uint64_t kSeed = 3;
  // Starts at the market's own start time. Members are initialised in declaration order, so `now`
  // is set before SetUp reads it.
  int64_t now = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{kSeed, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  TradingTimes times;
  // Stays zero until pick or pickStock chooses an instrument.
  InstrumentRef ref{};
  CodeKey key;
  test::TempDir dir;
  ChartLayoutStore layouts;
  ChartServices services;
  CSysControl sys;
  PageEnvironment env;
  // The message loop is built on this manual clock. The clock is declared first, so it exists when
  // the loop is constructed.
  ManualClock clock;
  MessageLoop loop{clock};
  // Holds the packets that pages have sent and that have not been answered yet. answer() empties
  // it, so a test can check that a command sent nothing.
  std::vector<std::string> sent;
  // The bar history's paging state, kept across the answer() calls of one test.
  SimBarHistory::Paging paging;
  // The last serial handed out, so the first request gets 101.
  uint16_t serial = 100;
  // Counts pushQuote calls for the quote stamp.
  uint16_t generation = 0;
  DiagLog quiet;
  // Sends diagnostics to `quiet` for the whole test. It is declared last, so it is the first
  // member destroyed.
  ScopedDiagLog scoped{quiet};
};

TEST_F(MinuteAndTickPages, MinuteChartGridsTheDayAndItsDealPanelFollowsTrades) {
  ASSERT_TRUE(pick('5'));  // financial futures: 09:30-11:30, 13:00-15:00, no night
  // The minute chart day count is a setting outside the fixture, and the day-count test changes it
  // through a page command. Each minute test therefore sets it to one before opening a page.
  setMinuteChartDays(1);
  // Opening the page alone sends exactly one history request, and the grid already has its
  // template before any answer.
  auto page = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  ASSERT_TRUE(page->grid().hasTemplate());
  // Two sessions of 120 minutes each give 240 points a day.
  EXPECT_EQ(page->grid().pointsPerDay(), 240);
  ASSERT_EQ(sent.size(), 1u);
  const auto request = parseKLineRequest(sent.back());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->type, 0x8913);
  // The request's count is negative, and its magnitude is one day of points, 240.
  EXPECT_EQ(-request->count, 240);
  ASSERT_TRUE(answer(*page));
  CDrawKLine& chart = page->chart();
  EXPECT_EQ(chart.minuteSlots(), 240);
  // With one day shown, the chart starts at the grid's first slot and holds 240 minute slots.
  EXPECT_EQ(chart.firstBar(), page->grid().firstSlot());
  // 09:30 to 10:30: sixty slots of today after the older bars, the last at the quote's price.
  EXPECT_EQ(chart.data().size() - page->grid().firstSlot(), 60);
  // The last slot closes at the simulator's last price, as pushQuote wrote it.
  EXPECT_EQ(chart.data().bars.back().close, static_cast<int32_t>(market.quote(ref).field[push::kLast]));
  EXPECT_EQ(chart.pane(0).current()->name(), "FenShiTu");
  EXPECT_EQ(page->title().find("分时图") != std::string::npos, true);

  CDrawDealPanel* panel = page->dealPanel();
  ASSERT_NE(panel, nullptr);
  // The answer fills the deal panel with between 1 and 11 rows.
  const size_t answered = panel->rows().size();
  EXPECT_GT(answered, 0u);
  EXPECT_LE(answered, 11u);
  // Each tradeOnce brings a new trade, and the push message makes the page carry its last slot to
  // the new last price.
  for (int i = 0; i < 3; ++i) {
    tradeOnce();
    page->onMessage(Message(kMsgQuotePushed));
    EXPECT_EQ(chart.data().bars.back().close, static_cast<int32_t>(market.quote(ref).field[push::kLast]));
  }
  // One row is added per pushed trade, up to kMaxRows. With 5 rows answered, the panel ends with
  // 8.
  EXPECT_EQ(panel->rows().size(), std::min<size_t>(answered + 3, CDrawDealPanel::kMaxRows));
  EXPECT_EQ(panel->rows().back().price, static_cast<int32_t>(market.quote(ref).field[push::kLast]));
}

TEST_F(MinuteAndTickPages, DayCountsMoveTheWindowAndAskOnlyForMissingDays) {
  ASSERT_TRUE(pick('5'));
  setMinuteChartDays(1);
  auto page = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  ASSERT_TRUE(answer(*page));
  // The command offset 2 selects three days. Both the page and the shared setting become 3.
  ASSERT_TRUE(page->onCommand(chart_cmd::kMinuteDaysFirst + 2));  // "最近3日"
  EXPECT_EQ(page->days(), 3);
  EXPECT_EQ(minuteChartDays(), 3);
  // The page already holds one day, so only the two missing days, 480 points, are asked for, in a
  // single request.
  ASSERT_EQ(sent.size(), 1u) << "two more days of bars";
  const auto more = parseKLineRequest(sent.back());
  ASSERT_TRUE(more);
  EXPECT_EQ(more->variantBits(), 0);
  EXPECT_EQ(-more->count, 2 * 240);
  ASSERT_TRUE(answer(*page));
  EXPECT_EQ(page->grid().shownDays(), 3);
  EXPECT_EQ(page->chart().minuteSlots(), 3 * 240);
  EXPECT_NE(page->title().find("3天分时"), std::string::npos);
  // The first slot of the three-day window, kept to compare after switching to one day and back.
  const int first3 = page->grid().firstSlot();
  // One day is already held, so nothing is sent, and the window starts later, at the newest day.
  page->onCommand(chart_cmd::kMinuteDaysFirst);
  EXPECT_TRUE(sent.empty());
  EXPECT_GT(page->grid().firstSlot(), first3);
  EXPECT_EQ(page->chart().minuteSlots(), 240);
  // Back at three days, the older bars are still held, so nothing is sent and the first slot is
  // the same.
  page->onCommand(chart_cmd::kMinuteDaysFirst + 2);
  EXPECT_TRUE(sent.empty()) << "the older days are still held";
  EXPECT_EQ(page->grid().firstSlot(), first3);
  // Zooming out adds a day, in to one.
  page->chart().zoomOut();
  EXPECT_EQ(page->days(), 4);
  page->chart().zoomIn();
  EXPECT_EQ(page->days(), 3);
  // Zooming in after zooming out returns to three days, so the three-day command is checked again.
  EXPECT_TRUE(page->commandState(chart_cmd::kMinuteDaysFirst + 2)->checked);
  // Restores the shared day count so the tests that follow start from one day.
  setMinuteChartDays(1);
}

TEST_F(MinuteAndTickPages, NightPatternStaysAtOneDay) {
  // Gold trades at night until 02:30.
  bool found = false;
  // Takes the first gold contract, an id starting with "au" on market '0', whether or not it has
  // traded. pushQuote fills its record.
  for (size_t i = 0; i < market.futuresCount() && !found; ++i) {
    const FuturesInfo& f = market.universe().futures()[i];
    if (f.market == '0' && f.id.rfind("au", 0) == 0 && f.role == FuturesRole::Contract) {
      ref = InstrumentRef{true, static_cast<uint32_t>(i)};
      key = CodeKey::make(f.market, f.code);
      pushQuote();
      found = true;
    }
  }
  ASSERT_TRUE(found);
  setMinuteChartDays(1);
  auto page = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  ASSERT_TRUE(page->grid().night());
  // The night pattern's day has 555 points, the sum of 330 and 225.
  EXPECT_EQ(page->grid().pointsPerDay(), 330 + 225);
  // Two days (offset 1) are refused for a night pattern. The page stays at one day, and the
  // two-day command is disabled.
  page->onCommand(chart_cmd::kMinuteDaysFirst + 1);
  EXPECT_EQ(page->days(), 1);
  EXPECT_FALSE(page->commandState(chart_cmd::kMinuteDaysFirst + 1)->enabled);
}

TEST_F(MinuteAndTickPages, TickChartTakesTheDaysDealsThenOneTickPerTrade) {
  ASSERT_TRUE(pick('1'));
  auto page = open<CQhTickPageView>(CQhTickPageView::kPageType);
  ASSERT_EQ(sent.size(), 1u);
  const auto request = parseKLineRequest(sent.back());
  ASSERT_TRUE(request);
  // The tick request has a type value of its own, distinct from the minute chart's 0x8913.
  EXPECT_EQ(request->type, 0x89D3);
  ASSERT_TRUE(answer(*page));
  // The chart has one bar per tick of the answered series.
  const size_t n = page->series().ticks().size();
  ASSERT_GT(n, 0u);
  EXPECT_EQ(page->chart().data().size(), static_cast<int>(n));
  // The cursor stands on the last tick, index n - 1.
  EXPECT_EQ(page->chart().cursorBar(), static_cast<int>(n) - 1);
  // The last tick's cumulative volume equals the simulator's total volume, so the answer reaches
  // the latest trade.
  EXPECT_EQ(page->series().ticks().back().cumulative, static_cast<int32_t>(market.quote(ref).field[push::kVolume]));
  // Each push adds exactly one tick, because tradeOnce returns once the volume has changed.
  for (int i = 0; i < 2; ++i) {
    tradeOnce();
    page->onMessage(Message(kMsgQuotePushed));
  }
  ASSERT_EQ(page->series().ticks().size(), n + 2);
  EXPECT_EQ(page->chart().data().bars.back().close, static_cast<int32_t>(market.quote(ref).field[push::kLast]));
  // The cursor has moved from n - 1 to n + 1.
  EXPECT_EQ(page->chart().cursorBar(), static_cast<int>(n) + 1) << "the cursor follows the last tick";
  // The day change is open interest minus previous open interest from the latest push. For
  // example, 12000 and 11800 give 200.
  EXPECT_EQ(page->series().ticks().back().dayChange,
            static_cast<int32_t>(market.quote(ref).field[push::kOpenInterest]) -
                static_cast<int32_t>(market.quote(ref).field[push::kPreviousOpenInterest]));
  ASSERT_NE(page->dealPanel(), nullptr);
  EXPECT_GE(page->dealPanel()->rows().size(), 2u);
}

// The quote panel "RightHq" beside both pages: the instrument's name and quote from the store, the
// futures' lines only, above the deal panel, and after a push it shows the new values.
TEST_F(MinuteAndTickPages, QuotePanelShowsTheInstrumentsQuoteAndFollowsPushes) {
  // The column catalogue read from TblCol.cfg reaches the pages through services, so it is set
  // before they open.
  const auto columns = readWholeFile(std::filesystem::path(QZ_SOURCE_DIR) / "data/TblCol.cfg");
  ASSERT_TRUE(columns);
  ColumnCatalogue catalogue;
  ASSERT_TRUE(catalogue.load(*columns));
  services.catalogue = &catalogue;
  ASSERT_TRUE(pick('5'));
  setMinuteChartDays(1);
  auto minute = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  ASSERT_TRUE(answer(*minute));
  auto tick = open<CQhTickPageView>(CQhTickPageView::kPageType);
  ASSERT_TRUE(answer(*tick));
  // The tick chart's cursor stands on the last tick after the answer: hidden, the quote is live.
  ASSERT_TRUE(tick->quotePanel()->cursorMode());
  // Escape hides the tick chart's cursor, so its panel shows the live quote as the minute page's
  // panel does.
  tick->onKeyDown(vk::kEscape, 0);
  CodeRef code = CodeRef::of(key, 0);
  ASSERT_NE(tables.resolve(code), nullptr);
  // The price scale turns the panel's decimal text back into the raw integer price. For example,
  // "4012.6" with divisor 10 gives 40126.
  const PriceScale scale = priceScaleOf(tables, code);
  ASSERT_GT(scale.divisor, 0);
  // Returns the value text of the first panel line with the given header, or nullopt when the
  // panel has no such line.
  const auto shown = [](const CDrawQuotePanel& panel, std::string_view header) -> std::optional<std::string> {
    for (const auto& line : panel.lines())
      if (line.header == header) return line.value.shown();
    return std::nullopt;
  };
  struct Shown {
    CTechAnalisysPageView* page;
    CDrawQuotePanel* panel;
    CDrawDealPanel* deals;
  };
  const Shown pages[] = {{minute.get(), minute->quotePanel(), minute->dealPanel()},
                         {tick.get(), tick->quotePanel(), tick->dealPanel()}};
  // Both pages must show the same instrument's title and last price, the open-interest line, and
  // no amount line.
  for (const auto& [page, panel, deals] : pages) {
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title(), instrumentName(tables, code));
    EXPECT_FALSE(panel->title().empty());
    const auto last = shown(*panel, "最新");
    ASSERT_TRUE(last);
    EXPECT_EQ(std::llround(std::stod(*last) * static_cast<double>(scale.divisor)),
              static_cast<long long>(market.quote(ref).field[push::kLast]));
    EXPECT_TRUE(shown(*panel, "持仓量")) << "a futures contract shows its open interest";
    EXPECT_FALSE(shown(*panel, "总额")) << "the securities-only amount is left out";
    // At the right, above the deal panel, beside the chart.
    const Rect r = panel->rect();
    // The panel lies right of the chart, and its bottom is at or above the deal panel's top.
    EXPECT_GE(r.left, page->chart().rect().right);
    EXPECT_LE(r.bottom, deals->rect().top);
    // There must be room for every line plus one more. For example, 12 lines at 16 pixels need at
    // least 208.
    EXPECT_GE(r.height(), (static_cast<int>(panel->lines().size()) + 1) * page->pageFont().pixelHeight());
    RecordingCanvas canvas(Size{1200, 700});
    // The texts drawn inside the panel's rect must include the title, the last-price header and
    // the shown last price.
    page->onDraw(canvas);
    std::vector<std::string> texts;
    for (const auto& t : canvas.textsIn(r)) texts.push_back(t.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), panel->title()), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "最新"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), *last), texts.end());
  }
  // Taken from the minute page only. Both panels show the same instrument's total volume, so one
  // value serves both.
  const std::string before = *shown(*minute->quotePanel(), "总手");
  tradeOnce();
  // Each page gets its own push message. Each panel's total-volume text must change and appear
  // among the texts drawn in its rect.
  for (const auto& [page, panel, deals] : pages) {
    page->onMessage(Message(kMsgQuotePushed));
    const std::string volume = *shown(*panel, "总手");
    EXPECT_NE(volume, before);
    RecordingCanvas canvas(Size{1200, 700});
    page->onDraw(canvas);
    const auto drawn = canvas.textsIn(panel->rect());
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const DrawRecord& t) { return t.text == volume; }));
  }
}

// F1 on the tick chart opens the chart data window instead of the deal list; F10 on a contract asks
// the frame for nothing. The time axis starts with the date, then the times.
TEST_F(MinuteAndTickPages, TickChartKeysAndTimeAxis) {
  // Record which dialogs the page asks services for, and which keys it passes on to the frame.
  std::vector<uint32_t> dialogs, frameKeys;
  services.dialog = [&](CTechAnalisysPageView&, uint32_t command) {
    dialogs.push_back(command);
    return true;
  };
  env.frameKey = [&](uint32_t key) { frameKeys.push_back(key); };
  ASSERT_TRUE(pick('1'));
  auto page = open<CQhTickPageView>(CQhTickPageView::kPageType);
  ASSERT_TRUE(answer(*page));
  // F1 opens the data window dialog through services.dialog.
  EXPECT_TRUE(page->onKeyDown(vk::kF1, 0));
  EXPECT_EQ(dialogs, std::vector<uint32_t>{chart_cmd::kDataWindow});
  // F1 + 9 is F10. The page reports it handled, yet no key reaches the frame.
  EXPECT_TRUE(page->onKeyDown(vk::kF1 + 9, 0));
  EXPECT_TRUE(frameKeys.empty());
  // F5, four keys past F1, is passed on to the frame.
  page->onKeyDown(vk::kF1 + 4, 0);
  EXPECT_EQ(frameKeys, std::vector<uint32_t>{vk::kF1 + 4}) << "F5 still goes to the frame";

  RecordingCanvas canvas(Size{1200, 700});
  page->onDraw(canvas);
  const Rect chart = page->chart().rect();
  std::vector<std::string> labels;
  // The axis labels are the texts drawn within the bottom 19 pixels of the chart rect.
  for (const auto& t : canvas.textsIn(Rect{chart.left, chart.bottom - 19, chart.right, chart.bottom}))
    labels.push_back(t.text);
  ASSERT_GE(labels.size(), 2u);
  // firstBar is clamped to 0 before indexing, so a negative first bar reads bar 0.
  const ChinaDateTime first = toChinaTime(page->chart().data().bars[static_cast<size_t>(std::max(page->chart().firstBar(), 0))].time);
  char date[16];
  // A four-digit year, then a two-digit month and day, separated by slashes.
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", first.year, first.month, first.day);
  EXPECT_EQ(labels.front(), date);
  // Then times, and the date again where a night session reaches the next calendar day.
  for (size_t i = 1; i < labels.size(); ++i)
    EXPECT_TRUE((labels[i].size() == 5 && labels[i][2] == ':') || (labels[i].size() == 10 && labels[i][4] == '/'))
        << labels[i];
}

// A click on the deal panel of a securities minute chart sends "切换小分时/分笔": the place of the
// deal rows switches away and back. On a contract's panel a click switches the open/close
// columns instead, and a mouse moving over it changes nothing.
TEST_F(MinuteAndTickPages, DealPanelClickSwitchesASecuritiesPage) {
  // The securities tables are loaded without pickStock. No quote is pushed and the page is never
  // answered, yet the deal panel already has its place.
  ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
  const SecurityInfo* stock = nullptr;
  // The first stock whose market byte has 1 in its high four bits, whether it has traded or not.
  for (const SecurityInfo& info : market.universe().securities())
    if (info.kind == SecurityKind::Stock && (info.market >> 4) == 1) {
      stock = &info;
      break;
    }
  ASSERT_NE(stock, nullptr);
  key = CodeKey::make(stock->market, stock->code);
  auto page = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  CDrawDealPanel* deals = page->dealPanel();
  ASSERT_NE(deals, nullptr);
  ASSERT_FALSE(deals->rect().isEmpty());
  // Draws the page and reports whether the deal panel's rect holds the time column title.
  const auto titlesShown = [&] {
    RecordingCanvas canvas(Size{1200, 700});
    page->onDraw(canvas);
    const auto texts = canvas.textsIn(deals->rect());
    return std::any_of(texts.begin(), texts.end(), [](const DrawRecord& t) { return t.text == "时间"; });
  };
  EXPECT_TRUE(titlesShown());
  // A left click at the panel's centre switches the deal rows away and checks the page's switch
  // command.
  page->onMouse(MouseEvent{MouseAction::Down, MouseButton::Left, deals->rect().centre()});
  EXPECT_TRUE(deals->switchedAway());
  EXPECT_TRUE(page->commandState(CDrawDealPanel::kCmdSwitchMinuteDeals)->checked);
  EXPECT_FALSE(titlesShown());
  // The same command, sent directly, switches the rows back.
  EXPECT_TRUE(page->onCommand(CDrawDealPanel::kCmdSwitchMinuteDeals));
  EXPECT_FALSE(deals->switchedAway());
  EXPECT_TRUE(titlesShown());

  // A futures contract opened on the same fixture, while the stock page stays alive.
  ASSERT_TRUE(pick('1'));
  auto contract = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  CDrawDealPanel* panel = contract->dealPanel();
  ASSERT_NE(panel, nullptr);
  // A contract's panel carries the open-interest mode bit, and the page offers no switch command
  // at all.
  ASSERT_EQ(panel->mode() & CDrawDealPanel::kModeOpenInterest, CDrawDealPanel::kModeOpenInterest);
  EXPECT_FALSE(contract->commandState(CDrawDealPanel::kCmdSwitchMinuteDeals));
  const bool openClose = panel->showsOpenClose();
  // A mouse move leaves the columns as they were. Only the click toggles the open/close columns.
  contract->onMouse(MouseEvent{MouseAction::Move, MouseButton::None, panel->rect().centre()});
  EXPECT_EQ(panel->showsOpenClose(), openClose);
  contract->onMouse(MouseEvent{MouseAction::Down, MouseButton::Left, panel->rect().centre()});
  EXPECT_NE(panel->showsOpenClose(), openClose);
  EXPECT_FALSE(panel->switchedAway());
}

// "切换小分时/分笔" on a securities minute chart: the small minute chart of the newest day takes the
// deal rows' place — its price and average lines are those of the big chart's newest day, it
// follows the pushed trades — and a click on it brings the rows back. The page keeps the choice for
// the next instrument it shows.
TEST_F(MinuteAndTickPages, SmallMinuteChartTakesTheDealRowsPlaceAndFollowsTrades) {
  ASSERT_TRUE(pickStock());
  setMinuteChartDays(1);
  auto page = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  ASSERT_TRUE(answer(*page));
  ASSERT_TRUE(page->grid().hasTemplate());
  CDrawDealPanel* deals = page->dealPanel();
  CDrawSmallMinuteChart* small = page->smallMinuteChart();
  ASSERT_NE(deals, nullptr);
  ASSERT_NE(small, nullptr);
  // While the deal rows hold the place, the small chart has an empty rect.
  EXPECT_TRUE(small->rect().isEmpty());
  const auto drawn = [&] {
    auto canvas = std::make_unique<RecordingCanvas>(Size{1200, 700});
    page->onDraw(*canvas);
    return canvas;
  };
  // A record counts as inside only when it has points and every point lies within the area, edges
  // included.
  const auto inside = [](const DrawRecord& r, const Rect& area) {
    return !r.points.empty() && std::all_of(r.points.begin(), r.points.end(), [&](const Point& p) {
      return p.x >= area.left && p.x <= area.right && p.y >= area.top && p.y <= area.bottom;
    });
  };
  const auto hasDealTitles = [&](const RecordingCanvas& c) {
    const auto texts = c.textsIn(deals->rect());
    return std::any_of(texts.begin(), texts.end(), [](const DrawRecord& t) { return t.text == "时间"; });
  };
  // Counts the polylines lying wholly inside the area. The deal rows draw none.
  const auto linesIn = [&](const RecordingCanvas& c, const Rect& area) {
    const auto lines = c.ofKind(DrawKind::Polyline);
    return std::count_if(lines.begin(), lines.end(), [&](const DrawRecord& r) { return inside(r, area); });
  };
  {
    const auto c = drawn();
    EXPECT_TRUE(hasDealTitles(*c));
    EXPECT_EQ(linesIn(*c, deals->rect()), 0);
  }
  page->onMouse(MouseEvent{MouseAction::Down, MouseButton::Left, deals->rect().centre()});
  ASSERT_TRUE(page->smallMinuteShown());
  // The small chart takes exactly the deal panel's rect.
  EXPECT_EQ(small->rect(), deals->rect());

  // The newest day of the grid, slot by slot, with the big chart's own price line.
  const int points = page->grid().pointsPerDay();
  // The newest day starts one day of points per older shown day after the first slot. With first
  // slot 100 and three days of 240 points, it starts at 580. With one day shown, it starts at the
  // first slot itself.
  const int dayStart = page->grid().firstSlot() + (page->grid().shownDays() - 1) * points;
  const ChartData& big = page->chart().data();
  ASSERT_GT(big.size(), dayStart);
  // The small chart holds only the newest day, the big chart's bars from dayStart to the end.
  ASSERT_EQ(small->data().size(), big.size() - dayStart);
  ASSERT_EQ(small->data().minuteSlotsPerDay, points);
  for (int i = 0; i < small->data().size(); ++i) {
    EXPECT_FLOAT_EQ(small->priceLine()[static_cast<size_t>(i)], static_cast<float>(big.price(big.bars[static_cast<size_t>(dayStart + i)].close))) << i;
    EXPECT_FLOAT_EQ(small->volumeAt(i), static_cast<float>(big.bars[static_cast<size_t>(dayStart + i)].volume)) << i;
  }
  // The average is the day's: price times volume over volume from the day's first slot.
  double pv = 0, volume = 0;
  // The expected average is the sum of price times volume over the sum of volume across the day's
  // slots. Two slots at 10.0 with 100 and at 10.2 with 300 give (1000 + 3060) / 400 = 10.15.
  for (int i = 0; i < small->data().size(); ++i) {
    const KLineBar& b = small->data().bars[static_cast<size_t>(i)];
    pv += big.price(b.close) * b.volume;
    volume += b.volume;
  }
  // A day with no volume would leave the average undefined, so the test requires some.
  ASSERT_GT(volume, 0);
  EXPECT_NEAR(small->averageLine().back(), pv / volume, 1e-3);
  {
    const auto c = drawn();
    EXPECT_FALSE(hasDealTitles(*c)) << "the deal rows are not drawn under the small chart";
    const Colour priceColour = page->chart().pane(0).current()->lineColour(0, sys);
    const Colour averageColour = page->chart().pane(0).current()->lineColour(1, sys);
    const auto lines = c->ofKind(DrawKind::Polyline);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const DrawRecord& r) {
      return inside(r, small->rect()) && r.pen.colour == priceColour;
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const DrawRecord& r) {
      return inside(r, small->rect()) && r.pen.colour == averageColour;
    }));
  }

  // A pushed trade moves the small chart with the big one.
  const int before = small->data().size();
  for (int i = 0; i < 3; ++i) {
    tradeOnce();
    page->onMessage(Message(kMsgQuotePushed));
  }
  // The size may stay the same, because a trade in the same minute extends the last slot instead
  // of adding one.
  ASSERT_GE(small->data().size(), before);
  EXPECT_EQ(small->data().bars.back().close, static_cast<int32_t>(market.quote(ref).field[push::kLast]));
  // `big` is a reference to the page's chart data, so it already reflects the pushes.
  EXPECT_EQ(small->data().bars.back().close, big.bars.back().close);

  // Another stock keeps the small chart; a click on it brings the rows back.
  const CodeKey first = key;
  ASSERT_TRUE(pickStock(1));
  ASSERT_FALSE(key == first);
  // Switching instruments sends a new request, which is answered next.
  page->setInstrument(key);
  ASSERT_TRUE(answer(*page));
  ASSERT_NE(page->dealPanel(), nullptr);
  ASSERT_NE(page->smallMinuteChart(), nullptr);
  // The panel pointers are read again after setInstrument rather than kept from before.
  deals = page->dealPanel();
  small = page->smallMinuteChart();
  // The switched-away choice carries over to the new instrument.
  EXPECT_TRUE(deals->switchedAway());
  ASSERT_FALSE(deals->rect().isEmpty()) << "the new instrument's panels have their place at once";
  EXPECT_EQ(small->rect(), deals->rect());
  EXPECT_GT(small->data().size(), 0);
  // A click on the small chart brings the rows back. The small chart's rect becomes empty, and no
  // polylines are drawn in the deal area.
  page->onMouse(MouseEvent{MouseAction::Down, MouseButton::Left, small->rect().centre()});
  EXPECT_FALSE(page->smallMinuteShown());
  EXPECT_FALSE(deals->switchedAway());
  EXPECT_TRUE(small->rect().isEmpty());
  const auto c = drawn();
  EXPECT_TRUE(hasDealTitles(*c));
  EXPECT_EQ(linesIn(*c, deals->rect()), 0);
}

// On a securities tick chart the small minute chart is the day's deals folded into minutes on the
// same grid: each minute closes at its last deal and holds the volume of its deals; a pushed deal
// moves it on.
TEST_F(MinuteAndTickPages, TickChartsSmallMinuteChartFoldsTheDealsIntoMinutes) {
  ASSERT_TRUE(pickStock());
  // The tick page is built directly here, with the trading times as its extra constructor
  // argument.
  auto page = std::unique_ptr<CQhTickPageView>();
  {
    PageRequest r = PageRequest::ofType(CQhTickPageView::kPageType);
    std::memcpy(r.target, &key, sizeof r.target);
    page = std::make_unique<CQhTickPageView>(loop, r, env, services, &times);
    page->setClientRect(Rect{0, 0, 1200, 700});
  }
  ASSERT_TRUE(answer(*page));
  const auto& ticks = page->series().ticks();
  ASSERT_GT(ticks.size(), 2u);
  ASSERT_NE(page->smallMinuteChart(), nullptr);
  // The switch command alone, with no click, shows the small minute chart in the deal panel's
  // place.
  ASSERT_TRUE(page->onCommand(CDrawDealPanel::kCmdSwitchMinuteDeals));
  const CDrawSmallMinuteChart& small = *page->smallMinuteChart();
  EXPECT_EQ(small.rect(), page->dealPanel()->rect());
  EXPECT_FALSE(small.rect().isEmpty());
  // An ASSERT inside the lambda returns only from the lambda. A tick's minute is its time floored
  // to 60 seconds: 36125 gives 36120.
  const auto check = [&] {
    const ChartData& d = small.data();
    ASSERT_GT(d.minuteSlotsPerDay, 0);
    ASSERT_GT(d.size(), 0);
    EXPECT_EQ(d.bars.back().close, ticks.back().price);
    // Every traded minute of the slots: its volume is that of the deals of its minute.
    int64_t dealt = 0, slotted = 0;
    // All of the day's deal volume lands in some slot, so the two totals must match.
    for (const TickRecord& t : ticks) dealt += t.volume;
    for (const KLineBar& b : d.bars) slotted += b.volume;
    EXPECT_EQ(slotted, dealt);
    const int32_t lastMinute = ticks.back().time - ticks.back().time % 60;
    int64_t lastVolume = 0;
    for (const TickRecord& t : ticks)
      if (t.time - t.time % 60 == lastMinute) lastVolume += t.volume;
    EXPECT_EQ(d.bars.back().volume, lastVolume);
  };
  check();
  // `ticks` refers to the series' vector, so after the pushes it sees the new ticks.
  const size_t before = ticks.size();
  tradeOnce();
  page->onMessage(Message(kMsgQuotePushed));
  tradeOnce();
  page->onMessage(Message(kMsgQuotePushed));
  ASSERT_GT(ticks.size(), before);
  check();
}

// While the chart's cursor is shown the quote panel shows the cursor's bar (the minute chart's
// slot: its time as MMDDHHMM, price, average, volume; the tick chart's deal: its time, price and
// volume), moves with it, and goes back to the live quote when the cursor hides.
TEST_F(MinuteAndTickPages, QuotePanelFollowsTheCursorAndGoesBackLive) {
  const auto columns = readWholeFile(std::filesystem::path(QZ_SOURCE_DIR) / "data/TblCol.cfg");
  ASSERT_TRUE(columns);
  ColumnCatalogue catalogue;
  ASSERT_TRUE(catalogue.load(*columns));
  services.catalogue = &catalogue;
  ASSERT_TRUE(pick('1'));
  setMinuteChartDays(1);
  auto minute = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  ASSERT_TRUE(answer(*minute));
  auto tick = open<CQhTickPageView>(CQhTickPageView::kPageType);
  ASSERT_TRUE(answer(*tick));
  // The tick chart's cursor is shown after the answer. Escape hides it, so both pages start from
  // the live quote.
  tick->onKeyDown(vk::kEscape, 0);
  const auto value = [](const CDrawQuotePanel& panel, std::string_view header) -> std::optional<std::string> {
    for (const auto& line : panel.lines())
      if (line.header == header) return line.value.shown();
    return std::nullopt;
  };
  const auto drawnTexts = [](CTechAnalisysPageView& page, const Rect& area) {
    RecordingCanvas canvas(Size{1200, 700});
    page.onDraw(canvas);
    std::vector<std::string> out;
    for (const auto& t : canvas.textsIn(area)) out.push_back(t.text);
    return out;
  };
  const auto has = [](const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  // What the panel must show for the cursor on bar `bar` of each page.
  struct Expected {
    std::string time, price, volumeHeader, volume;
  };
  // A minute slot shows its time as month, day, hour and minute, two digits each with no
  // separators. The price uses the chart's decimals.
  const auto minuteExpected = [&](int bar) {
    const ChartData& d = minute->chart().data();
    const KLineBar& b = d.bars[static_cast<size_t>(bar)];
    const ChinaDateTime t = toChinaTime(b.time);
    char when[16];
    std::snprintf(when, sizeof when, "%02d%02d%02d%02d", t.month, t.day, t.hour, t.minute);
    return Expected{when, indicatorValueText(d.price(b.close), d.decimals), "成交量", std::to_string(b.volume)};
  };
  // A tick shows a dash between month and day and colons between hour, minute and second, for
  // example ending in 10:29:45. Its volume sits under a header of its own.
  const auto tickExpected = [&](int bar) {
    const TickRecord& k = tick->series().ticks()[static_cast<size_t>(bar)];
    const ChartData& d = tick->chart().data();
    const ChinaDateTime t = toChinaTime(k.time);
    char when[24];
    std::snprintf(when, sizeof when, "%02d-%02d %02d:%02d:%02d", t.month, t.day, t.hour, t.minute, t.second);
    return Expected{when, indicatorValueText(d.price(k.price), d.decimals), "现手", std::to_string(k.volume)};
  };
  struct Case {
    CTechAnalisysPageView* page;
    CDrawQuotePanel* panel;
    std::function<Expected(int)> expected;
  };
  const Case cases[] = {{minute.get(), minute->quotePanel(), minuteExpected},
                        {tick.get(), tick->quotePanel(), tickExpected}};
  for (const Case& c : cases) {
    ASSERT_NE(c.panel, nullptr);
    // The live last-price text, kept to compare once the cursor hides.
    const std::string live = *value(*c.panel, "最新");
    EXPECT_FALSE(c.panel->cursorMode());
    // Insert shows the cursor on the last visible bar, Left moves it.
    ASSERT_TRUE(c.page->onKeyDown(vk::kInsert, 0));
    const int shown = c.page->chart().cursorBar();
    // The cursor must not be on bar 0, so that Left has a bar to move to.
    ASSERT_GT(shown, 0);
    ASSERT_TRUE(c.page->onKeyDown(vk::kLeft, 0));
    ASSERT_EQ(c.page->chart().cursorBar(), shown - 1);
    // The first step checks bar shown - 1, and Right then moves the cursor back to shown for the
    // second step.
    for (int step = 0; step < 2; ++step) {
      const int bar = c.page->chart().cursorBar();
      const Expected e = c.expected(bar);
      EXPECT_TRUE(c.panel->cursorMode());
      EXPECT_EQ(value(*c.panel, "时间"), e.time) << bar;
      EXPECT_EQ(value(*c.panel, "价格"), e.price) << bar;
      EXPECT_EQ(value(*c.panel, e.volumeHeader), e.volume) << bar;
      EXPECT_FALSE(value(*c.panel, "最新")) << "no live quote in cursor mode";
      const auto texts = drawnTexts(*c.page, c.panel->rect());
      EXPECT_TRUE(has(texts, e.time));
      EXPECT_TRUE(has(texts, e.price));
      EXPECT_FALSE(has(texts, "最新"));
      c.page->onKeyDown(vk::kRight, 0);
    }
    // Esc hides the cursor: the live quote is back, drawn.
    ASSERT_TRUE(c.page->onKeyDown(vk::kEscape, 0));
    // Hiding the cursor sets cursorBar to -1. No trade came in meanwhile, so the live text equals
    // the one saved before.
    EXPECT_EQ(c.page->chart().cursorBar(), -1);
    EXPECT_FALSE(c.panel->cursorMode());
    EXPECT_EQ(value(*c.panel, "最新"), live);
    EXPECT_TRUE(has(drawnTexts(*c.page, c.panel->rect()), "最新"));
  }
  // The minute chart's average comes from its day line; a futures slot shows its open interest.
  minute->onKeyDown(vk::kInsert, 0);
  const int bar = minute->chart().cursorBar();
  const auto average = minute->chart().pane(0).current()->line(1)[static_cast<size_t>(bar)];
  EXPECT_EQ(value(*minute->quotePanel(), "均价"), indicatorValueText(average, minute->chart().data().decimals));
  // The slot's open interest is its bar's extra field.
  EXPECT_EQ(value(*minute->quotePanel(), "持仓量"), std::to_string(minute->chart().data().bars[static_cast<size_t>(bar)].extra));
}

// The chart's right-click menu: a period goes to the frame (which notes the terminal's period and
// opens the tick or minute chart); the page's own commands stay with the page.
TEST_F(MinuteAndTickPages, RightClickPeriodGoesToTheFrame) {
  std::vector<uint32_t> toFrame;
  std::optional<uint32_t> choice;
  // The menu stub returns whatever command the test last put in `choice`. Frame commands are
  // recorded in toFrame.
  services.popupMenu = [&](const std::vector<MenuEntry>& menu, const Point&) {
    EXPECT_FALSE(menu.empty());
    return choice;
  };
  services.frameCommand = [&](uint32_t command) {
    toFrame.push_back(command);
    return true;
  };
  ASSERT_TRUE(pick('1'));
  auto page = open<CTechZoushiView>(CTechZoushiView::kPageType, &times);
  ASSERT_TRUE(answer(*page));
  const Point at = page->chart().rect().centre();
  choice = chart_cmd::kPeriodFirst;  // "Tick"
  page->onMouse(MouseEvent{MouseAction::Down, MouseButton::Right, at});
  // The period command goes to the frame exactly once.
  EXPECT_EQ(toFrame, std::vector<uint32_t>{chart_cmd::kPeriodFirst});
  choice = chart_cmd::kPanesFirst + 1;  // "2 幅图"
  page->onMouse(MouseEvent{MouseAction::Down, MouseButton::Right, at});
  // The pane command is handled by the page itself: two panes, and nothing more reaches the frame.
  EXPECT_EQ(page->chart().paneCount(), 2);
  EXPECT_EQ(toFrame.size(), 1u);
}

}  // namespace
}  // namespace qz
