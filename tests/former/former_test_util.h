#pragma once
// Shared helpers of the interpreter tests: bars from closes, compiling and running a formula.
#include "former/compile_report.h"
#include "former/former_interpreter.h"
#include "former/former_literal_evaluator.h"
#include "former/formula_parser.h"
#include "platform/china_time.h"

#include "platform/diag_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <string>
#include <vector>

namespace qz::former_test {

// One bar per day from 2020-11-02 (a Monday); open, high and low equal the close unless given.
inline FormerBars barsFromCloses(const std::vector<double>& closes) {
  FormerBars b;
  int64_t t = fromChinaTime(2020, 11, 2, 15, 0, 0);
  for (double c : closes) {
    const auto v = static_cast<int32_t>(std::lround(c * 100));
    b.push(t, v, v, v, v, 1000, 0);
    t += 86400;
  }
  return b;
}

inline FormerCode compileOrFail(std::string_view source, std::vector<std::pair<std::string, float>> params = {}) {
  FormerCode code;
  int slot = 0;
  for (const auto& [name, value] : params) {
    FormerParam p = FormerParam::freeSlot();
    std::memcpy(p.name, name.data(), std::min<size_t>(name.size(), 9));
    p.minimum = 0;
    p.maximum = 1000;
    p.defaultValue = value;
    p.value = value;
    code.setParam(slot++, p);
  }
  CompileReport report;
  EXPECT_TRUE(compileFormula(code, source, report, 30)) << source << "\n" << report.text();
  return code;
}

// The values of every visible line of `source` over `bars` (fast interpreter).
inline std::vector<std::vector<float>> runFast(std::string_view source, const FormerBars& bars,
                                               std::vector<std::pair<std::string, float>> params = {}) {
  const FormerCode code = compileOrFail(source, std::move(params));
  FormerInterpreter in;
  EXPECT_TRUE(in.prepare(code, "T"));
  FormerInput input;
  input.legs[0] = &bars;
  EXPECT_EQ(in.calculate(input, 0, bars.size()), bars.size());
  std::vector<std::vector<float>> out;
  for (size_t i = 0; i < in.outputs().size(); ++i)
    if (!(in.outputs()[i].kind & kOutHidden)) out.push_back(in.values(i));
  return out;
}

inline bool isInvalid(float v) { return v == kFormerInvalid; }

}  // namespace qz::former_test
