#pragma once
// The indicator formula interpreter: Prepare() once per formula, Calculate(end, last) whenever
// bars are added or change. The calls of a statement are computed as whole columns over the bars:
// window functions slide (sums, counts, block runs or monotonic queues for the extremes),
// recursive ones continue from the previous bar's value in their call's column (the fixed-window
// ones of a statement side by side). The operators and the calls that only read their own bar
// (IF, MAX, ABS, ...) then run over cache-sized blocks of bars, so no intermediate column is
// written; plain statements are evaluated where they are read, and a line is read from its float
// buffer. A long history is calculated in slices, each continuing from the one before like a new
// bar, so what a statement writes is still in the cache when the next one reads it. The literal
// tree walk in FormerLiteralEvaluator defines the values; the tests compare the two.
//
// Value conventions: doubles inside, float buffers, kFormerInvalid for "no value", truth is 1.0.
#include "former/former_bars.h"
#include "former/former_column.h"
#include "former/former_program.h"
#include "former/former_series.h"
#include "former/former_window_stats.h"
#include "platform/packed.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// One bar of a drawing function's line: DRAWTEXT/DRAWICON (flag 1 when drawn, price),
// STICKLINE (flag 1 + 0x10, two prices), PARTLINE (flag = 1 + pair index, price, colour).
struct QZ_PACKED FormerDrawRecord {
  uint8_t flag = 0;
  unsigned char first[4]{};
  unsigned char second[4]{};

  float price() const { float f; std::memcpy(&f, first, 4); return f; }
  float price2() const { float f; std::memcpy(&f, second, 4); return f; }
  int32_t colour() const { int32_t c; std::memcpy(&c, second, 4); return c; }
  void setPrice(float f) { std::memcpy(first, &f, 4); }
  void setPrice2(float f) { std::memcpy(second, &f, 4); }
  void setColour(int32_t c) { std::memcpy(second, &c, 4); }
};
static_assert(sizeof(FormerDrawRecord) == 9);

// Where the lines' colours come from: the palette position of the first indicator colour (id 49,
// or id 144 in the alternative colour mode), the two fixed positions of the volume-histogram mode
// (ids 67 and 66) and the colours saved with the chart (-1: none), one per visible line.
struct FormerColourSetup {
  int firstPosition = -1;
  std::array<int, 2> volFsPositions{-1, -1};
  std::vector<int32_t> savedColours;
};

class FormerInterpreter {
public:
  // False when the block cannot be evaluated. `params` are the six current parameter values.
  bool prepare(const FormerCode& code, std::string_view formulaName, const FormerColourSetup& colours,
               const std::array<float, 6>& params);
  // The parameter values of the block itself.
  bool prepare(const FormerCode& code, std::string_view formulaName, const FormerColourSetup& colours = {});

  // Requires end < last <= bars of the main leg; fills bars end..last-1 and returns last (0 when
  // the request is out of range).
  size_t calculate(const FormerInput& input, size_t end, size_t last);

  FormerMode mode() const { return m_mode; }
  // The palette had no indicator colour: lines take the fallback colour instead.
  bool colourFallback() const { return m_colourFallback; }
  const std::vector<FormerOutputDescriptor>& outputs() const { return m_program.outputs; }
  const std::vector<float>& values(size_t output) const { return m_buffers[output]; }
  const std::vector<FormerDrawRecord>& records(size_t output) const { return m_records[output]; }
  // Extra Y boundaries copied from the block's header.
  const std::vector<float>& yBounds() const { return m_yBounds; }
  const FormerProgram& program() const { return m_program; }
  FormerDiagnostics& diagnostics() { return m_diag; }

private:
  // A column argument: a whole column (indexed by bar) or one value for every bar.
  struct ArgView {
    const double* p = nullptr;
    const float* f = nullptr;  // a line without a column of doubles: its float buffer
    const int32_t* xi = nullptr;  // a price or volume series read from the bars (divided by scale)
    double scale = 1;
    double s = 0;
    bool isStatic = false;  // a number, parameter or constant statement
    double at(size_t i) const { return p ? p[i] : f ? f[i] : xi ? xi[i] / scale : s; }
  };
  struct CallState {
    FormerColumn<double> y;
    long mark = -1;  // function-specific position (first valid bar, ...)
    FormerZigzag zig;
    std::vector<double> scratch;  // window extremes: prefix and suffix runs of each block
  };
  // One fixed-window recurrence (EMA, EXPMA, SMA, MEMA) whose tight loop is still to run from t0:
  // the calls of one statement run side by side, so their dependency chains overlap.
  struct Recurrence {
    enum Form { Ema, Sma, Mema } form = Ema;
    double* y = nullptr;
    const double* x = nullptr;
    const float* xf = nullptr;  // the argument is a line's float buffer instead
    const int32_t* xi = nullptr;  // or a series of the bars, divided by scale
    double scale = 1;
    double alpha = 0, m = 0, c = 0, d = 1;
    size_t t0 = 0, t1 = 0;  // the bars still to run
  };
  // A block operand: elements b0..b1-1 from p[0], or one value.
  struct Operand {
    const double* p = nullptr;
    double s = 0;
  };

