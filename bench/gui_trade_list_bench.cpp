// One repaint of the trade window's order list after a return: the core list model rebuilt from
// the book's orders (one of them changed state), the Qt item model told, and the table view
// painted into an image offscreen — for a book of 1,000 and of 10,000 orders. The model update
// alone is measured beside it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/trade_list_view.h"
#include "tradeview/order_list_model.h"

namespace qz {
namespace {

QApplication& ensureApplication() {
  static int argc = 1;
  static char name[] = "qz_bench_gui_trade_list";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

std::vector<BookOrder> makeBook(int count) {
  std::vector<BookOrder> orders(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    BookOrder& o = orders[static_cast<size_t>(i)];
    o.id = static_cast<OrderId>(i + 1);
    OrderRecord& r = o.record;
    r.exchange = r.exchange2 = '0';
    r.serial = 1;
    std::strcpy(r.instrumentId, i % 2 ? "cu2701" : "rb2705");
    r.flags = static_cast<uint8_t>(i % 4 == 0 ? kOrderSell : 0);
    r.price = 70000 + 10 * (i % 100);
    r.lots = 1 + i % 5;
    r.orderNumber = 1000 + i;
    r.state = i % 3 == 0 ? 'c' : 'a';
    r.filled = r.state == 'c' ? r.lots : 0;
    r.sendTime = r.insertTime = 1765760400u + static_cast<uint32_t>(i);
    o.systemId = std::to_string(900000 + i);
  }
  return orders;
}

void modelUpdate(benchmark::State& state) {
  std::vector<BookOrder> orders = makeBook(static_cast<int>(state.range(0)));
  OrderListModel model;
  size_t n = 0;
  for (auto _ : state) {
    OrderRecord& r = orders[n++ % orders.size()].record;
    r.state = r.state == 'p' ? 'a' : 'p';
    model.update(orders, 1);
    benchmark::DoNotOptimize(model.version());
  }
}

void repaintAfterReturn(benchmark::State& state) {
  ensureApplication();
  std::vector<BookOrder> orders = makeBook(static_cast<int>(state.range(0)));
  OrderListModel model;
  model.update(orders, 1);
  TradeListView view(model);
  view.resize(1200, 400);
  view.show();
  QImage image(view.size(), QImage::Format_RGB32);
  size_t n = 0;
  for (auto _ : state) {
    OrderRecord& r = orders[n++ % orders.size()].record;
    r.state = r.state == 'p' ? 'a' : 'p';
    model.update(orders, 1);
    view.sync();
    view.render(&image);
  }
  state.counters["rows"] = static_cast<double>(model.rowCount());
}

BENCHMARK(modelUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(repaintAfterReturn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qz
