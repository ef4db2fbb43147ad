// The column interpreter against the literal tree walk on random formulas over random bars.
#include "former_test_util.h"

#include <cmath>
#include <random>
#include <regex>
#include <sstream>

namespace qz {
namespace {

class FormulaGenerator {
public:
  explicit FormulaGenerator(uint32_t seed) : m_rng(seed) {}

  std::string formula() {
    m_vars.clear();
    std::ostringstream out;
    const int statements = pick(2, 5);
    std::vector<std::string> written;
    for (int s = 0; s < statements; ++s) {
      const std::string name = "V" + std::to_string(s);
      const bool output = pick(0, 2) == 0 || s == statements - 1;
      // Sometimes a statement repeats an earlier one word for word (computed once by the
      // interpreter), or is two recurrences side by side.
      std::string e;
      const int shape = pick(0, 9);
      if (shape == 0 && !written.empty())
        e = written[static_cast<size_t>(pick(0, static_cast<int>(written.size()) - 1))];
      else if (shape == 1)
        e = recurrences();
      else
        e = expr(3);
      written.push_back(e);
      out << name << (output ? ":" : ":=") << e << ";\n";
      m_vars.push_back(name);
    }
    return out.str();
  }

private:
  std::string recurrences() {
    static const char* fns[] = {"EMA", "SMA", "MEMA", "EXPMA"};
    std::string e;
    const int k = pick(2, 5);
    for (int i = 0; i < k; ++i) {
      const std::string fn = fns[pick(0, 3)];
      const std::string n = std::to_string(pick(1, 15));
      e += (i > 0 ? (pick(0, 1) ? "+" : "-") : "") + fn + "(" + expr(1) + "," + n + (fn == "SMA" ? ",1)" : ")");
    }
    return e;
  }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
  std::string window() {
    switch (pick(0, 5)) {
      case 0: return "N";                          // a parameter
      case 1: return "(C*0+" + std::to_string(pick(1, 9)) + ")";  // a per-bar N
      case 2: return "0";
      default: return std::to_string(pick(1, 25));
    }
  }
  std::string leaf() {
    static const char* series[] = {"C", "O", "H", "L", "V", "N"};
    const int k = pick(0, 9);
    if (k < 6) return series[k];
    if (k < 8 && !m_vars.empty()) return m_vars[static_cast<size_t>(pick(0, static_cast<int>(m_vars.size()) - 1))];
    return std::to_string(pick(1, 20));
  }
  std::string cond(int depth) {
    static const char* rel[] = {">", "<", ">=", "<=", "="};
    return expr(depth) + rel[pick(0, 4)] + expr(depth);
  }
  std::string expr(int depth) {
    if (depth <= 0) return leaf();
    const int k = pick(0, 12);
    if (k < 2) return leaf();
    if (k < 5) {
      static const char* ops[] = {"+", "-", "*", "/"};
      return "(" + expr(depth - 1) + ops[pick(0, 3)] + expr(depth - 1) + ")";
    }
    if (k == 5) return "(" + cond(depth - 1) + (pick(0, 1) ? " AND " : " OR ") + cond(depth - 1) + ")";
    const int d = depth - 1;
    switch (pick(0, 41)) {
      case 0: return "MA(" + expr(d) + "," + window() + ")";
      case 1: return "EMA(" + expr(d) + "," + window() + ")";
      case 2: return "SMA(" + expr(d) + "," + std::to_string(pick(2, 12)) + ",1)";
      case 3: return "SUM(" + expr(d) + "," + window() + ")";
      case 4: return "COUNT(" + cond(d) + "," + window() + ")";
      case 5: return "HHV(" + expr(d) + "," + window() + ")";
      case 6: return "LLV(" + expr(d) + "," + window() + ")";
      case 7: return "HHVBARS(" + expr(d) + "," + window() + ")";
      case 8: return "LLVBARS(" + expr(d) + "," + window() + ")";
      case 9: return "REF(" + expr(d) + "," + window() + ")";
      case 10: return "STD(" + expr(d) + "," + std::to_string(pick(2, 20)) + ")";
      case 11: return "AVEDEV(" + expr(d) + "," + std::to_string(pick(1, 20)) + ")";
      case 12: return "SLOPE(" + expr(d) + "," + std::to_string(pick(1, 20)) + ")";
      case 13: return "FORCAST(" + expr(d) + "," + std::to_string(pick(1, 20)) + ")";
      case 14: return "BARSLAST(" + cond(d) + ")";
      case 15: return "BARSSINCE(" + cond(d) + ")";
      case 16: return "BARSCOUNT(" + expr(d) + ")";
      case 17: return "CROSS(" + expr(d) + "," + expr(d) + ")";
      case 18: return "LONGCROSS(" + expr(d) + "," + expr(d) + "," + std::to_string(pick(1, 5)) + ")";
      case 19: return "EXIST(" + cond(d) + "," + window() + ")";
      case 20: return "EVERY(" + cond(d) + "," + window() + ")";
      case 21: return "LAST(" + cond(d) + ",5,2)";
      case 22: return "UPNDAY(" + expr(d) + "," + std::to_string(pick(1, 4)) + ")";
      case 23: return "DOWNNDAY(" + expr(d) + "," + std::to_string(pick(1, 4)) + ")";
      case 24: return "IF(" + cond(d) + "," + expr(d) + "," + expr(d) + ")";
      case 25: return "IFN(" + cond(d) + "," + expr(d) + "," + expr(d) + ")";
      case 26: return "MAX(" + expr(d) + "," + expr(d) + ")";
      case 27: return "MIN(" + expr(d) + "," + expr(d) + ")";
      case 28: return "ABS(" + expr(d) + ")";
      case 29: return "DMA(" + expr(d) + ",0." + std::to_string(pick(1, 9)) + ")";
      case 30: return "EXPMA(" + expr(d) + "," + std::to_string(pick(1, 30)) + ")";
      case 31: return "MEMA(" + expr(d) + "," + std::to_string(pick(1, 30)) + ")";
      case 32: return "SUMBARS(V," + std::to_string(pick(100, 5000)) + ")";
      case 33: return "BACKSET(" + cond(d) + "," + std::to_string(pick(1, 5)) + ")";
      case 34: return "FILTER(" + cond(d) + "," + std::to_string(pick(1, 5)) + ")";
      case 35: return "ZIG(3," + std::to_string(pick(1, 10)) + ")";
      case 36: return "PEAK(3," + std::to_string(pick(1, 10)) + ",1)";
      case 37: return "TROUGHBARS(2," + std::to_string(pick(1, 10)) + ",2)";
      case 38: return "SAR(2," + std::to_string(pick(2, 10)) + ",20)";
      case 39: {
        static const char* dev[] = {"VAR", "VARP", "STDP", "DEVSQ"};
        return std::string(dev[pick(0, 3)]) + "(" + expr(d) + "," + std::to_string(pick(1, 20)) + ")";
      }
      case 40: return "EXPMEMA(" + expr(d) + "," + window() + ")";
      default: return "NOT(" + cond(d) + ")";
    }
  }

