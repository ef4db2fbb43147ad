// What the navigation reads from a quote board and restores into it on going back.
#include <gtest/gtest.h>

#include "app/sys_control.h"
#include "board_fixture.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "views/report_page_view.h"

namespace qz {
namespace {

// Each test builds fresh boards over the securities list of market 0x11, so no scroll, selection
// or sort state carries from one board to the next.
class BoardNavigationTest : public test::BoardPages {
 protected:
  std::unique_ptr<CReportPageView> makeBoard() { return makePage(recordingServices(), securitiesMarketList(tables, 0x11)); }
  // The first instrument of a row request.
  WireInstrument firstRequested(const std::string& packet) {
    // Offset 12 and length 7 follow the row request's layout as these tests read it; the optional
    // from fromBytes is dereferenced at once, so each call expects a decodable instrument there.
    return *WireInstrument::fromBytes(std::string_view(packet).substr(12, 7));
  }

};

TEST_F(BoardNavigationTest, TheBoardReportsItsRowsAndWhereItStands) {
  auto board = makeBoard();
  ASSERT_EQ(board->table().rowsPerPage(), 16u);
  // With 16 rows a page, Next scrolls one page so row 16 is first visible, and Down then moves the
  // selection to row 17.
  board->onKeyDown(vk::kNext, 0);
  board->onKeyDown(vk::kDown, 0);
  EXPECT_EQ(board->firstVisibleRow(), 16);
  EXPECT_EQ(board->selectedRow(), 17);
  EXPECT_EQ(board->boardRows().size(), board->rows().size());
  EXPECT_EQ(board->boardRows()[17].key, board->rows()[17].key);
}

TEST_F(BoardNavigationTest, RestoredRowsAreClampedToTheListAndTheStartAsksFromThere) {
  const int32_t count = static_cast<int32_t>(securitiesMarketList(tables, 0x11).rows.size());
  ASSERT_GT(count, 40);
  struct Case {
    int32_t first, selected;
    int32_t expectFirst, expectSelected;
  } cases[] = {{20, 25, 20, 25}, {count + 50, count, count - 1, 0}, {-3, -1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    auto board = makeBoard();
    board->restoreRows(c.first, c.selected);
    EXPECT_EQ(board->firstVisibleRow(), c.expectFirst);
    EXPECT_EQ(board->selectedRow(), c.expectSelected);
    // Cleared so that only the request sent by startPage is counted; its first instrument must be
    // the row at the restored first visible row.
    sent.clear();
    board->startPage();
    ASSERT_EQ(sent.size(), 1u);
    const CodeRef& first = board->rows()[static_cast<size_t>(c.expectFirst)];
    EXPECT_EQ(firstRequested(sent[0]), WireInstrument::fromCodeKey(first.key.market, first.key.codeText()));
  }
}

TEST_F(BoardNavigationTest, ARestoredSortRanksTheBoardAgainWhenItStarts) {
  // A server-ranked column: the ranking is asked for once, by the start, from the restored row.
  auto left = makeBoard();
  left->sortBy(43, true);
  EXPECT_EQ(left->boardSortColumn(), 43);
  EXPECT_TRUE(left->boardSortDescending());
  auto back = makeBoard();
  sent.clear();
  back->restoreSort(43, true);
  // Restoring the sort and the rows sends nothing; the ranking request waits for startPage, whose
  // one packet has type 0x7000 + 43.
  back->restoreRows(16, 18);
  EXPECT_TRUE(sent.empty());
  back->startPage();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(readPacketType(sent[0]), 0x7000 + 43);
  EXPECT_EQ(back->boardSortColumn(), 43);
  EXPECT_EQ(back->firstVisibleRow(), 16);

  // A column sorted here: the rows come back in the same order at once.
  auto byName = makeBoard();
  byName->sortBy(kSortByName, false);
  auto restored = makeBoard();
  restored->restoreSort(kSortByName, false);
  ASSERT_EQ(restored->rows().size(), byName->rows().size());
  for (size_t i = 0; i < byName->rows().size(); ++i) EXPECT_EQ(restored->rows()[i].key, byName->rows()[i].key) << i;
  EXPECT_FALSE(restored->boardSortDescending());

  // An unsorted board reports no sort.
  EXPECT_EQ(makeBoard()->boardSortColumn(), -1);
}

TEST_F(BoardNavigationTest, ADoubleClickOpensOnlyRowsNotTheHeader) {
  auto board = makeBoard();
  const Rect row = board->table().rowRect(2);
  // The middle of row 2 opens a row; y = 3 lies in the header above the rows.
  EXPECT_TRUE(board->opensRowAt(Point{5, (row.top + row.bottom) / 2}));
  EXPECT_FALSE(board->opensRowAt(Point{5, 3}));
}

}  // namespace
}  // namespace qz
