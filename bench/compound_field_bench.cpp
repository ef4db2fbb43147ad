// Two compound fields (MACD's DIFF and a 20-day return) for 1,000 instruments of 250 day bars
// each: what a board recomputes when every instrument has moved. The goal is 20 ms.
#include "former/compound_field_calculator.h"
#include "former/former_store.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

using namespace qz;
constexpr size_t kInstruments = 1000;
constexpr size_t kBars = 250;

// Everything the timed loop reads is built here, before any timing. It makes a formula store in a
// temporary folder named after the process, imports two formulas, describes the two fields to
// evaluate, and generates 1,000 bar series.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<FormerStore> store;
  std::vector<FormerBars> bars;
  FmFldDefinition diff, ret;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("qz_compound_bench_" + std::to_string(::getpid()));
    // Clears whatever an earlier run with the same process id left behind, so createEmpty starts
    // from an empty folder.
    std::filesystem::remove_all(dir);
    FormerStore(dir).createEmpty();
    store = std::make_unique<FormerStore>(dir);
    store->load();
    store->importText(
        "#Former{ MACD 30 d 0\r\n#Param3\r\nSHORT 5 40 12\r\nLONG 10 100 26\r\nM 2 60 9\r\n#Sr{\r\n"
        "DIFF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\nDEA:EMA(DIFF,M);\r\nMACD:2*(DIFF-DEA),COLORSTICK;\r\n#Sr}\r\n"
        "#Former}\r\n#Former{ RET 30 d 0\r\n#Param1\r\nN 1 250 20\r\n#Sr{\r\nRET:(CLOSE/REF(CLOSE,N)-1)*100;\r\n"
        "#Sr}\r\n#Former}\r\n");
    // The parameter values go in the order the imported text declares them (SHORT, LONG, M), which
    // gives 12, 26, 9; RET gets N = 20.
    diff.setFormulaName("MACD");
    diff.setFieldName("DIFF");
    diff.paramCount = 3;
    diff.params[0] = 12;
    diff.params[1] = 26;
    diff.params[2] = 9;
    ret.setFormulaName("RET");
    ret.setFieldName("RET");
    ret.paramCount = 1;
    ret.params[0] = 20;
    // Seed 7 makes the series the same on every run. Each close moves -50..50 from the last, with
    // a floor of 100. High and low sit 10 beyond the open and close, and bars are one day apart.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-50, 50), start(1000, 90000);
    bars.resize(kInstruments);
    for (FormerBars& b : bars) {
      int price = start(rng);
      for (size_t i = 0; i < kBars; ++i) {
        const int open = price;
        price = std::max(100, price + step(rng));
        b.push(static_cast<int64_t>(1700000000 + 86400 * i), open, std::max(open, price) + 10, std::min(open, price) - 10,
               price, 100 + static_cast<int>(i));
      }
    }
  }
  ~Fixture() {
    // The store is released before its folder is deleted.
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_TwoCompoundFieldsThousandInstruments(benchmark::State& state) {
  // Static, so the fixture is built on the first call only and is shared by every repetition.
  static Fixture f;
  CompoundFieldCalculator calc(*f.store);
  double sum = 0;
  for (auto _ : state) {
    for (const FormerBars& b : f.bars) {
      FormerInput in;
      in.legs[0] = &b;
      const CompoundValue d = calc.evaluate(f.diff, in);
      const CompoundValue r = calc.evaluate(f.ret, in);
      // A missing value marks the run as failed, but the loop still finishes the iteration.
      if (!d.value || !r.value) state.SkipWithError("no value");
      sum += d.value.value_or(0) + r.value.value_or(0);
    }
    // Keeping the running sum alive stops the evaluations from being optimized away.
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TwoCompoundFieldsThousandInstruments)->Unit(benchmark::kMillisecond);

}  // namespace
