#pragma once
// The statistics of a fixed window of n bars over a column (AVEDEV, DEVSQ, VARP, VAR, STDP, STD)
// in time linear in the bars, whatever n is. The definition rescans each bar's window (sum, mean,
// then the deviations from that mean); the sliding forms below give the same values within 1e-9
// relative and fall back to that rescan, for one bar, wherever their own rounding could come
// nearer than that: a window holding an invalid, infinite, NaN or huge value, a window whose
// deviations are tiny against how far its values lie from the sums' anchor.
#include <cstddef>
#include <vector>

namespace qz {

class FormerWindowStats {
public:
  // AVEDEV rescans windows up to `treeAbove` bars (four side by side, cheaper than the tree's
  // sorting and searching there) and uses the tree beyond.
  explicit FormerWindowStats(size_t treeAbove = 512) : m_treeAbove(treeAbove) {}

  // y[a] for a in start..last-1 of function `fn` (a function identifier of the statistics
  // family) over x[max(a - n + 1, 0)..a]; n >= 1. x is indexed by bar from bar 0.
  void run(int fn, const double* x, size_t n, size_t start, size_t last, double* y);

  // The definition's value at bar a: the window's mean from its sum in bar order, then the sum of
  // the deviations from it in bar order.
  static double rescan(int fn, const double* x, size_t n, size_t a);

private:
  // DEVSQ, VARP, VAR, STDP, STD: sums of x - K and (x - K)^2 slide; K is re-anchored at the window
  // mean every n bars and wherever the bound on their rounding is not small enough.
  static void squares(int fn, const double* x, size_t n, size_t start, size_t last, double* y);
  // AVEDEV: a Fenwick tree of counts and sums of x - K over the ranks of the values a run of n
  // windows can hold, rebuilt for each such run.
  void absolute(const double* x, size_t n, size_t start, size_t last, double* y);

  size_t m_treeAbove;
  std::vector<double> m_sorted;
  std::vector<unsigned> m_rank;
  std::vector<int> m_count;
  std::vector<double> m_sum;
};

}  // namespace qz
