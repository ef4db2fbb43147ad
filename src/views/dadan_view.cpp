/*
 * Builds the big-order deal grid from quote server answers and draws it. RequestData sends the
 * request with a fresh serial; OnQuoteEvent, reached from onMessage on transport completions,
 * turns each record into a Row through makeRow, appends them oldest first, trims the grid to
 * kMaxRows and keeps a view that was at its end following new rows. m_first (top shown row) and
 * m_selected move with keys, wheel and clicks, and drawPage paints rows from m_first while whole
 * lines fit.
 */
#include "views/dadan_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app_constants.h"
#include "app/sys_control.h"
#include "market/code_tables.h"
#include "market/number_text.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "quote/transport/transport_event.h"

namespace qz {

namespace {
constexpr const char* kCommDataError = "DaDanDetail Comm Data Error!";
constexpr const char* kColumnTitles[4] = {"时间", "名称", "成交", "现手"};
}  // namespace

// Buy takes precedence when both bits are set: 1234.6 lots as a buy give "+1235B"; neither bit
// gives a leading space.
std::string bigOrderVolumeText(float lots, uint8_t flags) {
  char buf[48];
  const double v = lots;
  if (flags & kBigOrderBuy) std::snprintf(buf, sizeof buf, "+%.0lfB", v);
  else if (flags & kBigOrderSell) std::snprintf(buf, sizeof buf, "-%.0lfS", v);
  else std::snprintf(buf, sizeof buf, " %.0lf", v);
  return buf;
}

CDadanView::CDadanView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                       SpecialPageServices services)
    : CBasePageView(loop, request, std::move(environment)),
      m_services(std::move(services)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {}

void CDadanView::RequestData() {
  // Asked again (after a reconnect), the server answers with the day's deals so far: they replace
  // the rows, or the page would list them twice.
  m_replaceOnAnswer = m_requested;
  m_requested = true;
  if (!m_services.sendRequest) return;
  // Without a serial source the serial is 0; without a type source the type is 0.
  m_serial = m_services.nextSerial ? m_services.nextSerial() : 0;
  const int type = m_services.bigOrderType ? m_services.bigOrderType() : 0;
  m_services.sendRequest(buildBigOrderDealsRequest(m_serial, static_cast<uint8_t>(type)), handle());
}

bool CDadanView::makeRow(const BigOrderDealRecord& record, Row& row) const {
  if (!m_services.tables) return false;
  const SecuritiesTable& table = m_services.tables->securities();
  // Numbers from 10000 belong to the second exchange: 10025 gives exchange 1, record 25.
  const bool second = record.stockNumber >= kBigOrderSecondExchange;
  const size_t number = second ? record.stockNumber - kBigOrderSecondExchange : record.stockNumber;
  const uint16_t index = table.entryOfFinancial(second ? 1 : 0, number);
  const CodeEntry* e = table.entry(index);
  // The back index must lead to the entry that names the same record.
  if (!e || e->financialIndex != number) return false;
  row.stock = CodeRef::of(e->key, index);
  const CategoryRecord* category = table.categoryOf(e->key.market);
  // An unknown category gives minute 0 and so "00:00"; clock minute 570 gives "09:30", and the %
  // 100 keeps the hour to two digits.
  const int clock = category ? clockMinuteOfTradingMinute(*category, record.minute) : 0;
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", (clock / 60) % 100, clock % 60);
  row.time = time;
  row.name = fixedFieldUtf8(e->name, sizeof e->name);
  // A divisor of 0 or below falls back to 100.
  const int divisor = table.priceDivisor(e->key.market);
  const std::string price =
      numberText(record.price, e->previousClose, divisor > 0 ? divisor : 100, SecuritiesTable::priceDecimals(e->key.market));
  // The price text's first character is its marker: it sets the colour sign and is dropped from
  // the shown text, except for kNoValueText, which is kept whole.
  row.priceSign = price.empty() || price == kNoValueText ? 0 : price[0] == '+' ? 1 : price[0] == '-' ? -1 : 0;
  row.price = price == kNoValueText ? price : price.substr(1);
  row.volume = bigOrderVolumeText(record.lots, record.flags);
  row.volumeSign = (record.flags & kBigOrderBuy) ? 1 : (record.flags & kBigOrderSell) ? -1 : 0;
  return true;
}

bool CDadanView::OnQuoteEvent(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  if (!header || (header->type != kPktBigOrderDeals && header->type != kPktBigOrderDealsMore)) return false;
  const auto run = parseCountedRecords(packet, 10, 12, sizeof(BigOrderDealRecord));
  // An answer with no records is declined before any row is cleared.
  if (!run || run->count == 0) return false;
  // Only a first-type answer carrying the serial of the latest re-request replaces the rows.
  if (header->type == kPktBigOrderDeals && m_replaceOnAnswer && header->serial == m_serial) {
    m_rows.clear();
    m_first = m_selected = 0;
    m_replaceOnAnswer = false;
  }
  // Measured before appending, so only a view already at its end follows the new rows.
  const bool wasAtEnd = atLastRow();
  // The server lists the newest first; the grid shows them oldest first.
  for (uint32_t i = run->count; i-- > 0;) {
    BigOrderDealRecord record;
    std::memcpy(&record, run->record(i).data(), sizeof record);
    Row row;
    if (!makeRow(record, row)) {
      // A record whose stock cannot be resolved is logged and skipped; the rest of the answer
      // still becomes rows.
      diagLog().write(kCommDataError);
      continue;
    }
    m_rows.push_back(std::move(row));
  }
  if (m_rows.size() > kMaxRows) {
    const size_t drop = m_rows.size() - kMaxRows;
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(drop));
    // Rows the user looks at keep their place while older ones go.
    m_first = m_first > drop ? m_first - drop : 0;
    m_selected = m_selected > drop ? m_selected - drop : 0;
  }
  if (wasAtEnd) scrollTo(m_rows.size());
  invalidate();
  return true;
}

