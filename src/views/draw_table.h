#pragma once
// The quote table of a board: a header row and one row per visible instrument, one column per
// catalogue position. It draws from the quote store, remembers the record generation and the
// texts each visible row was drawn with, repaints only rows whose record changed, and marks a
// changed row for two seconds (the first fill of a row is not a change).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/change_highlight.h"
#include "app/draw_obj.h"
#include "app/sys_control.h"
#include "views/column_catalogue.h"
#include "views/column_value.h"

namespace qz {

class CodeTables;

class CDrawTable : public CDrawObj {
 public:
  CDrawTable(const ColumnCatalogue& catalogue, const CodeTables& tables, CSysControl& sys,
             std::function<int64_t()> now);

  std::string_view runtimeClass() const override { return "CDrawTable"; }

  // The rows the table shows (owned by the page) and the first visible one.
  void setRows(std::vector<CodeRef>* rows) { m_rows = rows; resetRowState(); }
  void setFirstRow(size_t first);
  size_t firstRow() const { return m_first; }
  void setSelectedRow(size_t row);
  size_t selectedRow() const { return m_selected; }
  // Catalogue positions shown after the fixed first column (position 0).
  void setColumns(std::vector<int> positions);
  const std::vector<int>& columns() const { return m_columns; }
  void setColumnScroll(size_t scroll);
  size_t columnScroll() const { return m_columnScroll; }
  // The sort shown in the header: a position, or -1 for none.
  void setSort(int position, bool descending);
  int sortPosition() const { return m_sortPosition; }
  void setFont(const FontSpec& font) { m_font = font; }
  // Columns the catalogue does not hold (compound fields), shown after the first column, and what
  // gives their cells. Their values may change without a quote of the row: valuesChanged().
  using ExtraValue = std::function<CellValue(const ColumnDef&, CodeRef&)>;
  void setExtraColumns(std::vector<ColumnDef> columns, ExtraValue value);
  const std::vector<ColumnDef>& extraColumns() const { return m_extra; }
  // The extra columns' values changed (bars arrived): every row is drawn again from its values.
  void valuesChanged();

  // Rows that fit under the header.
  size_t rowsPerPage() const;
  size_t visibleEnd() const;
  int rowHeight() const;
  Rect rowRect(size_t visibleIndex) const;
  // The catalogue position of the column under x, or -1.
  int columnAt(int x) const;
  // The row (list index) under y, or -1 (the header and below the rows give -1).
  int rowAt(int y) const;
  bool inHeader(const Point& p) const;

  // A push: rows whose record generation changed are repainted (only the cells whose text
  // changed, once a row has been drawn) and, unless it is their first fill, highlighted. Returns
  // how many rows changed.
  size_t refreshChangedRows();
  // What the last refreshChangedRows() invalidated: changed cells, or whole rows not drawn yet.
  const std::vector<Rect>& repaintRects() const { return m_repaintRects; }
  // The one-second check: true when a highlight ran out (the table was invalidated).
  bool checkHighlights(int64_t now);
  bool isRowHighlighted(size_t visibleIndex, int64_t now) const {
    return visibleIndex < m_rowState.size() && m_rowState[visibleIndex].highlight.isHighlighted(0, now);
  }

  // Draws the rows' cells inside each of `areas` (the repaint rects of a push) with one set-up
  // of the canvas; the header is not drawn.
  void drawRects(Canvas& canvas, const std::vector<Rect>& areas);

  // The page has just filled the area about to be drawn with `colour`: rows on that colour are
  // not filled again. Holds for the next draw() only.
  void setFilledBackground(Colour colour) { m_filledBackground = colour; }

  // CDrawObj
  void onPushUpdate(CBasePageView& page) override;
  void draw(Canvas& canvas, const Rect& clip) override;

 private:
  static constexpr uint32_t kNoGeneration = 0x10000;  // never a real (16-bit) generation
  struct RowState {
    CodeKey key;
    uint32_t generation = kNoGeneration;  // not drawn yet
    // The generation `texts` were made for (every column of the table), so that a repaint
    // without a push draws them without working the values out again.
    uint32_t textsGeneration = kNoGeneration;
    // The texts the row was last drawn with and when each last changed, so that only the cells
    // that changed are marked while the row is highlighted.
    std::vector<std::string> texts;
    std::vector<int64_t> changedAt;
    // One row's highlight, so that a row taking another instrument starts over alone.
    ChangeHighlight highlight = oneRow();
  };
  static ChangeHighlight oneRow() {
    ChangeHighlight h;
    h.resize(1);
    return h;
  }
  void resetRowState();
  void forgetTexts();
  CellValue cellValue(const ColumnDef& c, CodeRef& ref) const;
  int charWidth() const;
  int columnWidth(const ColumnDef& c) const;
  // The columns actually shown, left to right: the fixed first column, then the scrolled ones.
  std::vector<const ColumnDef*> shownColumns() const;
  void drawHeader(Canvas& canvas, const std::vector<const ColumnDef*>& cols);
  // The text colour of a value cell (its marker, the column's own colour, the simple style); a
  // changed cell is marked by the "RefreshWay" setting: colour 40 for the text, and in the
  // background mode `cell` filled with colour 42 under it.
  Colour valueCellColour(const ColumnDef& c, char marker, bool highlighted, Canvas& canvas, const Rect& cell) const;
  // The background mode marks every value cell of a changed row, the text mode the changed cells.
  bool highlightsWholeRow() const;
  // Draws the cells of a row that lie in `clip`.
  void drawRow(Canvas& canvas, size_t visibleIndex, const std::vector<const ColumnDef*>& cols, int64_t now,
               const Rect& clip);
  // The left edge of each shown column and the right edge of the last one drawn.
  std::vector<int> columnLefts(const std::vector<const ColumnDef*>& cols) const;

  const ColumnCatalogue& m_catalogue;
  const CodeTables& m_tables;
  CSysControl& m_sys;
  std::function<int64_t()> m_now;
  std::vector<CodeRef>* m_rows = nullptr;
  std::vector<int> m_columns;
  std::vector<ColumnDef> m_extra;
  ExtraValue m_extraValue;
  size_t m_first = 0;
  size_t m_selected = 0;
  size_t m_columnScroll = 0;
  int m_sortPosition = -1;
  bool m_sortDescending = true;
  FontSpec m_font;
  std::vector<RowState> m_rowState;
  std::vector<Rect> m_repaintRects;
  std::optional<Colour> m_filledBackground;
};

}  // namespace qz
