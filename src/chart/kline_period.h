#pragma once
// The analysis periods of the charts: numbers 0..15 ("分析周期" menu commands 32977 + number),
// their titles, the nibble a bar request carries, the bar length used when quotes update the
// last bar, and the user's custom period values ("PeriodFlex").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

class ProfileFile;

enum class KLinePeriod : uint8_t {
  Tick = 0,
  MinuteChart = 1,
  CustomMinutes = 4,
  Minute1 = 5,
  Minute3 = 6,
  Minute5 = 7,
  Minute15 = 8,
  Minute30 = 9,
  Minute60 = 10,
  Minute120 = 11,
  Day = 12,
  Week = 13,
  Month = 14,
  CustomDays = 15,
};

constexpr int kPeriodMenuCommandBase = 32977;

// Periods 0..11 are the minute class (bar times carry hour and minute), 12..15 the day class.
inline bool isDayClass(KLinePeriod p) { return static_cast<int>(p) >= 12; }
inline bool isMinuteClass(KLinePeriod p) { return static_cast<int>(p) < 12; }

// A period number 0..15 that is assigned (2 and 3 are not).
std::optional<KLinePeriod> periodFromNumber(int number);
// The request nibble (0x10..0xB0); 0 for the tick and minute charts, which have their own forms.
uint8_t requestNibble(KLinePeriod p);
// Seconds of a minute-class bar (custom minutes: N x 60); 0 for the day class and periods 0, 1.
int barLengthSeconds(KLinePeriod p, int customMinutes);
// The menu text of a period ("日线", "自定义分钟线", ...), UTF-8.
std::string_view periodMenuText(KLinePeriod p);
// The chart title: "%d分钟" for custom minutes, empty for custom days, else the fixed title.
std::string periodTitle(KLinePeriod p, int customMinutes);
// The key F8: 4 -> 5 -> ... -> 14, and from 14 (or any number outside 4..13) to 5.
KLinePeriod nextPeriod(KLinePeriod p);

// The custom values: minutes 2..1439, days 2..366, seconds 2..120; defaults 10, 15, 30. Kept as
// "PeriodFlex" in section "Setup" as "%d %d %d".
struct PeriodFlex {
  int minutes = 10;
  int days = 15;
  int seconds = 30;

  static constexpr const char* kSection = "Setup";
  static constexpr const char* kKey = "PeriodFlex";

  // Three unsigned numbers separated by blanks; anything else gives nullopt.
  static std::optional<PeriodFlex> parse(std::string_view text);
  std::string text() const;
  // Whether every value lies in its range.
  bool valid() const;
  // Reads the profile value; a missing or malformed one keeps the defaults.
  static PeriodFlex load(const ProfileFile& profile);
  // Writes the value only when it differs from `loaded` (at exit).
  void saveIfChanged(ProfileFile& profile, const PeriodFlex& loaded) const;

  friend bool operator==(const PeriodFlex&, const PeriodFlex&) = default;
};

}  // namespace qz