size_t CDadanView::rowsPerPage() const {
  // The client height less the header line and a 4-pixel margin: height 200 with 18-pixel lines
  // gives 9 rows; never fewer than 1.
  const int h = clientRect().height() - lineHeight() - 4;
  return static_cast<size_t>(std::max(h / lineHeight(), 1));
}

bool CDadanView::atLastRow() const { return m_first + rowsPerPage() >= m_rows.size(); }

void CDadanView::scrollTo(size_t first) {
  const size_t page = rowsPerPage();
  // Keeps the last page full: 100 rows with 9 per page cap m_first at 91, and fewer rows than a
  // page cap it at 0.
  const size_t last = m_rows.size() > page ? m_rows.size() - page : 0;
  m_first = std::min(first, last);
}

void CDadanView::openSelected() {
  if (m_selected >= m_rows.size() || !m_services.selectInstrument) return;
  m_services.selectInstrument(m_rows[m_selected].stock);
  if (environment().frameKey) environment().frameKey(vk::kReturn);
}

// Keys scroll only; the selection stays on its row. Up, Prior and Home clamp at 0 directly, the
// others go through scrollTo.
bool CDadanView::onKeyDown(uint32_t key, uint32_t modifiers) {
  const size_t page = rowsPerPage();
  switch (key) {
    case vk::kUp: if (m_first > 0) --m_first; break;
    case vk::kDown: scrollTo(m_first + 1); break;
    case vk::kPrior: m_first = m_first > page ? m_first - page : 0; break;
    case vk::kNext: scrollTo(m_first + page); break;
    case vk::kHome: m_first = 0; break;
    case vk::kEnd: scrollTo(m_rows.size()); break;
    case vk::kReturn: openSelected(); return true;
    default: return CBasePageView::onKeyDown(key, modifiers);
  }
  invalidate();
  return true;
}

