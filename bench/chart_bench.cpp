// The chart data's hot paths with the figures they must reach: loading a 50,000-record day file
// and merging a ten-day answer (2 ms), week and month bars from 50,000 days (2 ms), one million
// one-minute bars into 5-minute, 60-minute and day bars (30 ms), and the last bar of every
// period updated from one quote (1 µs).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "chart/day_file.h"
#include "chart/long_history.h"
#include "chart/period_aggregation.h"
#include "platform/china_time.h"
#include "platform/file_util.h"

namespace qz {
namespace {

constexpr int32_t kOffset = 4 * 3600;

// `count` bars `step` seconds apart; 50,000 day bars are spaced a little closer than a day so
// that their times stay within 32 bits.
std::vector<KLineBar> bars(size_t count, int64_t first, int64_t step) {
  std::vector<KLineBar> out(count);
  for (size_t i = 0; i < count; ++i) {
    const int32_t p = 3000 + static_cast<int32_t>((i * 7919) % 200);
    out[i] = KLineBar{static_cast<int32_t>(first + static_cast<int64_t>(i) * step), p, p + 5, p - 5, p + 1,
                      static_cast<int32_t>(10 + i % 50), static_cast<int32_t>(1000 + i % 30)};
  }
  return out;
}

// Argument 1: a futures file (28-byte bars), 0: a securities file (40-byte records). The days
// must lie after 1970: a file of earlier days has no valid record, is not used, and would make
// the loop measure only a refusal (an earlier version of this benchmark started in 1902 and so
// measured nothing but the check of the last record).
void BM_DayFileLoadAndMerge(benchmark::State& state) {
  const bool futures = state.range(0) != 0;
  const auto folder = std::filesystem::temp_directory_path() / ("qz_chart_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / (futures ? "rb0010.day" : "600000.day");
  const int64_t first = fromChinaTime(1972, 1, 1);
  // Securities days are whole days: 50,000 of them would reach past 2037, so they are fewer.
  const auto file = futures ? bars(50000, first, 40000) : bars(20000, first, 86400);
  writeFileAtomic(path, dayFileBytes(file.data(), file.size(), futures, futures ? kOffset : 0));
  // The answer repeats the last five days and brings five new ones.
  const int64_t step = futures ? 40000 : 86400;
  std::vector<KLineBar> answer(file.end() - 5, file.end());
  for (int i = 1; i <= 5; ++i) {
    KLineBar b = file.back();
    b.time += static_cast<int32_t>(i * step);
    answer.push_back(b);
  }
  const LongHisInstrument instrument{futures, futures ? kOffset : 0, 3000};
  const int64_t now = static_cast<int64_t>(file.back().time) + 5 * step;
  for (auto _ : state) {
    LongHistory h;
    const int left = h.load(path, &instrument, now);
    if (left <= 0) {
      state.SkipWithError("the day file was not loaded");
      break;
    }
    h.merge(answer.data(), answer.size(), futures);
    benchmark::DoNotOptimize(h.longHisCount());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DayFileLoadAndMerge)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WeekAndMonthBars(benchmark::State& state) {
  const auto days = bars(50000, fromChinaTime(1972, 1, 1), 40000);
  const int64_t now = static_cast<int64_t>(days.back().time) + 86400;
  for (auto _ : state) {
    auto weeks = buildWeekMonthBars(days.data(), days.size(), false, false, now);
    auto months = buildWeekMonthBars(days.data(), days.size(), true, false, now);
    benchmark::DoNotOptimize(weeks);
    benchmark::DoNotOptimize(months);
  }
}
BENCHMARK(BM_WeekAndMonthBars)->Unit(benchmark::kMillisecond);

void BM_MillionMinuteBars(benchmark::State& state) {
  const auto minutes = bars(1000000, fromChinaTime(2020, 1, 1), 60);
  BarInstrument inst;
  inst.futures = true;
  inst.marketFlags = 2;
  inst.dayOffset = kOffset;
  std::vector<KLineBar> five, hour, day;
  for (auto _ : state) {
    aggregateBars(minutes.data(), minutes.size(), KLinePeriod::Minute5, 0, inst, five);
    aggregateBars(minutes.data(), minutes.size(), KLinePeriod::Minute60, 0, inst, hour);
    aggregateBars(minutes.data(), minutes.size(), KLinePeriod::Day, 0, inst, day);
    benchmark::DoNotOptimize(day.data());
  }
}
BENCHMARK(BM_MillionMinuteBars)->Unit(benchmark::kMillisecond);

void BM_LastBarOfEveryPeriod(benchmark::State& state) {
  constexpr KLinePeriod kPeriods[] = {KLinePeriod::CustomMinutes, KLinePeriod::Minute1,  KLinePeriod::Minute3,
                                      KLinePeriod::Minute5,       KLinePeriod::Minute15, KLinePeriod::Minute30,
                                      KLinePeriod::Minute60,      KLinePeriod::Minute120, KLinePeriod::Day,
                                      KLinePeriod::Week,          KLinePeriod::Month};
  BarInstrument inst;
  inst.futures = true;
  inst.marketFlags = 2;
  inst.dayOffset = kOffset;
  const int64_t t0 = fromChinaTime(2025, 3, 5, 10, 0);
  std::vector<std::vector<KLineBar>> series(std::size(kPeriods));
  std::vector<LastBarUpdater> updaters(std::size(kPeriods));
  for (auto& s : series) s.reserve(4096);
  BarQuote q;
  q.open = q.high = q.low = q.last = 3000;
  q.openInterest = 100;
  uint32_t step = 0;
  for (auto _ : state) {
    // A trade every second; one quote updates all eleven periods.
    ++step;
    q.time = static_cast<int32_t>(t0 + step % 3600);
    q.last = 3000 + static_cast<int32_t>(step % 7);
    q.volume = step;
    for (size_t i = 0; i < std::size(kPeriods); ++i) {
      benchmark::DoNotOptimize(updaters[i].update(series[i], 0, kPeriods[i], 10, inst, q));
    }
  }
}
BENCHMARK(BM_LastBarOfEveryPeriod)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace qz
