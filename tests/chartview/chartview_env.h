/*
 * Gives every chart test one shared environment, built on first use. It builds the formula store
 * from the shipped system formulas in a per-process temporary directory and loads it with the
 * count the build put into a profile. It also loads the shipped palette and makes an indicator
 * factory over the store and palette. Tests take the factory and colours through ChartEnv::get to
 * build charts. Inline helpers make single bars, seeded random daily series and ChartData holding
 * a series.
 */
#pragma once
// What the chart tests share: one formula store built from the shipped system formulas, the
// shipped palette, and series of bars.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "app/formula_library.h"
#include "app/sys_control.h"
#include "chart/chart_test_support.h"
#include "chartview/chart_data.h"
#include "chartview/indicator_factory.h"
#include "former/former_store.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace qz::test {

class ChartEnv : public ::testing::Environment {
 public:
  static ChartEnv& get() {
    // Built once, on the first call, and kept for the rest of the run, so every test uses the same
    // store and factory.
    static ChartEnv* env = [] {
      auto* e = new ChartEnv;
      e->build();
      return e;
    }();
    return *env;
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  ~ChartEnv() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  const FormerStore& store() const { return *m_store; }
  const CSysControl& colours() const { return m_colours; }
  const IndicatorFactory& factory() const { return *m_factory; }

 private:
  void build() {
    // The process id keeps separate test processes out of each other's directory. The removal
    // clears leftovers of an earlier run with the same id.
    m_dir = std::filesystem::temp_directory_path() / ("qz_chartview_" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    // Built the way the terminal builds it on its first start.
    ProfileFile profile;
    std::vector<std::string> messages;
    // A failed build is recorded with ADD_FAILURE and the run goes on; tests then fail where they
    // use the formulas.
    if (!FormulaLibrary::buildDefaultStore(m_dir, std::filesystem::path(QZ_SOURCE_DIR) / "data/former/sysformer.txt",
                                           profile, &messages))
      ADD_FAILURE() << "the shipped system formulas do not build: " << (messages.empty() ? "" : messages.back());
    m_store = std::make_unique<FormerStore>(m_dir);
    // The profile the build just filled supplies the formula count the load expects.
    if (!m_store->load(profile.getInt("System", kSysCountKey)).ok) ADD_FAILURE() << "the built store does not load";
    m_colours.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    m_colours.loadColourFile(ProfileFile{});
    // Made last, after the store and palette it is given are ready.
    m_factory = std::make_unique<IndicatorFactory>(m_store.get(), m_colours);
  }

  std::filesystem::path m_dir;
  std::unique_ptr<FormerStore> m_store;
  CSysControl m_colours;
  std::unique_ptr<IndicatorFactory> m_factory;
};

inline KLineBar makeBar(int32_t time, int32_t open, int32_t high, int32_t low, int32_t close, int32_t volume) {
  KLineBar b;
  b.time = time;
  b.open = open;
  b.high = high;
  b.low = low;
  b.close = close;
  b.volume = volume;
  return b;
}

// Random daily bars, prices in hundredths.
inline std::vector<KLineBar> randomBars(size_t n, unsigned seed = 7) {
  // A fixed seed gives the same series on every run. Each close moves -60..60 from the previous
  // one and is floored at 500. High and low lie 0..40 beyond the open and close. For example,
  // price 3000, step +25 and spreads 10 and 5 give the bar 3000/3035/2995/3025, one day after the
  // previous bar.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> step(-60, 60), spread(0, 40), vol(100, 9000);
  std::vector<KLineBar> out;
  int price = 3000;
  int64_t t = fromChinaTime(2020, 1, 2);
  for (size_t i = 0; i < n; ++i, t += 86400) {
    const int open = price;
    price = std::max(500, price + step(rng));
    out.push_back(makeBar(static_cast<int32_t>(t), open, std::max(open, price) + spread(rng),
                          std::min(open, price) - spread(rng), price, vol(rng)));
  }
  return out;
}

// The bars as a chart with divisor 1 keeps them (prices equal to the scaled integers).
inline ChartData dataOf(const std::vector<KLineBar>& bars, int divisor = 1) {
  // Bars are synced from index 0; divisor 1 gives 0 decimals, any other divisor gives 2.
  ChartData d;
  d.priceDivisor = divisor;
  d.decimals = divisor == 1 ? 0 : 2;
  d.syncFrom(bars, 0);
  return d;
}

}  // namespace qz::test
