/*
 * Shows two main indices, one per half of the window, each as a price line over volume bars. The
 * constructor resolves each slot's index through the services and builds its panes. RequestData
 * asks for both series in one two-index request tagged with a serial, and OnQuoteEvent loads the
 * answer into the half it names. OnPushDone then extends that series from pushed quote records.
 * feedPanes hands the current series to the panes after each change and on every layout.
 */
#include "views/big_main_index_page_view.h"

#include "app/app_constants.h"
#include "market/code_tables.h"
#include "market/quote_record.h"
#include "platform/gbk_text.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "quote/transport/transport_event.h"
#include "views/intraday_panes.h"

namespace qz {

CBigMainIndexPageView::CBigMainIndexPageView(MessageLoop& loop, const PageRequest& request,
                                             PageEnvironment environment, SpecialPageServices services)
    : CBasePageView(loop, request, std::move(environment)),
      m_services(std::move(services)),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {
  // A slot whose index cannot be resolved keeps no index, but its panes are still created and
  // titled with only the "[沪] " or "[深] " prefix; RequestData then refuses to send.
  for (int slot = 0; slot < 2; ++slot) {
    Half& h = m_halves[static_cast<size_t>(slot)];
    if (m_services.mainIndex && m_services.tables) {
      if (auto ref = m_services.mainIndex(slot)) {
        if (const CodeEntry* e = m_services.tables->resolve(*ref)) {
          h.index = *ref;
          h.entry = *e;
        }
      }
    }
    auto line = std::make_unique<IndexLinePane>(sysControl());
    h.line = static_cast<IndexLinePane*>(addObject(std::move(line)));
    auto volume = std::make_unique<VolumeBarPane>(sysControl());
    h.volume = static_cast<VolumeBarPane*>(addObject(std::move(volume)));
    h.volume->setTimeLabels(true);
    // The name is a fixed-width field, so trailing spaces are trimmed before it becomes the title.
    std::string name = h.index ? fixedFieldUtf8(h.entry.name, sizeof h.entry.name) : std::string();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    h.line->setTitle((slot == 0 ? "[沪] " : "[深] ") + name);
    feedPanes(slot);
  }
}

bool CBigMainIndexPageView::RequestData() {
  const Half& a = m_halves[0];
  const Half& b = m_halves[1];
  if (!a.index || !b.index || !m_services.sendRequest) return false;
  // Without a serial source the serial is 0; OnQuoteEvent accepts only answers carrying this
  // serial, so answers to an earlier request are dropped.
  m_serial = m_services.nextSerial ? m_services.nextSerial() : 0;
  return m_services.sendRequest(
      buildTwoIndexRequest(m_serial, WireInstrument::fromCodeKey(a.index->key.market, a.index->key.codeText()),
                           WireInstrument::fromCodeKey(b.index->key.market, b.index->key.codeText())),
      handle());
}

bool CBigMainIndexPageView::OnQuoteEvent(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  if (!header || header->type != kPktTwoIndex || header->serial != m_serial) return false;
  const auto answer = parseTwoIndexAnswer(packet);
  // Only slots 0 and 1 exist; any other slot in the answer is rejected rather than indexing past
  // the array.
  if (!answer || answer->slot > 1) return false;
  Half& h = m_halves[answer->slot];
  if (!h.index) return false;
  h.series.takeAnswer(*answer, h.entry.previousClose);
  // A full answer clears high and low to 0; only a later push sets them again from the quote
  // record.
  h.high = h.low = 0;
  feedPanes(answer->slot);
  invalidate();
  return true;
}

void CBigMainIndexPageView::OnPushDone() {
  if (!m_services.tables) return;
  for (int slot = 0; slot < 2; ++slot) {
    Half& h = m_halves[static_cast<size_t>(slot)];
    if (!h.index) continue;
    CodeRef ref = *h.index;
    if (!m_services.tables->resolve(ref) || ref.key.market >= 0x30) continue;
    const QuoteRecordView q = m_services.tables->quoteRecordOf(ref);
    // The record's generation is remembered per half, so the same push is never applied twice.
    if (!q || q.generation() == h.lastGeneration) continue;
    h.lastGeneration = q.generation();
    // Pushes are appended only when they carry a trade change and only after an answer has seeded
    // the series; takePush may still refuse the sample.
    if ((q.flags() & ChangeFlags::kTrade) == 0 || !h.series.hasAnswer()) continue;
    if (!h.series.takePush(q.word(QuoteWord::kTime), q.word(QuoteWord::kLast), q.word(QuoteWord::kVolume))) continue;
    h.high = q.word(QuoteWord::kHigh);
    h.low = q.word(QuoteWord::kLow);
    feedPanes(slot);
    // Only the two panes of this half are repainted, not the whole page.
    invalidateRect(h.line->rect());
    invalidateRect(h.volume->rect());
  }
}

void CBigMainIndexPageView::feedPanes(int slot) {
  Half& h = m_halves[static_cast<size_t>(slot)];
  // A half without an index falls back to market 0x10, and the divisor falls back to 100 without
  // code tables, so its panes still get a consistent scale.
  const uint8_t market = h.index ? h.index->key.market : 0x10;
  const int divisor = m_services.tables ? m_services.tables->securities().priceDivisor(market) : 100;
  h.line->setSeries(h.series.prices(), h.entry.previousClose, divisor, SecuritiesTable::priceDecimals(market), h.high,
                    h.low);
  h.volume->setSeries(h.series.volumes(), h.series.prices(), h.entry.volumeUnit);
}

int64_t CBigMainIndexPageView::onMessage(const Message& message) {
  if (message.id == m_qzMessage) {
    if (const auto* event = message.payloadAs<TransportEvent>())
      if (event->completion == 4 && event->packet) OnQuoteEvent(*event->packet);
  }
  if (message.id == kMsgQuotePushed) OnPushDone();
  // Quote messages are handled here and then still passed on to the base view.
  return CBasePageView::onMessage(message);
}

void CBigMainIndexPageView::layoutObjects() {
  const Rect r = clientRect();
  // With a client height of 601, half is 300. Slot 0 spans top to top+300, and slot 1 spans
  // top+300 to bottom, so it takes the odd pixel.
  const int half = r.height() / 2;
  for (int slot = 0; slot < 2; ++slot) {
    Half& h = m_halves[static_cast<size_t>(slot)];
    const int top = r.top + slot * half;
    const int bottom = slot == 0 ? r.top + half : r.bottom;
    // The volume bars take the lower third of a half, with room for the time labels below them.
    const int volumeTop = bottom - (bottom - top) / 3;
    h.line->setFont(pageFont());
    h.volume->setFont(pageFont());
    h.line->setRect(Rect{r.left, top, r.right, volumeTop});
    h.volume->setRect(Rect{r.left, volumeTop, r.right, bottom - pageFont().pixelHeight() - 4});
    feedPanes(slot);
  }
}

}  // namespace qz
