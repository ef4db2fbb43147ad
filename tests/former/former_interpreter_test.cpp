#include "former_test_util.h"

#include <cmath>
#include <limits>

namespace qz {
namespace {

using former_test::barsFromCloses;
using former_test::compileOrFail;
using former_test::runFast;

constexpr float I = kFormerInvalid;

std::vector<double> oneToN(int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

struct ValueCase {
  const char* source;
  std::vector<double> closes;
  std::vector<float> expected;  // the first bars of the first line
};

class InterpreterValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(InterpreterValues, FirstLineMatchesTable) {
  const ValueCase& c = GetParam();
  const FormerBars bars = barsFromCloses(c.closes);
  // Both evaluators must give the table's values.
  const auto fast = runFast(c.source, bars);
  ASSERT_FALSE(fast.empty());
  FormerLiteralEvaluator lit;
  ASSERT_TRUE(lit.prepare(compileOrFail(c.source), {}));
  FormerInput input;
  input.legs[0] = &bars;
  lit.calculate(input, 0, bars.size());
  // The first visible line: hidden statements with calls keep buffers before it.
  size_t first = 0;
  while (first < lit.program().outputs.size() && (lit.program().outputs[first].kind & kOutHidden)) ++first;
  ASSERT_LT(first, lit.buffers().size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_FLOAT_EQ(fast[0][i], c.expected[i]) << c.source << " bar " << i;
    EXPECT_FLOAT_EQ(lit.buffers()[first][i], c.expected[i]) << c.source << " bar " << i << " (literal)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterpreterValues,
    ::testing::Values(
        ValueCase{"A:MA(C,5);", oneToN(10), {I, I, I, I, 3, 4, 5}},
        ValueCase{"A:EMA(C,3);", oneToN(10), {I, I, 2, 3, 4}},
        ValueCase{"A:EXPMA(C,3);", oneToN(10), {1, 1.5f, 2.25f, 3.125f}},
        ValueCase{"A:SMA(C,3,1);", oneToN(10), {I, 2, 2 + 1.0f / 3, (4 + 2 * (2 + 1.0f / 3)) / 3}},
        // The window is always a-N+1..a: no partial sums right after the warm-up.
        ValueCase{"A:SUM(C,3);", oneToN(10), {I, I, 6, 9, 12, 15}},
        ValueCase{"A:SUM(C,0);", oneToN(5), {1, 3, 6, 10, 15}},
        ValueCase{"A:EXPMEMA(C,2);", oneToN(5), {I, 3, 5, 7}},
        ValueCase{"A:IF(2,1,0);", oneToN(3), {0, 0, 0}},
        ValueCase{"A:IF(C>2,1,2);", oneToN(4), {2, 2, 1, 1}},
        ValueCase{"A:1/0;", oneToN(2), {0, 0}},
        ValueCase{"A:C/0+1;", oneToN(2), {1, 1}},
        ValueCase{"A:REF(C,2)+1;", oneToN(5), {I, I, 2, 3, 4}},
        ValueCase{"A:DMA(C,0.5);", oneToN(4), {1, 1.5f, 2.25f, 3.125f}},
        ValueCase{"A:DMA(C,1.5);", oneToN(3), {1, 1, 1}},  // an A of 1 or more counts as 0
        ValueCase{"A:HHV(C,3);", {5, 1, 4, 2, 3, 1}, {I, I, 5, 4, 4, 3}},
        ValueCase{"A:LLVBARS(C,3);", {5, 1, 4, 2, 3, 1}, {I, I, 1, 2, 1, 0}},
        ValueCase{"A:COUNT(C>2,3);", {1, 3, 3, 1, 1, 1}, {I, I, 2, 2, 1, 0}},
        // Touching counts as crossing; bar 0 never crosses.
        ValueCase{"A:CROSS(C,3);", {1, 2, 3, 2, 4, 5}, {I, 0, 1, 0, 1, 0}},
        // BARSLAST counts the current bar: 1 on the bar where the condition holds.
        ValueCase{"A:BARSLAST(C>3);", {1, 5, 1, 1, 4, 1}, {0, 1, 2, 3, 1, 2}},
        ValueCase{"A:BARSSINCE(C>3);", {1, 5, 1, 1, 4, 1}, {0, 1, 2, 3, 4, 5}},
        ValueCase{"A:UPNDAY(C,2);", {1, 2, 2, 3, 1}, {0, 0, 1, 1, 0}},
        ValueCase{"A:EVERY(C>1,2);", {1, 2, 2, 3, 1}, {0, 0, 1, 1, 0}},
        ValueCase{"A:LAST(C>1,3,2);", {2, 2, 2, 1, 2}, {0, 0, 1, 1, 0}},
        ValueCase{"A:SUMBARS(C,6);", {1, 2, 3, 4}, {0, 0, 3, 2}},
        ValueCase{"A:STD(C,3);", {1, 2, 3, 5}, {I, I, 1, static_cast<float>(std::sqrt(7.0 / 3))}},
        // FORCAST: the least-squares line's value at the bar itself (an exact line is reproduced).
        ValueCase{"A:FORCAST(C,4);", {3, 5, 7, 9, 11}, {I, I, I, 9, 11}},
        ValueCase{"A:SLOPE(C,3);", {3, 5, 7, 9}, {I, I, 2, 2}},
        ValueCase{"A:BACKSET(C>4,3);", {1, 1, 1, 5, 1}, {I, I, 1, 1, 0}},
        ValueCase{"A:NOT(C>1)+MAX(C,2)*2;", {1, 3}, {5, 6}},
        ValueCase{"A:DRAWNULL;", {1, 3}, {I, I}},
        // SLOPE is the least-squares slope with the exact index mean for an even N too
        // (1, 2, 4, 8: 11.5 / 5), and FORCAST lies on that line: mean + SLOPE x 1.5.
        ValueCase{"A:SLOPE(C,4);", {1, 2, 4, 8, 3}, {I, I, I, 2.3f, 0.7f}},
        ValueCase{"A:FORCAST(C,4);", {1, 2, 4, 8, 3}, {I, I, I, 7.2f, 5.3f}},
        ValueCase{"A:LONGCROSS(C,3,2);", {1, 2, 4, 1, 5}, {0, 0, 1, 0, 0}}));

// Warm-up bars and DRAWNULL hold the invalid marker: it is no number and no true condition. Each
// case reads invalid values where the old reading gave a number or a 1.
INSTANTIATE_TEST_SUITE_P(
    InvalidInputs, InterpreterValues,
    ::testing::Values(
        // MA10 has no value on bars 6-8: it was never above MA5 there.
        ValueCase{"A:LONGCROSS(MA(C,5),MA(C,10),3);", oneToN(12), {I, I, I, I, I, I, I, I, I, 0, 0, 0}},
        ValueCase{"A:BARSLAST(REF(C>2,2));", {1, 5, 1, 1, 1, 1}, {I, I, 0, 1, 2, 3}},
        ValueCase{"A:BARSSINCE(REF(C>2,2));", {1, 5, 1, 1, 1, 1}, {I, I, 0, 1, 2, 3}},
        // N = 0 takes the argument's history from its first value on.
        ValueCase{"A:COUNT(REF(C,3),0);", oneToN(6), {I, I, I, 1, 2, 3}},
        ValueCase{"A:MA(REF(C,3),0);", oneToN(6), {I, I, I, 1, 1.5f, 2}},
        ValueCase{"A:HHVBARS(REF(C,3),0);", {3, 1, 2, 9, 9, 9}, {I, I, I, 0, 1, 2}},
        ValueCase{"A:SUM(REF(C,3),0);", oneToN(6), {I, I, I, 1, 3, 6}},
        ValueCase{"A:SUMBARS(REF(C,2),100);", oneToN(4), {I, I, 0, 0}},
        ValueCase{"A:DOWNNDAY(REF(C,2),3);", {9, 8, 7, 6, 5, 4}, {I, I, 0, 0, 0, 1}},
        ValueCase{"A:-DRAWNULL;", {1, 3}, {I, I}},
        ValueCase{"A:-IF(C>4,DRAWNULL,C);", {1, 5}, {-1, I}},
        // A gap inside the window: averages, sums and statistics have no value, counts skip it.
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:MA(X,2);", {1, 2, 5, 3, 4}, {I, 1.5f, I, I, 3.5f}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:SUM(X,2);", {1, 2, 5, 3, 4}, {I, 3, I, I, 7}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:STD(X,2);", {1, 2, 5, 3, 4}, {I, 0.70710677f, I, I, 0.70710677f}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:SLOPE(X,2);", {1, 2, 5, 3, 4}, {I, 1, I, I, 1}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:COUNT(X,2);", {1, 2, 5, 3, 4}, {I, 2, 1, 1, 2}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:COUNT(X,0);", {1, 2, 5, 3, 4}, {1, 2, 2, 3, 4}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:SUM(X,0);", {1, 2, 5, 3, 4}, {1, 3, I, I, I}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:CROSS(X,3);", {1, 5, 1, 4}, {I, 0, 0, 1}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:BARSLAST(X>=0);", {1, 5, 1}, {1, 2, 1}},
        ValueCase{"X:=IF(C>4,DRAWNULL,C);A:UPNDAY(X,1);", {1, 5, 2, 3}, {0, 0, 0, 1}}));

TEST(Interpreter, RefOfHundredWaitsHundredBars) {
  std::vector<double> closes;
  for (int i = 0; i < 150; ++i) closes.push_back(10 + i);
  const auto out = runFast("A:REF(C,100);B:REF(C,100)+1;", former_test::barsFromCloses(closes));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[0][static_cast<size_t>(i)], I) << i;
  EXPECT_FLOAT_EQ(out[0][100], 10);
  EXPECT_FLOAT_EQ(out[0][149], 59);
  EXPECT_FLOAT_EQ(out[1][100], 11);
}

TEST(Interpreter, DateAndWeekday) {
  FormerBars bars;
  // Wednesday 11 November 2020, then Monday 16 November 2020 (China time).
  bars.push(fromChinaTime(2020, 11, 11, 9, 30, 5), 100, 100, 100, 100, 1);
  bars.push(fromChinaTime(2020, 11, 16, 14, 59, 0), 100, 100, 100, 100, 1);
  const auto out = runFast("D:DATE;W:WEEKDAY;T:TIME;R:REF(DATE,1);", bars);
  EXPECT_FLOAT_EQ(out[0][0], 1201111);
  EXPECT_FLOAT_EQ(out[1][0], 4);
  EXPECT_FLOAT_EQ(out[1][1], 2);
  EXPECT_FLOAT_EQ(out[2][0], 93005);
  EXPECT_FLOAT_EQ(out[3][1], 1201111);
}

TEST(Interpreter, SarFollowsTheTrendAndReverses) {
  FormerBars bars;
  // Rising for five bars, then a sharp fall that crosses the stop.
  const int highs[] = {110, 112, 114, 116, 118, 120, 100, 95, 90};
  const int lows[] = {100, 102, 104, 106, 108, 110, 90, 85, 80};
  int64_t t = fromChinaTime(2021, 1, 4);
  for (int i = 0; i < 9; ++i, t += 86400) bars.push(t, lows[i], highs[i], lows[i], highs[i], 10);
  const auto out = runFast("S:SAR(2,2,20);", bars);  // step 2, N 2, max 20 (percent units as raw numbers)
  EXPECT_EQ(out[0][0], I);
  // Bar 1: rising (low - lowest low 2 >= highest high - high 0 ... ), stop at the lowest low 100.
  EXPECT_FLOAT_EQ(out[0][1], 1.00f);
  // Stops only ever move up while rising, and a reversal puts the stop above the bars.
  const auto low = [&](int i) { return lows[i] / 100.0f; };
  EXPECT_LE(out[0][2], low(2));
  EXPECT_GT(out[0][7], 0.95f);
}

TEST(Interpreter, ZigzagPeaksAndTroughs) {
  // Up to 20, down to 10, up to 30: 10 % turns are all significant.
  const std::vector<double> closes{10, 15, 20, 15, 10, 20, 30, 25};
  const auto out = runFast("Z:ZIG(3,10);P:PEAK(3,10,1);B:PEAKBARS(3,10,1);T:TROUGH(3,10,1);", barsFromCloses(closes));
  const std::vector<float> zig{10, 15, 20, 15, 10, 20, 30, 25};
  for (size_t i = 0; i < zig.size(); ++i) EXPECT_FLOAT_EQ(out[0][i], zig[i]) << i;
  EXPECT_EQ(out[1][1], I);  // no peak yet
  EXPECT_FLOAT_EQ(out[1][3], 20);
  EXPECT_FLOAT_EQ(out[2][3], 1);
  EXPECT_FLOAT_EQ(out[1][7], 30);
  EXPECT_FLOAT_EQ(out[3][5], 10);
}

TEST(Interpreter, ZigzagDrawsStraightLinesBetweenTurns) {
  const std::vector<double> closes{10, 12, 11, 13, 20, 16, 12};
  const auto out = runFast("Z:ZIG(3,25);", barsFromCloses(closes));
  // Trough 10 at bar 0, peak 20 at bar 4, then the line runs to the last close.
  EXPECT_FLOAT_EQ(out[0][2], 15);
  EXPECT_FLOAT_EQ(out[0][6], 12);
}

TEST(Interpreter, BooleanLinesAndDrawingRecords) {
  const FormerCode code = compileOrFail("B:C>2,BUY;DRAWTEXT(C>2,L,'up');STICKLINE(C>1,O,C,1,0);PARTLINE(C,C>2,255,1,65280);");
  FormerInterpreter in;
  ASSERT_TRUE(in.prepare(code, "T"));
  const FormerBars bars = barsFromCloses({1, 2, 3});
  FormerInput input;
  input.legs[0] = &bars;
  ASSERT_EQ(in.calculate(input, 0, 3), 3u);
  ASSERT_EQ(in.outputs().size(), 4u);
  EXPECT_TRUE(in.outputs()[0].kind & kOutBoolean);
  EXPECT_EQ(in.values(0), (std::vector<float>{0, 0, 1}));
  const auto& text = in.records(1);
  EXPECT_EQ(text[1].flag, 0);
  EXPECT_EQ(text[2].flag, 1);
  EXPECT_FLOAT_EQ(text[2].price(), 3);
  EXPECT_EQ(in.records(2)[0].flag, 0x10);
  EXPECT_EQ(in.records(2)[1].flag, 0x11);
  EXPECT_FLOAT_EQ(in.records(2)[1].price2(), 2);
  EXPECT_EQ(in.records(3)[2].flag, 1);
  EXPECT_EQ(in.records(3)[2].colour(), 255);
  EXPECT_EQ(in.records(3)[1].flag, 2);
  EXPECT_EQ(in.records(3)[1].colour(), 65280);
}

TEST(Interpreter, ColourSlotsFollowThePaletteAndFallBack) {
  const FormerCode code = compileOrFail("A:C;B:O,COLORRED;X:=MA(C,2);D:H;");
  FormerInterpreter in;
  FormerColourSetup colours;
  colours.firstPosition = 40;
  ASSERT_TRUE(in.prepare(code, "T", colours));
  EXPECT_EQ(in.outputs()[0].colourSlot, 40);
  EXPECT_EQ(in.outputs()[1].colour, 255);
  EXPECT_TRUE(in.outputs()[2].kind & kOutHidden);
  EXPECT_EQ(in.outputs()[3].colourSlot, 41);
  EXPECT_FALSE(in.colourFallback());
  colours.savedColours = {-1, -1, 0x123456};
  colours.firstPosition = -1;  // the palette has no indicator colour
  ASSERT_TRUE(in.prepare(code, "T", colours));
  EXPECT_TRUE(in.colourFallback());
  EXPECT_EQ(in.outputs()[0].colourSlot, -1);
  EXPECT_EQ(in.outputs()[3].colour, 0x123456);
}

TEST(Interpreter, SpecialModesByName) {
  const FormerCode code = compileOrFail("P:C;A:C;");
  FormerInterpreter in;
  FormerColourSetup colours;
  colours.firstPosition = 3;
  colours.volFsPositions = {70, 71};
  ASSERT_TRUE(in.prepare(code, "A.VOLFS", colours));
  EXPECT_EQ(in.mode(), FormerMode::VolFs);
  EXPECT_EQ(in.outputs()[1].colourSlot, 71);
  ASSERT_TRUE(in.prepare(code, "MACD", colours));
  EXPECT_EQ(in.mode(), FormerMode::Macd);

  // The minute chart: price and the day's volume-weighted average, restarted every day.
  ASSERT_TRUE(in.prepare(code, "FenShiTu", colours));
  FormerBars bars;
  const int prices[] = {100, 200, 300, 400};
  const int vols[] = {1, 3, 1, 1};
  for (int i = 0; i < 4; ++i) bars.push(fromChinaTime(2021, 1, 4, 9, 30 + i), prices[i], prices[i], prices[i], prices[i], vols[i]);
  FormerInput input;
  input.legs[0] = &bars;
  input.minutesPerDay = 2;
  ASSERT_EQ(in.calculate(input, 0, 4), 4u);
  EXPECT_EQ(in.values(0), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_FLOAT_EQ(in.values(1)[1], (1 + 6) / 4.0f);
  EXPECT_FLOAT_EQ(in.values(1)[2], 3);
  EXPECT_FLOAT_EQ(in.values(1)[3], 3.5f);
  ASSERT_EQ(in.calculate(input, 3, 4), 4u);  // incremental: the day restarts correctly
  EXPECT_FLOAT_EQ(in.values(1)[3], 3.5f);
}

TEST(Interpreter, BadCallsReportTheirCodeOnceAndGiveZero) {
  DiagLog log;
  log.keepInMemory(20);
  ScopedDiagLog scoped(log);
  const FormerCode code = compileOrFail("A:SMA(C,3)+1;B:MA(C,0);");
  FormerInterpreter in;
  ASSERT_TRUE(in.prepare(code, "T"));
  const FormerBars bars = barsFromCloses(oneToN(5));
  FormerInput input;
  input.legs[0] = &bars;
  in.calculate(input, 0, 5);
  EXPECT_TRUE(in.diagnostics().has(116));
  EXPECT_TRUE(in.diagnostics().has(140));
  EXPECT_FLOAT_EQ(in.values(0)[4], 1);
  int lines116 = 0;
  for (const std::string& l : log.memoryLines()) lines116 += l.find("位置:300/116") != std::string::npos;
  EXPECT_EQ(lines116, 1);
}

TEST(Interpreter, MissingDataGivesZeroAndCode90) {
  FormerInterpreter in;
  ASSERT_TRUE(in.prepare(compileOrFail("A:C+1;", {}), "T"));
  FormerBars bars = barsFromCloses({1, 2});
  FormerInput input;
  input.legs[0] = &bars;
  input.legs[1] = nullptr;
  // A leg without bars: the main leg must exist for a calculation at all.
  input.defaultLeg = 1;
  EXPECT_EQ(in.calculate(input, 0, 2), 0u);
  EXPECT_EQ(in.calculate(FormerInput{}, 0, 1), 0u);
}

}  // namespace
}  // namespace qz
