// The chart object: putting indicators into panes, pane counts, keys, live recomputation and
// what it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "chartview/draw_kline.h"
#include "chartview/tech_analysis_tow.h"
#include "chartview/tech_analysis_volume.h"
#include "chartview/tech_obj_former.h"
#include "chartview_env.h"
#include "app/base_page_view.h"
#include "chartview/tech_analisys_page_view.h"
#include "platform/clock.h"
#include "platform/recording_canvas.h"
#include "platform/virtual_keys.h"

namespace qz {
namespace {

using test::ChartEnv;

// Each test gets a 1000×600 technical chart with prices in hundredths. Its hooks record refusals,
// older-bar requests and the bar count asked for. The overlay switch is static and shared by every
// chart, so it is cleared before and after each test to keep one test's setting out of the next.
class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDrawKLine::setOverlaySwitch(false);
    chart = make(kChartKindTechnical);
  }
  void TearDown() override { CDrawKLine::setOverlaySwitch(false); }

  // The kind chooses technical, minute or tick behaviour; every chart made here reports to the
  // same fixture counters.
  std::unique_ptr<CDrawKLine> make(int kind) {
    auto c = std::make_unique<CDrawKLine>(ChartEnv::get().factory(), ChartEnv::get().colours(), kind);
    c->data().priceDivisor = 100;
    c->data().decimals = 2;
    ChartHooks h;
    h.refusal = [this](const std::string& t) { refusals.push_back(t); };
    h.olderBars = [this] { ++olderAsked; };
    h.needBars = [this](int n) { needed = n; };
    c->setHooks(h);
    c->setRect(Rect{0, 0, 1000, 600});
    return c;
  }
  // A pane without a current indicator gives "-", so a comparison fails with a readable name
  // instead of dereferencing null.
  static std::string currentName(const CDrawKLine& c, int pane) {
    const CTechAnalysisObj* i = c.pane(pane).current();
    return i ? i->name() : std::string("-");
  }

  std::unique_ptr<CDrawKLine> chart;
  std::vector<std::string> refusals;
  int olderAsked = 0;
  int needed = 0;
};

// The right-click menu's "分析周期": every period with its text and command, Tick and "分时走势"
// first, and the one the chart shows checked — the tick and minute charts their own period
// whatever bars they run on.
TEST_F(ChartTest, PeriodMenuListsEveryPeriodWithTheShownOneChecked) {
  // Commands run from 32977 upward, one per period number. 32979 and 32980 are not in the menu.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Tick", 32977},    {"分时走势", 32978}, {"自定义分钟线", 32981}, {"1分钟线", 32982},
      {"3分钟", 32983},   {"5分钟", 32984},    {"15分钟", 32985},       {"30分钟", 32986},
      {"60分钟", 32987},  {"120分钟", 32988},  {"日线", 32989},         {"周线", 32990},
      {"月线", 32991},    {"自定义日线", 32992}};
  struct Case {
    int kind;
    KLinePeriod period;  // what the page set
    uint32_t checked;
  };
  const Case cases[] = {{kChartKindTechnical, KLinePeriod::Day, 32989},
                        {kChartKindTechnical, KLinePeriod::Minute15, 32985},
                        {kChartKindTechnical, KLinePeriod::CustomDays, 32992},
                        {kChartKindMinute, KLinePeriod::Minute1, 32978},
                        {kChartKindTick, KLinePeriod::Tick, 32977}};
  // Exactly one entry is checked in each case. The minute chart on Minute1 checks 分时走势 (32978),
  // not 1分钟线 (32982), and the tick chart checks Tick.
  for (const Case& c : cases) {
    auto shown = make(c.kind);
    shown->setPeriod(c.period, "");
    const std::vector<MenuEntry> popup = shown->popupMenu();
    ASSERT_FALSE(popup.empty());
    ASSERT_EQ(popup[0].text, "分析周期");
    std::vector<std::pair<std::string, uint32_t>> listed;
    std::vector<uint32_t> checked;
    for (const MenuEntry& e : popup[0].children) {
      listed.emplace_back(e.text, e.command);
      EXPECT_TRUE(e.checkable) << e.text;
      const auto state = shown->commandState(e.command);
      ASSERT_TRUE(state) << e.text;
      EXPECT_TRUE(state->enabled) << e.text;
      if (state->checked) checked.push_back(e.command);
    }
    EXPECT_EQ(listed, expected) << "kind " << c.kind;
    EXPECT_EQ(checked, std::vector<uint32_t>{c.checked}) << "kind " << c.kind;
  }
}

