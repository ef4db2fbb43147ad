/*
 * Builds one deal-table page of a security. The kind comes from the page type. The constructor
 * resolves the instrument and its price scale, and the first layout with a non-empty client area
 * sends the single request. Transport messages that carry a finished packet reach OnQuoteEvent,
 * which keeps only the answer whose type and serial match the last request. It turns that answer
 * into deal rows, accumulated price levels or minute rows. rows() formats the stored rows into
 * coloured cells on every call, and both drawPage and the paging keys work from that list, with
 * m_first as the first row shown.
 */
#include "views/deal_table_page_view.h"

#include <algorithm>
#include <cstdio>

#include "app/app_constants.h"
#include "app/page_types.h"
#include "app/sys_control.h"
#include "market/code_tables.h"
#include "market/number_text.h"
#include "platform/gbk_text.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "quote/transport/transport_event.h"

namespace qz {

namespace {
// Formats minutes after midnight as HH:MM. The hour is taken mod 100 so it always fits two digits;
// for example, 575 gives "09:35".
std::string clockText(int minutes) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", (minutes / 60) % 100, minutes % 60);
  return buf;
}
}  // namespace

// Any page type other than the three listed falls back to the deal list.
CDealTablePageView::Kind CDealTablePageView::kindOf(uint16_t pageType) {
  switch (pageType) {
    case page_type::kPriceLevels: return Kind::PriceLevels;
    case page_type::kIndexDeals: return Kind::Minutes;
    case page_type::kIndexPrices: return Kind::FiveMinutes;
    default: return Kind::Deals;
  }
}

