#include "chartview/draw_tech_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/sys_control.h"
#include "chartview/tech_analysis_tow.h"
#include "chartview/tech_obj_former.h"

namespace qz {

namespace {
constexpr uint32_t kBorderId = 2, kGridId = 3, kTitleId = 4, kRisingBarId = 0x0b, kFallingBarId = 0x0c, kAxisTextId = 0x15;
constexpr int kPlotMargin = 3;  // pixels kept free above and below the values
}  // namespace

std::vector<double> axisTicks(double min, double max, int maxTicks) {
  std::vector<double> out;
  if (!(max > min) || maxTicks < 1 || !std::isfinite(max - min)) return out;
  const double raw = (max - min) / maxTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  for (double v = std::ceil(min / step) * step; v <= max + step * 1e-9 && out.size() < 64; v += step)
    out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return out;
}

CDrawTechPane::CDrawTechPane(int number) : CDrawObj(Rect{}, Size{}, kFlagNotDrawnByPage), m_number(number) {
  if (number == 0) {
    m_showsBars = true;
    m_barStyle = BarStyle::Candles;
  }
}

CTechAnalysisObj* CDrawTechPane::current() const {
  return m_current >= 0 && m_current < static_cast<int>(m_indicators.size()) ? m_indicators[static_cast<size_t>(m_current)].get()
                                                                             : nullptr;
}

void CDrawTechPane::setCurrentIndex(int i) {
  if (i >= 0 && i < static_cast<int>(m_indicators.size())) m_current = i;
}

CTechAnalysisObj* CDrawTechPane::addIndicator(std::unique_ptr<CTechAnalysisObj> indicator) {
  m_indicators.push_back(std::move(indicator));
  m_current = static_cast<int>(m_indicators.size()) - 1;
  return m_indicators.back().get();
}

void CDrawTechPane::clearIndicators() {
  m_indicators.clear();
  m_current = -1;
  if (m_barStyle == BarStyle::Pagoda) m_barStyle = BarStyle::Candles;
  m_range = ValueRange{};
}

std::unique_ptr<CTechAnalysisObj> CDrawTechPane::removeCurrent() {
  if (!current()) return nullptr;
  auto out = std::move(m_indicators[static_cast<size_t>(m_current)]);
  m_indicators.erase(m_indicators.begin() + m_current);
  if (m_current >= static_cast<int>(m_indicators.size())) m_current = static_cast<int>(m_indicators.size()) - 1;
  if (dynamic_cast<CTechAnalysisTow*>(out.get()) && m_barStyle == BarStyle::Pagoda) m_barStyle = BarStyle::Candles;
  return out;
}

int CDrawTechPane::warmUp() const {
  int w = 0;
  for (const auto& i : m_indicators) w = std::max(w, i->warmUp());
  return w;
}

void CDrawTechPane::layout(const Rect& rect, int titleHeight) {
  setRect(rect);
  m_title = Rect{rect.left, rect.top, rect.right - kAxisWidth, std::min(rect.top + titleHeight, rect.bottom)};
  m_plot = Rect{rect.left, m_title.bottom, rect.right - kAxisWidth, rect.bottom};
}

PaneScale CDrawTechPane::scale(const ChartViewState& view) const {
  PaneScale s;
  s.plot = Rect{m_plot.left, m_plot.top + kPlotMargin, m_plot.right, m_plot.bottom - kPlotMargin};
  s.firstBar = view.firstBar;
  s.count = view.count;
  s.spacing = view.spacing;
  s.range = m_range;
  s.inverted = m_inverted;
  return s;
}

void CDrawTechPane::dataChanged(const ChartData& data, int firstChanged) {
  const int n = data.size();
  for (const auto& ind : m_indicators) {
    if (ind->barsSized() != n) ind->sizeFor(n);
    ind->compute(data, std::max(firstChanged, 0), n);
  }
}

void CDrawTechPane::rescale(const ChartViewState& view) {
  m_bodyWidth = qz::bodyWidth(view.spacing);
  m_visibleCount = view.spacing > 0 ? static_cast<int>(static_cast<float>(m_plot.width()) / view.spacing) : 0;
  m_decimals = view.data ? view.data->decimals : 2;
  const int a = view.firstBar, b = view.firstBar + view.count;
  ValueRange r;
  if (m_showsBars && view.data && m_barStyle != BarStyle::Pagoda && m_barStyle != BarStyle::None) {
    const int end = std::min(b, view.data->size());
    for (int i = std::max(a, 0); i < end; ++i) {
      const KLineBar& bar = view.data->bars[static_cast<size_t>(i)];
      r.add(static_cast<float>(view.data->price(bar.high)));
      r.add(static_cast<float>(view.data->price(bar.low)));
    }
  }
  for (const auto& ind : m_indicators) {
    if (!ind->joinsRange()) continue;
    // Over the bars, moving averages only widen the scale when the user asked for it.
    if (m_showsBars && !view.considerMa && ind->mainChart() && dynamic_cast<CTechObjFormer*>(ind.get()) &&
        !(m_barStyle == BarStyle::None || r.empty()))
      continue;
    r.unite(ind->valueRange(a, b));
  }
  r.openFlat();
  m_range = r;
  m_rangeDecimals = r.empty() ? 2 : decimalsForRange(r.min, r.max);
  if (!m_showsBars) {
    if (const CTechAnalysisObj* c = current(); c && c->titleDecimals() >= 0) m_decimals = c->titleDecimals();
    // Values without fixed places (MACD of a low-priced share) are written by their range; the
    // axis needs no more than its step.
    else if (c && c->titleDecimals() == kDecimalsByRange) m_decimals = 0;
  }
}

void CDrawTechPane::drawBars(Canvas& canvas, const ChartViewState& view, const PaneScale& s) const {
  const ChartData& d = *view.data;
  const CSysControl& c = *view.colours;
  const Colour up = c.colour(kRisingBarId), down = c.colour(kFallingBarId), back = c.colour(colour_id::kBackground);
  const int end = std::min(s.loopEnd(), d.size());
  const int w = std::max(m_bodyWidth, 1);
  for (int i = s.loopBegin(); i < end; ++i) {
    const KLineBar& bar = d.bars[static_cast<size_t>(i)];
    const int x = s.xOf(i);
    const int yh = s.yOf(d.price(bar.high)), yl = s.yOf(d.price(bar.low));
    const int yo = s.yOf(d.price(bar.open)), yc = s.yOf(d.price(bar.close));
    const bool rising = bar.close >= bar.open;
    const Colour col = rising ? up : down;
    const int top = std::min(yh, yl), bottom = std::max(yh, yl);
    vLine(canvas, x, top, bottom + 1, col);
    const int left = x - w / 2;
    if (m_barStyle == BarStyle::American) {
      hLine(canvas, left, x, yo, col);
      hLine(canvas, x, left + w, yc, col);
      continue;
    }
    if (w <= 1) continue;
    const Rect body{left, std::min(yo, yc), left + w, std::max(yo, yc) + 1};
    if (rising) {
      // Hollow: the background inside hides the wick within the body.
      canvas.fillRect(body, back);
      canvas.frameRect(body, Pen{up, 1});
    } else {
      canvas.fillRect(body, down);
    }
  }
}

void CDrawTechPane::drawExtremes(Canvas& canvas, const ChartViewState& view, const PaneScale& s) const {
  const ChartData& d = *view.data;
  const int end = std::min(s.firstBar + s.count, d.size());
  int hi = -1, lo = -1;
  for (int i = std::max(s.firstBar, 0); i < end; ++i) {
    const KLineBar& b = d.bars[static_cast<size_t>(i)];
    if (hi < 0 || b.high > d.bars[static_cast<size_t>(hi)].high) hi = i;
    if (lo < 0 || b.low < d.bars[static_cast<size_t>(lo)].low) lo = i;
  }
  if (hi < 0) return;
  // The highest high and the lowest low of the window, written beside their bars.
  canvas.setTextColour(view.colours->colour(7));
  const auto mark = [&](int bar, int32_t price, bool top) {
    const int x = s.xOf(bar), y = s.yOf(d.price(price));
    const std::string text = indicatorValueText(d.price(price), d.decimals);
    const bool leftSide = x > (m_plot.left + m_plot.right) / 2;
    const std::string shown = leftSide ? text + "→" : "←" + text;
    const int w = canvas.textExtent(shown).cx;
    const int tx = leftSide ? x - w - 2 : x + 2;
    canvas.text(Point{tx, y}, shown, TextFlags::Left | (top ? TextFlags::Top : TextFlags::Bottom));
  };
  mark(hi, d.bars[static_cast<size_t>(hi)].high, true);
  mark(lo, d.bars[static_cast<size_t>(lo)].low, false);
}

void CDrawTechPane::drawAxis(Canvas& canvas, const ChartViewState& view, const PaneScale& s) const {
  const CSysControl& c = *view.colours;
  if (!s.usable()) return;
  const int lineHeight = std::max(canvas.fontMetrics().height, 8);
  const int maxTicks = std::clamp(s.plot.height() / (lineHeight * 2), 2, 8);
  const double lo = std::min(s.range.min, s.range.max), hi = std::max(s.range.min, s.range.max);
  const auto ticks = axisTicks(lo, hi, maxTicks);
  const Pen grid{c.colour(kGridId), 1, PenStyle::Dot};
  canvas.setTextColour(c.colour(kAxisTextId));
  // Large values (volumes) are written in units of ten thousand. Every label names its grid line:
  // a step of 0.025 needs three places whatever the instrument shows.
  const bool large = std::max(std::fabs(lo), std::fabs(hi)) >= 1e6;
  const int dec = large ? 0 : std::max(m_decimals, ticks.size() > 1 ? decimalsOfStep(ticks[1] - ticks[0]) : 0);
  // The labels lie right of the plot; a repaint that does not reach there leaves them alone.
  const Rect labels{m_plot.right + 1, rect().top, rect().right, rect().bottom};
  const bool writeLabels = view.clip.isEmpty() || view.clip.intersects(labels);
  for (double v : ticks) {
    const int y = s.yOf(v);
    if (y < m_plot.top + 2 || y > m_plot.bottom - 2) continue;
    // A repaint of other rows (a title row, a strip elsewhere) skips the dotted line: clipped
    // away, it would still cost its whole width.
    if (view.clip.isEmpty() || (y >= view.clip.top && y < view.clip.bottom)) {
      canvas.line(Point{m_plot.left, y}, Point{m_plot.right, y}, grid);
      hLine(canvas, m_plot.right, m_plot.right + 4, y, c.colour(kBorderId));
    }
    if (!writeLabels) continue;
    char buf[48];
    if (large) std::snprintf(buf, sizeof buf, "%.0f万", v / 10000.0);
    else std::snprintf(buf, sizeof buf, "%.*f", std::clamp(dec, 0, 6), v);
    canvas.text(Point{m_plot.right + 6, y}, buf, TextFlags::Left | TextFlags::VCentre);
  }
}

void CDrawTechPane::drawTitles(Canvas& canvas, const ChartViewState& view) const {
  IndicatorDrawContext ctx;
  ctx.data = view.data;
  ctx.colours = view.colours;
  ctx.rangeDecimals = m_rangeDecimals;
  int x = m_title.left + 4;
  const int y = m_title.top + 2;
  CanvasStateSaver saver(canvas);
  canvas.pushClip(m_title);
  if (!m_titlePrefix.empty()) {
    canvas.setTextColour(view.colours->colour(kTitleId));
    canvas.text(Point{x, y}, m_titlePrefix);
    x += canvas.textExtent(m_titlePrefix).cx + 12;
  }
  for (size_t i = 0; i < m_indicators.size(); ++i) {
    x = m_indicators[i]->drawTitle(canvas, Point{x, y}, m_title.right, view.cursorBar, ctx) + 10;
    if (x >= m_title.right) break;
  }
}

void CDrawTechPane::drawPane(Canvas& canvas, const ChartViewState& view) const {
  if (!view.clip.isEmpty() && !view.clip.intersects(rect())) return;
  const CSysControl& c = *view.colours;
  CanvasStateSaver saver(canvas);
  // Everything of a pane stays in it (an axis label at its edge would reach into the next pane,
  // which a repaint of that pane alone would not draw).
  canvas.pushClip(rect());
  PaneScale s = scale(view);
  // A repainted strip visits only the bars near it.
  if (!view.clip.isEmpty() && (view.clip.left > m_plot.left || view.clip.right < m_plot.right))
    s.limitTo(view.clip.left, view.clip.right);
  // The frame: a line under the pane and the axis line on the right.
  const Pen border{c.colour(kBorderId), 1};
  hLine(canvas, rect().left, rect().right, rect().bottom - 1, border.colour);
  vLine(canvas, m_plot.right, rect().top, rect().bottom, border.colour);
  drawAxis(canvas, view, s);
  // Bars and lines lie inside the plot and titles inside their row: a repaint of the title row
  // alone (a live quote) skips the bars, one of a strip of the plot the titles.
  const bool plotShown = view.clip.isEmpty() || view.clip.intersects(m_plot);
  if (plotShown) {
    CanvasStateSaver clip(canvas);
    canvas.pushClip(m_plot);
    if (m_showsBars && view.data && (m_barStyle == BarStyle::Candles || m_barStyle == BarStyle::American ||
                                     m_barStyle == BarStyle::PointFigure) && s.usable()) {
      drawBars(canvas, view, s);
      drawExtremes(canvas, view, scale(view));
    }
    IndicatorDrawContext ctx;
    ctx.data = view.data;
    ctx.colours = view.colours;
    ctx.scale = s;
    ctx.bodyWidth = m_bodyWidth;
    ctx.rangeDecimals = m_rangeDecimals;
    for (const auto& ind : m_indicators) ind->draw(canvas, ctx);
  }
  if (!view.clip.isEmpty() && !view.clip.intersects(m_title)) return;
  canvas.setTextColour(c.colour(kTitleId));
  drawTitles(canvas, view);
}

}  // namespace qz
