// The formula interpreter against hand-written loops computing the same lines, over 1,000,000
// bars: whole history (recalculated, and the first calculation of a new interpreter), and one bar
// added then recalculated (incremental).
#include "former/compile_report.h"
#include "former/former_interpreter.h"
#include "former/formula_parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace qz;
// A million one-minute bars, shared by the interpreter runs and the hand loops.
constexpr size_t kBars = 1000000;

// Built once, on the first call, by the static initializer; every benchmark then reads the same
// series. Seed 5 fixes the walk: it starts at 300000, moves -50..50 per bar with a floor of 1000,
// puts high and low 0..40 beyond open and close, and draws volume from 1..10000.
const FormerBars& bars() {
  static const FormerBars b = [] {
    FormerBars out;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> step(-50, 50), spread(0, 40), vol(1, 10000);
    int price = 300000;
    for (size_t i = 0; i < kBars; ++i) {
      const int open = price;
      price = std::max(1000, price + step(rng));
      out.push(static_cast<int64_t>(1600000000 + 60 * i), open, std::max(open, price) + spread(rng),
               std::min(open, price) - spread(rng), price, vol(rng));
    }
    return out;
  }();
  return b;
}

// The hand loops work on prices divided by 100 as doubles; for example, 300000 becomes 3000.0.
std::vector<double> closes(const std::vector<int32_t>& v) {
  std::vector<double> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] / 100.0;
  return out;
}

// The numbers are written into the source, so prepared needs no parameter slots.
const char* const kMacd = "DIFF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIFF,9);MACD:2*(DIFF-DEA),COLORSTICK;";
const char* const kKdj =
    "RSV:=(CLOSE-LLV(LOW,9))/(HHV(HIGH,9)-LLV(LOW,9))*100;K:SMA(RSV,3,1);D:SMA(K,3,1);J:3*K-2*D;";
const char* const kBoll = "BOLL:MA(CLOSE,20);UB:BOLL+2*STD(CLOSE,20);LB:BOLL-2*STD(CLOSE,20);";
const char* const kRsi = "LC:=REF(CLOSE,1);RSI1:SMA(MAX(CLOSE-LC,0),6,1)/SMA(ABS(CLOSE-LC),6,1)*100;";
// Five 250-bar windows at once (average, highest, lowest and a count of up bars), plus a cross and
// the number of bars since it.
const char* const kHeavy =
    "A:=MA(C,250);B:=HHV(H,250);D:=LLV(L,250);E:=COUNT(C>REF(C,1),250);"
    "X:(C-D)/(B-D)*100+E;Y:BARSLAST(CROSS(C,A));";
// The statistics family over a short and a long window: the cost per bar should not grow with it.
const char* const kStd20 = "S:STD(CLOSE,20);";
const char* const kStd250 = "S:STD(CLOSE,250);";
const char* const kAveDev20 = "S:AVEDEV(CLOSE,20);";
const char* const kAveDev250 = "S:AVEDEV(CLOSE,250);";
const char* const kAveDev2000 = "S:AVEDEV(CLOSE,2000);";

// Compiles source into a new code block and prepares a fresh interpreter with it. A failed compile
// aborts the whole program, because every run after it would measure nothing.
FormerInterpreter prepared(const char* source) {
  FormerCode code;
  CompileReport report;
  if (!compileFormula(code, source, report, 30)) std::abort();
  FormerInterpreter in;
  in.prepare(code, "BENCH");
  return in;
}

