/*
 * Base of the chart's indicators. It owns one float vector per line, sized to the bar count by
 * sizeFor, with kNoValue marking bars that have no value, plus the integer parameters and the text
 * they came from. Subclasses fill the lines in compute, and valueRange, drawTitle and draw read
 * them back through line(). The free helpers choose decimals and format values for those titles
 * and scales. Parameters arrive either as text, parsed by numbersOf, or as numbers, and each path
 * rewrites m_paramText.
 */
#include "chartview/tech_analysis_obj.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/sys_control.h"

namespace qz {

CTechAnalysisObj::CTechAnalysisObj(std::string name, int number) : m_name(std::move(name)), m_number(number) {}

// The lines themselves are dropped, not only their values, so line() returns empty spans until
// setLineCount runs again.
void CTechAnalysisObj::clear() {
  m_lines.clear();
  m_lineNames.clear();
  m_refLines.clear();
  m_bars = 0;
  m_range = ValueRange{};
}

// Every run of digits is one value and any other character separates values, so signs are lost;
// e.g. "MA(5,10,0.5)" gives 5, 10 and 0.5, and "-3" gives 3.
std::vector<float> CTechAnalysisObj::numbersOf(std::string_view text) {
  std::vector<float> values;
  size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    double v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Digits stop counting once the value reaches a million, so "12345678" reads as 1234567.
      if (v < 1000000) v = v * 10 + (text[i] - '0');
      ++i;
    }
    // A fraction belongs to the number: "0.5" is one value, not 0 and 5.
    if (i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      double scale = 0.1;
      for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, scale /= 10)
        v += (text[i] - '0') * scale;
    }
    values.push_back(static_cast<float>(v));
  }
  return values;
}

std::string CTechAnalysisObj::paramNumberText(float value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
  return buf;
}

void CTechAnalysisObj::setParamsFromText(std::string_view text) {
  const std::vector<float> values = numbersOf(text);
  // Values are rounded to whole numbers. Extra values are dropped and missing ones keep the old
  // parameter, while the text is stored exactly as given.
  for (size_t k = 0; k < m_params.size() && k < values.size(); ++k) m_params[k] = static_cast<int>(std::lround(values[k]));
  m_paramText = std::string(text);
}

std::vector<float> CTechAnalysisObj::paramFloats() const { return {m_params.begin(), m_params.end()}; }

void CTechAnalysisObj::setParamFloats(const std::vector<float>& values) {
  std::vector<int> whole;
  for (float v : values) whole.push_back(static_cast<int>(std::lround(v)));
  setParams(whole);
  // Re-parsing the text just written by setParams goes through the virtual setParamsFromText, so a
  // subclass that reads text itself sees the new parameters.
  setParamsFromText(m_paramText);
}

void CTechAnalysisObj::setParams(const std::vector<int>& values) {
  for (size_t k = 0; k < m_params.size() && k < values.size(); ++k) m_params[k] = values[k];
  m_paramText = paramsText();
}

std::string CTechAnalysisObj::paramsText() const {
  std::string out;
  for (size_t k = 0; k < m_params.size(); ++k) {
    if (k) out += ',';
    out += std::to_string(m_params[k]);
  }
  return out;
}

void CTechAnalysisObj::sizeFor(int n) {
  if (n <= 0) {
    // Swapping with an empty vector frees the memory, which clear() alone would keep.
    for (auto& l : m_lines) std::vector<float>().swap(l);
    m_bars = 0;
    m_range = ValueRange{};
    return;
  }
  // Growing keeps the existing values and pads with kNoValue; shrinking truncates.
  for (auto& l : m_lines) l.resize(static_cast<size_t>(n), kNoValue);
  m_bars = n;
}

void CTechAnalysisObj::setLineCount(int n) {
  m_lines.resize(static_cast<size_t>(std::max(n, 0)));
  // New lines are sized to the current bar count, so every line keeps the same length.
  for (auto& l : m_lines) l.resize(static_cast<size_t>(m_bars), kNoValue);
}

std::span<const float> CTechAnalysisObj::line(int k) const {
  // An unknown line index gives an empty span, which the draw and title loops treat as nothing to
  // show.
  if (k < 0 || k >= static_cast<int>(m_lines.size())) return {};
  return m_lines[static_cast<size_t>(k)];
}

std::string CTechAnalysisObj::lineName(int k) const {
  if (k >= 0 && k < static_cast<int>(m_lineNames.size())) return m_lineNames[static_cast<size_t>(k)];
  // Unnamed lines are numbered from 1 after the indicator's name, e.g. line index 1 of "ABC" gives
  // "ABC2".
  return m_name + std::to_string(k + 1);
}

// Line k takes the k-th colour id after kIndicatorLine, so line colours use consecutive ids.
uint32_t CTechAnalysisObj::lineColourId(int k) const { return colour_id::kIndicatorLine + static_cast<uint32_t>(k); }

Colour CTechAnalysisObj::lineColour(int k, const CSysControl& colours) const { return colours.colour(lineColourId(k)); }

ValueRange CTechAnalysisObj::valueRange(int a, int b) const {
  ValueRange r;
  for (int k = 0; k < lineCount(); ++k) {
    const auto values = line(k);
    // Each line is read only as far as it reaches, and a negative a starts at 0.
    const int end = std::min(b, static_cast<int>(values.size()));
    for (int i = std::max(a, 0); i < end; ++i) r.add(values[static_cast<size_t>(i)]);
  }
  r.openFlat();
  return r;
}