TEST_F(ChartTest, DefaultLayoutAndTheSameIndicatorTwice) {
  // The default list puts MA over the bars, then VOL and MACD below.
  chart->applyDefaultLayout();
  ASSERT_EQ(chart->paneCount(), 3);
  EXPECT_EQ(currentName(*chart, 0), "MA");
  EXPECT_EQ(currentName(*chart, 1), "VOL");
  EXPECT_EQ(currentName(*chart, 2), "MACD");
  EXPECT_NE(dynamic_cast<CTechAnalysisVolume*>(chart->pane(1).current()), nullptr);
  EXPECT_TRUE(chart->pane(0).current()->mainChart());

  chart->setCurrentPane(0);
  const CTechAnalysisObj* ma = chart->pane(0).current();
  // Names compare without case, so "ma" meets MA in the current pane and nothing is replaced.
  EXPECT_EQ(chart->putIndicatorName("ma"), CDrawKLine::PutResult::SameName);
  // The MA command still counts as handled, though the pane stays as it was.
  EXPECT_EQ(chart->onCommand(chart_cmd::kMa), true);
  EXPECT_EQ(chart->pane(0).current(), ma) << "the same name (any case) leaves the pane as it was";
  EXPECT_EQ(chart->pane(0).indicators().size(), 1u);
}

TEST_F(ChartTest, OverlaySwitchAddsInsteadOfReplacing) {
  chart->applyDefaultLayout();
  chart->setCurrentPane(2);
  // A command offset of 13 picks formula number 14.
  chart->onCommand(chart_cmd::kIndicatorFirst + 13);  // number 14: KDJ
  ASSERT_EQ(chart->pane(2).indicators().size(), 1u);
  EXPECT_EQ(currentName(*chart, 2), "KDJ");
  // With the switch on, the next indicator joins the pane instead of replacing its current one.
  chart->onCommand(chart_cmd::kOverlaySwitch);
  EXPECT_TRUE(CDrawKLine::overlaySwitch());
  chart->onCommand(chart_cmd::kIndicatorFirst + 10);  // number 11: RSI
  ASSERT_EQ(chart->pane(2).indicators().size(), 2u);
  EXPECT_EQ(currentName(*chart, 2), "RSI");
  // Deleting the overlay removes the current indicator, and the earlier KDJ becomes current again.
  chart->onCommand(chart_cmd::kDeleteOverlay);
  EXPECT_EQ(chart->pane(2).indicators().size(), 1u);
  EXPECT_EQ(currentName(*chart, 2), "KDJ");
}

TEST_F(ChartTest, PaneCountDownAndUpAgain) {
  chart->applyDefaultLayout();
  // Offset n gives n + 1 panes. The fourth pane lies past the three default entries.
  chart->onCommand(chart_cmd::kPanesFirst + 3);  // 4 panes
  ASSERT_EQ(chart->paneCount(), 4);
  EXPECT_EQ(currentName(*chart, 3), "DMA") << "beyond the default list: formula number 3";
  chart->setCurrentPane(2);
  chart->onCommand(chart_cmd::kIndicatorFirst + 13);  // KDJ into pane 2
  const CDrawTechPane* kept0 = &chart->pane(0);
  const CDrawTechPane* kept1 = &chart->pane(1);
  // Shrinking keeps the objects of the remaining panes at the same addresses. It moves the current
  // pane, 2, onto the last pane left, 1.
  chart->onCommand(chart_cmd::kPanesFirst + 1);  // 2 panes
  ASSERT_EQ(chart->paneCount(), 2);
  EXPECT_EQ(&chart->pane(0), kept0);
  EXPECT_EQ(&chart->pane(1), kept1);
  EXPECT_EQ(chart->currentPane(), 1) << "the current pane went with pane 2";
  chart->onCommand(chart_cmd::kPanesFirst + 3);
  ASSERT_EQ(chart->paneCount(), 4);
  EXPECT_EQ(currentName(*chart, 2), "MACD") << "a new pane 2 takes the default list, not what was there";
  EXPECT_EQ(currentName(*chart, 3), "DMA");
  // The panes share the chart's height below the time axis without gaps.
  EXPECT_EQ(chart->pane(0).rect().top, 0);
  // Each pane starts where the one above ends, and the last one ends at the time axis.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(chart->pane(i).rect().top, chart->pane(i - 1).rect().bottom);
  EXPECT_EQ(chart->pane(3).rect().bottom, 600 - CDrawKLine::kTimeAxisHeight);
  // The command for four panes now shows checked.
  EXPECT_EQ(chart->commandState(chart_cmd::kPanesFirst + 3)->checked, true);
}

