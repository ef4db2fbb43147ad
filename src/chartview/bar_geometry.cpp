/*
 * Turns a bar spacing into a body width and zoom steps, and maps between bar indexes, values and
 * pixels for a pane through PaneScale. yOf and valueAt are inverse linear maps over the plot
 * height minus one, and limitTo narrows the range that loopBegin and loopEnd give to drawing code.
 */
#include "chartview/bar_geometry.h"

#include <cmath>

namespace qz {

int bodyWidth(float w) {
  if (w <= 0) return 0;
  if (w < 1) return 1;
  int body = 1;
  for (int candidate : {1, 2, 3, 5, 7})
    if (static_cast<float>(candidate) < w) body = candidate;
  const float gap = w - static_cast<float>(body);
  // The body is narrowed to keep a gap. For w 6, 5 is picked, the gap is 1, so it becomes 4 and
  // then odd 3. For w 8, 7 with gap 1 becomes 5. For w 20, 7 with gap 13 becomes 10, then 9.
  if (w > 7 && gap <= 2) body -= 2;
  else if (w > 5 && gap <= 1) body -= 1;
  else if (gap > 7) body = static_cast<int>(w / 2);
  if (body > 3 && body % 2 == 0) body -= 1;
  return body < 1 ? 1 : body;
}

float zoomedOut(float w) {
  float next = w - w * 0.2f;
  if (next >= 1) next = std::trunc(next);
  if (next >= 2 && w - next < next / 16) next -= 1;
  return next < kMinBarSpacing ? kMinBarSpacing : next;
}

float zoomedIn(float w) {
  if (w >= kMaxBarSpacing) return kMaxBarSpacing;
  float next = w + w * 0.25f;
  if (next >= 1) next = std::trunc(next);
  // Truncation can eat the whole step at small spacings: w 2 gives 2.5, truncated to 2, so one is
  // added to reach 3.
  if (next - w < next / 16) next += 1;
  return next > kMaxBarSpacing ? kMaxBarSpacing : next;
}

int PaneScale::barAt(int x) const {
  if (spacing <= 0) return firstBar;
  // Floor keeps x left of the plot on bars before firstBar instead of rounding them towards it.
  return firstBar + static_cast<int>(std::floor(static_cast<float>(x - plot.left) / spacing));
}

int PaneScale::yOf(double value) const {
  const double span = static_cast<double>(range.max) - range.min;
  if (span <= 0 || plot.height() <= 1) return plot.top + plot.height() / 2;
  const double h = plot.height() - 1;
  const double t = (static_cast<double>(range.max) - value) / span;
  const double y = inverted ? plot.top + (1 - t) * h : plot.top + t * h;
  // Far-off values (a line outside the range) are held near the pane so pixel sums cannot overflow.
  const double lo = plot.top - 4.0 * h, hi = plot.bottom + 4.0 * h;
  return static_cast<int>(std::lround(std::clamp(y, lo, hi)));
}

void PaneScale::limitTo(int left, int right) {
  drawFrom = std::max(barAt(left) - 1, firstBar);
  drawTo = std::min(barAt(right) + 2, firstBar + count);
}

double PaneScale::valueAt(int y) const {
  const double h = plot.height() - 1;
  if (h <= 0) return range.max;
  double t = (y - plot.top) / h;
  if (inverted) t = 1 - t;
  return static_cast<double>(range.max) - t * (static_cast<double>(range.max) - range.min);
}

}  // namespace qz
