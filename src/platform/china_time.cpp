/*
 * Shifts seconds since 1970 by the fixed UTC+8 offset, then splits them into whole local days and
 * seconds of the day. The civil-date functions map those day counts to year, month and day and
 * back. Every packed form and day boundary rounds down through floorDiv, so instants before 1970
 * still fall on the right local day.
 */
#include "platform/china_time.h"

namespace qz {

// Howard Hinnant's days-from-civil algorithm: exact for every proleptic Gregorian date.
int64_t daysFromCivil(int year, int month, int day) {
  // Counts years from March, so the leap day is the last day of its year and months 1 and 2 belong
  // to the previous year; 146097 is the number of days in 400 Gregorian years.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

namespace {
// Rounds toward negative infinity. floorDiv(-1, 86400) truncates to 0, then takes 1 off because
// the remainder is nonzero and the signs differ, giving -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
}  // namespace

ChinaDateTime toChinaTime(int64_t unixSeconds) {
  const int64_t local = unixSeconds + kChinaUtcOffsetSeconds;
  const int64_t days = floorDiv(local, 86400);
  // Always in 0..86399 because days was floored. A local time of -1 gives day -1 and 86399
  // seconds, which is hour 23, minute 59, second 59.
  const int64_t secs = local - days * 86400;
  ChinaDateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  // Day index 0 was a Thursday, hence the +4. The +7 lifts a negative remainder, so day -1 gives
  // (-1 + 7 + 4) % 7 = 3.
  t.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
  return t;
}

int64_t fromChinaTime(int year, int month, int day, int hour, int minute, int second) {
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
         kChinaUtcOffsetSeconds;
}

int64_t chinaDayIndex(int64_t unixSeconds) { return floorDiv(unixSeconds + kChinaUtcOffsetSeconds, 86400); }

int64_t chinaMidnight(int64_t unixSeconds) { return chinaDayIndex(unixSeconds) * 86400 - kChinaUtcOffsetSeconds; }

int32_t chinaDateNumber(int64_t unixSeconds) {
  const auto t = toChinaTime(unixSeconds);
  return t.year * 10000 + t.month * 100 + t.day;
}

int32_t chinaMmddhhmm(int64_t unixSeconds) {
  const auto t = toChinaTime(unixSeconds);
  return t.month * 1000000 + t.day * 10000 + t.hour * 100 + t.minute;
}

int32_t chinaYymmddhh(int64_t unixSeconds) {
  const auto t = toChinaTime(unixSeconds);
  return (t.year % 100) * 1000000 + t.month * 10000 + t.day * 100 + t.hour;
}

bool isValidDateNumber(int32_t yyyymmdd) {
  if (yyyymmdd <= 0) return false;
  const int y = yyyymmdd / 10000, m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  int yy, mm, dd;
  // daysFromCivil accepts days past a month's end, so the round trip catches them: day 30 of month
  // 2 comes back as day 2 of month 3 and is rejected.
  civilFromDays(daysFromCivil(y, m, d), yy, mm, dd);
  return yy == y && mm == m && dd == d;
}

int64_t chinaDayStart(int32_t yyyymmdd) {
  if (!isValidDateNumber(yyyymmdd)) return -1;
  return fromChinaTime(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

}  // namespace qz
