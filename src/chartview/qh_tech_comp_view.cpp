/*
 * Runs the multi-contract chart: it resolves legs A and B and auxiliary legs D and E from the
 * setup, gives each of A and B its own KLineHistory, and rebuilds the virtual series C in
 * MultiContractSeries from both legs' bars. Requests go out for both legs with one serial, and
 * takeBars() waits until neither history has an answer outstanding before pairing them and handing
 * the aligned legs and C to the chart. Period changes made in the chart are checked in
 * followPeriod() before the legs request again. Pushed quotes update the legs' last bars, and
 * changes in D's and E's quotes make the newest bar of C be computed again.
 */
#include "chartview/qh_tech_comp_view.h"

#include <algorithm>
#include <cstring>

#include "chart/continuous_series.h"
#include "market/code_tables.h"
#include "platform/gbk_text.h"
#include "platform/virtual_keys.h"
#include "quote/packets.h"

namespace qz {

namespace {

// A leg's name as the title shows it: at most 8 bytes of its table name (never half a double-
// byte character); a continuous-series leg shows its code and the series.
std::string legName(const CodeTables& tables, const KLineInstrument& inst, int series) {
  // The entry can be null when the table has no row for the index; a continuous-series leg does
  // not need it.
  const CodeEntry* e = inst.futures ? tables.futures().entry(inst.tableIndex) : tables.securities().entry(inst.tableIndex);
  if (series != 0) {
    const std::string code(inst.key.codeText());
    if (series == kMainSeries) return code + "主力";
    if (series == kIndexSeries) return code + "指数";
    // Series 2, for example, gives the code followed by "C2".
    return code + "C" + std::to_string(series);
  }
  if (!e) return std::string(inst.key.codeText());
  const std::string_view gbk = fixedField(e->name, sizeof e->name);
  return gbkToUtf8(gbk.substr(0, gbkSafePrefixLength(gbk, 8)));
}

MultiContractLeg legFigures(const CodeTables& tables, const KLineInstrument& inst) {
  MultiContractLeg f;
  if (inst.futures) {
    const CodeEntryExt* ext = tables.futures().ext(inst.tableIndex);
    // Decimals outside 0..6 count as 0, and the divisor is then 10 to that power, e.g. 2 decimals
    // give a divisor of 100.
    int decimals = ext ? ext->decimals : 0;
    if (decimals < 0 || decimals > 6) decimals = 0;
    f.decimals = decimals;
    f.priceDivisor = 1;
    for (int i = 0; i < decimals; ++i) f.priceDivisor *= 10;
  } else {
    f.decimals = SecuritiesTable::priceDecimals(inst.key.market);
    f.priceDivisor = tables.securities().priceDivisor(inst.key.market);
  }
  // A table divisor of 0 or below would make every price division fail, so it becomes 1.
  if (f.priceDivisor <= 0) f.priceDivisor = 1;
  f.previousClose = inst.previousClose;
  return f;
}

void fillColumns(FormerBars& out, const std::vector<KLineBar>& bars, int32_t divisor) {
  // The columns are rebuilt from scratch, so bars from an earlier pairing never remain.
  out = FormerBars();
  // The column divisor is 16-bit; a divisor outside 1..65535 is stored as 1.
  out.priceDivisor = static_cast<uint16_t>(divisor > 0 && divisor <= 0xFFFF ? divisor : 1);
  for (const KLineBar& b : bars) out.push(b.time, b.open, b.high, b.low, b.close, b.volume, b.extra);
}

}  // namespace

CQhTechCompView::CQhTechCompView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                                 ChartServices services, const MultiContractSetup& setup)
    : CTechAnalisysPageView(loop, request, std::move(environment), services, kChartKindMultiContract) {
  // The chart's layout belongs to the setup, not to leg A's own technical chart.
  chart().setLayoutStore(nullptr);
  // Each leg's history must exist before applySetup, since resolveLegs sets the form, period and
  // instrument on it.
  for (Leg& l : m_legs) {
    l.history = std::make_unique<KLineHistory>(this->services().roots);
    l.history->setNotice(this->services().notice);
  }
  applySetup(setup);
}

