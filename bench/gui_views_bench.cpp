// The quote board painted through Qt: a full board of 99 rows with the default futures columns
// into a QImage (goal 8 ms) — once into a 1920x1080 image, where the rows below its bottom are
// clipped, and once into an image tall enough for every row — and the cells one push changes
// (a trade in a tenth of the rows) painted alone (goal 0.5 ms).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "board_bench_fixture.h"
#include "gui/qt_canvas.h"

namespace qz {
namespace {

// Text needs the font database, hence an application; headless is enough.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "qz_bench_gui_views";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(argc, argv);
}

void fullPaint(benchmark::State& state, int imageHeight) {
  ensureApplication();
  bench::BoardBench b;
  if (b.skipped(state)) return;
  CDrawTable& table = b.board->table();
  const Rect all = table.rect();
  QImage image(all.width(), imageHeight > 0 ? imageHeight : all.height(), QImage::Format_RGB32);
  for (auto _ : state) {
    QtCanvas canvas(image);
    b.board->onDraw(canvas);  // as the front end paints a page: its background, then the table
  }
  state.counters["rows"] = static_cast<double>(table.visibleEnd() - table.firstRow());
}

void BM_BoardFullPaintQImage1080(benchmark::State& state) { fullPaint(state, 1080); }
BENCHMARK(BM_BoardFullPaintQImage1080)->Unit(benchmark::kMillisecond);

void BM_BoardFullPaintQImageAllRows(benchmark::State& state) { fullPaint(state, 0); }
BENCHMARK(BM_BoardFullPaintQImageAllRows)->Unit(benchmark::kMillisecond);

void BM_BoardChangedRowsQImage(benchmark::State& state) {
  ensureApplication();
  bench::BoardBench b;
  if (b.skipped(state)) return;
  CDrawTable& table = b.board->table();
  const Rect all = table.rect();
  QImage image(all.width(), all.height(), QImage::Format_RGB32);
  size_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.push();
    state.ResumeTiming();
    QtCanvas canvas(image);
    changed = table.refreshChangedRows();
    table.drawRects(canvas, table.repaintRects());
  }
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["cells"] = static_cast<double>(table.repaintRects().size());
}
BENCHMARK(BM_BoardChangedRowsQImage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qz
