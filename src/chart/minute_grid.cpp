/*
 * Lays minute bars onto a fixed grid of slots per trading day, taken from a trading-time template,
 * so that every trading minute has a column even when nothing traded in it. minuteTemplateFor
 * picks the template for an instrument. grid() works back from the newest bar (or a recent quote)
 * to find where a window of m_days trading days begins, and copies the earlier bars unchanged. It
 * then hands each bar to place(), which finds the bar's slot through slotIndex and either merges
 * it into the slot or fills the gap with placeholders priced at the last close. Night templates
 * move evening trades onto the next trading day and show a single day.
 */
#include "chart/minute_grid.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "chart/period_aggregation.h"
#include "market/code_records.h"
#include "platform/china_time.h"

namespace qz {

namespace {

constexpr int64_t kDay = 86400;

// The letters before the first digit ("ag2606" -> "ag").
std::string_view lettersOf(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && std::isalpha(static_cast<unsigned char>(text[n]))) ++n;
  return text.substr(0, n);
}

// A dayPoints of zero falls back to pointsPerDay.
int dayPointsOf(const JyTimeTemplate& t) { return t.dayPoints ? t.dayPoints : t.pointsPerDay; }

// The time of slot i of a day pattern.
int64_t daySlotTime(const JyTimeTemplate& t, int64_t base, int i) {
  if (t.closingMinute == 0) return base + static_cast<int64_t>(i) * 60;
  if (i >= dayPointsOf(t) - 1) return base + static_cast<int64_t>(t.closingMinute) * 60;
  // Breaks are tried from the last to the first, so a slot takes the latest break whose lastIndex
  // it passes. Example: a break with lastIndex 120, firstMinute 780 and length 0 puts slot 121 at
  // minute 780 past base.
  for (int k = 2; k >= 0; --k) {
    const JyTimeBreak& b = t.breaks[k];
    if (b.firstMinute != 0 && i > b.lastIndex)
      return base + (static_cast<int64_t>(b.firstMinute) + i + b.length - b.lastIndex - 1) * 60;
  }
  return base + (static_cast<int64_t>(t.firstMinute) + i) * 60;
}

// Rounds toward minus infinity, so times just before the base fall into minute -1: -1 s and -60 s
// give -1, and -61 s gives -2.
int64_t floorMinutes(int64_t seconds) { return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60); }

}  // namespace

std::optional<JyTimeTemplate> minuteTemplateFor(const TradingTimes& times, const CodeKey& key,
                                                std::string_view exchangeId) {
  const auto& list = times.templates();
  // Securities always take the first template, or get nullopt when there is none.
  if (!key.isFutures()) return list.empty() ? std::nullopt : std::optional<JyTimeTemplate>(list.front());
  // Night sessions by variety: the exchange id's letters name the variety ("a" must not take "ag"),
  // else the key's own code letters.
  const std::string_view byId = lettersOf(exchangeId);
  const std::string_view byKey = lettersOf(key.codeText());
  const auto& nights = times.nightTemplates();
  for (const std::string_view letters : {byId, byKey}) {
    if (letters.empty()) continue;
    for (const NightAssignment& a : times.nightAssignments()) {
      if (a.market != key.market || a.prefix != letters) continue;
      // An assignment whose night index is out of range is passed over, and the search goes on.
      if (a.nightTemplate >= 0 && static_cast<size_t>(a.nightTemplate) < nights.size())
        return nights[static_cast<size_t>(a.nightTemplate)];
    }
  }
  // The scan stops at the first 'P' template, so templates after it are never chosen here.
  for (const JyTimeTemplate& t : list) {
    if (t.kind == 'P') break;
    if (t.kind == 'S' && t.firstMarket == key.market) return t;
    if (t.kind == 'C' && key.market >= t.firstMarket && key.market <= t.lastMarket) return t;
  }
  return std::nullopt;
}

// The value is clamped, so 0 or a negative count shows one day.
void MinuteGrid::setDays(int days) { m_days = std::clamp(days, 1, kMaxDays); }

int64_t MinuteGrid::dayBaseOf(int64_t t) const {
  if (!m_template) return chinaMidnight(t);
  if (night()) {
    // An evening from the night start hour on trades for the next trading day.
    const int32_t shift = static_cast<int32_t>((24 - std::min<int>(m_template->nightStartHour, 24)) * 3600);
    return chinaMidnight(tradingDayTime(t, shift)) + m_template->baseSeconds;
  }
  return chinaMidnight(t) + m_template->baseSeconds;
}

