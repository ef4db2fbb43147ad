/*
 * Turns compiled formula code into an indicator. The constructor reads the formula header and
 * parameter slots into float values, whole-number parameters, title decimals and reference lines.
 * prepare() then passes the code, the GBK name, colour positions and values to the interpreter and
 * records which outputs are visible. compute() runs the interpreter from the earliest bar not yet
 * computed and advances m_computedTo, which caps every span line() returns, so valueRange() and
 * draw() only see computed bars. A change of parameters or saved colours calls prepare() again,
 * and that resets m_computedTo to 0 so the next compute starts from bar 0.
 */
#include "chartview/tech_obj_former.h"

#include <algorithm>
#include <cmath>

#include "app/sys_control.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {
// Line styles of the formula language.
constexpr int32_t kStyleStick = 0, kStyleColourStick = 1, kStyleVolStick = 2, kStyleCrossDot = 3, kStyleCircleDot = 4,
                  kStylePointDot = 5, kStyleLineStick = 8;
}  // namespace

CTechObjFormer::CTechObjFormer(FormerCode code, std::string name, int number, const CSysControl& colours)
    : CTechAnalysisObj(std::move(name), number), m_code(std::move(code)), m_colours(colours) {
  const FormerCodeHeader h = m_code.header();
  const auto slots = m_code.params();
  // Only the first six slots are read. m_paramCount ends one past the last named slot, while
  // m_params gets one entry per named slot; unnamed slots keep their raw value in m_values.
  for (size_t i = 0; i < 6; ++i) {
    m_values[i] = slots[i].value;
    if (!slots[i].nameView().empty()) {
      m_paramCount = static_cast<int>(i) + 1;
      // A slot still holding kFormerInvalid takes its default. The rounded copy is only for the
      // warm-up, e.g. 12.6 becomes 13 while the interpreter keeps 12.6.
      const float v = slots[i].value == kFormerInvalid ? slots[i].defaultValue : slots[i].value;
      m_values[i] = v;
      m_params.push_back(static_cast<int>(std::lround(v)));
    }
  }
  m_mainChart = h.overlay != 0;
  // A digit character gives the decimals directly ('2' gives 2). 'P' keeps the -1 from the member
  // initialiser. Any other character gives -1 on the main chart and kDecimalsByRange in a
  // sub-pane.
  if (h.decimals >= '0' && h.decimals <= '9') m_decimals = h.decimals - '0';
  else if (h.decimals != 'P') m_decimals = m_mainChart ? -1 : kDecimalsByRange;
  // Horizontal reference lines: evenly spaced between a minimum and a maximum, or explicit values.
  if (h.evenLineCount >= 1 && h.evenLineCount <= 7) {
    const float lo = h.lineValues[0], hi = h.lineValues[1];
    const int n = h.evenLineCount;
    // Example: lo 20, hi 80, n 3 gives 20, 50, 80. With n 1 only lo is used, which also avoids
    // dividing by n - 1 = 0.
    for (int i = 0; i < n; ++i) m_refLines.push_back(n == 1 ? lo : lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(n - 1));
  } else {
    // At most seven explicit values are taken, whatever count the header gives.
    for (int i = 0; i < std::min<int>(h.lineValueCount, 7); ++i) m_refLines.push_back(h.lineValues[i]);
  }
  m_paramText = paramsText();
  prepare();
}

void CTechObjFormer::prepare() {
  FormerColourSetup setup;
  const uint16_t first = m_colours.position(colour_id::kIndicatorLine);
  // kNoPosition is passed on as -1, and the same is done for the two volume positions.
  setup.firstPosition = first == kNoPosition ? -1 : first;
  const uint16_t up = m_colours.position(0x43), down = m_colours.position(0x42);
  setup.volFsPositions = {up == kNoPosition ? -1 : up, down == kNoPosition ? -1 : down};
  setup.savedColours = m_saved;
  // When preparing fails, the visible list stays empty, so lineCount() is 0 and compute() returns
  // at once.
  m_prepared = m_interp.prepare(m_code, utf8ToGbk(m_name), setup, m_values);
  m_visible.clear();
  m_lineNames.clear();
  if (!m_prepared) return;
  const auto& outs = m_interp.outputs();
  for (size_t i = 0; i < outs.size(); ++i) {
    // Hidden outputs are skipped, so visible line k is output m_visible[k]. Every per-line lookup
    // below goes through this mapping.
    if (outs[i].kind & kOutHidden) continue;
    m_visible.push_back(i);
    m_lineNames.push_back(outs[i].name.empty() ? std::string() : gbkToUtf8(outs[i].name));
  }
  // The new setup invalidates every computed bar, so the next compute() starts at 0.
  m_computedTo = 0;
}

