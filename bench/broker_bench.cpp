// The broker engine's matching in process: orders per second for orders that cross the book
// (open, then close, each filled at once with its four returns) and for orders that rest and
// are filled by a later market step. The journal is kept in memory only, on tmpfs (/dev/shm)
// and on the disk of the working directory, each record flushed to the disk as qzsim does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "sim/broker/broker_engine.h"
#include "sim/push_packet_builder.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

constexpr int64_t kTuesdayMorning = 1736820000;  // 2025-01-14 10:00 China time
// Orders before a fresh engine, so the day's order list stays the size of a busy day.
constexpr int kOrdersPerEngine = 20000;

enum class Store { Memory, Tmpfs, Disk };

struct Bench {
  explicit Bench(Store store) : market(5, kTuesdayMorning), clock(kTuesdayMorning), store(store) {
    for (const VarietyInfo& v : market.universe().varieties()) {
      if (std::string_view(v.def->product) == "c") index = static_cast<uint32_t>(v.contracts.front());
    }
    const FuturesInfo& f = market.universe().futures()[index];
    id = f.id;
    const SimQuote& q = market.quote(InstrumentRef{true, index});
    const double scale = f.decimals == 0 ? 1.0 : 10.0;
    upper = static_cast<int32_t>(q.field[push::kUpperLimit]) / scale;
    lower = static_cast<int32_t>(q.field[push::kLowerLimit]) / scale;
    fresh();
  }
  ~Bench() {
    engine.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  void fresh() {
    engine.reset();
    BrokerEngineOptions options;
    options.alwaysOpen = true;
    if (store != Store::Memory) {
      if (!dir.empty()) std::filesystem::remove_all(dir);
      const std::filesystem::path root = store == Store::Tmpfs ? std::filesystem::path("/dev/shm")
                                                                : std::filesystem::current_path();
      dir = root / ("qz_broker_bench_" + std::to_string(::getpid()));
      options.journalDir = dir;
    }
    engine = std::make_unique<BrokerEngine>(market, clock, options);
    orders = 0;
  }
  BrokerOrderInsert order(char direction, char offset, double price) {
    BrokerOrderInsert o;
    o.account = "8001";
    o.instrumentId = id;
    o.orderRef = std::to_string(++ref);
    o.frontId = 1;
    o.sessionId = 1;
    o.direction = direction;
    o.offset = offset;
    o.limitPrice = price;
    o.volume = 1;
    return o;
  }

  SimulatedMarket market;
  ManualClock clock;
  Store store;
  std::filesystem::path dir;
  std::unique_ptr<BrokerEngine> engine;
  uint32_t index = 0;
  std::string id;
  double upper = 0, lower = 0;
  int64_t ref = 0;
  int orders = 0;
};

// Each order crosses the book: buy to open at the ask, then sell to close at the bid.
void BM_CrossingOrders(benchmark::State& state) {
  Bench b(static_cast<Store>(state.range(0)));
  bool buy = true;
  for (auto _ : state) {
    if (b.orders >= kOrdersPerEngine) {
      state.PauseTiming();
      b.fresh();
      buy = true;
      state.ResumeTiming();
    }
    const BrokerInsertResult r =
        b.engine->insertOrder(buy ? b.order(broker::kBuy, broker::kOpen, b.upper) : b.order(broker::kSell, broker::kClose, b.lower));
    if (r.error || r.order.status != broker::kAllTraded) {
      state.SkipWithError(r.error ? r.error.message.c_str() : "not filled");
      break;
    }
    buy = !buy;
    ++b.orders;
  }
  state.SetItemsProcessed(state.iterations());
}
// In memory the work is the engine's alone: its CPU time is the figure (the machine is shared).
// With a journal the wait for the disk counts too: real time.
BENCHMARK(BM_CrossingOrders)->ArgName("store")->Arg(0);
BENCHMARK(BM_CrossingOrders)->ArgName("store")->Arg(0)->UseRealTime();
BENCHMARK(BM_CrossingOrders)->ArgName("store")->Arg(1)->UseRealTime();
BENCHMARK(BM_CrossingOrders)->ArgName("store")->Arg(2)->UseRealTime();

// Orders that rest below the market, then fill together when trades go through their price.
void BM_RestingOrdersFilledByAStep(benchmark::State& state) {
  Bench b(Store::Memory);
  SimQuote& q = b.market.quoteForTest(InstrumentRef{true, b.index});
  const int batch = static_cast<int>(state.range(0));
  const uint32_t bid = q.field[push::kBid1];
  for (auto _ : state) {
    if (b.orders >= kOrdersPerEngine) {
      state.PauseTiming();
      b.fresh();
      state.ResumeTiming();
    }
    const double price = static_cast<int32_t>(bid) / 1.0;
    for (int i = 0; i < batch; ++i) b.engine->insertOrder(b.order(broker::kBuy, broker::kOpen, price));
    // The market trades the whole batch one price step below them.
    q.field[push::kLast] = bid - 1;
    q.field[push::kVolume] += static_cast<uint32_t>(batch);
    b.engine->onMarketStep(MarketStep{});
    q.field[push::kLast] = bid;
    b.orders += batch;
    // Close what was bought so the funds stay the same.
    for (int i = 0; i < batch; ++i) b.engine->insertOrder(b.order(broker::kSell, broker::kClose, b.lower));
    b.orders += batch;
  }
  state.SetItemsProcessed(state.iterations() * batch * 2);
}
BENCHMARK(BM_RestingOrdersFilledByAStep)->Arg(100);

}  // namespace
}  // namespace qz
