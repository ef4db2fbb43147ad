#pragma once
// The small history minute chart's numbers for one day, worked out from the minute points of the
// 0x0F00 answer: the volume of each minute from the cumulative volumes, the last price carried
// into minutes without a deal, and the running average price.
#include <cstdint>
#include <vector>

#include "quote/minute_packets.h"

namespace qz {

struct HistoryMinuteSeries {
  struct Point {
    int32_t time = 0;
    int32_t price = 0;    // carried forward; the previous close before the first deal
    int64_t volume = 0;   // this minute's
    int32_t average = 0;  // running sum of price x volume / cumulative volume, rounded
  };

  int32_t day = 0;
  int32_t previousClose = 0;
  std::vector<Point> points;

  // Highest and lowest of the prices and averages (the previous close when there are no points).
  int32_t highest() const;
  int32_t lowest() const;
  int64_t largestVolume() const;

  // A cumulative volume that falls (a corrected feed) gives that minute no volume rather than a
  // negative one; later minutes count from the lower value.
  static HistoryMinuteSeries fromAnswer(const HistoryMinutesAnswer& answer);
};

}  // namespace qz
