// Another contract's day bars laid out on the main leg's days for a formula's leg.
#include "former/former_leg_alignment.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/china_time.h"

namespace qz {
namespace {

// Day `d` of the main leg: consecutive days from 2025-03-03, the main at the close of the day,
// the leg at midnight (the same day, a different time).
int64_t mainTime(int d) { return fromChinaTime(2025, 3, 3 + d, 15, 0, 0); }
// The leg's bar falls earlier on the same day than the main bar, so matching is done by day rather
// than by exact timestamp.
int64_t legTime(int d) { return fromChinaTime(2025, 3, 3 + d, 0, 0, 0); }

TEST(LegAlignmentTest, EachMainDayTakesTheLegsBarOfThatDayOrTheOneBefore) {
  // Main days 0, 1, 2, 4, 5, 6 (no bar on day 3).
  const std::vector<int> mainDays{0, 1, 2, 4, 5, 6};
  std::vector<int64_t> times;
  for (int d : mainDays) times.push_back(mainTime(d));
  // What each main day shows: "=k" the leg's bar k, "~k" bar k's close (carried), "0" nothing.
  const struct {
    const char* what;
    std::vector<int> legDays;
    std::vector<std::string> want;
    // Index of the first main day that receives any leg bar; when none does, it equals the main
    // day count, 6.
    size_t firstCovered;
  } cases[] = {
      {"every day", {0, 1, 2, 4, 5, 6}, {"=0", "=1", "=2", "=3", "=4", "=5"}, 0},
      {"a gap", {0, 1, 4, 5, 6}, {"=0", "=1", "~1", "=2", "=3", "=4"}, 0},
      {"two gaps at the end", {0, 1, 2, 4}, {"=0", "=1", "=2", "=3", "~3", "~3"}, 0},
      {"listed later", {2, 4, 5, 6}, {"0", "0", "=0", "=1", "=2", "=3"}, 2},
      {"a day the main lacks", {0, 1, 2, 3, 6}, {"=0", "=1", "=2", "~3", "~3", "=4"}, 0},
      {"older than the main's first day", {-2, 1, 2, 4, 5, 6}, {"~0", "=1", "=2", "=3", "=4", "=5"}, 0},
      {"after the main's last day", {7, 8}, {"0", "0", "0", "0", "0", "0"}, 6},
      {"no bars", {}, {"0", "0", "0", "0", "0", "0"}, 6},
  };
  for (const auto& c : cases) {
    FormerBars leg;
    leg.priceDivisor = 10;
    leg.volumeDivisor = 100;
    for (size_t k = 0; k < c.legDays.size(); ++k) {
      // Closes step by 37 per bar, and the other fields are fixed offsets from the close, so every
      // bar's values differ and a wrong match cannot pass.
      const int32_t close = 5000 + static_cast<int32_t>(k) * 37;
      leg.push(legTime(c.legDays[k]), close - 3, close + 9, close - 11, close, 200 + static_cast<int32_t>(k),
               70 + static_cast<int32_t>(k));
    }
    const FormerAlignedLeg a = alignLegToDays(times, leg);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(a.firstCovered, c.firstCovered);
    // The aligned bars keep the leg's divisors.
    EXPECT_EQ(a.bars.priceDivisor, 10);
    EXPECT_EQ(a.bars.volumeDivisor, 100);
    // The output has exactly one bar per main day, and its time is the main day's time, not the
    // leg's.
    ASSERT_EQ(a.bars.size(), times.size());
    ASSERT_EQ(a.bars.extra.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
      SCOPED_TRACE("main day " + std::to_string(mainDays[i]));
      EXPECT_EQ(a.bars.time[i], times[i]);
      const std::string& w = c.want[i];
      if (w == "0") {
        EXPECT_EQ(std::vector<int32_t>({a.bars.open[i], a.bars.high[i], a.bars.low[i], a.bars.close[i], a.bars.volume[i]}),
                  std::vector<int32_t>(5, 0));
        continue;
      }
      // Parses k from the "=k" or "~k" marker.
      const size_t k = static_cast<size_t>(std::stoi(w.substr(1)));
      const int32_t close = leg.close[k];
      if (w[0] == '=') {
        EXPECT_EQ(std::vector<int32_t>({a.bars.open[i], a.bars.high[i], a.bars.low[i], a.bars.close[i], a.bars.volume[i],
                                        a.bars.extra[i]}),
                  std::vector<int32_t>({leg.open[k], leg.high[k], leg.low[k], close, leg.volume[k], leg.extra[k]}));
      } else {
        // A carried bar repeats bar k's close as open, high, low and close, with volume 0, and
        // still copies bar k's extra field.
        EXPECT_EQ(std::vector<int32_t>({a.bars.open[i], a.bars.high[i], a.bars.low[i], a.bars.close[i], a.bars.volume[i],
                                        a.bars.extra[i]}),
                  std::vector<int32_t>({close, close, close, close, 0, leg.extra[k]}));
      }
    }
  }
}

// formerBarsFrom(b, 3) keeps bars 3 and 4 with the same divisors. Starting at the size, 5, gives
// an empty result, and starting at 0 keeps everything.
TEST(LegAlignmentTest, BarsFromAnIndexKeepTheTailAndTheDivisors) {
  FormerBars b;
  b.priceDivisor = 1000;
  b.volumeDivisor = 10;
  for (int i = 0; i < 5; ++i) b.push(mainTime(i), i, i + 1, i - 1, i * 10, i * 100, i * 1000);
  const FormerBars tail = formerBarsFrom(b, 3);
  EXPECT_EQ(tail.priceDivisor, 1000);
  EXPECT_EQ(tail.volumeDivisor, 10);
  EXPECT_EQ(tail.time, (std::vector<int64_t>{mainTime(3), mainTime(4)}));
  EXPECT_EQ(tail.close, (std::vector<int32_t>{30, 40}));
  EXPECT_EQ(tail.volume, (std::vector<int32_t>{300, 400}));
  EXPECT_EQ(tail.extra, (std::vector<int32_t>{3000, 4000}));
  EXPECT_EQ(formerBarsFrom(b, 5).size(), 0u);
  EXPECT_EQ(formerBarsFrom(b, 0).close, b.close);
}

}  // namespace
}  // namespace qz
