/*
 * Shows the nine rankings of one category as a 3 x 3 grid of panels with up to six rows each. One
 * request asks for all of them, and answers come back one per ranking bit. OnQuoteEvent fills only
 * the panel whose bit matches. onMessage passes transport events on to OnQuoteEvent. On quote
 * pushes, it compares each panel's sum of quote generations and redraws only the panels that
 * changed. panelRect gives the same grid to drawing and to the mouse hit test.
 */
#include "views/special_report_page_view11.h"

#include <algorithm>
#include <cstring>

#include "app/app_constants.h"
#include "app/sys_control.h"
#include "market/code_tables.h"
#include "market/number_text.h"
#include "platform/gbk_text.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "platform/virtual_keys.h"
#include "quote/transport/transport_event.h"
#include "views/special_report_page_view.h"

namespace qz {

namespace {

// The bit matches an answer to its panel. Panels are listed row by row, so index i sits at column
// i % 3, row i / 3 in panelRect.
struct PanelSpec {
  uint32_t bit;
  const char* title;
};
// Left to right, top to bottom.
constexpr PanelSpec kPanelSpecs[CSpecialReportPageView11::kPanels] = {
    {1, "今日涨幅排名"},   {4, "5分钟涨幅排名"},  {16, "今日委比前六名"},
    {2, "今日跌幅排名"},   {8, "5分钟跌幅排名"},  {32, "今日委比后六名"},
    {64, "今日震幅排名"},  {128, "今日量比排名"}, {256, "今日总金额排名"},
};

}  // namespace

CSpecialReportPageView11::CSpecialReportPageView11(MessageLoop& loop, const PageRequest& request,
                                                   PageEnvironment environment, SpecialPageServices services)
    : CBasePageView(loop, request, std::move(environment)),
      m_services(std::move(services)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {
  const uint8_t market = request.target[0];
  // A category byte of 0, or of 0x30 and above, falls back to the ranking page's default.
  m_category = market != 0 && market < 0x30 ? market : CSpecialReportPageView::kDefaultCategory;
  // Copies each panel's bit and title from kPanelSpecs in grid order.
  for (int i = 0; i < kPanels; ++i) {
    m_panels[static_cast<size_t>(i)].bit = kPanelSpecs[i].bit;
    m_panels[static_cast<size_t>(i)].title = kPanelSpecs[i].title;
  }
}

std::string CSpecialReportPageView11::title() const { return categoryName(m_category) + " 综合排名"; }

bool CSpecialReportPageView11::RequestData() {
  if (!m_services.sendRequest) return false;
  // A new serial makes OnQuoteEvent turn away answers to any earlier request.
  m_serial = m_services.nextSerial ? m_services.nextSerial() : 0;
  return m_services.sendRequest(buildNinePanelRankingRequest(m_serial, m_category), handle());
}

bool CSpecialReportPageView11::OnQuoteEvent(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  if (!header || header->type != kPktNinePanelRanking || header->serial != m_serial) return false;
  const auto answer = parseNinePanelRankingAnswer(packet);
  // Unlike the single-ranking page, an unparsable answer returns false.
  if (!answer) return false;
  auto panel = std::find_if(m_panels.begin(), m_panels.end(), [&](const Panel& p) { return p.bit == answer->rankingBit; });
  // An answer whose bit no panel has is ignored.
  if (panel == m_panels.end()) return false;
  // Cleared first, so the panel shows only this answer.
  panel->rows.clear();
  // Filling stops at six rows. Dropped records do not count, so later records can still fill the
  // panel.
  for (uint32_t i = 0; i < answer->records.count && panel->rows.size() < static_cast<size_t>(kRowsPerPanel); ++i) {
    CodeKey key;
    std::memcpy(&key, answer->records.record(i).data(), sizeof key);
    if (key.market >= 0x30 || !m_services.tables) continue;
    if (const auto index = m_services.tables->securities().search(key)) panel->rows.push_back(CodeRef::of(key, *index));
  }
  invalidate();
  return true;
}

void CSpecialReportPageView11::onMouse(const MouseEvent& event) {
  // A double click on a row opens its instrument.
  if (event.action == MouseAction::DoubleClick && m_services.selectInstrument) {
    for (int p = 0; p < kPanels; ++p) {
      const Rect r = panelRect(p);
      if (!r.contains(event.pos)) continue;
      // The first two lines of a panel hold its title and column headings. For example, with a
      // line height of 20, a click 47 pixels below the panel's top gives 47 / 20 - 2 = 0, the
      // first row.
      const int row = (event.pos.y - r.top) / lineHeight() - 2;
      const auto& rows = m_panels[static_cast<size_t>(p)].rows;
      if (row >= 0 && static_cast<size_t>(row) < rows.size()) {
        m_services.selectInstrument(rows[static_cast<size_t>(row)]);
        if (environment().frameKey) environment().frameKey(vk::kReturn);
      }
    }
  }
  CBasePageView::onMouse(event);
}

int64_t CSpecialReportPageView11::onMessage(const Message& message) {
  if (message.id == m_qzMessage) {
    if (const auto* event = message.payloadAs<TransportEvent>())
      if (event->completion == 4 && event->packet) OnQuoteEvent(*event->packet);
  }
  if (message.id == kMsgQuotePushed && m_services.tables) {
    // Redraws when a shown instrument's quote changed.
    for (size_t p = 0; p < m_panels.size(); ++p) {
      // Sums every shown row's generation in uint16_t, wrapping on overflow. The stored sums start
      // at 0, and only a panel whose sum changed is redrawn.
      uint16_t sum = 0;
      for (CodeRef ref : m_panels[p].rows) sum = static_cast<uint16_t>(sum + m_services.tables->quoteRecordOf(ref).generation());
      if (sum != m_generations[p]) {
        m_generations[p] = sum;
        invalidateRect(panelRect(static_cast<int>(p)));
      }
    }
  }
  return CBasePageView::onMessage(message);
}

// The panels sit below the title line. For example, a 600 x 400 client area with a line height of
// 20 gives top 24, width 200 and height 125, so panel 4 (column 1, row 1) is {200, 149, 400, 274}.
// Remainder pixels from the integer division are left empty.
Rect CSpecialReportPageView11::panelRect(int panel) const {
  const Rect r = clientRect();
  const int top = r.top + lineHeight() + 4;
  const int w = r.width() / 3;
  const int h = (r.bottom - top) / 3;
  const int col = panel % 3, row = panel / 3;
  return Rect{r.left + col * w, top + row * h, r.left + (col + 1) * w, top + (row + 1) * h};
}

void CSpecialReportPageView11::drawPage(Canvas& canvas, const Rect& clip) {
  (void)clip;
  CanvasStateSaver saver(canvas);
  canvas.setFont(pageFont());
  const CSysControl& c = sysControl();
  const Rect page = clientRect();
  const int lh = lineHeight();
  canvas.setTextColour(c.colour(colour_id::kLevel));
  canvas.text(Point{page.left + 8, page.top + 3}, title());
  for (int p = 0; p < kPanels; ++p) {
    const Panel& panel = m_panels[static_cast<size_t>(p)];
    const Rect r = panelRect(p);
    canvas.frameRect(r, Pen{c.colour(2), 1, PenStyle::Solid});
    canvas.setTextColour(c.colour(colour_id::kLevel));
    canvas.text(Point{r.left + 6, r.top + 3}, panel.title);
    const int nameRight = r.left + r.width() * 2 / 5;
    const int priceRight = r.left + r.width() * 7 / 10;
    const int changeRight = r.right - 6;
    canvas.text(Point{priceRight, r.top + 3 + lh}, "最新", TextFlags::Right | TextFlags::Top);
    canvas.text(Point{changeRight, r.top + 3 + lh}, "涨幅", TextFlags::Right | TextFlags::Top);
    int y = r.top + 3 + 2 * lh;
    for (CodeRef ref : panel.rows) {
      // Stops before a row that would cross the panel's bottom edge.
      if (y + lh > r.bottom) break;
      const CodeEntry* e = m_services.tables ? m_services.tables->resolve(ref) : nullptr;
      // Rows that cannot be resolved are skipped without using up a line.
      if (!e) continue;
      canvas.setTextColour(c.colour(colour_id::kLevel));
      canvas.text(Point{r.left + 6, y}, fixedFieldUtf8(e->name, sizeof e->name));
      (void)nameRight;
      const QuoteRecordView q = m_services.tables->quoteRecordOf(ref);
      const int32_t last = q.word(QuoteWord::kLast);
      const int32_t reference = e->previousClose;
      const int divisor = m_services.tables->securities().priceDivisor(ref.key.market);
      const int decimals = SecuritiesTable::priceDecimals(ref.key.market);
      // The divisor falls back to 100 when the table gives none.
      const std::string price = numberText(last, reference, divisor > 0 ? divisor : 100, decimals);
      // With no last price, the ratio is 0 and the change column shows kNoValueText.
      const int64_t ratio = last == 0 ? 0 : changeRatio(last, reference);
      // The leading character of the price text is a sign marker that picks the colour. It is
      // dropped before drawing unless the text is kNoValueText.
      const char marker = price.empty() ? ' ' : price[0];
      canvas.setTextColour(c.colour(marker == '+' ? colour_id::kRising : marker == '-' ? colour_id::kFalling : colour_id::kLevel));
      canvas.text(Point{priceRight, y}, price == kNoValueText ? price : price.substr(1), TextFlags::Right | TextFlags::Top);
      std::string pct = kNoValueText;
      if (last != 0) {
        const int64_t a = ratio < 0 ? -ratio : ratio;
        // Formats the ratio as hundredths of a percent: -1234 gives "-12.34%" and 5 gives "0.05%".
        pct = (ratio < 0 ? "-" : "") + std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100) + "%";
      }
      canvas.text(Point{changeRight, y}, pct, TextFlags::Right | TextFlags::Top);
      y += lh;
    }
  }
}

}  // namespace qz
