// The formula interpreter against hand-written loops computing the same lines, over 1,000,000
// bars: whole history, and one bar added then recalculated (incremental).
#include "former/compile_report.h"
#include "former/former_interpreter.h"
#include "former/formula_parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace {

using namespace qz;
constexpr size_t kBars = 1000000;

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

std::vector<double> closes(const std::vector<int32_t>& v) {
  std::vector<double> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] / 100.0;
  return out;
}

const char* const kMacd = "DIFF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIFF,9);MACD:2*(DIFF-DEA),COLORSTICK;";
const char* const kKdj =
    "RSV:=(CLOSE-LLV(LOW,9))/(HHV(HIGH,9)-LLV(LOW,9))*100;K:SMA(RSV,3,1);D:SMA(K,3,1);J:3*K-2*D;";
const char* const kBoll = "BOLL:MA(CLOSE,20);UB:BOLL+2*STD(CLOSE,20);LB:BOLL-2*STD(CLOSE,20);";
const char* const kRsi = "LC:=REF(CLOSE,1);RSI1:SMA(MAX(CLOSE-LC,0),6,1)/SMA(ABS(CLOSE-LC),6,1)*100;";
const char* const kHeavy =
    "A:=MA(C,250);B:=HHV(H,250);D:=LLV(L,250);E:=COUNT(C>REF(C,1),250);"
    "X:(C-D)/(B-D)*100+E;Y:BARSLAST(CROSS(C,A));";

FormerInterpreter prepared(const char* source) {
  FormerCode code;
  CompileReport report;
  if (!compileFormula(code, source, report, 30)) std::abort();
  FormerInterpreter in;
  in.prepare(code, "BENCH");
  return in;
}

void wholeHistory(benchmark::State& state, const char* source) {
  FormerInterpreter in = prepared(source);
  FormerInput input;
  input.legs[0] = &bars();
  for (auto _ : state) {
    in.calculate(input, 0, kBars);
    benchmark::DoNotOptimize(in.values(0).data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void oneBar(benchmark::State& state, const char* source) {
  FormerInterpreter in = prepared(source);
  FormerInput input;
  input.legs[0] = &bars();
  in.calculate(input, 0, kBars - 1);
  for (auto _ : state) {
    in.calculate(input, kBars - 1, kBars);
    benchmark::DoNotOptimize(in.values(0).data());
  }
}

// ---- hand-written loops: the same lines, float buffers, the same warm-up

void emaInto(const std::vector<double>& x, size_t first, int n, std::vector<double>& y) {
  const size_t seed = first + static_cast<size_t>(n) - 1;
  double s = 0;
  for (size_t i = first; i <= seed; ++i) s += x[i];
  y[seed] = s / n;
  for (size_t i = seed + 1; i < x.size(); ++i) y[i] = y[i - 1] + 2.0 / (n + 1) * (x[i] - y[i - 1]);
}

void handMacd(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close);
  std::vector<double> e12(kBars), e26(kBars), diff(kBars), dea(kBars);
  std::vector<float> out(kBars);
  for (auto _ : state) {
    emaInto(c, 0, 12, e12);
    emaInto(c, 0, 26, e26);
    for (size_t i = 25; i < kBars; ++i) diff[i] = static_cast<float>(e12[i] - e26[i]);
    emaInto(diff, 25, 9, dea);
    for (size_t i = 33; i < kBars; ++i) out[i] = static_cast<float>(2 * (diff[i] - static_cast<float>(dea[i])));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void handKdj(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close), h = closes(bars().high), l = closes(bars().low);
  std::vector<double> rsv(kBars), k(kBars), d(kBars);
  std::vector<float> j(kBars);
  for (auto _ : state) {
    std::deque<size_t> hq, lq;
    for (size_t i = 0; i < kBars; ++i) {
      while (!hq.empty() && h[hq.back()] <= h[i]) hq.pop_back();
      while (!lq.empty() && l[lq.back()] >= l[i]) lq.pop_back();
      hq.push_back(i);
      lq.push_back(i);
      if (hq.front() + 9 <= i) hq.pop_front();
      if (lq.front() + 9 <= i) lq.pop_front();
      const double hh = h[hq.front()], ll = l[lq.front()];
      rsv[i] = hh == ll ? 0 : (c[i] - ll) / (hh - ll) * 100;
    }
    k[9] = rsv[9];
    for (size_t i = 10; i < kBars; ++i) k[i] = (rsv[i] + 2 * k[i - 1]) / 3;
    d[10] = k[10];
    for (size_t i = 11; i < kBars; ++i) d[i] = (k[i] + 2 * d[i - 1]) / 3;
    for (size_t i = 10; i < kBars; ++i) j[i] = static_cast<float>(3 * k[i] - 2 * d[i]);
    benchmark::DoNotOptimize(j.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

void handBoll(benchmark::State& state) {
  const std::vector<double> c = closes(bars().close);
  std::vector<float> mid(kBars), ub(kBars), lb(kBars);
  for (auto _ : state) {
    double s = 0;
    for (size_t i = 0; i < kBars; ++i) {
      s += c[i];
      if (i >= 20) s -= c[i - 20];
      if (i < 19) continue;
      const double m = s / 20;
      double q = 0;
      for (size_t k = i - 19; k <= i; ++k) q += (c[k] - m) * (c[k] - m);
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
    std::deque<size_t> hq, lq;
    double s = 0;
    int ups = 0;
    long lastCross = -1;
    double prevMa = 0;
    for (size_t i = 0; i < kBars; ++i) {
      while (!hq.empty() && h[hq.back()] <= h[i]) hq.pop_back();
      while (!lq.empty() && l[lq.back()] >= l[i]) lq.pop_back();
      hq.push_back(i);
      lq.push_back(i);
      if (hq.front() + 250 <= i) hq.pop_front();
      if (lq.front() + 250 <= i) lq.pop_front();
      s += c[i];
      ups += i > 0 && c[i] > c[i - 1];
      if (i >= 250) {
        s -= c[i - 250];
        ups -= c[i - 250] > c[i - 251];
      }
      if (i < 249) continue;
      const double ma = s / 250, hh = h[hq.front()], ll = l[lq.front()];
      x[i] = static_cast<float>(hh == ll ? ups : (c[i] - ll) / (hh - ll) * 100 + ups);
      if (i >= 250 && prevMa > c[i - 1] && !(ma > c[i])) lastCross = static_cast<long>(i);
      y[i] = static_cast<float>(lastCross < 0 ? 0 : static_cast<long>(i) - lastCross + 1);
      prevMa = ma;
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBars));
}

}  // namespace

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
BENCHMARK_CAPTURE(oneBar, MACD, kMacd)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, KDJ, kKdj)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, BOLL, kBoll)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, RSI, kRsi)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oneBar, Heavy, kHeavy)->Unit(benchmark::kMicrosecond);
