#include "chartview/tech_analisys_page_view.h"

#include <algorithm>
#include <cstring>

#include "app/app_constants.h"
#include "chart/continuous_series.h"
#include "chart/period_aggregation.h"
#include "chartview/chart_layout_store.h"
#include "chartview/indicator_factory.h"
#include "market/code_tables.h"
#include "platform/gbk_text.h"
#include "platform/virtual_keys.h"
#include "views/draw_deal_panel.h"
#include "views/draw_quote_panel.h"
#include "quote/transport/transport_event.h"

namespace qz {

namespace {
KLinePeriod periodOfRequest(const PageRequest& request) {
  const auto p = periodFromNumber(static_cast<int>(request.parameter & 0xFF));
  return p && static_cast<int>(*p) >= 4 ? *p : KLinePeriod::Day;
}
}  // namespace

CTechAnalisysPageView::CTechAnalisysPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                                             ChartServices services, int chartKind)
    : CBasePageView(loop, request, std::move(environment)),
      m_services(std::move(services)),
      m_history(m_services.roots),
      m_qzMessage(loop.registerMessage(kQzMessageName)) {
  // Day-file problems (a skipped record, a file too old or too big, a full buffer) reach the
  // user, not only the log.
  m_history.setNotice(m_services.notice);
  // Futures keep no history information.
  if (request.pageType != kPageTypeTechFutures) m_history.setInfoRoot(m_services.infoRoot);
  auto chart = std::make_unique<CDrawKLine>(*m_services.factory, sysControl(), chartKind);
  m_chart = static_cast<CDrawKLine*>(addObject(std::move(chart)));
  m_chart->setLayoutStore(m_services.layouts);
  m_chart->setFont(pageFont());
  ChartHooks hooks;
  hooks.needBars = [this](int bars) { requestBars(bars, true); };
  hooks.olderBars = [this] { requestBars(m_chart->barsNeeded(), true); };
  hooks.changePeriod = [this](KLinePeriod p) { setPeriod(p); };
  hooks.refusal = [this](const std::string& text) {
    if (m_services.message) m_services.message(text);
  };
  if (m_services.dialog) hooks.dialog = [this](uint32_t command) { return m_services.dialog(*this, command); };
  hooks.pageKey = [this](uint32_t key) {
    // F5 and F10 lead to other pages: the frame's navigation decides. Enter without a cursor is
    // F5, the switch to the minute chart.
    if (key == vk::kReturn) key = vk::kF1 + 4;
    // Posted: the frame handles it once the chart has returned, without offering it back here.
    if ((key == vk::kF1 + 4 || key == vk::kF1 + 9) && this->environment().frameKey) {
      this->environment().frameKey(key);
      return true;
    }
    return false;
  };
  hooks.considerMa = m_services.considerMa;
  hooks.toggleConsiderMa = m_services.toggleConsiderMa;
  hooks.now = m_services.now;
  hooks.cursorMoved = [this] { followCursor(); };
  hooks.drawOver = [this](Canvas& canvas) {
    if (m_drawTools) m_drawTools->draw(canvas);
  };
  m_chart->setHooks(std::move(hooks));
  m_period = chartKind == kChartKindMinute ? KLinePeriod::Minute1
             : chartKind == kChartKindTick  ? KLinePeriod::Tick
                                            : periodOfRequest(request);
  m_history.setPeriod(m_period, m_period == KLinePeriod::CustomMinutes ? m_services.customMinutes
                                 : m_period == KLinePeriod::CustomDays  ? m_services.customDays
                                                                        : 0);
  m_chart->setPeriod(m_period, periodTitle(m_period, m_services.customMinutes));
  m_key = CodeKey::fromBytes(reinterpret_cast<const char*>(request.target));
  resolveInstrument();
  makeDrawingTools(chartKind);
}

void CTechAnalisysPageView::makeDrawingTools(int chartKind) {
  // Figures belong to K-line panes; the minute and tick charts have none.
  if (chartKind != kChartKindTechnical || !m_services.drawings) return;
  DrawingToolsHost host;
  host.paneKey = [this](int pane) {
    if (!m_instrument || pane < 0 || pane >= m_chart->paneCount()) return DrawPaneKey{};
    const CDrawTechPane& p = m_chart->pane(pane);
    // A pane without bars keeps its figures with its first indicator.
    const uint32_t first = !p.showsBars() && !p.indicators().empty() ? static_cast<uint32_t>(p.indicators().front()->number()) : 0;
    return DrawPaneKey::make(m_key, m_series, pane, 0, static_cast<int>(m_period), first);
  };
  host.textDialog = m_services.textFigureDialog;
  host.settingsDialog = m_services.drawSettingsDialog;
  host.message = m_services.message;
  m_drawTools = std::make_unique<DrawingTools>(*m_chart, m_services.drawings, std::move(host));
}

