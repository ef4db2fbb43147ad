/*
 * Converts the integer dates of the server and the day files to times and back, and repairs bars
 * whose low lies above their high.
 */
#include "chart/kline_bar.h"

#include <algorithm>

#include "platform/china_time.h"

namespace qz {

namespace {
int fixRange(int v, int low, int high) { return v < low || v > high ? 1 : v; }
}  // namespace

int64_t timeOfDateCode(int32_t value, int64_t now) {
  const int32_t high = value / 10000;
  if (high >= 1900 && high <= 2037) {
    const int month = fixRange(value / 100 % 100, 1, 12);
    const int day = fixRange(value % 100, 1, 31);
    return fromChinaTime(high, month, day);
  }
  // The value 3151030 is March 15 at 10:30; when the clock is in February, it falls in the
  // previous year.
  const int month = fixRange(value / 1000000, 1, 12);
  const int day = fixRange(value / 10000 % 100, 1, 31);
  const int hour = value / 100 % 100;
  const int minute = value % 100;
  const ChinaDateTime current = toChinaTime(now);
  const int year = month > current.month ? current.year - 1 : current.year;
  return fromChinaTime(year, month, day, hour, minute);
}

int32_t dateCodeOfTime(int64_t time, bool dayClass) {
  return dayClass ? chinaDateNumber(time) : chinaMmddhhmm(time);
}

bool repairHighLow(KLineBar& b) {
  if (b.low <= b.high) return false;
  // Open 10, high 8, low 12 and close 9 become high 12 and low 8.
  const auto [low, high] = std::minmax({b.open, b.high, b.low, b.close});
  b.high = high;
  b.low = low;
  return true;
}

}  // namespace qz
