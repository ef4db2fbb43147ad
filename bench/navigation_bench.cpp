// The code finder's search over the simulated market's whole code list, once per typed
// character: a short code prefix, a futures id, letters and a name.
#include <benchmark/benchmark.h>

#include <string>

#include "app/code_finder.h"
#include "market/code_tables.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

struct SimulatedTables {
  CodeTables tables;
  SimulatedTables() {
    SimulatedMarket market(1, 1765584000);
    tables.ProcZqInitData(market.securitiesPacket());
    tables.ProcQhInitData(market.futuresPacket());
  }
};

const CodeTables& simulatedTables() {
  static const SimulatedTables simulated;
  return simulated.tables;
}

void BM_FinderSearch(benchmark::State& state, const std::string& text) {
  const CodeTables& tables = simulatedTables();
  size_t found = 0;
  for (auto _ : state) {
    const auto matches = CodeFinder::search(tables, text);
    found = matches.size();
    benchmark::DoNotOptimize(matches.data());
  }
  state.counters["rows"] = static_cast<double>(tables.codeList().size());
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_FinderSearch, digit, std::string("6"));
BENCHMARK_CAPTURE(BM_FinderSearch, code, std::string("600"));
BENCHMARK_CAPTURE(BM_FinderSearch, futures_id, std::string("rb2"));
BENCHMARK_CAPTURE(BM_FinderSearch, letters, std::string("LW"));
BENCHMARK_CAPTURE(BM_FinderSearch, name, std::string("银行"));

// Typing a whole futures id: the search runs again after every character.
void BM_FinderTypeId(benchmark::State& state) {
  const CodeTables& tables = simulatedTables();
  for (auto _ : state) {
    CodeFinder finder;
    for (char c : std::string("rb2701")) finder.type(std::string(1, c), &tables);
    benchmark::DoNotOptimize(finder.chosenValue());
  }
}
BENCHMARK(BM_FinderTypeId);

}  // namespace
}  // namespace qz
