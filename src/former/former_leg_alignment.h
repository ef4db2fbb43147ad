#pragma once
// Another contract's bars as a formula leg: the interpreter reads every leg at the main leg's bar
// index, so a leg must hold one bar per bar of the main leg, on the same day.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "former/former_bars.h"

namespace qz {

struct FormerAlignedLeg {
  FormerBars bars;  // one bar per main bar, with the main bar's time
  // The first main bar the leg covers: before it the leg had no bar yet and the bars there are
  // zero (a calculation over the leg starts here). The main's size when the leg covers none.
  size_t firstCovered = 0;
};

// Lays `leg` out on the days (China local dates) of `mainTimes`. A day the leg has a bar for
// takes that bar; a day it lacks takes a copy of the leg's bar before it with all four prices at
// that bar's close, no volume and the same seventh field (a leg that did not trade that day);
// leg bars on days the main leg lacks are not shown. Both series are oldest first.
FormerAlignedLeg alignLegToDays(const std::vector<int64_t>& mainTimes, const FormerBars& leg);

// Bars `from`.. of `bars` (all of its series that are that long), with its divisors.
FormerBars formerBarsFrom(const FormerBars& bars, size_t from);

}  // namespace qz
