// The sliding statistics against the definition's rescan of every window, over long random series
// built to trouble sliding sums: prices far from zero with tiny moves, flat stretches, invalid values
// and a huge value passing through the window.
#include "former/former_program.h"
#include "former/former_window_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qz {
namespace {

using namespace former_fn;

struct Series {
  const char* name;
  std::vector<double> values;
};

std::vector<Series> series(size_t n) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> step(-50, 50), coin(0, 99);
  std::vector<Series> out;
  // A price walk in hundredths.
  std::vector<double> walk(n);
  int p = 300000;
  for (double& v : walk) v = (p = std::max(1000, p + step(rng))) / 100.0;
  out.push_back({"price walk", walk});
  // Ten million with moves of a millionth: the squares of the offset swamp the deviations.
  std::vector<double> far(n);
  double f = 1e7;
  for (double& v : far) v = f += step(rng) * 1e-6;
  out.push_back({"far from zero", far});
  // Flat stretches longer than the windows, then jumps.
  std::vector<double> flat(n);
  double level = 0.1;
  for (size_t i = 0; i < n; ++i) {
    if (i % 700 == 0) level = 0.1 * coin(rng);
    flat[i] = level;
  }
  out.push_back({"flat stretches", flat});
  // Invalid values now and then and one huge value, in a walk around zero.
  std::vector<double> odd(n);
  double w = 0;
  for (size_t i = 0; i < n; ++i) {
    w += step(rng) / 7.0;
    odd[i] = i % 997 == 500 ? kInvalid : w;
  }
  odd[n / 2] = 1e25;
  odd[n / 3] = std::numeric_limits<double>::quiet_NaN();
  out.push_back({"invalid and huge values", odd});
  return out;
}

// How far the definition's own value can be off on a window of values up to `size`: its mean may
// be off by n ulps of the values, which moves the sum of squares by twice the deviations' sum.
double noise(int fn, size_t n, double size, double exact) {
  const double m = static_cast<double>(n);
  const double delta = 4 * m * std::numeric_limits<double>::epsilon() * size;
  const double per = fn == DEVSQ ? 1 : fn == VAR ? std::max(m - 1, 1.0) : m;
  const double d = std::fabs(exact) * per;
  switch (fn) {
    case AVEDEV: case STDP: case STD: return delta;
    default: return (2 * std::sqrt(m * d) * delta + m * delta * delta) / per;
  }
}

TEST(FormerWindowStats, SlidingValuesKeepTheDefinitionsDigits) {
  const size_t bars = 12000;
  const int functions[] = {AVEDEV, DEVSQ, VARP, VAR, STDP, STD};
  const size_t windows[] = {1, 2, 5, 20, 25, 64, 250};
  // The tree of AVEDEV from 25 bars on, so these windows try it.
  FormerWindowStats stats(24);
  std::vector<double> y(bars);
  for (const Series& s : series(bars)) {
    const double* x = s.values.data();
    for (const int fn : functions) {
      for (const size_t n : windows) {
        std::fill(y.begin(), y.end(), -1.0);
        // From bar 3 on, as a calculation that continues an earlier one starts.
        stats.run(fn, x, n, 3, bars, y.data());
        EXPECT_EQ(y[2], -1.0) << "bars before the start are not written";
        size_t bad = 0, first = bars;
        for (size_t a = 3; a < bars; ++a) {
          const double exact = FormerWindowStats::rescan(fn, x, n, a);
          double size = 0;
          for (size_t i = a + 1 - std::min(n, a + 1); i <= a; ++i) size = std::max(size, std::fabs(x[i]));
          const bool same = std::isnan(exact) ? std::isnan(y[a])
                                              : (y[a] == exact || std::fabs(y[a] - exact) <= 1e-9 * std::fabs(exact) + noise(fn, n, size, exact));
          if (!same && bad++ == 0) first = a;
        }
        EXPECT_EQ(bad, 0u) << s.name << " function " << fn << " window " << n << " first at bar " << first << ": "
                           << (first < bars ? y[first] : 0) << " against " << (first < bars ? FormerWindowStats::rescan(fn, x, n, first) : 0);
      }
    }
  }
}

// Where an invalid value is inside the window there is no result, and the windows after it slide
// again.
TEST(FormerWindowStats, WindowsHoldingInvalidValuesAreTheDefinitions) {
  std::vector<double> x(400);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 100 + std::sin(static_cast<double>(i)) * 3;
  x[200] = kInvalid;
  for (const int fn : {AVEDEV, STD, DEVSQ}) {
    for (const size_t n : {size_t{10}, size_t{40}}) {
      FormerWindowStats stats;
      std::vector<double> y(x.size());
      stats.run(fn, x.data(), n, 0, x.size(), y.data());
      EXPECT_NE(y[199], kInvalid) << fn << " " << n;
      for (size_t a = 200; a < 200 + n; ++a) EXPECT_EQ(y[a], kInvalid) << fn << " " << n << " bar " << a;
      EXPECT_NE(y[200 + n], kInvalid) << fn << " " << n;
      const double after = FormerWindowStats::rescan(fn, x.data(), n, 399);
      EXPECT_NEAR(y[399], after, 1e-9 * after) << fn << " " << n;
    }
  }
}

}  // namespace
}  // namespace qz