int CTechAnalysisObj::warmUp() const {
  int w = 0;
  // This is the largest parameter, e.g. 5, 10 and 20 give 20.
  for (int p : m_params) w = std::max(w, p);
  return w;
}

std::string indicatorValueText(double value, int decimals) {
  // Values at or above kNoValue count as the no-value mark.
  if (value >= kNoValue) return "--";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 6), value);
  // A small negative value that rounds to zero is zero, not "-0.00".
  if (buf[0] == '-' && std::strspn(buf + 1, "0.") == std::strlen(buf + 1)) return buf + 1;
  return buf;
}

int decimalsForRange(double min, double max) {
  const double magnitude = std::max(std::fabs(min), std::fabs(max));
  // Magnitudes of 1 or more, zero, or not finite keep 2 decimals.
  if (!std::isfinite(magnitude) || magnitude >= 1 || magnitude <= 0) return 2;
  // The result is two decimals plus the leading zeros after the point: 0.05 gives 2 + ceil(1.301)
  // = 4 and 0.5 gives 3, and the epsilon keeps exact powers such as 0.1 at 2 + 1 = 3.
  return std::min(6, 2 + static_cast<int>(std::ceil(-std::log10(magnitude) - 1e-9)));
}

int decimalsOfStep(double step) {
  step = std::fabs(step);
  if (!std::isfinite(step) || step <= 0) return 0;
  for (int d = 0; d < 6; ++d) {
    const double scaled = step * std::pow(10.0, d);
    // The first power of ten that makes the step whole, within a relative tolerance, gives its
    // decimals: 0.25 gives 2 and 5 gives 0.
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(scaled, 1.0)) return d;
  }
  return 6;
}

int CTechAnalysisObj::drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar,
                                const IndicatorDrawContext& ctx) const {
  const CSysControl& colours = *ctx.colours;
  int x = at.x;
  const auto put = [&](const std::string& text, Colour colour) {
    // Once a piece would start at or past right, it and every later piece are skipped.
    if (x >= right) return;
    canvas.setTextColour(colour);
    canvas.text(Point{x, at.y}, text);
    x += canvas.textExtent(text).cx + 6;
  };
  std::string head = m_name;
  const std::vector<float> values = paramFloats();
  if (!values.empty()) {
    head += '(';
    // Parameters print with %g, so 5 shows as "5" and 0.5 as "0.5".
    for (size_t k = 0; k < values.size(); ++k) head += (k ? "," : "") + paramNumberText(values[k]);
    head += ')';
  }
  put(head, colours.colour(colour_id::kLevel));
  // A fixed titleDecimals wins, kDecimalsByRange takes the scale's decimals, and any other
  // negative value takes the data's decimals.
  const int decimals = titleDecimals() >= 0                 ? titleDecimals()
                       : titleDecimals() == kDecimalsByRange ? ctx.rangeDecimals
                                                             : ctx.data->decimals;
  for (int k = 0; k < lineCount(); ++k) {
    const auto values = line(k);
    if (values.empty()) continue;
    // Without a cursor, or past a line's end, the title shows that line's last value.
    const int bar = cursorBar >= 0 && cursorBar < static_cast<int>(values.size()) ? cursorBar
                                                                                  : static_cast<int>(values.size()) - 1;
    put(lineName(k) + ":" + indicatorValueText(values[static_cast<size_t>(bar)], decimals), lineColour(k, colours));
  }
  return x;
}

void CTechAnalysisObj::drawLine(Canvas& canvas, const IndicatorDrawContext& ctx, std::span<const float> values,
                                const Pen& pen) const {
  const PaneScale& s = ctx.scale;
  std::vector<Point> run;
  run.reserve(static_cast<size_t>(std::max(s.count, 0)) + 1);
  const int end = std::min(s.loopEnd(), static_cast<int>(values.size()));
  // Points are gathered into runs between kNoValue gaps; a run of one point is drawn as a single
  // pixel.
  const auto flush = [&] {
    if (run.size() >= 2) canvas.polyline(run, pen);
    else if (run.size() == 1) canvas.setPixel(run[0], pen.colour);
    run.clear();
  };
  int lastX = -1000000;
  for (int i = s.loopBegin(); i < end; ++i) {
    const float v = values[static_cast<size_t>(i)];
    if (v == kNoValue) {
      flush();
      continue;
    }
    const Point p{s.xOf(i), s.yOf(v)};
    // Several bars on one pixel column: keep the column's first and last point only.
    if (p.x == lastX && run.size() >= 2 && run[run.size() - 2].x == p.x) run.back() = p;
    else run.push_back(p);
    lastX = p.x;
  }
  flush();
}

void CTechAnalysisObj::drawReferenceLines(Canvas& canvas, const IndicatorDrawContext& ctx) const {
  const Pen pen{ctx.colours->colour(colour_id::kReferenceLine), 1, PenStyle::Dot};
  for (float v : m_refLines) {
    // Reference values outside the pane's range are skipped rather than drawn at the edge.
    if (v > ctx.scale.range.max || v < ctx.scale.range.min) continue;
    const int y = ctx.scale.yOf(v);
    canvas.line(Point{ctx.scale.plot.left, y}, Point{ctx.scale.plot.right, y}, pen);
  }
}

void CTechAnalysisObj::draw(Canvas& canvas, const IndicatorDrawContext& ctx) const {
  if (!ctx.scale.usable()) return;
  // Reference lines go first so the indicator lines paint over them.
  drawReferenceLines(canvas, ctx);
  for (int k = 0; k < lineCount(); ++k) drawLine(canvas, ctx, line(k), Pen{lineColour(k, *ctx.colours), 1});
}

}  // namespace qz
