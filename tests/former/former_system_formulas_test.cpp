// The shipped system formulas, imported into a fresh store, against indicator code written
// directly from the indicators' usual definitions.
#include "former/former_store.h"
#include "former_test_util.h"
#include "platform/file_util.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

namespace qz {
namespace {

namespace fs = std::filesystem;
using Series = std::vector<double>;
// Quiet NaN marks bars where the reference indicator has no value yet, and expectMatches then
// expects kFormerInvalid at those bars.
const double NaN = std::nan("");

// The store, the import result and the bars are built once for the whole suite in SetUpTestSuite,
// and every test only reads them.
class SystemFormulas : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id in the directory name keeps concurrent runs apart, and remove_all clears
    // anything left under the same name before the store is created.
    s_dir = fs::temp_directory_path() / ("qz_sysformer_" + std::to_string(::getpid()));
    fs::remove_all(s_dir);
    // An ASSERT inside SetUpTestSuite only returns from this function, so a failure here leaves
    // the static members unset for the tests.
    ASSERT_TRUE(FormerStore(s_dir).createEmpty());
    s_store = std::make_unique<FormerStore>(s_dir);
    const std::optional<std::string> text = readWholeFile(fs::path(QZ_SOURCE_DIR) / "data/former/sysformer.txt");
    ASSERT_TRUE(text);
    // The result is kept so ImportOfTheShippedTextCompilesEveryFormula can check the error count
    // and messages.
    s_import = s_store->importText(*text);
    // Random daily bars with prices in cents.
    std::mt19937 rng(11);
    // Bounds are inclusive: the close moves −60..60 cents per bar, high and low reach 0..40 cents
    // beyond the body, and volume is 100..9000.
    std::uniform_int_distribution<int> step(-60, 60), spread(0, 40), vol(100, 9000);
    int price = 3000;
    // The fixed seed gives the same 300 bars on every run, spaced 86400 seconds apart, starting at
    // 30.00.
    int64_t t = fromChinaTime(2022, 1, 4, 15);
    for (int i = 0; i < 300; ++i, t += 86400) {
      const int open = price;
      // The close never falls below 500 cents, so the low stays at least 460 cents and every price
      // is positive.
      price = std::max(500, price + step(rng));
      // High is at least max(open, close) and low at most min(open, close), e.g. open 3000, close
      // 2950 and spreads 10 and 25 give high 3010 and low 2925.
      s_bars.push(t, open, std::max(open, price) + spread(rng), std::min(open, price) - spread(rng), price, vol(rng));
    }
  }
  static void TearDownTestSuite() {
    // The store is released before its directory is deleted.
    s_store.reset();
    fs::remove_all(s_dir);
  }

  // Every visible line of the named formula with its default parameters.
  static std::vector<std::vector<float>> run(const std::string& name) {
    const int index = s_store->find(name);
    EXPECT_GE(index, 0) << name;
    // The empty result makes each caller's ASSERT_EQ on the line count fail instead of running a
    // formula that was not found.
    if (index < 0) return {};
    FormerInterpreter in;
    EXPECT_TRUE(in.prepare(*s_store->code(static_cast<size_t>(index)), name));
    FormerInput input;
    input.legs[0] = &s_bars;
    EXPECT_EQ(in.calculate(input, 0, s_bars.size()), s_bars.size());
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i < in.outputs().size(); ++i)
      if (!(in.outputs()[i].kind & kOutHidden)) out.push_back(in.values(i));
    return out;
  }
  static Series column(const std::vector<int32_t>& v) {
    Series s;
    // Bars hold prices in cents, so 2950 becomes 29.5.
    for (int32_t x : v) s.push_back(x / 100.0);
    return s;
  }
  // The formula's line against the reference; NaN in the reference means "no value yet".
  static void expectMatches(const std::vector<float>& got, const Series& want, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      if (std::isnan(want[i])) {
        EXPECT_EQ(got[i], kFormerInvalid) << what << " bar " << i;
      } else {
        // Tolerance is 2e-4 relative with a floor of 2e-4 absolute: a reference of 30 allows
        // 0.006, a reference of 0.5 allows 0.0002.
        EXPECT_NEAR(got[i], want[i], 2e-4 * std::max(1.0, std::fabs(want[i]))) << what << " bar " << i;
      }
    }
  }

  static inline fs::path s_dir;
  static inline std::unique_ptr<FormerStore> s_store;
  static inline FormerStore::ImportResult s_import;
  static inline FormerBars s_bars;
};

// Exponential average seeded with the simple mean of its first n values (from bar `first`).
Series ema(const Series& x, size_t first, int n) {
  Series y(x.size(), NaN);
  // For first 0 and n 12 the seed is bar 11, the mean of x[0..11], and later bars use alpha 2/13;
  // bars before the seed stay NaN.
  const size_t seed = first + static_cast<size_t>(n) - 1;
  double s = 0;
  for (size_t i = first; i <= seed; ++i) s += x[i];
  y[seed] = s / n;
  for (size_t i = seed + 1; i < x.size(); ++i) y[i] = y[i - 1] + 2.0 / (n + 1) * (x[i] - y[i - 1]);
  return y;
}

// The weighted smoothing (m × x + (n − m) × y') / n, seeded with x at bar `seed`.
Series smooth(const Series& x, size_t seed, int n, int m) {
  Series y(x.size(), NaN);
  y[seed] = x[seed];
  // With n 3 and m 1 each value is (x + 2·previous) / 3.
  for (size_t i = seed + 1; i < x.size(); ++i) y[i] = (m * x[i] + (n - m) * y[i - 1]) / n;
  return y;
}

