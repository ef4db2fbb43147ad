/*
 * Turns stored figures into pixel shapes on a pane and back again. placePoint finds a figure
 * point's bar by binary search on bar times and adds its in-bar offset, rescaled to the current
 * bar spacing; pointAt does the reverse for a mouse point. figureShape places every anchor and
 * hands the pixels to shapeFromPoints, which builds each tool's list of lines, boxes, ellipses,
 * marks, texts and labels, clipping unbounded lines to the plot through lineAcross. hitShape and
 * drawShape both walk that same part list, so a click tests exactly what was painted.
 */
#include "chartview/figure_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/sys_control.h"
#include "chartview/tech_analysis_obj.h"
#include "platform/canvas.h"

namespace qz {

namespace {

// Non-finite input gives 0; clamping to ±1e8 before lround keeps the result inside int range, so
// 3e9 becomes 100000000 instead of overflowing.
int roundPx(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -1e8, 1e8)));
}

ShapePart line(const Point& a, const Point& b, uint32_t colour = kFigureColourId) {
  ShapePart p;
  p.kind = ShapeKind::Line;
  p.a = a;
  p.b = b;
  p.colourId = colour;
  return p;
}

void addAcross(FigureShape& s, const Point& a, const Point& b, const Rect& plot, bool ray = false,
               uint32_t colour = kFigureColourId) {
  if (auto l = lineAcross(a, b, plot, ray)) s.parts.push_back(line(l->first, l->second, colour));
}

void addHorizontal(FigureShape& s, int y, const Rect& plot, uint32_t colour = kFigureColourId) {
  s.parts.push_back(line(Point{plot.left, y}, Point{plot.right, y}, colour));
}

void addVertical(FigureShape& s, int x, const Rect& plot, uint32_t colour = kFigureColourId) {
  s.parts.push_back(line(Point{x, plot.top}, Point{x, plot.bottom}, colour));
}

void addBox(FigureShape& s, ShapeKind kind, const Point& a, const Point& b) {
  ShapePart p;
  p.kind = kind;
  p.a = a;
  p.b = b;
  s.parts.push_back(p);
}

