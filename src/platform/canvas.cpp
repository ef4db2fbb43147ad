/*
 * Holds a UTF-8 decoder, the canvas drawing state with its stacks of clips and saved states, and
 * text layout. The setters call fontChanged, xorModeChanged and clipChanged only when a value
 * changes, and restore calls them for what the saved state differs in. Layout splits text into
 * lines, optionally elides each to a box width, and places the lines by alignment using
 * fontMetrics and measureLine. It records the clip for the caller; nothing is drawn here.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <utility>

namespace qz {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kEllipsis = "...";

}  // namespace

// At the end of the string this returns 0 without moving pos. Any bad lead byte, truncated
// sequence or bad continuation gives U+FFFD and advances one byte, so decoding resumes at the next
// byte.
char32_t nextUtf8CodePoint(std::string_view s, size_t& pos) {
  if (pos >= s.size()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  if (s.size() - pos < length) {
    ++pos;
    return kReplacement;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

// ---- state

void Canvas::setFont(const FontSpec& font) {
  if (font == m_state.font) return;
  m_state.font = font;
  fontChanged();
}

void Canvas::setXorMode(bool on) {
  if (on == m_state.xorMode) return;
  m_state.xorMode = on;
  xorModeChanged();
}

void Canvas::pushClip(const Rect& r) {
  // Intersected with the current clip, so pushing can only shrink the clip box.
  m_clips.push_back(clipBox().intersect(r));
  clipChanged();
}

void Canvas::popClip() {
  if (m_clips.empty()) return;
  m_clips.pop_back();
  clipChanged();
}

void Canvas::save() {
  m_saved.push_back(m_state);
  // The clip depth is recorded so restore can drop clips pushed after this save.
  m_saved.back().clipDepth = m_clips.size();
}

void Canvas::restore() {
  if (m_saved.empty()) return;
  State saved = std::move(m_saved.back());
  m_saved.pop_back();
  // Clips pushed since the save are dropped; clips popped since then are not brought back.
  if (m_clips.size() > saved.clipDepth) {
    m_clips.resize(saved.clipDepth);
    clipChanged();
  }
  // The differences are taken before m_state is replaced, so the hooks run with the restored state
  // in place.
  const bool fontDiffers = !(saved.font == m_state.font);
  const bool xorDiffers = saved.xorMode != m_state.xorMode;
  m_state = std::move(saved);
  if (fontDiffers) fontChanged();
  if (xorDiffers) xorModeChanged();
}

void Canvas::restoreTo(size_t depth) {
  while (m_saved.size() > depth) restore();
}

// ---- text layout

Size Canvas::textExtent(std::string_view utf8) const {
  const std::vector<std::string> lines = splitLines(utf8, TextFlags::Left);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, measureLine(line));
  // Empty text still counts as one line, because splitLines always returns at least one.
  return {width, fontMetrics().height * static_cast<int>(lines.size())};
}

std::vector<std::string> Canvas::splitLines(std::string_view utf8, TextFlags flags) const {
  std::vector<std::string> lines;
  if (hasFlag(flags, TextFlags::SingleLine)) {
    std::string one;
    one.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
      const char c = utf8[i];
      // CR LF collapses to one space, and a lone CR or LF becomes a space each: "a\r\nb" gives "a
      // b".
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;  // CR LF is one break
      one.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
    lines.push_back(std::move(one));
    return lines;
  }
  size_t start = 0;
  while (true) {
    const size_t end = utf8.find('\n', start);
    std::string_view line = utf8.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // "a\r\n" gives two lines, "a" and an empty one.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string Canvas::elide(const std::string& line, int width) const {
  if (measureLine(line) <= width) return line;
  // Code-point boundaries of the line; the answer is the longest prefix that fits with the dots.
  std::vector<size_t> cuts{0};
  for (size_t pos = 0; pos < line.size();) {
    nextUtf8CodePoint(line, pos);
    cuts.push_back(pos);
  }
  const auto fits = [&](size_t cut) {
    std::string candidate = line.substr(0, cut);
    candidate += kEllipsis;
    return measureLine(candidate) <= width;
  };
  size_t lo = 0;                // cuts[lo] fits (or is the empty prefix)
  size_t hi = cuts.size() - 1;  // cuts[hi] (the whole line) is known not to fit
  // This assumes the measured width grows with prefix length. Falling back to lo=0 yields "..."
  // alone, even when that is wider than the width.
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    (fits(cuts[mid]) ? lo : hi) = mid;
  }
  return line.substr(0, cuts[lo]) + std::string(kEllipsis);
}

TextLayout Canvas::placeLines(std::vector<std::string> lines, int left, int right, int top,
                              HAlign h) const {
  const FontMetrics metrics = fontMetrics();
  TextLayout layout;
  layout.lines.reserve(lines.size());
  int y = top;
  for (std::string& text : lines) {
    const int width = measureLine(text);
    int x = left;
    // Integer division. In point layout left equals right, so lines are centred on at.x; a line
    // wider than a box starts left of box.left.
    if (h == HAlign::Centre) x = left + (right - left - width) / 2;
    if (h == HAlign::Right) x = right - width;
    TextLine line;
    line.box = Rect{x, y, x + width, y + metrics.height};
    line.baseline = y + metrics.ascent;
    line.text = std::move(text);
    layout.bounds = layout.bounds.unite(line.box);
    layout.lines.push_back(std::move(line));
    y += metrics.height;
  }
  return layout;
}

TextLayout Canvas::layoutText(const Point& at, std::string_view utf8, TextFlags flags) const {
  std::vector<std::string> lines = splitLines(utf8, flags);
  const FontMetrics metrics = fontMetrics();
  const int blockHeight = metrics.height * static_cast<int>(lines.size());
  int top = at.y;
  switch (vAlignOf(flags)) {
    case VAlign::Top: break;
    case VAlign::Centre: top = at.y - blockHeight / 2; break;
    case VAlign::Bottom: top = at.y - blockHeight; break;
    case VAlign::Baseline: top = at.y - metrics.ascent; break;
  }
  // Every line is aligned on the point itself: right-aligned lines all end at at.x.
  TextLayout layout = placeLines(std::move(lines), at.x, at.x, top, hAlignOf(flags));
  layout.clip = clipBox();
  return layout;
}

TextLayout Canvas::layoutText(const Rect& box, std::string_view utf8, TextFlags flags) const {
  std::vector<std::string> lines = splitLines(utf8, flags);
  if (hasFlag(flags, TextFlags::EndEllipsis)) {
    for (std::string& line : lines) line = elide(line, box.width());
  }
  const int blockHeight = fontMetrics().height * static_cast<int>(lines.size());
  int top = box.top;
  switch (vAlignOf(flags)) {
    case VAlign::Top: break;
    // A block taller than the box starts above box.top.
    case VAlign::Centre: top = box.top + (box.height() - blockHeight) / 2; break;
    case VAlign::Bottom:
    // Within a box, Baseline is treated as Bottom.
    case VAlign::Baseline: top = box.bottom - blockHeight; break;
  }
  TextLayout layout = placeLines(std::move(lines), box.left, box.right, top, hAlignOf(flags));
  // NoClip keeps only the current clip box and does not intersect it with the layout box.
  layout.clip = hasFlag(flags, TextFlags::NoClip) ? clipBox() : clipBox().intersect(box);
  return layout;
}

}  // namespace qz