namespace {
// Midnight of the trading day before the one whose midnight is `midnight` (weekends skipped).
int64_t previousTradingMidnight(int64_t midnight) {
  // Only Saturday and Sunday are skipped. Example: from a Monday midnight the loop steps to
  // Sunday, then Saturday, and stops on Friday.
  int64_t prev = midnight - kDay;
  for (int guard = 0; guard < 3; ++guard) {
    const int wd = toChinaTime(prev).weekday;
    if (wd != 0 && wd != 6) break;
    prev -= kDay;
  }
  return prev;
}
}  // namespace

int64_t MinuteGrid::slotTime(int64_t dayBase, int i) const {
  if (!m_template) return dayBase + static_cast<int64_t>(i) * 60;
  const JyTimeTemplate& t = *m_template;
  // The first nightPoints slots lie on the previous trading day's evening, and day slots follow
  // them with their index reduced by nightPoints.
  if (night() && i < t.nightPoints) {
    const int64_t evening = previousTradingMidnight(dayBase - t.baseSeconds);
    return evening + (static_cast<int64_t>(t.nightFirstMinute) + i) * 60;
  }
  return daySlotTime(t, dayBase, night() ? i - t.nightPoints : i);
}

int MinuteGrid::slotIndex(int64_t dayBase, int64_t time, bool* atEdge) const {
  if (atEdge) *atEdge = false;
  // Without a template a slot is one minute past the base, and times before the base go to slot 0.
  if (!m_template) return static_cast<int>(std::max<int64_t>(0, floorMinutes(time - dayBase)));
  const JyTimeTemplate& t = *m_template;
  if (night()) {
    const int64_t midnight = dayBase - t.baseSeconds;
    const int64_t evening = previousTradingMidnight(midnight);
    // A time before the night start of the previous trading evening belongs to no slot of this
    // day.
    if (time < evening + static_cast<int64_t>(t.nightStartHour) * 3600) return -1;
    const int64_t minute = floorMinutes(time - evening);
    // A night session that ends after midnight wraps past 1440: first minute 1260 with end 150
    // gives 1590.
    const int64_t nightEnd = t.nightEndMinute < t.nightFirstMinute ? t.nightEndMinute + 1440 : t.nightEndMinute;
    const int lastNight = std::max(static_cast<int>(t.nightPoints) - 1, 0);
    if (minute < nightEnd) return static_cast<int>(std::clamp<int64_t>(minute - t.nightFirstMinute, 0, lastNight));
    // A time between the night's end and the day start hour is placed on the last night slot and
    // marked as an edge.
    if (time < midnight + static_cast<int64_t>(t.dayStartHour) * 3600) {
      if (atEdge) *atEdge = true;
      return lastNight;
    }
    const int64_t dayMinute = std::clamp<int64_t>(floorMinutes(time - dayBase), -1, 0xFFFF);
    return t.nightPoints + pointIndexOfMinute(t, static_cast<int>(dayMinute), atEdge);
  }
  const int64_t minute = std::clamp<int64_t>(floorMinutes(time - dayBase), -1, 0x7FFF);
  return pointIndexOfMinute(t, static_cast<int>(minute), atEdge);
}

KLineBar MinuteGrid::placeholder(int64_t time) const {
  KLineBar p;
  p.time = static_cast<int32_t>(time);
  // A placeholder repeats the last slot's close (or the previous close on an empty grid) with zero
  // volume, and carries open interest forward.
  const int32_t price = m_slots.empty() ? m_instrument.previousClose : m_slots.back().close;
  p.open = p.high = p.low = p.close = price;
  p.volume = 0;
  if (m_instrument.openInterest) p.extra = m_slots.empty() ? m_instrument.previousInterest : m_slots.back().extra;
  return p;
}

void MinuteGrid::fillTo(size_t dayStart, int& filled, int to, int64_t dayBase) {
  (void)dayStart;
  while (filled < to) {
    m_slots.push_back(placeholder(slotTime(dayBase, filled)));
    ++filled;
  }
}

