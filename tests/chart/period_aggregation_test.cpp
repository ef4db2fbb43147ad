// Week and month bars from days, minute bars into longer ones, and the last bar following quotes.
#include <gtest/gtest.h>

#include "chart/period_aggregation.h"
#include "chart_test_support.h"

namespace qz {
namespace {

using test::at;
using test::bar;

constexpr int32_t kOffset = 4 * 3600;  // futures day offset: evening trades move to the next day

// Day bars are stamped at midnight plus kOffset. Open is 5 below close, high and low sit 10 either
// side of it, and extra holds open interest.
KLineBar futuresDay(int y, int m, int d, int32_t close, int32_t volume, int32_t openInterest) {
  return bar(at(y, m, d) + kOffset, close - 5, close + 10, close - 10, close, volume, openInterest);
}

TEST(WeekMonthBars, WeeksAcrossAHolidayCarryTheLastDay) {
  // Monday to Friday, then a week with only Thursday and Friday, then a Monday.
  const std::vector<KLineBar> days = {
      futuresDay(2024, 9, 23, 100, 1, 50),  futuresDay(2024, 9, 24, 130, 2, 51), futuresDay(2024, 9, 25, 90, 3, 52),
      futuresDay(2024, 9, 26, 110, 4, 53),  futuresDay(2024, 9, 27, 120, 5, 54), futuresDay(2024, 10, 3, 140, 6, 60),
      futuresDay(2024, 10, 4, 150, 7, 61),  futuresDay(2024, 10, 7, 160, 8, 70),
  };
  // The third argument picks months over weeks and the fourth marks securities; the last is a time
  // after every input day.
  const auto weeks = buildWeekMonthBars(days.data(), days.size(), false, false, at(2024, 10, 8));
  ASSERT_TRUE(weeks);
  ASSERT_EQ(weeks->size(), 3u);
  const KLineBar& w0 = (*weeks)[0];
  // A week bar is stamped with its last day, opens with its first day's open and takes the
  // extremes of all its days, even when the week holds only two days.
  EXPECT_EQ(w0.time, days[4].time);
  EXPECT_EQ(w0.open, days[0].open);
  EXPECT_EQ(w0.close, 120);
  EXPECT_EQ(w0.high, 140);  // Tuesday's 130 + 10
  EXPECT_EQ(w0.low, 80);    // Wednesday's 90 - 10
  // Volume is summed: 1 + 2 + 3 + 4 + 5 = 15.
  EXPECT_EQ(w0.volume, 15);
  EXPECT_EQ(w0.extra, 54);  // open interest of the last day
  EXPECT_EQ((*weeks)[1].time, days[6].time);
  EXPECT_EQ((*weeks)[1].close, 150);
  EXPECT_EQ((*weeks)[1].volume, 13);
  EXPECT_EQ((*weeks)[1].extra, 61);
  EXPECT_EQ((*weeks)[2].time, days[7].time);
}

TEST(WeekMonthBars, SecuritiesAmountsAreSummed) {
  std::vector<KLineBar> days;
  for (int d = 23; d <= 27; ++d) days.push_back(bar(at(2024, 9, d), 10, 12, 9, 11, 100, 1000 * d));
  // With the securities flag set, extra is summed like volume, so 23000 through 27000 add up to
  // 125000.
  const auto weeks = buildWeekMonthBars(days.data(), days.size(), false, true, at(2024, 10, 1));
  ASSERT_TRUE(weeks);
  ASSERT_EQ(weeks->size(), 1u);
  EXPECT_EQ((*weeks)[0].extra, 1000 * (23 + 24 + 25 + 26 + 27));
  EXPECT_EQ((*weeks)[0].volume, 500);
}

TEST(WeekMonthBars, MonthsAcrossYearsAndTheSpanTest) {
  struct Case {
    const char* what;
    std::vector<int32_t> times;
    size_t months;
  };
  // A month break needs a change of month or of year, so the same month a year apart still splits,
  // and each month bar carries its last day's time.
  const Case cases[] = {
      {"December then January", {at(2023, 12, 28), at(2023, 12, 29), at(2024, 1, 2), at(2024, 1, 3)}, 2},
      {"March of two years", {at(2023, 3, 15), at(2024, 3, 14)}, 2},
      {"1 and 31 March", {at(2024, 3, 1), at(2024, 3, 31)}, 1},
      {"one day", {at(2024, 3, 1)}, 1},
  };
  for (const Case& c : cases) {
    std::vector<KLineBar> days;
    for (int32_t t : c.times) days.push_back(bar(t, 10, 11, 9, 10, 1));
    const auto months = buildWeekMonthBars(days.data(), days.size(), true, false, at(2025, 1, 1));
    ASSERT_TRUE(months) << c.what;
    EXPECT_EQ(months->size(), c.months) << c.what;
    EXPECT_EQ(months->back().time, c.times.back()) << c.what;
  }
  // startsNewGroup takes the newer time first, then the previous one, then the month flag.
  EXPECT_TRUE(startsNewGroup(at(2024, 3, 14), at(2023, 3, 15), true));
  EXPECT_FALSE(startsNewGroup(at(2024, 3, 31), at(2024, 3, 1), true));
}

TEST(WeekMonthBars, OverflowGivesNothing) {
  // `now` just after the first day leaves room for eight weeks: forty weeks do not fit.
  std::vector<KLineBar> days;
  for (int w = 0; w < 40; ++w) days.push_back(bar(at(2024, 1, 1) + w * 604800, 1, 1, 1, 1, 1));
  EXPECT_FALSE(buildWeekMonthBars(days.data(), days.size(), false, false, at(2024, 1, 2)));
  // The same forty weeks fit once the limit time is later, so the room depends on that time. Too
  // little room returns nothing rather than a shortened list.
  EXPECT_TRUE(buildWeekMonthBars(days.data(), days.size(), false, false, at(2024, 12, 1)));
}

// Futures with the variety-member flag; the day offset defaults to the one the day bars are
// stamped with.
BarInstrument futures(int32_t offset = kOffset) {
  BarInstrument f;
  f.futures = true;
  f.marketFlags = MarketFlags::kVarietyMember;
  f.dayOffset = offset;
  return f;
}

// Open, high and low are fixed at 100, 120 and 90, and open interest at 777, so only time, last
// price, cumulative volume and generation vary.
BarQuote quote(int64_t time, int32_t last, uint32_t volume, uint16_t generation = 0) {
  BarQuote q;
  q.generation = generation;
  q.time = static_cast<int32_t>(time);
  q.open = 100;
  q.high = 120;
  q.low = 90;
  q.last = last;
  q.volume = volume;
  q.openInterest = 777;
  return q;
}

TEST(LastBarUpdate, FiveMinuteBarFollowsQuotesAndOpensAtTheBoundary) {
  std::vector<KLineBar> bars = {bar(at(2024, 5, 6, 10, 5), 100, 101, 99, 100, 10, 500)};
  LastBarUpdater u;
  // Counted volume starts at 1000, so a quote's cumulative 1004 adds 4 to the bar.
  u.setCounted(1000, 0);
  const auto r1 = u.update(bars, 0, KLinePeriod::Minute5, 0, futures(), quote(at(2024, 5, 6, 10, 7, 30), 103, 1004));
  EXPECT_EQ(r1.outcome, LastBarUpdater::Outcome::Updated);
  EXPECT_EQ(r1.index, 0);
  EXPECT_EQ(bars[0].time, at(2024, 5, 6, 10, 5));
  EXPECT_EQ(bars[0].close, 103);
  // High comes from the last price 103, not from the quote's own high of 120.
  EXPECT_EQ(bars[0].high, 103);
  EXPECT_EQ(bars[0].volume, 14);
  EXPECT_EQ(bars[0].extra, 777);

  // A quote exactly on 10:10 opens a new bar whose open is the last price. Its volume is 1010 -
  // 1004 = 6, because the first update moved the count to 1004.
  const auto r2 = u.update(bars, 0, KLinePeriod::Minute5, 0, futures(), quote(at(2024, 5, 6, 10, 10, 0), 98, 1010));
  EXPECT_EQ(r2.outcome, LastBarUpdater::Outcome::Appended);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].time, at(2024, 5, 6, 10, 10));
  EXPECT_EQ(bars[1].open, 98);
  EXPECT_EQ(bars[1].volume, 6);

