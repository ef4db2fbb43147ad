/*
 * Tests the China-time helpers, which turn UTC seconds into China-local date numbers, packed
 * stamps and weekdays and back again. The first test runs under a time zone far from China, so any
 * use of the machine's own zone would give wrong days. The other tests check that conversion
 * round-trips over two centuries and that date numbers are checked as real calendar dates.
 */
#include "platform/china_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qz {
namespace {

TEST(ChinaTime, PackedFormsAreChinaLocalWhateverTheMachineZone) {
  // New York is twelve or thirteen hours from China, so any fall-back to the machine's local time
  // would land on a different day or hour in most cases.
  setenv("TZ", "America/New_York", 1);
  tzset();
  struct Case {
    int64_t utc;
    int32_t date, mmddhhmm, yymmddhh;
    int weekday;
  };
  // Weekday counts from Sunday as 0, so Saturday is 6 and Thursday is 4; the 1765641600 case is
  // Sunday in China while UTC is still on Saturday.
  const Case cases[] = {
      {0, 19700101, 1010800, 70010108, 4},                       // 1970-01-01 08:00 Thursday
      {1765641599, 20251213, 12132359, 25121323, 6},             // Saturday 23:59:59 China
      {1765641600, 20251214, 12140000, 25121400, 0},             // Sunday 00:00, UTC still Saturday 16:00
      {1709222400, 20240301, 3010000, 24030100, 5},              // the day after a leap day
      {1709222399, 20240229, 2292359, 24022923, 4},
      {-1, 19700101, 1010759, 70010107, 4},                      // just before the epoch
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chinaDateNumber(c.utc), c.date) << c.utc;
    EXPECT_EQ(chinaMmddhhmm(c.utc), c.mmddhhmm) << c.utc;
    EXPECT_EQ(chinaYymmddhh(c.utc), c.yymmddhh) << c.utc;
    EXPECT_EQ(toChinaTime(c.utc).weekday, c.weekday) << c.utc;
  }
  // The zone is restored so later tests in the same process see the default again.
  unsetenv("TZ");
  tzset();
}

TEST(ChinaTime, RoundTripsAcrossCenturies) {
  // Each step is 97 days plus 3607 seconds (8,384,407 seconds), so the time of day creeps forward
  // by just over an hour per step and the samples cover many hours, not only midnights.
  for (int64_t t = -2208988800LL; t < 4102444800LL; t += 86400 * 97 + 3607) {
    const auto c = toChinaTime(t);
    EXPECT_EQ(fromChinaTime(c.year, c.month, c.day, c.hour, c.minute, c.second), t);
  }
}

TEST(ChinaTime, DateNumbersAreValidatedAsCalendarDates) {
  EXPECT_TRUE(isValidDateNumber(20240229));
  EXPECT_FALSE(isValidDateNumber(20230229));
  EXPECT_FALSE(isValidDateNumber(20241301));
  EXPECT_FALSE(isValidDateNumber(20240100));
  EXPECT_FALSE(isValidDateNumber(0));
  // A date that does not exist gives -1 rather than rolling over into March.
  EXPECT_EQ(chinaDayStart(20230229), -1);
  EXPECT_EQ(chinaMidnight(chinaDayStart(20261213) + 86399), chinaDayStart(20261213));
  // The second before China's first 1970 day has index -1, so day indices round down for times
  // before the epoch rather than toward zero.
  EXPECT_EQ(chinaDayIndex(-8 * 3600 - 1), -1);  // 1969-12-31 23:59:59 China
  EXPECT_EQ(chinaDateNumber(chinaDayStart(20261213)), 20261213);
  EXPECT_EQ(chinaDateNumber(chinaDayStart(20261213) - 1), 20261212);
}

}  // namespace
}  // namespace qz
