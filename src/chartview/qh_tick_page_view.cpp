/*
 * Runs the tick chart of one instrument: it requests the day's ticks in batches of kTicksAsked,
 * keeps them in a TickSeries and shows them as bars. Around the chart it builds a deal panel, a
 * quote panel and, for securities, a small minute chart laid over the deal panel. Answers are
 * matched to the serial of the last request, and older ticks are asked for only when the chart
 * reaches its left edge and the last answer was full. Pushed quotes update the panel, append to
 * the series and let a cursor on the last tick follow it.
 */
#include "chartview/qh_tick_page_view.h"

#include <algorithm>
#include <cstdio>

#include "chartview/small_minute_chart.h"
#include "chartview/tech_analysis_volume.h"
#include "market/code_tables.h"
#include "market/number_text.h"
#include "platform/china_time.h"
#include "platform/virtual_keys.h"
#include "views/deal_tables.h"
#include "views/draw_deal_panel.h"
#include "views/draw_quote_panel.h"

namespace qz {

CQhTickPageView::CQhTickPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                                 ChartServices services, const TradingTimes* times)
    : CTechAnalisysPageView(loop, request, std::move(environment), std::move(services), kChartKindTick),
      m_times(times) {
  ChartHooks& hooks = chart().hooks();
  // The tick chart fills itself through requestTicks, so the base chart's bar and period hooks are
  // cleared.
  hooks.needBars = nullptr;
  hooks.changePeriod = nullptr;
  // Left at the left edge: older ticks, while the server had as many as were asked.
  hooks.olderBars = [this] {
    // A delivery smaller than kTicksAsked, or the server's "no more", ends the paging to older
    // ticks.
    if (!m_outstanding && !m_noOlder && m_lastDelivered >= static_cast<size_t>(kTicksAsked))
      requestTicks(KLineVariant::More);
  };
  chart().setPeriod(KLinePeriod::Tick, "Tick");
  chart().data().tickMode = true;
  // The panels are built once the chart's period and tick mode are set.
  instrumentResolved();
}

CQhTickPageView::~CQhTickPageView() = default;

QuoteRecordView CQhTickPageView::quoteRecord() const {
  const auto& inst = klineInstrument();
  // An empty view when there is no instrument or no code tables; callers test it before reading
  // words.
  if (!inst || !services().tables) return {};
  CodeRef ref = CodeRef::of(inst->key, static_cast<uint16_t>(inst->tableIndex));
  return services().tables->quoteRecordOf(ref);
}

void CQhTickPageView::instrumentResolved() {
  // Panels of an earlier instrument are removed first, so repeated calls never stack panels.
  if (m_panel) {
    removeObject(m_panel);
    m_panel = nullptr;
  }
  if (m_quote) {
    removeObject(m_quote);
    m_quote = nullptr;
  }
  if (m_small) {
    removeObject(m_small);
    m_small = nullptr;
  }
  // The request state belongs to the old instrument and is reset before the new one is requested.
  m_outstanding = false;
  m_noOlder = false;
  m_lastDelivered = 0;
  const auto& inst = klineInstrument();
  if (!inst) return;
  TickSeries::Instrument t;
  t.futures = inst->futures;
  t.marketFlags = inst->futures ? inst->marketFlags : 0;
  t.volumeUnit = inst->volumeDivisor;
  t.bar = inst->barInstrument();
  m_series.setInstrument(t);
  CodeRef ref = CodeRef::of(inst->key, static_cast<uint16_t>(inst->tableIndex));
  auto panel = std::make_unique<CDrawDealPanel>(sysControl(), ref, t.marketFlags);
  const ChartData& d = chart().data();
  panel->setPrices(d.priceDivisor, d.decimals);
  panel->setVolumeUnit(inst->futures ? 1 : inst->volumeDivisor);
  panel->setHours(inst->hours);
  // A futures contract is measured against its previous settlement when the quote has a nonzero
  // one, otherwise against the previous close; cursorLines uses the same value.
  int32_t reference = inst->previousClose;
  const QuoteRecordView record = quoteRecord();
  if (record && inst->futures && record.word(QuoteWord::kPreviousSettlement) != 0)
    reference = record.word(QuoteWord::kPreviousSettlement);
  panel->setReference(reference);
  m_reference = reference;
  panel->setFont(pageFont());
  m_panel = static_cast<CDrawDealPanel*>(addObject(std::move(panel)));
  m_quote = addQuotePanel(ref);
  if (!inst->futures) {
    // Over the deal panel, so that it takes the panel's place and its clicks while it is shown.
    m_grid.setTemplate(m_times ? minuteTemplateFor(*m_times, inst->key, exchangeCode()) : std::nullopt);
    m_grid.setDays(1);
    MinuteGrid::Instrument g;
    g.previousClose = inst->previousClose;
    m_grid.setInstrument(g);
    auto small = std::make_unique<CDrawSmallMinuteChart>(sysControl());
    small->setFont(pageFont());
    m_small = static_cast<CDrawSmallMinuteChart*>(addObject(std::move(small)));
    m_panel->setSwitchedAway(smallMinuteShown());
  }
  chart().setTitle(chartTitle());
  // Another instrument on a shown page: its panels take their places now, not at the next resize.
  if (!clientRect().isEmpty()) layoutObjects();
}

