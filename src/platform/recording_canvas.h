#pragma once
// A canvas that draws nothing and keeps every drawing call, so tests can assert what a page drew
// (texts with their colours and places, fills, lines, the clip and XOR mode in force) and the
// terminal's script command `dump` can print the texts of a page.
//
// Text is measured by a fixed rule so layouts are the same on every machine: a narrow character is
// narrowPercent of the font height wide, a wide one (CJK ideographs, kana, hangul, CJK punctuation,
// full-width forms) widePercent. With the defaults, at 14 px "ab" is 14 px wide and "行情" 28 px.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"

namespace qz {

enum class DrawKind : uint8_t { FillRect, FrameRect, Line, Polyline, Polygon, Ellipse, Arc, Text };

struct DrawRecord {
  DrawKind kind = DrawKind::FillRect;
  // FillRect, FrameRect, Ellipse, Arc: the rectangle. Text: the rectangle given to drawText, or
  // the text's bounds for text at a point.
  Rect rect;
  // Line: from and to. Polyline, Polygon: the points. Text: the point given (for drawText the
  // rectangle's top-left).
  std::vector<Point> points;
  // The colour it paints in: the fill of FillRect, the text colour of Text, the pen colour of the
  // other kinds. Kept as given, so kNoColour stays visible to tests.
  Colour colour = 0;
  Pen pen;                          // strokes
  std::optional<Colour> fill;       // Polygon, Ellipse
  double startDegrees = 0;          // Arc
  double sweepDegrees = 0;          // Arc

  // Text only.
  std::string text;                 // as shown: after SingleLine and EndEllipsis, lines joined by '\n'
  bool inRect = false;              // drawText (true) or text at a point (false)
  TextFlags flags = TextFlags::Left;
  FontSpec font;
  Rect bounds;                      // where the lines lie, by the fixed measurement
  Rect visible;                     // the part of `bounds` that shows (clip and rectangle applied)
  BackgroundMode backgroundMode = BackgroundMode::Transparent;
  Colour backgroundColour = 0;

  // State in force when the call was made.
  Rect clip;                        // the canvas clip (clipBox())
  bool xorMode = false;

  bool isVisibleText() const { return kind == DrawKind::Text && !visible.isEmpty(); }
};

class RecordingCanvas : public Canvas {
 public:
  struct TextMeasure {
    int narrowPercent = 50;   // width of a narrow character, in percent of the font height
    int widePercent = 100;    // width of a wide character
    int ascentPercent = 80;   // part of the height above the baseline
  };

  explicit RecordingCanvas(const Size& size = {1920, 1080});
  RecordingCanvas(const Size& size, const TextMeasure& measure);

  Rect bounds() const override { return Rect{0, 0, m_size.cx, m_size.cy}; }
  FontMetrics fontMetrics() const override;

  const std::vector<DrawRecord>& records() const { return m_records; }
  void clear() { m_records.clear(); }

  // Every text call in drawing order, including texts the clip hides.
  std::vector<DrawRecord> texts() const;
  // The queries below look only at texts that show (some of their bounds inside the clip).
  // The first such text containing `part`.
  std::optional<DrawRecord> findText(std::string_view part) const;
  bool hasText(std::string_view exact) const;
  // Texts whose bounds' centre lies inside `area`: "the text in that cell", robust to a text that
  // overhangs its cell a little.
  std::vector<DrawRecord> textsIn(const Rect& area) const;

  std::vector<DrawRecord> ofKind(DrawKind kind) const;
  std::vector<DrawRecord> fills() const { return ofKind(DrawKind::FillRect); }
  std::vector<DrawRecord> fillsOfColour(Colour colour) const;
  // Line and Polyline records.
  std::vector<DrawRecord> lines() const;

  // One line per text that shows, in drawing order: "x y #RRGGBB text\n", where x y is the top-left
  // of the text's bounds, #RRGGBB its colour as shown (kNoColour prints as the magenta it is drawn
  // in), and text the UTF-8 text with "\" written "\\" and line breaks written "\n". The terminal's
  // script command `dump` prints this; scripts and tests parse it, so it stays as it is.
  std::string dump() const;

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

 private:
  DrawRecord& add(DrawKind kind);

  Size m_size;
  TextMeasure m_measure;
  std::vector<DrawRecord> m_records;
};

}  // namespace qz
