/*
 * Builds the chart's trading-time templates from two configuration texts and maps a clock minute
 * to a point index on a template's axis. build parses the JyTime lines into day templates and lays
 * the ImpTime and CareTime minutes over them by template number. It then derives the night
 * templates from template 1, appends the all-day template last, and reads night assignments from
 * the second text. pointIndexOfMinute relies on a template's first minute, closing minute and
 * breaks, so those must be set before build indexes the important and watched minutes.
 */
#include "chart/trading_times.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {

namespace {

JyTimeTemplate zeroTemplate() {
  JyTimeTemplate t;
  // Every field starts at zero, and the loops below read a zero break start as the end of the
  // break list.
  std::memset(&t, 0, sizeof t);
  return t;
}

// Up to `max` decimal minutes from a blank- (or comma-) separated value.
std::vector<int> minutesOf(const std::string& value, size_t max) {
  std::vector<int> out;
  std::string text = value;
  // Commas count as blanks: "570,690 780" gives 570, 690, 780. Reading stops at the first token
  // that is not a number.
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream in(text);
  int m;
  while (out.size() < max && in >> m) out.push_back(m);
  return out;
}

// The night part and its hours on a copy of the day pattern.
JyTimeTemplate nightTemplate(const JyTimeTemplate& day, int number) {
  struct Night {
    uint16_t end, points;
    std::vector<uint16_t> imp, impIdx, watch, watchIdx;
  };
  // Templates 0 and 2 carry the important and watched times of the trading rules; 1 and 3 follow
  // the same pattern: the night part's hours, then the day sessions' opens and the close.
  static const Night nights[4] = {
      {150, 330, {1260, 1320, 1380, 0, 60, 540, 600, 810, 900}, {0, 60, 120, 180, 240, 330, 390, 465, 555},
       {120, 645, 840}, {300, 435, 495}},
      {60, 240, {1260, 1320, 1380, 0, 540, 600, 810, 900}, {0, 60, 120, 180, 240, 300, 375, 465},
       {645, 840}, {345, 405}},
      {1410, 150, {1260, 1320, 540, 600, 810, 900}, {0, 60, 150, 210, 285, 375}, {1380, 645, 840},
       {120, 255, 315}},
      {1380, 120, {1260, 1320, 540, 600, 810, 900}, {0, 60, 120, 180, 255, 345}, {645, 840}, {225, 285}},
  };
  // number indexes the four-entry table.
  const Night& n = nights[number];
  JyTimeTemplate t = day;
  t.kind = 'N';
  t.nightFirstMinute = 1260;
  t.nightEndMinute = n.end;
  t.nightPoints = n.points;
  // A day pattern of 225 points with night entry 0 gives 555 points.
  t.pointsPerDay = static_cast<uint16_t>(day.pointsPerDay + n.points);
  t.nightStartHour = 20;
  t.nightEndHour = 4;
  t.dayStartHour = 8;
  t.dayEndHour = 16;
  t.importantCount = static_cast<uint8_t>(n.imp.size());
  // The arrays are cleared so that day-pattern entries beyond the new counts do not linger.
  std::memset(t.importantTimes, 0, sizeof t.importantTimes);
  std::memset(t.importantIndexes, 0, sizeof t.importantIndexes);
  for (size_t i = 0; i < n.imp.size(); ++i) {
    t.importantTimes[i] = n.imp[i];
    t.importantIndexes[i] = n.impIdx[i];
  }
  t.watchedCount = static_cast<uint8_t>(n.watch.size());
  std::memset(t.watchedTimes, 0, sizeof t.watchedTimes);
  std::memset(t.watchedIndexes, 0, sizeof t.watchedIndexes);
  for (size_t i = 0; i < n.watch.size(); ++i) {
    t.watchedTimes[i] = n.watch[i];
    t.watchedIndexes[i] = n.watchIdx[i];
  }
  return t;
}

}  // namespace

