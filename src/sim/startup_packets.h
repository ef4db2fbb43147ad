#pragma once
// The start-up tables of the simulated market as packets: securities 0x0102, futures 0x8101 and
// the replaced futures records 0x8106. View id, requester tag and serial are left 0 for the
// session to mirror from the request.
//
// Futures record (49 bytes) as the server fills it:
//    0..6   key: market byte, three-character product prefix, three-character month
//    7      index of the record's market descriptor
//    8..31  fixed range: the exchange instrument id in 8..21, the PzParam index (16-bit) in
//           22..23, the short name in 24..31; extended range: the id in 8..31
//   32      MarketFlags          33..34 the record's own index
//   35      kind flags           36 price decimals
//   37..40  previous settlement  41..44 open interest of the previous day
//   45..48  search abbreviation; extended range: two letters, then the PzParam index within the
//           second run (16-bit; the record's own index minus the fixed-range size)
//
// PzParam (46 bytes), one per futures record at the record's own index (the first run covers
// the fixed range, the second the extended range):
//    0 price step (scaled)          4 strike of an option (underlying's scale)
//    8 contract multiplier         12 kind: 0x01 futures, 0x02 series, 0x04 combination,
//                                     0x20 call, 0x40 put
//   13 price decimals              14 last trading day (YYYYMMDD)
//   18 margin rate (per mille)     20 daily limit (per mille)
//   22 most lots per order         24 fewest lots per order
//   26 10^decimals (0 / 26 is the price step)
//   30 delivery order, 1 = nearest listed month; 0 for series, options and combinations
//   31 night session: 0 none, 1 until 23:00, 2 until 01:00, 3 until 02:30
//   32 delivery month (YYYYMM)     36 underlying or first leg (16-bit, 0xFFFF none)
//   38 second leg (16-bit)         40 market byte
#include <cstdint>
#include <string>
#include <vector>

#include "sim/market_universe.h"

namespace qz {

// The futures day offset of every market descriptor, in seconds.
inline constexpr int32_t kFuturesDayOffset = 4 * 3600;

std::string buildSecuritiesStartup(const MarketUniverse& universe, uint32_t dataTime);
std::string buildFuturesStartup(const MarketUniverse& universe, uint32_t dataTime);
// 0x8106 with the records of `indices` (at most 65535 of them).
std::string buildFuturesRecordUpdate(const MarketUniverse& universe, const std::vector<size_t>& indices,
                                     uint32_t dataTime);

}  // namespace qz
