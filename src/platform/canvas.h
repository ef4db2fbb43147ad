#pragma once
// The drawing interface pages and drawing objects paint through: GDI-like calls in device pixels.
// Implementations: QtCanvas (gui, over a QPainter) and RecordingCanvas (keeps the calls for tests
// and for the terminal's text dump).
//
// Conventions every implementation keeps:
// - Rectangles have exclusive right/bottom: fillRect(Rect{0,0,10,10}) fills exactly pixels 0..9.
// - 1-pixel lines exclude their end point (as GDI's LineTo), so a polyline's joints are drawn once,
//   which matters in XOR mode, and line(a, b) followed by line(b, c) does not touch b twice.
//   Wider pens have round ends and joins.
// - A 1-pixel pen covers exactly one device pixel per step, never a blurred pair.
// - Colours are 0x00BBGGRR; kNoColour is drawn as kNoColourShownAs.
// - Clips only ever narrow: pushClip intersects with the clip in force, popClip returns to it.
// - In XOR mode every drawing call combines its colour with the pixels under it by exclusive or,
//   so drawing the same thing twice restores the picture (cursors, rubber bands, figures in progress).
// - Text is UTF-8. '\n' starts a new line unless TextFlags::SingleLine is given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace qz {

enum class PenStyle : uint8_t { Solid, Dash, Dot, DashDot, Null };

struct Pen {
  Colour colour = 0;
  int width = 1;  // device pixels; 0 is taken as 1
  PenStyle style = PenStyle::Solid;

  friend bool operator==(const Pen&, const Pen&) = default;
};

inline constexpr int kDefaultFontHeight = 15;
inline constexpr int kFontWeightNormal = 400;
inline constexpr int kFontWeightBold = 700;

struct FontSpec {
  std::string face = "宋体";           // the face name as the font table gives it (UTF-8)
  int height = kDefaultFontHeight;    // character height in pixels; the sign is ignored, 0 = default
  int weight = kFontWeightNormal;     // 100..900; 400 regular, 700 bold
  bool italic = false;
  bool underline = false;

  // The height a canvas uses: the magnitude of `height`, as the old fonts were made with a negative
  // character height, and the default height for 0.
  int pixelHeight() const { return height == 0 ? kDefaultFontHeight : (height < 0 ? -height : height); }

  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

struct FontMetrics {
  int height = 0;  // ascent + descent: the height of one line of text
  int ascent = 0;
  int descent = 0;
  int averageCharWidth = 0;

  friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

enum class BackgroundMode : uint8_t { Transparent, Opaque };

// Text placement. One horizontal and one vertical choice, plus option bits. For text at a point the
// alignment says where the point lies on the text's box (Top: the point is the box's top edge;
// Baseline: the point is on the first line's baseline). For text in a rectangle it places the block
// of lines inside the rectangle (Baseline is taken as Bottom there).
enum class TextFlags : uint32_t {
  Left = 0x00,
  HCentre = 0x01,
  Right = 0x02,
  Top = 0x00,
  VCentre = 0x04,
  Bottom = 0x08,
  Baseline = 0x0C,
  SingleLine = 0x10,   // line breaks in the text are shown as spaces (texts that came from outside)
  EndEllipsis = 0x20,  // in a rectangle: a line too wide for it is cut and ends in "..."
  NoClip = 0x40,       // in a rectangle: do not clip the text to it (the canvas clip still applies)
};

constexpr TextFlags operator|(TextFlags a, TextFlags b) {
  return static_cast<TextFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
// True when the option bit `bit` (SingleLine, EndEllipsis, NoClip) is set.
constexpr bool hasFlag(TextFlags flags, TextFlags bit) {
  return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(bit)) != 0;
}
enum class HAlign : uint8_t { Left, Centre, Right };
enum class VAlign : uint8_t { Top, Centre, Bottom, Baseline };
constexpr HAlign hAlignOf(TextFlags f) {
  const uint32_t h = static_cast<uint32_t>(f) & 0x03;
  return h == 0x01 ? HAlign::Centre : (h == 0x02 ? HAlign::Right : HAlign::Left);
}
constexpr VAlign vAlignOf(TextFlags f) {
  switch (static_cast<uint32_t>(f) & 0x0C) {
    case 0x04: return VAlign::Centre;
    case 0x08: return VAlign::Bottom;
    case 0x0C: return VAlign::Baseline;
    default: return VAlign::Top;
  }
}

// Decodes the code point at `pos` and moves `pos` past it. Malformed bytes decode as U+FFFD and
// advance by one byte, so a loop over outside text always ends.
char32_t nextUtf8CodePoint(std::string_view s, size_t& pos);

// Where the lines of one text call land, worked out once by the canvas so that every
// implementation places text the same way from its own measurements.
struct TextLine {
  std::string text;  // as shown: after SingleLine and EndEllipsis
  Rect box;          // the line's cell: its width by the font's height
  int baseline = 0;  // y of the baseline
};
struct TextLayout {
  std::vector<TextLine> lines;
  Rect bounds;  // union of the line cells
  Rect clip;    // where the text may show: the canvas clip, narrowed to the rectangle unless NoClip
};

class Canvas {
 public:
  Canvas() = default;
  virtual ~Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The whole drawing surface in device pixels.
  virtual Rect bounds() const = 0;

