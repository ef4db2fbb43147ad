#include "info/news_page_view.h"

#include <algorithm>
#include <cstdio>

#include "info/insert_search.h"
#include "platform/china_time.h"
#include "platform/host_services.h"
#include "platform/virtual_keys.h"

namespace qz {

namespace {

// The colours the quote tables use for the same parts.
constexpr uint32_t kColourBorder = 2;
constexpr uint32_t kColourHeaderText = 6;
constexpr uint32_t kColourSelectedBack = 9;
constexpr uint32_t kColourTitle = colour_id::kLevel;

// Converts the time to China time and writes it in the same month-day hour:minute shape as the
// "00-00 00:00" sample that drawPage uses to measure the time column.
std::string timeText(uint32_t time) {
  const ChinaDateTime t = toChinaTime(time);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", t.month, t.day, t.hour, t.minute);
  return text;
}

}  // namespace

CNewsPageView::CNewsPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                             NewsPageServices services)
    : CBasePageView(loop, request, std::move(environment)), m_services(std::move(services)) {}

void CNewsPageView::startPage() {
  m_rows.clear();
  const NewsTitleStore& store = *m_services.store;
  // Walks the store from its newest title down and stops at 2000 kept rows, so the page opens with
  // the newest titles that pass the filter; an empty filter function lets every title through.
  for (size_t i = store.count(); i-- > 0 && m_rows.size() < kNewsPageInitialRows;) {
    const NewsTitleRecord& r = store.at(i);
    if (!m_services.passes || m_services.passes(r.wire.category)) m_rows.push_back(r.wire.sequence);
  }
  // The rows were collected newest first and are reversed here so that m_rows is ascending like
  // the store, which insertRow's search and titlesEvicted's lower_bound rely on.
  std::reverse(m_rows.begin(), m_rows.end());
  m_lastInsert = m_rows.empty() ? 0 : m_rows.size() - 1;
  // The selection starts on the newest row, which is shown on the top line; it is -1 when no title
  // passed.
  m_selected = m_rows.empty() ? -1 : static_cast<int>(m_rows.size()) - 1;
  m_firstShown = 0;
  invalidate();
}

void CNewsPageView::insertRow(uint32_t sequence) {
  const auto keyAt = [this](size_t i) { return m_rows[i]; };
  if (m_rows.empty()) {
    m_rows.push_back(sequence);
    m_lastInsert = 0;
    return;
  }
  const size_t last = m_rows.size() - 1;
  // The search starts at the last insert position because new titles usually land next to it; min
  // keeps that position inside the rows after evictions have shrunk them.
  size_t lo = std::min(m_lastInsert, last);
  InsertPosition at = findInsertPosition(m_rows.size(), lo, last, sequence, keyAt);
  // A title that belongs just before lo may belong further down, so the rows before lo are
  // searched again.
  if (at.kind == InsertKind::InsertBefore && at.position == lo && lo > 0)
    at = findInsertPosition(m_rows.size(), 0, lo, sequence, keyAt);
  // A sequence number that is already listed is not added twice.
  if (at.kind == InsertKind::Found) return;
  m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at.position), sequence);
  m_lastInsert = at.position;
  // Rows at or above the insert position move up by one, so the selection index follows them and
  // stays on the same title: a selection at 3 with an insert at 2 becomes 4.
  if (m_selected >= 0 && at.position <= static_cast<size_t>(m_selected)) ++m_selected;
}

void CNewsPageView::titlesArrived(const NewsTitleRun& run) {
  const bool hadRows = !m_rows.empty();
  for (size_t i = run.count; i-- > 0;) {
    const NewsTitleWire t = run.at(i);
    // Sequence number 0 marks no title, and titles the filter refuses are not listed.
    if (t.sequence == 0 || (m_services.passes && !m_services.passes(t.category))) continue;
    // Only titles the store kept: a row always names a title that can be drawn.
    if (!m_services.store->find(t.sequence)) continue;
    insertRow(t.sequence);
  }
  // A list that was empty before gets its selection on the newest of its first titles.
  if (!hadRows && !m_rows.empty()) m_selected = static_cast<int>(m_rows.size()) - 1;
  invalidate();
}