void CTechAnalisysPageView::dumpState(std::vector<std::string>& lines) {
  if (m_drawTools) m_drawTools->dumpState(lines);
}

CTechAnalisysPageView::~CTechAnalisysPageView() {
  m_drawTools.reset();
  if (m_instrument && m_layoutApplied)
    m_chart->storeLayout(m_key, m_instrument->marketFlags, static_cast<uint8_t>(m_period));
  m_history.save();
}

std::string CTechAnalisysPageView::title() const {
  std::string t = m_name.empty() ? std::string(m_key.codeText()) : m_name;
  if (m_series != 0) t += " " + seriesName(m_series);
  return t + " " + periodText();
}

std::string CTechAnalisysPageView::periodText() const { return periodTitle(m_period, m_services.customMinutes); }

int CTechAnalisysPageView::barsToAsk() const { return m_chart->barsNeeded(); }

std::string CTechAnalisysPageView::chartTitle() const {
  std::string t = (m_name.empty() ? std::string() : m_name + " ") +
                  (m_codeText.empty() ? std::string(m_key.codeText()) : m_codeText);
  if (m_series != 0) t += " " + seriesName(m_series);
  return t + "  " + periodText();
}

void CTechAnalisysPageView::resolveInstrument() {
  m_instrument.reset();
  m_name.clear();
  m_codeText.clear();
  if (!m_services.tables) return instrumentResolved();
  m_instrument = KLineInstrument::resolve(*m_services.tables, m_key);
  if (!m_instrument) return instrumentResolved();
  m_series = 0;
  if (m_instrument->futures) {
    // Navigation puts a continuous series in the parameter's second byte; only variety members
    // have one.
    m_series = resolveSeries(static_cast<int>((request().parameter >> 8) & 0xFF), m_instrument->marketFlags);
    if (m_series == kMainSeries || m_series == kIndexSeries) {
      // The main and index series are those of the variety's dominant contract.
      const CodeKey shown = chartInstrumentOf(m_services.tables->futures(), m_key, m_instrument->marketFlags, m_series,
                                              m_services.now ? m_services.now() : 0);
      if (!(shown == m_key)) {
        if (auto other = KLineInstrument::resolve(*m_services.tables, shown)) {
          m_key = shown;
          std::memcpy(request().target, &shown, sizeof request().target);
          m_instrument = other;
        }
      }
    }
  }
  ChartData& d = m_chart->data();
  d.futures = m_instrument->futures;
  d.marketFlags = m_instrument->marketFlags;
  d.volumeDivisor = 1;
  if (m_instrument->futures) {
    const CodeEntry* e = m_services.tables->futures().entry(m_instrument->tableIndex);
    const CodeEntryExt* ext = m_services.tables->futures().ext(m_instrument->tableIndex);
    int decimals = ext ? ext->decimals : 0;
    if (decimals < 0 || decimals > 6) decimals = 0;
    int divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    d.decimals = decimals;
    d.priceDivisor = divisor;
    if (e) m_name = fixedFieldUtf8(e->name, sizeof e->name);
    // Futures show the exchange's id of the contract (the key's code is the terminal's own).
    const std::string_view text = m_services.tables->futures().textOf(m_instrument->tableIndex);
    const std::string id = gbkToUtf8(text.substr(0, ::strnlen(text.data(), text.size())));
    if (!id.empty() && id.find(' ') == std::string::npos) m_codeText = id;
  } else {
    const CodeEntry* e = m_services.tables->securities().entry(m_instrument->tableIndex);
    d.decimals = SecuritiesTable::priceDecimals(m_key.market);
    d.priceDivisor = m_services.tables->securities().priceDivisor(m_key.market);
    if (e) m_name = fixedFieldUtf8(e->name, sizeof e->name);
  }
  if (d.priceDivisor <= 0) d.priceDivisor = 1;
  m_chart->setTitle(chartTitle());
  m_history.setInstrument(*m_instrument, m_series);
  m_chart->setBars({}, 0);
  // The first instrument brings its layout; later ones keep the panes the user has.
  if (!m_layoutApplied) m_chart->applyStoredLayout(m_key, m_instrument->marketFlags, static_cast<uint8_t>(m_period));
  m_layoutApplied = true;
  instrumentResolved();
}

void CTechAnalisysPageView::setInstrument(const CodeKey& key) {
  if (m_instrument && m_layoutApplied)
    m_chart->storeLayout(m_key, m_instrument->marketFlags, static_cast<uint8_t>(m_period));
  m_key = key;
  std::memcpy(request().target, &key, sizeof request().target);
  resolveInstrument();
  RequestData();
  invalidate();
}

