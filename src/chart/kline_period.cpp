/*
 * Maps each assigned period number to its menu text, title, request nibble and bar length through
 * one table, and reads, checks and writes the user's custom period values. Every lookup scans
 * kRows for the period's number, so a number with no row gives an empty or zero result. Custom
 * minutes take their length and title from the value passed in, not from the row.
 */
#include "chart/kline_period.h"

#include <charconv>
#include <cstdio>

#include "platform/profile_file.h"

namespace qz {

namespace {

struct PeriodRow {
  int number;
  std::string_view menu;
  std::string_view title;
  uint8_t nibble;
  int seconds;
};

// Rows are matched by number, not by position. Custom days shares the day nibble 0x90. Custom
// minutes has seconds 0 because barLengthSeconds answers that period before it reads the table.
constexpr PeriodRow kRows[] = {
    {0, "Tick", "Tick", 0, 0},
    {1, "分时走势", "分时走势", 0, 0},
    {4, "自定义分钟线", "", 0x30, 0},
    {5, "1分钟线", "1分钟", 0x10, 60},
    {6, "3分钟", "3分钟", 0x20, 180},
    {7, "5分钟", "5分钟", 0x40, 300},
    {8, "15分钟", "15分钟", 0x50, 900},
    {9, "30分钟", "30分钟", 0x60, 1800},
    {10, "60分钟", "60分钟", 0x70, 3600},
    {11, "120分钟", "120分钟", 0x80, 7200},
    {12, "日线", "日线", 0x90, 0},
    {13, "周线", "周线", 0xA0, 0},
    {14, "月线", "月线", 0xB0, 0},
    {15, "自定义日线", "", 0x90, 0},
};

const PeriodRow* rowOf(KLinePeriod p) {
  for (const PeriodRow& r : kRows) {
    if (r.number == static_cast<int>(p)) return &r;
  }
  return nullptr;
}

}  // namespace

std::optional<KLinePeriod> periodFromNumber(int number) {
  for (const PeriodRow& r : kRows) {
    if (r.number == number) return static_cast<KLinePeriod>(number);
  }
  return std::nullopt;
}

uint8_t requestNibble(KLinePeriod p) {
  const PeriodRow* r = rowOf(p);
  return r ? r->nibble : 0;
}

int barLengthSeconds(KLinePeriod p, int customMinutes) {
  if (p == KLinePeriod::CustomMinutes) return customMinutes * 60;
  const PeriodRow* r = rowOf(p);
  return r ? r->seconds : 0;
}

std::string_view periodMenuText(KLinePeriod p) {
  const PeriodRow* r = rowOf(p);
  return r ? r->menu : std::string_view{};
}

std::string periodTitle(KLinePeriod p, int customMinutes) {
  if (p == KLinePeriod::CustomMinutes) return std::to_string(customMinutes) + "分钟";
  const PeriodRow* r = rowOf(p);
  return r ? std::string(r->title) : std::string{};
}

KLinePeriod nextPeriod(KLinePeriod p) {
  const int n = static_cast<int>(p);
  // Example: 13 goes to 14 and 14 goes to 5, and tick, minute chart and custom days (15) also go
  // to 5, so this never returns 0, 1, 4 or 15.
  if (n < 4 || n >= 14) return KLinePeriod::Minute1;
  return static_cast<KLinePeriod>(n + 1);
}

std::optional<PeriodFlex> PeriodFlex::parse(std::string_view text) {
  int values[3];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int& v : values) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    unsigned u = 0;
    const auto [next, ec] = std::from_chars(p, end, u);
    // Parsing as unsigned refuses a minus sign, and the bound keeps the cast to int exact; next ==
    // p catches a field with no digits.
    if (ec != std::errc() || next == p || u > 0x7FFFFFFFu) return std::nullopt;
    v = static_cast<int>(u);
    p = next;
  }
  PeriodFlex f;
  f.minutes = values[0];
  f.days = values[1];
  f.seconds = values[2];
  return f;
}

std::string PeriodFlex::text() const {
  char buffer[48];
  // 48 bytes hold three ints of at most 11 characters each, plus two blanks and the terminator.
  std::snprintf(buffer, sizeof buffer, "%d %d %d", minutes, days, seconds);
  return buffer;
}

bool PeriodFlex::valid() const {
  return minutes >= 2 && minutes <= 1439 && days >= 2 && days <= 366 && seconds >= 2 && seconds <= 120;
}

PeriodFlex PeriodFlex::load(const ProfileFile& profile) {
  // A value outside the dialog's ranges would make bars of zero or absurd length: keep defaults.
  const auto parsed = parse(profile.getString(kSection, kKey));
  return parsed && parsed->valid() ? *parsed : PeriodFlex{};
}

void PeriodFlex::saveIfChanged(ProfileFile& profile, const PeriodFlex& loaded) const {
  // All three values are compared, so an unchanged setting leaves the profile untouched.
  if (*this == loaded) return;
  profile.setString(kSection, kKey, text());
}

}  // namespace qz
