#pragma once
// The horizontal geometry of bar charts: the body width drawn for a bar spacing, the zoom steps of
// the spacing, and the vertical mapping of a pane's value range to pixels.
#include <cstdint>

#include "platform/geometry.h"

namespace qz {

// The largest float marks a bar without value in every indicator line.
inline constexpr float kNoValue = 3.4028235e38f;

// Spacing limits: zooming in stops at 100 pixels per bar, zooming out at one bar in four pixels.
inline constexpr float kMaxBarSpacing = 100.0f;
inline constexpr float kMinBarSpacing = 0.25f;
inline constexpr float kDefaultBarSpacing = 8.0f;

// The body width of a bar for spacing w (pixels per bar, fractional): 0 for w <= 0, 1 below 1;
// otherwise the largest of 1, 2, 3, 5, 7 below w, narrowed so that neighbouring bodies keep a gap,
// halved for wide spacings, and made odd so the wick sits in the middle.
int bodyWidth(float w);

// The spacing after one zoom step; the comparisons use the fractional spacing.
float zoomedOut(float w);
float zoomedIn(float w);

// A value range (max, min); empty until something is added.
struct ValueRange {
  float max = -kNoValue;
  float min = kNoValue;

  bool empty() const { return max < min; }
  void add(float v) {
    if (v == kNoValue) return;
    if (v > max) max = v;
    if (v < min) min = v;
  }
  void unite(const ValueRange& r) {
    if (r.empty()) return;
    if (r.max > max) max = r.max;
    if (r.min < min) min = r.min;
  }
  // A flat range is opened so that nothing divides by zero: min = max / 2, or max = 1 at zero.
  void openFlat() {
    if (empty() || max != min) return;
    if (max != 0) {
      min = max / 2;
      if (min > max) std::swap(min, max);
    } else {
      max = 1;
    }
  }
  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// Where a pane puts bars and values: the plot rectangle, the first visible bar, the spacing and
// the (opened) range; `inverted` draws the range upside down.
struct PaneScale {
  Rect plot;
  int firstBar = 0;
  int count = 0;
  float spacing = kDefaultBarSpacing;
  ValueRange range;
  bool inverted = false;
  // The bars a drawing visits: the visible ones, or only those near a repainted strip.
  int drawFrom = -1;
  int drawTo = -1;

  int loopBegin() const { return std::max(drawFrom >= 0 ? drawFrom : firstBar, 0); }
  int loopEnd() const { return drawTo >= 0 ? drawTo : firstBar + count; }
  // Narrows the bars visited to those within `left`..`right` and one more on each side, so
  // lines still reach into the strip.
  void limitTo(int left, int right);

  // Centre x of bar `index`.
  int xOf(int index) const {
    return plot.left + static_cast<int>((static_cast<float>(index - firstBar) + 0.5f) * spacing);
  }
  // The bar under x (may lie outside the visible ones).
  int barAt(int x) const;
  int yOf(double value) const;
  double valueAt(int y) const;
  bool usable() const { return !range.empty() && range.max > range.min && plot.height() > 1; }
};

}  // namespace qz
