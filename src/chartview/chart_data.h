#pragma once
// What the indicators of one chart read: the bars as the chart keeps them, the same bars as the
// column arrays the formula interpreter reads, and the figures of the instrument that scale them.
// The chart keeps both forms in step (only from the first changed bar on).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "former/former_bars.h"
#include "quote/kline_packets.h"

namespace qz {

struct ChartData {
  std::vector<KLineBar> bars;
  FormerBars columns;
  int decimals = 2;          // price decimals shown
  int priceDivisor = 100;    // scaled price / divisor = price
  int volumeDivisor = 1;
  uint8_t marketFlags = 0;
  bool futures = false;
  bool tickMode = false;      // a tick chart's series
  std::string periodText;     // the period title the parameters are chosen by
  // The minute chart's grid: slots per trading day (0: not a minute chart), the first slot of the
  // window (bars before it are older, ungridded), and the price the day is measured against.
  int minuteSlotsPerDay = 0;
  int minuteFirstSlot = 0;
  int32_t referencePrice = 0;
  // The multi-contract chart: the legs A and B aligned to the bars (one bar each per bar), which
  // the formulas read as "A." and "B." (the bars themselves are "C."). Empty elsewhere.
  FormerBars legA, legB;
  // The multi-contract chart's auxiliary legs D and E ("D.", "E."): their real-time quotes (their
  // price series read the previous close).
  std::array<FormerQuote, 2> auxQuotes{};

  // Whether bar i opens a trading day of the minute grid.
  bool opensMinuteDay(int i) const {
    return minuteSlotsPerDay > 0 && i >= minuteFirstSlot && (i - minuteFirstSlot) % minuteSlotsPerDay == 0;
  }

  int size() const { return static_cast<int>(bars.size()); }
  double price(int32_t scaled) const { return static_cast<double>(scaled) / (priceDivisor > 0 ? priceDivisor : 1); }
  double volume(int32_t lots) const { return static_cast<double>(lots) / (volumeDivisor > 0 ? volumeDivisor : 1); }

  // Replaces the bars from `from` on with `source`'s (the rest of the columns follow).
  void syncFrom(const std::vector<KLineBar>& source, size_t from);
};

}  // namespace qz