  // A quote later in the bar is aligned to the bar's start when it opens one.
  const auto r3 = u.update(bars, 0, KLinePeriod::Minute5, 0, futures(), quote(at(2024, 5, 6, 10, 17, 10), 99, 1011));
  EXPECT_EQ(r3.outcome, LastBarUpdater::Outcome::Appended);
  EXPECT_EQ(bars[2].time, at(2024, 5, 6, 10, 15));
}

TEST(LastBarUpdate, NightQuotesGoToTheNextTradingDay) {
  // Thursday's day bar; trades on Thursday night belong to Friday, Friday night to Monday.
  std::vector<KLineBar> days = {bar(at(2024, 5, 9) + kOffset, 100, 110, 95, 105, 50, 700)};
  LastBarUpdater u;
  // Counted volume matches the bar's 50, so each step's cumulative volume, raised by 10, becomes
  // the day bar's volume.
  u.setCounted(50, 0);
  struct Step {
    int64_t time;
    LastBarUpdater::Outcome outcome;
    size_t bars;
    int32_t dayOfBar;  // YYYYMMDD of the last bar
  };
  // Thursday 21:30 opens Friday's bar and Friday 21:30 opens Monday's, skipping the weekend.
  // Quotes after midnight and in the day session keep updating that bar.
  const Step steps[] = {
      {at(2024, 5, 9, 14, 59), LastBarUpdater::Outcome::Updated, 1, 20240509},
      {at(2024, 5, 9, 21, 30), LastBarUpdater::Outcome::Appended, 2, 20240510},
      {at(2024, 5, 10, 1, 0), LastBarUpdater::Outcome::Updated, 2, 20240510},
      {at(2024, 5, 10, 9, 30), LastBarUpdater::Outcome::Updated, 2, 20240510},
      {at(2024, 5, 10, 21, 30), LastBarUpdater::Outcome::Appended, 3, 20240513},  // Friday night
      {at(2024, 5, 11, 2, 0), LastBarUpdater::Outcome::Updated, 3, 20240513},
      {at(2024, 5, 13, 10, 0), LastBarUpdater::Outcome::Updated, 3, 20240513},
  };
  uint32_t volume = 50;
  for (const Step& s : steps) {
    volume += 10;
    const auto r = u.update(days, 0, KLinePeriod::Day, 0, futures(), quote(s.time, 101, volume));
    EXPECT_EQ(r.outcome, s.outcome) << s.time;
    ASSERT_EQ(days.size(), s.bars) << s.time;
    EXPECT_EQ(dateCodeOfTime(days.back().time, true), s.dayOfBar) << s.time;
    EXPECT_EQ(days.back().volume, static_cast<int32_t>(volume)) << "day volume is the cumulative volume";
  }
}

