#pragma once
// Device-pixel geometry and colours for drawing. Rectangles follow the old GDI convention: right
// and bottom are exclusive, so Rect{0, 0, 10, 10} covers pixels 0..9 in both directions and its
// width is right - left. Colours are 0x00BBGGRR (red in the low byte), as the palette files hold them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qz {

struct Point {
  int x = 0;
  int y = 0;

  friend constexpr bool operator==(const Point&, const Point&) = default;
  friend constexpr Point operator+(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y}; }
};

struct Size {
  int cx = 0;
  int cy = 0;

  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive

  static constexpr Rect fromPointSize(const Point& topLeft, const Size& size) {
    return {topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy};
  }

  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  constexpr Size size() const { return {width(), height()}; }
  constexpr Point topLeft() const { return {left, top}; }
  constexpr Point bottomRight() const { return {right, bottom}; }
  constexpr Point centre() const { return {left + width() / 2, top + height() / 2}; }

  // Empty when it covers no pixel, which includes rectangles with right < left (as GDI's IsRectEmpty).
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }

  constexpr bool contains(const Point& p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  // An empty rectangle is contained in nothing, so callers do not mistake "nothing" for "inside".
  constexpr bool contains(const Rect& r) const {
    return !r.isEmpty() && r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  constexpr bool intersects(const Rect& r) const { return !intersect(r).isEmpty(); }

  // The common area; Rect{} (all zero) when there is none, as GDI's IntersectRect.
  [[nodiscard]] constexpr Rect intersect(const Rect& r) const {
    Rect out{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
             std::min(bottom, r.bottom)};
    return out.isEmpty() ? Rect{} : out;
  }
  // The smallest rectangle holding both; an empty operand is ignored, as GDI's UnionRect.
  [[nodiscard]] constexpr Rect unite(const Rect& r) const {
    if (r.isEmpty()) return isEmpty() ? Rect{} : *this;
    if (isEmpty()) return r;
    return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
            std::max(bottom, r.bottom)};
  }
  [[nodiscard]] constexpr Rect offset(int dx, int dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  // Grows each side outwards by dx / dy (negative values shrink), as GDI's InflateRect.
  [[nodiscard]] constexpr Rect inflate(int dx, int dy) const {
    return {left - dx, top - dy, right + dx, bottom + dy};
  }
  // Swaps the sides so that left <= right and top <= bottom (rectangles built from two mouse points).
  [[nodiscard]] constexpr Rect normalised() const {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

using Colour = uint32_t;  // 0x00BBGGRR

// The palette answers -1 for a colour it does not know. Drawing code passes it on unchanged, and
// both canvases draw it as kNoColourShownAs: a loud magenta, so a missing palette entry is visible
// on the screen and in dumps instead of silently becoming white (all bits set) or black.
inline constexpr Colour kNoColour = 0xFFFFFFFFu;

constexpr Colour rgb(int r, int g, int b) {
  return static_cast<Colour>(r & 0xFF) | (static_cast<Colour>(g & 0xFF) << 8) |
         (static_cast<Colour>(b & 0xFF) << 16);
}
constexpr int redOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

inline constexpr Colour kNoColourShownAs = rgb(255, 0, 255);

// The colour a canvas actually paints for `c`: kNoColour becomes the visible default and the
// unused high byte is dropped.
constexpr Colour shownColour(Colour c) { return c == kNoColour ? kNoColourShownAs : (c & 0x00FFFFFFu); }

// "#RRGGBB" of the colour as shown (kNoColour prints as the magenta it is drawn in).
inline std::string formatRgb(Colour c) {
  const Colour shown = shownColour(c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", redOf(shown), greenOf(shown), blueOf(shown));
  return buf;
}

}  // namespace qz