void CTechObjFormer::clear() {
  CTechAnalysisObj::clear();
  // After the base data is cleared, the lines must be computed again from bar 0.
  m_computedTo = 0;
}

void CTechObjFormer::setParamsFromText(std::string_view text) {
  // The interpreter takes the values as they are; the whole numbers only serve the warm-up.
  const std::vector<float> values = numbersOf(text);
  // Only as many numbers as named parameters are taken. Extra numbers are ignored, and missing
  // ones leave the old values, yet the text is stored as given.
  for (size_t i = 0; i < m_params.size() && i < values.size(); ++i) {
    m_values[i] = values[i];
    m_params[i] = static_cast<int>(std::lround(values[i]));
  }
  m_paramText = std::string(text);
  prepare();
}

std::vector<float> CTechObjFormer::paramFloats() const {
  // One value per named parameter, taken from the front of m_values, at most six.
  return {m_values.begin(), m_values.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(m_params.size(), 6))};
}

std::string CTechObjFormer::paramsText() const {
  std::string out;
  for (float v : paramFloats()) out += (out.empty() ? "" : ",") + paramNumberText(v);
  return out;
}

void CTechObjFormer::setParamFloats(const std::vector<float>& values) {
  std::string text;
  // Going through the text path keeps the stored text, the values and the whole numbers in step.
  for (float v : values) text += (text.empty() ? "" : ",") + paramNumberText(v);
  setParamsFromText(text);
}

void CTechObjFormer::setSavedColours(std::vector<int32_t> colours) {
  m_saved = std::move(colours);
  prepare();
}

void CTechObjFormer::sizeFor(int n) {
  // A shorter series pulls m_computedTo back so line() never covers more than n bars. A longer one
  // keeps it, and compute() extends from there.
  if (n < m_computedTo) m_computedTo = std::max(n, 0);
  m_bars = std::max(n, 0);
  if (n <= 0) m_range = ValueRange{};
}

void CTechObjFormer::compute(const ChartData& data, int a, int b) {
  if (!m_prepared) return;
  b = std::min(b, data.size());
  // a is pulled back to the end of what is computed. Example: a 500, m_computedTo 480, b 510
  // computes bars 480..510. The result is clamped into [0, b].
  a = std::clamp(std::min(a, m_computedTo), 0, b);
  if (a >= b) return;
  FormerInput input;
  input.legs[0] = &data.columns;
  // The extra legs are wired only when both leg series exist and match the main series in length;
  // otherwise only leg 0 is set.
  if (data.legA.size() == data.columns.size() && data.legB.size() == data.columns.size() && data.legA.size() > 0) {
    input.legs[1] = &data.legA;
    input.legs[2] = &data.legB;
    input.legs[3] = &data.columns;
  }
  input.quotes[4] = data.auxQuotes[0];
  input.quotes[5] = data.auxQuotes[1];
  input.tickChart = data.tickMode;
  // From the first changed bar: the interpreter itself goes back further for the calls that
  // rewrite earlier bars (BACKSET, the zigzag family).
  if (m_interp.calculate(input, static_cast<size_t>(a), static_cast<size_t>(b)) != 0) m_computedTo = b;
}

