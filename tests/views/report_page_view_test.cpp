#include <gtest/gtest.h>

#include <algorithm>

#include "app/sys_control.h"
#include "board_fixture.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/recording_canvas.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "views/report_page_view.h"

namespace qz {
namespace {

class ReportPageTest : public test::BoardPages {
 protected:
  std::unique_ptr<CReportPageView> makeBoard(BoardList list) { return makePage(recordingServices(), std::move(list)); }
  // The instruments of a row request.
  std::vector<WireInstrument> rowsOf(const std::string& packet) {
    const auto h = readPacketHeader(packet);
    std::vector<WireInstrument> out;
    for (size_t i = 0; h && i < h->count; ++i)
      out.push_back(*WireInstrument::fromBytes(std::string_view(packet).substr(12 + 7 * i, 7)));
    return out;
  }
  WireInstrument wireOfRow(const CReportPageView& b, size_t row) {
    const CodeRef& r = b.rows()[row];
    return r.key.isFutures() ? WireInstrument::fromFuturesIndex(r.key.market, r.index)
                             : WireInstrument::fromCodeKey(r.key.market, r.key.codeText());
  }
  std::string listAnswer(uint16_t type, uint16_t answerSerial, const std::vector<WireInstrument>& items) {
    std::string p(12 + 7 * items.size(), '\0');
    writePacketHeader(p, QuotePacketHeader{type, 0, 0, answerSerial, static_cast<uint16_t>(items.size())});
    for (size_t i = 0; i < items.size(); ++i) p.replace(12 + 7 * i, 7, items[i].bytes());
    return p;
  }

};

TEST_F(ReportPageTest, RowRequestsCoverTheVisibleRowsAndScrollMargins) {
  BoardList list = securitiesMarketList(tables, 0x11);
  ASSERT_GT(list.rows.size(), 60u);
  auto board = makeBoard(list);
  ASSERT_EQ(board->table().rowsPerPage(), 16u);
  board->RequestData();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(readPacketType(sent[0]), kPktReportRows);
  auto rows = rowsOf(sent[0]);
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0], wireOfRow(*board, 0));
  EXPECT_EQ(rows[15], wireOfRow(*board, 15));
  EXPECT_EQ(readPacketHeader(sent[0])->serial, board->serial());

  // Down within the page asks for nothing; past it, the visible rows and 16 more.
  for (int i = 0; i < 15; ++i) board->onKeyDown(vk::kDown, 0);
  EXPECT_EQ(sent.size(), 1u);
  board->onKeyDown(vk::kDown, 0);
  ASSERT_EQ(sent.size(), 2u);
  rows = rowsOf(sent[1]);
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_EQ(rows[0], wireOfRow(*board, 1));
  EXPECT_EQ(rows[31], wireOfRow(*board, 32));
  // Further Downs inside what was asked for send nothing.
  for (int i = 0; i < 16; ++i) board->onKeyDown(vk::kDown, 0);
  EXPECT_EQ(sent.size(), 2u);

  // Up above the first row asked for: from 16 above the new first row to the visible end.
  board->onKeyDown(vk::kEnd, 0);
  const size_t last = board->table().firstRow();
  ASSERT_GE(last, 17u);
  const size_t before = sent.size();
  while (board->table().selectedRow() > last) board->onKeyDown(vk::kUp, 0);
  EXPECT_EQ(sent.size(), before);
  board->onKeyDown(vk::kUp, 0);
  ASSERT_EQ(sent.size(), before + 1);
  rows = rowsOf(sent.back());
  EXPECT_EQ(rows.front(), wireOfRow(*board, last - 17));
  EXPECT_EQ(rows.back(), wireOfRow(*board, board->table().visibleEnd() - 1));