// All bars again with the columns of an earlier calculation in place (a chart recalculating from
// its first bar); the first calculation is done before the clock starts, as the hand loops
// allocate their buffers before it.
void wholeHistory(benchmark::State& state, const char* source) {
  FormerInterpreter in = prepared(source);
  FormerInput input;
  input.legs[0] = &bars();
  // This first full calculation is not timed; the loop then repeats it with the columns already
  // allocated.
  in.calculate(input, 0, kBars);
  for (auto _ : state) {
    in.calculate(input, 0, kBars);
    benchmark::DoNotOptimize(in.values(0).data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

// A formula attached to a chart of all bars: a new interpreter's first calculation, its columns
// allocated and their pages touched for the first time.
void firstCalculation(benchmark::State& state, const char* source) {
  FormerInput input;
  input.legs[0] = &bars();
  for (auto _ : state) {
    // Compiling and preparing happen inside the timed loop here, so their cost is part of the
    // figure.
    FormerInterpreter in = prepared(source);
    in.calculate(input, 0, kBars);
    benchmark::DoNotOptimize(in.values(0).data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void oneBar(benchmark::State& state, const char* source) {
  FormerInterpreter in = prepared(source);
  FormerInput input;
  input.legs[0] = &bars();
  // Bars 0 to kBars-2 are calculated before timing. Each iteration then works out only the range
  // [kBars-1, kBars), which is the same last bar every time.
  in.calculate(input, 0, kBars - 1);
  for (auto _ : state) {
    in.calculate(input, kBars - 1, kBars);
    benchmark::DoNotOptimize(in.values(0).data());
  }
}

// ---- hand-written loops: the same lines, float buffers, the same warm-up, one pass each the
// way a careful programmer would write them (the EMA chains of MACD side by side, ring-buffer
// monotonic queues for the extremes).

// Indices of the bars that can still be the window's extreme, best in front, in a ring.
class ExtremeQueue {
public:
  // The ring's capacity is the smallest power of two of at least n+1: n=9 gives 16 and n=250 gives
  // 256. Masking with c-1 then wraps the head and tail counters, which only ever increase. n+1
  // slots are needed because a new index is stored before the out-of-window front is dropped.
  explicit ExtremeQueue(size_t n) : m_n(n) {
    size_t c = 1;
    while (c < n + 1) c <<= 1;
    m_ring.resize(c);
    m_mask = c - 1;
  }
  // Adds bar i and returns the extreme of the window of n bars ending there.
  template <bool High>
  double push(const double* v, size_t i) {
    while (m_tail != m_head && (High ? v[m_ring[(m_tail - 1) & m_mask]] <= v[i] : v[m_ring[(m_tail - 1) & m_mask]] >= v[i])) --m_tail;
    // The loop above has already dropped every back entry the new value matches or beats. After
    // adding i at the back, the values from front to back therefore strictly decrease for High and
    // strictly increase for lows.
    m_ring[m_tail++ & m_mask] = i;
    // The front drops out once it is n bars old. One check is enough if calls come with i = 0, 1,
    // 2, ..., because the front can then be at most one bar out. For example, with n=9 at i=9,
    // index 0 leaves.
    if (m_ring[m_head & m_mask] + m_n <= i) ++m_head;
    return v[m_ring[m_head & m_mask]];
  }

private:
  std::vector<size_t> m_ring;
  size_t m_n, m_mask = 0, m_head = 0, m_tail = 0;
};

// The mean over both ends inclusive; it seeds each EMA with a simple average.
double meanOf(const double* x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i <= to; ++i) s += x[i];
  return s / static_cast<double>(to - from + 1);
}

void handMacd(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close);
  std::vector<float> diff(kBars), dea(kBars), macd(kBars);
  // Each EMA factor is 2/(n+1): 12 gives 2/13, 26 gives 2/27 and 9 gives 2/10.
  const double a12 = 2.0 / 13, a26 = 2.0 / 27, a9 = 2.0 / 10;
  for (auto _ : state) {
    // The short EMA starts at bar 11 as the mean of closes 0..11 and is advanced to bar 25. The
    // long one starts at bar 25 as the mean of closes 0..25, so the first DIFF is at bar 25.
    double e12 = meanOf(c.data(), 0, 11);
    for (size_t i = 12; i <= 25; ++i) e12 += a12 * (c[i] - e12);
    double e26 = meanOf(c.data(), 0, 25);
    diff[25] = static_cast<float>(e12 - e26);
    // d holds DIFF at bars 25..33. Their mean seeds DEA at bar 33, the first bar where MACD has a
    // value.
    double d[9];
    d[0] = diff[25];
    for (size_t i = 26; i <= 33; ++i) {
      e12 += a12 * (c[i] - e12);
      e26 += a26 * (c[i] - e26);
      d[i - 25] = diff[i] = static_cast<float>(e12 - e26);
    }
    double e9 = meanOf(d, 0, 8);
    dea[33] = static_cast<float>(e9);
    // DIFF is widened from its float, so MACD uses the same rounded inputs that the columns store.
    macd[33] = static_cast<float>(2 * (static_cast<double>(diff[33]) - dea[33]));
    for (size_t i = 34; i < kBars; ++i) {
      e12 += a12 * (c[i] - e12);
      e26 += a26 * (c[i] - e26);
      const float df = static_cast<float>(e12 - e26);
      e9 += a9 * (df - e9);
      const float de = static_cast<float>(e9);
      diff[i] = df;
      dea[i] = de;
      macd[i] = static_cast<float>(2 * (static_cast<double>(df) - de));
    }
    benchmark::DoNotOptimize(macd.data());
    benchmark::DoNotOptimize(dea.data());
    benchmark::DoNotOptimize(diff.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void handKdj(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close), h = closes(bars().high), l = closes(bars().low);
  std::vector<float> k(kBars), d(kBars), j(kBars);
  for (auto _ : state) {
    ExtremeQueue hq(9), lq(9);
    double kv = 0, dv = 0;
    for (size_t i = 0; i < kBars; ++i) {
      const double hh = hq.push<true>(h.data(), i), ll = lq.push<false>(l.data(), i);
      // RSV is 0 when the 9-bar high equals the low, and it is rounded through float to match a
      // float column.
      const double rsv = static_cast<float>(hh == ll ? 0 : (c[i] - ll) / (hh - ll) * 100);
      if (i < 9) continue;
      // K starts at bar 9 with the raw RSV. After that, SMA(x,3,1) works as (x + 2*previous)/3; D
      // follows one bar later in the same way.
      kv = i == 9 ? rsv : (rsv + 2 * kv) / 3;
      const float kf = static_cast<float>(kv);
      k[i] = kf;
      if (i < 10) continue;
      dv = i == 10 ? kf : (kf + 2 * dv) / 3;
      d[i] = static_cast<float>(dv);
      j[i] = static_cast<float>(3.0 * kf - 2.0 * d[i]);
    }
    benchmark::DoNotOptimize(j.data());
    benchmark::DoNotOptimize(k.data());
    benchmark::DoNotOptimize(d.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void handBoll(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close);
  std::vector<float> mid(kBars), ub(kBars), lb(kBars);
  for (auto _ : state) {
    // s is the running sum of the last 20 closes: the close leaving the window is subtracted from
    // bar 20 onward. The bands start at bar 19.
    double s = 0;
    for (size_t i = 0; i < kBars; ++i) {
      s += c[i];
      if (i >= 20) s -= c[i - 20];
      if (i < 19) continue;
      const double m = s / 20;
      double q = 0;
      for (size_t k = i - 19; k <= i; ++k) q += (c[k] - m) * (c[k] - m);
      // The deviation is recomputed over the whole window on every bar, with divisor 19, that is
      // n-1.
      const double sd = std::sqrt(q / 19);
      mid[i] = static_cast<float>(m);
      ub[i] = static_cast<float>(mid[i] + 2 * sd);
      lb[i] = static_cast<float>(mid[i] - 2 * sd);
    }
    benchmark::DoNotOptimize(lb.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void handRsi(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close);
  std::vector<float> out(kBars);
  for (auto _ : state) {
    // The first value is at bar 2, from the single difference c[2]-c[1]; bars 0 and 1 stay 0.
    // After that, SMA(x,6,1) works as (x + 5*previous)/6, and the output is 0 while every move is
    // zero.
    double up = std::max(c[2] - c[1], 0.0), all = std::fabs(c[2] - c[1]);
    out[2] = static_cast<float>(all == 0 ? 0 : up / all * 100);
    for (size_t i = 3; i < kBars; ++i) {
      up = (std::max(c[i] - c[i - 1], 0.0) + 5 * up) / 6;
      all = (std::fabs(c[i] - c[i - 1]) + 5 * all) / 6;
      out[i] = static_cast<float>(all == 0 ? 0 : up / all * 100);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void handHeavy(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close), h = closes(bars().high), l = closes(bars().low);
  std::vector<float> x(kBars), y(kBars);
  for (auto _ : state) {
    ExtremeQueue hq(250), lq(250);
    double s = 0;
    int ups = 0;
    // lastCross stays -1 until the first cross; Y is 0 until then.
    long lastCross = -1;
    double prevMa = 0;
    for (size_t i = 0; i < kBars; ++i) {
      const double hh = hq.push<true>(h.data(), i), ll = lq.push<false>(l.data(), i);
      s += c[i];
      ups += i > 0 && c[i] > c[i - 1];
      if (i >= 250) {
        s -= c[i - 250];
        ups -= c[i - 250] > c[i - 251];
      }
      if (i < 249) continue;
      const double ma = s / 250;
      // When the 250-bar high equals the low, X is just the count of up bars.
      x[i] = static_cast<float>(hh == ll ? ups : (c[i] - ll) / (hh - ll) * 100 + ups);
      // A cross is counted when the previous close was under the previous average and the current
      // close is at or above the current one. Y is then 1 on that bar, 2 on the next, and so on.
      if (i >= 250 && prevMa > c[i - 1] && !(ma > c[i])) lastCross = static_cast<long>(i);
      y[i] = static_cast<float>(lastCross < 0 ? 0 : static_cast<long>(i) - lastCross + 1);
      prevMa = ma;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

}  // namespace

// Each interpreter run is registered beside its hand loop, so the two figures appear next to each
// other. The deviation formulas at 20, 250 and 2000 bars have no hand loop.
BENCHMARK_CAPTURE(wholeHistory, MACD, kMacd)->Unit(benchmark::kMillisecond);
BENCHMARK(handMacd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, KDJ, kKdj)->Unit(benchmark::kMillisecond);
BENCHMARK(handKdj)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, BOLL, kBoll)->Unit(benchmark::kMillisecond);
BENCHMARK(handBoll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, RSI, kRsi)->Unit(benchmark::kMillisecond);
BENCHMARK(handRsi)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, Heavy, kHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(handHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, STD20, kStd20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, STD250, kStd250)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, AVEDEV20, kAveDev20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, AVEDEV250, kAveDev250)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeHistory, AVEDEV2000, kAveDev2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstCalculation, MACD, kMacd)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstCalculation, KDJ, kKdj)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstCalculation, BOLL, kBoll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstCalculation, RSI, kRsi)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstCalculation, Heavy, kHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oneBar, MACD, kMacd)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, KDJ, kKdj)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, BOLL, kBoll)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, RSI, kRsi)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, Heavy, kHeavy)->Unit(benchmark::kMicrosecond);
