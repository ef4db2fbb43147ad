/*
 * Builds coarser bars from finer ones, keeps the last bar of a live chart up to date from quotes,
 * and decides whether a time still belongs to a given bar. Times are epoch seconds read as China
 * local time through the day-index helpers. Futures day-class times are moved by the market's day
 * offset, and a Saturday or Sunday result is moved on to Monday, so evening sessions join the next
 * trading day. LastBarUpdater keeps the last quote generation and the cumulative volume and amount
 * it has counted between calls, so each chart needs its own updater fed in quote order.
 */
#include "chart/period_aggregation.h"

#include <algorithm>

#include "market/securities_table.h"
#include "platform/china_time.h"

namespace qz {

namespace {

constexpr int64_t kDay = 86400;
// 6 x 86400 + 23 x 3600; a week group runs from Sunday 00:00 of the new day's week up to Saturday
// 23:00.
constexpr int64_t kWeekEndAfterSunday = 601200;  // six days and 23 hours

// Saturates at the int32 range instead of wrapping.
int32_t clampTime(int64_t t) {
  return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// Negative sums become 0 and overflowing ones stop at INT32_MAX.
int32_t clampValue(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

// The clock minute of a time (minutes after China midnight).
int clockMinuteOf(int64_t t) {
  const ChinaDateTime c = toChinaTime(t);
  return c.hour * 60 + c.minute;
}

// Open, high and low stay those gathered in the working bar. Securities sum extra, while other
// instruments take the last day's extra as it stands.
void finishGroup(KLineBar& working, const KLineBar& lastDay, bool securities) {
  working.time = lastDay.time;
  working.close = lastDay.close;
  if (!securities) working.extra = lastDay.extra;
}

// The weekday (Sunday 0) of a China day index, without calendar fields.
int weekdayOfDayIndex(int64_t day) { return static_cast<int>(((day + 4) % 7 + 7) % 7); }

// Only periods whose enum value lies in 4..14 follow live quotes.
bool isPeriodWithRealTime(KLinePeriod p) {
  const int n = static_cast<int>(p);
  return n >= 4 && n <= 14;
}

}  // namespace

// s is the group's start and t the new day. Example: t on a Wednesday at 10:30:15 local gives
// weekday 3, so sunday is t minus three days minus 10:30:00, which is Sunday 00:00:15. An s before
// that, or more than 6 days 23 hours after it, starts a new group.
bool startsNewGroup(int64_t t, int64_t s, bool months) {
  const int64_t span = months ? kMonthSpan : kWeekSpan;
  const int64_t d = t - s;
  if (d > span || d < -span) return true;
  if (months) return toChinaTime(t).month != toChinaTime(s).month;
  // Sunday 00:00 of t's week, at minute precision.
  const int64_t day = chinaDayIndex(t);
  // Seconds since China midnight.
  const int64_t secondOfDay = t + kChinaUtcOffsetSeconds - day * kDay;
  const int64_t sunday = t - weekdayOfDayIndex(day) * kDay - (secondOfDay - secondOfDay % 60);
  return s < sunday || s > sunday + kWeekEndAfterSunday;
}

// Days must be oldest first. Returns nullopt when the groups come within two of the estimate made
// from now (unit 28 days for months). For example, weeks whose first day lies 28 weeks before now
// give a capacity of 36. When now is not after the first day, the capacity is the day count.
std::optional<std::vector<KLineBar>> buildWeekMonthBars(const KLineBar* days, size_t count, bool months,
                                                        bool securities, int64_t now) {
  std::vector<KLineBar> out;
  if (count == 0) return out;
  const int64_t first = days[0].time;
  const int64_t unit = months ? 2419200 : kWeekSpan;
  const size_t capacity = now > first ? static_cast<size_t>((now - first) / unit) + 8 : count;
  out.reserve(std::min(capacity, count));
  KLineBar working = days[0];
  int64_t start = days[0].time;
  // The day range of the group's month, so that most days need no calendar fields.
  int64_t monthFirst = 0, monthEnd = 0;
  // Day indices of the 1st of the month and the 1st of the next month; December rolls into January
  // of the next year.
  auto setMonth = [&](int64_t t) {
    const ChinaDateTime c = toChinaTime(t);
    monthFirst = daysFromCivil(c.year, c.month, 1);
    monthEnd = c.month == 12 ? daysFromCivil(c.year + 1, 1, 1) : daysFromCivil(c.year, c.month + 1, 1);
  };
  if (months) setMonth(start);
  for (size_t i = 1; i < count; ++i) {
    const KLineBar& day = days[i];
    bool newGroup;
    if (months) {
      // The month test with the group's month worked out once.
      const int64_t d = static_cast<int64_t>(day.time) - start;
      const int64_t index = chinaDayIndex(day.time);
      // The same month means within the month span and a day index inside [monthFirst, monthEnd).
      newGroup = d > kMonthSpan || d < -kMonthSpan || index < monthFirst || index >= monthEnd;
    } else {
      newGroup = startsNewGroup(day.time, start, false);
    }
    if (newGroup) {
      finishGroup(working, days[i - 1], securities);
      out.push_back(working);
      if (out.size() + 2 >= capacity) return std::nullopt;
      working = day;
      start = day.time;
      if (months) setMonth(start);
      continue;
    }
    // Merges the day into the open group. Volume is always summed; extra is summed only for
    // securities.
    working.high = std::max(working.high, day.high);
    working.low = std::min(working.low, day.low);
    working.volume = clampValue(static_cast<int64_t>(working.volume) + day.volume);
    if (securities) working.extra = clampValue(static_cast<int64_t>(working.extra) + day.extra);
  }
  finishGroup(working, days[count - 1], securities);
  out.push_back(working);
  return out;
}

BarQuote BarQuote::from(const QuoteRecordView& record) {
  BarQuote q;
  q.generation = record.generation();
  q.flags = record.flags();
  q.time = record.word(QuoteWord::kTime);
  q.open = record.word(QuoteWord::kOpen);
  q.high = record.word(QuoteWord::kHigh);
  q.low = record.word(QuoteWord::kLow);
  q.last = record.word(QuoteWord::kLast);
  q.volume = static_cast<uint32_t>(record.word(QuoteWord::kVolume));
  q.amount = static_cast<uint32_t>(record.word(QuoteWord::kAmount));
  // Non-futures records leave open interest at 0.
  q.openInterest = record.isFutures() ? record.word(QuoteWord::kOpenInterest) : 0;
  return q;
}

// For securities q.time is a trading-minute index, turned into a clock time on the trade date. A
// negative day start is taken as 0. Futures keep the quote time, moved to its trading day for
// day-class periods.
int64_t quoteBarTime(const BarQuote& q, const BarInstrument& inst, KLinePeriod period) {
  if (!inst.futures) {
    const int64_t day = chinaDayStart(inst.tradeDate);
    return (day < 0 ? 0 : day) + static_cast<int64_t>(clockMinuteOfTradingMinute(inst.hours, q.time)) * 60;
  }
  return isDayClass(period) ? tradingDayTime(q.time, inst.dayOffset) : static_cast<int64_t>(q.time);
}

// Example: a Friday evening that the offset pushes into Saturday is moved two days to Monday; one
// pushed into Sunday is moved one day.
int64_t tradingDayTime(int64_t t, int32_t dayOffset) {
  t += dayOffset;
  // A Friday night shifted onto the weekend belongs to Monday's trading day.
  const int weekday = weekdayOfDayIndex(chinaDayIndex(t));
  if (weekday == 6) t += 2 * kDay;
  if (weekday == 0) t += kDay;
  return t;
}

namespace {

// Whether two times fall on the same day of the month; days less than 28 apart share it only
// when they are the same day, which spares the calendar fields in the common case.
bool sameDayOfMonth(int64_t a, int64_t b) {
  const int64_t gap = chinaDayIndex(b) - chinaDayIndex(a);
  if (gap == 0) return true;
  // At 28 days or more apart only the day of the month is compared, so 5 January and 5 February
  // count as the same.
  if (gap > -28 && gap < 28) return false;
  return toChinaTime(a).day == toChinaTime(b).day;
}

// Week: t's weekday must not be earlier than the bar's, and t must lie within 7 days of it. Month:
// the same day or the same calendar month. Minute periods need the same day of the month. Futures
// then need t within one length of the bar's start. Securities round the bar's elapsed trading
// minutes up to a multiple of m. Example: m = 5 and l = 12 give 15, so quote index 14 stays in the
// bar and 16 starts a new one.
bool sameBarAt(const KLineBar& last, int64_t t, int quoteMinuteIndex, KLinePeriod period, int customMinutes,
               const BarInstrument& inst) {
  const int64_t lastTime = last.time;
  switch (period) {
    case KLinePeriod::Day: {
      const int64_t gap = chinaDayIndex(t) - chinaDayIndex(lastTime);
      if (gap == 0) return true;
      if (gap > -28 && gap < 28) return false;
      const ChinaDateTime lt = toChinaTime(lastTime);
      const ChinaDateTime ct = toChinaTime(t);
      return lt.day == ct.day && lt.month == ct.month;
    }
    case KLinePeriod::Week:
      return weekdayOfDayIndex(chinaDayIndex(t)) >= weekdayOfDayIndex(chinaDayIndex(lastTime)) &&
             t < lastTime + 7 * kDay;
    case KLinePeriod::Month:
      return chinaDayIndex(t) == chinaDayIndex(lastTime) || toChinaTime(lastTime).month == toChinaTime(t).month;
    default:
      break;
  }
  const int length = barLengthSeconds(period, customMinutes);
  if (length <= 0 || !sameDayOfMonth(lastTime, t)) return false;
  if (inst.futures) return lastTime + length > t;
  const int m = length / 60;
  const int64_t local = lastTime + kChinaUtcOffsetSeconds - chinaDayIndex(lastTime) * kDay;
  int l = elapsedTradingMinutes(inst.hours, static_cast<int>(local / 60));
  // A bar at the opening minute then ends at m rather than at 0.
  if (l == 0) l = 1;
  return static_cast<int64_t>((l + m - 1) / m) * m >= quoteMinuteIndex;
}

}  // namespace

bool sameBar(const KLineBar& last, int64_t t, const BarQuote* q, KLinePeriod period, int customMinutes,
             const BarInstrument& inst) {
  // Without a quote, the index comes from t's clock minute.
  const int index = q ? q->time : elapsedTradingMinutes(inst.hours, clockMinuteOf(t));
  return sameBarAt(last, t, index, period, customMinutes, inst);
}

LastBarUpdater::Result LastBarUpdater::update(std::vector<KLineBar>& bars, size_t capacity, KLinePeriod period,
                                              int customMinutes, const BarInstrument& inst, const BarQuote& q) {
  Result result;
  // Generation 0 is never treated as already seen.
  if (q.generation != 0) {
    const bool seen = q.generation == m_lastGeneration;
    m_lastGeneration = q.generation;
    if (seen) return result;
  }
  if ((inst.marketFlags & MarketFlags::kPriceOnly) != 0 && (q.flags & ChangeFlags::kTrade) == 0) return result;
  if (q.open <= 0 || q.high <= 0 || q.low <= 0 || q.last <= 0) return result;
  // Custom days are built by the server only; the last bar of such a chart is not followed.
  if (!isPeriodWithRealTime(period)) return result;

  const bool day = period == KLinePeriod::Day;
  const bool dayClass = isDayClass(period);
  const int64_t t = quoteBarTime(q, inst, period);
  const int32_t divisor = inst.volumeDivisor > 0 ? inst.volumeDivisor : 1;
  const int64_t cumVolume = q.volume;
  const int64_t cumAmount = q.amount;
  // A cumulative value below the counted one (a new day on the server) adds nothing.
  const int64_t addVolume = std::max<int64_t>(0, cumVolume - m_countedVolume) / divisor;
  const int64_t addAmount = std::max<int64_t>(0, cumAmount - m_countedAmount);
  // The futures test in sameBarAt does not read the index.
  const int quoteIndex = inst.futures ? 0 : q.time;

  const bool same = !bars.empty() && sameBarAt(bars.back(), t, quoteIndex, period, customMinutes, inst);
  if (same) {
    KLineBar& b = bars.back();
    // Futures minute bars keep their start time.
    if (!inst.futures || dayClass) b.time = clampTime(t);
    b.close = q.last;
    b.high = std::max(b.high, b.close);
    b.low = std::min(b.low, b.close);
    if (dayClass) {
      b.high = std::max(b.high, q.high);
      b.low = std::min(b.low, q.low);
    }
    // Before anything is counted, the additions are unknown, so volume and amount are left as they
    // are. Day bars take the cumulative values directly.
    if (m_countedVolume != 0) {
      b.volume = clampValue(day ? cumVolume / divisor : b.volume + addVolume);
      if (!inst.futures) b.extra = clampValue(day ? cumAmount : b.extra + addAmount);
    }
    // Open interest replaces extra rather than adding to it.
    if (inst.openInterestInExtra()) b.extra = q.openInterest;
    result = {Outcome::Updated, static_cast<int>(bars.size() - 1)};
  } else {
    // Capacity 0 means no limit.
    if (capacity != 0 && bars.size() >= capacity) {
      result.outcome = Outcome::NoRoom;
      return result;
    }
    KLineBar b;
    const int length = barLengthSeconds(period, customMinutes);
    const bool sameDay = !bars.empty() && sameDayOfMonth(bars.back().time, t);
    // A futures minute bar on the same day starts at a multiple of its length. Example: 10:07:30
    // with length 300 gives 10:05:00, since China's offset is whole hours.
    b.time = clampTime(inst.futures && !dayClass && sameDay && length > 0 ? t - t % length : t);
    if (dayClass) {
      b.open = q.open;
      b.high = std::max(q.high, q.last);
      b.low = std::min(q.low, q.last);
    } else {
      b.open = b.high = b.low = q.last;
    }
    b.close = q.last;
    b.volume = clampValue(day ? cumVolume / divisor : addVolume);
    if (!inst.futures) b.extra = clampValue(day ? cumAmount : addAmount);
    if (inst.openInterestInExtra()) b.extra = q.openInterest;
    bars.push_back(b);
    result = {Outcome::Appended, static_cast<int>(bars.size() - 1)};
  }
  // Reached only when a bar changed; the early returns leave the counters alone.
  m_countedVolume = cumVolume;
  m_countedAmount = cumAmount;
  return result;
}

// Input is oldest first; out is replaced.
void aggregateBars(const KLineBar* in, size_t count, KLinePeriod target, int customMinutes,
                   const BarInstrument& inst, std::vector<KLineBar>& out) {
  out.clear();
  if (count == 0) return;
  const bool dayClass = isDayClass(target);
  const int length = barLengthSeconds(target, customMinutes);
  // Futures minute and day bars compare calendar days by their index, which the per-bar
  // calendar fields would cost ten times more for; weeks, months and securities minutes take
  // the general test.
  const bool fast = inst.futures && (target == KLinePeriod::Day || (!dayClass && length > 0));
  out.reserve(fast && !dayClass ? count / static_cast<size_t>(std::max(1, length / 60)) + 16 : 64);
  int64_t lastDay = INT64_MIN;
  // The day index of the current calendar day, kept while the times stay inside it.
  int64_t cachedStart = INT64_MIN / 2;
  int64_t cachedDay = 0;
  // Recomputes the day index only when time leaves the cached China day.
  auto dayOf = [&](int64_t time) {
    if (time < cachedStart || time >= cachedStart + kDay) {
      cachedDay = chinaDayIndex(time);
      cachedStart = cachedDay * kDay - kChinaUtcOffsetSeconds;
    }
    return cachedDay;
  };
  for (size_t i = 0; i < count; ++i) {
    const KLineBar& bar = in[i];
    int64_t t = bar.time;
    bool same = false;
    int64_t day = 0;
    if (fast) {
      if (dayClass) {
        t += inst.dayOffset;
        day = dayOf(t);
        const int wd = weekdayOfDayIndex(day);
        if (wd == 6 || wd == 0) {
          // A Friday night shifted onto the weekend belongs to Monday.
          const int64_t shift = wd == 6 ? 2 : 1;
          t += shift * kDay;
          day += shift;
        }
        same = !out.empty() && day == lastDay;
      } else {
        day = dayOf(t);
        // The same day, and t within one length of the open bar's start.
        same = !out.empty() && day == lastDay && static_cast<int64_t>(out.back().time) + length > t;
      }
    } else {
      if (inst.futures && dayClass) {
        BarQuote q;
        q.time = bar.time;
        t = quoteBarTime(q, inst, target);
      }
      const int index = inst.futures ? 0 : elapsedTradingMinutes(inst.hours, clockMinuteOf(t));
      same = !out.empty() && sameBarAt(out.back(), t, index, target, customMinutes, inst);
    }
    if (same) {
      KLineBar& b = out.back();
      // Securities take the newest time; futures keep the bar's start.
      if (!inst.futures) b.time = clampTime(t);
      b.high = std::max(b.high, bar.high);
      b.low = std::min(b.low, bar.low);
      b.close = bar.close;
      b.volume = clampValue(static_cast<int64_t>(b.volume) + bar.volume);
      // Futures take the newest extra (open interest); securities sum it.
      b.extra = inst.futures ? bar.extra : clampValue(static_cast<int64_t>(b.extra) + bar.extra);
      continue;
    }
    KLineBar b = bar;
    if (dayClass) {
      // Day-class bars sit at China midnight, plus the day offset for futures.
      b.time = clampTime(chinaMidnight(t) + (inst.futures ? inst.dayOffset : 0));
    } else if (inst.futures && length > 0) {
      b.time = clampTime(t - t % length);
    }
    out.push_back(b);
    // lastDay is read only by the fast path, which is the only path that sets day.
    lastDay = day;
  }
}

}  // namespace qz