  std::mt19937 m_rng;
  std::vector<std::string> m_vars;
};

FormerBars randomBars(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> step(-40, 40), spread(0, 30), vol(1, 5000);
  FormerBars b;
  // A divisor of 128 keeps prices exact binary fractions, so window sums of prices are exact in
  // either order and ties (MA(C,11)=20) come out the same in both evaluators; sums of derived,
  // inexact values may still differ in the last bits (see close()).
  b.priceDivisor = 128;
  int price = 2000;
  int64_t t = fromChinaTime(2021, 3, 1, 15);
  for (size_t i = 0; i < n; ++i, t += 86400) {
    const int open = price;
    price = std::max(100, price + step(rng));
    const int high = std::max(open, price) + spread(rng), low = std::max(1, std::min(open, price) - spread(rng));
    b.push(t, open, high, low, price, vol(rng));
  }
  return b;
}

// Equal as floats, or within 1e-6 relative: sliding window sums (MA, SUM, EXPMEMA with a fixed N)
// add and subtract instead of rescanning, so the last bits of the double may differ.
bool close(float a, float b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  const double scale = std::max({std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)), 1.0});
  return std::fabs(static_cast<double>(a) - b) <= 1e-6 * scale;
}

// The one parameter N of a generated formula: 2..8 by the seed.
float generatedN(uint32_t seed) { return static_cast<float>(seed % 7 + 2); }

