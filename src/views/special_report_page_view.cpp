/*
 * Holds helpers for the single-ranking page: clipping a window of ranks to a category, the Tab
 * cycle of categories, and the ranking and category names. The view takes its letter from the low
 * byte of the request parameter and its category from target[0]. It then looks up the request type
 * and the category size. RequestData sends the clipped slice under a new serial. OnQuoteEvent
 * accepts only the answer with matching type and serial, turns its records into table rows, and
 * shrinks the known size when answers come back short. The draw table reads m_rows through a
 * pointer, so every change to m_rows is followed by setRows.
 */
#include "views/special_report_page_view.h"

#include <algorithm>
#include <cstring>

#include "app/app_constants.h"
#include "market/code_tables.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "quote/transport/transport_event.h"
#include "views/column_catalogue.h"

namespace qz {

namespace {

// Tab order by categoryName: 上证A股, 上证B股, 深证A股, 深证B股, 上证科创, 深证创业.
constexpr uint8_t kCategoryCycle[] = {0x11, 0x12, 0x21, 0x22, 0x14, 0x24};
// Header set of the securities boards.
constexpr int kSecuritiesHeaderSet = 1;

}  // namespace

// With size 100 and rows 20: first 95 gives {95, 5}, and first 120 is moved back to the last full
// page, giving {80, 20}. With size 10, rows 20 and first 30, the result is {0, 10}. A negative
// first is clamped to 0, and both values are capped to fit uint16_t.
RankingSlice rankingSlice(int first, int rows, int categorySize) {
  if (categorySize <= 0 || rows <= 0) return {};
  if (first >= categorySize) first = std::max(categorySize - rows, 0);
  first = std::max(first, 0);
  const int n = std::min(rows, categorySize - first);
  return {static_cast<uint16_t>(std::min(first, 0xFFFF)), static_cast<uint16_t>(std::min(n, 0xFFFF))};
}

// 0x24 wraps to 0x11, and any byte not in the cycle also gives 0x11.
uint8_t nextRankingCategory(uint8_t market) {
  constexpr size_t n = std::size(kCategoryCycle);
  for (size_t i = 0; i < n; ++i)
    if (kCategoryCycle[i] == market) return kCategoryCycle[(i + 1) % n];
  return kCategoryCycle[0];
}

// title falls back to "综合排名" when this returns empty.
std::string rankingName(uint8_t letter) {
  switch (letter) {
    case '@': return "今日涨幅排名";
    case 'A': return "今日跌幅排名";
    case 'B': return "5分钟跌幅排名";
    case 'C': return "5分钟涨幅排名";
    case 'H': return "今日量比排名";
    case 'I': return "今日总金额排名";
    default: return {};
  }
}

// Any other byte, including 0, gives "沪深".
std::string categoryName(uint8_t market) {
  switch (market) {
    case 0x10: return "上证指数";
    case 0x11: return "上证A股";
    case 0x12: return "上证B股";
    case 0x13: return "上证基金";
    case 0x14: return "上证科创";
    case 0x15: return "上证债券";
    case 0x20: return "深证指数";
    case 0x21: return "深证A股";
    case 0x22: return "深证B股";
    case 0x23: return "深证基金";
    case 0x24: return "深证创业";
    case 0x25: return "深证债券";
    default: return "沪深";
  }
}

CSpecialReportPageView::CSpecialReportPageView(MessageLoop& loop, const PageRequest& request,
                                               PageEnvironment environment, SpecialPageServices services)
    : CBasePageView(loop, request, std::move(environment)),
      m_services(std::move(services)),
      m_letter(static_cast<uint8_t>(request.parameter & 0xFF)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {
  // A request without a securities category (a command, an old screen) ranks Shanghai A shares.
  const uint8_t market = request.target[0];
  // Market bytes of 0x30 and above also fall back to the default category.
  m_category = market != 0 && market < 0x30 ? market : kDefaultCategory;
  // m_type stays empty for a letter without a request type, and then RequestData never sends.
  m_type = rankingRequestType(m_letter);
  // The size is 0 when there are no tables or the category has no record.
  m_size = categoryCount(m_category);
  auto table = std::make_unique<CDrawTable>(*m_services.catalogue, *m_services.tables, sysControl(), m_services.now);
  // The table is handed over as a unique_ptr; m_table keeps the pointer addObject returns.
  m_table = static_cast<CDrawTable*>(addObject(std::move(table)));
  m_table->setRows(&m_rows);
  m_table->setFont(pageFont());
  if (m_services.headerSets) {
    // The columns come from header set 1. They are left unset when there are no header sets or
    // that set is missing.
    if (const HeaderSet* set = m_services.headerSets->set(kSecuritiesHeaderSet)) m_table->setColumns(set->positions);
  }
}

int CSpecialReportPageView::categoryCount(uint8_t market) const {
  if (!m_services.tables) return 0;
  const CategoryRecord* c = m_services.tables->securities().categoryOf(market);
  return c ? c->count : 0;
}

// For example, category 0x21 with letter 'A' gives "深证A股 今日跌幅排名".
std::string CSpecialReportPageView::title() const {
  const std::string name = rankingName(m_letter);
  return categoryName(m_category) + " " + (name.empty() ? std::string("综合排名") : name);
}

// The minimum of 1 means a table with no room still asks for one rank, and page keys still move.
int CSpecialReportPageView::rowsPerPage() const { return std::max(static_cast<int>(m_table->rowsPerPage()), 1); }

bool CSpecialReportPageView::RequestData() {
  // Returns false when the letter has no request type or there is no sender.
  if (!m_type || !m_services.sendRequest) return false;
  const RankingSlice slice = rankingSlice(m_first, rowsPerPage(), m_size);
  if (slice.rows == 0) {
    // An empty category is shown empty, without asking.
    m_rows.clear();
    m_table->setRows(&m_rows);
    invalidate();
    return false;
  }
  // Stores the clipped first rank, so drawing and the key moves work from the window actually
  // asked for.
  m_first = slice.first;
  // Kept so OnQuoteEvent can spot a short answer.
  m_askedRows = slice.rows;
  // A new serial per request makes OnQuoteEvent reject answers to earlier requests.
  m_serial = m_services.nextSerial ? m_services.nextSerial() : 0;
  return m_services.sendRequest(buildRankingRequest(*m_type, m_serial, m_category, slice.first, slice.rows), handle());
}

bool CSpecialReportPageView::OnQuoteEvent(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  // A packet that is not this page's returns false; the page's own packet returns true even when
  // it cannot be parsed.
  if (!header || !m_type || header->type != *m_type || header->serial != m_serial) return false;
  const auto answer = parseRankingAnswer(packet);
  if (!answer) return true;
  const int got = static_cast<int>(answer->records.count);
  if (got == 0) {
    // The category is shorter than the page thought: it ends before the first rank asked for.
    // Going back a page and asking again ends at the start of the category, where an empty
    // answer leaves the page empty: the known size only shrinks, so this never loops.
    m_size = std::min(m_size, m_first);
    m_rows.clear();
    m_table->setRows(&m_rows);
    invalidate();
    if (m_first > 0) {
      // For example, with size 100, first rank 80 and 20 rows per page, an empty answer makes the
      // size 80 and asks again from rank 60.
      m_first = std::max(m_size - rowsPerPage(), 0);
      RequestData();
    }
    return true;
  }
  // For example, asking 20 ranks from rank 90 and getting 4 back sets the size to min(size, 94).
  if (got < m_askedRows) m_size = std::min(m_size, m_first + got);
  std::vector<CodeRef> rows;
  for (uint32_t i = 0; i < answer->records.count; ++i) {
    const std::string_view record = answer->records.record(i);
    CodeKey key;
    std::memcpy(&key, record.data(), sizeof key);
    // Records with a market byte of 0x30 or above, or a key missing from the table, are dropped,
    // so there can be fewer rows than records.
    if (key.market >= 0x30 || !m_services.tables) continue;
    if (const auto index = m_services.tables->securities().search(key)) rows.push_back(CodeRef::of(key, *index));
  }
  m_rows = std::move(rows);
  m_table->setRows(&m_rows);
  // If the selection is past the new rows, it goes back to the top.
  if (m_table->selectedRow() >= m_rows.size()) m_table->setSelectedRow(0);
  invalidate();
  return true;
}

void CSpecialReportPageView::moveTo(int first) {
  // The selection goes back to the top, and RequestData clips the first rank to the category.
  m_first = std::max(first, 0);
  m_table->setSelectedRow(0);
  RequestData();
  invalidate();
}

bool CSpecialReportPageView::onKeyDown(uint32_t key, uint32_t modifiers) {
  const int page = rowsPerPage();
  switch (key) {
    case vk::kTab:
      m_category = nextRankingCategory(m_category);
      // Writes the new category into the page's request so the request carries it.
      request().target[0] = m_category;
      m_size = categoryCount(m_category);
      moveTo(0);
      return true;
    case vk::kPrior:
      // From the top, this wraps to the last page: with size 100 and 20 rows per page it moves to
      // 80. Otherwise it moves back a page, stopping at 0.
      moveTo(m_first == 0 ? std::max(m_size - page, 0) : std::max(m_first - page, 0));
      return true;
    case vk::kNext:
      // A page that would start at or past the size wraps to 0; for example, first 80, 20 rows per
      // page and size 100 go to 0.
      moveTo(m_first + page >= m_size ? 0 : m_first + page);
      return true;
    case vk::kUp:
      if (m_first > 0) moveTo(m_first - 1);
      return true;
    case vk::kDown:
      if (m_first + 1 < m_size) moveTo(m_first + 1);
      return true;
    case vk::kLeft:
      // Column scroll stops at 0 going left.
      if (m_table->columnScroll() > 0) m_table->setColumnScroll(m_table->columnScroll() - 1);
      invalidate();
      return true;
    case vk::kRight:
      m_table->setColumnScroll(m_table->columnScroll() + 1);
      invalidate();
      return true;
    case vk::kReturn:
      if (m_table->selectedRow() < m_rows.size() && m_services.selectInstrument) {
        m_services.selectInstrument(m_rows[m_table->selectedRow()]);
        // The frame opens the current selection's page.
        if (environment().frameKey) environment().frameKey(vk::kReturn);
      }
      return true;
    default: return CBasePageView::onKeyDown(key, modifiers);
  }
}

void CSpecialReportPageView::onMouse(const MouseEvent& event) {
  // A press or double click on a row selects it; a double click then acts as Enter. The base
  // handler always runs afterwards.
  if (event.action == MouseAction::Down || event.action == MouseAction::DoubleClick) {
    const int row = m_table->rowAt(event.pos.y);
    if (row >= 0 && static_cast<size_t>(row) < m_rows.size()) {
      m_table->setSelectedRow(static_cast<size_t>(row));
      invalidate();
      if (event.action == MouseAction::DoubleClick) onKeyDown(vk::kReturn, 0);
    }
  }
  CBasePageView::onMouse(event);
}

int64_t CSpecialReportPageView::onMessage(const Message& message) {
  if (message.id == m_qzMessage) {
    // Only transport events with completion code 4 that carry a packet go to OnQuoteEvent.
    if (const auto* event = message.payloadAs<TransportEvent>())
      if (event->completion == 4 && event->packet) OnQuoteEvent(*event->packet);
  }
  return CBasePageView::onMessage(message);
}

void CSpecialReportPageView::checkHighlights(int64_t now) { m_table->checkHighlights(now); }

// Sets the first rank and the selection without asking; the next RequestData starts from that
// rank.
void CSpecialReportPageView::restoreRows(int32_t first, int32_t selected) {
  m_first = std::max(first, 0);
  if (selected >= 0) m_table->setSelectedRow(static_cast<size_t>(selected));
}

Rect CSpecialReportPageView::tableRect() const {
  Rect r = clientRect();
  // Leaves room for the title line above the table: one font height plus 8 pixels.
  r.top += pageFont().pixelHeight() + 8;
  return r;
}

void CSpecialReportPageView::layoutObjects() {
  // Reapplies the font, the area and the rows after a layout change.
  m_table->setFont(pageFont());
  m_table->setRect(tableRect());
  m_table->setRows(&m_rows);
}

void CSpecialReportPageView::drawPage(Canvas& canvas, const Rect& clip) {
  (void)clip;
  CanvasStateSaver saver(canvas);
  canvas.setFont(pageFont());
  canvas.setTextColour(sysControl().colour(colour_id::kLevel));
  const Rect r = clientRect();
  std::string line = title();
  // For example, size 100, first rank 20 and 20 rows add "第21-40名 / 100". A known request type
  // with size 0 adds "(无数据)".
  if (m_size > 0 && !m_rows.empty())
    line += "  第" + std::to_string(m_first + 1) + "-" + std::to_string(m_first + static_cast<int>(m_rows.size())) + "名 / " +
            std::to_string(m_size);
  else if (m_type && m_size == 0)
    line += "  (无数据)";
  canvas.text(Point{r.left + 8, r.top + 3}, line);
  m_table->setFilledBackground(backgroundColour());
}

}  // namespace qz
