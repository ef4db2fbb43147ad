// The five-day minute chart of a share (1,200 trading-minute slots with "FenShiTu", "VOLFS" and
// "MACD") into a 1920x1080 image: a full paint (goal at most 8 ms) and one pushed quote that
// changes the current minute, grids the bars again, recomputes from the first changed slot and
// repaints what the chart marks (goal at most 1 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/sys_control.h"
#include "chart/minute_grid.h"
#include "chartview/draw_kline.h"
#include "chartview/indicator_factory.h"
#include "former/former_store.h"
#include "gui/qt_canvas.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

struct MinuteBench {
  MinuteBench() {
    if (QCoreApplication::instance() == nullptr) {
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      static int argc = 1;
      static char name[] = "qz_bench_gui_minute_chart";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    folder = std::filesystem::temp_directory_path() / ("qz_gui_minute_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    FormerStore(folder).createEmpty();
    store = std::make_unique<FormerStore>(folder);
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path();
    if (const auto text = readWholeFile(source / "data/former/sysformer.txt")) store->importText(*text);
    store->setSystemCount(static_cast<int>(store->count()));
    colours.loadInitColours(source / "data/InitColor.cfg");
    colours.loadColourFile(ProfileFile{});
    factory = std::make_unique<IndicatorFactory>(store.get(), colours);
    chart = std::make_unique<CDrawKLine>(*factory, colours, kChartKindMinute);
    chart->data().priceDivisor = 100;
    chart->setRect(Rect{0, 0, 1920, 1080});
    chart->applyDefaultLayout();
    grid.setTemplate(TradingTimes::parseTemplateLine("C 570 689 780 240 10 2F"));
    grid.setInstrument({1000, 0, false, 0});
    grid.setDays(5);
    // Five trading days of minutes, the last one 200 minutes in.
    uint32_t seed = 99;
    int price = 1000;
    for (int day : {8, 9, 10, 11, 14}) {
      const int minutes = day == 14 ? 200 : 240;
      for (int i = 0; i < minutes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int open = price;
        price = std::max(500, price + static_cast<int>(seed >> 28) % 5 - 2);
        const int clock = i < 120 ? 570 + i : 780 + i - 120;
        raw.push_back(KLineBar{static_cast<int32_t>(fromChinaTime(2026, 12, day, clock / 60, clock % 60)), open,
                               std::max(open, price) + 1, std::min(open, price) - 1, price,
                               static_cast<int32_t>(100 + (seed >> 8) % 900), 0});
      }
    }
    regrid(0);
  }
  ~MinuteBench() { std::filesystem::remove_all(folder); }

  // What the minute chart page does after an answer or a quote.
  void regrid(int firstChanged) {
    grid.grid(raw, 0, 0);
    ChartData& d = chart->data();
    d.minuteSlotsPerDay = grid.pointsPerDay();
    d.minuteFirstSlot = grid.firstSlot();
    d.referencePrice = 1000;
    if (chart->minuteSlots() != grid.windowSlots()) chart->setMinuteWindow(grid.firstSlot(), grid.windowSlots());
    chart->setBars(grid.series(), firstChanged);
  }

  std::filesystem::path folder;
  CSysControl colours;
  std::unique_ptr<FormerStore> store;
  std::unique_ptr<IndicatorFactory> factory;
  std::unique_ptr<CDrawKLine> chart;
  MinuteGrid grid;
  std::vector<KLineBar> raw;
  QImage image{1920, 1080, QImage::Format_RGB32};
};

MinuteBench& bench() {
  static MinuteBench b;
  return b;
}

void paint(MinuteBench& b) {
  b.image.fill(Qt::black);
  QtCanvas canvas(b.image);
  b.chart->draw(canvas, Rect{0, 0, 1920, 1080});
}

void BM_MinuteChartFullPaint5Days(benchmark::State& state) {
  MinuteBench& b = bench();
  for (auto _ : state) paint(b);
}
BENCHMARK(BM_MinuteChartFullPaint5Days)->Unit(benchmark::kMillisecond);

void BM_MinuteChartPushRegridAndRepaint(benchmark::State& state) {
  MinuteBench& b = bench();
  paint(b);
  int tick = 0;
  for (auto _ : state) {
    KLineBar& last = b.raw.back();
    last.close += (++tick % 2) ? 1 : -1;
    last.high = std::max(last.high, last.close);
    last.low = std::min(last.low, last.close);
    last.volume += 3;
    b.regrid(-1);
    QtCanvas canvas(b.image);
    for (const Rect& area : b.chart->changedAreas()) {
      CanvasStateSaver saver(canvas);
      canvas.pushClip(area);
      canvas.fillRect(area, rgb(0, 0, 0));
      b.chart->draw(canvas, area);
    }
  }
}
BENCHMARK(BM_MinuteChartPushRegridAndRepaint)->Unit(benchmark::kMillisecond);


// The part of the above without painting: the grid, the columns and the indicators from the
// changed slot on.
void BM_MinuteChartPushRegridOnly(benchmark::State& state) {
  MinuteBench& b = bench();
  int tick = 0;
  for (auto _ : state) {
    b.raw.back().close += (++tick % 2) ? 1 : -1;
    b.regrid(-1);
  }
}
BENCHMARK(BM_MinuteChartPushRegridOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qz
