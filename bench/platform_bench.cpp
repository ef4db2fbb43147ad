// Costs of the platform layer on the paths every quote push and every page takes: posting and
// delivering window messages, GBK conversion of names, and profile lookups.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/gbk_text.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"

namespace {

// Summing wparam gives each delivered message an effect the optimiser cannot drop.
class CountingWindow : public qz::Window {
 public:
  using Window::Window;
  int64_t onMessage(const qz::Message& m) override {
    m_sum += m.wparam;
    return 0;
  }
  uint64_t m_sum = 0;
};

// Each iteration posts batch messages and drains them with one processPosted. With 1000 the sum
// grows by 0 + … + 999 = 499500 per iteration, and Arg(1) shows the fixed cost of a single drain.
void BM_PostAndDeliver(benchmark::State& state) {
  qz::ManualClock clock;
  qz::MessageLoop loop(clock);
  CountingWindow window(loop);
  const auto batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      qz::Message m;
      m.id = 1152;
      m.wparam = static_cast<uint64_t>(i);
      loop.post(window.handle(), std::move(m));
    }
    loop.processPosted();
  }
  benchmark::DoNotOptimize(window.m_sum);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDeliver)->Arg(1)->Arg(1000);

void BM_GbkToUtf8Name(benchmark::State& state) {
  // The name is encoded once outside the loop, so only decoding is timed.
  const std::string gbk = qz::utf8ToGbk("沪深300股指期货主力合约");
  for (auto _ : state) benchmark::DoNotOptimize(qz::gbkToUtf8(gbk));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gbk.size()));
}
BENCHMARK(BM_GbkToUtf8Name);

void BM_ProfileLookup(benchmark::State& state) {
  qz::ProfileFile profile;
  // The profile holds 50 sections of 100 keys, 5000 entries. Lookups spell the names in a
  // different case from the stored ones, so the timing depends on how the profile matches names.
  for (int s = 0; s < 50; ++s)
    for (int k = 0; k < 100; ++k)
      profile.setString("Section" + std::to_string(s), "Key" + std::to_string(k), std::to_string(s * k));
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(profile.getInt("section" + std::to_string(i % 50), "KEY" + std::to_string(i % 100), 0));
    ++i;
  }
}
BENCHMARK(BM_ProfileLookup);

}  // namespace
