// Compiling indicator formulas: the formula editor's test button, saving and batch import all run
// the compiler; an import of a few hundred formulas should take a blink (target: 200 in 50 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "former/compile_report.h"
#include "former/former_code.h"
#include "former/formula_parser.h"

namespace {

// One sample formula: its source and the names of the parameters the source uses, in slot order.
struct Indicator {
  const char* source;
  std::vector<const char*> params;
};

// Five formulas of different sizes, from the three-line band formula to the nine-line directional
// one. The batch of 200 cycles through them.
const Indicator kIndicators[] = {
    {"DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\n"
     "DEA:EMA(DIF,MID);\r\n"
     "MACD:(DIF-DEA)*2,COLORSTICK;\r\n",
     {"SHORT", "LONG", "MID"}},
    {"RSV:=(CLOSE-LLV(LOW,N))/(HHV(HIGH,N)-LLV(LOW,N))*100;\r\n"
     "K:SMA(RSV,M1,1);\r\n"
     "D:SMA(K,M2,1);\r\n"
     "J:3*K-2*D;\r\n",
     {"N", "M1", "M2"}},
    {"BOLL:MA(CLOSE,M);\r\n"
     "UB:BOLL+2*STD(CLOSE,M);\r\n"
     "LB:BOLL-2*STD(CLOSE,M);\r\n",
     {"M"}},
    {"LC:=REF(CLOSE,1);\r\n"
     "RSI1:SMA(MAX(CLOSE-LC,0),N1,1)/SMA(ABS(CLOSE-LC),N1,1)*100;\r\n"
     "RSI2:SMA(MAX(CLOSE-LC,0),N2,1)/SMA(ABS(CLOSE-LC),N2,1)*100;\r\n"
     "RSI3:SMA(MAX(CLOSE-LC,0),N3,1)/SMA(ABS(CLOSE-LC),N3,1)*100;\r\n",
     {"N1", "N2", "N3"}},
    {"MTR:=SUM(MAX(MAX(HIGH-LOW,ABS(HIGH-REF(CLOSE,1))),ABS(REF(CLOSE,1)-LOW)),N);\r\n"
     "HD :=HIGH-REF(HIGH,1);\r\n"
     "LD :=REF(LOW,1)-LOW;\r\n"
     "DMP:=SUM(IF(HD>0&&HD>LD,HD,0),N);\r\n"
     "DMM:=SUM(IF(LD>0&&LD>HD,LD,0),N);\r\n"
     "PDI: DMP*100/MTR;\r\n"
     "MDI: DMM*100/MTR;\r\n"
     "ADX: MA(ABS(MDI-PDI)/(MDI+PDI)*100,M);\r\n"
     "ADXR:(ADX+REF(ADX,M))/2;\r\n",
     {"N", "M"}},
};

// Returns an empty code block with one parameter per name, filling slots from 0 upward. Each
// parameter starts from a free slot, gets the name's bytes copied into it, and has 12 as both its
// default and current value.
qz::FormerCode withParams(const Indicator& indicator) {
  qz::FormerCode code;
  int slot = 0;
  for (const char* name : indicator.params) {
    qz::FormerParam p = qz::FormerParam::freeSlot();
    std::memcpy(p.name, name, std::strlen(name));
    p.defaultValue = p.value = 12;
    code.setParam(slot++, p);
  }
  return code;
}

void BM_Compile200Indicators(benchmark::State& state) {
  // Setup, which is not timed: blocks[i] and sources[i] both come from indicator i % 5, so 200
  // formulas give 40 of each kind.
  std::vector<qz::FormerCode> blocks;
  std::vector<const char*> sources;
  for (int i = 0; i < 200; ++i) {
    const Indicator& indicator = kIndicators[i % std::size(kIndicators)];
    blocks.push_back(withParams(indicator));
    sources.push_back(indicator.source);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      qz::CompileReport report;
      // The same blocks are compiled again on every iteration, and compileFormula writes into
      // blocks[i] each time.
      if (!qz::compileFormula(blocks[i], sources[i], report, 30)) state.SkipWithError("a formula failed to compile");
      // Adding up the compiled sizes gives DoNotOptimize a result that depends on every compile.
      bytes += blocks[i].size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  // One item is one formula compiled, so each iteration counts 200.
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Compile200Indicators)->Unit(benchmark::kMillisecond);

// Compiles the last (ninth-line) formula once, untimed, then times only rebuilding a block from
// its bytes and relocating it.
void BM_LoadAndRelocate(benchmark::State& state) {
  qz::FormerCode code = withParams(kIndicators[4]);
  qz::CompileReport report;
  qz::compileFormula(code, kIndicators[4].source, report, 30);
  uint32_t base = 0;
  for (auto _ : state) {
    std::optional<qz::FormerCode> loaded = qz::FormerCode::load(code.bytes(), 0);
    // The base grows by 4096 on each iteration (4096, 8192, ...), so every relocation is to a new
    // base.
    loaded->relocate(base += 4096);
    benchmark::DoNotOptimize(loaded->bytes().data());
  }
}
BENCHMARK(BM_LoadAndRelocate);

}  // namespace
