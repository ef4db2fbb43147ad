/*
 * Runs the minute chart page. Each time the instrument resolves, it rebuilds the deal panel, the
 * quote panel and, for non-futures, the small minute chart, and gives the MinuteGrid the
 * instrument's template and reference prices. takeBars() grids the raw history into the day window
 * and hands the series to the chart, recomputing everything only when the window moved;
 * updateAxis() then labels day starts and session times. Quote pushes feed the deal panel and move
 * the grid to a new day before its first trade. The day count is a process-wide setting, changed
 * through setDays() from the day commands or the chart's changeDays hook.
 */
#include "chartview/tech_zoushi_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "chart/period_aggregation.h"
#include "chart/tick_series.h"
#include "chartview/small_minute_chart.h"
#include "market/code_tables.h"
#include "market/number_text.h"
#include "platform/china_time.h"
#include "views/draw_deal_panel.h"
#include "views/draw_quote_panel.h"

namespace qz {

namespace {
int g_minuteDays = 1;
constexpr int kDefaultPoints = 240;  // the asking size of a chart without a template
}  // namespace

int minuteChartDays() { return g_minuteDays; }
// Clamped, so new pages always read a count within 1..kMaxDays.
void setMinuteChartDays(int days) { g_minuteDays = std::clamp(days, 1, MinuteGrid::kMaxDays); }

CTechZoushiView::CTechZoushiView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                                 ChartServices services, const TradingTimes* times)
    : CTechAnalisysPageView(loop, request, std::move(environment), std::move(services), kChartKindMinute),
      m_times(times) {
  // A new page starts with the count chosen last on any minute page.
  m_grid.setDays(minuteChartDays());
  ChartHooks& hooks = chart().hooks();
  // The window is the grid's: no scrolling into older bars and no period of its own.
  hooks.needBars = nullptr;
  hooks.olderBars = nullptr;
  hooks.changePeriod = nullptr;
  // The zoom keys step the count. Example: +1 at 2 days asks setDays(3), which clamps and applies
  // it.
  hooks.changeDays = [this](int step) { setDays(days() + step); };
  chart().setPeriod(KLinePeriod::Minute1, "分时走势");
  // The base resolved the instrument before this class was there to hear of it.
  instrumentResolved();
}

CTechZoushiView::~CTechZoushiView() = default;

std::string CTechZoushiView::periodText() const {
  // One day gives the plain title, while 3 days gives "3天分时".
  if (m_grid.days() <= 1) return "分时图";
  return std::to_string(m_grid.days()) + "天分时";
}

int CTechZoushiView::barsToAsk() const {
  // Without a template pointsPerDay is 0, so 240 is used: 2 days then ask for 480 bars.
  const int points = m_grid.pointsPerDay() > 0 ? m_grid.pointsPerDay() : kDefaultPoints;
  return m_grid.days() * points;
}

