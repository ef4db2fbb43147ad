#include "views/draw_quote_panel.h"

#include <algorithm>

#include "app/base_page_view.h"
#include "app/sys_control.h"
#include "market/code_tables.h"
#include "views/column_catalogue.h"

namespace qz {

namespace {
constexpr uint32_t kGridId = 3;
}  // namespace

const std::vector<int>& CDrawQuotePanel::defaultPositions() {
  // 卖价 卖量 买价 买量, 最新 涨跌 涨幅% 均价, 今开 最高 最低 昨收 昨结, 总手 现手 外盘 内盘 总额,
  // 持仓量 仓差 涨停 跌停.
  static const std::vector<int> positions{16, 17, 10, 11, 7,  42, 43, 41, 4,  5,  6,
                                          31, 33, 8,  3,  1,  2,  9,  32, 44, 35, 37};
  return positions;
}

CDrawQuotePanel::CDrawQuotePanel(const CSysControl& colours, const ColumnCatalogue& catalogue,
                                 const CodeTables& tables, const CodeRef& instrument)
    : m_colours(colours), m_catalogue(catalogue), m_tables(tables), m_instrument(instrument) {}

std::string CDrawQuotePanel::title() const { return instrumentName(m_tables, m_instrument); }

std::vector<CDrawQuotePanel::Line> CDrawQuotePanel::lines() const {
  return m_cursorMode ? m_cursorLines : liveLines();
}

std::vector<CDrawQuotePanel::Line> CDrawQuotePanel::liveLines() const {
  std::vector<Line> out;
  for (int position : defaultPositions()) {
    const ColumnDef* column = m_catalogue.at(position);
    if (!column) continue;
    CellValue value = columnValue(*column, m_tables, m_instrument);
    // A column that does not apply to the instrument gives no text: no line.
    if (!value.hasMarker()) continue;
    out.push_back(Line{column->header, std::move(value)});
  }
  return out;
}

void CDrawQuotePanel::showCursor(std::vector<Line> lines) {
  const auto same = [](const Line& a, const Line& b) { return a.header == b.header && a.value.text == b.value.text; };
  if (m_cursorMode && std::equal(lines.begin(), lines.end(), m_cursorLines.begin(), m_cursorLines.end(), same)) return;
  m_cursorMode = true;
  m_cursorLines = std::move(lines);
  if (page()) invalidate(rect());
}

void CDrawQuotePanel::showLive() {
  if (!m_cursorMode) return;
  m_cursorMode = false;
  m_cursorLines.clear();
  // The store may have moved on while the cursor was shown.
  m_generation = 0;
  if (page()) invalidate(rect());
}

int CDrawQuotePanel::neededHeight(int lineHeight) const {
  // The live lines decide: the panel keeps its height while a cursor comes and goes.
  return (static_cast<int>(liveLines().size()) + 1) * lineHeight + 4;
}

void CDrawQuotePanel::onPushUpdate(CBasePageView& page) {
  (void)page;
  // The cursor's lines do not follow the store; the page renews them.
  if (m_cursorMode) return;
  const QuoteRecordView record = m_tables.quoteRecordOf(m_instrument);
  const uint32_t generation = record ? record.generation() : 0;
  if (generation == m_generation) return;
  m_generation = generation;
  invalidate(rect());
}

void CDrawQuotePanel::draw(Canvas& canvas, const Rect& clip) {
  const Rect r = rect();
  if (r.isEmpty() || !clip.intersects(r)) return;
  CanvasStateSaver saver(canvas);
  canvas.pushClip(r);
  canvas.setFont(m_font);
  canvas.fillRect(r, m_colours.colour(colour_id::kBackground));
  const Colour grid = m_colours.colour(kGridId);
  canvas.fillRect(Rect{r.left, r.top, r.left + 1, r.bottom}, grid);
  const int lh = canvas.fontMetrics().height + 2;
  canvas.setTextColour(m_colours.colour(colour_id::kLevel));
  canvas.text(Point{r.left + 4, r.top + 1}, title());
  canvas.fillRect(Rect{r.left, r.top + lh, r.right, r.top + lh + 1}, grid);
  int y = r.top + lh + 2;
  for (const Line& line : lines()) {
    // Only whole lines: those that do not fit are left out rather than cut.
    if (y + lh > r.bottom - 1) break;
    canvas.setTextColour(m_colours.colour(colour_id::kLevel));
    canvas.text(Point{r.left + 4, y}, line.header);
    const char marker = line.value.marker();
    canvas.setTextColour(m_colours.colour(marker == '+'   ? colour_id::kRising
                                          : marker == '-' ? colour_id::kFalling
                                                          : colour_id::kLevel));
    canvas.text(Point{r.right - 4, y}, line.value.shown(), TextFlags::Right | TextFlags::Top);
    y += lh;
  }
  // The bottom line separates the panel from the deal panel below it.
  canvas.fillRect(Rect{r.left, r.bottom - 1, r.right, r.bottom}, grid);
  canvas.popClip();
}

}  // namespace qz
