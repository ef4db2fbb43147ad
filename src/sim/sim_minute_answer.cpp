/*
 * Answers a request for one day's minute points. The request is parsed, its instrument resolved,
 * and the day's daily bar looked up to find the previous close. The one-minute bars inside that
 * trade date's window then become points carrying running totals. A day missing from the daily
 * history still gets an answer, with a previous close of 0 and no points.
 */
#include "sim/sim_minute_answer.h"

#include <algorithm>
#include <cstring>

#include "platform/china_time.h"
#include "quote/minute_packets.h"
#include "quote/packets.h"

namespace qz {

namespace {

constexpr int64_t kDay = 86400;

// The first minute that belongs to a trade date: 20:00 of the weekday before (night sessions).
int64_t tradeDateStart(int32_t date) {
  // Steps back at least one day and past any Saturday or Sunday, then adds 20 hours. For a Monday
  // it lands on Friday 20:00, for a Tuesday on Monday 20:00.
  int64_t t = chinaDayStart(date);
  do {
    t -= kDay;
  } while (toChinaTime(t).weekday == 0 || toChinaTime(t).weekday == 6);
  return t + 20 * 3600;
}

}  // namespace

std::optional<std::string> historyMinutesAnswer(const SimBarHistory& history, const SimulatedMarket& market,
                                                std::string_view request, std::string& note) {
  const auto q = parseHistoryMinutesRequest(request);
  if (!q) {
    note = "malformed minute history request";
    return std::nullopt;
  }
  auto wire = WireInstrument::fromBytes(q->instrument);
  if (!wire) {
    note = "malformed minute history request";
    return std::nullopt;
  }
  // The futures form carries the table index; the two bytes after it are not part of the key.
  if (wire->market >= 0x30) wire->tail[4] = wire->tail[5] = 0;
  const auto ref = market.resolve(*wire);
  if (!ref) {
    note = "unknown instrument";
    return std::nullopt;
  }
  const std::vector<KLineBar> days = history.dayBars(*ref);
  const auto day = std::find_if(days.begin(), days.end(),
                                [&](const KLineBar& b) { return chinaDateNumber(b.time) == q->day; });
  std::vector<MinutePoint> points;
  int32_t previousClose = 0;
  if (day != days.end()) {
    // The previous close is the close of the daily bar before the requested one. The oldest bar in
    // the history has none, so its own open is used.
    previousClose = day == days.begin() ? day->open : std::prev(day)->close;
    const int64_t from = tradeDateStart(q->day);
    // The window runs from the evening session start of the day before up to, but not including,
    // 16:00 of the trade date.
    const int64_t to = chinaDayStart(q->day) + 16 * 3600;
    int64_t cumulativeVolume = 0;
    int64_t cumulativeAmount = 0;
    for (const KLineBar& m : history.minuteBars(*ref, 1)) {
      if (m.time < from || m.time >= to) continue;
      cumulativeVolume += m.volume;
      cumulativeAmount += m.extra;
      MinutePoint p;
      p.time = m.time;
      p.price = m.volume > 0 ? m.close : 0;
      p.cumulativeVolume = static_cast<int32_t>(std::min<int64_t>(cumulativeVolume, INT32_MAX));
      // Futures points carry each minute's own extra value, not summed. Other instruments carry
      // the running sum of extra, clamped like the volume.
      p.extra = ref->futures ? m.extra : static_cast<int32_t>(std::min<int64_t>(cumulativeAmount, INT32_MAX));
      points.push_back(p);
    }
  }
  note = std::to_string(points.size()) + " minute points of " + std::to_string(q->day);
  return buildHistoryMinutesAnswer(request, previousClose, points);
}

}  // namespace qz
