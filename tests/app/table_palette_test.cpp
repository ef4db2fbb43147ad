/*
 * Tests two table helpers: ChangeHighlight, which marks a row for a short time after its value
 * changes and tells the caller once when a mark runs out, and the palette functions that pick
 * text, fill, background and grid-line colours from a CSysControl. Each palette colour id is given
 * the value id × 1000, so an expected value names the id that was picked.
 */
#include "app/table_palette.h"

#include <gtest/gtest.h>

#include "app/change_highlight.h"

namespace qz {
namespace {

// Row 0's first update at second 100 only fills it; the change at 105 lights it for 105 and 106,
// and 107 is the first second it is dark again.
TEST(ChangeHighlight, FirstFillIsNoChangeAndHighlightsLastTwoSeconds) {
  ChangeHighlight h;
  h.resize(3);
  h.rowUpdated(0, 100);
  EXPECT_FALSE(h.isHighlighted(0, 100));
  h.rowUpdated(0, 105);
  EXPECT_TRUE(h.isHighlighted(0, 105));
  EXPECT_TRUE(h.isHighlighted(0, 106));
  // checkExpired reports true only on the first check after a mark runs out, here at 107, and not
  // again at 108.
  EXPECT_FALSE(h.checkExpired(106));
  EXPECT_FALSE(h.isHighlighted(0, 107));
  EXPECT_TRUE(h.checkExpired(107));   // redraw once when it ran out
  EXPECT_FALSE(h.checkExpired(108));
  h.rowUpdated(7, 108);               // out of range: ignored
  EXPECT_FALSE(h.isHighlighted(7, 108));
}

struct CellCase {
  RefreshWay way;
  bool simple;
  TableKind kind;
  char marker;
  bool highlighted;
  uint32_t textId;
  std::optional<uint32_t> fillId;
};

TEST(TablePalette, ValueCellColoursFollowHighlightSimpleStyleAndMarker) {
  CSysControl sys;
  // Only these ids get a colour; since each value is id × 1000, an expected text of 40000 means id
  // 40 was chosen.
  for (uint32_t id : {1u, 16u, 17u, 18u, 40u, 42u, 82u, 86u, 87u}) sys.setColour(id, id * 1000, true);
  using enum TableKind;
  // Per the table, a QuoteBoard cell in HighlightBack gets fill 42 under text 40, a highlighted
  // List cell with '+' stays at 16, and a blank or unknown marker gives 17.
  const CellCase cases[] = {
      {RefreshWay::HighlightText, false, QuoteBoard, '+', true, 40, std::nullopt},
      {RefreshWay::HighlightBack, false, QuoteBoard, '+', true, 40, 42},
      {RefreshWay::NoHighlight, false, QuoteBoard, '-', true, 18, std::nullopt},
      {RefreshWay::HighlightText, true, QuoteBoard, '-', false, 86, std::nullopt},
      {RefreshWay::HighlightBack, true, QuoteBoard, '+', true, 40, 42},
      {RefreshWay::HighlightText, true, List, '-', false, 18, std::nullopt},
      {RefreshWay::HighlightText, false, List, '+', true, 16, std::nullopt},
      {RefreshWay::HighlightText, false, QuoteBoard, ' ', false, 17, std::nullopt},
      {RefreshWay::HighlightText, false, QuoteBoard, '?', false, 17, std::nullopt},
  };
  for (const CellCase& c : cases) {
    // Each failure names its case by way, simple flag, kind and marker.
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.way) << c.simple << static_cast<int>(c.kind) << c.marker);
    sys.setRefreshWay(c.way);
    sys.setSimpleStyle(c.simple);
    const CellColours got = valueCellColours(sys, c.kind, c.marker, c.highlighted);
    EXPECT_EQ(got.text, c.textId * 1000);
    if (c.fillId) EXPECT_EQ(got.fill, *c.fillId * 1000);
    else EXPECT_FALSE(got.fill);
  }
}

TEST(TablePalette, BackgroundsAlternateRowsAndGridLines) {
  CSysControl sys;
  sys.setColour(1, 1, true);
  sys.setColour(87, 87, true);
  sys.setColour(82, 82, true);
  EXPECT_EQ(tableBackground(sys, TableKind::QuoteBoard), 87u);
  EXPECT_EQ(tableBackground(sys, TableKind::List), 1u);
  // Alternate row fills stay off until setOddEvenBackDiff(true); then only odd QuoteBoard rows get
  // colour 82, and List tables never get one.
  EXPECT_FALSE(alternateRowFill(sys, TableKind::QuoteBoard, 1));
  sys.setOddEvenBackDiff(true);
  EXPECT_FALSE(alternateRowFill(sys, TableKind::QuoteBoard, 0));
  EXPECT_EQ(alternateRowFill(sys, TableKind::QuoteBoard, 1), 82u);
  EXPECT_FALSE(alternateRowFill(sys, TableKind::List, 1));
  sys.setColour(82, 87, false);  // the same as the background: no fill
  EXPECT_FALSE(alternateRowFill(sys, TableKind::QuoteBoard, 1));

  // Each tuple is a grid style and whether a List table then draws row lines and column lines;
  // QuoteBoard draws no row lines under any style.
  const std::tuple<GridStyle, bool, bool> grids[] = {{GridStyle::None, false, false},
                                                     {GridStyle::Rows, true, false},
                                                     {GridStyle::Columns, false, true},
                                                     {GridStyle::Both, true, true}};
  for (const auto& [grid, rows, columns] : grids) {
    sys.setGrid(grid);
    EXPECT_EQ(drawsRowLines(sys, TableKind::List), rows);
    EXPECT_EQ(drawsColumnLines(sys, TableKind::List), columns);
    EXPECT_FALSE(drawsRowLines(sys, TableKind::QuoteBoard));
  }
}

}  // namespace
}  // namespace qz
