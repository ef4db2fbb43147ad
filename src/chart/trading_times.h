#pragma once
// Trading-hours templates: how a trading day is laid out in minute points, built at start-up
// from JyTime.cfg, one built-in all-day pattern and four built-in night-session patterns; and the
// night-session assignments of futures varieties from NightTrade.cfg.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packed.h"

namespace qz {

struct QZ_PACKED JyTimeBreak {
  uint16_t firstMinute;  // first minute after the session before the break (0 = no break)
  uint16_t length;       // minutes
  uint16_t lastIndex;    // index of the last point before the break
};

// One trading-hours pattern, 121 bytes as the minute chart reads it.
struct QZ_PACKED JyTimeTemplate {
  char kind;                   // 0: 'S' one market byte, 'C' a range, 'P' end of list, 'N' with night
  uint16_t firstMinute;        // 1: first trading minute after the base time
  uint16_t firstSessionEnd;    // 3
  uint16_t nextSessionStart;   // 5
  uint16_t closingMinute;      // 7
  uint16_t pointsPerDay;       // 9: P, minute points of a trading day
  uint8_t firstMarket;         // 11
  uint8_t lastMarket;          // 12
  JyTimeBreak breaks[3];       // 13, 19, 25
  uint8_t importantCount;      // 31
  uint16_t importantTimes[10];    // 32
  uint16_t importantIndexes[10];  // 52
  uint8_t watchedCount;        // 72
  uint16_t watchedTimes[7];    // 73
  uint16_t watchedIndexes[7];  // 87
  uint16_t dayPoints;          // 101: P again (the closing clamp)
  int32_t baseSeconds;         // 103: base time of the trading day after local midnight
  uint16_t nightFirstMinute;   // 107: 'N': first minute of the night part (minute of the day)
  uint16_t nightEndMinute;     // 109: 'N': minute the night part ends (on the next day)
  uint16_t nightPoints;        // 111
  uint16_t nightStartHour;     // 113
  uint16_t nightEndHour;       // 115
  uint16_t dayStartHour;       // 117
  uint16_t dayEndHour;         // 119
};
static_assert(sizeof(JyTimeTemplate) == 121);

// A futures variety on a night pattern: market byte, up to three code characters, night template.
struct NightAssignment {
  uint8_t market = 0;
  std::string prefix;  // 1..3 characters
  int nightTemplate = 0;
};

class TradingTimes {
 public:
  static constexpr size_t kMaxNightAssignments = 60;
  static constexpr int kNightTemplateCount = 4;

  // Builds everything from the two files in `folder` (the terminal home); missing files give only
  // the built-in templates and no night assignments.
  void load(const std::filesystem::path& folder);
  // The same from file contents (GBK text), for tests and for callers that have the bytes.
  void build(std::string_view jyTimeCfg, std::string_view nightTradeCfg);

  // The file's templates followed by the built-in all-day template.
  const std::vector<JyTimeTemplate>& templates() const { return m_templates; }
  // Night templates 0..3 (empty when the file has no template number 1 to copy).
  const std::vector<JyTimeTemplate>& nightTemplates() const { return m_night; }
  const std::vector<NightAssignment>& nightAssignments() const { return m_assignments; }

  // Reads one "JyTime" line; nullopt when fewer than seven words could be read.
  static std::optional<JyTimeTemplate> parseTemplateLine(std::string_view line);
  static JyTimeTemplate allDayTemplate();

 private:
  std::vector<JyTimeTemplate> m_templates;
  std::vector<JyTimeTemplate> m_night;
  std::vector<NightAssignment> m_assignments;
};

// The point index of `minute` (after the base) in a day pattern: minus the first minute and the
// breaks already passed; a minute in a break maps to the last point before it when at most five
// minutes into the break, else to the first point after it; before the first minute gives 0, at
// or after the closing minute P - 1. `atEdge` is set for break and closing minutes. A template
// with closing minute 0 maps m to m.
int pointIndexOfMinute(const JyTimeTemplate& t, int minute, bool* atEdge = nullptr);

}  // namespace qz