CDealTablePageView::CDealTablePageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                                       DealTableServices services)
    : CBasePageView(loop, request, std::move(environment)),
      m_services(std::move(services)),
      m_kind(kindOf(request.pageType)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {
  const CodeKey key = requestInstrument(request).key;
  // Without code tables the instrument stays unset, so RequestData later sends nothing.
  if (!m_services.tables) return;
  // An instrument that cannot be resolved leaves the page empty.
  m_instrument = KLineInstrument::resolve(*m_services.tables, key);
  // For futures, the name, divisor and decimals keep their defaults and RequestData sends nothing.
  if (!m_instrument || m_instrument->futures) return;
  if (const CodeEntry* e = m_services.tables->securities().entry(m_instrument->tableIndex))
    m_name = fixedFieldUtf8(e->name, sizeof e->name);
  m_divisor = m_services.tables->securities().priceDivisor(key.market);
  m_decimals = SecuritiesTable::priceDecimals(key.market);
}

std::string CDealTablePageView::title() const {
  // When no name was found, the title falls back to the requested code text.
  const std::string name = m_name.empty() ? std::string(requestInstrument(request()).key.codeText()) : m_name;
  switch (m_kind) {
    case Kind::Deals: return name + " 成交明细";
    case Kind::PriceLevels: return name + " 分价表";
    case Kind::Minutes:
    case Kind::FiveMinutes: {
      // The high nibble of the market byte picks the prefix: 2 gives "[深]" and any other value
      // gives "[沪]".
      const std::string market = (requestInstrument(request()).key.market >> 4) == 2 ? "[深]" : "[沪]";
      return market + name + (m_kind == Kind::Minutes ? "  每1分钟成交明细" : "  每5分钟成交明细");
    }
  }
  return name;
}

void CDealTablePageView::RequestData() {
  // A new request gets the whole day again (qzsim's answers repeat it): the levels start afresh,
  // or a reconnect would count the day twice. Answers to one request still add up.
  if (m_requested) m_levels = PriceLevelTable{};
  // The flag is set even when nothing can be sent, so layoutObjects does not try again on every
  // layout.
  m_requested = true;
  if (!m_instrument || m_instrument->futures || !m_services.sendRequest) return;
  // A fresh serial per request lets OnQuoteEvent drop answers to earlier requests. With no serial
  // source the serial stays 0.
  m_serial = m_services.nextSerial ? m_services.nextSerial() : 0;
  // The minute kinds ask for the minute table and the others ask for the deal list; OnQuoteEvent
  // must pick the same type to match the answer.
  const uint16_t type = m_kind == Kind::Minutes || m_kind == Kind::FiveMinutes ? kPktMinuteTable : kPktDealList;
  const CodeKey& key = m_instrument->key;
  m_services.sendRequest(buildSingleInstrumentRequest(type, m_serial, WireInstrument::fromCodeKey(key.market, key.codeText())),
                         handle());
}

bool CDealTablePageView::OnQuoteEvent(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  const uint16_t type = m_kind == Kind::Minutes || m_kind == Kind::FiveMinutes ? kPktMinuteTable : kPktDealList;
  // Packets meant for other pages, and late answers to a superseded request, are left unhandled
  // (false) so other receivers can take them.
  if (!header || header->type != type || header->serial != m_serial) return false;
  m_answer = packet;
  takeAnswer(packet);
  // The page repaints after every accepted answer, even one that takeAnswer ignored as empty.
  invalidate();
  return true;
}

void CDealTablePageView::takeAnswer(const std::string& packet) {
  // Changes are measured against the previous close, which is 0 when there is no instrument.
  const int32_t previousClose = m_instrument ? m_instrument->previousClose : 0;
  if (m_kind == Kind::Minutes || m_kind == Kind::FiveMinutes) {
    const auto minutes = parseMinuteTableAnswer(packet);
    // An empty answer changes nothing.
    if (!minutes || minutes->empty()) return;
    // Each minute answer replaces the rows instead of adding to them.
    m_minutes = minuteTableRows(*minutes, previousClose, m_kind == Kind::FiveMinutes, m_decimals);
    return;
  }
  const auto deals = parseDealListAnswer(packet);
  if (!deals) return;
  // Price levels add every answer to the table, which only RequestData resets, while the deal list
  // is replaced each time.
  if (m_kind == Kind::PriceLevels) m_levels.add(*deals);
  else m_deals = dealListRows(*deals, previousClose, m_instrument ? m_instrument->hours : CategoryRecord{});
}

std::vector<std::string> CDealTablePageView::columns() const {
  switch (m_kind) {
    case Kind::Deals: return {"时间", "成交价", "涨跌", "买入价", "卖出价", "成交量"};
    case Kind::PriceLevels: return {"成交价", "分手"};
    default:
      return {"时间", "价格", "涨跌值", "涨跌幅", "涨数", "跌数", "累计成交值", "成交值", "累计成交量", "成交量"};
  }
}

// numberText puts a sign marker in front of the text, compared with the previous close. That
// marker becomes the colour sign and is cut from the shown text. The no-value text is passed
// through as it is, with sign 0.
CDealTablePageView::Cell CDealTablePageView::price(int32_t value) const {
  const int32_t reference = m_instrument ? m_instrument->previousClose : 0;
  const std::string t = numberText(value, reference, m_divisor, m_decimals);
  if (t == kNoValueText) return {t, 0};
  return {t.substr(1), t[0] == '+' ? 1 : t[0] == '-' ? -1 : 0};
}

std::vector<std::vector<CDealTablePageView::Cell>> CDealTablePageView::rows() const {
  std::vector<std::vector<Cell>> out;
  // Changes are formatted against a zero reference so the marker reflects only their own sign. A
  // minus is written back in for negative values.
  const auto change = [this](int64_t v) -> Cell {
    const std::string t = numberText(v, 0, m_divisor, m_decimals);
    if (t == kNoValueText) return {t, 0};
    return {(v < 0 ? "-" : "") + t.substr(1), v > 0 ? 1 : v < 0 ? -1 : 0};
  };
  if (m_kind == Kind::Deals) {
    for (const DealListRow& r : m_deals) {
      // Volumes are shown in units of the instrument's volume divisor, or 100 when it has none.
      // For example, 2500 with unit 100 shows as "+25" for a deal at the ask.
      const int64_t unit = m_instrument && m_instrument->volumeDivisor > 0 ? m_instrument->volumeDivisor : 100;
      out.push_back({{clockText(r.clockMinute), 0}, price(r.price), change(r.change), price(r.bid), price(r.ask),
                     {std::string(1, r.side) + std::to_string(r.volume / unit), r.side == '+' ? 1 : r.side == '-' ? -1 : 0}});
    }
  } else if (m_kind == Kind::PriceLevels) {
    const int64_t unit = m_instrument && m_instrument->volumeDivisor > 0 ? m_instrument->volumeDivisor : 100;
    for (const auto& l : m_levels.levels()) out.push_back({price(l.price), {std::to_string(l.volume / unit), 0}});
  } else {
    const CategoryRecord hours = m_instrument ? m_instrument->hours : CategoryRecord{};
    for (const MinuteTableRow& r : m_minutes) {
      char pct[32];
      int64_t scale = 1;
      // scale is 10^decimals and changeRatio is in 10^-decimals percent. So with 2 decimals a
      // ratio of -153 prints as "-1.53%".
      for (int i = 0; i < m_decimals; ++i) scale *= 10;
      std::snprintf(pct, sizeof pct, "%s%.*f%%", r.changeRatio < 0 ? "-" : "", m_decimals,
                    static_cast<double>(r.changeRatio < 0 ? -r.changeRatio : r.changeRatio) / static_cast<double>(scale));
      // Minute rows store trading minutes, which are mapped to clock time through the instrument's
      // trading hours. A ratio of 0 shows the no-value text instead of a percentage.
      out.push_back({{clockText(clockMinuteOfTradingMinute(hours, r.minute)), 0}, price(r.price), change(r.change),
                     {r.changeRatio == 0 ? std::string(kNoValueText) : std::string(pct), r.changeRatio > 0 ? 1 : r.changeRatio < 0 ? -1 : 0},
                     {std::to_string(r.rising), 0}, {std::to_string(r.falling), 0},
                     {std::to_string(r.cumulativeAmount), 0}, {std::to_string(r.amount), 0},
                     {std::to_string(r.cumulativeLots), 0}, {std::to_string(r.lots), 0}});
    }
  }
  return out;
}

int CDealTablePageView::rowsPerPage() const {
  // The line height is the font height plus 6. One line height and 4 pixels are held back from the
  // client height, and at least one row per page is kept.
  const int lh = pageFont().pixelHeight() + 6;
  return std::max((clientRect().height() - lh - 4) / lh, 1);
}

bool CDealTablePageView::onKeyDown(uint32_t key, uint32_t modifiers) {
  const int n = static_cast<int>(rows().size());
  const int page = rowsPerPage();
  switch (key) {
    // Page Down past the last page wraps back to the start. With 50 rows and 20 per page, m_first
    // goes 0, 20, 40, then 0.
    case vk::kNext: m_first = m_first + page >= n ? 0 : m_first + page; break;
    case vk::kPrior: m_first = std::max(m_first - page, 0); break;
    case vk::kHome: m_first = 0; break;
    // End starts the last full page; with 50 rows and 20 per page that is row 30.
    case vk::kEnd: m_first = std::max(n - page, 0); break;
    default: return CBasePageView::onKeyDown(key, modifiers);
  }
  invalidate();
  return true;
}

int64_t CDealTablePageView::onMessage(const Message& message) {
  // Only the message registered under kQzMessageName is inspected, and every message is still
  // passed on to the base class.
  if (message.id == m_qzMessage) {
    // Only events with completion 4 that carry a packet are offered to OnQuoteEvent.
    if (const auto* event = message.payloadAs<TransportEvent>())
      if (event->completion == 4 && event->packet) OnQuoteEvent(*event->packet);
  }
  return CBasePageView::onMessage(message);
}

void CDealTablePageView::layoutObjects() {
  // The first request waits for a non-empty client area. After that, m_first is clamped into the
  // current rows, or to 0 when there are none.
  if (!m_requested && !clientRect().isEmpty()) RequestData();
  // A new size lays the stored answer out again without asking.
  m_first = std::min(m_first, std::max(static_cast<int>(rows().size()) - 1, 0));
}

void CDealTablePageView::drawPage(Canvas& canvas, const Rect& clip) {
  (void)clip;
  CanvasStateSaver saver(canvas);
  canvas.setFont(pageFont());
  const CSysControl& c = sysControl();
  const Rect r = clientRect();
  const int lh = pageFont().pixelHeight() + 6;
  const std::vector<std::string> titles = columns();
  const int n = static_cast<int>(titles.size());
  // Each column gets at most 120 pixels. right(k) is the right edge of column k's equal slot less
  // 8 pixels, and titles and cells are right-aligned to it.
  const int width = std::min(r.width(), 120 * n);
  const auto right = [&](int k) { return r.left + width * (k + 1) / n - 8; };
  canvas.setTextColour(c.colour(colour_id::kLevel));
  canvas.text(Point{r.left + 8, r.top + 2}, title());
  for (int k = 0; k < n; ++k)
    canvas.text(Point{right(k), r.top + 2 + lh}, titles[static_cast<size_t>(k)], TextFlags::Right | TextFlags::Top);
  const auto all = rows();
  int y = r.top + 2 + 2 * lh;
  // Rows are drawn from m_first until the next one would cross the bottom edge.
  for (int i = m_first; i < static_cast<int>(all.size()) && y + lh <= r.bottom; ++i, y += lh) {
    const auto& row = all[static_cast<size_t>(i)];
    // Cells beyond the column count are not drawn.
    for (int k = 0; k < n && k < static_cast<int>(row.size()); ++k) {
      const Cell& cell = row[static_cast<size_t>(k)];
      canvas.setTextColour(c.colour(cell.sign > 0 ? colour_id::kRising : cell.sign < 0 ? colour_id::kFalling : colour_id::kLevel));
      canvas.text(Point{right(k), y}, cell.text, TextFlags::Right | TextFlags::Top);
    }
  }
}

}  // namespace qz