void CTechAnalisysPageView::setPeriod(KLinePeriod period) {
  if (period == m_period || static_cast<int>(period) < 4) return;
  if (m_instrument && m_layoutApplied)
    m_chart->storeLayout(m_key, m_instrument->marketFlags, static_cast<uint8_t>(m_period));
  m_period = period;
  request().parameter = (request().parameter & ~0xFFu) | static_cast<uint32_t>(period);
  const int custom = period == KLinePeriod::CustomMinutes ? m_services.customMinutes
                     : period == KLinePeriod::CustomDays  ? m_services.customDays
                                                          : 0;
  m_history.setPeriod(period, custom);
  m_chart->setPeriod(period, periodTitle(period, m_services.customMinutes));
  m_chart->setTitle(chartTitle());
  m_chart->setBars({}, 0);
  RequestData();
  invalidate();
}

void CTechAnalisysPageView::requestBars(int bars, bool older) {
  if (!m_instrument) return;
  uint16_t serial = m_services.nextSerial ? m_services.nextSerial() : 0;
  const int64_t now = m_services.now ? m_services.now() : 0;
  const auto packets = older ? m_history.requestOlder(serial, bars, now) : m_history.nextRequest(serial, bars, now);
  for (const std::string& p : packets)
    if (m_services.sendRequest) m_services.sendRequest(p, handle());
  // A complete day file answers without a request.
  if (!m_history.bars().empty()) takeBars(-1);
}

void CTechAnalisysPageView::RequestData() {
  m_requested = true;
  requestBars(barsToAsk(), false);
}

void CTechAnalisysPageView::takeBars(int firstChanged) { m_chart->setBars(m_history.bars(), firstChanged); }

bool CTechAnalisysPageView::OnQuoteEvent(const std::string& packet) {
  if (!m_history.onAnswer(packet, m_services.now ? m_services.now() : 0)) return false;
  takeBars(-1);
  // A day file shorter than the panes need (weeks and months above all): older days follow.
  if (m_history.needsOlderDays(m_chart->barsNeeded())) requestBars(m_chart->barsNeeded(), true);
  invalidate();
  return true;
}

void CTechAnalisysPageView::OnQuotePushed() {
  if (!m_instrument || !m_services.tables || m_history.bars().empty()) return;
  CodeRef ref = CodeRef::of(m_key, static_cast<uint16_t>(m_instrument->tableIndex));
  const QuoteRecordView record = m_services.tables->quoteRecordOf(ref);
  if (!record || record.generation() == m_lastGeneration) return;
  m_lastGeneration = record.generation();
  const int written = m_history.onQuote(BarQuote::from(record));
  if (written < 0) return;
  // The chart marks what the quote changed (a live quote in place: its titles and last bar).
  takeBars(written);
}

CDrawQuotePanel* CTechAnalisysPageView::addQuotePanel(const CodeRef& instrument) {
  if (!m_services.catalogue || !m_services.tables) return nullptr;
  auto panel = std::make_unique<CDrawQuotePanel>(sysControl(), *m_services.catalogue, *m_services.tables, instrument);
  panel->setFont(pageFont());
  return static_cast<CDrawQuotePanel*>(addObject(std::move(panel)));
}

void CTechAnalisysPageView::layoutBesidePanels(int width, CDrawQuotePanel* quote, CDrawDealPanel* deals) {
  const Rect c = clientRect();
  width = std::min(width, c.width() / 3);
  m_chart->setRect(Rect{c.left, c.top, c.right - width, c.bottom});
  int top = c.top;
  if (quote) {
    quote->setFont(pageFont());
    // The panel's lines as the canvas spaces them; the deal panel keeps at least half the height.
    const int height = std::min(quote->neededHeight(pageFont().pixelHeight() + 4), c.height() / 2);
    quote->setRect(Rect{c.right - width, top, c.right, top + height});
    top += height;
  }
  if (deals) {
    deals->setFont(pageFont());
    deals->setRect(Rect{c.right - width, top, c.right, c.bottom});
  }
}

void CTechAnalisysPageView::layoutObjects() {
  m_chart->setFont(pageFont());
  m_chart->setRect(clientRect());
  // A page the navigation opened asks for its bars once it knows how many fit.
  if (!m_requested && !clientRect().isEmpty()) RequestData();
}

bool CTechAnalisysPageView::onKeyDown(uint32_t key, uint32_t modifiers) {
  if (m_drawTools && m_drawTools->onKeyDown(key)) {
    invalidate();
    return true;
  }
  // Alt+1..Alt+8 choose the pane count.
  if ((modifiers & kModAlt) && key >= '1' && key <= '8') {
    m_chart->onCommand(chart_cmd::kPanesFirst + (key - '1'));
    invalidate();
    return true;
  }
  // Windows over the chart (the history minute chart) take keys first, the topmost first.
  for (size_t i = objectCount(); i-- > 1;) {
    if (objectAt(i)->onKey(key, *this) != 0) {
      invalidate();
      return true;
    }
  }
  if (m_chart->onKeyDown(key, modifiers)) {
    invalidate();
    return true;
  }
  return CBasePageView::onKeyDown(key, modifiers);
}