void CTechZoushiView::instrumentResolved() {
  const auto& inst = klineInstrument();
  // The panels of a previous instrument are removed first, so resolving again never leaves
  // duplicates or dangling pointers.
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
  if (!inst) {
    // Without an instrument the grid loses its template and no panels are created.
    m_grid.setTemplate(std::nullopt);
    return;
  }
  m_grid.setTemplate(m_times ? minuteTemplateFor(*m_times, inst->key, exchangeCode()) : std::nullopt);
  // A night template allows a single day only.
  if (m_grid.night()) m_grid.setDays(1);
  MinuteGrid::Instrument g;
  g.previousClose = inst->previousClose;
  // Open interest is shown only for futures whose market flags include it.
  g.openInterest = inst->futures && (inst->marketFlags & kMarketFlagOpenInterest) != 0;
  g.dayOffset = inst->dayOffset;
  CodeRef ref = CodeRef::of(inst->key, static_cast<uint16_t>(inst->tableIndex));
  if (services().tables) {
    const QuoteRecordView record = services().tables->quoteRecordOf(ref);
    // Chinese futures measure the day against the previous settlement.
    if (record && inst->futures && record.word(QuoteWord::kPreviousSettlement) != 0)
      g.previousClose = record.word(QuoteWord::kPreviousSettlement);
    // The previous interest is taken only for futures.
    if (record && inst->futures) g.previousInterest = record.word(QuoteWord::kPreviousOpenInterest);
  }
  m_grid.setInstrument(g);
  // The deal panel gets market flags only for futures and a volume unit of 1 for them, otherwise
  // the instrument's volume divisor.
  auto panel = std::make_unique<CDrawDealPanel>(sysControl(), ref, inst->futures ? inst->marketFlags : 0);
  const ChartData& d = chart().data();
  panel->setPrices(d.priceDivisor, d.decimals);
  panel->setVolumeUnit(inst->futures ? 1 : inst->volumeDivisor);
  panel->setHours(inst->hours);
  panel->setReference(g.previousClose);
  panel->setFont(pageFont());
  // The page owns the objects; the raw pointers stay valid until removeObject.
  m_panel = static_cast<CDrawDealPanel*>(addObject(std::move(panel)));
  m_quote = addQuotePanel(ref);
  if (!inst->futures) {
    // Over the deal panel, so that it takes the panel's place and its clicks while it is shown.
    auto small = std::make_unique<CDrawSmallMinuteChart>(sysControl());
    small->setFont(pageFont());
    m_small = static_cast<CDrawSmallMinuteChart*>(addObject(std::move(small)));
    // The deal panel is told whether the small chart currently takes its place.
    m_panel->setSwitchedAway(smallMinuteShown());
  }
  // -1 makes the next takeBars treat the window as moved, so the window and the axis are set for
  // the new instrument.
  m_shownFirst = m_shownWindow = -1;
  chart().setTitle(chartTitle());
  // Another instrument on a shown page: its panels take their places now, not at the next resize.
  if (!clientRect().isEmpty()) layoutObjects();
}

void CTechZoushiView::takeBars(int firstChanged) {
  const std::vector<KLineBar>& raw = history().bars();
  const int64_t now = services().now ? services().now() : 0;
  ChartData& d = chart().data();
  // When gridding fails or the window is empty, the raw bars are shown without a minute layout;
  // minuteSlotsPerDay 0 tells cursorLines there is no grid.
  if (!m_grid.grid(raw, quoteMinuteTime(), now) || m_grid.windowSlots() <= 0) {
    d.minuteSlotsPerDay = 0;
    chart().setMinuteWindow(0, 0);
    chart().setBars(raw, firstChanged);
    updateSmallMinute();
    followCursor();
    return;
  }
  d.minuteSlotsPerDay = m_grid.pointsPerDay();
  d.minuteFirstSlot = m_grid.firstSlot();
  d.referencePrice = m_grid.instrument().previousClose;
  // Example: firstSlot 240 shown, now 480 after a day is dropped, so moved is true.
  const bool moved = m_grid.firstSlot() != m_shownFirst || m_grid.windowSlots() != m_shownWindow;
  m_shownFirst = m_grid.firstSlot();
  m_shownWindow = m_grid.windowSlots();
  if (moved) {
    chart().setMinuteWindow(m_shownFirst, m_shownWindow);
    updateAxis();
  }
  // A moved window changes the days the averages restart at: everything is computed again.
  chart().setBars(m_grid.series(), moved ? 0 : -1);
  updateSmallMinute();
  followCursor();
}

void CTechZoushiView::updateSmallMinute() {
  if (m_small) m_small->setDay(CDrawSmallMinuteChart::newestDay(m_grid, chart().data()));
}