TEST_F(ChartTest, HomeAndEndCycleIndicatorNumbersOneToTwenty) {
  chart->applyDefaultLayout();
  chart->setCurrentPane(2);
  // Pane 2 starts on number 20, the top of the cycle.
  chart->putIndicatorNumber(20);
  chart->onKeyDown(vk::kEnd, 0);
  EXPECT_EQ(chart->pane(2).current()->number(), 1) << "above 20 wraps to 1";
  chart->onKeyDown(vk::kHome, 0);
  EXPECT_EQ(chart->pane(2).current()->number(), 20) << "below 1 wraps to 20";
  chart->onKeyDown(vk::kHome, 0);
  EXPECT_EQ(chart->pane(2).current()->number(), 19);
  // VOL (5001) is outside the cycle: End starts it at 1.
  chart->setCurrentPane(1);
  chart->onKeyDown(vk::kEnd, 0);
  EXPECT_EQ(chart->pane(1).current()->number(), 1);
}

TEST_F(ChartTest, Refusals) {
  // A two-pane minute chart refuses both actions: its main pane is fixed, and the second axis is
  // for arbitrage only. Each refusal reaches the hook once, in order.
  auto minute = make(kChartKindMinute);
  minute->setPaneCount(2);
  EXPECT_EQ(minute->putIndicatorName("MACD", 0), CDrawKLine::PutResult::Refused);
  minute->onCommand(chart_cmd::kSelectSecondAxis);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0], kMinuteMainPaneFixed);
  EXPECT_EQ(refusals[1], kSecondAxisOnlyArbitrage);
  // An expert formula wants a pane with bars.
  chart->applyDefaultLayout();
  chart->setCurrentPane(2);
  // MACDXT comes straight from the factory. Pane 2 holds no bars, so the put is refused and MACD
  // stays.
  auto expert = ChartEnv::get().factory().create("MACDXT");
  ASSERT_TRUE(expert);
  EXPECT_EQ(chart->putIndicator(std::move(expert)), CDrawKLine::PutResult::Refused);
  EXPECT_EQ(refusals.back(), kNoBarsInPane);
  EXPECT_EQ(currentName(*chart, 2), "MACD");
}

TEST_F(ChartTest, PagodaStyleAndBackToCandles) {
  chart->applyDefaultLayout();
  chart->setBars(test::randomBars(120));
  // Pagoda style swaps pane 0's indicator for a CTechAnalysisTow.
  chart->onCommand(chart_cmd::kPagoda);
  EXPECT_EQ(chart->pane(0).barStyle(), BarStyle::Pagoda);
  EXPECT_NE(dynamic_cast<CTechAnalysisTow*>(chart->pane(0).current()), nullptr);
  // American bars replace the pagoda line and restore MA alone, leaving one indicator.
  chart->onCommand(chart_cmd::kAmerican);
  EXPECT_EQ(chart->pane(0).barStyle(), BarStyle::American);
  EXPECT_EQ(currentName(*chart, 0), "MA") << "leaving the pagoda line brings the averages back";
  EXPECT_EQ(chart->pane(0).indicators().size(), 1u);
}

// Every line of every pane after incremental updates equals a chart computed from scratch.
TEST_F(ChartTest, LiveUpdatesRecomputeFromTheChangedBar) {
  chart->applyDefaultLayout();
  // The five panes are the default three plus the next two from the formula list.
  chart->setPaneCount(5);  // MA, VOL, MACD, DMA, TRIX
  auto bars = test::randomBars(300);
  chart->setBars(bars);
  // Edit the last bar (close, high and volume) and pass its index as the place where the change
  // starts.
  bars.back().close += 37;
  bars.back().high = std::max(bars.back().high, bars.back().close);
  bars.back().volume += 500;
  chart->setBars(bars, static_cast<int>(bars.size()) - 1);
  // A new bar is appended, and its index is given as the changed one.
  bars.push_back(test::makeBar(bars.back().time + 86400, 3000, 3050, 2950, 3010, 777));
  chart->setBars(bars, static_cast<int>(bars.size()) - 1);
  bars.back().close = 3040;
  chart->setBars(bars);  // the chart finds the changed bar itself

  // A chart given the final series in one call is the reference. Every value of every line, and
  // pane 0's range, must match it exactly.
  auto fresh = make(kChartKindTechnical);
  fresh->applyDefaultLayout();
  fresh->setPaneCount(5);
  fresh->setBars(bars);
  for (int p = 0; p < 5; ++p) {
    const CTechAnalysisObj& a = *chart->pane(p).current();
    const CTechAnalysisObj& b = *fresh->pane(p).current();
    ASSERT_EQ(a.lineCount(), b.lineCount()) << a.name();
    ASSERT_GT(a.lineCount(), 0) << a.name();
    for (int k = 0; k < a.lineCount(); ++k) {
      ASSERT_EQ(a.line(k).size(), bars.size()) << a.name() << " line " << k;
      for (size_t i = 0; i < bars.size(); ++i)
        ASSERT_FLOAT_EQ(a.line(k)[i], b.line(k)[i]) << a.name() << " line " << k << " bar " << i;
    }
  }
  EXPECT_EQ(chart->pane(0).range(), fresh->pane(0).range());
}

