#pragma once
// The securities day-file record beside the bar record (quote/kline_packets.h), and the integer
// date forms the quote server and the securities day files use for bar times.
#include <cstdint>

#include "platform/china_time.h"
#include "platform/packed.h"
#include "quote/kline_packets.h"

namespace qz {

// A record of a securities day file: 40 bytes, the date as YYYYMMDD and amount before volume.
struct QZ_PACKED DayFileRecord {
  int32_t date = 0;
  int32_t open = 0;
  int32_t high = 0;
  int32_t low = 0;
  int32_t close = 0;
  int32_t amount = 0;
  int32_t volume = 0;
  int32_t zero[3] = {0, 0, 0};
};
static_assert(sizeof(DayFileRecord) == 40);

// The time of an integer date: YYYYMMDD (value / 10000 in 1900..2037) gives midnight of that
// day; a smaller value is MMDDHHMM in the year of `now`, or the year before when its month lies
// after the current month. A day outside 1..31 or a month outside 1..12 becomes 1.
int64_t timeOfDateCode(int32_t value, int64_t now);
// Back to the integer form: YYYYMMDD for day-class periods, MMDDHHMM for minute-class ones.
int32_t dateCodeOfTime(int64_t time, bool dayClass);

// A bar whose low lies above its high cannot be drawn or computed with: high and low become the
// highest and lowest of its four prices. True when the bar was changed.
bool repairHighLow(KLineBar& bar);

}  // namespace qz
