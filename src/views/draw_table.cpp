/*
 * Draws a board's quote table and keeps one RowState per visible slot, so that a push repaints as
 * little as it can. refreshChangedRows compares each visible row's record generation with the one
 * its slot remembers, then invalidates either whole rows not yet drawn with the current columns or
 * just the cells whose text changed, and collects those rects for drawRects. draw and drawRects
 * both paint through drawRow, which reuses the slot's texts when textsGeneration matches the
 * record's generation and otherwise asks columnValue or the extra-column callback. Changing the
 * first row, the columns, the scroll or the extra columns drops the remembered texts, so old texts
 * are never taken for changes.
 */
#include "views/draw_table.h"

#include <algorithm>
#include <cstdint>

#include "app/base_page_view.h"
#include "app/table_palette.h"
#include "market/code_tables.h"

namespace qz {

namespace {

constexpr int kHeaderExtra = 8;   // header row is taller than a data row by this much
constexpr int kCellPadding = 4;
constexpr uint32_t kColourBorder = 2;
constexpr uint32_t kColourHeaderText = 6;
constexpr uint32_t kColourSelectedBack = 9;
constexpr uint32_t kColourGrid = 3;

}  // namespace

CDrawTable::CDrawTable(const ColumnCatalogue& catalogue, const CodeTables& tables, CSysControl& sys,
                       std::function<int64_t()> now)
    : m_catalogue(catalogue), m_tables(tables), m_sys(sys), m_now(std::move(now)) {
  m_font = sys.pageFont(0);
}

// Builds one fresh "not drawn yet" state per row that fits on a page. The states are indexed by
// visible slot, not by list index, so they must be rebuilt whenever the page size or the first row
// changes.
void CDrawTable::resetRowState() {
  m_rowState.assign(rowsPerPage(), RowState{});
}

void CDrawTable::setFirstRow(size_t first) {
  // Scrolling puts other instruments into every slot, so the slots are reset rather than left to
  // be re-keyed one by one.
  if (first == m_first) return;
  m_first = first;
  resetRowState();
  invalidate(rect());
}

void CDrawTable::setSelectedRow(size_t row) {
  if (row == m_selected) return;
  // The old and the new selected rows are each repainted only if they lie on the visible page;
  // rowRect takes a visible index, so the list index is shifted down by m_first.
  if (m_selected >= m_first && m_selected < visibleEnd()) invalidate(rowRect(m_selected - m_first));
  m_selected = row;
  if (m_selected >= m_first && m_selected < visibleEnd()) invalidate(rowRect(m_selected - m_first));
}

void CDrawTable::setColumns(std::vector<int> positions) {
  m_columns = std::move(positions);
  // Keeps the scroll at or below the last column, so a shorter list never leaves it past the end:
  // a scroll of 7 with 5 positions becomes 4, and with no positions it becomes 0.
  m_columnScroll = std::min(m_columnScroll, m_columns.empty() ? size_t{0} : m_columns.size() - 1);
  forgetTexts();
  invalidate(rect());
}

void CDrawTable::setColumnScroll(size_t scroll) {
  scroll = std::min(scroll, m_columns.empty() ? size_t{0} : m_columns.size() - 1);
  if (scroll == m_columnScroll) return;
  m_columnScroll = scroll;
  forgetTexts();
  invalidate(rect());
}

void CDrawTable::setExtraColumns(std::vector<ColumnDef> columns, ExtraValue value) {
  m_extra = std::move(columns);
  m_extraValue = std::move(value);
  forgetTexts();
  invalidate(rect());
}

void CDrawTable::valuesChanged() {
  forgetTexts();
  invalidate(rect());
}

CellValue CDrawTable::cellValue(const ColumnDef& c, CodeRef& ref) const {
  // A column counts as extra only if it is one of the objects stored in m_extra, checked by
  // address; an equal copy held elsewhere goes to columnValue. Without a callback an extra cell is
  // an empty CellValue.
  const bool extra = !m_extra.empty() && &c >= m_extra.data() && &c < m_extra.data() + m_extra.size();
  if (extra) return m_extraValue ? m_extraValue(c, ref) : CellValue{};
  return columnValue(c, m_tables, ref);
}

// Keys, generations and highlights are kept, so a row that was already filled still treats its
// next push as a change. The emptied texts make refreshChangedRows repaint such a row whole.
void CDrawTable::forgetTexts() {
  // Other columns: the texts drawn before say nothing about the new ones (and are no change).
  for (RowState& st : m_rowState) {
    st.texts.clear();
    st.changedAt.clear();
    st.textsGeneration = kNoGeneration;
  }
}

void CDrawTable::setSort(int position, bool descending) {
  m_sortPosition = position;
  m_sortDescending = descending;
  invalidate(rect());
}

// A row is the font's pixel height plus 6 plus the rowSpace setting: a 12 px font with rowSpace 2
// gives 20.
int CDrawTable::rowHeight() const { return m_font.pixelHeight() + 6 + m_sys.settings().rowSpace; }

// A character is taken as half the font height, rounded up: 12 px gives 6 and 13 px gives 7.
int CDrawTable::charWidth() const { return (m_font.pixelHeight() + 1) / 2; }

int CDrawTable::columnWidth(const ColumnDef& c) const {
  // Column widths are given in characters: width 8 with 6 px characters and colSpace 4 gives 52
  // px.
  return c.width * charWidth() + m_sys.settings().colSpace;
}

size_t CDrawTable::rowsPerPage() const {
  // Takes off the header (one row plus kHeaderExtra) and counts whole rows, at least 1 and at most
  // maxRows. For example, a height of 300 with rows of 20 gives (300 - 28) / 20 = 13.
  const int h = rect().height() - (rowHeight() + kHeaderExtra);
  if (h <= 0) return 1;
  const size_t n = static_cast<size_t>(h / rowHeight());
  return std::clamp<size_t>(n, 1, static_cast<size_t>(m_sys.settings().maxRows));
}

size_t CDrawTable::visibleEnd() const {
  // Without a row list the end is 0, so every loop from m_first draws nothing.
  const size_t count = m_rows ? m_rows->size() : 0;
  return std::min(count, m_first + rowsPerPage());
}

Rect CDrawTable::rowRect(size_t visibleIndex) const {
  // Rows start below the header, which is one row height plus kHeaderExtra tall.
  const int top = rect().top + rowHeight() + kHeaderExtra + static_cast<int>(visibleIndex) * rowHeight();
  return Rect{rect().left, top, rect().right, top + rowHeight()};
}

std::vector<const ColumnDef*> CDrawTable::shownColumns() const {
  std::vector<const ColumnDef*> out;
  // The catalogue's position 0 comes first whenever the catalogue has it, whatever m_columns
  // holds. Positions the catalogue does not know are skipped.
  if (const ColumnDef* first = m_catalogue.at(0)) out.push_back(first);
  // The extra columns stay beside the first one while the others scroll.
  for (const ColumnDef& c : m_extra) out.push_back(&c);
  for (size_t i = m_columnScroll; i < m_columns.size(); ++i)
    if (const ColumnDef* c = m_catalogue.at(m_columns[i])) out.push_back(c);
  return out;
}

int CDrawTable::columnAt(int x) const {
  int left = rect().left;
  // Sums the widths left to right. Columns starting past the right edge still count here, so an x
  // beyond the table can still name a column.
  for (const ColumnDef* c : shownColumns()) {
    const int w = columnWidth(*c);
    if (x >= left && x < left + w) return c->position;
    left += w;
  }
  return -1;
}

bool CDrawTable::inHeader(const Point& p) const {
  return p.y >= rect().top && p.y < rect().top + rowHeight() + kHeaderExtra && p.x >= rect().left && p.x < rect().right;
}

int CDrawTable::rowAt(int y) const {
  const int top = rect().top + rowHeight() + kHeaderExtra;
  if (y < top) return -1;
  // Integer division picks the slot; y above the rows and y past the last visible row both give
  // -1.
  const size_t i = m_first + static_cast<size_t>((y - top) / rowHeight());
  return i < visibleEnd() ? static_cast<int>(i) : -1;
}

size_t CDrawTable::refreshChangedRows() {
  if (!m_rows) return 0;
  // The table may have been resized since the states were made; their count must equal rowsPerPage
  // before they are indexed by slot.
  if (m_rowState.size() != rowsPerPage()) resetRowState();
  // Without a clock every time is 0.
  const int64_t now = m_now ? m_now() : 0;
  const auto cols = shownColumns();
  // lefts holds one more entry than the columns that start inside the table, which bounds the cell
  // loop below.
  const std::vector<int> lefts = columnLefts(cols);
  m_repaintRects.clear();
  size_t changed = 0;
  const size_t end = visibleEnd();
  for (size_t i = m_first; i < end; ++i) {
    const size_t v = i - m_first;
    CodeRef& ref = (*m_rows)[i];
    const QuoteRecordView rec = m_tables.quoteRecordOf(ref);
    RowState& st = m_rowState[v];
    if (!(st.key == ref.key)) {
      // Another instrument in this place: its first data is a fill, not a change.
      st = RowState{};
      st.key = ref.key;
    }
    const uint32_t gen = rec ? rec.generation() : 0;
    // A new slot starts at kNoGeneration, which no real generation equals, so its first pass never
    // stops here.
    if (gen == st.generation) continue;
    st.generation = gen;
    if (gen == 0) continue;  // no data yet
    // The highlight tells the first fill of a row from a change.
    st.highlight.rowUpdated(0, now);
    ++changed;
    const Rect rr = rowRect(v);
    // Texts sized differently from the columns mean the row has not been drawn with them (a reset,
    // or forgetTexts). drawRow sizes them when it paints the whole row.
    if (st.texts.size() != cols.size()) {
      m_repaintRects.push_back(rr);  // never drawn with these columns: the whole row
      invalidate(rr);
      continue;
    }
    // Only the cells whose text changed are marked and drawn again, unless the change marks the
    // whole row.
    const bool isChange = st.highlight.isHighlighted(0, now);
    // In the background mode the whole row is invalidated once here, and the cell loop below only
    // brings the texts up to date.
    if (isChange && highlightsWholeRow()) {
      m_repaintRects.push_back(rr);
      invalidate(rr);
    }
    // With every column within the table, the texts are those of this generation.
    st.textsGeneration = lefts.size() == cols.size() + 1 ? gen : kNoGeneration;
    for (size_t c = 0; c < cols.size() && c + 1 < lefts.size(); ++c) {
      std::string text = cellValue(*cols[c], ref).text;
      if (text == st.texts[c]) continue;
      // A cell that had no text before gets no change time, so only replaced text is marked.
      if (isChange && !st.texts[c].empty()) st.changedAt[c] = now;
      st.texts[c] = std::move(text);
      if (isChange && highlightsWholeRow()) continue;  // the row is repainted whole
      // Only this cell's strip is invalidated, from its left edge to the next column's.
      m_repaintRects.push_back(Rect{lefts[c], rr.top, lefts[c + 1], rr.bottom});
      invalidate(m_repaintRects.back());
    }
  }
  return changed;
}

bool CDrawTable::checkHighlights(int64_t now) {
  bool expired = false;
  // Any slot whose highlight ran out is repainted whole, so that its marking is removed.
  for (size_t v = 0; v < m_rowState.size(); ++v) {
    if (!m_rowState[v].highlight.checkExpired(now)) continue;
    expired = true;
    invalidate(rowRect(v));
  }
  return expired;
}

std::vector<int> CDrawTable::columnLefts(const std::vector<const ColumnDef*>& cols) const {
  std::vector<int> lefts;
  lefts.reserve(cols.size() + 1);
  int left = rect().left;
  lefts.push_back(left);
  for (const ColumnDef* c : cols) {
    // Stops before any column starting at or past the right edge. The last entry is the right edge
    // of the last column that started inside, which may lie beyond rect().right.
    if (left >= rect().right) break;
    left += columnWidth(*c);
    lefts.push_back(left);
  }
  return lefts;
}

void CDrawTable::onPushUpdate(CBasePageView& page) {
  (void)page;
  refreshChangedRows();
}

void CDrawTable::drawHeader(Canvas& canvas, const std::vector<const ColumnDef*>& cols) {
  const Rect r = rect();
  const int h = rowHeight() + kHeaderExtra;
  const Colour back = tableBackground(m_sys, TableKind::QuoteBoard);
  canvas.fillRect(Rect{r.left, r.top, r.right, r.top + h}, back);
  canvas.setTextColour(m_sys.colour(kColourHeaderText));
  int left = r.left;
  for (size_t i = 0; i < cols.size(); ++i) {
    const ColumnDef& c = *cols[i];
    const int w = columnWidth(c);
    std::string header = c.header;
    // The sorted column's header gets an arrow, down for descending and up for ascending.
    if (c.position == m_sortPosition) header += m_sortDescending ? "↓" : "↑";
    const Rect cell{left + kCellPadding, r.top, left + w - kCellPadding, r.top + h};
    // The first header is left-aligned whatever its column's own alignment.
    const bool leftAligned = i == 0 || c.align() == ColumnAlign::Left;
    canvas.drawText(cell, header,
                    (leftAligned ? TextFlags::Left : c.align() == ColumnAlign::Centre ? TextFlags::HCentre : TextFlags::Right) |
                        TextFlags::VCentre | TextFlags::SingleLine);
    left += w;
    // No header is drawn after the column that reaches the right edge.
    if (left >= r.right) break;
  }
  canvas.line(Point{r.left, r.top + h - 1}, Point{r.right, r.top + h - 1}, Pen{m_sys.colour(kColourBorder), 1});
}

Colour CDrawTable::valueCellColour(const ColumnDef& c, char marker, bool highlighted, Canvas& canvas,
                                   const Rect& cell) const {
  const CellColours colours = valueCellColours(m_sys, TableKind::QuoteBoard, marker, highlighted);
  // When the palette gives a fill for this marker and highlight, the cell background is painted
  // here as a side effect, and the palette's text colour is used as it is.
  if (colours.fill) {
    canvas.fillRect(cell, *colours.fill);
    return colours.text;
  }
  // A column of its own colour keeps it, except where a change is marked or the simple style
  // greys every value.
  const bool changedText = highlighted && m_sys.settings().refreshWay == RefreshWay::HighlightText;
  if (c.colour != 0 && !changedText && !m_sys.settings().simpleStyle) return c.colour;
  return colours.text;
}

bool CDrawTable::highlightsWholeRow() const { return m_sys.settings().refreshWay == RefreshWay::HighlightBack; }

void CDrawTable::drawRow(Canvas& canvas, size_t v, const std::vector<const ColumnDef*>& cols, int64_t now,
                         const Rect& clip) {
  const size_t index = m_first + v;
  const Rect rr = rowRect(v);
  const Rect r = rect();
  const bool selected = index == m_selected;
  const Rect fillArea = rr.intersect(clip);
  const Colour back = tableBackground(m_sys, TableKind::QuoteBoard);
  // The fill is skipped only when the page has already filled this paint's area with the same
  // colour. drawRects clears m_filledBackground, so its rows are always filled.
  if (m_filledBackground != back) canvas.fillRect(fillArea, back);
  // Selection wins over the alternating row fill.
  if (selected) canvas.fillRect(fillArea, m_sys.colour(kColourSelectedBack));
  else if (auto fill = alternateRowFill(m_sys, TableKind::QuoteBoard, v)) canvas.fillRect(fillArea, *fill);
  const GridStyle grid = m_sys.settings().grid;
  const Pen gridPen{m_sys.colour(kColourGrid), 1, PenStyle::Dot};
  if (grid == GridStyle::Rows || grid == GridStyle::Both)
    canvas.line(Point{fillArea.left, rr.bottom - 1}, Point{fillArea.right, rr.bottom - 1}, gridPen);
  const bool columnLines = grid == GridStyle::Columns || grid == GridStyle::Both;
  CodeRef& ref = (*m_rows)[index];
  const bool rowHighlighted = isRowHighlighted(v, now);
  // A slot beyond the state vector is drawn without caching or change marking.
  RowState* state = v < m_rowState.size() ? &m_rowState[v] : nullptr;
  if (state && state->texts.size() != cols.size()) {
    state->texts.assign(cols.size(), std::string());
    // changedAt starts far in the past, so now minus it stays large without overflowing and no
    // cell reads as recently changed.
    state->changedAt.assign(cols.size(), INT64_MIN / 2);
  }
  // Texts made for the record's present generation are drawn as they are.
  const QuoteRecordView rec = m_tables.quoteRecordOf(ref);
  const uint32_t gen = rec ? rec.generation() : 0;
  // Cached texts are used only when the record has data and the last complete draw or refresh was
  // made for this exact generation.
  const bool cached = state && gen != 0 && state->textsGeneration == gen;
  // Turns false once the clip skips a column; only a row drawn in every column may record
  // textsGeneration.
  bool wholeRow = true;
  int left = r.left;
  size_t i = 0;
  for (; i < cols.size() && left < r.right; ++i) {
    const ColumnDef& c = *cols[i];
    const int w = columnWidth(c);
    const int cellLeft = left;
    left += w;
    // Cells outside the area being repainted are left as they are.
    if (cellLeft >= clip.right || left <= clip.left) {
      wholeRow = false;
      continue;
    }
    CellValue value;
    if (cached) value.text = state->texts[i];
    else value = cellValue(c, ref);
    bool highlighted = false;
    if (state) {
      // A cell whose text changed since the row was last drawn, while its row is highlighted.
      if (state->texts[i] != value.text) {
        if (rowHighlighted && !state->texts[i].empty()) state->changedAt[i] = now;
        state->texts[i] = value.text;
      }
      // The background mode marks the whole row; the text mode only the cells that changed.
      highlighted = rowHighlighted && (highlightsWholeRow() || now - state->changedAt[i] < ChangeHighlight::kSeconds);
    }
    // The line between this column and the next, under the text.
    if (columnLines) canvas.line(Point{left - 1, rr.top}, Point{left - 1, rr.bottom}, gridPen);
    // Column 0 and columns of type 199 or 255 get the column's own colour, or the first-column
    // colour, instead of going through valueCellColour.
    const bool valueCell = !(i == 0 || c.type == 199 || c.type == 255);
    if (!value.hasMarker()) {
      // An empty value cell of a highlighted row is still part of the marked row.
      if (valueCell && highlighted && highlightsWholeRow())
        valueCellColour(c, ' ', true, canvas, Rect{cellLeft + 1, rr.top + 1, left - 1, rr.bottom - 1});
      continue;
    }
    Colour colour;
    if (!valueCell) {
      colour = c.colour != 0 ? c.colour : m_sys.colour(colour_id::kFirstColumn);
    } else {
      colour = valueCellColour(c, value.marker(), highlighted, canvas, Rect{cellLeft + 1, rr.top + 1, left - 1, rr.bottom - 1});
    }
    canvas.setTextColour(colour);
    const Rect cell{cellLeft + kCellPadding, rr.top, left - kCellPadding, rr.bottom};
    const bool leftAligned = i == 0 || c.align() == ColumnAlign::Left || c.type == 199 || c.type == 255;
    const std::string_view shown = std::string_view(value.text).substr(1);
    canvas.drawText(cell, shown,
                    (leftAligned ? TextFlags::Left : c.align() == ColumnAlign::Centre ? TextFlags::HCentre : TextFlags::Right) |
                        TextFlags::VCentre | TextFlags::SingleLine);
  }
  // The texts count for this generation only when the loop reached every column and none was
  // clipped away.
  if (state && wholeRow && i == cols.size() && gen != 0) state->textsGeneration = gen;
}

void CDrawTable::draw(Canvas& canvas, const Rect& clip) {
  CanvasStateSaver saver(canvas);
  // The page's fill counts for this paint only.
  struct ForgetFill {
    std::optional<Colour>& fill;
    ~ForgetFill() { fill.reset(); }
  } forget{m_filledBackground};
  canvas.pushClip(rect().intersect(clip));
  // Nothing outside the canvas (an image smaller than the table) is drawn.
  const Rect area = canvas.clipBox();
  if (area.isEmpty()) return;
  canvas.setFont(m_font);
  canvas.setBackgroundMode(BackgroundMode::Transparent);
  const auto cols = shownColumns();
  const Rect r = rect();
  const Rect headerRect{r.left, r.top, r.right, r.top + rowHeight() + kHeaderExtra};
  // The header is drawn only when the clip reaches it; below, only rows that meet the clip area
  // are drawn.
  if (area.intersects(headerRect)) drawHeader(canvas, cols);
  if (!m_rows) return;
  if (m_rowState.size() != rowsPerPage()) resetRowState();
  const int64_t now = m_now ? m_now() : 0;
  const size_t end = visibleEnd();
  for (size_t i = m_first; i < end; ++i) {
    const size_t v = i - m_first;
    if (!area.intersects(rowRect(v))) continue;
    drawRow(canvas, v, cols, now, area);
  }
}

void CDrawTable::drawRects(Canvas& canvas, const std::vector<Rect>& areas) {
  m_filledBackground.reset();  // nothing has been filled under these areas
  if (!m_rows || areas.empty()) return;
  CanvasStateSaver saver(canvas);
  canvas.setFont(m_font);
  canvas.setBackgroundMode(BackgroundMode::Transparent);
  const auto cols = shownColumns();
  if (m_rowState.size() != rowsPerPage()) resetRowState();
  const int64_t now = m_now ? m_now() : 0;
  const size_t end = visibleEnd();
  for (const Rect& a : areas) {
    // Each area is clipped to the table and drawn on its own; an area outside the table leaves an
    // empty clip box and draws nothing.
    canvas.pushClip(rect().intersect(a));
    const Rect area = canvas.clipBox();
    for (size_t i = m_first; i < end && !area.isEmpty(); ++i)
      if (area.intersects(rowRect(i - m_first))) drawRow(canvas, i - m_first, cols, now, area);
    canvas.popClip();
  }
}

}  // namespace qz
