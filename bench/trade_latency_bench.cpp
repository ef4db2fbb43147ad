// Order insert to its filled return over loopback: the real trader library (its own I/O
// thread) against an in-process broker front whose engine journals every change with an fsync,
// the journal on /dev/shm and on disk side by side. Each order crosses the book and fills at
// once; orders alternate between opening and closing one lot so the account stays flat.
// Reported: the median and the 99th percentile of the round trips of each run (p50_us, p99_us).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/diag_log.h"
#include "sim/broker/broker_front.h"
#include "sim/push_packet_builder.h"
#include "sim/simulated_market.h"
#include "trade/api/trader_api.h"
#include "trade/api/trader_client.h"

namespace qz {
namespace {

template <size_t N>
void setText(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

class Spi final : public CThostFtdcTraderSpi {
 public:
  void OnFrontConnected() override { signal(m_connected); }
  void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField* info, int, bool) override {
    if (!info || info->ErrorID == 0) signal(m_loggedIn);
  }
  void OnRtnOrder(CThostFtdcOrderField* order) override {
    if (order->OrderStatus == '0') signal(m_filled);
  }
  bool wait(int& counter, int target) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return counter >= target; });
  }
  int m_connected = 0, m_loggedIn = 0, m_filled = 0;

 private:
  void signal(int& counter) {
    std::lock_guard lock(m_mutex);
    ++counter;
    m_cv.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

// A broker front on its I/O thread and a logged-in trader API against it.
class Setup {
 public:
  explicit Setup(const std::filesystem::path& journalRoot)
      : m_market(1, m_clock.unixSeconds()),
        m_journal(journalRoot / ("qz-trade-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(m_journal);
    m_options.tradePort = 0;
    m_options.tradeJournal = m_journal;
    m_options.clock.mode = SimClockMode::AlwaysOpen;
    TradeAccountList accounts;
    std::string error;
    accounts.add(*TradeAccountList::parseEntry("bench", "pw,9999,1000000000000", error));
    m_options.tradeUsers = accounts;
    m_front = std::make_unique<BrokerFront>(m_io, m_options, m_market, m_clock, m_log);
    if (!m_front->open(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0), error)) {
      m_error = error;
      return;
    }
    m_front->start();
    m_work.emplace(asio::make_work_guard(m_io));
    m_thread = std::thread([this] { m_io.run(); });

    for (const VarietyInfo& v : m_market.universe().varieties()) {
      if (std::string(v.def->product) != "cu") continue;
      const auto i = static_cast<uint32_t>(v.contracts.front());
      const FuturesInfo& info = m_market.universe().futures()[i];
      const double scale = std::pow(10.0, info.decimals);
      const SimQuote& q = m_market.quote(InstrumentRef{true, i});
      m_instrument = info.id;
      m_upper = static_cast<int32_t>(q.field[push::kUpperLimit]) / scale;
      m_lower = static_cast<int32_t>(q.field[push::kLowerLimit]) / scale;
    }

    const std::string flows = (m_journal / "flows").string() + "/";
    std::filesystem::create_directories(flows);
    m_api = createTraderApi(flows.c_str(), TraderTiming{});
    m_api->RegisterSpi(&m_spi);
    m_api->SubscribePrivateTopic(THOST_TERT_QUICK);
    m_api->SubscribePublicTopic(THOST_TERT_QUICK);
    m_api->RegisterFront(("tcp://127.0.0.1:" + std::to_string(m_front->localEndpoint().port())).c_str());
    m_api->Init();
    if (!m_spi.wait(m_spi.m_connected, 1)) {
      m_error = "no connection";
      return;
    }
    CThostFtdcReqUserLoginField login{};
    setText(login.BrokerID, "9999");
    setText(login.UserID, "bench");
    setText(login.Password, "pw");
    m_api->ReqUserLogin(&login, 1);
    if (!m_spi.wait(m_spi.m_loggedIn, 1)) m_error = "no login";
  }
  ~Setup() {
    if (m_api) m_api->Release();
    if (m_thread.joinable()) {
      asio::post(m_io, [this] { m_front->close(); });
      m_work.reset();  // the loop returns once every handler has run
      m_thread.join();
    }
    m_front.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_journal, ignored);
  }

  const std::string& error() const { return m_error; }

  // One order, open or close by turns, until its all-traded return; the round trip.
  std::chrono::nanoseconds roundTrip() {
    const bool open = m_orders % 2 == 0;
    CThostFtdcInputOrderField o{};
    setText(o.BrokerID, "9999");
    setText(o.InvestorID, "bench");
    setText(o.InstrumentID, m_instrument);
    setText(o.OrderRef, std::to_string(++m_orders));
    o.OrderPriceType = '2';
    o.Direction = open ? '0' : '1';
    o.CombOffsetFlag[0] = open ? '0' : '3';
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = open ? m_upper : m_lower;
    o.VolumeTotalOriginal = 1;
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    o.MinVolume = 1;
    const auto start = std::chrono::steady_clock::now();
    m_api->ReqOrderInsert(&o, m_orders);
    if (!m_spi.wait(m_spi.m_filled, m_orders)) m_error = "order " + std::to_string(m_orders) + " not filled";
    return std::chrono::steady_clock::now() - start;
  }

 private:
  ManualClock m_clock;
  SimulatedMarket m_market;
  DiagLog m_log;
  SimOptions m_options;
  std::filesystem::path m_journal;
  asio::io_context m_io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::unique_ptr<BrokerFront> m_front;
  std::thread m_thread;
  Spi m_spi;
  CThostFtdcTraderApi* m_api = nullptr;
  std::string m_instrument;
  double m_upper = 0, m_lower = 0;
  int m_orders = 0;
  std::string m_error;
};

void insertToFill(benchmark::State& state, const char* journalRoot) {
  Setup setup(journalRoot);
  if (!setup.error().empty()) {
    state.SkipWithError(setup.error().c_str());
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    const auto elapsed = setup.roundTrip();
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    if (!setup.error().empty()) {
      state.SkipWithError(setup.error().c_str());
      return;
    }
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros.empty() ? 0.0 : micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

void BM_InsertToFill_JournalOnShm(benchmark::State& state) { insertToFill(state, "/dev/shm"); }
void BM_InsertToFill_JournalOnDisk(benchmark::State& state) {
  insertToFill(state, std::filesystem::temp_directory_path().c_str());
}
BENCHMARK(BM_InsertToFill_JournalOnShm)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
// Each change is fsynced: on disk an order costs milliseconds, so fewer orders make the run.
BENCHMARK(BM_InsertToFill_JournalOnDisk)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace
}  // namespace qz
