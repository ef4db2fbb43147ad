/*
 * Both panes share the plot rectangle and the slot-to-x mapping, so a minute's bar sits under that
 * minute's point on the line. setSeries computes the scale once (the line's half-range or the
 * volume top), and draw reads it. The grid, the line's scale labels and the volume top all take
 * their row count from rows(), which depends on the pane's height at the moment it is called.
 */
#include "views/intraday_panes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "market/number_text.h"

namespace qz {

namespace {
constexpr int kInsetLeft = 64;
constexpr int kInsetRight = 45;
constexpr uint32_t kFrameColour = 2;
constexpr uint32_t kLineColour = 49;

const char* const kTimeLabels[] = {"09:30", "10:30", "11:30", "14:00", "15:00"};
}  // namespace

Rect IntradayPane::plot() const {
  const Rect r = rect();
  return Rect{r.left + kInsetLeft, r.top + m_insetTop, r.right - kInsetRight, r.bottom - m_insetBottom};
}

int IntradayPane::slotX(int slot) const {
  const Rect p = plot();
  // Slot 0 falls at left+1 and slot 240 at right-1. For a plot with left 0 and right 242 the step
  // is 240/240 = 1, so slot 30 lands at x = 31; min keeps rounding inside the frame.
  const double x = p.left + 1 + slot * static_cast<double>(p.right - p.left - 2) / (kSlots - 1);
  return std::min(static_cast<int>(x), p.right - 1);
}

int IntradayPane::rows() const {
  // A plot shorter than one row still gets one row. With even rows an odd count drops by one, but
  // not below 2, so there is a middle line. For example, height 110 gives 5 rows, which become 4;
  // height 30 gives 1, which becomes 2.
  int n = std::max(plot().height() / kRowHeight, 1);
  if (m_evenRows && n % 2 == 1) n = std::max(n - 1, 2);
  return n;
}

void IntradayPane::drawGrid(Canvas& canvas) const {
  const Rect p = plot();
  if (p.isEmpty()) return;
  const Pen frame{m_sys.colour(kFrameColour), 1};
  const Pen dotted{m_sys.colour(kFrameColour), 1, PenStyle::Dot};
  canvas.frameRect(p, frame);
  // Dotted lines at slots 30, 60, ... 210; slot 240 is the frame's right edge.
  for (int s = 30; s < kSlots - 1; s += 30) canvas.line(Point{slotX(s), p.top}, Point{slotX(s), p.bottom}, dotted);
  const int n = rows();
  for (int k = 1; k < n; ++k) {
    // Line k of n lies k/n of the height up, rounded to the nearest pixel: with height 100 and n =
    // 4, k = 1 gives bottom - (100 + 2) / 4 = bottom - 25.
    const int y = p.bottom - (k * p.height() + n / 2) / n;
    // With even rows the middle line is solid; on the line pane it is the reference level.
    canvas.line(Point{p.left, y}, Point{p.right, y}, (m_evenRows && 2 * k == n) ? frame : dotted);
  }
}

int64_t indexHalfRange(int64_t deviation, int64_t reference) {
  // Without a positive reference there is no percent, so the deviation is kept. The minimum of 1
  // keeps draw's divisions by the half-range away from zero.
  if (reference <= 0) return std::max<int64_t>(deviation, 1);
  // The deviation is checked in hundredths of a percent. With reference 300000, a deviation of
  // 4500 is 150, not whole, so the result is (1 + 1) percent = 6000. A deviation of 6000 is 200,
  // whole, and is kept.
  if ((deviation * 10000 / reference) % 100 != 0)
    return static_cast<int64_t>(static_cast<double>(reference) * static_cast<double>(1 + deviation * 100 / reference) * 0.01);
  return std::max<int64_t>(deviation, 1);
}

void IndexLinePane::setSeries(std::vector<int32_t> values, int32_t reference, int divisor, int decimals, int32_t high,
                              int32_t low) {
  m_values = std::move(values);
  m_reference = reference;
  // A non-positive divisor falls back to 100.
  m_divisor = divisor > 0 ? divisor : 100;
  m_decimals = decimals;
  int64_t e = 0;
  // The distances are taken in 64 bits, so a difference of two int32 values cannot overflow.
  for (int32_t v : m_values) e = std::max<int64_t>(e, std::llabs(static_cast<int64_t>(v) - reference));
  // A high or low of 0 means unknown and never widens the range.
  if (high > 0) e = std::max<int64_t>(e, std::llabs(static_cast<int64_t>(high) - reference));
  if (low > 0) e = std::max<int64_t>(e, std::llabs(static_cast<int64_t>(low) - reference));
  m_half = indexHalfRange(e, reference);
}

void IndexLinePane::draw(Canvas& canvas, const Rect& clip) {
  (void)clip;
  CanvasStateSaver saver(canvas);
  canvas.setFont(m_font);
  drawGrid(canvas);
  const Rect p = plot();
  canvas.setTextColour(m_sys.colour(colour_id::kLevel));
  canvas.text(Point{rect().left + 4, rect().top + 2}, m_title);
  // Before any setSeries m_half is 0, so only the grid and title are drawn.
  if (p.isEmpty() || m_half <= 0) return;
  const double top = static_cast<double>(m_reference) + static_cast<double>(m_half);
  const auto yOf = [&](int64_t v) {
    // reference + half maps to the plot top and reference - half to the bottom. Values outside are
    // clamped to the edges.
    const double y = p.top + (top - static_cast<double>(v)) * p.height() / (2.0 * static_cast<double>(m_half));
    return std::clamp(static_cast<int>(y), p.top, p.bottom - 1);
  };
  // Scale labels: the value at each grid line on the left, its change in percent on the right.
  const int n = rows();
  for (int k = 0; k <= n; ++k) {
    // Labels step evenly from the bottom line to the top. With reference 3000, half 60 and n = 4,
    // they read 2940, 2970, 3000, 3030, 3060 from bottom to top.
    const int64_t v = m_reference - m_half + 2 * m_half * k / n;
    const int y = p.bottom - (k * p.height() + n / 2) / n;
    const std::string text = numberText(v, m_reference, m_divisor, m_decimals);
    // The text's first character is a sign against the reference. It chooses the colour and is cut
    // off before drawing, except for the no-value text, which is shown whole.
    const char marker = text.empty() ? ' ' : text[0];
    canvas.setTextColour(m_sys.colour(marker == '+' ? colour_id::kRising : marker == '-' ? colour_id::kFalling : colour_id::kLevel));
    canvas.text(Point{p.left - 3, y - m_font.pixelHeight() / 2}, text == kNoValueText ? text : text.substr(1),
                TextFlags::Right | TextFlags::Top);
    if (m_reference > 0) {
      char pct[24];
      std::snprintf(pct, sizeof pct, "%.2f%%", static_cast<double>(v - m_reference) * 100.0 / m_reference);
      canvas.text(Point{p.right + 3, y - m_font.pixelHeight() / 2}, pct);
    }
  }
  std::vector<Point> points;
  for (size_t i = 0; i < m_values.size() && i < static_cast<size_t>(kSlots); ++i)
    points.push_back(Point{slotX(static_cast<int>(i)), yOf(m_values[i])});
  // A single minute gets a second point one pixel to its right, so something visible is drawn.
  if (points.size() == 1) points.push_back(Point{points[0].x + 1, points[0].y});
  if (!points.empty()) canvas.polyline(points, Pen{m_sys.colour(kLineColour), 1});
}

void VolumeBarPane::setSeries(std::vector<int32_t> volumes, std::vector<int32_t> values, int unit) {
  // A non-positive unit leaves the volumes as they are.
  if (unit > 0)
    for (int32_t& v : volumes) v /= unit;
  m_volumes = std::move(volumes);
  m_values = std::move(values);
  int64_t most = 0;
  for (int32_t v : m_volumes) most = std::max<int64_t>(most, v);
  // The row count comes from the pane's current size, so m_top reflects the height the pane had
  // when the series was set.
  const int n = rows();
  // At least one unit per grid row.
  m_top = std::max<int64_t>(most, n);
}

void VolumeBarPane::draw(Canvas& canvas, const Rect& clip) {
  (void)clip;
  CanvasStateSaver saver(canvas);
  canvas.setFont(m_font);
  drawGrid(canvas);
  const Rect p = plot();
  if (p.isEmpty()) return;
  canvas.setTextColour(m_sys.colour(colour_id::kLevel));
  canvas.text(Point{p.left - 3, p.top}, std::to_string(m_top), TextFlags::Right | TextFlags::Top);
  bool rising = true;
  for (size_t i = 0; i < m_volumes.size() && i < static_cast<size_t>(kSlots); ++i) {
    // The colour follows the value's change from the minute before. An unchanged value keeps the
    // last colour, and the first minute starts as rising. Minutes beyond the values keep the
    // colour last set.
    if (i > 0 && i < m_values.size()) {
      if (m_values[i] > m_values[i - 1]) rising = true;
      else if (m_values[i] < m_values[i - 1]) rising = false;
    }
    // A minute with no volume draws no bar, but its value still updated the colour above.
    if (m_volumes[i] <= 0) continue;
    // Volume 500 against a top of 1000 in a 101-pixel plot gives 50 pixels. Any positive volume
    // draws at least 1 pixel.
    const int h = static_cast<int>(static_cast<int64_t>(m_volumes[i]) * (p.height() - 1) / std::max<int64_t>(m_top, 1));
    const int x = slotX(static_cast<int>(i));
    canvas.line(Point{x, p.bottom - 1}, Point{x, p.bottom - 1 - std::max(h, 1)},
                Pen{m_sys.colour(rising ? colour_id::kRising : colour_id::kFalling), 1});
  }
  if (m_timeLabels) {
    for (int k = 0; k < 5; ++k) {
      // Labels sit at slots 0, 60, 120, 180 and 240, matching the five texts in order.
      const int x = slotX(std::min(k * 60, kSlots - 1));
      canvas.text(Point{x, p.bottom + 2}, kTimeLabels[k], TextFlags::HCentre | TextFlags::Top);
    }
  }
}

}  // namespace qz
