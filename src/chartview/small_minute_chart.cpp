/*
 * Builds and draws the small minute chart from one day of a minute grid. `newestDay` cuts the
 * newest shown day out of the grid's series and labels its session times from the template.
 * `setDay` stores that day's slots and units in `m_data` and recomputes the price/average and
 * volume lines over all of them, so nothing but the background and frames is drawn before a day
 * with slots per day arrives. `draw` splits the rectangle into a price plot two thirds high with
 * the volume plot below, scales both to the whole day's width, and writes the axis texts and time
 * labels. A click inside posts the switch command back to the page.
 */
#include "chartview/small_minute_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/base_page_view.h"
#include "app/sys_control.h"
#include "chart/minute_grid.h"
#include "platform/china_time.h"
#include "views/draw_deal_panel.h"

namespace qz {

namespace {
constexpr uint32_t kGridId = 3;
constexpr uint32_t kBorderId = 2;
// Pixels between the rectangle's edges and the plots, and between the two plots.
constexpr int kMargin = 3;
}  // namespace

CDrawSmallMinuteChart::CDrawSmallMinuteChart(const CSysControl& colours) : m_colours(colours) {}

CDrawSmallMinuteChart::Day CDrawSmallMinuteChart::newestDay(const MinuteGrid& grid, const ChartData& figures) {
  Day day;
  day.priceDivisor = figures.priceDivisor;
  day.decimals = figures.decimals;
  day.volumeDivisor = figures.volumeDivisor;
  day.referencePrice = grid.instrument().previousClose;
  const int points = grid.pointsPerDay();
  // With no template or no shown day `slotsPerDay` stays 0, so `setDay` sets `minuteSlotsPerDay`
  // to 0 and `draw` stops after the frames.
  if (!grid.hasTemplate() || points <= 0 || grid.shownDays() <= 0) return day;
  day.slotsPerDay = points;
  // A day that has not traded yet is empty.
  const auto& series = grid.series();
  // The newest day starts one whole day per earlier shown day past `firstSlot`: with `firstSlot`
  // 10, three days and 240 points it starts at 10 + 2 × 240 = 490 and takes every slot from there
  // to the series' end.
  const size_t start = static_cast<size_t>(grid.firstSlot() + (grid.shownDays() - 1) * points);
  if (start < series.size()) day.slots.assign(series.begin() + static_cast<std::ptrdiff_t>(start), series.end());
  // Labels a slot with its hour and minute in China time; a slot whose time is not positive gets
  // no label.
  const auto label = [&](int index) {
    const int64_t at = grid.slotTime(grid.currentDayBase(), index);
    if (at <= 0) return;
    const ChinaDateTime t = toChinaTime(at);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    day.times.emplace_back(index, buf);
  };
  label(0);
  const auto& t = grid.templ();
  // At most the first ten important indexes are used; the first and last slots are skipped here
  // because they are labelled on their own.
  for (int k = 0; k < std::min<int>(t->importantCount, 10); ++k)
    if (t->importantIndexes[k] > 0 && t->importantIndexes[k] < points - 1) label(t->importantIndexes[k]);
  label(points - 1);
  return day;
}

void CDrawSmallMinuteChart::setDay(Day day) {
  m_data.bars = std::move(day.slots);
  m_data.priceDivisor = day.priceDivisor;
  m_data.decimals = day.decimals;
  m_data.volumeDivisor = day.volumeDivisor;
  // One day from slot 0: the average restarts with it, as on the big chart's newest day.
  m_data.minuteSlotsPerDay = std::max(day.slotsPerDay, 0);
  m_data.minuteFirstSlot = 0;
  m_data.referencePrice = day.referencePrice;
  m_times = std::move(day.times);
  const int n = m_data.size();
  // Both indicators are resized to the day's slot count and computed from slot 0; an empty day
  // only resizes them.
  for (CTechAnalysisObj* line : {static_cast<CTechAnalysisObj*>(&m_price), static_cast<CTechAnalysisObj*>(&m_volume)}) {
    line->sizeFor(n);
    if (n > 0) line->compute(m_data, 0, n);
  }
  // Only a chart placed on a page with a non-empty rectangle asks for a repaint.
  if (page() && !rect().isEmpty()) invalidate(rect());
}

// Adds the slot's values of both volume lines; a slot outside a line or holding `kNoValue` adds
// nothing, so an unknown slot reads 0.
float CDrawSmallMinuteChart::volumeAt(int slot) const {
  float v = 0;
  for (int k = 0; k < 2; ++k) {
    const auto line = m_volume.line(k);
    if (slot >= 0 && static_cast<size_t>(slot) < line.size() && line[static_cast<size_t>(slot)] != kNoValue)
      v += line[static_cast<size_t>(slot)];
  }
  return v;
}

// With a rectangle from 0 to 200, a line height of 16 and the margin 3, the price plot runs from 3
// to 3 + 178 × 2 / 3 = 121; its left edge is one pixel further in, past the grid line `draw` puts
// at the rectangle's left edge.
Rect CDrawSmallMinuteChart::priceArea(int lineHeight) const {
  const Rect& r = rect();
  const int top = r.top + kMargin;
  const int bottom = r.bottom - lineHeight - kMargin;
  return Rect{r.left + kMargin + 1, top, r.right - kMargin, top + (bottom - top) * 2 / 3};
}

Rect CDrawSmallMinuteChart::volumeArea(int lineHeight) const {
  const Rect p = priceArea(lineHeight);
  return Rect{p.left, p.bottom + kMargin, p.right, rect().bottom - lineHeight - kMargin};
}

// With a 240-pixel plot and 240 slots per day each slot is 1 pixel wide.
PaneScale CDrawSmallMinuteChart::scaleOf(const Rect& plot, const ValueRange& range) const {
  PaneScale s;
  s.plot = plot;
  s.firstBar = 0;
  // The whole day spans the width whether its minutes have traded yet or not.
  s.count = m_data.minuteSlotsPerDay;
  s.spacing = s.count > 0 ? static_cast<float>(plot.width()) / static_cast<float>(s.count) : 0;
  s.range = range;
  return s;
}

std::string CDrawSmallMinuteChart::priceText(double price) const { return indicatorValueText(price, m_data.decimals); }

void CDrawSmallMinuteChart::draw(Canvas& canvas, const Rect& clip) {
  const Rect r = rect();
  if (r.isEmpty() || !clip.intersects(r)) return;
  CanvasStateSaver saver(canvas);
  canvas.pushClip(r);
  canvas.setFont(m_font);
  canvas.setBackgroundMode(BackgroundMode::Transparent);
  canvas.fillRect(r, m_colours.colour(colour_id::kBackground));
  const Colour grid = m_colours.colour(kGridId);
  canvas.fillRect(Rect{r.left, r.top, r.left + 1, r.bottom}, grid);
  const int lh = canvas.fontMetrics().height + 2;
  const Rect price = priceArea(lh);
  const Rect volume = volumeArea(lh);
  const Pen border{m_colours.colour(kBorderId), 1};
  canvas.frameRect(Rect{price.left - 1, price.top - 1, price.right + 1, price.bottom + 1}, border);
  canvas.frameRect(Rect{volume.left - 1, volume.top - 1, volume.right + 1, volume.bottom + 1}, border);
  // The frames are drawn even when there is nothing to plot; the early return still pops the clip
  // it pushed.
  if (m_data.minuteSlotsPerDay <= 0 || price.height() <= 2 || price.width() <= 2) {
    canvas.popClip();
    return;
  }
  IndicatorDrawContext ctx;
  ctx.data = &m_data;
  ctx.colours = &m_colours;
  const int n = m_data.size();
  ValueRange priceRange = m_price.valueRange(0, n);
  // Before the first trade the day is drawn about the previous close alone.
  if (priceRange.empty() && m_data.referencePrice != 0 && m_data.priceDivisor > 0) {
    const double ref = m_data.price(m_data.referencePrice);
    priceRange.add(static_cast<float>(ref * 1.01));
    priceRange.add(static_cast<float>(ref * 0.99));
  }
  priceRange.openFlat();
  ctx.scale = scaleOf(price, priceRange);
  if (n > 0) m_price.draw(canvas, ctx);

  // The axis at the plot's inner edges: the top, the previous close and the bottom at the left,
  // the reach in percent against the previous close at the right.
  if (!priceRange.empty()) {
    const int th = canvas.fontMetrics().height;
    canvas.setTextColour(m_colours.colour(colour_id::kRising));
    canvas.text(Point{price.left + 2, price.top + 1}, priceText(priceRange.max));
    canvas.setTextColour(m_colours.colour(colour_id::kFalling));
    canvas.text(Point{price.left + 2, price.bottom - th - 1}, priceText(priceRange.min));
    if (m_data.referencePrice != 0 && m_data.priceDivisor > 0) {
      const double ref = m_data.price(m_data.referencePrice);
      canvas.setTextColour(m_colours.colour(colour_id::kLevel));
      canvas.text(Point{price.left + 2, ctx.scale.yOf(ref) - th / 2}, priceText(ref));
      char pct[32];
      // The reach is the range's top against the previous close: a top of 10.20 over 10.00 prints
      // "2.00%".
      std::snprintf(pct, sizeof pct, "%.2f%%", (priceRange.max - ref) * 100.0 / std::abs(ref));
      canvas.setTextColour(m_colours.colour(colour_id::kRising));
      canvas.text(Point{price.right - 2, price.top + 1}, pct, TextFlags::Right | TextFlags::Top);
      canvas.setTextColour(m_colours.colour(colour_id::kFalling));
      canvas.text(Point{price.right - 2, price.bottom - th - 1}, pct, TextFlags::Right | TextFlags::Top);
    }
  }

  ValueRange volumeRange = m_volume.valueRange(0, n);
  // The volume plot and its top value appear only once some slot has volume.
  if (!volumeRange.empty() && volume.height() > 2) {
    IndicatorDrawContext vctx = ctx;
    vctx.scale = scaleOf(volume, volumeRange);
    m_volume.draw(canvas, vctx);
    canvas.setTextColour(m_colours.colour(colour_id::kLevel));
    canvas.text(Point{volume.left + 2, volume.top + 1}, indicatorValueText(volumeRange.max, 0));
  }

  // The session times under the plots, each where its slot lies while there is room for it.
  canvas.setTextColour(m_colours.colour(colour_id::kLevel));
  // A label that would start before the previous label's end plus 4 pixels is skipped, so labels
  // never overlap; the clamp keeps each label inside the plot's width.
  int nextX = price.left;
  for (size_t k = 0; k < m_times.size(); ++k) {
    const auto& [slot, text] = m_times[k];
    const int w = canvas.textExtent(text).cx;
    int x = ctx.scale.xOf(slot) - w / 2;
    x = std::clamp(x, price.left, price.right - w);
    if (x < nextX) continue;
    canvas.text(Point{x, volume.bottom + kMargin}, text);
    nextX = x + w + 4;
  }
  canvas.popClip();
}

int CDrawSmallMinuteChart::onMouse(const Point& at, CBasePageView& page, uint32_t flags) {
  // Every event inside the rectangle is claimed (1) and every other one left to others (0), but
  // only a mouse-down switches back.
  if (rect().isEmpty() || !rect().contains(at)) return 0;
  // A click goes back to the deal rows, as a click on them came here.
  if (flags == kObjMouseDown) page.onCommand(CDrawDealPanel::kCmdSwitchMinuteDeals);
  return 1;
}

}  // namespace qz