  // ---- shapes
  void fillRect(const Rect& r, Colour colour) { doFillRect(r, colour); }
  // The border pixels inside `r`, pen.width thick (GDI's FrameRect with a pen width); a patterned
  // pen draws the 1-pixel border.
  void frameRect(const Rect& r, const Pen& pen) { doFrameRect(r, pen); }
  void line(const Point& from, const Point& to, const Pen& pen) { doLine(from, to, pen); }
  void polyline(std::span<const Point> points, const Pen& pen) { doPolyline(points, pen); }
  // Closed outline through `points`, filled with `fill` when given (pen Null for a fill alone). The
  // fill takes the pixels whose centres lie inside (odd-even rule), so in XOR mode give a polygon
  // an outline or a fill, not both: the outline runs over the fill's top and left pixels.
  void polygon(std::span<const Point> points, const Pen& pen, std::optional<Colour> fill = std::nullopt) {
    doPolygon(points, pen, fill);
  }
  // The ellipse inscribed in `box`. With a 1-pixel pen nothing is drawn outside `box` and the fill
  // lies inside the outline; wider pens straddle the outline, as GDI's do.
  void ellipse(const Rect& box, const Pen& pen, std::optional<Colour> fill = std::nullopt) {
    doEllipse(box, pen, fill);
  }
  // Part of the outline of the ellipse inscribed in `box`: the directions from its centre from
  // `startDegrees` (0 = three o'clock, 90 = twelve o'clock) sweeping `sweepDegrees`
  // counter-clockwise (negative: clockwise).
  void arc(const Rect& box, double startDegrees, double sweepDegrees, const Pen& pen) {
    doArc(box, startDegrees, sweepDegrees, pen);
  }
  // A 1-by-1 fillRect (a RecordingCanvas records it as one).
  void setPixel(const Point& p, Colour colour) { doFillRect(Rect{p.x, p.y, p.x + 1, p.y + 1}, colour); }

  // ---- text, in the current font, text colour and background mode
  void text(const Point& at, std::string_view utf8, TextFlags flags = TextFlags::Left | TextFlags::Top) {
    doText(at, std::nullopt, flags, layoutText(at, utf8, flags));
  }
  void drawText(const Rect& box, std::string_view utf8, TextFlags flags = TextFlags::Left | TextFlags::Top) {
    doText(box.topLeft(), box, flags, layoutText(box, utf8, flags));
  }
  // Width of the widest line and height of all lines of `utf8` in the current font.
  Size textExtent(std::string_view utf8) const;
  virtual FontMetrics fontMetrics() const = 0;

  // The layouts text() and drawText() use; public so that pages can place things beside a text.
  TextLayout layoutText(const Point& at, std::string_view utf8, TextFlags flags) const;
  TextLayout layoutText(const Rect& box, std::string_view utf8, TextFlags flags) const;