void CNewsPageView::titlesEvicted(uint32_t oldestKept) {
  // An oldestKept of 0 means the store keeps nothing, so every row goes; otherwise lower_bound
  // finds the first row at or after it. For example, rows 10, 12, 15, 20 with oldestKept 14 remove
  // 10 and 12, so gone is 2.
  const auto keep = oldestKept == 0 ? m_rows.end() : std::lower_bound(m_rows.begin(), m_rows.end(), oldestKept);
  const size_t gone = static_cast<size_t>(keep - m_rows.begin());
  if (gone == 0) return;
  m_rows.erase(m_rows.begin(), keep);
  m_lastInsert = m_lastInsert >= gone ? m_lastInsert - gone : 0;
  if (m_selected >= 0) {
    m_selected -= static_cast<int>(gone);
    // If the selected row was removed, the selection moves to index 0 (the oldest row left), or to
    // -1 when no row is left; in the example above a selection at 3 becomes 1.
    if (m_selected < 0) m_selected = m_rows.empty() ? -1 : 0;
  }
  // Keeps the top line inside the shorter list.
  m_firstShown = std::min(m_firstShown, m_rows.empty() ? 0 : m_rows.size() - 1);
  invalidate();
}

void CNewsPageView::selectRow(int row) {
  if (m_rows.empty()) {
    m_selected = -1;
    return;
  }
  // Rows out of range clamp to the oldest row (0) or the newest, so paging past either end stops
  // there.
  m_selected = std::clamp(row, 0, static_cast<int>(m_rows.size()) - 1);
  keepSelectionVisible();
  invalidate();
}

void CNewsPageView::openSelected() {
  // A negative index or one past the end means there is no title to open; the message box is shown
  // only when a host is available.
  if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_rows.size()) {
    if (environment().host)
      environment().host->messageBox(kNewsNoSelectionText, m_services.caption, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    return;
  }
  if (m_services.openTitle) m_services.openTitle(m_rows[static_cast<size_t>(m_selected)]);
}

// ---------------------------------------------------------------- layout and drawing

int CNewsPageView::rowHeight() const { return std::max(m_rowHeight, 1); }

size_t CNewsPageView::visibleRows() const {
  const int room = clientRect().height() - m_headerHeight;
  // Only whole rows count: a 200-pixel client with a 20-pixel header and 18-pixel rows gives 180 /
  // 18 = 10 rows.
  return room > 0 ? static_cast<size_t>(room / rowHeight()) : 0;
}

int CNewsPageView::rowAtLine(size_t line) const {
  if (line >= m_rows.size()) return -1;
  return static_cast<int>(m_rows.size() - 1 - line);
}

void CNewsPageView::keepSelectionVisible() {
  if (m_selected < 0) return;
  // The display line of the selected row, counted from the newest.
  const size_t line = m_rows.size() - 1 - static_cast<size_t>(m_selected);
  const size_t shown = std::max<size_t>(visibleRows(), 1);
  if (line < m_firstShown) m_firstShown = line;
  if (line >= m_firstShown + shown) m_firstShown = line - shown + 1;
}

