#pragma once
// qzsim's answer to the two-index page (0x0D00): for each of the two indexes the request names,
// one packet with its slot (0 for the first, 1 for the second) and today's minutes so far, from
// the generated one-minute bars (the same bars the minute charts get): one 8-byte record per
// trading minute from 09:30 up to the latest bar, the minute's last value and the day's running
// volume; a minute without a bar carries zeros. The pushes of the index then carry on from there.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_bar_history.h"

namespace qz {

// The two answers, slot 0 first; nullopt (with `note`) when the request is malformed or names an
// instrument the market does not have.
std::optional<std::vector<std::string>> twoIndexAnswers(const SimulatedMarket& market, const SimBarHistory& history,
                                                        std::string_view request, std::string& note);

}  // namespace qz