  // ---- state
  void setFont(const FontSpec& font);
  const FontSpec& font() const { return m_state.font; }
  void setTextColour(Colour colour) { m_state.textColour = colour; }
  Colour textColour() const { return m_state.textColour; }
  // Opaque text first fills its line cells with the background colour; opaque mode also fills the
  // gaps of dashed and dotted pens.
  void setBackgroundMode(BackgroundMode mode) { m_state.backgroundMode = mode; }
  BackgroundMode backgroundMode() const { return m_state.backgroundMode; }
  void setBackgroundColour(Colour colour) { m_state.backgroundColour = colour; }
  Colour backgroundColour() const { return m_state.backgroundColour; }
  void setXorMode(bool on);
  bool xorMode() const { return m_state.xorMode; }

  // Narrows the clip to its intersection with `r` until the matching popClip. popClip without a
  // pushed clip does nothing.
  void pushClip(const Rect& r);
  void popClip();
  size_t clipDepth() const { return m_clips.size(); }
  // The clip in force: bounds() narrowed by every pushed clip (may be empty).
  Rect clipBox() const { return m_clips.empty() ? bounds() : m_clips.back(); }

  // save() keeps font, colours, background mode, XOR mode and clip depth; restore() returns to the
  // last saved state, popping clips pushed since. restore() without a save does nothing.
  void save();
  void restore();
  // Restores until only `depth` saved states remain (CanvasStateSaver uses it, so a save() left
  // unbalanced inside its scope is undone too).
  void restoreTo(size_t depth);
  size_t saveDepth() const { return m_saved.size(); }

 protected:
  virtual void doFillRect(const Rect& r, Colour colour) = 0;
  virtual void doFrameRect(const Rect& r, const Pen& pen) = 0;
  virtual void doLine(const Point& from, const Point& to, const Pen& pen) = 0;
  virtual void doPolyline(std::span<const Point> points, const Pen& pen) = 0;
  virtual void doPolygon(std::span<const Point> points, const Pen& pen, std::optional<Colour> fill) = 0;
  virtual void doEllipse(const Rect& box, const Pen& pen, std::optional<Colour> fill) = 0;
  virtual void doArc(const Rect& box, double startDegrees, double sweepDegrees, const Pen& pen) = 0;
  // `box` is set for text in a rectangle; `at` is the point (or the rectangle's top-left).
  virtual void doText(const Point& at, const std::optional<Rect>& box, TextFlags flags,
                      const TextLayout& layout) = 0;
  // Advance width of one line of text (no line breaks) in the current font.
  virtual int measureLine(std::string_view utf8) const = 0;

  // Told after the font, the clip or the XOR mode changed (also by restore()), so an
  // implementation can update what it caches.
  virtual void fontChanged() {}
  virtual void clipChanged() {}
  virtual void xorModeChanged() {}

 private:
  struct State {
    FontSpec font;
    Colour textColour = 0;
    BackgroundMode backgroundMode = BackgroundMode::Transparent;
    Colour backgroundColour = rgb(255, 255, 255);
    bool xorMode = false;
    size_t clipDepth = 0;
  };

  std::vector<std::string> splitLines(std::string_view utf8, TextFlags flags) const;
  std::string elide(const std::string& line, int width) const;
  TextLayout placeLines(std::vector<std::string> lines, int left, int right, int top,
                        HAlign h) const;

  State m_state;
  std::vector<State> m_saved;
  std::vector<Rect> m_clips;  // each entry is the clip in force after that push
};

// Saves the canvas state for one scope: whatever the scope changes (font, colours, XOR mode,
// clips pushed and not popped) is undone when it ends.
class CanvasStateSaver {
 public:
  explicit CanvasStateSaver(Canvas& canvas) : m_canvas(canvas), m_depth(canvas.saveDepth()) {
    m_canvas.save();
  }
  ~CanvasStateSaver() { m_canvas.restoreTo(m_depth); }
  CanvasStateSaver(const CanvasStateSaver&) = delete;
  CanvasStateSaver& operator=(const CanvasStateSaver&) = delete;

 private:
  Canvas& m_canvas;
  size_t m_depth;
};

}  // namespace qz
