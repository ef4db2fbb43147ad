#pragma once
// Bars the terminal builds itself: week and month bars from day bars, bars of a longer period
// from shorter ones, and the update of a series' last bar from each real-time quote.
//
// Night sessions: a futures quote's time is moved by the market's day offset for the day-class
// periods, so a 21:30 trade lands on the next calendar day. The offset alone would put a Friday
// night on Saturday; here a shifted time that falls on a Saturday or Sunday is moved on to
// Monday, the trading day the exchanges count a Friday night to (holidays are not known here).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/kline_bar.h"
#include "chart/kline_period.h"
#include "market/code_records.h"
#include "market/quote_record.h"

namespace qz {

// ---- week and month bars -------------------------------------------------------------------

constexpr int kWeekFlag = 160;
constexpr int kMonthFlag = 176;
constexpr int64_t kWeekSpan = 604800;
constexpr int64_t kMonthSpan = 2678400;

// Whether day bar time `t` starts a new group against the group's start time `s`.
bool startsNewGroup(int64_t t, int64_t s, bool months);

// Week (`months` false) or month bars of `days`: each carries the time, close and (futures) the
// extra of its last day, the group's high, low and summed volume, and for securities the summed
// amount. nullopt when the output would outgrow its capacity ((now - first) / span + 8).
std::optional<std::vector<KLineBar>> buildWeekMonthBars(const KLineBar* days, size_t count, bool months,
                                                        bool securities, int64_t now);

// ---- the instrument and the quote as the real-time update sees them ------------------------

struct BarInstrument {
  bool futures = false;
  uint8_t marketFlags = 0;
  int32_t dayOffset = 0;      // futures: seconds added to day-class times
  int32_t volumeDivisor = 1;  // quote volumes per bar volume unit
  CategoryRecord hours{};     // securities: the trading hours of its category
  int32_t tradeDate = 0;      // securities: the market's trade date, YYYYMMDD

  bool openInterestInExtra() const { return futures && (marketFlags & MarketFlags::kVarietyMember) != 0; }
  // The volume divisor of a CodeEntry's unit (0: 1 for futures, 100 for securities).
  static int32_t divisorOf(uint16_t volumeUnit, bool futures) {
    return volumeUnit != 0 ? volumeUnit : (futures ? 1 : 100);
  }
};

struct BarQuote {
  uint16_t generation = 0;
  uint16_t flags = 0;
  int32_t time = 0;  // futures: seconds since 1970; securities: trading-minute index
  int32_t open = 0;
  int32_t high = 0;
  int32_t low = 0;
  int32_t last = 0;
  uint32_t volume = 0;  // cumulative, W9
  uint32_t amount = 0;  // cumulative, W10 (securities)
  int32_t openInterest = 0;

  static BarQuote from(const QuoteRecordView& record);
};

// A futures time moved by its market's day offset onto its trading day: a Friday night shifted
// onto the weekend goes on to Monday.
int64_t tradingDayTime(int64_t t, int32_t dayOffset);
// The clock time of a quote, moved for the day class (futures: day offset, weekend to Monday).
int64_t quoteBarTime(const BarQuote& q, const BarInstrument& inst, KLinePeriod period);
// Whether time `t` belongs to the bar `last` of a period.
bool sameBar(const KLineBar& last, int64_t t, const BarQuote* q, KLinePeriod period, int customMinutes,
             const BarInstrument& inst);

// ---- the real-time update of the last bar ---------------------------------------------------

// The update's own state: the counted cumulative volume and amount, the last generation seen.
class LastBarUpdater {
 public:
  enum class Outcome { Skipped, Updated, Appended, NoRoom };
  struct Result {
    Outcome outcome = Outcome::Skipped;
    int index = -1;  // the bar written
  };

  // From an answer's trailer: what the bars already contain.
  void setCounted(int64_t volume, int64_t amount) {
    m_countedVolume = volume;
    m_countedAmount = amount;
  }
  void reset() { *this = LastBarUpdater{}; }
  int64_t countedVolume() const { return m_countedVolume; }
  int64_t countedAmount() const { return m_countedAmount; }

  // Updates or appends the last bar of `bars`. `capacity` limits appends (the long-history
  // buffer); 0 means the vector grows as needed.
  Result update(std::vector<KLineBar>& bars, size_t capacity, KLinePeriod period, int customMinutes,
                const BarInstrument& inst, const BarQuote& q);

 private:
  int64_t m_countedVolume = 0;
  int64_t m_countedAmount = 0;
  uint16_t m_lastGeneration = 0;
};

// Bars of a longer period from shorter ones (minute bars into N-minute or day bars, the same
// rules as the real-time update): `out` is replaced. For futures day bars the day offset applies.
void aggregateBars(const KLineBar* in, size_t count, KLinePeriod target, int customMinutes,
                   const BarInstrument& inst, std::vector<KLineBar>& out);

}  // namespace qz
