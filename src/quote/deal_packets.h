#pragma once
// The deal records of the deal and price-level tables and of the deal panel beside the charts.
//
// 0x0201 answer (deal list and price-level table): 16-bit count at 10, `TickDeal` records from 12.
// 0x0202 answer (per-minute table): 16-bit count at 10, `MinuteDeal` records from 12.
// The first answer of a chart request (bar or tick answer with type bit 0x0002) carries the
// latest deals after its trailer: a 16-bit count, then that many 18-byte records, securities in
// the `TickDeal` form, futures in the `FuturesDeal` form (see kline_packets.h).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/packed.h"

namespace qz {

constexpr uint16_t kDealMinuteMask = 0x9FFF;  // the trading minute: low 13 bits and bit 15
constexpr uint16_t kDealAtBid = 0x2000;        // the deal was at the bid (a sell)
constexpr uint16_t kDealAtAsk = 0x4000;        // the deal was at the ask (a buy)

// A securities deal (18 bytes).
struct QZ_PACKED TickDeal {
  uint16_t minute = 0;      // trading minute | kDealAtBid / kDealAtAsk
  int32_t price = 0;        // 0: unchanged from the previous deal
  int32_t cumulative = 0;   // cumulative volume up to this deal
  int32_t bid = 0;
  int32_t ask = 0;
};
static_assert(sizeof(TickDeal) == 18);

// A minute of the per-minute table (16 bytes).
struct QZ_PACKED MinuteDeal {
  int32_t price = 0;       // at the end of the minute; 0: unchanged
  int32_t cumulative = 0;  // cumulative volume in shares
  int32_t amount = 0;      // cumulative amount
  uint16_t rising = 0;     // number of rising issues
  uint16_t falling = 0;
};
static_assert(sizeof(MinuteDeal) == 16);

// A futures deal of the deal panel (18 bytes).
struct QZ_PACKED FuturesDeal {
  char direction = ' ';  // '+' at the ask, '-' at the bid, ' ' unknown
  uint8_t unused = 0;
  int32_t price = 0;
  int32_t volume = 0;
  int32_t time = 0;            // seconds since 1970
  int32_t interestChange = 0;  // signed open-interest change of the deal
};
static_assert(sizeof(FuturesDeal) == 18);

// Checked readers: nullopt when the count does not fit the bytes present (or is negative).
std::optional<std::vector<TickDeal>> parseDealListAnswer(std::string_view packet);
std::optional<std::vector<MinuteDeal>> parseMinuteTableAnswer(std::string_view packet);
// The server's side: type, bytes 2..9 of the request, the count and the records.
std::string buildDealListAnswer(std::string_view request, const std::vector<TickDeal>& deals);
std::string buildMinuteTableAnswer(std::string_view request, const std::vector<MinuteDeal>& minutes);

}  // namespace qz
