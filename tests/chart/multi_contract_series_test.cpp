// The virtual instrument C of the multi-contract chart: pairing, coefficients, the combined bars.
#include <gtest/gtest.h>

#include "chart/multi_contract_series.h"
#include "chart_test_support.h"

namespace qz {
namespace {

using test::at;

KLineBar bar(int32_t time, int32_t o, int32_t h, int32_t l, int32_t c, int32_t vol = 10) {
  KLineBar b;
  b.time = time;
  b.open = o;
  b.high = h;
  b.low = l;
  b.close = c;
  b.volume = vol;
  return b;
}

KLineBar flat(int32_t time, int32_t price) { return bar(time, price, price, price, price); }

std::vector<int32_t> timesOf(const std::vector<KLineBar>& v) {
  std::vector<int32_t> t;
  for (const KLineBar& b : v) t.push_back(b.time);
  return t;
}

MultiContractSeries spreadSeries(float w, float c, MultiContractLeg a = {10, 1, 0}, MultiContractLeg b = {10, 1, 0}) {
  MultiContractSeries s;
  s.setPeriod(KLinePeriod::Day);
  s.setMode(MultiContractMode::Spread, w, c);
  s.setLegs(a, b);
  return s;
}

TEST(MultiContractPairing, OnlyDaysBothLegsHaveMakeBars) {
  // A: days 1, 2, 3, 5; B: days 1, 3, 4, 5.
  const std::vector<KLineBar> a{flat(at(2026, 3, 2), 100), flat(at(2026, 3, 3), 110), flat(at(2026, 3, 4), 120),
                                flat(at(2026, 3, 6), 130)};
  const std::vector<KLineBar> b{flat(at(2026, 3, 2), 10), flat(at(2026, 3, 4), 20), flat(at(2026, 3, 5), 30),
                                flat(at(2026, 3, 6), 40)};
  MultiContractSeries s = spreadSeries(1, 0);
  s.rebuild(a, b);
  EXPECT_EQ(timesOf(s.bars()), (std::vector<int32_t>{at(2026, 3, 2), at(2026, 3, 4), at(2026, 3, 6)}));
  // The aligned copies hold the partners, one per C bar; the C bar keeps their positions.
  EXPECT_EQ(timesOf(s.alignedA()), timesOf(s.bars()));
  EXPECT_EQ(timesOf(s.alignedB()), timesOf(s.bars()));
  ASSERT_EQ(s.bars().size(), 3u);
  EXPECT_EQ(s.bars()[1].close, 120 - 20);
  EXPECT_EQ(s.bars()[1].volume, 1);  // A's day 3 is second from A's end
  EXPECT_EQ(s.bars()[1].extra, 2);   // B's day 3 is third from B's end
  EXPECT_EQ(s.alignedB()[0].close, 10);
}

TEST(MultiContractPairing, SkipsZeroAndOutOfOrderTimesAndFillsTheSlowerLeg) {
  struct Case {
    const char* what;
    std::vector<KLineBar> a, b;
    std::vector<int32_t> times;
    std::vector<int32_t> closes;
  };
  const Case cases[] = {
      {"a zero time and a bar out of order are passed over",
       {flat(at(2026, 3, 2), 100), flat(0, 999), flat(at(2026, 3, 4), 120), flat(at(2026, 3, 3), 777),
        flat(at(2026, 3, 5), 130)},
       {flat(at(2026, 3, 2), 10), flat(at(2026, 3, 3), 15), flat(at(2026, 3, 4), 20), flat(at(2026, 3, 5), 30)},
       {at(2026, 3, 2), at(2026, 3, 4), at(2026, 3, 5)},
       {90, 100, 100}},
      {"A is a day ahead: its newest day pairs with B's last close",
       {flat(at(2026, 3, 2), 100), flat(at(2026, 3, 3), 110), flat(at(2026, 3, 4), 125)},
       {flat(at(2026, 3, 2), 10), bar(at(2026, 3, 3), 11, 19, 9, 12)},
       {at(2026, 3, 2), at(2026, 3, 3), at(2026, 3, 4)},
       {90, 98, 113}},
      {"B is a day ahead: its newest day pairs with A's last close",
       {flat(at(2026, 3, 2), 100)},
       {flat(at(2026, 3, 2), 10), flat(at(2026, 3, 3), 40)},
       {at(2026, 3, 2), at(2026, 3, 3)},
       {90, 60}},
      {"no bars in one leg: no C", {flat(at(2026, 3, 2), 100)}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    MultiContractSeries s = spreadSeries(1, 0);
    s.rebuild(c.a, c.b);
    EXPECT_EQ(timesOf(s.bars()), c.times) << c.what;
    std::vector<int32_t> closes;
    for (const KLineBar& x : s.bars()) closes.push_back(x.close);
    EXPECT_EQ(closes, c.closes) << c.what;
  }
  // The copy of the slower leg has all prices at its close and no volume.
  MultiContractSeries s = spreadSeries(1, 0);
  s.rebuild(cases[1].a, cases[1].b);
  ASSERT_EQ(s.alignedB().size(), 3u);
  EXPECT_EQ(s.alignedB()[2], (KLineBar{at(2026, 3, 4), 12, 12, 12, 12, 0, 0}));
}

TEST(MultiContractPairing, SameBarRulePerPeriod) {
  struct Case {
    KLinePeriod period;
    int32_t a, b;
    bool same;
  };
  const Case cases[] = {
      {KLinePeriod::Day, at(2026, 3, 2), at(2026, 3, 2, 15, 0), true},
      {KLinePeriod::Day, at(2026, 3, 2), at(2026, 3, 3), false},
      {KLinePeriod::Minute1, at(2026, 3, 2, 9, 31), at(2026, 3, 2, 9, 31, 30), true},
      {KLinePeriod::Minute1, at(2026, 3, 2, 9, 31), at(2026, 3, 2, 9, 32), false},
      {KLinePeriod::Minute5, at(2026, 3, 2, 9, 31), at(2026, 3, 2, 9, 34), true},
      {KLinePeriod::Minute5, at(2026, 3, 2, 9, 34), at(2026, 3, 2, 9, 36), false},
      {KLinePeriod::Minute60, at(2026, 3, 2, 13, 0), at(2026, 3, 2, 13, 45), true},
      {KLinePeriod::Week, at(2026, 3, 2), at(2026, 3, 6), true},    // Monday and Friday
      {KLinePeriod::Week, at(2026, 3, 6), at(2026, 3, 9), false},   // Friday and the next Monday
      {KLinePeriod::Month, at(2026, 3, 2), at(2026, 3, 31), true},
      {KLinePeriod::Month, at(2026, 3, 31), at(2026, 4, 1), false},
      {KLinePeriod::Month, at(2025, 3, 31), at(2026, 3, 31), false},  // a year apart
  };
  for (const Case& c : cases)
    EXPECT_EQ(sameMultiContractBar(c.a, c.b, c.period), c.same)
        << static_cast<int>(c.period) << " " << c.a << " " << c.b;
}

TEST(MultiContractRatio, DivisorChosenFromThePreviousClosesAndFromTheFirstPair) {
  // A = 3500.0 (divisor 10), B = 2.500 (divisor 1000): k = 100, x = 1400 -> C divisor 10.
  MultiContractSeries s;
  s.setMode(MultiContractMode::Ratio, 1, 0);
  s.setLegs({10, 1, 35000}, {1000, 3, 2500});
  EXPECT_EQ(s.priceDivisor(), 10);
  EXPECT_EQ(s.decimals(), 1);
  const auto c = s.combine(flat(at(2026, 3, 2), 35000), flat(at(2026, 3, 2), 2500));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->close, 14000);

  struct Case {
    int32_t a, b;
    int32_t divisor;
    int decimals;
  };
  const Case cases[] = {{200000, 10, 1, 0}, {5000, 10, 10, 1}, {500, 10, 100, 2}, {50, 10, 10000, 4}};
  for (const Case& k : cases) {
    MultiContractSeries r;
    r.setMode(MultiContractMode::Ratio, 1, 0);
    // No previous close: the first (newest) pair with closes chooses.
    r.setLegs({1, 0, 0}, {1, 0, 0});
    EXPECT_EQ(r.priceDivisor(), 0);
    r.rebuild({flat(at(2026, 3, 2), 0), flat(at(2026, 3, 3), k.a)}, {flat(at(2026, 3, 2), 7), flat(at(2026, 3, 3), k.b)});
    EXPECT_EQ(r.priceDivisor(), k.divisor) << k.a;
    EXPECT_EQ(r.decimals(), k.decimals) << k.a;
  }
}

TEST(MultiContractRatio, HighFromAHighOverBLowAndNoValueOverAZeroPrice) {
  MultiContractSeries s;
  s.setMode(MultiContractMode::Ratio, 1, 0);
  s.setLegs({1, 0, 100}, {1, 0, 50});  // x = 2: divisor 10000
  const auto c = s.combine(bar(1, 100, 120, 90, 110), bar(1, 50, 60, 40, 55));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->open, 20000);
  EXPECT_EQ(c->high, 30000);  // 120 / 40
  EXPECT_EQ(c->low, 15000);   // 90 / 60
  EXPECT_EQ(c->close, 20000);
  // Truncated toward zero, also for a negative leg.
  EXPECT_EQ(s.combine(flat(1, 1), flat(1, 3))->close, 3333);
  EXPECT_EQ(s.combine(flat(1, -1), flat(1, 3))->close, -3333);
  // A B price of 0 gives no value, in any of the four places, and leaves the date out of C.
  for (const KLineBar& b : {bar(1, 0, 60, 40, 55), bar(1, 50, 0, 40, 55), bar(1, 50, 60, 0, 55), bar(1, 50, 60, 40, 0)})
    EXPECT_FALSE(s.combine(bar(1, 100, 120, 90, 110), b)) << b.open << b.high << b.low << b.close;
  s.rebuild({flat(at(2026, 3, 2), 100), flat(at(2026, 3, 3), 100)}, {flat(at(2026, 3, 2), 0), flat(at(2026, 3, 3), 50)});
  EXPECT_EQ(timesOf(s.bars()), (std::vector<int32_t>{at(2026, 3, 3)}));
  EXPECT_EQ(s.alignedA().size(), 1u);
  // Prices whose product with the divisors leaves 32 bits stay exact and give no value.
  MultiContractSeries big;
  big.setMode(MultiContractMode::Ratio, 1, 0);
  big.setLegs({1, 0, 2000000000}, {10000, 4, 1});
  EXPECT_EQ(big.priceDivisor(), 1);
  EXPECT_FALSE(big.combine(flat(1, 2000000000), flat(1, 1)));
  EXPECT_EQ(big.combine(flat(1, 2000000000), flat(1, 100000))->close, 200000000);
}

TEST(MultiContractSpread, CoefficientsAndCombinedHighLow) {
  // w = 2, c = 10, A divisor 10, B divisor 100: D = 100, kA = 20, kB = 1, c' = 1000.
  MultiContractSeries s = spreadSeries(2, 10, {10, 1, 0}, {100, 2, 0});
  EXPECT_DOUBLE_EQ(s.kA(), 20);
  EXPECT_DOUBLE_EQ(s.kB(), 1);
  EXPECT_EQ(s.constant(), 1000);
  EXPECT_EQ(s.priceDivisor(), 100);
  EXPECT_EQ(s.decimals(), 2);
  const auto c = s.combine(bar(1, 3500, 3600, 3400, 3550), bar(1, 5000, 5200, 4900, 5100));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->open, 3500 * 20 - 5000 + 1000);
  EXPECT_EQ(c->high, 3600 * 20 - 4900 + 1000);  // A's high, B's low
  EXPECT_EQ(c->low, 3400 * 20 - 5200 + 1000);   // A's low, B's high
  EXPECT_EQ(c->close, 3550 * 20 - 5100 + 1000);
  // A fractional constant is cut to whole units of D.
  EXPECT_EQ(spreadSeries(1, 0.129f, {100, 2, 0}, {100, 2, 0}).constant(), 12);
  // Far outside 32 bits: no value rather than a wrapped one.
  EXPECT_FALSE(spreadSeries(1000, 0).combine(flat(1, 2000000000), flat(1, 0)));
}

TEST(MultiContractSeries, ModeSwitchRecomputesAndReportsTheFirstChangedBar) {
  const std::vector<KLineBar> a{flat(at(2026, 3, 2), 100), flat(at(2026, 3, 3), 110)};
  std::vector<KLineBar> b{flat(at(2026, 3, 2), 50), flat(at(2026, 3, 3), 55)};
  MultiContractSeries s = spreadSeries(1, 0);
  EXPECT_EQ(s.rebuild(a, b), 0);
  EXPECT_EQ(s.rebuild(a, b), 2);  // nothing changed
  b[1].close = 50;                // B's last bar moved
  EXPECT_EQ(s.rebuild(a, b), 1);
  EXPECT_EQ(s.bars()[1].close, 60);
  s.setMode(MultiContractMode::Ratio, 1, 0);  // F5: the ratio, its divisor from the first pair
  EXPECT_EQ(s.rebuild(a, b), 0);
  EXPECT_EQ(s.priceDivisor(), 10000);
  EXPECT_EQ(s.bars()[1].close, 22000);
}

}  // namespace
}  // namespace qz