void CQhTickPageView::requestTicks(KLineVariant variant) {
  const auto& inst = klineInstrument();
  if (!inst || !services().sendRequest) return;
  const uint16_t serial = services().nextSerial ? services().nextSerial() : 0;
  const uint16_t type = m_series.requestType(variant);
  const KLineRequest r = inst->futures
                             ? makeFuturesKLineRequest(type, serial, kTicksAsked, inst->key.market, inst->tableIndex, 0, 0)
                             : makeSecuritiesKLineRequest(type, serial, kTicksAsked, inst->key.market,
                                                          inst->key.codeText(), 0);
  m_serial = serial;
  // m_outstanding takes sendRequest's result, so a request that was not sent does not block later
  // paging.
  m_outstanding = services().sendRequest(r.bytes(), handle());
}

void CQhTickPageView::RequestData() {
  setRequested();
  // A new series each time (also after a reconnect): the server sends the day again.
  m_series.clear();
  takeBars(0);
  requestTicks(KLineVariant::InstrumentChanged);
}

void CQhTickPageView::takeBars(int firstChanged) {
  // "VOLTICK" colours each deal by its side.
  std::vector<char> sides;
  sides.reserve(m_series.ticks().size());
  for (const TickRecord& t : m_series.ticks()) sides.push_back(t.direction);
  for (int p = 0; p < chart().paneCount(); ++p)
    for (const auto& ind : chart().pane(p).indicators())
      if (auto* volume = dynamic_cast<CTechAnalysisVolume*>(ind.get()); volume && volume->tickMode())
        volume->setTickDirections(sides);
  chart().setBars(m_series.asBars(), firstChanged);
  updateSmallMinute();
  followCursor();
}

void CQhTickPageView::updateSmallMinute() {
  if (!m_small) return;
  // The day's deals as one-minute bars (a security's tick carries its minute), laid out on the
  // grid of the minute chart.
  std::vector<KLineBar> minutes;
  // Ticks are taken in series order, and only a tick in the same minute as the previous bar is
  // merged into it; one with a price of 0 or below is left out.
  for (const TickRecord& t : m_series.ticks()) {
    const int32_t price = t.price;
    if (price <= 0) continue;
    // Time rounded down to its minute, e.g. 34215 gives 34200.
    const int32_t minute = t.time - t.time % 60;
    if (!minutes.empty() && minutes.back().time == minute) {
      KLineBar& b = minutes.back();
      b.close = price;
      if (price > b.high) b.high = price;
      if (price < b.low) b.low = price;
      b.volume += t.volume;
      continue;
    }
    minutes.push_back(KLineBar{minute, price, price, price, price, t.volume, 0});
  }
  const int64_t now = services().now ? services().now() : 0;
  // When the grid cannot place the minutes, the small chart is given an empty day.
  if (!m_grid.grid(minutes, quoteMinuteTime(), now)) {
    m_small->setDay(CDrawSmallMinuteChart::Day{});
    return;
  }
  m_small->setDay(CDrawSmallMinuteChart::newestDay(m_grid, chart().data()));
}