std::span<const float> CTechObjFormer::line(int k) const {
  if (k < 0 || k >= lineCount()) return {};
  const auto& v = m_interp.values(m_visible[static_cast<size_t>(k)]);
  // Trimmed to m_computedTo, so after a failed calculate the bars it should have filled stay
  // hidden.
  return std::span<const float>(v.data(), std::min(v.size(), static_cast<size_t>(m_computedTo)));
}

std::string CTechObjFormer::lineName(int k) const {
  // An output without a name falls back to the base class naming.
  if (k >= 0 && k < static_cast<int>(m_lineNames.size()) && !m_lineNames[static_cast<size_t>(k)].empty())
    return m_lineNames[static_cast<size_t>(k)];
  return CTechAnalysisObj::lineName(k);
}

Colour CTechObjFormer::lineColour(int k, const CSysControl& colours) const {
  if (k < 0 || k >= lineCount()) return colours.colour(colour_id::kFallback);
  const FormerOutputDescriptor& d = m_interp.outputs()[m_visible[static_cast<size_t>(k)]];
  // Order of choice: an explicit colour attribute, then a non-empty entry at the output's colour
  // slot, then the indicator line colours offset by the visible index.
  if ((d.attrFlags & kAttrColour) && d.colour != -1) return static_cast<Colour>(d.colour);
  if (d.colourSlot >= 0) {
    const Colour c = colours.colourAt(static_cast<size_t>(d.colourSlot));
    if (c != kNoColour) return c;
  }
  return colours.colour(colour_id::kIndicatorLine + static_cast<uint32_t>(k));
}

int32_t CTechObjFormer::styleOf(int k) const {
  const FormerOutputDescriptor& d = m_interp.outputs()[m_visible[static_cast<size_t>(k)]];
  // -1 when the output sets no style, which draw() renders as a plain line.
  return (d.attrFlags & kAttrStyle) ? d.style : -1;
}

int CTechObjFormer::warmUp() const {
  int w = CTechAnalysisObj::warmUp();
  if (m_prepared)
    for (const auto& st : m_interp.program().statements) w = std::max(w, st.warmUp);
  return w;
}

ValueRange CTechObjFormer::valueRange(int a, int b) const {
  ValueRange r;
  for (int k = 0; k < lineCount(); ++k) {
    const FormerOutputDescriptor& d = m_interp.outputs()[m_visible[static_cast<size_t>(k)]];
    // Drawing outputs are left out of the range, so their records never stretch the scale.
    if (d.kind & kOutDrawing) continue;
    const auto values = line(k);
    const int end = std::min(b, static_cast<int>(values.size()));
    for (int i = std::max(a, 0); i < end; ++i) r.add(values[static_cast<size_t>(i)]);
    const int32_t style = styleOf(k);
    // Sticks stand on zero, so zero belongs to the range.
    if (!r.empty() && (style == kStyleStick || style == kStyleColourStick || style == kStyleVolStick ||
                       style == kStyleLineStick))
      r.add(0);
  }
  // Bounds the interpreter reports are added after all lines.
  for (float y : m_interp.yBounds()) r.add(y);
  r.openFlat();
  return r;
}

