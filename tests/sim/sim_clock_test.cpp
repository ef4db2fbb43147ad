#include "sim/sim_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/china_time.h"
#include "platform/clock.h"

namespace qz {
namespace {

int64_t china(int y, int mo, int d, int h, int mi, int s = 0) { return fromChinaTime(y, mo, d, h, mi, s); }

TEST(SimClock, LiveFollowsTheRealWallClock) {
  ManualClock real(china(2025, 3, 4, 10, 0));
  SimClock clock(real, {SimClockMode::Live, 0});
  EXPECT_EQ(clock.unixSeconds(), china(2025, 3, 4, 10, 0));
  real.advanceMs(61'500);
  EXPECT_EQ(clock.unixSeconds(), china(2025, 3, 4, 10, 1, 1));
  real.setUnixSeconds(china(2026, 1, 1, 0, 0));
  EXPECT_EQ(clock.unixSeconds(), china(2026, 1, 1, 0, 0));
  EXPECT_EQ(clock.monotonicMs(), real.monotonicMs());
}

TEST(SimClock, ReplayRunsForwardFromStartAtRealSpeed) {
  ManualClock real(china(2025, 12, 13, 21, 0));
  real.advanceMs(5'000);  // the monotonic reading is not zero when the clock is made
  const int64_t start = china(2025, 1, 2, 9, 30);
  SimClock clock(real, {SimClockMode::Replay, start});
  EXPECT_EQ(clock.unixSeconds(), start);
  real.advanceMs(90'999);
  EXPECT_EQ(clock.unixSeconds(), start + 90);
  // Setting the machine's wall clock does not move a replay.
  real.setUnixSeconds(china(2030, 1, 1, 0, 0));
  EXPECT_EQ(clock.unixSeconds(), start + 90);
  real.advanceMs(3 * 86400 * 1000LL);
  const ChinaDateTime t = clock.chinaNow();
  EXPECT_EQ(t.year * 10000 + t.month * 100 + t.day, 20250105);
  EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 9 * 3600 + 31 * 60 + 30);
}

TEST(SimClock, AlwaysOpenStartsAtTheOpeningOfTheLatestWeekday) {
  struct Case {
    int64_t realStart;
    int32_t firstDay;
  };
  const std::vector<Case> cases = {
      {china(2025, 12, 13, 8, 0), 20251212},   // Saturday -> Friday
      {china(2025, 12, 14, 23, 59), 20251212}, // Sunday -> Friday
      {china(2025, 12, 15, 0, 0), 20251215},   // Monday just after midnight in China
      {china(2025, 12, 17, 23, 0), 20251217},  // Wednesday late evening (15:00 UTC)
      {china(2025, 12, 19, 7, 59), 20251219},  // Friday before UTC midnight rolls over
  };
  for (const auto& c : cases) {
    ManualClock real(c.realStart);
    SimClock clock(real, {SimClockMode::AlwaysOpen, 0});
    const ChinaDateTime t = clock.chinaNow();
    EXPECT_EQ(chinaDateNumber(clock.unixSeconds()), c.firstDay) << c.realStart;
    EXPECT_EQ(t.hour * 100 + t.minute, 930) << c.realStart;
    EXPECT_EQ(t.second, 0) << c.realStart;
  }
}

TEST(SimClock, AlwaysOpenPlaysMorningThenAfternoonThenTheNextWeekday) {
  ManualClock real(china(2025, 12, 12, 20, 0));  // a Friday evening
  SimClock clock(real, {SimClockMode::AlwaysOpen, 0});
  struct Step {
    int64_t advanceMs;
    int64_t expected;
  };
  const std::vector<Step> steps = {
      {0, china(2025, 12, 12, 9, 30)},
      {2 * 3600 * 1000 - 1000, china(2025, 12, 12, 11, 29, 59)},
      {1000, china(2025, 12, 12, 13, 0)},  // the lunch break is skipped
      {2 * 3600 * 1000 - 1000, china(2025, 12, 12, 14, 59, 59)},
      {1000, china(2025, 12, 15, 9, 30)},  // Friday's close -> Monday's opening
      {5 * 4 * 3600 * 1000LL, china(2025, 12, 22, 9, 30)},  // five more days: next Monday
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    real.advanceMs(steps[i].advanceMs);
    EXPECT_EQ(clock.unixSeconds(), steps[i].expected) << "step " << i;
  }
}

TEST(SimClock, AlwaysOpenIsAlwaysInsideTradingHoursAndNeverGoesBack) {
  ManualClock real(china(2025, 12, 10, 15, 0));
  SimClock clock(real, {SimClockMode::AlwaysOpen, 0});
  int64_t previous = clock.unixSeconds();
  // Two real weeks in steps that do not divide the session lengths, so every phase is visited.
  for (int i = 0; i < 14 * 24 * 60; ++i) {
    real.advanceMs(61'700);
    const int64_t now = clock.unixSeconds();
    const ChinaDateTime t = toChinaTime(now);
    const int minuteOfDay = t.hour * 60 + t.minute;
    const bool morning = minuteOfDay >= 9 * 60 + 30 && minuteOfDay < 11 * 60 + 30;
    const bool afternoon = minuteOfDay >= 13 * 60 && minuteOfDay < 15 * 60;
    ASSERT_TRUE(morning || afternoon) << "step " << i << " at " << t.hour << ":" << t.minute;
    ASSERT_TRUE(t.weekday >= 1 && t.weekday <= 5) << "step " << i;
    ASSERT_GT(now, previous) << "step " << i;
    previous = now;
  }
}

}  // namespace
}  // namespace qz