TEST_F(ChartTest, CursorKeysScrollingAndOlderBars) {
  chart->applyDefaultLayout();
  chart->setBars(test::randomBars(400));
  // vis depends on the spacing and width; the steps below move in quarters of it.
  const int vis = chart->visibleCount();
  ASSERT_GT(vis, 50);
  EXPECT_EQ(chart->firstBar(), 400 - vis) << "a new chart shows the newest bars";
  // Insert puts the cursor on the last bar.
  chart->onKeyDown(vk::kInsert, 0);
  EXPECT_EQ(chart->cursorBar(), 399);
  chart->onKeyDown(vk::kLeft, 0);
  EXPECT_EQ(chart->cursorBar(), 398);
  // Ctrl+Left jumps a quarter of the visible count: with vis 100, from 398 to 373.
  chart->onKeyDown(vk::kLeft, kModControl);
  EXPECT_EQ(chart->cursorBar(), 398 - vis / 4);
  // Ctrl+Home goes to bar 0. The window scrolls there, and reaching the first bar calls the
  // older-bars hook once.
  chart->onKeyDown(vk::kHome, kModControl);
  EXPECT_EQ(chart->cursorBar(), 0);
  EXPECT_EQ(chart->firstBar(), 0) << "the window follows the cursor";
  EXPECT_EQ(olderAsked, 1) << "reaching the first bar asks for older ones";
  // End goes to the last visible bar, vis - 1, because the window still starts at 0.
  chart->onKeyDown(vk::kEnd, 0);
  EXPECT_EQ(chart->cursorBar(), vis - 1);
  // Escape clears the cursor; -1 means there is none.
  chart->onKeyDown(vk::kEscape, 0);
  EXPECT_EQ(chart->cursorBar(), -1);
  // Without a cursor, Right scrolls the window by vis / 4.
  chart->onKeyDown(vk::kRight, 0);
  EXPECT_EQ(chart->firstBar(), vis / 4);
  // Two Lefts bring the window back to 0 and ask for older bars once more, the second request in
  // all.
  chart->onKeyDown(vk::kLeft, 0);
  chart->onKeyDown(vk::kLeft, 0);
  EXPECT_EQ(chart->firstBar(), 0);
  EXPECT_EQ(olderAsked, 2);
  // Up widens the bar spacing and Down narrows it; two Downs end below where one Up began.
  const float w = chart->spacing();
  chart->onKeyDown(vk::kUp, 0);
  EXPECT_GT(chart->spacing(), w);
  chart->onKeyDown(vk::kDown, 0);
  chart->onKeyDown(vk::kDown, 0);
  EXPECT_LT(chart->spacing(), w);
}

