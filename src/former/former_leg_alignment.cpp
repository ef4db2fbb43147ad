/*
 * Lays one contract's bars onto another's bar times so both can be read at the same bar index.
 * alignLegToDays walks the main times oldest first and moves one cursor forward through the leg,
 * so each leg bar is passed over once. Each main bar gets the leg's bar from the same China day, a
 * flat copy of the leg's latest earlier close with no volume, or an all-zero bar before the leg's
 * first day. formerBarsFrom copies the tail of every series from a given index.
 */
#include "former/former_leg_alignment.h"

#include <algorithm>

#include "platform/china_time.h"

namespace qz {

FormerAlignedLeg alignLegToDays(const std::vector<int64_t>& mainTimes, const FormerBars& leg) {
  FormerAlignedLeg out;
  FormerBars& b = out.bars;
  b.priceDivisor = leg.priceDivisor;
  b.volumeDivisor = leg.volumeDivisor;
  // Stays at the main leg's size when no leg bar falls on or before any main day.
  out.firstCovered = mainTimes.size();
  // Guards against a time series shorter than the leg's other series.
  const size_t n = std::min(leg.size(), leg.time.size());
  size_t next = 0;        // the first leg bar after the day being laid out
  bool have = false;      // a leg bar on or before that day exists
  for (size_t i = 0; i < mainTimes.size(); ++i) {
    const int64_t day = chinaDayIndex(mainTimes[i]);
    while (next < n && chinaDayIndex(leg.time[next]) <= day) ++next;
    // Example: main days D1, D2, D3 and a leg with one bar on D2 give a zero bar, the D2 bar, then
    // a flat copy of that bar's close; firstCovered is 1.
    if (next > 0 && !have) {
      have = true;
      out.firstCovered = i;
    }
    if (!have) {
      b.push(mainTimes[i], 0, 0, 0, 0, 0, 0);
      continue;
    }
    // The cursor has passed every leg bar up to this day, so k is the latest bar on or before it.
    const size_t k = next - 1;
    // The seventh field is checked on its own because that series may be shorter than the prices.
    const int32_t extra = k < leg.extra.size() ? leg.extra[k] : 0;
    if (chinaDayIndex(leg.time[k]) == day) {
      b.push(mainTimes[i], leg.open[k], leg.high[k], leg.low[k], leg.close[k], leg.volume[k], extra);
    } else {
      const int32_t c = leg.close[k];
      b.push(mainTimes[i], c, c, c, c, 0, extra);
    }
  }
  return out;
}

FormerBars formerBarsFrom(const FormerBars& bars, size_t from) {
  FormerBars out;
  out.priceDivisor = bars.priceDivisor;
  out.volumeDivisor = bars.volumeDivisor;
  const auto tail = [from](const auto& v, auto& to) {
    // A series no longer than `from` stays empty rather than being indexed out of range.
    if (from < v.size()) to.assign(v.begin() + static_cast<std::ptrdiff_t>(from), v.end());
  };
  tail(bars.time, out.time);
  tail(bars.open, out.open);
  tail(bars.high, out.high);
  tail(bars.low, out.low);
  tail(bars.close, out.close);
  tail(bars.volume, out.volume);
  tail(bars.extra, out.extra);
  tail(bars.buy, out.buy);
  tail(bars.sell, out.sell);
  return out;
}

}  // namespace qz
