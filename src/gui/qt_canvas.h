#pragma once
// The canvas pages paint through on the screen and into screenshots: Canvas over a QPainter, with
// GDI's pixel rules (see platform/canvas.h). Shapes are drawn without antialiasing so a 1-pixel pen
// covers exactly one device pixel and rectangles end where GDI ends them; text is antialiased.
// Lines with 1-pixel pens are stepped here pixel by pixel (Bresenham, end point left out, dash
// patterns running on across joints) and ellipses are cut from the pixels whose centres lie inside
// them, because Qt's aliased rasteriser covers a line's pixels the same whichever way it runs and
// places curves half a pixel off. Wider pens are stroked by Qt with round ends and joins.
//
// XOR mode uses QPainter's raster operation, which Qt implements only in its raster engine on
// 32-bit images (QImage::Format_RGB32 and Format_ARGB32_Premultiplied). The terminal paints pages
// into such a QImage and blits it to the window, so cursors and rubber bands work there; on other
// devices supportsXor() is false and XOR-mode calls paint normally (they cannot be undone by
// drawing again). Text in XOR mode is drawn without antialiasing: partial coverage means nothing
// to an XOR.
//
// The canvas assumes a device pixel ratio of 1: one canvas unit is one pixel of the device,
// except on a surface (the constructor with a Rect): there the painter's transform maps the
// canvas units onto the device, as printing scales a page onto the paper at the printer's
// resolution. While that transform does more than move by whole pixels, 1-pixel pens are
// stroked as lines one unit wide through the pixel centres (the end point's half left out), so the
// printer draws them sharp at its resolution instead of as enlarged pixels.
#include <functional>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <memory>
#include <optional>

#include "platform/canvas.h"

namespace qz {

// 0x00BBGGRR to QColor; kNoColour becomes kNoColourShownAs.
QColor toQColor(Colour colour);
// A font spec as Qt font: the face mapped to installed families (gui/font_faces.h), the height as
// pixel size, weight, italic and underline.
QFont toQFont(const FontSpec& spec);

class QtCanvas : public Canvas {
 public:
  // Paints on `image` with a painter of its own that ends with the canvas.
  explicit QtCanvas(QImage& image);
  // Paints through `painter` (a widget's paint event, a printer); the painter's state is saved
  // here and restored when the canvas goes.
  explicit QtCanvas(QPainter& painter);
  // Paints the area `surface` (in canvas units) through `painter`, whose transform puts it where
  // it belongs on the device (a sheet of paper, a picture of one pane): bounds() is `surface`
  // and nothing is drawn outside it.
  QtCanvas(QPainter& painter, const Rect& surface);
  ~QtCanvas() override;

  // Every colour is passed through `map` before it is painted (the print palette); none: as given.
  void setColourMap(std::function<Colour(Colour)> map) { m_colourMap = std::move(map); }

  Rect bounds() const override;
  FontMetrics fontMetrics() const override;
  bool supportsXor() const { return m_supportsXor; }

 protected:
  void doFillRect(const Rect& r, Colour colour) override;
  void doFrameRect(const Rect& r, const Pen& pen) override;
  void doLine(const Point& from, const Point& to, const Pen& pen) override;
  void doPolyline(std::span<const Point> points, const Pen& pen) override;
  void doPolygon(std::span<const Point> points, const Pen& pen, std::optional<Colour> fill) override;
  void doEllipse(const Rect& box, const Pen& pen, std::optional<Colour> fill) override;
  void doArc(const Rect& box, double startDegrees, double sweepDegrees, const Pen& pen) override;
  void doText(const Point& at, const std::optional<Rect>& box, TextFlags flags,
              const TextLayout& layout) override;
  int measureLine(std::string_view utf8) const override;

  void fontChanged() override;
  void clipChanged() override;
  void xorModeChanged() override;

 private:
  void setUp();
  // False when nothing can show: no active painter or an empty clip.
  bool canDraw() const;
  // Sets the painter's pen, dash pattern and background mode for a stroke with a wide pen.
  void usePen(const Pen& pen);
  // 1-pixel pens are drawn pixel by pixel (see ThinStroke in the .cpp): Qt's aliased lines cover
  // the same pixels whichever way they run, so they cannot leave out GDI's end point.
  void strokeThin(std::span<const Point> points, bool closed, const Pen& pen);
  void drawPixels(const QPolygon& pixels, Colour colour);
  void applyClip(const Rect& clip);
  // 1-pixel strokes on a scaled surface (see the top of this file).
  void strokeUnitWide(std::span<const Point> points, bool closed, const Pen& pen);
  QColor colourOf(Colour colour) const;

  std::unique_ptr<QPainter> m_ownPainter;
  QPainter& m_painter;
  std::optional<Rect> m_surface;
  bool m_unitWideStrokes = false;
  std::function<Colour(Colour)> m_colourMap;
  bool m_supportsXor = false;
  QFont m_font;
  std::optional<QFontMetrics> m_metrics;
};

}  // namespace qz
