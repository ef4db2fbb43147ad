#pragma once
// qzsim's answer to the minute history of one day (0x0F00): the day's one-minute bars of the
// generated history turned into minute points (last price, running volume, amount or open
// interest). Minutes without volume carry no price, as a real feed's quiet minutes do. Days
// outside the kept minute history (SimBarHistory::kMaxMinuteDays) and days without a bar are
// answered with no points, so the terminal never waits for an answer that will not come.
#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_bar_history.h"

namespace qz {

// nullopt (with `note` saying why) when the request is malformed or names no instrument.
std::optional<std::string> historyMinutesAnswer(const SimBarHistory& history, const SimulatedMarket& market,
                                                std::string_view request, std::string& note);

}  // namespace qz
