#include "former/former_window_stats.h"

#include "former/former_program.h"
#include "former/former_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qz {

using namespace former_fn;

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// A slid value is used when the bound on its rounding is below this share of it (a float keeps
// 6e-8): the result is then the definition's to within 1e-9 relative.
constexpr double kTrusted = 1e-9;

// Values a sliding sum cannot carry: invalid (3.4e38), infinite, NaN or large enough that the
// small values' digits would be gone after it leaves.
bool odd(double v) { return !(std::fabs(v) < 1e30); }

double finish(int fn, double d, double m) {
  return fn == AVEDEV ? d / m
         : fn == DEVSQ ? d
         : fn == VARP  ? d / m
         : fn == STDP  ? std::sqrt(d / m)
         : fn == VAR   ? (m > 1 ? d / (m - 1) : 0)
                       : (m > 1 ? std::sqrt(d / (m - 1)) : 0);
}

double deviation(int fn, double e) { return fn == AVEDEV ? std::fabs(e) : e * e; }

// The definition's values for bars a..last-1 (full windows), four windows side by side, each in
// its own order.
void rescanRun(int fn, const double* x, size_t n, size_t a, size_t last, double* y) {
  const double m = static_cast<double>(n);
  for (; a + 4 <= last; a += 4) {
    const double* p = x + (a + 1 - n);
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (size_t i = 0; i < n; ++i) {
      s0 += p[i];
      s1 += p[i + 1];
      s2 += p[i + 2];
      s3 += p[i + 3];
    }
    const double m0 = s0 / m, m1 = s1 / m, m2 = s2 / m, m3 = s3 / m;
    double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    for (size_t i = 0; i < n; ++i) {
      d0 += deviation(fn, p[i] - m0);
      d1 += deviation(fn, p[i + 1] - m1);
      d2 += deviation(fn, p[i + 2] - m2);
      d3 += deviation(fn, p[i + 3] - m3);
    }
    y[a] = finish(fn, d0, m);
    y[a + 1] = finish(fn, d1, m);
    y[a + 2] = finish(fn, d2, m);
    y[a + 3] = finish(fn, d3, m);
  }
  for (; a < last; ++a) y[a] = FormerWindowStats::rescan(fn, x, n, a);
}

}  // namespace

double FormerWindowStats::rescan(int fn, const double* x, size_t n, size_t a) {
  const size_t lo = formerWindowStart(a, static_cast<long>(n));
  // A window holding an invalid value (warm-up, DRAWNULL) has no result.
  if (std::find(x + lo, x + a + 1, kInvalid) != x + a + 1) return kInvalid;
  const double m = static_cast<double>(a - lo + 1);
  double s = 0;
  for (size_t i = lo; i <= a; ++i) s += x[i];
  const double mean = s / m;
  double d = 0;
  for (size_t i = lo; i <= a; ++i) d += deviation(fn, x[i] - mean);
  return finish(fn, d, m);
}

void FormerWindowStats::run(int fn, const double* x, size_t n, size_t start, size_t last, double* y) {
  size_t a = start;
  // The first bars' windows reach back to bar 0 and grow.
  for (; a < last && a + 1 < n; ++a) y[a] = rescan(fn, x, n, a);
  if (a >= last) return;
  // The side-by-side rescan knows no invalid values: a range holding one goes bar by bar.
  if (fn == AVEDEV && n <= m_treeAbove && std::find(x + (a + 1 - n), x + last, kInvalid) != x + last)
    for (; a < last; ++a) y[a] = rescan(fn, x, n, a);
  else if (fn == AVEDEV && n <= m_treeAbove)
    rescanRun(fn, x, n, a, last, y);
  else if (fn == AVEDEV)
    absolute(x, n, a, last, y);
  else
    squares(fn, x, n, a, last, y);
}

