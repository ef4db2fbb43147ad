#pragma once
// Which server the speed test recommends, from its results alone (no I/O, no clock), so the
// rule is tested from a table.
#include <optional>
#include <span>

#include "quote/transport/udp_test_speed.h"

namespace qz {

// A server is eligible when it answered at least once and is not full (capacity 0, or above its
// load). Of the eligible ones the fastest (smallest average time T, the first on ties) is taken;
// then any other eligible server about as fast (time below 1.05 x T) replaces it when its load is smaller than the load of the one taken so far (the first on
// ties). nullopt when no server is eligible, the selection then stays as it was.
std::optional<size_t> chooseBestServer(std::span<const ST_TestSpeedResult> results);

}  // namespace qz
