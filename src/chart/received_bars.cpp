/*
 * Cleans an answer's bars in place and merges them into a stored series. fixReceivedBars converts
 * times, drops bars that do not move forward and fills missing prices, so mergeAnswerIntoSeries
 * can rely on ascending times. The merge places the answer by the minutes of its first and last
 * bar, using binary searches over the series, and then appends, prepends or replaces the stretch
 * it covers. Run the fix before the merge.
 */
#include "chart/received_bars.h"

#include <algorithm>
#include <string>

#include "chart/period_aggregation.h"
#include "platform/diag_log.h"

namespace qz {

size_t fixReceivedBars(KLineBar* bars, size_t count, const ReceivedBarsContext& c) {
  // Prices are filled in only when bit value 8 of the market flags is clear; the high/low repair
  // and the clamps below run either way.
  const bool repair = (c.marketFlags & 0x08) == 0;
  size_t kept = 0;
  size_t dropped = 0;
  size_t highLow = 0;
  for (size_t i = 0; i < count; ++i) {
    // Each bar is copied out before it is written back at index kept, which never passes i, so no
    // unread bar is overwritten.
    KLineBar b = bars[i];
    if (!c.futures) {
      b.time = static_cast<int32_t>(timeOfDateCode(b.time, c.now));
    } else if (c.dayClass) {
      b.time = static_cast<int32_t>(static_cast<int64_t>(b.time) + c.dayOffset);
    }
    // Bars must run forward in time: the merges place an answer by its first and last bar.
    if (kept > 0 && b.time <= bars[kept - 1].time) {
      ++dropped;
      continue;
    }
    if (repair) {
      // Open is filled first because the other three fall back on it: with a kept close of 10 and
      // all four prices 0, the bar becomes 10, 10, 10, 10.
      if (b.open < 1) b.open = kept > 0 ? bars[kept - 1].close : b.high;
      if (b.high < 1) b.high = b.open;
      if (b.low < 1) b.low = b.high;
      if (b.close < 1) b.close = b.open;
    }
    if (repairHighLow(b)) ++highLow;
    if (b.volume < 0) b.volume = 0;
    // For futures, extra is kept as received, even when it is negative.
    if (!c.futures && b.extra < 0) b.extra = 0;
    bars[kept++] = b;
  }
  // Only drops and high/low repairs are logged; filled prices are not counted.
  if (dropped > 0 || highLow > 0) {
    diagLog().error("bar answer of " + std::to_string(count) + " bars: " + std::to_string(dropped) +
                    " dropped (time not after the bar before), " + std::to_string(highLow) +
                    " with low above high repaired");
  }
  return kept;
}

namespace {

// Floors to the minute, also for negative times: 61 gives 60, and -61 gives -120.
int64_t minuteOf(int64_t t) { return t - (((t % 60) + 60) % 60); }

bool isPlaceholder(const KLineBar& b) { return b.volume == 0 && b.high == b.low && b.low == b.close; }

// Both are negative, so they never equal a real index.
constexpr long kBeforeStart = -2;
constexpr long kAfterEnd = -3;

}  // namespace

bool mergeAnswerIntoSeries(std::vector<KLineBar>& series, const KLineBar* bars, size_t count, bool multiDayMinute) {
  if (count == 0) return false;
  if (series.empty()) {
    series.assign(bars, bars + count);
    return true;
  }
  const KLineBar& first = bars[0];
  const KLineBar& last = bars[count - 1];
  // Placeholders are cleared only when the answer reaches at least one minute past the first
  // stored bar. All placeholders go, and if none remain the answer becomes the series.
  if (multiDayMinute && static_cast<int64_t>(last.time) >= static_cast<int64_t>(series.front().time) + 60) {
    const bool keepFirst = !isPlaceholder(series.front());
    auto from = series.begin() + (keepFirst ? 1 : 0);
    series.erase(std::remove_if(from, series.end(), isPlaceholder), series.end());
    if (series.empty()) {
      series.assign(bars, bars + count);
      return true;
    }
  }
  const long n = static_cast<long>(series.size());
  // lower_bound needs the series sorted by time, which the fix provides for each answer.
  auto firstAtOrAfter = [&](int64_t t) {
    return static_cast<long>(std::lower_bound(series.begin(), series.end(), t,
                                              [](const KLineBar& b, int64_t v) { return b.time < v; }) -
                             series.begin());
  };

  long p1;
  // With stored times 60, 120, 180 and first.time 125, lower_bound gives 2. Bar 1 shares minute
  // 120, so p1 becomes 1.
  if (first.time <= minuteOf(series.front().time)) {
    p1 = 0;
  } else if (first.time > series.back().time && minuteOf(first.time) != minuteOf(series.back().time)) {
    p1 = kAfterEnd;
  } else {
    p1 = firstAtOrAfter(first.time);
    if (p1 > 0 && minuteOf(series[p1 - 1].time) == minuteOf(first.time)) --p1;
    if (p1 >= n) p1 = n - 1;
  }

  long p2;
  // With stored times 60, 120, 180 and last.time 150, lower_bound gives 2. Minute 180 differs from
  // 120, so p2 becomes 1.
  if (last.time < series.front().time && minuteOf(last.time) != minuteOf(series.front().time)) {
    p2 = kBeforeStart;
  } else if (last.time >= series.back().time || minuteOf(last.time) == minuteOf(series.back().time)) {
    p2 = n - 1;
  } else {
    p2 = firstAtOrAfter(last.time);
    if (minuteOf(series[p2].time) != minuteOf(last.time)) --p2;
  }

  if (p1 == kAfterEnd) {
    series.insert(series.end(), bars, bars + count);
    return true;
  }
  if (p2 == kBeforeStart) {
    series.insert(series.begin(), bars, bars + count);
    return true;
  }
  // With stored times 60, 180 and an answer from 120 to 125, p1 is 1 and p2 is 0. Nothing is
  // erased, and the answer is inserted at 1.
  if (p1 >= 0 && p2 >= 0 && p2 >= p1 - 1) {
    // The stored bars p1..p2 give way to the answer (none when the answer falls between two).
    series.erase(series.begin() + p1, series.begin() + std::max(p1, p2 + 1));
    series.insert(series.begin() + p1, bars, bars + count);
    return true;
  }
  // In every other case the series is left as it was.
  return false;
}

}  // namespace qz
