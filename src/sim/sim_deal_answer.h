#pragma once
// qzsim's deal records, all drawn from the tick history (SimBarHistory::ticks, one deal per
// traded minute at its close, the running day volume ending at the quote's):
// - 0x0201 (deal list and price-level table): the day's deals as 18-byte securities records;
// - 0x0202 (per-minute table): one 16-byte record per traded minute, with the rising and falling
//   issues of the instrument's category at that minute's end left at 0 (not simulated);
// - the latest eleven deals after the trailer of a chart's first answer (variant 3), in the
//   securities or the futures form.
// A deal at a higher price than the one before was at the ask ('+', bit 0x4000), a lower one at
// the bid ('-', bit 0x2000).
#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_bar_history.h"

namespace qz {

// nullopt (with `note`) when the request is malformed or names no instrument.
std::optional<std::string> dealTableAnswer(const SimBarHistory& history, const SimulatedMarket& market,
                                           std::string_view request, std::string& note);
// The latest `count` deals as whole 18-byte records, oldest first.
std::string latestDealRecords(const SimBarHistory& history, const SimulatedMarket& market, const InstrumentRef& ref,
                              size_t count);

}  // namespace qz
