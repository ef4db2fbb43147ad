#pragma once
// The rows of the deal tables of one security: the deal list and the price-level table (answer
// 0x0201) and the per-minute table (answer 0x0202), and the open/close classification of a
// futures deal that the deal panel and the tick chart's data window show.
#include <cstdint>
#include <string_view>
#include <vector>

#include "market/code_records.h"
#include "quote/deal_packets.h"

namespace qz {

// The open/close text of a futures deal from its direction ('+' at the ask, '-' at the bid), its
// volume and its open-interest change; short form for the deal panel, long for the data window.
std::string_view openCloseText(char direction, int64_t volume, int64_t change, bool longForm);
// "开" (volume + change) / 2 and "平" (volume - change) / 2; a negative result is 0.
int64_t openedOf(int64_t volume, int64_t change);
int64_t closedOf(int64_t volume, int64_t change);

// A trading minute of a securities category as clock minutes after midnight.
int dealClockMinute(const CategoryRecord& hours, uint16_t minute);

struct DealListRow {
  int clockMinute = 0;
  int32_t price = 0;   // a zero price carried from the deal before (the first: previous close)
  int32_t change = 0;  // price - previous close; 0 for a deal that came with price 0
  int32_t bid = 0;
  int32_t ask = 0;
  int64_t volume = 0;  // this deal's volume
  char side = ' ';     // '-' at the bid, '+' at the ask
};
std::vector<DealListRow> dealListRows(const std::vector<TickDeal>& deals, int32_t previousClose,
                                      const CategoryRecord& hours);

// Price levels, highest price first; every answer the page receives adds to it.
class PriceLevelTable {
 public:
  struct Level {
    int32_t price = 0;
    int64_t volume = 0;
  };
  void add(const std::vector<TickDeal>& deals);
  const std::vector<Level>& levels() const { return m_levels; }

 private:
  std::vector<Level> m_levels;
};

struct MinuteTableRow {
  int minute = 0;  // trading minute
  int32_t price = 0;
  int32_t change = 0;
  int64_t changeRatio = 0;  // in 10^-decimals percent: (price - previous close) x 100 / previous close
  int rising = 0;
  int falling = 0;
  int64_t cumulativeAmount = 0;
  int64_t amount = 0;      // since the row shown before
  int64_t cumulativeLots = 0;  // cumulative volume / 100
  int64_t lots = 0;            // since the row shown before / 100
};
// `fiveMinutes`: only minutes 0, 5, 10, ... and the last one.
std::vector<MinuteTableRow> minuteTableRows(const std::vector<MinuteDeal>& minutes, int32_t previousClose,
                                            bool fiveMinutes, int decimals);

}  // namespace qz
