/*
 * Keeps drawing calls as DrawRecords instead of pixels. Each do* override appends one record
 * through add(), which stamps the clip, XOR mode and background state in force at the moment of
 * the call, then fills in the fields for its kind. Text width comes from measureLine's fixed
 * per-character rule, so the bounds and visibility doText stores from its layout do not depend on
 * installed fonts. The queries and dump() only read m_records and return copies or strings;
 * clear() empties them between checks.
 */
#include "platform/recording_canvas.h"

#include <algorithm>

namespace qz {

namespace {

// East Asian wide and full-width characters: the ones a CJK font draws a full em wide.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Doubling the backslash first keeps a literal backslash-n in the text apart from a line break:
// the text C:\x, a break, then y dumps as C:\\x\ny. Every other byte, including CR and multi-byte
// UTF-8, passes through unchanged, so each record stays on one dump line.
std::string escapeForDump(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Uses the default TextMeasure: narrow 50%, wide 100%, ascent 80% of the font height.
RecordingCanvas::RecordingCanvas(const Size& size) : RecordingCanvas(size, TextMeasure{}) {}

RecordingCanvas::RecordingCanvas(const Size& size, const TextMeasure& measure)
    : m_size(size), m_measure(measure) {}

// Integer division truncates. At 14 px the ascent is 14*80/100 = 11 and the average width is 7.
// Descent is taken as the remainder (3), so ascent plus descent always equals the height.
FontMetrics RecordingCanvas::fontMetrics() const {
  const int h = font().pixelHeight();
  FontMetrics m;
  m.height = h;
  m.ascent = h * m_measure.ascentPercent / 100;
  m.descent = h - m.ascent;
  m.averageCharWidth = h * m_measure.narrowPercent / 100;
  return m;
}

// Each code point counts as wide or narrow, with the widths truncated once per line. At 15 px
// narrow is 7 and wide is 15, so "a行" measures 22. nextUtf8CodePoint advances pos, which is what
// ends the loop.
int RecordingCanvas::measureLine(std::string_view utf8) const {
  const int h = font().pixelHeight();
  const int narrow = h * m_measure.narrowPercent / 100;
  const int wide = h * m_measure.widePercent / 100;
  int width = 0;
  for (size_t pos = 0; pos < utf8.size();) width += isWide(nextUtf8CodePoint(utf8, pos)) ? wide : narrow;
  return width;
}

// The returned reference points into m_records and is valid only until the next record is added.
DrawRecord& RecordingCanvas::add(DrawKind kind) {
  DrawRecord& r = m_records.emplace_back();
  r.kind = kind;
  r.clip = clipBox();
  r.xorMode = xorMode();
  r.backgroundMode = backgroundMode();
  r.backgroundColour = backgroundColour();
  return r;
}

void RecordingCanvas::doFillRect(const Rect& rect, Colour colour) {
  DrawRecord& r = add(DrawKind::FillRect);
  r.rect = rect;
  r.colour = colour;
}

void RecordingCanvas::doFrameRect(const Rect& rect, const Pen& pen) {
  DrawRecord& r = add(DrawKind::FrameRect);
  r.rect = rect;
  r.pen = pen;
  r.colour = pen.colour;
}

void RecordingCanvas::doLine(const Point& from, const Point& to, const Pen& pen) {
  DrawRecord& r = add(DrawKind::Line);
  r.points = {from, to};
  r.pen = pen;
  r.colour = pen.colour;
}

void RecordingCanvas::doPolyline(std::span<const Point> points, const Pen& pen) {
  DrawRecord& r = add(DrawKind::Polyline);
  r.points.assign(points.begin(), points.end());
  r.pen = pen;
  r.colour = pen.colour;
}

void RecordingCanvas::doPolygon(std::span<const Point> points, const Pen& pen, std::optional<Colour> fill) {
  DrawRecord& r = add(DrawKind::Polygon);
  r.points.assign(points.begin(), points.end());
  r.pen = pen;
  r.colour = pen.colour;
  r.fill = fill;
}

void RecordingCanvas::doEllipse(const Rect& box, const Pen& pen, std::optional<Colour> fill) {
  DrawRecord& r = add(DrawKind::Ellipse);
  r.rect = box;
  r.pen = pen;
  r.colour = pen.colour;
  r.fill = fill;
}

void RecordingCanvas::doArc(const Rect& box, double startDegrees, double sweepDegrees, const Pen& pen) {
  DrawRecord& r = add(DrawKind::Arc);
  r.rect = box;
  r.pen = pen;
  r.colour = pen.colour;
  r.startDegrees = startDegrees;
  r.sweepDegrees = sweepDegrees;
}

void RecordingCanvas::doText(const Point& at, const std::optional<Rect>& box, TextFlags flags,
                             const TextLayout& layout) {
  DrawRecord& r = add(DrawKind::Text);
  // Text at a point has no rectangle, so rect falls back to the layout's bounds. visible is bounds
  // intersected with the layout's clip. An empty result marks the text as hidden: texts() still
  // lists it, but every visible-text query skips it.
  r.inRect = box.has_value();
  r.rect = box.value_or(layout.bounds);
  r.points = {at};
  r.colour = textColour();
  r.flags = flags;
  r.font = font();
  r.bounds = layout.bounds;
  r.visible = layout.bounds.intersect(layout.clip);
  // Lines are joined with '\n' and no trailing break, so a one-line layout gives its text
  // unchanged.
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    if (i > 0) r.text.push_back('\n');
    r.text += layout.lines[i].text;
  }
}

std::vector<DrawRecord> RecordingCanvas::texts() const { return ofKind(DrawKind::Text); }

// A plain byte substring search over visible texts; the first match in drawing order is returned
// as a copy.
std::optional<DrawRecord> RecordingCanvas::findText(std::string_view part) const {
  for (const DrawRecord& r : m_records) {
    if (r.isVisibleText() && r.text.find(part) != std::string::npos) return r;
  }
  return std::nullopt;
}

bool RecordingCanvas::hasText(std::string_view exact) const {
  return std::any_of(m_records.begin(), m_records.end(),
                     [&](const DrawRecord& r) { return r.isVisibleText() && r.text == exact; });
}

// The centre test counts a text that overhangs a cell edge only for the cell holding most of it.
std::vector<DrawRecord> RecordingCanvas::textsIn(const Rect& area) const {
  std::vector<DrawRecord> out;
  for (const DrawRecord& r : m_records) {
    if (r.isVisibleText() && area.contains(r.bounds.centre())) out.push_back(r);
  }
  return out;
}

std::vector<DrawRecord> RecordingCanvas::ofKind(DrawKind kind) const {
  std::vector<DrawRecord> out;
  for (const DrawRecord& r : m_records) {
    if (r.kind == kind) out.push_back(r);
  }
  return out;
}

std::vector<DrawRecord> RecordingCanvas::fillsOfColour(Colour colour) const {
  std::vector<DrawRecord> out;
  for (const DrawRecord& r : m_records) {
    if (r.kind == DrawKind::FillRect && r.colour == colour) out.push_back(r);
  }
  return out;
}

std::vector<DrawRecord> RecordingCanvas::lines() const {
  std::vector<DrawRecord> out;
  for (const DrawRecord& r : m_records) {
    if (r.kind == DrawKind::Line || r.kind == DrawKind::Polyline) out.push_back(r);
  }
  return out;
}

// Hidden texts are left out. Coordinates are the bounds' top-left, and the colour goes through
// formatRgb.
std::string RecordingCanvas::dump() const {
  std::string out;
  for (const DrawRecord& r : m_records) {
    if (!r.isVisibleText()) continue;
    out += std::to_string(r.bounds.left);
    out += ' ';
    out += std::to_string(r.bounds.top);
    out += ' ';
    out += formatRgb(r.colour);
    out += ' ';
    out += escapeForDump(r.text);
    out += '\n';
  }
  return out;
}

}  // namespace qz
