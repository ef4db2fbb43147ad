#pragma once
// Where a figure lies on a pane: its points placed on the bars of the series shown, and the
// lines, boxes, circles, marks and labels it is drawn as. Hit tests and drawing both work on
// that shape, so what is hit is what is seen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chartview/bar_geometry.h"
#include "chartview/draw_figure.h"
#include "quote/kline_packets.h"

namespace qz {

class Canvas;
class CSysControl;

// What placing needs of a pane: its scale (plot, first bar, spacing, value range), the plot
// rectangle the figures reach across, the bars shown and the places of its values.
struct FigureFrame {
  PaneScale scale;
  Rect plot;
  const std::vector<KLineBar>* bars = nullptr;
  int decimals = 2;
};

// Palette entries of the figures.
inline constexpr uint32_t kFigureColourId = 134;
inline constexpr uint32_t kGoldenColourA = 135;  // the 0.382 and 0.618 levels
inline constexpr uint32_t kGoldenColourB = 136;  // the 0.5, 0.191 and 0.808 levels
inline constexpr uint32_t kLevelLabelColourId = 37;

// The bar of a time in the series, -1 when the series has no bar of that time.
int barOfTime(const std::vector<KLineBar>& bars, uint32_t time);
// The screen point of a figure point drawn at spacing `stored`; nullopt when its bar is not in
// the series (a day's bar on the week chart).
std::optional<Point> placePoint(const FigurePoint& p, float stored, const FigureFrame& frame);
// The figure point under a screen point: the bar under it (the first or last bar beyond the
// series' ends), the pixel offset inside that bar, the value at its height. `barCentre` puts it
// on the centre of the bar. Nullopt without bars.
std::optional<FigurePoint> pointAt(const Point& at, const FigureFrame& frame, bool barCentre = false);

enum class ShapeKind : uint8_t { Line, Box, Ellipse, Text, Label, UpMark, DownMark };

struct ShapePart {
  ShapeKind kind = ShapeKind::Line;
  Point a;      // Line: from; Box, Ellipse: one corner; Text, Label, marks: the anchor
  Point b;      // Line: to; Box, Ellipse: the other corner
  uint32_t colourId = kFigureColourId;
  std::string text;  // Text, Label
};

struct FigureShape {
  std::vector<Point> points;  // the placed anchor points
  std::vector<ShapePart> parts;
};

// The shape of a figure on a pane; nullopt when one of its points cannot be placed.
std::optional<FigureShape> figureShape(const DrawFigure& figure, const FigureFrame& frame);
// The shape of a figure from placed points (the figure's prices label the golden levels).
FigureShape shapeFromPoints(const DrawFigure& figure, std::vector<Point> points, const FigureFrame& frame);

// The line through a and b clipped to `box` (from a on when `ray`); nullopt when it misses.
std::optional<std::pair<Point, Point>> lineAcross(const Point& a, const Point& b, const Rect& box, bool ray);

// The box of a text figure's text and of a mark, for hit tests.
Rect markBox(const ShapePart& part);
// True when (x, y) lies on the shape: within `tolerance` pixels of a line, a box's edge or an
// ellipse's outline, or inside a text or a mark. Labels are not hit.
bool hitShape(const FigureShape& shape, const DrawFigure& figure, const Point& at, int tolerance = 3);

// Draws a shape in the figure colours (a text figure in its own colour and size). `measured`
// receives a text figure's size as drawn.
void drawShape(Canvas& canvas, const FigureShape& shape, const DrawFigure& figure, const CSysControl& colours,
               Size* measured = nullptr);

}  // namespace qz
