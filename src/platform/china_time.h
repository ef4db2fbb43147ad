#pragma once
// China local time (UTC+8, no daylight saving) whatever the machine's time zone: the markets,
// the quote server and every stored date of the terminal use it.
#include <cstdint>

namespace qz {

constexpr int64_t kChinaUtcOffsetSeconds = 8 * 3600;

struct ChinaDateTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 = Sunday .. 6 = Saturday (1970-01-01 was a Thursday)
};

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int& year, int& month, int& day);

// Seconds since 1970 (UTC) -> China local calendar fields, and back.
ChinaDateTime toChinaTime(int64_t unixSeconds);
int64_t fromChinaTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Packed decimal forms used by packets and files.
int32_t chinaDateNumber(int64_t unixSeconds);  // year*10000 + month*100 + day
int32_t chinaMmddhhmm(int64_t unixSeconds);    // month*1000000 + day*10000 + hour*100 + minute
int32_t chinaYymmddhh(int64_t unixSeconds);    // (year%100)*1000000 + month*10000 + day*100 + hour

// Days since 1970-01-01 of the China local date `unixSeconds` falls on (floor, also before 1970),
// and the start of that day.
int64_t chinaDayIndex(int64_t unixSeconds);
int64_t chinaMidnight(int64_t unixSeconds);

// Checks a YYYYMMDD number for a real calendar date.
bool isValidDateNumber(int32_t yyyymmdd);
// Start of a YYYYMMDD day in China (seconds since 1970); -1 for an invalid date.
int64_t chinaDayStart(int32_t yyyymmdd);

}  // namespace qz
