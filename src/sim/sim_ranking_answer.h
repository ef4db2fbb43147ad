#pragma once
// qzsim's rankings of a securities category, ranked by the current simulated quotes:
// - a single ranking (0x0801..0x0809): the slice of ranks [first, first + rows) the request asks
//   for, clipped to the category (a first rank beyond it gets no records), in 130-byte records;
// - the nine rankings at once (0x080A): one answer per ranking bit the request asks for, with its
//   first rows in 15-byte records.
// Ranking k (type 0x0800 + k, nine-panel bit 1 << (k - 1)): 1 change today, highest first; 2 the
// same, lowest first; 3 / 4 change over the last five minutes, highest / lowest first; 5 / 6 the
// order imbalance ("委比"), highest / lowest first; 7 the day's range against the previous close;
// 8 the volume ratio; 9 the amount. Ties keep the table order. Instruments that have not traded
// rank after those that have. docs/protocol.md "Rankings" gives the records.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_bar_history.h"

namespace qz {

struct RankingReply {
  std::vector<std::string> answers;    // the packets, each mirroring the request
  std::vector<InstrumentRef> shown;    // the instruments the answers list, pushed from then on
};

// nullopt (with `note`) when the request is malformed or names no securities category.
std::optional<RankingReply> answerRanking(const SimulatedMarket& market, const SimBarHistory& history,
                                          std::string_view request, std::string& note);

// The category's members in ranking k's order.
std::vector<InstrumentRef> rankCategory(const SimulatedMarket& market, const SimBarHistory& history, uint8_t category,
                                        int ranking);

}  // namespace qz