void CQhTechCompView::applySetup(const MultiContractSetup& setup) {
  m_setup = setup;
  bool fromSetup = false;
  // With no layout in the setup the default panes are used and no message is shown; a layout that
  // is present but unusable shows kMultiContractLayoutError first.
  if (m_setup.layout) {
    // A layout without a pane or without an indicator would leave an empty chart.
    fromSetup = m_setup.layout->paneCount() > 0 && !m_setup.layout->indicators.empty();
    if (fromSetup) chart().applyLayout(*m_setup.layout);
    if (!fromSetup && services().message) services().message(kMultiContractLayoutError);
  }
  if (!fromSetup) chart().applyDefaultLayout();
  // Mode and period are set on the series before resolveLegs, because resolveLegs sets the title
  // from compTitle(), which reads the series' mode.
  m_series.setPeriod(setup.period);
  m_series.setMode(setup.mode, setup.weight, setup.constant);
  m_legPeriod = setup.period;
  resolveLegs();
  // history() is the chart's own history; it is moved to the setup's period only when the two
  // differ.
  if (history().period() != setup.period) setPeriod(setup.period);
}

std::string CQhTechCompView::screenSettings() const { return m_setup.record(); }

void CQhTechCompView::restoreScreenSettings(std::string_view settings) {
  const auto setup = MultiContractSetup::fromRecord(settings);
  if (!setup) return;
  // Histories of the legs the page had are written back before other legs take their place.
  for (Leg& l : m_legs)
    if (l.instrument) l.history->save();
  applySetup(*setup);
}

CQhTechCompView::~CQhTechCompView() {
  // Every leg's history is created in the constructor, so it is never null here.
  for (Leg& l : m_legs) l.history->save();
}

void CQhTechCompView::resolveLegs() {
  const CodeTables* tables = services().tables;
  for (int i = 0; i < 2; ++i) {
    Leg& l = m_legs[static_cast<size_t>(i)];
    // Each leg is cleared first, so a leg that no longer resolves is left without an instrument,
    // and legsResolved() is then false.
    l.instrument.reset();
    const auto& entry = m_setup.legs[static_cast<size_t>(i)];
    if (!tables || !entry) continue;
    l.instrument = KLineInstrument::resolve(*tables, entry->key);
    if (!l.instrument) continue;
    l.name = legName(*tables, *l.instrument, entry->series);
    l.figures = legFigures(*tables, *l.instrument);
    // The flags found now are written back into the setup, so screenSettings() saves the flags as
    // resolved.
    m_setup.marketFlags[static_cast<size_t>(i)] = l.instrument->marketFlags;
  }
  for (int i = 0; i < 2; ++i) {
    AuxLeg& aux = m_aux[static_cast<size_t>(i)];
    // Resetting to AuxLeg{} also sets lastGeneration back to -1, so the next quote of a new D or E
    // is always taken.
    aux = AuxLeg{};
    const auto& entry = m_setup.legs[static_cast<size_t>(MultiContractSetup::D + i)];
    if (tables && entry) aux.instrument = KLineInstrument::resolve(*tables, entry->key);
    if (aux.instrument) aux.figures = legFigures(*tables, *aux.instrument);
  }
  chart().data().auxQuotes = {};
  // Without both legs no request is prepared and the title is not set; title() then reads "多合约分析".
  if (!legsResolved()) return;
  // Leg A's first request names leg B too.
  const KLineInstrument& b = *m_legs[1].instrument;
  const uint8_t seriesB = m_setup.legs[1]->series;
  WireInstrument partner = b.futures ? WireInstrument::fromFuturesIndex(b.key.market, b.tableIndex)
                                     : WireInstrument::fromCodeKey(b.key.market, b.key.codeText());
  // Only a futures partner carries B's series, in byte 4 of its tail.
  if (b.futures) partner.tail[4] = static_cast<char>(seriesB);
  m_legs[0].history->setLegForm(KLineLeg::A, std::string(partner.bytes()));
  m_legs[1].history->setLegForm(KLineLeg::B, {});
  for (int i = 0; i < 2; ++i) {
    Leg& l = m_legs[static_cast<size_t>(i)];
    l.history->setPeriod(m_legPeriod);
    l.history->setInstrument(*l.instrument, m_setup.legs[static_cast<size_t>(i)]->series);
  }
  // The legs' divisors and decimals reach the series before any bars are paired.
  m_series.setLegs(m_legs[0].figures, m_legs[1].figures);
  ChartData& d = chart().data();
  d.futures = m_legs[0].instrument->futures;
  d.marketFlags = 0;
  d.volumeDivisor = 1;
  chart().setTitle(compTitle());
}

std::string CQhTechCompView::compTitle() const {
  // For example "X与Y 套利分析 虚拟合约C为比价" in ratio mode.
  return m_legs[0].name + "与" + m_legs[1].name + " 套利分析 虚拟合约C为" +
         (m_series.mode() == MultiContractMode::Ratio ? "比价" : "差价");
}