void MinuteGrid::place(const KLineBar& bar, int64_t dayBase, size_t dayStart, int& filled) {
  bool edge = false;
  int c = slotIndex(dayBase, bar.time, &edge);
  if (c < 0) return;
  const int points = pointsPerDay();
  // A time beyond the day's slots is folded into the last slot as an edge.
  if (c >= points) {
    c = points - 1;
    edge = true;
  }
  if (c < filled - 1) return;  // an earlier slot: the grid only moves forward
  // A second bar for the last written slot widens high and low and takes the new close. Volume
  // adds up, saturating at INT32_MAX. For open-interest instruments extra is replaced as a level;
  // otherwise it is summed with clamping.
  if (c == filled - 1) {
    KLineBar& s = m_slots[dayStart + static_cast<size_t>(c)];
    s.close = bar.close;
    s.high = std::max(s.high, bar.high);
    s.low = std::min(s.low, bar.low);
    s.volume = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(s.volume) + bar.volume, INT32_MAX));
    s.extra = m_instrument.openInterest
                  ? bar.extra
                  : static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(s.extra) + bar.extra, INT32_MIN, INT32_MAX));
  } else {
    // The slots before c are filled with placeholders, then the bar becomes slot c, and filled
    // counts the slots written for this day.
    fillTo(dayStart, filled, c, dayBase);
    m_slots.push_back(bar);
    filled = c + 1;
  }
  // The first slot, the last slot and folded slots take the grid's own time instead of the time of
  // the bar that landed there.
  if (c == 0 || c == points - 1 || edge)
    m_slots[dayStart + static_cast<size_t>(c)].time = static_cast<int32_t>(slotTime(dayBase, c));
}

bool MinuteGrid::grid(const std::vector<KLineBar>& bars, int64_t latestQuote, int64_t now) {
  m_slots.clear();
  m_firstSlot = 0;
  m_shownDays = 0;
  m_reachesBack = true;
  const int points = pointsPerDay();
  // Without a usable template the bars pass through unchanged and false is returned.
  if (!m_template || points <= 0) {
    m_slots = bars;
    return false;
  }
  int64_t latest = bars.empty() ? 0 : bars.back().time;
  // A quote time more than 600 s past a known now is ignored.
  if (latestQuote > latest && (now <= 0 || latestQuote <= now + 600)) latest = latestQuote;
  if (latest <= 0) {
    m_slots = bars;
    return false;
  }
  m_dayBase = dayBaseOf(latest);
  const int days = night() ? 1 : m_days;

  // Back from the newest bar: the window starts after the bar that opens one day too many.
  size_t start = 0;
  m_reachesBack = false;
  {
    // counted starts at 1 for the latest day. Example with days = 2 and bars on days D1, D2, D3:
    // the walk counts D3, then D2 as 2, then D1 as 3, which starts the window after D1's last bar.
    // m_reachesBack is true when enough days were found.
    int counted = 1;
    int64_t base = m_dayBase;
    for (size_t i = bars.size(); i-- > 0;) {
      const int64_t b = dayBaseOf(bars[i].time);
      if (b >= base) continue;
      base = b;
      if (++counted > days) {
        start = i + 1;
        break;
      }
    }
    m_reachesBack = counted >= days;
  }
  m_slots.assign(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(start));
  m_firstSlot = static_cast<int>(start);

  size_t dayStart = m_slots.size();
  int filled = 0;
  int dayNumber = 1;
  int64_t current = start < bars.size() ? dayBaseOf(bars[start].time) : m_dayBase;
  for (size_t j = start; j < bars.size(); ++j) {
    const KLineBar& bar = bars[j];
    const int64_t b = dayBaseOf(bar.time);
    // A bar from an earlier day than the one being filled is out of order and is dropped.
    if (b < current) continue;
    if (b > current) {
      // A bar that would open one day more than the window allows ends the loop.
      if (dayNumber >= days) break;
      fillTo(dayStart, filled, points, current);
      dayStart += static_cast<size_t>(points);
      filled = 0;
      ++dayNumber;
      current = b;
    }
    place(bar, current, dayStart, filled);
  }
  // A new trading day without trades yet: the last day closes, the new one starts empty.
  if (current < m_dayBase && dayNumber < days) {
    fillTo(dayStart, filled, points, current);
    dayStart += static_cast<size_t>(points);
    filled = 0;
    ++dayNumber;
  }
  m_shownDays = dayNumber;
  return true;
}

}  // namespace qz