TEST(LastBarUpdate, SecuritiesMinuteIndexAndVolumeUnit) {
  BarInstrument s;
  // Volume is reported in lots through divisorOf, and the session hours and trade date are set by
  // hand.
  s.volumeDivisor = BarInstrument::divisorOf(0, false);
  s.hours.morningOpen = 570;
  s.hours.morningClose = 690;
  s.hours.afternoonOpen = 780;
  s.hours.afternoonClose = 900;
  s.tradeDate = 20240506;
  std::vector<KLineBar> bars = {bar(at(2024, 5, 6, 10, 0), 1000, 1000, 1000, 1000, 20, 200000)};
  LastBarUpdater u;
  // With 10000 shares and an amount of 5000000 counted, the quote adds 500 shares (5 lots) and
  // 50000 to extra.
  u.setCounted(10000, 5000000);
  // Securities quotes here carry a trading-minute index rather than a clock time.
  BarQuote q = quote(30, 1001, 10500);  // trading minute 30 is 10:00
  q.amount = 5050000;
  const auto r = u.update(bars, 0, KLinePeriod::Minute1, 0, s, q);
  EXPECT_EQ(r.outcome, LastBarUpdater::Outcome::Updated);
  EXPECT_EQ(bars[0].volume, 25);  // 500 shares in lots of 100
  EXPECT_EQ(bars[0].extra, 250000);
  // Minute 31 is the next one-minute bar; the first minute after the lunch break follows 11:30.
  q.time = 31;
  q.volume = 10600;
  EXPECT_EQ(u.update(bars, 0, KLinePeriod::Minute1, 0, s, q).outcome, LastBarUpdater::Outcome::Appended);
  EXPECT_EQ(bars[1].time, at(2024, 5, 6, 10, 1));
  // Minute 121 follows the 120 morning minutes, so its bar is stamped 13:01.
  q.time = 121;
  EXPECT_EQ(u.update(bars, 0, KLinePeriod::Minute1, 0, s, q).outcome, LastBarUpdater::Outcome::Appended);
  EXPECT_EQ(bars[2].time, at(2024, 5, 6, 13, 1));
}

