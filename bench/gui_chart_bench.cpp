// The technical chart with eight panes (MA, VOL, MACD, KDJ, RSI, BOLL, DMI, CCI) over 50,000 bars:
// a full paint into a 1920x1080 image (at most 16 ms) and one live quote that changes the last
// bar, recomputes every indicator from it and repaints (at most 2 ms). The front end repaints only
// what the chart marks as changed (its title rows and the strip of the last bar, over the image of
// the paint before); the full repaint after each quote is kept beside it for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/sys_control.h"
#include "chartview/draw_kline.h"
#include "chartview/indicator_factory.h"
#include "former/former_store.h"
#include "gui/qt_canvas.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

struct ChartBench {
  ChartBench() {
    if (QCoreApplication::instance() == nullptr) {
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      static int argc = 1;
      static char name[] = "qz_bench_gui_chart";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    folder = std::filesystem::temp_directory_path() / ("qz_gui_chart_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    FormerStore(folder).createEmpty();
    store = std::make_unique<FormerStore>(folder);
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path();
    if (const auto text = readWholeFile(source / "data/former/sysformer.txt")) store->importText(*text);
    store->setSystemCount(static_cast<int>(store->count()));
    colours.loadInitColours(source / "data/InitColor.cfg");
    colours.loadColourFile(ProfileFile{});
    factory = std::make_unique<IndicatorFactory>(store.get(), colours);
    chart = std::make_unique<CDrawKLine>(*factory, colours);
    chart->data().priceDivisor = 100;
    chart->setRect(Rect{0, 0, 1920, 1080});
    ChartLayout layout;
    layout.heights = ChartLayout::defaultHeights(8);
    const char* names[] = {"MA", "VOL", "MACD", "KDJ", "RSI", "BOLL", "DMI", "CCI"};
    for (int i = 0; i < 8; ++i) layout.indicators.push_back(LayoutIndicator{names[i], i, true, false, {}, {}});
    chart->applyLayout(layout);
    uint32_t seed = 12345;
    int price = 300000;
    const int64_t first = fromChinaTime(1980, 1, 1);
    for (int i = 0; i < 50000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int open = price;
      price = std::max(1000, price + static_cast<int>(seed >> 20) % 2001 - 1000);
      bars.push_back(KLineBar{static_cast<int32_t>(first + static_cast<int64_t>(i) * 40000), open,
                              std::max(open, price) + 150, std::min(open, price) - 150, price,
                              static_cast<int32_t>(1000 + (seed >> 8) % 9000), 0});
    }
    chart->setBars(bars, 0);
  }
  ~ChartBench() { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  CSysControl colours;
  std::unique_ptr<FormerStore> store;
  std::unique_ptr<IndicatorFactory> factory;
  std::unique_ptr<CDrawKLine> chart;
  std::vector<KLineBar> bars;
  QImage image{1920, 1080, QImage::Format_RGB32};
};

ChartBench& bench() {
  static ChartBench b;
  return b;
}

void paint(ChartBench& b) {
  b.image.fill(Qt::black);
  QtCanvas canvas(b.image);
  b.chart->draw(canvas, Rect{0, 0, 1920, 1080});
}

void BM_FullPaint8Panes50000Bars(benchmark::State& state) {
  ChartBench& b = bench();
  for (auto _ : state) paint(b);
}
BENCHMARK(BM_FullPaint8Panes50000Bars)->Unit(benchmark::kMillisecond);

// What PageWidget does with the areas the frame names: each drawn again through its clip.
void paintChanged(ChartBench& b) {
  QtCanvas canvas(b.image);
  for (const Rect& area : b.chart->changedAreas()) {
    CanvasStateSaver saver(canvas);
    canvas.pushClip(area);
    canvas.fillRect(area, rgb(0, 0, 0));
    b.chart->draw(canvas, area);
  }
}

void liveQuote(ChartBench& b, int& tick) {
  KLineBar& last = b.bars.back();
  last.close += (++tick % 2) ? 7 : -7;
  last.high = std::max(last.high, last.close);
  last.low = std::min(last.low, last.close);
  last.volume += 3;
  b.chart->setBars(b.bars, static_cast<int>(b.bars.size()) - 1);
}

void BM_LiveQuoteRecomputeAndRepaint(benchmark::State& state) {
  ChartBench& b = bench();
  paint(b);
  int tick = 0;
  for (auto _ : state) {
    liveQuote(b, tick);
    paintChanged(b);
  }
}
BENCHMARK(BM_LiveQuoteRecomputeAndRepaint)->Unit(benchmark::kMillisecond);

void BM_LiveQuoteRecomputeAndFullRepaint(benchmark::State& state) {
  ChartBench& b = bench();
  int tick = 0;
  for (auto _ : state) {
    liveQuote(b, tick);
    paint(b);
  }
}
BENCHMARK(BM_LiveQuoteRecomputeAndFullRepaint)->Unit(benchmark::kMillisecond);

// The part of the above without painting: the bar, the columns and every indicator from the last
// bar on, and the panes' scales.
void BM_LiveQuoteRecomputeOnly(benchmark::State& state) {
  ChartBench& b = bench();
  int tick = 0;
  for (auto _ : state) {
    b.bars.back().close += (++tick % 2) ? 7 : -7;
    b.chart->setBars(b.bars, static_cast<int>(b.bars.size()) - 1);
  }
}
BENCHMARK(BM_LiveQuoteRecomputeOnly)->Unit(benchmark::kMicrosecond);

void BM_ImageFillOnly(benchmark::State& state) {
  ChartBench& b = bench();
  for (auto _ : state) {
    b.image.fill(Qt::black);
    QtCanvas canvas(b.image);
  }
}
BENCHMARK(BM_ImageFillOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qz
