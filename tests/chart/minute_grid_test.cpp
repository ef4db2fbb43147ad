/*
 * Checks MinuteGrid, which lays one-minute bars onto a fixed per-day grid of trading-minute slots
 * taken from a trading-time template, and fills minutes without trades with flat bars at the last
 * close. Each grid gets a template, and usually an instrument, before grid() runs. The tests then
 * read series(), the window counters and the day-to-slot mapping, including for a night template.
 */
#include "chart/minute_grid.h"

#include <gtest/gtest.h>

#include "market/code_records.h"
#include "platform/china_time.h"
#include "platform/file_util.h"

namespace qz {
namespace {

constexpr const char* kStocks = "C 570 689 780 240 10 2F";
constexpr const char* kCommodities = "C 540 614 630 225 30 34 615 15 690 120 0 0";

// The tests treat day 14 as a Monday, 11 as the Friday before it and 15 as the Tuesday after it.
int64_t at(int day, int hour, int minute) { return fromChinaTime(2026, 12, day, hour, minute); }

// Open equals close and high sits 2 above it, so a merged slot's high shows which bar set it.
KLineBar bar(int64_t time, int32_t close, int32_t volume, int32_t extra = 0) {
  return KLineBar{static_cast<int32_t>(time), close, close + 2, close - 2, close, volume, extra};
}

MinuteGrid gridOf(const char* line, int32_t previousClose = 1000) {
  MinuteGrid g;
  g.setTemplate(TradingTimes::parseTemplateLine(line));
  g.setInstrument({previousClose, 0, false, 0});
  return g;
}

TEST(MinuteGrid, SkippedMinutesBecomePlaceholdersAtThePreviousClose) {
  MinuteGrid g = gridOf(kStocks);
  // Trades at 09:31 and 09:35 give six slots, 09:30 through 09:35. The series stops at the last
  // traded minute while windowSlots still reports the whole 240-slot day.
  ASSERT_TRUE(g.grid({bar(at(14, 9, 31), 1010, 5), bar(at(14, 9, 35), 1020, 7)}, 0, 0));
  const auto& s = g.series();
  ASSERT_EQ(s.size(), 6u);
  // Slot 0 (09:30) before any trade stands at the instrument's previous close.
  EXPECT_EQ(s[0].time, at(14, 9, 30));
  EXPECT_EQ(s[0].close, 1000);
  // Slots 09:32 to 09:34 repeat 1010 flat, with no volume.
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(s[static_cast<size_t>(i)].time, at(14, 9, 30 + i));
    EXPECT_EQ(s[static_cast<size_t>(i)].close, 1010);
    EXPECT_EQ(s[static_cast<size_t>(i)].high, 1010);
    EXPECT_EQ(s[static_cast<size_t>(i)].volume, 0);
  }
  EXPECT_EQ(s[5].close, 1020);
  EXPECT_EQ(g.shownDays(), 1);
  EXPECT_EQ(g.windowSlots(), 240);
}

TEST(MinuteGrid, TradesInTheLunchBreakGoToTheNearestSession) {
  struct Case {
    int minuteIntoBreak;
    size_t count;
    int hour, minute;  // the slot's time
  };
  // Three minutes into the break, the trade falls back to 11:29, the 120th slot. Six minutes in,
  // it moves forward to 13:00, the 121st slot.
  for (const Case& c : {Case{3, 120, 11, 29}, Case{6, 121, 13, 0}}) {
    MinuteGrid g = gridOf(kStocks);
    ASSERT_TRUE(g.grid({bar(at(14, 9, 30), 1000, 1), bar(at(14, 11, 30 + c.minuteIntoBreak), 1005, 3)}, 0, 0));
    ASSERT_EQ(g.series().size(), c.count) << c.minuteIntoBreak;
    EXPECT_EQ(g.series().back().time, at(14, c.hour, c.minute)) << c.minuteIntoBreak;
    EXPECT_EQ(g.series().back().close, 1005);
  }
}

TEST(MinuteGrid, BarsOfOneSlotMergeAndOlderSlotsAreDropped) {
  MinuteGrid g = gridOf(kStocks);
  g.setInstrument({1000, 500, true, 0});
  // The two 09:40 bars merge into close 1030, high 1032 and volume 5 + 2 = 7. The 09:35 bar comes
  // after a newer slot and is discarded.
  ASSERT_TRUE(g.grid({bar(at(14, 9, 40), 1010, 5, 700), bar(at(14, 9, 40), 1030, 2, 710), bar(at(14, 9, 35), 990, 9, 1)},
                     0, 0));
  const auto& s = g.series();
  ASSERT_EQ(s.size(), 11u);
  EXPECT_EQ(s[10].close, 1030);
  EXPECT_EQ(s[10].high, 1032);
  EXPECT_EQ(s[10].volume, 7);
  EXPECT_EQ(s[10].extra, 710);  // open interest replaced, not added
  EXPECT_EQ(s[0].extra, 500);   // the previous day's open interest before the first trade
}

TEST(MinuteGrid, NightPatternPutsTheEveningFirst) {
  TradingTimes times;
  // Only au is named in the second text, and it gets the night kind 'N' below, while rb falls back
  // to a day pattern.
  times.build(std::string("[JyTime]\n0=") + kStocks + "\n1=" + kCommodities + "\n2=P 0 0 0 0 0 0\n", "30 au 0\n");
  ASSERT_FALSE(times.nightTemplates().empty());
  const auto t = minuteTemplateFor(times, CodeKey::make('0', "au0601"), "au2606");
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->kind, 'N');
  MinuteGrid g;
  g.setTemplate(t);
  // Tuesday's trading day starts on Monday evening.
  const int64_t tuesday = g.dayBaseOf(at(15, 10, 0));
  EXPECT_EQ(g.dayBaseOf(at(14, 21, 5)), tuesday);
  // Slots count minutes from 21:00, so 09:00 is slot 330, and 19:00, before the evening opens,
  // maps to -1.
  EXPECT_EQ(g.slotIndex(tuesday, at(14, 21, 0)), 0);
  EXPECT_EQ(g.slotIndex(tuesday, at(15, 9, 0)), 330);
  EXPECT_EQ(g.slotIndex(tuesday, at(14, 19, 0)), -1);
  EXPECT_EQ(g.slotTime(tuesday, 330), at(15, 9, 0));
  EXPECT_EQ(g.slotTime(tuesday, 0), at(14, 21, 0));
  // A Friday night trades for Monday.
  EXPECT_EQ(g.dayBaseOf(at(11, 22, 0)), g.dayBaseOf(at(14, 9, 0)));
  // Saturday 01:00 is 240 minutes after Friday's 21:00, so it lands in slot 240 of Monday's day.
  EXPECT_EQ(g.slotIndex(g.dayBaseOf(at(14, 9, 0)), at(12, 1, 0)), 240);
  // Without a night assignment a variety takes the market's day pattern.
  const auto day = minuteTemplateFor(times, CodeKey::make('0', "rb0601"), "rb2605");
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(day->pointsPerDay, 225);
  EXPECT_FALSE(minuteTemplateFor(times, CodeKey::make('5', "IF0601"), "IF2601").has_value());
}