// A generated formula compiled with its parameter N.
::testing::AssertionResult compileGenerated(FormerCode& code, const std::string& source, uint32_t seed) {
  FormerParam p = FormerParam::freeSlot();
  std::memcpy(p.name, "N", 1);
  p.defaultValue = p.value = generatedN(seed);
  code.setParam(0, p);
  CompileReport report;
  if (compileFormula(code, source, report, 30)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << source << report.text();
}

TEST(FormerFastPath, EqualsTheLiteralWalkOnRandomFormulas) {
  const FormerBars bars = randomBars(7, 160);
  const size_t n = bars.size();
  int compared = 0, differing = 0;
  std::string firstDifference;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const std::string source = FormulaGenerator(seed).formula();
    FormerCode code;
    ASSERT_TRUE(compileGenerated(code, source, seed));
    FormerInterpreter fast;
    FormerLiteralEvaluator lit;
    ASSERT_TRUE(fast.prepare(code, "R"));
    ASSERT_TRUE(lit.prepare(code, {generatedN(seed)}));
    FormerInput input;
    input.legs[0] = &bars;
    input.capital = 100;
    // The same schedule for both: a whole calculation, then bars added one and two at a time.
    for (const auto& [end, last] : std::vector<std::pair<size_t, size_t>>{{0, n - 3}, {n - 4, n - 2}, {n - 2, n}}) {
      ASSERT_EQ(fast.calculate(input, end, last), last);
      lit.calculate(input, end, last);
    }
    // Bars arriving in pieces one after another give the whole calculation's values, also with
    // the functions that redraw history (the zigzag family) or look ahead (BACKSET).
    FormerInterpreter pieces;
    ASSERT_TRUE(pieces.prepare(code, "R"));
    for (size_t at = 0, step = 1; at < n; at += step, step = step * 3 % 41 + 1)
      ASSERT_EQ(pieces.calculate(input, at, std::min(n, at + step)), std::min(n, at + step));
    for (size_t o = 0; o < fast.outputs().size(); ++o) {
      if (fast.outputs()[o].kind & kOutDrawing) continue;
      for (size_t i = 0; i < n; ++i) {
        ++compared;
        const float expected = lit.buffers()[o][i];
        const bool same = close(fast.values(o)[i], expected) && close(pieces.values(o)[i], expected);
        if (!same && ++differing == 1) {
          std::ostringstream s;
          s << source << "line " << o << " bar " << i << ": fast " << fast.values(o)[i] << " in pieces "
            << pieces.values(o)[i] << " literal " << expected;
          firstDifference = s.str();
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared << "; first:\n" << firstDifference;
}

// A long history is calculated in slices as a wavefront (statements lagging behind the ones they
// read); random formulas over enough bars for several slices give what the same bars give when
// they arrive in pieces short enough to be calculated in one go.
TEST(FormerFastPath, SlicedHistoryEqualsTheSameBarsInPieces) {
  const FormerBars bars = randomBars(13, 30000);
  const size_t n = bars.size();
  int differing = 0;
  std::string firstDifference;
  for (uint32_t seed = 500; seed < 560; ++seed) {
    const std::string source = FormulaGenerator(seed).formula();
    if (std::regex_search(source, std::regex("ZIG|PEAK|TROUGH|SAR|BACKSET|COST|WINNER|SUMBARS"))) continue;
    FormerCode code;
    ASSERT_TRUE(compileGenerated(code, source, seed));
    FormerInterpreter sliced, pieces;
    ASSERT_TRUE(sliced.prepare(code, "R"));
    ASSERT_TRUE(pieces.prepare(code, "R"));
    FormerInput input;
    input.legs[0] = &bars;
    ASSERT_EQ(sliced.calculate(input, 0, n), n);
    for (const auto& [end, last] : std::vector<std::pair<size_t, size_t>>{{0, 9000}, {9000, 21000}, {21000, n}})
      ASSERT_EQ(pieces.calculate(input, end, last), last);
    for (size_t o = 0; o < sliced.outputs().size(); ++o) {
      if (sliced.outputs()[o].kind & kOutDrawing) continue;
      for (size_t i = 0; i < n; ++i)
        if (!close(sliced.values(o)[i], pieces.values(o)[i]) && ++differing == 1) {
          std::ostringstream out;
          out << source << "line " << o << " bar " << i << ": sliced " << sliced.values(o)[i] << " in pieces " << pieces.values(o)[i];
          firstDifference = out.str();
        }
    }
  }
  EXPECT_EQ(differing, 0) << firstDifference;
}

// Long histories are calculated in slices; the system indicators and a heavy formula over enough
// bars for many slices (with a window reaching back across slice boundaries) equal the literal walk.
TEST(FormerFastPath, LongHistoryEqualsTheLiteralWalk) {
  const FormerBars bars = randomBars(11, 26000);
  const size_t n = bars.size();
  const char* const formulas[] = {
      "DIFF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIFF,9);MACD:2*(DIFF-DEA),COLORSTICK;",
      "RSV:=(CLOSE-LLV(LOW,9))/(HHV(HIGH,9)-LLV(LOW,9))*100;K:SMA(RSV,3,1);D:SMA(K,3,1);J:3*K-2*D;",
      "BOLL:MA(CLOSE,20);UB:BOLL+2*STD(CLOSE,20);LB:BOLL-2*STD(CLOSE,20);",
      "LC:=REF(CLOSE,1);RSI1:SMA(MAX(CLOSE-LC,0),6,1)/SMA(ABS(CLOSE-LC),6,1)*100;",
      "A:=MA(C,60);B:=HHV(H,60);D:=LLV(L,60);E:=COUNT(C>REF(C,1),60);X:(C-D)/(B-D)*100+E;Y:BARSLAST(CROSS(C,A));"
      "Z:HHVBARS(C,30)+LLVBARS(C,30)+BARSCOUNT(C)+FILTER(C>O,3);",
      "AD1:AVEDEV(C,30);SD1:STD(H-L,40);VP1:VARP(C,100)+DEVSQ(O,7);AW1:AVEDEV(IF(C>O,C,DRAWNULL),50);",
  };
  for (const char* source : formulas) {
    FormerCode code;
    CompileReport report;
    ASSERT_TRUE(compileFormula(code, source, report, 30)) << source << report.text();
    FormerInterpreter fast;
    FormerLiteralEvaluator lit;
    ASSERT_TRUE(fast.prepare(code, "R"));
    ASSERT_TRUE(lit.prepare(code, {}));
    FormerInput input;
    input.legs[0] = &bars;
    ASSERT_EQ(fast.calculate(input, 0, n), n);
    lit.calculate(input, 0, n);
    for (size_t o = 0; o < fast.outputs().size(); ++o) {
      size_t bad = 0, first = n;
      for (size_t i = 0; i < n; ++i)
        if (!close(fast.values(o)[i], lit.buffers()[o][i]) && bad++ == 0) first = i;
      EXPECT_EQ(bad, 0u) << source << " line " << o << " first at bar " << first << ": fast "
                         << (first < n ? fast.values(o)[first] : 0) << " literal " << (first < n ? lit.buffers()[o][first] : 0);
    }
  }
}

}  // namespace
}  // namespace qz