std::string CQhTechCompView::title() const {
  if (!legsResolved()) return "多合约分析";
  return compTitle() + " " + periodText();
}

bool CQhTechCompView::followPeriod() {
  // Returns true when the chart's period is unchanged or accepted; false after putting the chart
  // back on m_legPeriod, so the caller sends no request.
  const KLinePeriod p = history().period();
  if (p == m_legPeriod) return true;
  if (!MultiContractSetup::offers(p)) {
    // Only the periods of the chart's menu; anything else keeps the period.
    setPeriod(m_legPeriod);
    return false;
  }
  if (m_setup.continuousLeg() && isMinuteClass(p)) {
    // The period is kept.
    if (services().message) services().message(kMultiContractPeriodRefusal);
    setPeriod(m_legPeriod);
    return false;
  }
  // The new period is kept in the setup too, so a saved screen reopens with it.
  m_legPeriod = p;
  m_setup.period = p;
  m_series.setPeriod(p);
  for (Leg& l : m_legs)
    if (l.instrument) l.history->setPeriod(p);
  return true;
}

void CQhTechCompView::RequestData() {
  setRequested();
  if (!followPeriod()) return;
  // The title is set again here because a mode switch changes its last word.
  chart().setTitle(compTitle());
  requestBars(chart().barsNeeded(), false);
}

void CQhTechCompView::requestBars(int bars, bool older) {
  if (!legsResolved()) return;
  // One serial is used for the requests of both legs.
  uint16_t serial = services().nextSerial ? services().nextSerial() : 0;
  const int64_t now = services().now ? services().now() : 0;
  bool any = false;
  for (Leg& l : m_legs) {
    const auto packets = older ? l.history->requestOlder(serial, bars, now) : l.history->nextRequest(serial, bars, now);
    for (const std::string& p : packets)
      if (services().sendRequest) services().sendRequest(p, handle());
    // A leg that already has bars, for example from a complete day file, lets C be paired without
    // waiting for an answer.
    any = any || !l.history->bars().empty();
  }
  // Complete day files answer without a request.
  if (any) takeBars(-1);
}

void CQhTechCompView::takeBars(int firstChanged) {
  // C is paired only once neither leg waits for an answer; until then the chart keeps its earlier
  // bars.
  if (!legsResolved() || m_legs[0].history->outstanding() || m_legs[1].history->outstanding()) return;
  // rebuild() returns the first bar of C that changed, which setBars() uses to redraw from there.
  int first = m_series.rebuild(m_legs[0].history->bars(), m_legs[1].history->bars());
  // A caller that knows of a change the bars do not show (an auxiliary leg's quote) names it.
  if (firstChanged >= 0) first = std::min(first, firstChanged);
  ChartData& d = chart().data();
  d.priceDivisor = m_series.priceDivisor() > 0 ? m_series.priceDivisor() : 1;
  d.decimals = m_series.decimals();
  // These columns are what the formulas read as "A." and "B.", aligned bar by bar with C.
  fillColumns(d.legA, m_series.alignedA(), m_legs[0].figures.priceDivisor);
  fillColumns(d.legB, m_series.alignedB(), m_legs[1].figures.priceDivisor);
  chart().setLegBars(0, m_series.alignedA(), m_legs[0].figures.priceDivisor, m_legs[0].figures.decimals);
  chart().setLegBars(1, m_series.alignedB(), m_legs[1].figures.priceDivisor, m_legs[1].figures.decimals);
  chart().setBars(m_series.bars(), first);
  invalidate();
}

bool CQhTechCompView::OnQuoteEvent(const std::string& packet) {
  const int64_t now = services().now ? services().now() : 0;
  bool taken = false;
  for (Leg& l : m_legs)
    if (!taken && l.instrument && l.history->onAnswer(packet, now)) taken = true;
  if (!taken) return false;
  takeBars(-1);
  // A short day file: older days follow, for both legs alike.
  for (Leg& l : m_legs)
    if (l.history->needsOlderDays(chart().barsNeeded())) {
      // One request for older bars covers both legs, so their histories keep the same span.
      requestBars(chart().barsNeeded(), true);
      break;
    }
  invalidate();
  return true;
}