TEST(LastBarUpdate, QuotesThatChangeNothing) {
  std::vector<KLineBar> bars = {bar(at(2024, 5, 6, 10, 5), 100, 101, 99, 100, 10)};
  const std::vector<KLineBar> before = bars;
  LastBarUpdater u;
  // A zero last price is skipped even when it comes with a new volume.
  EXPECT_EQ(u.update(bars, 0, KLinePeriod::Minute5, 0, futures(), quote(at(2024, 5, 6, 10, 6), 0, 5)).outcome,
            LastBarUpdater::Outcome::Skipped);
  EXPECT_EQ(u.update(bars, 0, KLinePeriod::Minute5, 0, futures(), quote(at(2024, 5, 6, 10, 6), 105, 5, 7)).outcome,
            LastBarUpdater::Outcome::Updated);
  const std::vector<KLineBar> afterFirst = bars;
  // Repeating generation 7 is skipped even with a new price and volume, and the bars stay as they
  // were.
  EXPECT_EQ(u.update(bars, 0, KLinePeriod::Minute5, 0, futures(), quote(at(2024, 5, 6, 10, 6), 108, 9, 7)).outcome,
            LastBarUpdater::Outcome::Skipped);
  EXPECT_EQ(bars, afterFirst);
  BarInstrument priceOnly = futures();
  priceOnly.marketFlags |= MarketFlags::kPriceOnly;
  // The price-only market flag makes the quote change nothing.
  EXPECT_EQ(u.update(bars, 0, KLinePeriod::Minute5, 0, priceOnly, quote(at(2024, 5, 6, 10, 6), 108, 9)).outcome,
            LastBarUpdater::Outcome::Skipped);
  // A full buffer takes no new bar.
  EXPECT_EQ(u.update(bars, 1, KLinePeriod::Minute5, 0, futures(), quote(at(2024, 5, 6, 10, 30), 108, 9)).outcome,
            LastBarUpdater::Outcome::NoRoom);
  EXPECT_EQ(bars.size(), 1u);
}

TEST(Aggregation, MinuteBarsIntoFiveMinuteAndDayBars) {
  std::vector<KLineBar> minutes;
  // Thursday night 21:00-21:04, then Friday 09:00-09:09.
  for (int i = 0; i < 5; ++i) minutes.push_back(bar(at(2024, 5, 9, 21, i), 100, 100 + i, 99, 100 + i, 1, 500 + i));
  for (int i = 0; i < 10; ++i) minutes.push_back(bar(at(2024, 5, 10, 9, i), 100, 110 + i, 98, 110 + i, 2, 600 + i));
  std::vector<KLineBar> out;
  // Bars start at the period boundary, so the five night minutes make one bar and the ten day
  // minutes make two.
  aggregateBars(minutes.data(), minutes.size(), KLinePeriod::Minute5, 0, futures(), out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].time, at(2024, 5, 9, 21, 0));
  EXPECT_EQ(out[0].volume, 5);
  EXPECT_EQ(out[1].time, at(2024, 5, 10, 9, 0));
  // 114 is the high of 09:00-09:04 (110 + 4); the last bar closes at 119 and keeps the last
  // minute's extra, 609.
  EXPECT_EQ(out[1].high, 114);
  EXPECT_EQ(out[2].close, 119);
  EXPECT_EQ(out[2].extra, 609);

  // out is refilled, not appended to.
  aggregateBars(minutes.data(), minutes.size(), KLinePeriod::Day, 0, futures(), out);
  ASSERT_EQ(out.size(), 1u) << "the night belongs to Friday";
  EXPECT_EQ(out[0].time, at(2024, 5, 10) + kOffset);
  // Five night minutes of 1 plus ten day minutes of 2 give 25, and the bar is stamped Friday plus
  // the offset.
  EXPECT_EQ(out[0].volume, 25);
  EXPECT_EQ(out[0].high, 119);
  EXPECT_EQ(out[0].low, 98);
}

}  // namespace
}  // namespace qz