std::optional<JyTimeTemplate> TradingTimes::parseTemplateLine(std::string_view line) {
  const std::string text(line);
  char kindWord[64] = {0};
  int first = 0, sessionEnd = 0, nextStart = 0, points = 0;
  unsigned firstMarket = 0, lastMarket = 0;
  int b[6] = {0, 0, 0, 0, 0, 0};
  // The fields are a kind word, first minute, session end, next start, points, two hexadecimal
  // markets and up to six break values. Lines with fewer than seven fields are rejected.
  const int read = std::sscanf(text.c_str(), "%63s%d%d%d%d%x%x%d%d%d%d%d%d", kindWord, &first, &sessionEnd, &nextStart,
                               &points, &firstMarket, &lastMarket, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
  if (read < 7) return std::nullopt;
  // Out-of-range values are clamped, so a negative break length becomes 0.
  auto u16 = [](int v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); };
  JyTimeTemplate t = zeroTemplate();
  t.kind = kindWord[0];
  t.firstMinute = u16(first);
  t.firstSessionEnd = u16(sessionEnd);
  t.nextSessionStart = u16(nextStart);
  t.pointsPerDay = u16(points);
  // Night templates raise only pointsPerDay, so dayPoints keeps the day count.
  t.dayPoints = t.pointsPerDay;
  t.firstMarket = static_cast<uint8_t>(firstMarket);
  t.lastMarket = static_cast<uint8_t>(lastMarket);
  if (read == 7) {
    // No break fields: the one break lies between the two sessions.
    t.breaks[0].firstMinute = u16(sessionEnd + 1);
    // For example, with first 570, session end 690, next start 780 and 240 points, the break
    // starts at 691 and lasts 89 minutes.
    t.breaks[0].length = u16(nextStart - (sessionEnd + 1));
  } else {
    for (int i = 0; i < 3; ++i) {
      t.breaks[i].firstMinute = u16(b[2 * i]);
      t.breaks[i].length = u16(b[2 * i + 1]);
    }
  }
  const int breakMinutes = t.breaks[0].length + t.breaks[1].length + t.breaks[2].length;
  // In that example, the closing minute is 570 + 240 + 89 - 1 = 898.
  t.closingMinute = u16(first + points + breakMinutes - 1);
  int passed = 0;
  for (auto& brk : t.breaks) {
    // lastIndex is the index of the last point before the break, minus earlier breaks; in the
    // example it is 691 - 0 - 570 - 1 = 120.
    if (brk.firstMinute != 0) brk.lastIndex = u16(brk.firstMinute - passed - first - 1);
    passed += brk.length;
  }
  return t;
}

JyTimeTemplate TradingTimes::allDayTemplate() {
  JyTimeTemplate t = zeroTemplate();
  t.kind = 'S';
  t.firstMarket = 'G';
  t.pointsPerDay = 1440;
  t.dayPoints = 1440;
  t.firstMinute = 480;
  t.baseSeconds = 28800;
  const uint16_t times[7] = {480, 720, 960, 1200, 0, 240, 480};
  const uint16_t indexes[7] = {0, 240, 480, 720, 960, 1200, 1440};
  t.importantCount = 7;
  for (int i = 0; i < 7; ++i) {
    t.importantTimes[i] = times[i];
    t.importantIndexes[i] = indexes[i];
  }
  return t;
}

