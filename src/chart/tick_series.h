#pragma once
// The tick chart's series: every deal of the day of one instrument as a 28-byte `TickRecord`,
// from the tick answers (0x09D0 securities, 0x89D0 futures; later answers bring older ticks)
// and then one per new trade of the instrument's quote record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/period_aggregation.h"
#include "market/quote_record.h"
#include "platform/packed.h"
#include "quote/kline_packets.h"

namespace qz {

inline constexpr uint8_t kMarketFlagBidAsk = 0x04;      // ticks of bid and ask, no deals
inline constexpr uint8_t kMarketFlagPriceTicks = 0x10;  // a tick per price change
inline constexpr uint8_t kMarketFlagOpenInterest = 0x02;

class TickSeries {
 public:
  struct Instrument {
    bool futures = false;
    uint8_t marketFlags = 0;
    int32_t volumeUnit = 0;  // the CodeTable unit; 0 gives 1 (futures) or 100 (securities)
    BarInstrument bar;       // the quote time's conversion
  };

  void setInstrument(const Instrument& instrument);
  void clear();

  // The request's type: base | 3 for a new instrument, base | 1 after a period change, base for
  // older ticks.
  uint16_t requestType(KLineVariant variant) const;

  // A complete tick answer of the page: false when it is not a tick answer. Returns the number of
  // ticks put in front of the series in `received`.
  bool onAnswer(std::string_view packet, size_t* received = nullptr);
  // A quote of the instrument: true when a tick was appended.
  bool onQuote(const QuoteRecordView& record);

  const std::vector<TickRecord>& ticks() const { return m_ticks; }
  // The series as the chart's bars (the same bytes).
  std::vector<KLineBar> asBars() const;
  std::optional<int64_t> countedVolume() const { return m_counted; }
  int32_t previousInterest() const { return m_previousInterest; }
  int32_t volumeUnit() const;

 private:
  Instrument m_instrument;
  std::vector<TickRecord> m_ticks;
  std::optional<int64_t> m_counted;
  uint16_t m_lastGeneration = 0;
  int32_t m_previousInterest = 0;
};

// The chart data window's "买卖": a tick at the bid was a sell ("S"), one at the ask a buy ("B").
char shownSide(char direction);

}  // namespace qz