TEST(MinuteGrid, DaysBackFromTheNewestAndANewDayStartsEmpty) {
  std::vector<KLineBar> bars;
  for (int day : {10, 11, 14})
    for (int m = 0; m < 3; ++m) bars.push_back(bar(at(day, 9, 30 + m), 1000 + day, 1));
  MinuteGrid g = gridOf(kStocks);
  g.setDays(1);
  ASSERT_TRUE(g.grid(bars, 0, 0));
  EXPECT_EQ(g.firstSlot(), 6);  // the two older days stay in front of the window
  EXPECT_EQ(g.series().size(), 9u);
  EXPECT_TRUE(g.reachesBack());
  g.setDays(3);
  ASSERT_TRUE(g.grid(bars, 0, 0));
  EXPECT_EQ(g.firstSlot(), 0);
  EXPECT_EQ(g.shownDays(), 3);
  EXPECT_EQ(g.series().size(), 2u * 240 + 3);
  EXPECT_EQ(g.series()[239].close, 1010);  // the first day filled to its close
  EXPECT_TRUE(g.reachesBack());
  // reachesBack turns false only once more days are asked for than the bars hold.
  g.setDays(4);
  ASSERT_TRUE(g.grid(bars, 0, 0));
  EXPECT_FALSE(g.reachesBack());
  // Tuesday morning before the first trade: Monday closes and Tuesday opens empty.
  g.setDays(2);
  // Tuesday opens with no slots, so the series ends with Monday's full 240 slots after the bars
  // kept ahead of the window.
  ASSERT_TRUE(g.grid(bars, at(15, 9, 0), at(15, 9, 0)));
  EXPECT_EQ(g.shownDays(), 2);
  EXPECT_EQ(g.series().size(), static_cast<size_t>(g.firstSlot()) + 240);
  EXPECT_EQ(g.currentDayBase(), at(15, 0, 0));
  // A quote time far in the future is not taken.
  ASSERT_TRUE(g.grid(bars, at(20, 9, 0), at(14, 10, 0)));
  EXPECT_EQ(g.currentDayBase(), at(14, 0, 0));
}

TEST(MinuteGrid, NoTemplateOrNoTimeLeavesTheBars) {
  MinuteGrid g;
  const std::vector<KLineBar> bars = {bar(at(14, 9, 31), 1010, 5)};
  EXPECT_FALSE(g.grid(bars, 0, 0));
  EXPECT_EQ(g.series(), bars);
  MinuteGrid s = gridOf(kStocks);
  EXPECT_FALSE(s.grid({}, -5, 0));
  EXPECT_TRUE(s.series().empty());
}

}  // namespace
}  // namespace qz