void CTechAnalisysPageView::onMouse(const MouseEvent& event) {
  // The drawing tools come first, except over a window lying on the chart.
  if (m_drawTools) {
    bool overWindow = false;
    for (size_t i = objectCount(); i-- > 1;)
      if (objectAt(i)->rect().contains(event.pos)) overWindow = true;
    if (!overWindow && m_drawTools->onMouse(event)) {
      invalidate();
      return;
    }
  }
  if (event.action == MouseAction::Down && event.button == MouseButton::Right && m_services.popupMenu) {
    std::vector<MenuEntry> menu = m_chart->popupMenu();
    if (m_drawTools) menu.push_back(drawingToolsMenu());
    const auto chosen = m_services.popupMenu(menu, event.pos);
    if (!chosen) return;
    // The analysis period is the terminal's: the frame notes it and opens the tick or minute
    // chart, or hands a K-line period back to this (its active) page.
    const bool period = *chosen >= chart_cmd::kPeriodFirst && *chosen <= chart_cmd::kPeriodLast;
    if (period && m_services.frameCommand && m_services.frameCommand(*chosen)) return;
    if (!onCommand(*chosen) && m_services.frameCommand) m_services.frameCommand(*chosen);
    return;
  }
  // A click on a window over the chart is that window's, not the chart's.
  if (event.action == MouseAction::Down && event.button == MouseButton::Left) {
    for (size_t i = objectCount(); i-- > 1;) {
      if (objectAt(i)->rect().contains(event.pos)) {
        objectAt(i)->onMouse(event.pos, *this, kObjMouseDown);
        invalidate();
        return;
      }
    }
  }
  CBasePageView::onMouse(event);
  invalidate();
}

bool CTechAnalisysPageView::onCommand(uint32_t command) {
  // A securities page switches its deal panel's place between the rows and the small minute
  // chart.
  if (command == CDrawDealPanel::kCmdSwitchMinuteDeals) {
    CDrawDealPanel* deals = besideDealPanel();
    if (!deals || deals->futures()) return false;
    m_smallMinute = !m_smallMinute;
    deals->setSwitchedAway(m_smallMinute);
    smallMinuteSwitched();
    invalidateRect(deals->rect());
    return true;
  }
  if (m_drawTools && m_drawTools->onCommand(command)) {
    invalidate();
    return true;
  }
  if (m_chart->onCommand(command)) {
    invalidate();
    return true;
  }
  return CBasePageView::onCommand(command);
}

std::optional<CommandState> CTechAnalisysPageView::commandState(uint32_t command) const {
  if (command == CDrawDealPanel::kCmdSwitchMinuteDeals) {
    const CDrawDealPanel* deals = besideDealPanel();
    if (!deals || deals->futures()) return std::nullopt;
    return CommandState{true, m_smallMinute};
  }
  if (m_drawTools)
    if (auto s = m_drawTools->commandState(command)) return s;
  if (auto s = m_chart->commandState(command)) return s;
  return CBasePageView::commandState(command);
}

int64_t CTechAnalisysPageView::quoteMinuteTime() const {
  if (!m_instrument || !m_services.tables) return 0;
  CodeRef ref = CodeRef::of(m_instrument->key, static_cast<uint16_t>(m_instrument->tableIndex));
  const QuoteRecordView record = m_services.tables->quoteRecordOf(ref);
  if (!record) return 0;
  const BarQuote q = BarQuote::from(record);
  if (q.time <= 0) return 0;
  return quoteBarTime(q, m_instrument->barInstrument(), KLinePeriod::Minute1);
}

void CTechAnalisysPageView::followCursor() {
  CDrawQuotePanel* panel = besideQuotePanel();
  if (!panel) return;
  const int bar = m_chart->cursorBar();
  if (bar < 0 || bar >= m_chart->data().size()) return panel->showLive();
  std::vector<CDrawQuotePanel::Line> lines = cursorLines(bar);
  if (lines.empty()) return panel->showLive();
  panel->showCursor(std::move(lines));
}

int64_t CTechAnalisysPageView::onMessage(const Message& message) {
  if (message.id == m_qzMessage) {
    if (const auto* event = message.payloadAs<TransportEvent>())
      if (event->completion == 4 && event->packet) OnQuoteEvent(*event->packet);
  } else if (message.id == kMsgQuotePushed) {
    OnQuotePushed();
  }
  return CBasePageView::onMessage(message);
}

}  // namespace qz