void CNewsPageView::drawPage(Canvas& canvas, const Rect& clip) {
  (void)clip;
  const Rect area = clientRect();
  const CSysControl& sys = sysControl();
  canvas.setFont(pageFont());
  canvas.setBackgroundMode(BackgroundMode::Transparent);
  const int lineHeight = canvas.fontMetrics().height;
  const int space = sys.settings().rowSpace;
  // The row and header heights follow the font and the row spacing setting, and are kept for
  // visibleRows and mouse hit tests.
  m_rowHeight = lineHeight + 4 + space;
  m_headerHeight = lineHeight + 6;
  // The time column fits the widest time text plus a margin and the column spacing setting.
  m_timeWidth = canvas.textExtent("00-00 00:00").cx + 16 + sys.settings().colSpace;

  canvas.setTextColour(sys.colour(kColourHeaderText));
  const Rect header{area.left, area.top, area.right, area.top + m_headerHeight};
  canvas.drawText(Rect{header.left + 6, header.top, header.left + m_timeWidth, header.bottom}, "时间",
                  TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
  canvas.drawText(Rect{header.left + m_timeWidth, header.top, header.right - 4, header.bottom}, m_services.caption,
                  TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
  canvas.line(Point{area.left, header.bottom - 1}, Point{area.right, header.bottom - 1}, Pen{sys.colour(kColourBorder), 1});

  const size_t shown = visibleRows();
  for (size_t k = 0; k < shown; ++k) {
    const int row = rowAtLine(m_firstShown + k);
    // Past the oldest row there is nothing more to draw.
    if (row < 0) break;
    const int top = header.bottom + static_cast<int>(k) * rowHeight();
    const Rect line{area.left, top, area.right, top + rowHeight()};
    if (row == m_selected) canvas.fillRect(line, sys.colour(kColourSelectedBack));
    const NewsTitleRecord* t = m_services.store->title(m_rows[static_cast<size_t>(row)]);
    // A row whose title the store no longer holds shows the error text in the title column
    // instead.
    if (!t) {
      canvas.setTextColour(sys.colour(kColourTitle));
      canvas.drawText(Rect{line.left + m_timeWidth, line.top, line.right - 4, line.bottom}, kNewsRowMissingText,
                      TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
      continue;
    }
    canvas.setTextColour(sys.colour(colour_id::kFirstColumn));
    canvas.drawText(Rect{line.left + 6, line.top, line.left + m_timeWidth, line.bottom}, timeText(t->wire.time),
                    TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
    canvas.setTextColour(sys.colour(kColourTitle));
    canvas.drawText(Rect{line.left + m_timeWidth, line.top, line.right - 4, line.bottom}, NewsTitleStore::titleText(*t),
                    TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine | TextFlags::EndEllipsis);
  }
}

// ---------------------------------------------------------------- input

void CNewsPageView::moveSelection(int delta) {
  if (m_rows.empty()) return;
  // Lines count from the newest title at the top: moving down goes to older titles.
  const int current = m_selected < 0 ? static_cast<int>(m_rows.size()) : m_selected;
  // Rows ascend while display lines descend, so the line delta is subtracted from the row index.
  selectRow(current - delta);
}

bool CNewsPageView::onKeyDown(uint32_t key, uint32_t modifiers) {
  // Page Up and Page Down move by the number of whole visible lines, never less than 1.
  const int page = static_cast<int>(std::max<size_t>(visibleRows(), 1));
  switch (key) {
    case vk::kUp: moveSelection(-1); return true;
    case vk::kDown: moveSelection(1); return true;
    case vk::kPrior: moveSelection(-page); return true;
    case vk::kNext: moveSelection(page); return true;
    // Home goes to the top line, which is the newest row; End goes to the bottom line, the oldest.
    case vk::kHome:
      if (!m_rows.empty()) selectRow(static_cast<int>(m_rows.size()) - 1);
      return true;
    case vk::kEnd:
      if (!m_rows.empty()) selectRow(0);
      return true;
    case vk::kReturn: openSelected(); return true;
    default: return CBasePageView::onKeyDown(key, modifiers);
  }
}

void CNewsPageView::onMouse(const MouseEvent& event) {
  const Rect area = clientRect();
  const bool click = event.button == MouseButton::Left &&
                     (event.action == MouseAction::Down || event.action == MouseAction::DoubleClick);
  // The wheel is handled before the button check; turning it forward moves three lines up, towards
  // newer titles.
  if (event.action == MouseAction::Wheel) {
    moveSelection(event.wheelDelta > 0 ? -3 : 3);
    return;
  }
  // Other buttons, events that are not clicks, and clicks on the header go to the base page.
  if (!click || event.pos.y < area.top + m_headerHeight) return CBasePageView::onMouse(event);
  const size_t line = m_firstShown + static_cast<size_t>((event.pos.y - area.top - m_headerHeight) / rowHeight());
  const int row = rowAtLine(line);
  // A click below the last row selects nothing.
  if (row < 0) return;
  selectRow(row);
  // A double click selects the row first, so the row that is opened is the one clicked.
  if (event.action == MouseAction::DoubleClick) openSelected();
}

}  // namespace qz
