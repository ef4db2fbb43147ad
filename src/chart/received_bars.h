#pragma once
// What happens to the bars of an answer before they join a series: times converted, missing
// prices carried over; and the merge of an answer into a series that has no local day file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart/kline_bar.h"

namespace qz {

struct ReceivedBarsContext {
  bool futures = false;
  bool dayClass = false;
  int32_t dayOffset = 0;    // futures day class: added to every time
  uint8_t marketFlags = 0;  // bit value 8: prices are kept as received
  int64_t now = 0;          // the year of securities MMDDHHMM times
};

// In place, in order: securities times from their integer date form; futures day-class times
// plus the day offset; a bar whose time does not come after the bar kept before it (a repeat or a
// step back) is dropped; open < 1 from the previous bar's close (the first bar: its own high),
// high < 1 from open, low < 1 from high, close < 1 from open; a low above the high becomes the
// lowest price and the high the highest; negative volumes (and securities amounts) become 0.
// Returns the number of bars kept at the front; drops and repairs of the answer are logged.
size_t fixReceivedBars(KLineBar* bars, size_t count, const ReceivedBarsContext& context);

// Merges an answer into `series` by minute: appended after the end, prepended before the start,
// or replacing the stored bars it covers. `multiDayMinute` first drops placeholder bars (volume
// 0, high = low = close). False when the series is unchanged.
bool mergeAnswerIntoSeries(std::vector<KLineBar>& series, const KLineBar* bars, size_t count,
                           bool multiDayMinute = false);

}  // namespace qz
