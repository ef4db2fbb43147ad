#pragma once
// The functions that are defined over the whole series at once (the parabolic stop, the zigzag
// and its turning points, the chip distribution) and the bar-information fields. Both evaluators
// call these, so they are checked against the hand-computed tables of the tests instead.
#include "former/former_bars.h"
#include "former/former_diagnostics.h"
#include "former/former_program.h"
#include "former/former_records.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

// The window N of a function argument: its integer part, limited to +-1e8; invalid gives 0.
inline long formerWindowN(double v) {
  if (v == kInvalid || std::isnan(v)) return 0;
  const double t = std::trunc(v);
  return t > 1e8 ? 100000000 : (t < -1e8 ? -100000000 : static_cast<long>(t));
}

// First bar of the window of N bars ending at bar a; 0 when N is 0 (the whole history) or reaches
// before the first bar.
inline size_t formerWindowStart(size_t a, long n) {
  if (n == 0 || static_cast<size_t>(n) >= a + 2) return 0;
  return a + 1 - static_cast<size_t>(n);
}

// SAR(step, N, max) over bars 0..count-1; invalid before N-1 and wherever the stop is not above 0.
std::vector<double> formerSar(const FormerBars& bars, size_t count, double step, int n, double maxAcc);

struct FormerZigzag {
  std::vector<double> line;    // the zigzag value per bar
  std::vector<uint8_t> mark;   // 2 peak, 1 trough, 0 none
};
// The zigzag of `series` with P percent (0 and 100 count as 50).
FormerZigzag formerZig(const std::vector<double>& series, double percent);
// The M-th latest peak (or trough) at or before `a`: its bar, or -1.
int formerTurningPoint(const FormerZigzag& zig, size_t a, int m, bool peak);

// WINNER(x) at bar t; 0 when the capital figure is not positive.
double formerWinnerAt(const FormerBars& bars, double capital, double x, size_t t);
// COST(P) for every bar 0..count-1 (P per bar); 0 when P × 0.01 is not strictly inside (0, 1).
std::vector<double> formerCost(const FormerBars& bars, size_t count, double capital, const std::vector<double>& percent);

// The value of a leaf (number, series, bar information, REAL_HQ, FINANCE) at a bar; parameters and
// statement references are the evaluators' own business.
double formerLeaf(const FormerInput& input, const TypedValue& v, size_t bar, FormerDiagnostics& diag);
// DATE, TIME, YEAR, MONTH, DAY, HOUR, MINUTE, WEEKDAY of a bar's time (China local time).
double formerBarInfo(int code, int64_t unixSeconds);

}  // namespace qz