std::vector<CDrawQuotePanel::Line> CTechZoushiView::cursorLines(int bar) const {
  const ChartData& d = chart().data();
  if (bar < 0 || bar >= d.size()) return {};
  const KLineBar& b = d.bars[static_cast<size_t>(bar)];
  // Each day of the grid is measured against the close before it: the previous day's last slot,
  // or the instrument's previous close for the first day shown.
  int32_t reference = m_grid.instrument().previousClose;
  const int points = d.minuteSlotsPerDay;
  if (points > 0 && bar >= d.minuteFirstSlot) {
    // Example: minuteFirstSlot 0, 240 points, bar 500 gives dayStart 480 and the reference is the
    // close of bar 479. Bar 100 gives dayStart 0, so the previous close stays.
    const int dayStart = d.minuteFirstSlot + (bar - d.minuteFirstSlot) / points * points;
    if (dayStart > d.minuteFirstSlot) reference = d.bars[static_cast<size_t>(dayStart - 1)].close;
  }
  const int64_t divisor = d.priceDivisor;
  const int decimals = d.decimals;
  const auto plain = [](int64_t v) { return CellValue{numberText(v, v, 1, 0)}; };
  std::vector<CDrawQuotePanel::Line> out;
  const ChinaDateTime t = toChinaTime(b.time);
  char when[16];
  // The slot's time as the month, day, hour and minute digits (MMDDHHMM).
  std::snprintf(when, sizeof when, " %02d%02d%02d%02d", t.month, t.day, t.hour, t.minute);
  out.push_back({"时间", CellValue{when}});
  out.push_back({"价格", CellValue{numberText(b.close, reference, divisor, decimals)}});
  // The day's average as "FenShiTu" computed it for the slot.
  for (const auto& ind : chart().pane(0).indicators()) {
    if (ind->name() != "FenShiTu" || ind->lineCount() < 2) continue;
    const auto average = ind->line(1);
    if (static_cast<size_t>(bar) < average.size() && average[static_cast<size_t>(bar)] != kNoValue) {
      // The average is scaled back to integer price units, e.g. 12.34 with divisor 100 becomes
      // 1234.
      const auto scaled = static_cast<int64_t>(std::llround(average[static_cast<size_t>(bar)] * static_cast<double>(divisor)));
      out.push_back({"均价", CellValue{numberText(scaled, reference, divisor, decimals)}});
    }
  }
  // Change and change ratio are left out when there is no reference price.
  if (reference != 0) {
    out.push_back({"涨跌", CellValue{numberText(static_cast<int64_t>(b.close) - reference, 0, divisor, decimals)}});
    out.push_back({"涨幅%", CellValue{numberText(changeRatio(b.close, reference), 0, 100, 2)}});
  }
  out.push_back({"成交量", plain(b.volume)});
  // Open interest comes from the bar's extra field.
  if (d.futures && (d.marketFlags & kMarketFlagOpenInterest)) out.push_back({"持仓量", plain(b.extra)});
  return out;
}

void CTechZoushiView::updateAxis() {
  std::vector<std::pair<int, std::string>> labels;
  const auto& t = m_grid.templ();
  // Without a template the axis labels are cleared.
  if (!t) return chart().setMinuteAxis({});
  const int points = m_grid.pointsPerDay();
  const auto& gridded = m_grid.series();
  char buf[32];
  for (int day = 0; day < m_grid.shownDays(); ++day) {
    const int start = m_grid.firstSlot() + day * points;
    const bool last = day + 1 == m_grid.shownDays();
    // Slot times come from the gridded series. Past its end only the last day computes them from
    // the current day base; earlier days return 0 and their label is skipped.
    const auto timeOf = [&](int index) -> int64_t {
      const size_t s = static_cast<size_t>(start + index);
      if (s < gridded.size()) return gridded[s].time;
      return last ? m_grid.slotTime(m_grid.currentDayBase(), index) : 0;
    };
    const int64_t first = timeOf(0);
    if (first <= 0) continue;
    const ChinaDateTime ft = toChinaTime(first);
    // Only the first day's label carries the time as well as the date.
    if (day == 0) std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d", ft.month, ft.day, ft.hour, ft.minute);
    else std::snprintf(buf, sizeof buf, "%02d/%02d", ft.month, ft.day);
    labels.emplace_back(start, buf);
    // The session times of the template, while there is room for them.
    if (m_grid.shownDays() > 2) continue;
    for (int k = 0; k < std::min<int>(t->importantCount, 10); ++k) {
      const int index = t->importantIndexes[k];
      // Index 0 already has the day label, and indexes at or past points belong to the next day.
      if (index <= 0 || index >= points) continue;
      const int64_t at = timeOf(index);
      if (at <= 0) continue;
      const ChinaDateTime ct = toChinaTime(at);
      std::snprintf(buf, sizeof buf, "%02d:%02d", ct.hour, ct.minute);
      labels.emplace_back(start + index, buf);
    }
  }
  chart().setMinuteAxis(std::move(labels));
}