// All three lists are cleared, so a rebuild starts empty.
void TradingTimes::build(std::string_view jyTimeCfg, std::string_view nightTradeCfg) {
  m_templates.clear();
  m_night.clear();
  m_assignments.clear();

  ProfileFile profile;
  profile.loadFromBytes(jyTimeCfg);
  for (const auto& [key, value] : profile.entries("JyTime")) {
    (void)key;
    // Lines that fail to parse are skipped, so template numbers count only the lines that parsed.
    if (auto t = parseTemplateLine(value)) m_templates.push_back(*t);
  }
  const int count = static_cast<int>(m_templates.size());
  auto keyNumber = [&](const std::string& key) -> int {
    char* end = nullptr;
    const long n = std::strtol(key.c_str(), &end, 10);
    // The key must be a whole decimal number below the template count: "1" is used, while "1a" or
    // an out-of-range number is ignored.
    return (end != key.c_str() && *end == '\0' && n >= 0 && n < count) ? static_cast<int>(n) : -1;
  };
  for (const auto& [key, value] : profile.entries("ImpTime")) {
    const int n = keyNumber(key);
    if (n < 0) continue;
    JyTimeTemplate& t = m_templates[static_cast<size_t>(n)];
    const auto times = minutesOf(value, 10);
    t.importantCount = static_cast<uint8_t>(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
      t.importantTimes[i] = static_cast<uint16_t>(std::clamp(times[i], 0, 0xFFFF));
      // Indexes come from the template's own breaks, which parseTemplateLine has already set.
      t.importantIndexes[i] = static_cast<uint16_t>(pointIndexOfMinute(t, times[i]));
    }
  }
  for (const auto& [key, value] : profile.entries("CareTime")) {
    const int n = keyNumber(key);
    if (n < 0) continue;
    JyTimeTemplate& t = m_templates[static_cast<size_t>(n)];
    const auto times = minutesOf(value, 7);
    t.watchedCount = static_cast<uint8_t>(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
      t.watchedTimes[i] = static_cast<uint16_t>(std::clamp(times[i], 0, 0xFFFF));
      t.watchedIndexes[i] = static_cast<uint16_t>(pointIndexOfMinute(t, times[i]));
    }
  }
  // The night patterns copy the futures day pattern, the file's template number 1.
  if (m_templates.size() >= 2)
    for (int i = 0; i < kNightTemplateCount; ++i) m_night.push_back(nightTemplate(m_templates[1], i));
  // Appended after the night templates are derived, so the all-day template's number equals the
  // parsed count.
  m_templates.push_back(allDayTemplate());

  const std::string text = gbkToUtf8(nightTradeCfg);
  size_t pos = 0;
  while (pos < text.size() && m_assignments.size() < kMaxNightAssignments) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with ';' are skipped.
    if (line.empty() || line[0] == ';') continue;
    unsigned market = 0;
    char prefix[64] = {0};
    int number = 0;
    // "1F AB 2" gives market 0x1F, prefix "AB" and night template 2 (if that number is within
    // kNightTemplateCount); a line with fewer than three fields is skipped.
    if (std::sscanf(line.c_str(), "%x%63s%d", &market, prefix, &number) != 3) continue;
    if (number < 0 || number >= kNightTemplateCount || market > 0xFF) continue;
    NightAssignment a;
    a.market = static_cast<uint8_t>(market);
    // Only the first three characters of the prefix are kept.
    a.prefix = std::string(prefix).substr(0, 3);
    a.nightTemplate = number;
    m_assignments.push_back(std::move(a));
  }
}

void TradingTimes::load(const std::filesystem::path& folder) {
  const auto jy = readWholeFile(folder / "JyTime.cfg");
  const auto night = readWholeFile(folder / "NightTrade.cfg");
  // A missing file reads as empty text, which leaves only the all-day template and no assignments.
  build(jy.value_or(std::string()), night.value_or(std::string()));
}

int pointIndexOfMinute(const JyTimeTemplate& t, int minute, bool* atEdge) {
  if (atEdge) *atEdge = false;
  // A closing minute of 0 means no trading hours are modelled, as in the all-day template, so the
  // minute is returned as its own index.
  if (t.closingMinute == 0) return minute;
  const int points = t.dayPoints ? t.dayPoints : t.pointsPerDay;
  // At or after the close, the result is the last point, and the minute is marked as an edge.
  if (minute >= t.closingMinute) {
    if (atEdge) *atEdge = true;
    return points > 0 ? points - 1 : 0;
  }
  // Minutes before the open map to point 0 and are not marked as an edge.
  if (minute < t.firstMinute) return 0;
  int passed = 0;
  for (const auto& brk : t.breaks) {
    if (brk.firstMinute == 0 || minute < brk.firstMinute) break;
    if (minute < brk.firstMinute + brk.length) {
      if (atEdge) *atEdge = true;
      const int before = brk.firstMinute - t.firstMinute - passed - 1;
      // With the example template, minute 693 is 2 minutes into the break and gives 120, while
      // minute 750 gives 121.
      return minute - brk.firstMinute <= 5 ? before : before + 1;
    }
    passed += brk.length;
  }
  // With the example template, minute 780 gives 780 - 570 - 89 = 121, the first point after the
  // break.
  return minute - t.firstMinute - passed;
}

}  // namespace qz