std::vector<CDrawQuotePanel::Line> CQhTickPageView::cursorLines(int bar) const {
  const auto& ticks = m_series.ticks();
  // A bar outside the ticks gives no lines, e.g. -1 when there is no cursor.
  if (bar < 0 || static_cast<size_t>(bar) >= ticks.size()) return {};
  const TickRecord& t = ticks[static_cast<size_t>(bar)];
  const ChartData& d = chart().data();
  const int64_t divisor = d.priceDivisor;
  const int decimals = d.decimals;
  const auto plain = [](int64_t v) { return CellValue{numberText(v, v, 1, 0)}; };
  std::vector<CDrawQuotePanel::Line> out;
  const ChinaDateTime at = toChinaTime(t.time);
  char when[24];
  std::snprintf(when, sizeof when, " %02d-%02d %02d:%02d:%02d", at.month, at.day, at.hour, at.minute, at.second);
  out.push_back({"时间", CellValue{when}});
  out.push_back({"价格", CellValue{numberText(t.price, m_reference, divisor, decimals)}});
  // Change and percent are shown only when there is a nonzero reference.
  if (m_reference != 0) {
    out.push_back({"涨跌", CellValue{numberText(static_cast<int64_t>(t.price) - m_reference, 0, divisor, decimals)}});
    out.push_back({"涨幅%", CellValue{numberText(changeRatio(t.price, m_reference), 0, 100, 2)}});
  }
  // For markets with the bid-ask flag the tick's dayChange and interest are shown as bid and ask
  // prices.
  if (d.marketFlags & kMarketFlagBidAsk) {
    out.push_back({"叫买价", CellValue{numberText(t.dayChange, m_reference, divisor, decimals)}});
    out.push_back({"叫卖价", CellValue{numberText(t.interest, m_reference, divisor, decimals)}});
  }
  // A deal at the ask ('S') was a buy, one at the bid ('B') a sell.
  const char side = t.direction == 'S' ? '+' : t.direction == 'B' ? '-' : ' ';
  // A deal at the ask of 5 lots reads "+5".
  out.push_back({"现手", CellValue{std::string(1, side) + std::to_string(t.volume)}});
  out.push_back({"总手", plain(t.cumulative)});
  if (d.futures && (d.marketFlags & kMarketFlagOpenInterest)) {
    out.push_back({"持仓量", plain(t.interest)});
    out.push_back({"日增仓", CellValue{numberText(t.dayChange, 0, 1, 0)}});
    out.push_back({"增仓", CellValue{numberText(t.dealChange, 0, 1, 0)}});
    out.push_back({"开平", CellValue{" " + std::string(openCloseText(side, t.volume, t.dealChange, false))}});
  }
  return out;
}

bool CQhTickPageView::OnQuoteEvent(const std::string& packet) {
  const auto answer = parseKLineAnswer(packet);
  // Only answers whose type has 0xD0 in its high nibble (e.g. 0xD3) and that carry the serial of
  // the last request are taken.
  if (!answer || (answer->type & 0xF0) != 0xD0 || answer->serial != m_serial) return false;
  size_t received = 0;
  if (!m_series.onAnswer(packet, &received)) return false;
  m_outstanding = false;
  // The count delivered decides whether olderBars may page further.
  m_lastDelivered = answer->count();
  m_noOlder = answer->noMoreBars;
  const int cursor = chart().cursorBar();
  takeBars(0);
  // The ticks came in front: a cursor stays on its tick; without one it goes to the last tick.
  if (cursor >= 0) chart().setCursorBar(cursor + static_cast<int>(received));
  else if (!m_series.ticks().empty()) chart().setCursorBar(static_cast<int>(m_series.ticks().size()) - 1);
  if (m_panel) {
    const QuoteRecordView record = quoteRecord();
    m_panel->onChartAnswer(*answer, record ? record.word(QuoteWord::kTime) : 0);
  }
  invalidate();
  return true;
}

void CQhTickPageView::OnQuotePushed() {
  const QuoteRecordView record = quoteRecord();
  if (!record) return;
  if (m_panel) m_panel->onQuote(record);
  // The tick count before the quote is also the index the new tick gets.
  const int n = static_cast<int>(m_series.ticks().size());
  const bool followed = chart().cursorBar() == n - 1;
  if (!m_series.onQuote(record)) return;
  // Redrawing starts at the old count n, where the new tick begins.
  takeBars(n);
  // Only a cursor that was on the last tick moves to index n.
  if (followed) chart().setCursorBar(n);
}

bool CQhTickPageView::onKeyDown(uint32_t key, uint32_t modifiers) {
  // F1 opens the data window when the command is taken; otherwise the key goes to the base view.
  if (modifiers == 0 && key == vk::kF1 && onCommand(chart_cmd::kDataWindow)) return true;
  // A contract has no company information: the frame is not asked.
  if (modifiers == 0 && key == vk::kF1 + 9 && instrument().isFutures()) return true;
  return CTechAnalisysPageView::onKeyDown(key, modifiers);
}

void CQhTickPageView::layoutObjects() {
  CTechAnalisysPageView::layoutObjects();
  layoutBesidePanels(kPanelWidth, m_quote, m_panel);
  if (m_small) {
    m_small->setFont(pageFont());
    // The small chart takes the deal panel's rectangle while shown; an empty rectangle hides it.
    m_small->setRect(m_panel && smallMinuteShown() ? m_panel->rect() : Rect{});
  }
}

}  // namespace qz