  ArgView arg(const FormerProgramNode& n, size_t k, size_t from, size_t last);
  // Like arg(), but a price or volume series is read from the bars without a column.
  ArgView seriesArg(const FormerProgramNode& n, size_t k, size_t from, size_t last);
  const double* leafColumn(const TypedValue& v, size_t from, size_t last);
  const FormerColumn<double>& statementColumn(int statement) const;
  // Computes every call of the operator tree under `node` for bars from..last-1.
  void prepareCalls(int node, size_t from, size_t last);
  // The tree's values for bars b0..b1-1 (b1 - b0 <= kBlock); an operator writes into `into` when given.
  Operand evalBlock(int node, size_t b0, size_t b1, double* into = nullptr);
  double* blockTemp();
  // A statement's values for the block as an operator reads them.
  Operand statementBlock(int statement, size_t b0, size_t b1);
  // Calls that depend on their own bar only (and CROSS on the bar before): computed per block.
  bool elementWise(const FormerProgramNode& n);
  Operand callBlock(const FormerProgramNode& n, size_t b0, size_t b1);
  void callColumn(int node, size_t from, size_t last, std::vector<Recurrence>* defer = nullptr);
  void windowColumn(const FormerProgramNode& n, CallState& st, size_t from, size_t last);
  void drawColumn(const FormerProgramStatement& st, size_t out, size_t from, size_t last);
  void specialMode(size_t from, size_t last);
  // Runs m_recurrences over their bars t0..t1-1, side by side where they can.
  void runRecurrences();
  static void stepRecurrence(const Recurrence& r, size_t from, size_t to);
  template <size_t K>
  static void lockstep(Recurrence* r, size_t from, size_t to);
  void findSharedWork();
  // The wavefront levels of the statements for calculateSlices.
  void findLevels();
  bool sliceable() const;
  void calculateSlices(size_t end, size_t last);
  // Whether a statement is computed into its own column or buffer (else read where it is used).
  bool computed(size_t s) const;
  // A statement's window and whole-series calls for bars end..last-1 (its fixed-window
  // recurrences are left in m_recurrences), then its element-wise tree into its column or buffer.
  void statementCalls(size_t s, size_t end, size_t last);
  void statementBlocks(size_t s, size_t end, size_t last);
  bool sameTree(int a, int b) const;

  FormerProgram m_program;
  FormerDiagnostics m_diag;
  FormerMode m_mode = FormerMode::Normal;
  bool m_colourFallback = false;
  std::vector<float> m_yBounds;
  std::vector<std::vector<float>> m_buffers;
  std::vector<std::vector<FormerDrawRecord>> m_records;
  std::vector<FormerColumn<double>> m_columns;  // per statement: its value as references see it
  std::vector<CallState> m_calls;
  FormerWindowStats m_windowStats;  // the statistics family's working space, shared by its calls
  struct LeafColumn {
    FormerColumn<double> values;
    size_t filled = 0;  // bars 0..filled-1 hold this calculation's values
  };
  std::map<std::tuple<uint16_t, int32_t, int32_t>, LeafColumn> m_leaves;
  // Identical calls (same function, same argument entries) share the first one's column.
  std::vector<int> m_sameAs;
  // Statements whose tree equals an earlier one's read that statement's column (-1: own column).
  std::vector<int> m_statementAlias;
  std::vector<uint8_t> m_referenced;
  std::vector<uint8_t> m_column;  // the statement keeps a column of doubles
  std::vector<Operand> m_inline;  // a plain statement's values in the current block
  std::vector<uint64_t> m_inlineStamp;
  uint64_t m_blockStamp = 0;
  static constexpr size_t kBlock = 512;
  std::vector<std::vector<double>> m_blockTemps;
  size_t m_blockTop = 0;
  std::vector<Recurrence> m_recurrences;
  std::vector<size_t> m_level;  // per statement: its lag in slices behind the first statements
  size_t m_maxLevel = 0;
  static constexpr size_t kSlice = 8192;
  bool m_sliceable = false;
  const FormerInput* m_input = nullptr;
  size_t m_last = 0;
  size_t m_want = 0;  // the bars the current calculation ends at: the room columns grow to
};

}  // namespace qz