TEST_F(ChartTest, DraggingAPaneBorderMovesOnlyThatBorder) {
  chart->applyDefaultLayout();
  ManualClock clock;
  MessageLoop loop(clock);
  // A minimal page to hand to the mouse handlers; only its title has to be supplied.
  struct Page : CBasePageView {
    using CBasePageView::CBasePageView;
    std::string title() const override { return "chart"; }
  } page(loop, PageRequest::ofType(kPageTypeTechFutures));
  const int border = chart->pane(0).rect().bottom;
  const int otherBorder = chart->pane(1).rect().bottom;
  // The two shares together: dragging their common border may only move height from one to the
  // other.
  const float both = chart->paneHeights()[0] + chart->paneHeights()[1];
  // A press one pixel below the border grabs it; the return of 1 says the press was taken.
  EXPECT_EQ(chart->onMouse(Point{400, border + 1}, page, kObjMouseDown), 1);
  chart->onMouse(Point{400, border + 60}, page, kObjMouseMove);
  MouseEvent up;
  up.action = MouseAction::Up;
  up.button = MouseButton::Left;
  up.pos = Point{400, border + 60};
  // The release arrives as a full mouse event through onMouseInput and ends the drag.
  chart->onMouseInput(up, page);
  // The check allows one pixel, since heights are float shares and borders are rounded to pixels.
  EXPECT_NEAR(chart->pane(0).rect().bottom, border + 60, 1);
  EXPECT_EQ(chart->pane(1).rect().bottom, otherBorder);
  EXPECT_FLOAT_EQ(chart->paneHeights()[0] + chart->paneHeights()[1], both);
  EXPECT_EQ(chart->currentLayout().heights, chart->paneHeights()) << "the layout keeps the new shares";
  // Moving the mouse after the release moves nothing.
  chart->onMouse(Point{400, border + 100}, page, kObjMouseMove);
  EXPECT_NEAR(chart->pane(0).rect().bottom, border + 60, 1);
}

TEST_F(ChartTest, AxisInversionAndAveragesInTheScale) {
  chart->applyDefaultLayout();
  auto bars = test::randomBars(300);
  // A jump at the end leaves the long average far below the visible bars.
  for (size_t i = 250; i < bars.size(); ++i) {
    // Add 3000 hundredths to bars 250..299.
    bars[i].open += 3000, bars[i].high += 3000, bars[i].low += 3000, bars[i].close += 3000;
  }
  bool considerMa = false;
  ChartHooks h = chart->hooks();
  // The hooks read and flip a local flag, so the command's effect can be checked.
  h.considerMa = [&] { return considerMa; };
  h.toggleConsiderMa = [&] { considerMa = !considerMa; };
  chart->setHooks(h);
  chart->setSpacing(20);  // 50 visible bars: all of them after the jump
  chart->setBars(bars);
  const ValueRange barsOnly = chart->pane(0).range();
  // With averages considered, pane 0's range widens to include the 60-bar average, which lies
  // below every visible bar. The maximum still comes from the bars.
  chart->onCommand(chart_cmd::kConsiderMa);
  EXPECT_TRUE(considerMa);
  const ValueRange withMa = chart->pane(0).range();
  EXPECT_LT(withMa.min, barsOnly.min) << "the 60-bar average lies below the bars";
  EXPECT_EQ(withMa.max, barsOnly.max);

  chart->setCurrentPane(2);
  // Inverting pane 2 makes y grow with the value; restore sets the pane back.
  chart->onCommand(chart_cmd::kInvert);
  EXPECT_TRUE(chart->pane(2).inverted());
  const PaneScale s = chart->pane(2).scale(chart->viewState());
  EXPECT_GT(s.yOf(s.range.max), s.yOf(s.range.min)) << "an inverted pane draws its maximum at the bottom";
  chart->onCommand(chart_cmd::kInvertRestore);
  EXPECT_FALSE(chart->pane(2).inverted());
}

TEST_F(ChartTest, PeriodAndDialogCommandsGoToTheirHooks) {
  std::vector<KLinePeriod> periods;
  std::vector<uint32_t> dialogs;
  ChartHooks h = chart->hooks();
  h.changePeriod = [&](KLinePeriod p) { periods.push_back(p); };
  chart->setHooks(h);
  struct Case {
    uint32_t command;
    bool taken;
  };
  // 32977 + n: n is the period; 2 and 3 name none; 15 (32992) is the custom days; Tick (32977)
  // and "分时走势" (32978) are other pages, left to the frame.
  const Case cases[] = {{32984, true},  {32989, true},  {32981, true}, {32979, false},
                        {32992, true},  {32993, false}, {32977, false}, {32978, false}};
  // onCommand returns whether the chart took the command. Only taken period commands reach
  // changePeriod, in order.
  for (const Case& c : cases) EXPECT_EQ(chart->onCommand(c.command), c.taken) << c.command;
  EXPECT_EQ(periods, (std::vector<KLinePeriod>{KLinePeriod::Minute5, KLinePeriod::Day, KLinePeriod::CustomMinutes,
                                               KLinePeriod::CustomDays}));
  EXPECT_TRUE(chart->commandState(32992)->enabled);
  // Without a dialog front end the dialog commands are not taken and show disabled.
  EXPECT_FALSE(chart->onCommand(chart_cmd::kParamDialog));
  EXPECT_FALSE(chart->commandState(chart_cmd::kDataWindow)->enabled);
  // Once a dialog hook exists, each dialog command goes to it with its own id and counts as taken.
  h.dialog = [&](uint32_t command) {
    dialogs.push_back(command);
    return true;
  };
  chart->setHooks(h);
  for (uint32_t c : {chart_cmd::kSelectIndicator, chart_cmd::kParamDialog, chart_cmd::kDataWindow, chart_cmd::kHistoryMinute})
    EXPECT_TRUE(chart->onCommand(c));
  EXPECT_EQ(dialogs, (std::vector<uint32_t>{33082, 33093, 35322, 33097}));
  // No user formulas in the store: the formula menu's commands name nothing.
  EXPECT_FALSE(chart->commandState(chart_cmd::kFormulaMenuFirst)->enabled);
}

