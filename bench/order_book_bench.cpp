// Applying the broker's returns to a full order book: a book of 10,000 orders (all placed
// elsewhere, so the first return of each added them), then 10,000 live order returns (each a
// new fill count, so each changes its order, logs and notifies) and 10,000 new live fills (each
// stored, linked to its order and handed to the positions). One iteration is one return: the
// reported time is the time per return (goal: at most 5 us).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "trade/order_book.h"

namespace qz {
namespace {

constexpr int kOrders = 10000;

template <size_t N>
void setText(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

class QuietListener final : public OrderBookListener {
 public:
  void ordersChanged() override { ++changes; }
  void fillsChanged() override { ++changes; }
  void adjustPosition(const TradeRecord&) override { ++changes; }
  void queryPositions(uint32_t) override { ++changes; }
  void logMessage(uint8_t, bool, const std::string& text) override { changes += static_cast<int64_t>(text.size()); }
  int64_t changes = 0;
};

struct Book {
  Book() : clock(1772676000) {
    OrderBook::Setup setup;
    setup.clock = &clock;
    setup.instruments = [](char, std::string_view id) -> std::optional<BookInstrument> {
      BookInstrument out;
      std::memcpy(out.code, id.data(), std::min<size_t>(id.size(), 6));
      return out;
    };
    setup.listener = &listener;
    book = std::make_unique<OrderBook>(std::move(setup));
    for (int i = 0; i < kOrders; ++i) book->onOrderReturn(account, order(i, '3', 0), false);
  }

  static CThostFtdcOrderField order(int i, char status, int traded) {
    CThostFtdcOrderField o{};
    setText(o.InstrumentID, "rb2605");
    setText(o.ExchangeID, "SHFE");
    setText(o.OrderRef, std::to_string(i + 1));
    o.Direction = '0';
    o.CombOffsetFlag[0] = '0';
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = 3500;
    o.VolumeTotalOriginal = 100;
    o.VolumeTraded = traded;
    o.VolumeTotal = 100 - traded;
    o.TimeCondition = '3';
    setText(o.OrderLocalID, std::to_string(i + 1));
    setText(o.OrderSysID, "      " + std::to_string(500000 + i));
    o.OrderStatus = status;
    setText(o.InsertDate, "20260305");
    setText(o.InsertTime, "10:00:01");
    o.SequenceNo = i + 1;
    o.FrontID = 3;
    o.SessionID = 77;
    return o;
  }

  static CThostFtdcTradeField trade(int i) {
    CThostFtdcTradeField t{};
    setText(t.InstrumentID, "rb2605");
    setText(t.ExchangeID, "SHFE");
    setText(t.OrderRef, std::to_string(i + 1));
    setText(t.TradeID, "    " + std::to_string(800000 + i));
    t.Direction = '0';
    t.OffsetFlag = '0';
    t.HedgeFlag = '1';
    t.Price = 3501;
    t.Volume = 1;
    setText(t.TradeDate, "20260305");
    setText(t.TradeTime, "10:00:02");
    setText(t.OrderLocalID, std::to_string(i + 1));
    setText(t.OrderSysID, "      " + std::to_string(500000 + i));
    t.SequenceNo = 20000 + i;
    return t;
  }

  ManualClock clock;
  QuietListener listener;
  BookAccount account{5, 1};
  std::unique_ptr<OrderBook> book;
};

void BM_OrderReturnIntoFullBook(benchmark::State& state) {
  Book b;
  // Prepared beforehand: the loop measures the book only.
  std::vector<CThostFtdcOrderField> returns;
  returns.reserve(kOrders);
  for (int i = 0; i < kOrders; ++i) returns.push_back(Book::order(i, '1', 1));
  size_t i = 0;
  for (auto _ : state) {
    b.book->onOrderReturn(b.account, returns[i++ % returns.size()], false);
  }
  benchmark::DoNotOptimize(b.listener.changes);
  state.counters["orders"] = static_cast<double>(b.book->orderCount());
}
BENCHMARK(BM_OrderReturnIntoFullBook)->Iterations(kOrders)->Unit(benchmark::kMicrosecond);

void BM_FillReturnIntoFullBook(benchmark::State& state) {
  Book b;
  std::vector<CThostFtdcTradeField> fills;
  fills.reserve(kOrders);
  for (int i = 0; i < kOrders; ++i) fills.push_back(Book::trade(i));
  size_t i = 0;
  for (auto _ : state) {
    b.book->onTradeReturn(b.account, fills[i++ % fills.size()], false);
  }
  benchmark::DoNotOptimize(b.listener.changes);
  state.counters["fills"] = static_cast<double>(b.book->fillCount());
}
BENCHMARK(BM_FillReturnIntoFullBook)->Iterations(kOrders)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qz
