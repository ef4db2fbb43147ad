/*
 * Keeps the chart's bar vector and the formula columns in step, truncating both at one point and
 * rebuilding only from there.
 */
#include "chartview/chart_data.h"

#include <algorithm>

namespace qz {

void ChartData::syncFrom(const std::vector<KLineBar>& source, size_t from) {
  // The cut is clamped to both current lengths, so bars and columns end up with the same count
  // even if they differed.
  from = std::min({from, bars.size(), columns.size()});
  bars.resize(from);
  bars.insert(bars.end(), source.begin() + static_cast<std::ptrdiff_t>(std::min(from, source.size())), source.end());
  columns.priceDivisor = static_cast<uint16_t>(priceDivisor > 0 ? priceDivisor : 1);
  columns.volumeDivisor = static_cast<uint16_t>(volumeDivisor > 0 ? volumeDivisor : 1);
  const auto cut = [from](auto& v) { v.resize(from); };
  cut(columns.time), cut(columns.open), cut(columns.high), cut(columns.low), cut(columns.close), cut(columns.volume),
      cut(columns.extra);
  for (size_t i = from; i < bars.size(); ++i) {
    const KLineBar& b = bars[i];
    columns.push(b.time, b.open, b.high, b.low, b.close, b.volume, b.extra);
  }
}

}  // namespace qz