TEST_F(ChartTest, AmericanBarsAndTurningPagodaBlocks) {
  // One pane and divisor 1, so prices are the bar integers and y positions come straight from the
  // scale.
  chart->setPaneCount(1);
  chart->data().priceDivisor = 1;
  chart->data().decimals = 0;
  // Closes 12, 13, 11: the third block turns at 12 (rising above, falling below).
  std::vector<KLineBar> bars = {test::makeBar(0, 10, 12, 10, 12, 5), test::makeBar(1, 12, 13, 12, 13, 5),
                                test::makeBar(2, 13, 13, 11, 11, 5)};
  chart->setSpacing(20);
  chart->setBars(bars);
  chart->onCommand(chart_cmd::kAmerican);
  const CSysControl& c = ChartEnv::get().colours();
  // The rising and falling colours the chart uses for bars.
  const Colour up = c.colour(0x0b), down = c.colour(0x0c);
  {
    RecordingCanvas canvas(Size{1000, 600});
    chart->draw(canvas, Rect{0, 0, 1000, 600});
    const PaneScale s = chart->pane(0).scale(chart->viewState());
    // x is the centre of bar 2; its body runs from left = x - width / 2 across bodyWidth pixels.
    const int x = s.xOf(2), left = x - chart->pane(0).bodyWidth() / 2;
    bool openTick = false, closeTick = false;
    for (const DrawRecord& r : canvas.fills()) {
      // Bar 2 falls from 13 to 11, so both ticks are one pixel high in the falling colour. The
      // open runs from left to centre at 13, the close from centre to right at 11.
      if (r.colour == down && r.rect == Rect{left, s.yOf(13), x, s.yOf(13) + 1}) openTick = true;
      if (r.colour == down && r.rect == Rect{x, s.yOf(11), left + chart->pane(0).bodyWidth(), s.yOf(11) + 1}) closeTick = true;
    }
    EXPECT_TRUE(openTick) << "the open is a tick to the left";
    EXPECT_TRUE(closeTick) << "the close is a tick to the right";
  }
  chart->onCommand(chart_cmd::kPagoda);
  RecordingCanvas canvas(Size{1000, 600});
  chart->draw(canvas, Rect{0, 0, 1000, 600});
  const PaneScale s = chart->pane(0).scale(chart->viewState());
  const int x = s.xOf(2), w = chart->pane(0).bodyWidth();
  bool upper = false, lower = false;
  for (const DrawRecord& r : canvas.records()) {
    // Block edges cover the whole body width of bar 2.
    const bool atBar = r.rect.left == x - w / 2 && r.rect.right == x - w / 2 + w;
    // Bar 2's block turns at 12: 13..12 is framed in the rising colour and 12..11 filled in the
    // falling one.
    if (atBar && r.kind == DrawKind::FrameRect && r.pen.colour == up && r.rect.top == s.yOf(13) && r.rect.bottom == s.yOf(12) + 1)
      upper = true;
    if (atBar && r.kind == DrawKind::FillRect && r.colour == down && r.rect.top == s.yOf(12) && r.rect.bottom == s.yOf(11) + 1)
      lower = true;
  }
  EXPECT_TRUE(upper) << "above the turn: the rising colour";
  EXPECT_TRUE(lower) << "below the turn: the falling colour";
}

TEST_F(ChartTest, WarmUpBeyondTheSeriesAsksForBars) {
  // Thirty bars are fewer than MA's 60-bar line needs, so putting MA asks needBars for at least
  // 60.
  chart->setBars(test::randomBars(30));
  needed = 0;
  chart->putIndicatorName("MA", 0);  // MA60 needs 60 bars
  EXPECT_GE(needed, 60);
}

