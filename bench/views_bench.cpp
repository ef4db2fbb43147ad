// The quote board's paint into the RecordingCanvas: a full board of 99 rows with the default
// futures columns (goal 0.3 ms), and the cells one push changes (a trade in a tenth of the rows),
// found by their record generation and text and drawn alone (goal 0.5 ms).
#include <benchmark/benchmark.h>

#include "board_bench_fixture.h"
#include "app/sys_control.h"
#include "platform/recording_canvas.h"

namespace qz {
namespace {

void BM_BoardFullPaintRecording(benchmark::State& state) {
  bench::BoardBench b;
  if (b.skipped(state)) return;
  CDrawTable& table = b.board->table();
  const Rect all = table.rect();
  for (auto _ : state) {
    RecordingCanvas canvas(Size{all.width(), all.height()});
    b.board->onDraw(canvas);  // as the front end paints a page: its background, then the table
    benchmark::DoNotOptimize(canvas.records().size());
  }
  state.counters["rows"] = static_cast<double>(table.visibleEnd() - table.firstRow());
  RecordingCanvas check(Size{all.width(), all.height()});
  table.draw(check, all);
  state.counters["texts"] = static_cast<double>(check.texts().size());
}
BENCHMARK(BM_BoardFullPaintRecording)->Unit(benchmark::kMicrosecond);

void BM_BoardChangedRowsRecording(benchmark::State& state) {
  bench::BoardBench b;
  if (b.skipped(state)) return;
  CDrawTable& table = b.board->table();
  const Rect all = table.rect();
  RecordingCanvas canvas(Size{all.width(), all.height()});
  size_t changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.push();
    canvas.clear();
    state.ResumeTiming();
    changed = table.refreshChangedRows();
    table.drawRects(canvas, table.repaintRects());
    benchmark::DoNotOptimize(canvas.records().size());
  }
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["cells"] = static_cast<double>(table.repaintRects().size());
}
BENCHMARK(BM_BoardChangedRowsRecording)->Unit(benchmark::kMicrosecond);

// What the recording canvas itself costs for a board's calls (2,100 short right-aligned texts in
// cells, a colour each, and a fill per row), without the board: the floor under the paint above.
void BM_RecordingCanvasAloneForABoard(benchmark::State& state) {
  const FontSpec font = CSysControl::makeFont("宋体", 16, false);
  for (auto _ : state) {
    RecordingCanvas canvas(Size{1920, 2400});
    canvas.setFont(font);
    for (int row = 0; row < 99; ++row) {
      canvas.fillRect(Rect{0, 40 + row * 23, 1920, 63 + row * 23}, 0);
      for (int col = 0; col < 21; ++col) {
        canvas.setTextColour(static_cast<Colour>(row * col));
        canvas.drawText(Rect{col * 90, 40 + row * 23, col * 90 + 86, 63 + row * 23}, "12345.6",
                        TextFlags::Right | TextFlags::VCentre | TextFlags::SingleLine);
      }
    }
    benchmark::DoNotOptimize(canvas.records().size());
  }
}
BENCHMARK(BM_RecordingCanvasAloneForABoard)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qz
