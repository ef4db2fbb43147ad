// The built-in indicators and the bar geometry, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "chartview/bar_geometry.h"
#include "chartview/tech_analysis_mike.h"
#include "chartview/tech_analysis_tow.h"
#include "chartview/tech_analysis_volume.h"
#include "chartview/tech_obj_former.h"
#include "chartview_env.h"
#include "former/compile_report.h"
#include "former/formula_parser.h"

namespace qz {
namespace {

using test::dataOf;
using test::makeBar;

TEST(BarGeometry, BodyWidthForSpacing) {
  struct Case {
    float w;
    int body;
  };
  // 5.5: 5 narrowed to 4, made odd; 8: 7 narrowed by 2; 20: half of it, made odd.
  const Case cases[] = {{0, 0}, {-3, 0}, {0.5f, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3},
                        {5.5f, 3}, {6, 3}, {6.5f, 5}, {8, 5}, {9.5f, 7}, {15, 7}, {20, 9}, {30, 15}};
  for (const Case& c : cases) EXPECT_EQ(bodyWidth(c.w), c.body) << "w = " << c.w;
}

TEST(BarGeometry, ZoomSteps) {
  struct Case {
    float w;
    float out;
    float in;
  };
  // Out: w - 20 %, truncated, one more when the step was tiny; in: w + 25 %, likewise.
  const Case cases[] = {{8, 6, 10}, {2, 1, 3}, {1, 0.8f, 2}, {100, 80, 100}, {40, 32, 50}, {17, 13, 21}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(zoomedOut(c.w), c.out) << "w = " << c.w;
    EXPECT_FLOAT_EQ(zoomedIn(c.w), c.in) << "w = " << c.w;
  }
}

TEST(ValueRangeRules, FlatAndEmptyRangesNeverDivideByZero) {
  ValueRange flat;
  flat.add(8);
  flat.add(8);
  flat.openFlat();
  EXPECT_EQ(flat, (ValueRange{8, 4}));
  ValueRange zero;
  zero.add(0);
  zero.openFlat();
  EXPECT_EQ(zero, (ValueRange{1, 0}));
  ValueRange negative;
  negative.add(-6);
  negative.openFlat();
  EXPECT_EQ(negative, (ValueRange{-3, -6}));
  ValueRange none;
  none.add(kNoValue);
  none.openFlat();
  EXPECT_TRUE(none.empty());

  PaneScale s;
  s.plot = Rect{0, 0, 100, 101};
  s.range = zero;
  EXPECT_EQ(s.yOf(1), 0);
  EXPECT_EQ(s.yOf(0), 100);
  s.inverted = true;
  EXPECT_EQ(s.yOf(1), 100);
  s.range = ValueRange{};
  EXPECT_FALSE(s.usable());
  EXPECT_EQ(s.yOf(5), 50) << "an empty range puts values in the middle instead of dividing by zero";
}

// Parameter texts: values split at anything but a digit, a fraction kept with its number.
TEST(ParameterText, NumbersOfATextKeepTheirFractions) {
  const struct {
    const char* text;
    std::vector<float> values;
  } cases[] = {
      {"5,10,20", {5, 10, 20}},   {"0.5", {0.5f}},   {"1.25,3", {1.25f, 3}}, {"5PMA;10PMA;", {5, 10}},
      {"7.", {7}},                {"a.5", {5}},      {"", {}},               {"12.5.3", {12.5f, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(CTechAnalysisObj::numbersOf(c.text), c.values) << c.text;
}

TEST(VolumeIndicator, MovingAveragesAndWarmUp) {
  std::vector<KLineBar> bars;
  for (int i = 0; i < 12; ++i) bars.push_back(makeBar(i, 10, 12, 9, i % 2 ? 9 : 11, 100 * (i + 1)));
  const ChartData d = dataOf(bars);
  CTechAnalysisVolume vol;
  EXPECT_EQ(vol.paramText(), "5PMA;10PMA;");
  ASSERT_EQ(vol.lineCount(), 2);
  vol.sizeFor(d.size());
  vol.compute(d, 0, d.size());
  const auto ma5 = vol.line(0), ma10 = vol.line(1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ma5[i], kNoValue) << i;
  EXPECT_FLOAT_EQ(ma5[4], 300);  // (100 + ... + 500) / 5
  EXPECT_FLOAT_EQ(ma5[11], 1000);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ma10[i], kNoValue) << i;
  EXPECT_FLOAT_EQ(ma10[9], 550);

  // Computing the last bars again after a change gives what a full computation gives.
  bars.back().volume = 6200;
  const ChartData d2 = dataOf(bars);
  vol.compute(d2, 11, 12);
  EXPECT_FLOAT_EQ(vol.line(0)[11], (800 + 900 + 1000 + 1100 + 6200) / 5.0f);
  EXPECT_EQ(vol.valueRange(0, 12).min, 0) << "volume scales start at zero";
  EXPECT_FLOAT_EQ(vol.valueRange(0, 12).max, 6200);
}

TEST(VolumeIndicator, ZeroParametersDropLines) {
  struct Case {
    const char* text;
    int lines;
  };
  const Case cases[] = {{"5PMA;10PMA;", 2}, {"7;0", 1}, {"0;10", 0}, {"3 4", 2}};
  for (const Case& c : cases) {
    CTechAnalysisVolume vol;
    vol.setParamsFromText(c.text);
    EXPECT_EQ(vol.lineCount(), c.lines) << c.text;
  }
  CTechAnalysisVolume tick(true);
  EXPECT_EQ(tick.name(), "VOLTICK");
  EXPECT_EQ(tick.lineCount(), 0);
}

TEST(MikeIndicator, LevelsFromThePrecedingBars) {
  std::vector<KLineBar> bars = {makeBar(0, 10, 12, 8, 10, 1), makeBar(1, 10, 14, 10, 12, 1),
                                makeBar(2, 12, 16, 12, 14, 1), makeBar(3, 14, 15, 13, 13, 1)};
  const ChartData d = dataOf(bars);
  CTechAnalysisMIKE mike;
  mike.setParamsFromText("3");
  mike.sizeFor(d.size());
  mike.compute(d, 0, d.size());
  for (int k = 0; k < CTechAnalysisMIKE::kLines; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mike.line(k)[i], 0) << "line " << k << " bar " << i;
  // Over bars 0..2: TYP = (30 + 36 + 42) / 3 / 3 = 12, HV = 16, LV = 8.
  const float want[] = {16, 20, 24, 8, 4, 0, 13};
  for (int k = 0; k < CTechAnalysisMIKE::kLines; ++k) EXPECT_NEAR(mike.line(k)[3], want[k], 1e-4) << "line " << k;
  EXPECT_TRUE(mike.valueRange(0, 4).empty()) << "MIKE takes no part in the pane's scale";
}

TEST(MikeIndicator, DefaultWarmUpAndZeroWindow) {
  const auto bars = test::randomBars(40);
  const ChartData d = dataOf(bars);
  CTechAnalysisMIKE mike;
  EXPECT_EQ(mike.params(), std::vector<int>{25});
  mike.sizeFor(d.size());
  mike.compute(d, 0, d.size());
  for (int i = 0; i < 25; ++i) EXPECT_EQ(mike.line(CTechAnalysisMIKE::WeakR)[i], 0) << i;
  EXPECT_NE(mike.line(CTechAnalysisMIKE::WeakR)[25], 0);

  CTechAnalysisMIKE none;
  none.setParamsFromText("0");
  none.sizeFor(d.size());
  none.compute(d, 0, d.size());
  for (int i = 0; i < d.size(); ++i) EXPECT_EQ(none.line(CTechAnalysisMIKE::StrongR)[i], 0) << i;
}

TEST(PagodaIndicator, BlocksWorkedOutByHand) {
  // (open, close) per bar; highs and lows do not matter to the pagoda.
  const int oc[][2] = {{10, 12}, {12, 13}, {13, 11}, {11, 12}, {12, 10}, {10, 14}, {14, 13}, {13, 15}};
  std::vector<KLineBar> bars;
  for (int i = 0; i < 8; ++i) bars.push_back(makeBar(i, oc[i][0], 20, 5, oc[i][1], 1));
  const ChartData d = dataOf(bars);
  CTechAnalysisTow tow;
  tow.sizeFor(d.size());
  tow.compute(d, 0, d.size());
  using B = CTechAnalysisTow::Block;
  const std::vector<B> want = {
      {12, 10, 0, 3},     // up bar: close over open
      {13, 12, 1, 3},     // above the top: extends up
      {13, 11, 12, 128},  // below the rising block's bottom: turns, colour changes at 12
      {12, 11, 2, 2},     // inside the turned block
      {11, 10, 4, 0},     // below the turning block's lower part: falls on
      {14, 10, 11, 131},  // above the falling block: turns up at 11
      {14, 13, 5, 1},     // inside, the turned block extended: from its first to the close
      {15, 14, 7, 3},     // above the turn's top: rises on
  };
  ASSERT_EQ(tow.computed(), 8);
  for (size_t i = 0; i < want.size(); ++i) {
    const B& b = tow.blocks()[i];
    EXPECT_EQ(b, want[i]) << "bar " << i << ": " << b.first << " " << b.second << " " << b.link << " " << int(b.flags);
  }
  EXPECT_EQ(tow.valueRange(0, 8), (ValueRange{15, 10}));

  // A later change recomputes from that bar with the same blocks before it.
  bars[7].close = 9;
  tow.compute(dataOf(bars), 7, 8);
  EXPECT_EQ(tow.blocks()[6], want[6]);
  EXPECT_EQ(tow.blocks()[7], (B{14, 9, 11, 128})) << "a close below the rising reference turns it at its bottom";
}

// Live bars: each new bar is computed from the first changed bar, and the last bar changes in
// place. The zigzag family and BACKSET rewrite bars before that one; the lines must still equal
// those of one calculation over the final bars.
TEST(FormulaIndicator, LiveUpdatesKeepLinesThatRewriteHistory) {
  FormerCode code;
  CompileReport report;
  ASSERT_TRUE(compileFormula(code, "Z:ZIG(3,3);P:PEAK(3,3,1);T:TROUGHBARS(3,3,1);B:BACKSET(C>REF(C,1)*1.01,4);"
                                   "M:MA(Z,3)+B;", report, 30)) << report.text();
  std::vector<KLineBar> bars = test::randomBars(90, 11);
  const auto& colours = test::ChartEnv::get().colours();
  CTechObjFormer live(code, "LIVE", 1, colours);
  std::vector<KLineBar> shown(bars.begin(), bars.begin() + 40);
  ChartData d = dataOf(shown);
  live.sizeFor(d.size());
  live.compute(d, 0, d.size());
  for (size_t i = 40; i < bars.size(); ++i) {
    // The bar opens, then trades up to its close.
    KLineBar opening = bars[i];
    opening.high = opening.low = opening.close = opening.open;
    shown.push_back(opening);
    d.syncFrom(shown, i);
    live.sizeFor(d.size());
    live.compute(d, static_cast<int>(i), d.size());
    shown.back() = bars[i];
    d.syncFrom(shown, i);
    live.compute(d, static_cast<int>(i), d.size());
  }
  CTechObjFormer whole(code, "WHOLE", 2, colours);
  whole.sizeFor(d.size());
  whole.compute(d, 0, d.size());
  ASSERT_EQ(live.lineCount(), 5);
  for (int k = 0; k < live.lineCount(); ++k) {
    const auto a = live.line(k), b = whole.line(k);
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] && !(std::isnan(a[i]) && std::isnan(b[i]));
    EXPECT_EQ(differing, 0) << "line " << live.lineName(k);
  }
}

}  // namespace
}  // namespace qz