  // Page Down asks for the next page; past the end it returns to the first page.
  board->onKeyDown(vk::kHome, 0);
  board->onKeyDown(vk::kNext, 0);
  rows = rowsOf(sent.back());
  EXPECT_EQ(rows.front(), wireOfRow(*board, 16));
  board->onKeyDown(vk::kEnd, 0);
  board->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(board->table().firstRow(), 0u);
  EXPECT_EQ(rowsOf(sent.back()).front(), wireOfRow(*board, 0));
  // Page Up before the start jumps to the last page.
  board->onKeyDown(vk::kPrior, 0);
  EXPECT_EQ(board->table().firstRow(), (board->rows().size() - 1) / 16 * 16);
}

TEST(SortClassification, PositionsAndListsDecideWhoSorts) {
  struct Case {
    int position;
    size_t rows;
    bool spec;
    SortClass expected;
  } cases[] = {
      {0, 100, true, SortClass::None},      {3, 100, true, SortClass::None},
      {30, 100, true, SortClass::None},     {31, 100, true, SortClass::Local},
      {35, 100, true, SortClass::Local},    {40, 100, true, SortClass::Local},
      {54, 100, true, SortClass::Local},    {60, 100, true, SortClass::Local},
      {64, 100, true, SortClass::Local},    {7, 100, true, SortClass::Server},
      {43, 26, true, SortClass::Server},    {43, 25, true, SortClass::AllRowsLocal},
      {43, 100, false, SortClass::AllRowsLocal}, {61, 100, true, SortClass::Server},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classifySort(c.position, c.rows, c.spec), c.expected) << c.position << " rows " << c.rows;
}