void CTechObjFormer::draw(Canvas& canvas, const IndicatorDrawContext& ctx) const {
  // With no usable scale nothing is drawn, not even the reference lines.
  if (!ctx.scale.usable()) return;
  drawReferenceLines(canvas, ctx);
  const PaneScale& s = ctx.scale;
  const CSysControl& c = *ctx.colours;
  const int zero = s.yOf(0);
  for (int k = 0; k < lineCount(); ++k) {
    const FormerOutputDescriptor& d = m_interp.outputs()[m_visible[static_cast<size_t>(k)]];
    const auto values = line(k);
    const Colour colour = lineColour(k, c);
    // A thickness is used only from 1 to 9; anything else draws 1 pixel wide.
    const int width = (d.attrFlags & kAttrThickness) && d.thickness > 0 && d.thickness < 10 ? d.thickness : 1;
    const int end = std::min(s.loopEnd(), static_cast<int>(values.size()));
    if (d.kind & kOutDrawing) {
      // STICKLINE records: a bar between two prices.
      const auto& recs = m_interp.records(m_visible[static_cast<size_t>(k)]);
      // The bar index also indexes the records, and it stops at whichever of the values or the
      // records ends first.
      for (int i = s.loopBegin(); i < end && i < static_cast<int>(recs.size()); ++i) {
        const FormerDrawRecord& r = recs[static_cast<size_t>(i)];
        if ((r.flag & 0x0F) != 1 || (r.flag & 0x10) == 0) continue;
        const int x = s.xOf(i);
        int y1 = s.yOf(r.price()), y2 = s.yOf(r.price2());
        // Whichever price is higher, the rectangle runs from the smaller y to the larger one and
        // is at least one pixel wide.
        if (y1 > y2) std::swap(y1, y2);
        canvas.fillRect(Rect{x - ctx.bodyWidth / 2, y1, x - ctx.bodyWidth / 2 + std::max(ctx.bodyWidth, 1), y2 + 1}, colour);
      }
      continue;
    }
    const int32_t style = styleOf(k);
    switch (style) {
      case kStyleStick:
      case kStyleColourStick:
      case kStyleLineStick:
        for (int i = s.loopBegin(); i < end; ++i) {
          const float v = values[static_cast<size_t>(i)];
          if (v == kNoValue) continue;
          // Coloured sticks pick one of two system colours by sign, and zero counts with the
          // positive values.
          const Colour col = style == kStyleColourStick ? c.colour(v >= 0 ? 0x0b : 0x0c) : colour;
          const int x = s.xOf(i);
          vLine(canvas, x, zero, s.yOf(v), col);
        }
        // LINESTICK draws the sticks first and then the line over them.
        if (style == kStyleLineStick) drawLine(canvas, ctx, values, Pen{colour, width});
        break;
      case kStyleVolStick: {
        const int half = ctx.bodyWidth / 2;
        for (int i = s.loopBegin(); i < end; ++i) {
          const float v = values[static_cast<size_t>(i)];
          if (v == kNoValue) continue;
          const KLineBar& bar = ctx.data->bars[static_cast<size_t>(i)];
          const int x = s.xOf(i), top = s.yOf(v);
          // The body runs from the value down to the zero line, and capping top at zero - 1 keeps
          // it at least one pixel tall. Its colour follows the chart bar at the same index.
          const Rect body{x - half, std::min(top, zero - 1), x - half + std::max(ctx.bodyWidth, 1), zero};
          if (bar.close >= bar.open) {
            // Bars closing at or above the open are filled only when the body is at most 2 pixels
            // wide; wider ones are drawn hollow.
            if (ctx.bodyWidth <= 2) canvas.fillRect(body, c.colour(0x42));
            else canvas.frameRect(body, Pen{c.colour(0x42), 1});
          } else {
            canvas.fillRect(body, c.colour(0x43));
          }
        }
        break;
      }
      case kStyleCrossDot:
      case kStyleCircleDot:
      case kStylePointDot:
        for (int i = s.loopBegin(); i < end; ++i) {
          const float v = values[static_cast<size_t>(i)];
          if (v == kNoValue) continue;
          const Point p{s.xOf(i), s.yOf(v)};
          // A point is a 2-pixel square, a circle a 5-pixel ellipse, and a cross two 5-pixel
          // strokes.
          if (style == kStylePointDot) canvas.fillRect(Rect{p.x - 1, p.y - 1, p.x + 1, p.y + 1}, colour);
          else if (style == kStyleCircleDot) canvas.ellipse(Rect{p.x - 2, p.y - 2, p.x + 3, p.y + 3}, Pen{colour, 1});
          else {
            canvas.line(Point{p.x - 2, p.y}, Point{p.x + 3, p.y}, Pen{colour, 1});
            canvas.line(Point{p.x, p.y - 2}, Point{p.x, p.y + 3}, Pen{colour, 1});
          }
        }
        break;
      default:
        // Any other style, including -1 from styleOf, is drawn as a connected line.
        drawLine(canvas, ctx, values, Pen{colour, width});
        break;
    }
  }
}

}  // namespace qz