bool CQhTechCompView::takeAuxQuotes() {
  if (!services().tables) return false;
  bool changed = false;
  for (size_t i = 0; i < m_aux.size(); ++i) {
    AuxLeg& aux = m_aux[i];
    if (!aux.instrument) continue;
    CodeRef ref = CodeRef::of(aux.instrument->key, static_cast<uint16_t>(aux.instrument->tableIndex));
    const QuoteRecordView record = services().tables->quoteRecordOf(ref);
    // A quote record whose generation is unchanged since the last take is skipped.
    if (!record || record.generation() == aux.lastGeneration) continue;
    aux.lastGeneration = record.generation();
    // Prices are turned into real numbers with the leg's divisor, e.g. a last of 12345 with
    // divisor 100 gives 123.45; volumes are taken as they are.
    const double div = aux.figures.priceDivisor > 0 ? aux.figures.priceDivisor : 1;
    FormerQuote& q = chart().data().auxQuotes[i];
    q.preClose = aux.figures.previousClose / div;
    q.open = record.word(QuoteWord::kOpen) / div;
    q.high = record.word(QuoteWord::kHigh) / div;
    q.low = record.word(QuoteWord::kLow) / div;
    q.last = record.word(QuoteWord::kLast) / div;
    q.totalVolume = static_cast<uint32_t>(record.word(QuoteWord::kVolume));
    q.volume = static_cast<uint32_t>(record.word(QuoteWord::kLastVolume));
    q.buy = record.word(QuoteWord::kBid1) / div;
    q.sell = record.word(QuoteWord::kAsk1) / div;
    q.buyVolume = record.word(QuoteWord::kBid1Volume);
    q.sellVolume = record.word(QuoteWord::kAsk1Volume);
    changed = true;
  }
  return changed;
}

void CQhTechCompView::OnQuotePushed() {
  if (!legsResolved() || !services().tables) return;
  // The formulas read D's and E's quotes; C is computed again when they move.
  const bool auxChanged = takeAuxQuotes();
  bool changed = false;
  for (int i = 0; i < 2; ++i) {
    Leg& l = m_legs[static_cast<size_t>(i)];
    // A leg with no bars yet has no last bar for a quote to update.
    if (l.history->bars().empty()) continue;
    CodeRef ref = CodeRef::of(l.instrument->key, static_cast<uint16_t>(l.instrument->tableIndex));
    const QuoteRecordView record = services().tables->quoteRecordOf(ref);
    if (!record || record.generation() == l.lastGeneration) continue;
    l.lastGeneration = record.generation();
    // onQuote() returns a negative value when no bar changed.
    if (l.history->onQuote(BarQuote::from(record)) >= 0) changed = true;
  }
  // The formulas read D's and E's quotes: the newest bar is computed again when they move.
  if (changed || auxChanged) takeBars(auxChanged ? std::max(static_cast<int>(m_series.bars().size()) - 1, 0) : -1);
}

void CQhTechCompView::switchMode() {
  const MultiContractMode next =
      m_series.mode() == MultiContractMode::Ratio ? MultiContractMode::Spread : MultiContractMode::Ratio;
  // The mode is stored in the setup as well, so the screen record keeps the switched mode.
  m_setup.mode = next;
  m_series.setMode(next, m_setup.weight, m_setup.constant);
  chart().setTitle(compTitle());
  // Weight and constant stay as they were; only C's formula changes, and all of C is paired again.
  takeBars(-1);
}

namespace {

// A period command the chart does not offer.
bool refusedPeriod(uint32_t command) {
  if (command < chart_cmd::kPeriodFirst || command > chart_cmd::kPeriodLast) return false;
  // The command's offset from kPeriodFirst is the period number; a number with no period is also
  // refused.
  const auto period = periodFromNumber(static_cast<int>(command - chart_cmd::kPeriodFirst));
  return !period || !MultiContractSetup::offers(*period);
}

}  // namespace

bool CQhTechCompView::onCommand(uint32_t command) {
  // A refused period command is taken here, so the base chart never switches to it.
  if (refusedPeriod(command)) return true;
  return CTechAnalisysPageView::onCommand(command);
}

std::optional<CommandState> CQhTechCompView::commandState(uint32_t command) const {
  // Refused periods are reported as CommandState{false, false} in menus and toolbars.
  if (refusedPeriod(command)) return CommandState{false, false};
  return CTechAnalisysPageView::commandState(command);
}

bool CQhTechCompView::onKeyDown(uint32_t key, uint32_t modifiers) {
  // vk::kF1 + 4 is F5.
  if (key == vk::kF1 + 4 && modifiers == 0) {
    switchMode();
    invalidate();
    return true;
  }
  return CTechAnalisysPageView::onKeyDown(key, modifiers);
}

}  // namespace qz