TEST_F(ReportPageTest, ServerSortAndAnswersWithAnOldSerialIgnored) {
  BoardList list = securitiesMarketList(tables, 0x11);
  auto board = makeBoard(list);
  board->RequestData();
  board->sortBy(43, true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(readPacketType(sent[1]), 0x7000 + 43);
  const uint16_t listSerial = board->serial();
  EXPECT_EQ(readPacketHeader(sent[1])->count, 2);  // the parameter item and one selector item

  const std::vector<WireInstrument> ranked{wireOfRow(*board, 5), wireOfRow(*board, 2), wireOfRow(*board, 9)};
  // The user paged meanwhile: the answer to the list request is stale.
  board->onKeyDown(vk::kNext, 0);
  ASSERT_NE(board->serial(), listSerial);
  const size_t rowCount = board->rows().size();
  EXPECT_FALSE(board->OnQuoteEvent(listAnswer(0x7000 + 43, listSerial, ranked)));
  EXPECT_EQ(board->rows().size(), rowCount);
  // The answer to the current request replaces the rows.
  EXPECT_TRUE(board->OnQuoteEvent(listAnswer(0x7000 + 43, board->serial(), ranked)));
  ASSERT_EQ(board->rows().size(), 3u);
  EXPECT_EQ(board->rows()[0].key, list.rows[5].key);
  EXPECT_EQ(board->rows()[1].key, list.rows[2].key);
  // A list answer of no rows, or one whose count runs past its bytes, changes nothing.
  std::string truncated = listAnswer(0x7000 + 43, board->serial(), ranked);
  truncated.resize(truncated.size() - 1);
  EXPECT_FALSE(board->OnQuoteEvent(truncated));
  EXPECT_FALSE(board->OnQuoteEvent(listAnswer(0x7000 + 43, board->serial(), {})));
  EXPECT_EQ(board->rows().size(), 3u);
}

TEST_F(ReportPageTest, ShortListsAreSortedLocallyAfterAllRowsArrive) {
  BoardList list = futuresMarketList(tables, '5');
  list.rows.resize(std::min<size_t>(list.rows.size(), 10));
  ASSERT_GE(list.rows.size(), 3u);
  for (size_t i = 0; i < list.rows.size(); ++i) {
    QhQuoteRecord* q = tables.futures().quote(list.rows[i].index);
    q->w[26] = 1000;
    q->w[8] = 1000 + static_cast<int32_t>(i);  // the later rows rise more
  }
  auto board = makeBoard(list);
  board->sortBy(43, true);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(readPacketType(sent[0]), kPktReportAllRows);
  EXPECT_EQ(readPacketHeader(sent[0])->count, list.rows.size());
  // Nothing moves until the server says all rows are in.
  EXPECT_EQ(board->rows().front().key, list.rows.front().key);
  EXPECT_FALSE(board->OnQuoteEvent(listAnswer(kPktReportAllRows, static_cast<uint16_t>(board->serial() - 1), {})));
  EXPECT_TRUE(board->OnQuoteEvent(listAnswer(kPktReportAllRows, board->serial(), {})));
  EXPECT_EQ(board->rows().front().key, list.rows.back().key);
  // Paging a board that holds all its rows asks for nothing more.
  board->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(sent.size(), 1u);
}

// After a reconnect the server has forgotten every subscription: each kind of sorted board asks
// again as it did first, where plain paging would send nothing (all rows held) or only rows.
TEST_F(ReportPageTest, AReconnectRenewsTheRequestOfEverySortedBoard) {
  struct Case {
    const char* what;
    size_t rows;
    int position;
    uint16_t firstType;  // what the sort and then the reconnect send
  } cases[] = {
      {"short list, all rows sorted here", 10, 43, kPktReportAllRows},
      {"long list ranked by the server", 0, 43, static_cast<uint16_t>(0x7000 + 43)},
      {"sorted here once by name", 0, kSortByName, kPktReportRows},
  };
  for (const Case& c : cases) {
    BoardList list = futuresMarketList(tables, '0');
    if (c.rows != 0) {
      list.rows.resize(std::min(list.rows.size(), c.rows));
    } else {
      ASSERT_GE(list.rows.size(), 26u) << c.what;
    }
    auto board = makeBoard(list);
    sent.clear();
    board->sortBy(c.position, true);
    ASSERT_FALSE(sent.empty()) << c.what;
    EXPECT_EQ(readPacketType(sent.back()), c.firstType) << c.what;
    board->OnQuoteEvent(listAnswer(kPktReportAllRows, board->serial(), {}));
    sent.clear();
    board->RequestAgain();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(readPacketType(sent[0]), c.firstType) << c.what;
    if (c.firstType == kPktReportAllRows) {
      EXPECT_EQ(readPacketHeader(sent[0])->count, board->rows().size());
    }
    EXPECT_EQ(readPacketHeader(sent[0])->serial, board->serial()) << c.what;
    // The renewed request is answered like the first one.
    if (c.firstType == kPktReportAllRows) {
      EXPECT_TRUE(board->OnQuoteEvent(listAnswer(kPktReportAllRows, board->serial(), {}))) << c.what;
    }
  }
}

TEST_F(ReportPageTest, LocalColumnsSortAtOnceByName) {
  BoardList list = securitiesMarketList(tables, 0x11);
  auto board = makeBoard(list);
  board->sortBy(kSortByName, false);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(readPacketType(sent.back()), kPktReportRows);
  for (size_t i = 1; i < board->rows().size(); ++i) {
    const CodeEntry* a = tables.securities().entry(board->rows()[i - 1].index);
    const CodeEntry* b = tables.securities().entry(board->rows()[i].index);
    EXPECT_LE(std::memcmp(a->name, b->name, 8), 0);
  }
}

TEST_F(ReportPageTest, ChangedRowsHighlightOnlyAfterTheirFirstFill) {
  BoardList list = futuresMarketList(tables, '0');
  auto board = makeBoard(list);
  CDrawTable& table = board->table();
  QhQuoteRecord* q = tables.futures().quote(list.rows[1].index);
  // Before any data nothing is filled.
  EXPECT_EQ(table.refreshChangedRows(), 0u);
  q->w[0] = quoteStamp(5, 0);
  q->w[8] = 100;
  EXPECT_EQ(table.refreshChangedRows(), 1u);
  EXPECT_FALSE(table.isRowHighlighted(1, now));
  // The same generation again is not a change.
  EXPECT_EQ(table.refreshChangedRows(), 0u);
  q->w[0] = quoteStamp(6, ChangeFlags::kTrade);
  ++now;
  EXPECT_EQ(table.refreshChangedRows(), 1u);
  EXPECT_TRUE(table.isRowHighlighted(1, now));
  EXPECT_FALSE(table.isRowHighlighted(0, now));
  EXPECT_FALSE(table.checkHighlights(now + 1));
  EXPECT_TRUE(table.checkHighlights(now + 2));
  EXPECT_FALSE(table.isRowHighlighted(1, now + 2));
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A changed row of a live board: the text mode recolours the cells that changed, the background
// mode fills every value cell of the row with colour 42 under text in colour 40, the plain mode
// shows nothing special.
TEST_F(ReportPageTest, ChangedCellsFollowTheRefreshWay) {
  constexpr Colour kRisingRed = 0x0000FF, kChangedWhite = 0xFFFFFF, kChangedBlue = 0xA00000;
  sys.setColour(colour_id::kRising, kRisingRed, true);
  sys.setColour(colour_id::kChangedText, kChangedWhite, true);
  sys.setColour(colour_id::kChangedBack, kChangedBlue, true);
  struct Case {
    RefreshWay way;
    Colour text;
    bool filled;
    bool unchangedCellFilled;  // the volume, which did not change
  } cases[] = {
      {RefreshWay::HighlightText, kChangedWhite, false, false},
      {RefreshWay::HighlightBack, kChangedWhite, true, true},
      {RefreshWay::NoHighlight, kRisingRed, false, false},
  };
  for (const Case& c : cases) {
    sys.setRefreshWay(c.way);
    BoardList list = futuresMarketList(tables, '0');
    auto board = makeBoard(list);
    board->table().setColumns({7, 8});  // the last price, the volume
    QhQuoteRecord* q = tables.futures().quote(list.rows[0].index);
    *q = QhQuoteRecord{};
    q->w[26] = 4000;
    q->w[8] = 4100;
    q->w[9] = 777;
    q->w[0] = quoteStamp(5, 0);
    RecordingCanvas first;
    board->table().refreshChangedRows();
    board->table().draw(first, board->table().rect());
    q->w[8] = 4110;
    q->w[0] = quoteStamp(6, ChangeFlags::kTrade);
    ++now;
    board->table().refreshChangedRows();
    RecordingCanvas canvas;
    board->table().draw(canvas, board->table().rect());
    const auto text = canvas.findText("4110");
    ASSERT_TRUE(text.has_value()) << static_cast<int>(c.way);
    EXPECT_EQ(text->colour, c.text) << static_cast<int>(c.way);
    const auto fills = canvas.fillsOfColour(kChangedBlue);
    const auto filledUnder = [&](const DrawRecord& t) {
      return std::any_of(fills.begin(), fills.end(), [&](const DrawRecord& f) {
        return f.rect.left <= t.rect.left && f.rect.right >= t.rect.right && f.rect.top < t.rect.bottom &&
               f.rect.bottom > t.rect.top;
      });
    };
    EXPECT_EQ(filledUnder(*text), c.filled) << static_cast<int>(c.way);
    const auto volume = canvas.findText("777");
    ASSERT_TRUE(volume.has_value()) << static_cast<int>(c.way);
    EXPECT_EQ(filledUnder(*volume), c.unchangedCellFilled) << static_cast<int>(c.way);
    // The code cell is no value cell: it is never marked.
    const auto code = canvas.findText(std::string(tables.futures().textOf(list.rows[0].index)));
    ASSERT_TRUE(code.has_value()) << static_cast<int>(c.way);
    EXPECT_FALSE(filledUnder(*code)) << static_cast<int>(c.way);
    // A push in the background mode repaints the whole row so that every cell is marked.
    if (c.unchangedCellFilled) {
      ASSERT_FALSE(board->table().repaintRects().empty());
      EXPECT_EQ(board->table().repaintRects().front(), board->table().rowRect(0));
    }
    // The first fill of a row is not a change: the first picture had no highlight fill.
    EXPECT_TRUE(first.fillsOfColour(kChangedBlue).empty());
  }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// After a row has been drawn, a push repaints only the cells whose text changed.
TEST_F(ReportPageTest, APushRepaintsOnlyTheCellsThatChanged) {
  BoardList list = futuresMarketList(tables, '0');
  auto board = makeBoard(list);
  CDrawTable& table = board->table();
  table.setColumns({7, 42, 43, 8});  // last, change, change ratio, volume
  QhQuoteRecord* q = tables.futures().quote(list.rows[0].index);
  *q = QhQuoteRecord{};
  q->w[26] = 4000;
  q->w[8] = 4100;
  q->w[9] = 777;
  q->w[0] = quoteStamp(5, 0);
  table.refreshChangedRows();
  ASSERT_EQ(table.repaintRects().size(), 1u);  // not drawn yet: the whole row
  EXPECT_EQ(table.repaintRects()[0], table.rowRect(0));
  RecordingCanvas canvas;
  table.draw(canvas, table.rect());
  q->w[8] = 4120;
  q->w[0] = quoteStamp(6, ChangeFlags::kTrade);
  ++now;
  table.refreshChangedRows();
  ASSERT_EQ(table.repaintRects().size(), 3u);
  const auto volume = canvas.findText("777");
  ASSERT_TRUE(volume.has_value());
  for (const Rect& r : table.repaintRects()) {
    EXPECT_TRUE(r.intersects(table.rowRect(0)));
    EXPECT_FALSE(r.intersects(volume->rect)) << "the volume did not change";
  }
  // Drawing just those cells draws the new texts and nothing of the volume cell.
  RecordingCanvas partial;
  table.drawRects(partial, table.repaintRects());
  EXPECT_TRUE(partial.findText("4120").has_value());
  EXPECT_FALSE(partial.findText("777").has_value());

  // Other columns of the same count: the texts drawn before are not reused for them.
  table.setColumns({8, 7, 42, 43});
  RecordingCanvas swapped;
  table.draw(swapped, table.rect());
  const auto first = swapped.findText("777");
  const auto last = swapped.findText("4120");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(last.has_value());
  EXPECT_LT(first->rect.left, last->rect.left);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// The four rasters of the colour dialog: lines between rows, between columns, both or none.
TEST_F(ReportPageTest, BoardsDrawTheRasterChosen) {
  struct Case {
    GridStyle grid;
    bool rows, columns;
  } cases[] = {
      {GridStyle::None, false, false},
      {GridStyle::Rows, true, false},
      {GridStyle::Columns, false, true},
      {GridStyle::Both, true, true},
  };
  for (const Case& c : cases) {
    sys.setGrid(c.grid);
    BoardList list = futuresMarketList(tables, '0');
    auto board = makeBoard(list);
    CDrawTable& table = board->table();
    table.setColumns({7, 8});
    RecordingCanvas canvas;
    table.draw(canvas, table.rect());
    const Rect firstRow = table.rowRect(0);
    size_t horizontal = 0, vertical = 0;
    for (const DrawRecord& l : canvas.lines()) {
      if (l.points.size() != 2 || !firstRow.contains(l.points[0])) continue;
      if (l.points[0].y == l.points[1].y) ++horizontal;
      if (l.points[0].x == l.points[1].x) ++vertical;
    }
    const int grid = static_cast<int>(c.grid);
    EXPECT_EQ(horizontal, c.rows ? 1u : 0u) << grid;
    // One line at the right of each column: the code, the last price and the volume.
    EXPECT_EQ(vertical, c.columns ? 3u : 0u) << grid;
  }
}

}  // namespace
}  // namespace qz