bool CTechZoushiView::OnQuoteEvent(const std::string& packet) {
  if (!CTechAnalisysPageView::OnQuoteEvent(packet)) return false;
  if (m_panel) {
    if (const auto answer = parseKLineAnswer(packet)) {
      const int64_t t = quoteMinuteTime();
      // The quote time is clamped into 32 bits for the deal panel.
      m_panel->onChartAnswer(*answer, static_cast<int32_t>(std::clamp<int64_t>(t, 0, INT32_MAX)));
    }
  }
  return true;
}

void CTechZoushiView::OnQuotePushed() {
  const auto& inst = klineInstrument();
  if (!inst || !services().tables) return;
  if (m_panel) {
    CodeRef ref = CodeRef::of(inst->key, static_cast<uint16_t>(inst->tableIndex));
    m_panel->onQuote(services().tables->quoteRecordOf(ref));
  }
  CTechAnalisysPageView::OnQuotePushed();
  // Before the first trade of a new day: the grid moves on to the new, empty day.
  if (m_grid.hasTemplate() && !history().bars().empty()) {
    const int64_t t = quoteMinuteTime();
    // A quote time whose day base is past the current one grids again, so the empty new day
    // appears.
    if (t > 0 && m_grid.dayBaseOf(t) > m_grid.currentDayBase()) takeBars(-1);
  }
}

void CTechZoushiView::setDays(int days) {
  days = std::clamp(days, 1, MinuteGrid::kMaxDays);
  // Night templates stay at 1 whatever was asked.
  if (m_grid.night()) days = 1;
  setMinuteChartDays(days);
  const int old = m_grid.days();
  // An unchanged count does nothing, not even a redraw.
  if (days == old) return;
  m_grid.setDays(days);
  takeBars(0);
  // Older days than the series holds: the missing days' bars are asked for.
  if (days > old && !m_grid.reachesBack()) requestBars((days - old) * std::max(m_grid.pointsPerDay(), 1), true);
  chart().setTitle(chartTitle());
  invalidate();
}

bool CTechZoushiView::onCommand(uint32_t command) {
  if (command >= chart_cmd::kMinuteDaysFirst && command <= chart_cmd::kMinuteDaysLast) {
    // Without a day template, or with a night one, the command is taken but changes nothing.
    if (m_grid.hasTemplate() && !m_grid.night()) setDays(static_cast<int>(command - chart_cmd::kMinuteDaysFirst) + 1);
    return true;
  }
  return CTechAnalisysPageView::onCommand(command);
}

std::optional<CommandState> CTechZoushiView::commandState(uint32_t command) const {
  if (command >= chart_cmd::kMinuteDaysFirst && command <= chart_cmd::kMinuteDaysLast) {
    const int n = static_cast<int>(command - chart_cmd::kMinuteDaysFirst) + 1;
    // Enabled only with a day template, and checked when its count is the current one.
    return CommandState{m_grid.hasTemplate() && !m_grid.night(), n == m_grid.days()};
  }
  return CTechAnalisysPageView::commandState(command);
}

void CTechZoushiView::layoutObjects() {
  CTechAnalisysPageView::layoutObjects();
  layoutBesidePanels(kPanelWidth, m_quote, m_panel);
  if (m_small) {
    m_small->setFont(pageFont());
    // The small chart takes the deal panel's rectangle only while it is shown; an empty rectangle
    // hides it.
    m_small->setRect(m_panel && smallMinuteShown() ? m_panel->rect() : Rect{});
  }
  // Once takeBars has shown a window, it is set again after every layout.
  if (m_shownWindow > 0) chart().setMinuteWindow(m_shownFirst, m_shownWindow);
}

}  // namespace qz
