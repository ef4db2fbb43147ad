/*
 * Computes and draws the minute chart's main pane. compute fills the price and day-average lines
 * and keeps the previous close and the day grid (slots per day, first slot), which valueRange and
 * draw read later. valueRange centres the scale on that close. draw adds the dotted close line and
 * the day separators before the base lines. drawTitle falls back to a no-value title when prices
 * have no divisor.
 */
#include "chartview/tech_analysis_fenshi.h"

#include <algorithm>

#include "app/sys_control.h"
#include "market/number_text.h"

namespace qz {

namespace {
constexpr uint32_t kGridId = 3;
}  // namespace

CTechAnalysisFenShi::CTechAnalysisFenShi() : CTechAnalysisObj("FenShiTu", kIndicatorFenShi) {
  setLineCount(2);
  m_lineNames = {"PRICE", "AVGPRICE"};
  setMainChart(true);
}

// Only bars a..b-1 are written, with b clipped to the data and to the lines' length m_bars.
void CTechAnalysisFenShi::compute(const ChartData& data, int a, int b) {
  b = std::min({b, data.size(), m_bars});
  a = std::max(a, 0);
  m_slotsPerDay = data.minuteSlotsPerDay;
  m_firstSlot = data.minuteFirstSlot;
  std::vector<float>& price = lineRef(0);
  std::vector<float>& average = lineRef(1);
  const bool divisible = data.priceDivisor > 0;
  m_reference = divisible && data.referencePrice != 0 ? static_cast<float>(data.price(data.referencePrice)) : kNoValue;
  // The day's sums are taken again from the day's first slot.
  int dayStart = a;
  while (dayStart > 0 && !data.opensMinuteDay(dayStart)) --dayStart;
  // Bars from dayStart up to a only feed the sums, so the average at a covers the whole day so
  // far; e.g. closes 10 and 11 with volumes 100 and 300 give (1000 + 3300) / 400 = 10.75.
  double pv = 0, volume = 0;
  for (int i = dayStart; i < b; ++i) {
    // A later slot that opens a day restarts both sums, so one call can span several days.
    if (i > dayStart && data.opensMinuteDay(i)) pv = volume = 0;
    const KLineBar& bar = data.bars[static_cast<size_t>(i)];
    // Without a divisor nothing is summed and every written bar gets kNoValue in both lines.
    if (!divisible) {
      if (i >= a) price[static_cast<size_t>(i)] = average[static_cast<size_t>(i)] = kNoValue;
      continue;
    }
    const double p = data.price(bar.close);
    pv += p * bar.volume;
    volume += bar.volume;
    if (i < a) continue;
    price[static_cast<size_t>(i)] = static_cast<float>(p);
    // While the day has no volume yet, the average is the price itself.
    average[static_cast<size_t>(i)] = static_cast<float>(volume > 0 ? pv / volume : p);
  }
}

ValueRange CTechAnalysisFenShi::valueRange(int a, int b) const {
  ValueRange r = CTechAnalysisObj::valueRange(a, b);
  if (r.empty() || m_reference == kNoValue) return r;
  // Symmetric about the previous close, so the zero line of the day's change sits in the middle.
  const double reach = std::max(std::abs(r.max - m_reference), std::abs(m_reference - r.min));
  ValueRange out;
  // A flat day (reach 0) still gets a span of 1% of the close plus 0.01 each way; e.g. close 10
  // gives 9.89..10.11, while a range 9.8..10.5 around 10 gives 9.5..10.5.
  out.add(static_cast<float>(m_reference + (reach > 0 ? reach : std::abs(m_reference) * 0.01 + 0.01)));
  out.add(static_cast<float>(m_reference - (reach > 0 ? reach : std::abs(m_reference) * 0.01 + 0.01)));
  return out;
}

void CTechAnalysisFenShi::draw(Canvas& canvas, const IndicatorDrawContext& ctx) const {
  const PaneScale& s = ctx.scale;
  if (!s.usable()) return;
  const Colour grid = ctx.colours->colour(kGridId);
  if (m_reference != kNoValue) {
    // A repainted strip draws only its own piece of the dotted line (dotted strokes are dear).
    const int y = s.yOf(m_reference);
    // drawFrom and drawTo, when set (>= 0), limit the line to the repainted bars with 2 pixels
    // spare, clamped to the plot.
    const int from = s.drawFrom >= 0 ? std::max(s.plot.left, s.xOf(s.drawFrom) - 2) : s.plot.left;
    const int to = s.drawTo >= 0 ? std::min(s.plot.right, s.xOf(s.drawTo) + 2) : s.plot.right;
    if (from < to) canvas.line(Point{from, y}, Point{to, y}, Pen{grid, 1, PenStyle::Dot});
  }
  if (m_slotsPerDay > 0) {
    // The first separator comes one day after the first slot, so the first day has none; e.g.
    // first slot 0 and 240 slots a day put them at bars 240, 480 and so on, skipping those before
    // the visible bars.
    for (int i = m_firstSlot + m_slotsPerDay; i < s.loopEnd(); i += m_slotsPerDay) {
      if (i < s.loopBegin()) continue;
      const int x = s.plot.left + static_cast<int>(static_cast<float>(i - s.firstBar) * s.spacing);
      vLine(canvas, x, s.plot.top, s.plot.bottom, grid);
    }
  }
  // The base lines are drawn last, over the grid and the close line.
  CTechAnalysisObj::draw(canvas, ctx);
}

int CTechAnalysisFenShi::drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar,
                                   const IndicatorDrawContext& ctx) const {
  if (ctx.data && ctx.data->priceDivisor > 0) return CTechAnalysisObj::drawTitle(canvas, at, right, cursorBar, ctx);
  // Prices that cannot be scaled are not guessed at.
  canvas.setTextColour(ctx.colours->colour(colour_id::kLevel));
  const std::string text = m_name + " PRICE:" + kNoValueText;
  canvas.text(at, text);
  // Like the base title, it returns the x after the text plus a 6-pixel gap.
  return at.x + canvas.textExtent(text).cx + 6;
}

}  // namespace qz