TEST_F(ChartTest, CandlesHollowWhenRisingAndTitlesWithValues) {
  chart->setPaneCount(1);
  chart->putIndicatorName("MA", 0);
  std::vector<KLineBar> bars = test::randomBars(100);
  bars[98] = test::makeBar(bars[98].time, 3000, 3100, 2900, 3050, 10);  // rising
  bars[99] = test::makeBar(bars[99].time, 3050, 3080, 2950, 2980, 10);  // falling
  chart->setBars(bars);
  const CSysControl& c = ChartEnv::get().colours();
  RecordingCanvas canvas(Size{1000, 600});
  chart->draw(canvas, Rect{0, 0, 1000, 600});
  const PaneScale s = chart->pane(0).scale(chart->viewState());
  const int x98 = s.xOf(98), x99 = s.xOf(99);
  const int half = chart->pane(0).bodyWidth() / 2;
  bool hollow = false, filled = false;
  for (const DrawRecord& r : canvas.records()) {
    // The rising candle at bar 98 is a frame in the rising colour. The falling candle at bar 99 is
    // filled between open 30.50 and close 29.80 (3050 and 2980 over divisor 100), and the +1 takes
    // in the bottom row.
    if (r.kind == DrawKind::FrameRect && r.rect.left == x98 - half && r.pen.colour == c.colour(0x0b)) hollow = true;
    if (r.kind == DrawKind::FillRect && r.rect.left == x99 - half && r.colour == c.colour(0x0c) &&
        r.rect.top == s.yOf(30.50) && r.rect.bottom == s.yOf(29.80) + 1)
      filled = true;
  }
  EXPECT_TRUE(hollow) << "a rising candle is an outline in the rising colour";
  EXPECT_TRUE(filled) << "a falling candle is filled from open to close";
  // The title shows each average at the last bar, in the line's colour.
  const auto& ma = *chart->pane(0).current();
  const auto title = canvas.findText("MA1:");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text, "MA1:" + indicatorValueText(ma.line(0)[99], 2));
  EXPECT_EQ(title->colour, ma.lineColour(0, c));
  // The time axis writes the first date in full, the others as month/day.
  EXPECT_TRUE(canvas.findText("2020/"));
}

// "VOL成交持仓指标": a futures contract whose bars carry the open interest shows it as a line of
// its own scale beside the volume; a security has none.
TEST_F(ChartTest, FuturesVolumeShowsTheOpenInterestOnItsOwnScale) {
  for (const bool futures : {true, false}) {
    auto c = make(kChartKindTechnical);
    // Both kinds run: the futures chart must show 持仓 in the VOL pane, and the security must show
    // none.
    c->data().futures = futures;
    c->data().marketFlags = futures ? 0x02 : 0;
    c->setPaneCount(2);
    ASSERT_EQ(currentName(*c, 1), "VOL");
    std::vector<KLineBar> bars = test::randomBars(60);
    // extra holds the open interest, rising 100 per bar from 100000. The last bar, 59, gives
    // 105900, as the title shows.
    for (size_t i = 0; i < bars.size(); ++i) bars[i].extra = static_cast<int32_t>(100000 + 100 * i);
    c->setBars(bars);
    RecordingCanvas canvas(Size{1000, 600});
    c->draw(canvas, Rect{0, 0, 1000, 600});
    const auto title = canvas.findText("持仓:");
    ASSERT_EQ(title.has_value(), futures);
    if (!futures) continue;
    EXPECT_EQ(title->text, "持仓:105900");
    const auto* volume = dynamic_cast<const CTechAnalysisVolume*>(c->pane(1).current());
    ASSERT_NE(volume, nullptr);
    const Colour colour = title->colour;
    const Rect plot = c->pane(1).plotRect();
    bool rising = false;
    // Only polylines in the title's colour that start inside the plot count. The series rises
    // steadily on a scale of its own, so it must run from the bottom edge to the top, within 5
    // pixels.
    for (const DrawRecord& r : canvas.ofKind(DrawKind::Polyline)) {
      if (r.pen.colour != colour || r.points.size() < 2 || !plot.contains(r.points.front())) continue;
      // The open interest grows bar by bar: from the bottom of the plot to its top.
      EXPECT_GT(r.points.front().y, r.points.back().y);
      EXPECT_GE(r.points.front().y, plot.bottom - 5);
      EXPECT_LE(r.points.back().y, plot.top + 5);
      rising = true;
    }
    EXPECT_TRUE(rising) << "no open-interest line in the volume pane";
  }
}

