/*
 * Picks the recommended server from speed-test results in two passes. The first pass finds the
 * fastest eligible result. The second pass scans the eligible results whose average time is under
 * 1.05 times that fastest time and keeps the one with the smallest load.
 */
#include "quote/transport/best_server.h"

#include <algorithm>

namespace qz {

namespace {

bool eligible(const ST_TestSpeedResult& r) {
  const uint32_t capacity = r.capacity;
  const uint32_t load = r.load;
  return r.replies > 0 && (capacity == 0 || capacity > load);
}

}  // namespace

std::optional<size_t> chooseBestServer(std::span<const ST_TestSpeedResult> results) {
  std::optional<size_t> fastest;
  for (size_t i = 0; i < results.size(); ++i) {
    if (!eligible(results[i])) continue;
    if (!fastest || results[i].averageMs < results[*fastest].averageMs) fastest = i;
  }
  if (!fastest) return std::nullopt;
  const double fastestTime = results[*fastest].averageMs;
  // Example: a fastest time of 100 ms gives a band of 105 ms. A server at 104 ms with load 3 then
  // replaces the fastest server if its load is 7.
  const double band = fastestTime * 1.05;
  size_t chosen = *fastest;
  for (size_t i = 0; i < results.size(); ++i) {
    if (i == *fastest || !eligible(results[i]) || !(results[i].averageMs < band)) continue;
    const uint32_t load = results[i].load;
    const uint32_t chosenLoad = results[chosen].load;
    if (load < chosenLoad) chosen = i;
  }
  return chosen;
}

}  // namespace qz