void FormerWindowStats::squares(int fn, const double* x, size_t n, size_t start, size_t last, double* y) {
  // With e = x - K: sum (x - mean)^2 = sum e^2 - (sum e)^2 / n. K near the window's values keeps
  // the subtraction from cancelling the digits; rounding bounds (in units of the double's epsilon)
  // are carried along with both sums, and a bar whose bound is not far below its value is rescanned
  // and re-anchors the sums.
  const double m = static_cast<double>(n);
  size_t odds = 0;
  for (size_t i = start + 1 - n; i < start; ++i) odds += odd(x[i]);
  double K = 0, s1 = 0, s2 = 0, b1 = 0, b2 = 0;
  size_t anchor = 0;
  bool anchored = false;
  for (size_t a = start; a < last; ++a) {
    odds += odd(x[a]);
    if (a > start) odds -= odd(x[a - n]);
    if (odds > 0) {
      // Invalid or huge values: the definition's arithmetic, whatever it gives.
      y[a] = rescan(fn, x, n, a);
      anchored = false;
      continue;
    }
    if (anchored && a < anchor + n) {
      const double e = x[a] - K, o = x[a - n] - K;
      s1 += e - o;
      s2 += e * e - o * o;
      b1 += 2 * (std::fabs(e) + std::fabs(o)) + std::fabs(s1);
      b2 += 3 * (e * e + o * o) + s2;
      const double d = s2 - s1 * s1 / m;
      const double bound = 4 * kEps * (b2 + 2 * std::fabs(s1) * b1 / m + s2);
      if (bound <= kTrusted * d) {
        y[a] = finish(fn, d, m);
        continue;
      }
    }
    const size_t lo = a + 1 - n;
    double s = 0;
    for (size_t i = lo; i <= a; ++i) s += x[i];
    const double mean = s / m;
    double d = 0, t = 0, u = 0;
    for (size_t i = lo; i <= a; ++i) {
      const double e = x[i] - mean;
      t += e;
      u += std::fabs(e);
      d += e * e;
    }
    y[a] = finish(fn, d, m);
    K = mean;
    s1 = t;
    s2 = d;
    b1 = 2 * m * u;
    b2 = 2 * m * d;
    anchor = a;
    anchored = true;
  }
}

void FormerWindowStats::absolute(const double* x, size_t n, size_t start, size_t last, double* y) {
  // sum |x - mean| = (mean * below - sum of x <= mean) + (sum of x > mean - mean * above): the
  // counts and sums of the values up to the mean come from a Fenwick tree over the values' ranks.
  // A run of n windows holds 2n - 1 values; the tree is rebuilt for each run, so no node carries
  // more than 3n updates of e = x - K, K the run's middle value.
  const double m = static_cast<double>(n);
  for (size_t a = start; a < last;) {
    const size_t end = std::min(last, a + n);
    const size_t lo = a + 1 - n;
    if (std::any_of(x + lo, x + end, odd)) {
      for (; a < end; ++a) y[a] = rescan(AVEDEV, x, n, a);
      continue;
    }
    m_sorted.assign(x + lo, x + end);
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    const size_t k = m_sorted.size();
    m_rank.resize(end - lo);
    for (size_t i = lo; i < end; ++i)
      m_rank[i - lo] = static_cast<unsigned>(std::lower_bound(m_sorted.begin(), m_sorted.end(), x[i]) - m_sorted.begin()) + 1;
    const double K = m_sorted[k / 2];
    const double reach = std::max(K - m_sorted.front(), m_sorted.back() - K);
    // Each node and the total: at most 3n updates of terms up to `reach`, sums up to n * reach; a
    // query adds up to log2(k) + 1 nodes.
    const double bound = 4 * kEps * (std::log2(static_cast<double>(k)) + 3) * (3 * m + 1) * m * reach;
    m_count.assign(k + 1, 0);
    m_sum.assign(k + 1, 0.0);
    const auto add = [&](size_t r, int c, double v) {
      for (; r <= k; r += r & (~r + 1)) {
        m_count[r] += c;
        m_sum[r] += v;
      }
    };
    double total = 0;
    for (size_t i = lo; i < a; ++i) {
      add(m_rank[i - lo], 1, x[i] - K);
      total += x[i] - K;
    }
    for (const size_t first = a; a < end; ++a) {
      add(m_rank[a - lo], 1, x[a] - K);
      total += x[a] - K;
      if (a > first) {
        add(m_rank[a - n - lo], -1, -(x[a - n] - K));
        total -= x[a - n] - K;
      }
      const double mean = total / m;
      size_t r = static_cast<size_t>(std::upper_bound(m_sorted.begin(), m_sorted.end(), K + mean) - m_sorted.begin());
      int below = 0;
      double sumBelow = 0;
      for (; r > 0; r &= r - 1) {
        below += m_count[r];
        sumBelow += m_sum[r];
      }
      const double c = below;
      const double d = (mean * c - sumBelow) + ((total - sumBelow) - mean * (m - c));
      y[a] = bound <= kTrusted * d ? d / m : rescan(AVEDEV, x, n, a);
    }
  }
}

}  // namespace qz