TEST(ChartValueText, PlacesFollowTheRangeAndTheAxisStep) {
  const struct {
    double min, max;
    int places;
  } ranges[] = {{-0.0049, 0.0051, 5}, {0.2, 0.5, 3}, {-0.1, 0.1, 3}, {-3, 12, 2}, {0, 0, 2}, {1e-9, 2e-9, 6}};
  // Narrower ranges take more places: -0.0049..0.0051 spans 0.01 and takes 5, while the empty
  // range 0..0 takes 2.
  for (const auto& r : ranges) EXPECT_EQ(decimalsForRange(r.min, r.max), r.places) << r.min << ".." << r.max;
  const struct {
    double step;
    int places;
  } steps[] = {{0.025, 3}, {2.5, 1}, {0.5, 1}, {10, 0}, {0.002, 3}, {0.05, 2}};
  // A step takes the places its value needs: 0.025 takes 3, 2.5 takes 1 and 10 takes 0.
  for (const auto& s : steps) EXPECT_EQ(decimalsOfStep(s.step), s.places) << s.step;
  EXPECT_EQ(indicatorValueText(-0.001, 2), "0.00") << "no negative zero";
  EXPECT_EQ(indicatorValueText(-0.006, 2), "-0.01");
}

// A share near 3 yuan moving by a cent: its MACD lines are thousandths, and its price axis steps
// by 0.025.
TEST_F(ChartTest, LowPricedValuesKeepTheirPlacesAndAxisLabelsNameTheirGridLines) {
  chart->setPaneCount(2);
  chart->putIndicatorName("MACD", 1);
  std::vector<KLineBar> bars;
  for (int i = 0; i < 100; ++i) {
    // Closes sit at 305 hundredths, one up on every 7th bar and one down on every 11th, so MACD's
    // DIFF stays below 0.01.
    const int close = 305 + (i % 7 == 0 ? 1 : 0) + (i % 11 == 0 ? -1 : 0);
    bars.push_back(test::makeBar(static_cast<int32_t>(fromChinaTime(2020, 1, 2) + i * 86400), 305, 318 - (i % 3),
                                 300 + (i % 4), close, 1000));
  }
  chart->setBars(bars);
  RecordingCanvas canvas(Size{1000, 600});
  chart->draw(canvas, Rect{0, 0, 1000, 600});

  const CTechAnalysisObj& macd = *chart->pane(1).current();
  ASSERT_EQ(macd.name(), "MACD");
  const auto title = canvas.findText("DIFF:");
  ASSERT_TRUE(title);
  const float diff = macd.line(0).back();
  ASSERT_LT(std::fabs(diff), 0.01f) << "the fixture moves too much";
  // Skipping "DIFF:", 5 characters, leaves the printed number.
  const std::string shown = title->text.substr(5);
  EXPECT_NE(shown, "0.00");
  EXPECT_NE(shown, "-0.00");
  // Places are counted after the point; a nonzero value below 0.01 needs at least 4 of them here.
  const int places = static_cast<int>(shown.size() - shown.find('.') - 1);
  EXPECT_GE(places, 4) << shown;
  // The printed value may differ from the line by half a unit of its last place, plus float slack.
  EXPECT_NEAR(std::stod(shown), diff, 0.5 * std::pow(10.0, -places) + 1e-7) << shown;

  // Each label on the right of a pane sits on the grid line of the value it writes.
  for (int p = 0; p < 2; ++p) {
    const CDrawTechPane& pane = chart->pane(p);
    const PaneScale s = pane.scale(chart->viewState());
    int labels = 0;
    for (const DrawRecord& r : canvas.texts()) {
      // Right-axis labels are drawn at a point 6 pixels right of the plot, not in a rect. A label
      // belongs to this pane when its y lies within the pane's rectangle.
      if (r.inRect || r.points.empty() || r.points[0].x != pane.plotRect().right + 6) continue;
      if (r.points[0].y < pane.rect().top || r.points[0].y >= pane.rect().bottom) continue;
      ++labels;
      // A label's value mapped back through the scale lands on the label's own y.
      EXPECT_EQ(s.yOf(std::stod(r.text)), r.points[0].y) << "pane " << p << " label " << r.text;
    }
    EXPECT_GE(labels, 2) << "pane " << p;
  }
}

}  // namespace
}  // namespace qz