TEST_F(SystemFormulas, ImportOfTheShippedTextCompilesEveryFormula) {
  EXPECT_EQ(s_import.err, 0);
  // The last import message sums up the translation: 38 formulas compiled and none failed.
  EXPECT_EQ(s_import.messages.back(), "Translate Finish, Ok:38 Err:0");
  // The chart menu's order: MACD first after MA, SPJ and KLINE at 26 and 27.
  EXPECT_EQ(s_store->find("MACD"), 1);
  EXPECT_EQ(s_store->find("SPJ"), 26);
  EXPECT_EQ(s_store->find("KLINE"), 27);
  for (const char* name : {"MA", "VOL", "FenShiTu", "VOLFS", "TICK", "C.MA", "RATIO", "SPREAD", "MACDXT"})
    EXPECT_GE(s_store->find(name), 0) << name;
}

TEST_F(SystemFormulas, Macd) {
  const Series c = column(s_bars.close);
  const Series e12 = ema(c, 0, 12), e26 = ema(c, 0, 26);
  Series diff(c.size(), NaN), dea, macd(c.size(), NaN);
  // The 26-bar average first has a value at bar 25, so DIFF starts there.
  for (size_t i = 25; i < c.size(); ++i) diff[i] = e12[i] - e26[i];
  // DEA is seeded at 25 + 9 − 1 = 33, which is also where MACD starts.
  dea = ema(diff, 25, 9);
  for (size_t i = 33; i < c.size(); ++i) macd[i] = 2 * (diff[i] - dea[i]);
  const auto out = run("MACD");
  ASSERT_EQ(out.size(), 3u);
  expectMatches(out[0], diff, "DIFF");
  expectMatches(out[1], dea, "DEA");
  expectMatches(out[2], macd, "MACD");
}

TEST_F(SystemFormulas, Kdj) {
  const Series c = column(s_bars.close), h = column(s_bars.high), l = column(s_bars.low);
  Series rsv(c.size(), NaN);
  for (size_t i = 8; i < c.size(); ++i) {
    // Nine bars, i−8 through i, give the highest high and lowest low; a flat window gives an RSV
    // of 0 rather than dividing by zero.
    const double hh = *std::max_element(h.begin() + static_cast<long>(i) - 8, h.begin() + static_cast<long>(i) + 1);
    const double ll = *std::min_element(l.begin() + static_cast<long>(i) - 8, l.begin() + static_cast<long>(i) + 1);
    rsv[i] = hh == ll ? 0 : (c[i] - ll) / (hh - ll) * 100;
  }
  // K's first value is one bar after RSV's (the smoothing needs two bars), D's one after K's.
  const Series k = smooth(rsv, 9, 3, 1), d = smooth(k, 10, 3, 1);
  Series j(c.size(), NaN);
  for (size_t i = 10; i < c.size(); ++i) j[i] = 3 * k[i] - 2 * d[i];
  const auto out = run("KDJ");
  ASSERT_EQ(out.size(), 3u);
  expectMatches(out[0], k, "K");
  expectMatches(out[1], d, "D");
  expectMatches(out[2], j, "J");
}

TEST_F(SystemFormulas, Rsi) {
  const Series c = column(s_bars.close);
  // Bar 0 has no previous close, so both the rise and the absolute move are 0 there.
  Series up(c.size(), 0.0), mv(c.size(), 0.0);
  for (size_t i = 1; i < c.size(); ++i) {
    up[i] = std::max(c[i] - c[i - 1], 0.0);
    mv[i] = std::fabs(c[i] - c[i - 1]);
  }
  const auto out = run("RSI");
  ASSERT_EQ(out.size(), 3u);
  const int ns[] = {6, 12, 24};
  for (int k = 0; k < 3; ++k) {
    // Both smoothings are seeded at bar 2 with that bar's own value, and RSI is 0 where the
    // smoothed absolute move is 0.
    const Series a = smooth(up, 2, ns[k], 1), b = smooth(mv, 2, ns[k], 1);
    Series rsi(c.size(), NaN);
    for (size_t i = 2; i < c.size(); ++i) rsi[i] = b[i] == 0 ? 0 : a[i] / b[i] * 100;
    expectMatches(out[static_cast<size_t>(k)], rsi, "RSI");
  }
}

TEST_F(SystemFormulas, Boll) {
  const Series c = column(s_bars.close);
  Series mid(c.size(), NaN), ub(c.size(), NaN), lb(c.size(), NaN);
  // Each window holds 20 closes, so the first band is at bar 19.
  for (size_t i = 19; i < c.size(); ++i) {
    double s = 0, q = 0;
    for (size_t k = i - 19; k <= i; ++k) s += c[k];
    const double m = s / 20;
    for (size_t k = i - 19; k <= i; ++k) q += (c[k] - m) * (c[k] - m);
    // The deviation uses the sample divisor n − 1 = 19.
    const double sd = std::sqrt(q / 19);
    mid[i] = m;
    ub[i] = m + 2 * sd;
    lb[i] = m - 2 * sd;
  }
  const auto out = run("BOLL");
  ASSERT_EQ(out.size(), 3u);
  expectMatches(out[0], mid, "BOLL");
  expectMatches(out[1], ub, "UB");
  expectMatches(out[2], lb, "LB");
}

}  // namespace
}  // namespace qz