// The +1 makes the rectangle cover both corner pixels whichever corner comes first: (5,7) and
// (2,3) give {2,3,6,8}.
Rect normalised(const Point& a, const Point& b) {
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

// t is the projection of p onto a→b, clamped to [0,1] so the nearest point stays on the segment; a
// zero-length segment gives t = 0, the distance to a. Example: p (5,5), a (0,0), b (10,0) gives t
// 0.5 and distance 5.
double distanceToSegment(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The golden-section ratios and the palette entry of their level lines.
struct Level {
  double ratio;
  uint32_t colour;
};
// The golden tools draw their level lines in this order, after the two lines through the anchors.
constexpr Level kGoldenLevels[] = {
    {0.5, kGoldenColourB}, {0.191, kGoldenColourB}, {0.808, kGoldenColourB}, {0.382, kGoldenColourA}, {0.618, kGoldenColourA}};
// The order in which the labels name them.
constexpr double kLabelRatios[] = {0.382, 0.618, 0.191, 0.808, 0.5};
constexpr const char* kLabelTexts[] = {" 0.382", " 0.618", " 0.191", " 0.808", " 0.5"};

}  // namespace

// lower_bound needs the bars sorted by time; only an exact time match counts, so a time that falls
// between bars gives -1.
int barOfTime(const std::vector<KLineBar>& bars, uint32_t time) {
  const auto it = std::lower_bound(bars.begin(), bars.end(), time,
                                   [](const KLineBar& b, uint32_t t) { return static_cast<uint32_t>(b.time) < t; });
  if (it == bars.end() || static_cast<uint32_t>(it->time) != time) return -1;
  return static_cast<int>(it - bars.begin());
}

std::optional<Point> placePoint(const FigurePoint& p, float stored, const FigureFrame& frame) {
  if (!frame.bars || !frame.scale.usable()) return std::nullopt;
  const int bar = barOfTime(*frame.bars, p.time);
  if (bar < 0) return std::nullopt;
  const double w = frame.scale.spacing;
  // The offset was measured at the spacing of the day it was drawn: it scales with the bars.
  const double inside = stored > 0 && std::isfinite(stored) ? w * p.offset / stored : 0.0;
  // Example: plot.left 50, spacing 8, bar 105, first bar 100 gives 90 plus the in-bar offset.
  const double x = frame.scale.plot.left + w * (bar - frame.scale.firstBar) + inside;
  if (!std::isfinite(p.price)) return std::nullopt;
  return Point{roundPx(x), frame.scale.yOf(p.price)};
}

std::optional<FigurePoint> pointAt(const Point& at, const FigureFrame& frame, bool barCentre) {
  // Without bars or a positive spacing no bar can be named, so nothing is returned.
  if (!frame.bars || frame.bars->empty() || !frame.scale.usable() || frame.scale.spacing <= 0) return std::nullopt;
  const int n = static_cast<int>(frame.bars->size());
  // Clamping ties a click beyond either end of the series to the first or last bar; the offset is
  // left unclamped, so it can be negative or wider than a bar and is only held to the int16 range.
  const int bar = std::clamp(frame.scale.barAt(at.x), 0, n - 1);
  const double w = frame.scale.spacing;
  const double left = frame.scale.plot.left + w * (bar - frame.scale.firstBar);
  // With barCentre the offset is half the spacing truncated: spacing 9 gives 4.
  const double offset = barCentre ? std::trunc(w * 0.5) : at.x - left;
  FigurePoint p;
  p.time = static_cast<uint32_t>((*frame.bars)[static_cast<size_t>(bar)].time);
  p.offset = static_cast<int16_t>(std::clamp(std::lround(offset), long{INT16_MIN}, long{INT16_MAX}));
  p.price = static_cast<float>(frame.scale.valueAt(at.y));
  return p;
}

// Parametric clipping: t runs along a→b and each axis narrows [t0,t1] to the part inside [lo,hi];
// a ray starts at t0 = 0 (at a), a full line at minus infinity. Example: a (0,5), b (10,5), box
// {2,0,8,10}: y stays inside, x gives t 0.2 to 0.7, so (2,5) to (7,5).
std::optional<std::pair<Point, Point>> lineAcross(const Point& a, const Point& b, const Rect& box, bool ray) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  if ((dx == 0 && dy == 0) || box.isEmpty()) return std::nullopt;
  double t0 = ray ? 0.0 : -std::numeric_limits<double>::infinity();
  double t1 = std::numeric_limits<double>::infinity();
  const double lo[2] = {static_cast<double>(box.left), static_cast<double>(box.top)};
  const double hi[2] = {static_cast<double>(box.right - 1), static_cast<double>(box.bottom - 1)};
  const double start[2] = {static_cast<double>(a.x), static_cast<double>(a.y)};
  const double dir[2] = {dx, dy};
  for (int k = 0; k < 2; ++k) {
    if (dir[k] == 0) {
      // A line parallel to this axis either lies wholly inside its range or misses the box.
      if (start[k] < lo[k] || start[k] > hi[k]) return std::nullopt;
      continue;
    }
    double ta = (lo[k] - start[k]) / dir[k], tb = (hi[k] - start[k]) / dir[k];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  // An empty interval means the line passes outside the box.
  if (t0 > t1) return std::nullopt;
  return std::pair{Point{roundPx(a.x + t0 * dx), roundPx(a.y + t0 * dy)}, Point{roundPx(a.x + t1 * dx), roundPx(a.y + t1 * dy)}};
}

std::optional<FigureShape> figureShape(const DrawFigure& figure, const FigureFrame& frame) {
  // Any point whose bar is not in the series drops the whole figure, so a figure is either drawn
  // complete or not at all.
  if (!isDrawTool(figure.tool) || figure.points.empty()) return std::nullopt;
  std::vector<Point> points;
  for (const FigurePoint& p : figure.points) {
    const auto placed = placePoint(p, figure.spacing, frame);
    if (!placed) return std::nullopt;
    points.push_back(*placed);
  }
  const int need = anchorCount(figure.tool);
  // When anchorCount gives a positive count, a figure still short of it yields nothing.
  if (need > 0 && static_cast<int>(points.size()) < need) return std::nullopt;
  return shapeFromPoints(figure, std::move(points), frame);
}

FigureShape shapeFromPoints(const DrawFigure& figure, std::vector<Point> points, const FigureFrame& frame) {
  using namespace draw_cmd;
  FigureShape s;
  s.points = std::move(points);
  const std::vector<Point>& p = s.points;
  const Rect& plot = frame.plot;
  if (p.empty()) return s;
  const Point p1 = p[0];
  // With a single point p2 equals p1, so dx and dy are 0 and the line-based tools get no part from
  // lineAcross.
  const Point p2 = p.size() > 1 ? p[1] : p1;
  const int dx = p2.x - p1.x, dy = p2.y - p1.y;
  switch (figure.tool) {
    case kSegment: s.parts.push_back(line(p1, p2)); break;
    case kLine: addAcross(s, p1, p2, plot); break;
    case kRay: addAcross(s, p1, p2, plot, true); break;
    case kRectangle: addBox(s, ShapeKind::Box, p1, p2); break;
    case kEllipse: addBox(s, ShapeKind::Ellipse, p1, p2); break;
    // Both start with the line through p1 and p2; the third point adds a line of the same
    // direction through it.
    case kParallel:
    case kChannel: {
      addAcross(s, p1, p2, plot);
      if (p.size() < 3) break;
      const Point p3 = p[2];
      addAcross(s, p3, Point{p3.x + dx, p3.y + dy}, plot);
      if (figure.tool == kChannel) {
        // The parallel as far from the first line on its other side.
        Point mirror = p3;
        // yLine is the first line's height at p3.x, and p3 is reflected across it. Example: p1
        // (0,0), p2 (10,10), p3 (5,0) give yLine 5 and a mirror at y 10. A vertical first line is
        // mirrored in x instead.
        if (dx != 0) {
          const double yLine = p1.y + static_cast<double>(dy) * (p3.x - p1.x) / dx;
          mirror.y = roundPx(2 * yLine - p3.y);
        } else {
          mirror.x = 2 * p1.x - p3.x;
        }
        addAcross(s, mirror, Point{mirror.x + dx, mirror.y + dy}, plot);
      }
      break;
    }
    case kGolden: {
      addHorizontal(s, p1.y, plot);
      addHorizontal(s, p2.y, plot);
      // Level lines are measured down from the upper anchor over the height between the anchors.
      const int top = std::min(p1.y, p2.y);
      const int d = std::abs(dy);
      for (const Level& l : kGoldenLevels) addHorizontal(s, roundPx(top + d * l.ratio), plot, l.colour);
      // The labels: the two prices at their heights, then each level's price and ratio.
      const double v1 = figure.points.size() > 0 ? figure.points[0].price : 0;
      const double v2 = figure.points.size() > 1 ? figure.points[1].price : v1;
      // The label text sits 12 pixels above the line it names.
      const auto label = [&](int y, std::string text) {
        ShapePart part;
        part.kind = ShapeKind::Label;
        part.a = Point{plot.left + 2, y - 12};
        part.colourId = kLevelLabelColourId;
        part.text = std::move(text);
        s.parts.push_back(std::move(part));
      };
      label(p1.y, indicatorValueText(v1, frame.decimals));
      label(p2.y, indicatorValueText(v2, frame.decimals));
      for (size_t i = 0; i < std::size(kLabelRatios); ++i) {
        const double r = kLabelRatios[i];
        // Labels run from the first point, with the price interpolated linearly: p1.y 100 at price
        // 10, p2.y 200 at price 20 and ratio 0.382 give y 138 and price 13.82.
        label(roundPx(p1.y + dy * r), indicatorValueText(v1 + (v2 - v1) * r, frame.decimals) + kLabelTexts[i]);
      }
      break;
    }
    case kGoldenVertical: {
      addVertical(s, p1.x, plot);
      addVertical(s, p2.x, plot);
      const int left = std::min(p1.x, p2.x);
      const int d = std::abs(dx);
      for (const Level& l : kGoldenLevels) addVertical(s, roundPx(left + d * l.ratio), plot, l.colour);
      break;
    }
    // Three circles centred on p1: the radius to p2 and 0.382 and 0.618 of it. dx 30 and dy 40
    // give radii 50, 19 and 31.
    case kGoldenCircles: {
      const int r = roundPx(std::hypot(dx, dy));
      for (int radius : {r, roundPx(r * 0.382), roundPx(r * 0.618)})
        addBox(s, ShapeKind::Ellipse, Point{p1.x - radius, p1.y - radius}, Point{p1.x + radius, p1.y + radius});
      break;
    }
    case kGann: {
      addBox(s, ShapeKind::Box, p1, p2);
      // Rays from p1 cross p2's horizontal edge at 1/8, 1/4, 1/3 and 1/2 of the width and its
      // vertical edge at the same parts of the height, plus the diagonal through p2; integer
      // division truncates toward zero.
      const Point through[] = {{p1.x + dx / 8, p2.y}, {p1.x + dx / 4, p2.y}, {p1.x + dx / 3, p2.y}, {p1.x + dx / 2, p2.y},
                               {p2.x, p1.y + dy / 8}, {p2.x, p1.y + dy / 4}, {p2.x, p1.y + dy / 3}, {p2.x, p1.y + dy / 2},
                               p2};
      for (const Point& t : through) addAcross(s, p1, t, plot, true);
      break;
    }
    case kSpeedResistance: {
      addBox(s, ShapeKind::Box, p1, p2);
      // dy/3 is truncated before doubling: dy 10 gives 3 and 6.
      for (const Point& t : {Point{p2.x, p1.y + dy / 3}, Point{p2.x, p1.y + 2 * (dy / 3)}, p2}) addAcross(s, p1, t, plot, true);
      break;
    }
    case kCycle: {
      // A step that is not positive would never reach the right edge, and one narrower than a bar
      // is not drawn either; int64 keeps x += dx from overflowing.
      if (dx < frame.scale.spacing || dx <= 0) break;
      for (int64_t x = p1.x; x <= plot.right; x += dx)
        if (x >= plot.left) addVertical(s, static_cast<int>(x), plot);
      break;
    }
    case kFibonacci: {
      // Running sums of 1, 1, 2, 3, 5, 8 ...: 0, 1, 2, 4, 7, 12, 20, 33 bars on.
      int64_t sum = 0, a = 1, b = 1;
      // The guard bounds the loop, which normally stops once x passes the plot's right edge; lines
      // left of the plot are skipped.
      for (int guard = 0; guard < 64; ++guard) {
        const double x = p1.x + static_cast<double>(frame.scale.spacing) * static_cast<double>(sum);
        if (x > plot.right) break;
        if (x >= plot.left) addVertical(s, roundPx(x), plot);
        sum += a;
        const int64_t c = a + b;
        a = b;
        b = c;
      }
      break;
    }
    case kPolyline:
      // Consecutive points are joined, so a single point gives no part.
      for (size_t i = 1; i < p.size(); ++i) s.parts.push_back(line(p[i - 1], p[i]));
      break;
    case kHorizontal: addHorizontal(s, p1.y, plot); break;
    case kVertical: addVertical(s, p1.x, plot); break;
    case kUpMark:
    case kDownMark: {
      ShapePart part;
      part.kind = figure.tool == kUpMark ? ShapeKind::UpMark : ShapeKind::DownMark;
      part.a = p1;
      part.colourId = figure.tool == kUpMark ? colour_id::kRising : colour_id::kFalling;
      s.parts.push_back(part);
      break;
    }
    case kText: {
      ShapePart part;
      part.kind = ShapeKind::Text;
      part.a = p1;
      part.text = figure.text;
      s.parts.push_back(part);
      break;
    }
    default: break;
  }
  return s;
}

// Both boxes are 9 pixels wide (x-4 to x+4) and 13 high: an up mark runs down from the point, a
// down mark up to it, matching the arrow drawn in drawShape.
Rect markBox(const ShapePart& part) {
  const Point& p = part.a;
  // The icon's left edge lies 4 pixels left of the point.
  if (part.kind == ShapeKind::UpMark) return Rect{p.x - 4, p.y, p.x + 5, p.y + 13};
  return Rect{p.x - 4, p.y - 12, p.x + 5, p.y + 1};
}

bool hitShape(const FigureShape& shape, const DrawFigure& figure, const Point& at, int tolerance) {
  const double tol = tolerance;
  for (const ShapePart& part : shape.parts) {
    switch (part.kind) {
      case ShapeKind::Line:
        if (distanceToSegment(at, part.a, part.b) <= tol) return true;
        break;
      case ShapeKind::Box: {
        // A box is hit only on its four edges, not inside.
        const Point c1{part.a.x, part.b.y}, c2{part.b.x, part.a.y};
        if (distanceToSegment(at, part.a, c1) <= tol || distanceToSegment(at, c1, part.b) <= tol ||
            distanceToSegment(at, part.b, c2) <= tol || distanceToSegment(at, c2, part.a) <= tol)
          return true;
        break;
      }
      case ShapeKind::Ellipse: {
        const double cx = (part.a.x + part.b.x) / 2.0, cy = (part.a.y + part.b.y) / 2.0;
        const double rx = std::abs(part.b.x - part.a.x) / 2.0, ry = std::abs(part.b.y - part.a.y) / 2.0;
        // An ellipse flatter than a pixel on one axis is tested as the segment between its
        // corners.
        if (rx < 1 || ry < 1) {
          if (distanceToSegment(at, part.a, part.b) <= tol) return true;
          break;
        }
        // d is 1 on the outline; |d-1| times the smaller radius approximates the pixel distance.
        // Example: rx 20, ry 10, a point 22 pixels right of the centre gives d 1.1 and 1 pixel, a
        // hit at tolerance 3.
        const double d = std::hypot((at.x - cx) / rx, (at.y - cy) / ry);
        if (std::abs(d - 1) * std::min(rx, ry) <= tol) return true;
        break;
      }
      case ShapeKind::Text: {
        // The size measured when the text was drawn is used when stored; otherwise the width is
        // estimated as bytes of text times half the font size.
        const int w = figure.textWidth > 0 ? figure.textWidth : static_cast<int>(part.text.size()) * figure.fontSize / 2;
        const int h = figure.textHeight > 0 ? figure.textHeight : figure.fontSize;
        if (Rect{part.a.x, part.a.y, part.a.x + w, part.a.y + h}.contains(at)) return true;
        break;
      }
      case ShapeKind::UpMark:
      case ShapeKind::DownMark:
        if (markBox(part).contains(at)) return true;
        break;
      case ShapeKind::Label: break;
    }
  }
  return false;
}

// Each part takes its pen colour from the palette by colourId, except a text figure, which uses
// its own colour; `measured` receives the extent of the last text part drawn.
void drawShape(Canvas& canvas, const FigureShape& shape, const DrawFigure& figure, const CSysControl& colours, Size* measured) {
  for (const ShapePart& part : shape.parts) {
    const Pen pen{colours.colour(part.colourId), 1};
    switch (part.kind) {
      case ShapeKind::Line: canvas.line(part.a, part.b, pen); break;
      case ShapeKind::Box: canvas.frameRect(normalised(part.a, part.b), pen); break;
      case ShapeKind::Ellipse: canvas.ellipse(normalised(part.a, part.b), pen); break;
      case ShapeKind::Label:
        canvas.setTextColour(pen.colour);
        canvas.text(part.a, part.text);
        break;
      case ShapeKind::Text: {
        // The saver puts back the font and colour the text figure changes when the case ends; the
        // font height is capped at 200 and a size of zero or below falls back to the default.
        CanvasStateSaver saver(canvas);
        FontSpec font;
        font.face = "宋体";
        font.height = figure.fontSize > 0 ? std::min(figure.fontSize, 200) : kDefaultFontHeight;
        canvas.setFont(font);
        canvas.setTextColour(figure.colour);
        canvas.text(part.a, part.text);
        if (measured) *measured = canvas.textExtent(part.text);
        break;
      }
      case ShapeKind::UpMark:
      case ShapeKind::DownMark: {
        // An arrow: up under the point, down above it.
        const int x = part.a.x, y = part.a.y, s = part.kind == ShapeKind::UpMark ? 1 : -1;
        const Point arrow[] = {{x, y},          {x + 4, y + 5 * s}, {x + 2, y + 5 * s}, {x + 2, y + 12 * s},
                               {x - 2, y + 12 * s}, {x - 2, y + 5 * s}, {x - 4, y + 5 * s}};
        canvas.polygon(arrow, Pen{pen.colour, 1, PenStyle::Null}, pen.colour);
        break;
      }
    }
  }
}

}  // namespace qz
