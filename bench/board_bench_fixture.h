#pragma once
// A quote board as the benchmarks paint it: the simulated market's tables, the shipped column
// catalogue, header sets and palette, a futures board of 99 rows with every row filled and shown
// once, and a push with a trade in a tenth of the rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/sys_control.h"
#include "market/code_tables.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "platform/recording_canvas.h"
#include "sim/simulated_market.h"
#include "views/board_list.h"
#include "views/column_catalogue.h"
#include "views/report_page_view.h"

namespace qz::bench {

// The shipped data folder: beside this source when the path is absolute, else the first folder
// named data holding TblCol.cfg above the running benchmark.
inline std::filesystem::path shippedData() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path here = fs::path(__FILE__).parent_path() / ".." / "data";
  if (fs::exists(here / "TblCol.cfg", ec)) return here;
  for (fs::path p = fs::read_symlink("/proc/self/exe", ec).parent_path(); !p.empty() && p != p.root_path();
       p = p.parent_path())
    if (fs::exists(p / "data" / "TblCol.cfg", ec)) return p / "data";
  return here;
}

class BoardBench {
 public:
  static constexpr size_t kRows = 99;
  static constexpr int kWidth = 1920;

  BoardBench() {
    SimulatedMarket market(1, 1765584000);
    tables.ProcZqInitData(market.securitiesPacket());
    tables.ProcQhInitData(market.futuresPacket());
    ProfileFile columns(shippedData() / "TblCol.cfg");
    catalogue.load(columns);
    ProfileFile main(shippedData() / "qzClient.cfg");
    sets.load(main, catalogue.size());
    sys.loadInitColours(shippedData() / "InitColor.cfg");
    sys.loadColourFile(ProfileFile(shippedData() / "default.clr"));
    sys.setMaxRows(99);
    // Futures of every exchange, enough for a full page.
    BoardList list;
    for (uint8_t m : {'0', '1', '2', '3', '5'}) {
      BoardList l = futuresMarketList(tables, m);
      list.rows.insert(list.rows.end(), l.rows.begin(), l.rows.end());
    }
    list.rows.resize(std::min(list.rows.size(), kRows));
    rows = list.rows.size();
    for (size_t i = 0; i < rows; ++i) fill(list.rows[i], static_cast<int>(i), 1);
    BoardServices s;
    s.tables = &tables;
    s.catalogue = &catalogue;
    s.headerSets = &sets;
    s.sendRequest = [](std::string, WindowHandle) { return true; };
    s.nextSerial = [this] { return ++serial; };
    s.now = [this] { return now; };
    PageEnvironment env;
    env.sysControl = &sys;
    board = std::make_unique<CReportPageView>(loop, PageRequest::ofType(kPageTypeBoard), env, s, std::move(list));
    board->setClientRect(Rect{0, 0, kWidth, heightFor(board->table())});
    board->table().refreshChangedRows();
    // The board has been shown once, as on screen before any push.
    RecordingCanvas shown(Size{kWidth, heightFor(board->table())});
    board->table().draw(shown, board->table().rect());
  }

  // Tall enough for all 99 rows under the header.
  static int heightFor(const CDrawTable& t) { return t.rowHeight() * static_cast<int>(kRows + 2) + 8; }

  // Sets a row's record around its reference price; `stamp` is the record generation.
  void fill(const CodeRef& ref, int salt, uint16_t stamp) {
    QhQuoteRecord* q = tables.futures().quote(ref.index);
    if (!q) return;
    const int32_t ref0 = 3000 + salt * 17;
    q->w[26] = ref0;
    for (int w = 5; w <= 30; ++w) q->w[w] = ref0 + ((salt * 31 + w * 7 + stamp * 13) % 41) - 20;
    q->w[9] = 10000 + salt * 37 + stamp;
    q->w[23] = 50000 + salt * 11;
    q->w[24] = 49000 + salt * 13;
    q->w[0] = quoteStamp(stamp, (stamp % 2) ? ChangeFlags::kUp : ChangeFlags::kDown);
  }

  // One push: a trade in every tenth row (last price, volumes, the best quotes' volumes, open
  // interest), as the simulated market sends them.
  void push() {
    ++now;
    ++generation;
    for (size_t i = 0; i < rows; i += 10) {
      QhQuoteRecord* q = tables.futures().quote(board->rows()[i].index);
      if (!q) continue;
      const int step = (generation % 2) ? 1 : -1;
      q->w[8] += step;
      q->w[4] = 1 + generation % 7;
      q->w[9] += q->w[4];
      q->w[12] = 10 + generation % 13;
      q->w[18] = 20 + generation % 11;
      q->w[23] += step;
      q->w[0] = quoteStamp(generation, step > 0 ? ChangeFlags::kUp : ChangeFlags::kDown);
    }
  }

  // False when the shipped files were not found: the benchmark would paint an empty table.
  bool ready() const { return catalogue.size() > 0 && rows > 0; }
  // Marks the benchmark skipped when the shipped data was not found; true then.
  bool skipped(benchmark::State& state) const {
    if (ready()) return false;
    state.SkipWithError("shipped data not found");
    return true;
  }

  ManualClock clock;
  MessageLoop loop{clock};
  CodeTables tables;
  ColumnCatalogue catalogue;
  HeaderSets sets;
  CSysControl sys;
  std::unique_ptr<CReportPageView> board;
  size_t rows = 0;
  uint16_t serial = 0;
  uint16_t generation = 1;
  int64_t now = 1000;
};

}  // namespace qz::bench