int CDadanView::rowAt(int y) const {
  // The same top as drawPage's first row: below the header line and its 2-pixel margin.
  const int top = clientRect().top + 2 + lineHeight();
  if (y < top) return -1;
  const size_t row = m_first + static_cast<size_t>((y - top) / lineHeight());
  return row < m_rows.size() ? static_cast<int>(row) : -1;
}

void CDadanView::onMouse(const MouseEvent& event) {
  if (event.action == MouseAction::Wheel) {
    // One notch per 120 units of wheel delta; positive deltas scroll up.
    const int notches = event.wheelDelta / 120;
    if (notches > 0) m_first = m_first > static_cast<size_t>(notches) ? m_first - static_cast<size_t>(notches) : 0;
    else scrollTo(m_first + static_cast<size_t>(-notches));
    invalidate();
  } else if (event.action == MouseAction::Down || event.action == MouseAction::DoubleClick) {
    const int row = rowAt(event.pos.y);
    if (row >= 0) {
      m_selected = static_cast<size_t>(row);
      invalidate();
      if (event.action == MouseAction::DoubleClick) openSelected();
    }
  }
  // Every mouse event is also passed to the base view.
  CBasePageView::onMouse(event);
}

int64_t CDadanView::onMessage(const Message& message) {
  if (message.id == m_qzMessage) {
    if (const auto* event = message.payloadAs<TransportEvent>())
      if (event->completion == 4 && event->packet) OnQuoteEvent(*event->packet);
  }
  return CBasePageView::onMessage(message);
}

void CDadanView::drawPage(Canvas& canvas, const Rect& clip) {
  (void)clip;
  CanvasStateSaver saver(canvas);
  canvas.setFont(pageFont());
  const CSysControl& c = sysControl();
  const Rect r = clientRect();
  const int lh = lineHeight();
  // The grid's columns grow with the page font from their widths at a 12-pixel font.
  const int scale = std::max(pageFont().pixelHeight(), 12);
  int rights[4];
  int x = r.left + 4;
  // Each right edge adds the scaled width to the previous one, starting 4 pixels inside the client
  // area.
  for (int k = 0; k < 4; ++k) rights[k] = (x += kColumnWidths[k] * scale / 12);
  canvas.setTextColour(c.colour(colour_id::kLevel));
  for (int k = 0; k < 4; ++k) canvas.text(Point{rights[k] - 4, r.top + 2}, kColumnTitles[k], TextFlags::Right | TextFlags::Top);
  canvas.line(Point{r.left, r.top + lh}, Point{rights[3] + 4, r.top + lh}, Pen{c.colour(2), 1});
  int y = r.top + 2 + lh;
  // Drawing stops at the first row that would pass the bottom edge.
  for (size_t i = m_first; i < m_rows.size() && y + lh <= r.bottom; ++i, y += lh) {
    const Row& row = m_rows[i];
    if (i == m_selected) canvas.frameRect(Rect{r.left + 1, y - 1, rights[3] + 3, y + lh - 1}, Pen{c.colour(2), 1});
    canvas.setTextColour(c.colour(colour_id::kLevel));
    canvas.text(Point{rights[0] - 4, y}, row.time, TextFlags::Right | TextFlags::Top);
    canvas.text(Point{rights[0] + 4, y}, row.name);
    const auto signColour = [&](int sign) {
      return c.colour(sign > 0 ? colour_id::kRising : sign < 0 ? colour_id::kFalling : colour_id::kLevel);
    };
    canvas.setTextColour(signColour(row.priceSign));
    canvas.text(Point{rights[2] - 4, y}, row.price, TextFlags::Right | TextFlags::Top);
    canvas.setTextColour(signColour(row.volumeSign));
    canvas.text(Point{rights[3] - 4, y}, row.volume, TextFlags::Right | TextFlags::Top);
  }
}

}  // namespace qz
