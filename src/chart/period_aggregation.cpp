#include "chart/period_aggregation.h"

#include <algorithm>

#include "market/securities_table.h"
#include "platform/china_time.h"

namespace qz {

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kWeekEndAfterSunday = 601200;  // six days and 23 hours

int32_t clampTime(int64_t t) {
  return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

int32_t clampValue(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

// The clock minute of a time (minutes after China midnight).
int clockMinuteOf(int64_t t) {
  const ChinaDateTime c = toChinaTime(t);
  return c.hour * 60 + c.minute;
}

void finishGroup(KLineBar& working, const KLineBar& lastDay, bool securities) {
  working.time = lastDay.time;
  working.close = lastDay.close;
  if (!securities) working.extra = lastDay.extra;
}

bool isPeriodWithRealTime(KLinePeriod p) {
  const int n = static_cast<int>(p);
  return n >= 4 && n <= 14;
}

}  // namespace

bool startsNewGroup(int64_t t, int64_t s, bool months) {
  const int64_t span = months ? kMonthSpan : kWeekSpan;
  const int64_t d = t - s;
  if (d > span || d < -span) return true;
  const ChinaDateTime ct = toChinaTime(t);
  if (months) return ct.month != toChinaTime(s).month;
  const int64_t sunday = t - (static_cast<int64_t>(ct.weekday) * 24 + ct.hour) * 3600 - ct.minute * 60;
  return s < sunday || s > sunday + kWeekEndAfterSunday;
}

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
  for (size_t i = 1; i < count; ++i) {
    const KLineBar& day = days[i];
    if (startsNewGroup(day.time, start, months)) {
      finishGroup(working, days[i - 1], securities);
      out.push_back(working);
      if (out.size() + 2 >= capacity) return std::nullopt;
      working = day;
      start = day.time;
      continue;
    }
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
  q.openInterest = record.isFutures() ? record.word(QuoteWord::kOpenInterest) : 0;
  return q;
}

int64_t quoteBarTime(const BarQuote& q, const BarInstrument& inst, KLinePeriod period) {
  if (!inst.futures) {
    const int64_t day = chinaDayStart(inst.tradeDate);
    return (day < 0 ? 0 : day) + static_cast<int64_t>(clockMinuteOfTradingMinute(inst.hours, q.time)) * 60;
  }
  int64_t t = q.time;
  if (isDayClass(period)) {
    t += inst.dayOffset;
    // A Friday night shifted onto the weekend belongs to Monday's trading day.
    const int weekday = toChinaTime(t).weekday;
    if (weekday == 6) t += 2 * kDay;
    if (weekday == 0) t += kDay;
  }
  return t;
}

namespace {

bool sameBarAt(const KLineBar& last, int64_t t, int quoteMinuteIndex, KLinePeriod period, int customMinutes,
               const BarInstrument& inst) {
  const ChinaDateTime lt = toChinaTime(last.time);
  const ChinaDateTime ct = toChinaTime(t);
  switch (period) {
    case KLinePeriod::Day:
      return lt.day == ct.day && lt.month == ct.month;
    case KLinePeriod::Week:
      return ct.weekday >= lt.weekday && t < static_cast<int64_t>(last.time) + 7 * kDay;
    case KLinePeriod::Month:
      return lt.month == ct.month;
    default:
      break;
  }
  const int length = barLengthSeconds(period, customMinutes);
  if (length <= 0 || lt.day != ct.day) return false;
  if (inst.futures) return static_cast<int64_t>(last.time) + length > t;
  const int m = length / 60;
  int l = elapsedTradingMinutes(inst.hours, lt.hour * 60 + lt.minute);
  if (l == 0) l = 1;
  return static_cast<int64_t>((l + m - 1) / m) * m >= quoteMinuteIndex;
}

}  // namespace

bool sameBar(const KLineBar& last, int64_t t, const BarQuote* q, KLinePeriod period, int customMinutes,
             const BarInstrument& inst) {
  const int index = q ? q->time : elapsedTradingMinutes(inst.hours, clockMinuteOf(t));
  return sameBarAt(last, t, index, period, customMinutes, inst);
}

LastBarUpdater::Result LastBarUpdater::update(std::vector<KLineBar>& bars, size_t capacity, KLinePeriod period,
                                              int customMinutes, const BarInstrument& inst, const BarQuote& q) {
  Result result;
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
  const int quoteIndex = inst.futures ? 0 : q.time;

  const bool same = !bars.empty() && sameBarAt(bars.back(), t, quoteIndex, period, customMinutes, inst);
  if (same) {
    KLineBar& b = bars.back();
    if (!inst.futures || dayClass) b.time = clampTime(t);
    b.close = q.last;
    b.high = std::max(b.high, b.close);
    b.low = std::min(b.low, b.close);
    if (dayClass) {
      b.high = std::max(b.high, q.high);
      b.low = std::min(b.low, q.low);
    }
    if (m_countedVolume != 0) {
      b.volume = clampValue(day ? cumVolume / divisor : b.volume + addVolume);
      if (!inst.futures) b.extra = clampValue(day ? cumAmount : b.extra + addAmount);
    }
    if (inst.openInterestInExtra()) b.extra = q.openInterest;
    result = {Outcome::Updated, static_cast<int>(bars.size() - 1)};
  } else {
    if (capacity != 0 && bars.size() >= capacity) {
      result.outcome = Outcome::NoRoom;
      return result;
    }
    KLineBar b;
    const int length = barLengthSeconds(period, customMinutes);
    const bool sameDay = !bars.empty() && toChinaTime(bars.back().time).day == toChinaTime(t).day;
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
  m_countedVolume = cumVolume;
  m_countedAmount = cumAmount;
  return result;
}

void aggregateBars(const KLineBar* in, size_t count, KLinePeriod target, int customMinutes,
                   const BarInstrument& inst, std::vector<KLineBar>& out) {
  out.clear();
  const bool dayClass = isDayClass(target);
  const int length = barLengthSeconds(target, customMinutes);
  for (size_t i = 0; i < count; ++i) {
    const KLineBar& bar = in[i];
    int64_t t = bar.time;
    if (inst.futures && dayClass) {
      BarQuote q;
      q.time = bar.time;
      t = quoteBarTime(q, inst, target);
    }
    const int index = inst.futures ? 0 : elapsedTradingMinutes(inst.hours, clockMinuteOf(t));
    if (!out.empty() && sameBarAt(out.back(), t, index, target, customMinutes, inst)) {
      KLineBar& b = out.back();
      if (!inst.futures) b.time = clampTime(t);
      b.high = std::max(b.high, bar.high);
      b.low = std::min(b.low, bar.low);
      b.close = bar.close;
      b.volume = clampValue(static_cast<int64_t>(b.volume) + bar.volume);
      b.extra = inst.futures ? bar.extra : clampValue(static_cast<int64_t>(b.extra) + bar.extra);
      continue;
    }
    KLineBar b = bar;
    if (dayClass) {
      b.time = clampTime(chinaMidnight(t) + (inst.futures ? inst.dayOffset : 0));
    } else if (inst.futures && length > 0) {
      b.time = clampTime(t - t % length);
    }
    out.push_back(b);
  }
}

}  // namespace qz
