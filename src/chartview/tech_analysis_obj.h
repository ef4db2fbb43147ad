#pragma once
// The indicator base of the chart: a named object with integer parameters and one value array
// per line (kNoValue for a bar without value), drawn in a pane over the visible bars. Volume,
// MIKE and the pagoda line are computed here in code; every other indicator is a formula
// (CTechObjFormer).
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chartview/bar_geometry.h"
#include "chartview/chart_data.h"
#include "platform/canvas.h"

namespace qz {

class CSysControl;

// Indicator numbers of the built-in indicators (formula numbers are below the formula count).
inline constexpr int kIndicatorTow = 5000;
inline constexpr int kIndicatorVolume = 5001;
inline constexpr int kIndicatorMike = 5004;

// What a pane hands an indicator for drawing.
// What titleDecimals() answers for values written with as many places as their range needs.
inline constexpr int kDecimalsByRange = -2;

struct IndicatorDrawContext {
  const ChartData* data = nullptr;
  const CSysControl* colours = nullptr;
  PaneScale scale;
  int bodyWidth = 1;
  // The places of the pane's value range (decimalsForRange), for indicators without fixed ones.
  int rangeDecimals = 2;
};

class CTechAnalysisObj {
 public:
  CTechAnalysisObj(std::string name, int number);
  virtual ~CTechAnalysisObj() = default;
  CTechAnalysisObj(const CTechAnalysisObj&) = delete;
  CTechAnalysisObj& operator=(const CTechAnalysisObj&) = delete;

  virtual std::string_view runtimeClass() const { return "CTechAnalysisObj"; }
  // Frees the lines and reference lines and resets the range.
  virtual void clear();
  // Takes the integers of `text` (any non-digits separate them), as many as the indicator has.
  virtual void setParamsFromText(std::string_view text);
  // The parameter dialog: 0 when there is none (a dialog front end answers otherwise).
  virtual int paramDialog() { return 0; }
  // Every line to n values, keeping the old ones; n <= 0 frees them and resets the range.
  virtual void sizeFor(int n);
  // The name and the line values at the cursor bar, from `at` on; returns the x after the text.
  virtual int drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar, const IndicatorDrawContext& ctx) const;
  // Max and min over every line on bars [a, b), bars without value left out; a flat range is opened.
  virtual ValueRange valueRange(int a, int b) const;
  // Bars needed before the first value: the largest parameter.
  virtual int warmUp() const;
  // Computes bars [a, b); the base computes nothing.
  virtual void compute(const ChartData& data, int a, int b) {
    (void)data;
    (void)a;
    (void)b;
  }
  // Reference lines, then each line as a polyline in its colour, over the visible bars.
  virtual void draw(Canvas& canvas, const IndicatorDrawContext& ctx) const;
  // Whether the pane's value range takes this indicator (MIKE does not).
  virtual bool joinsRange() const { return true; }
  // Whether it draws on a scale of its own besides the pane's (a change of one bar may then move
  // all it drew).
  virtual bool drawsOwnScale() const { return false; }
  // The parameter text the values would be written back as ("5,10,20").
  virtual std::string paramsText() const;
  // The parameter values as numbers: a formula keeps fractions, the built-in ones are whole.
  virtual std::vector<float> paramFloats() const;
  // Sets the values from numbers (a layout entry); whole-number indicators round them.
  virtual void setParamFloats(const std::vector<float>& values);
  // The numbers of a parameter text: digits with an optional fraction, anything else separating.
  static std::vector<float> numbersOf(std::string_view text);
  // A parameter value as the title and the texts show it ("12", "0.5").
  static std::string paramNumberText(float value);

  const std::string& name() const { return m_name; }
  int number() const { return m_number; }
  uint32_t kind() const { return m_kind; }
  void setKind(uint32_t kind) { m_kind = kind; }
  bool mainChart() const { return m_mainChart; }
  void setMainChart(bool on) { m_mainChart = on; }
  const std::vector<int>& params() const { return m_params; }
  void setParams(const std::vector<int>& values);
  const std::string& paramText() const { return m_paramText; }
  int barsSized() const { return m_bars; }
  const ValueRange& range() const { return m_range; }
  virtual int lineCount() const { return static_cast<int>(m_lines.size()); }
  virtual std::span<const float> line(int k) const;
  virtual std::string lineName(int k) const;
  virtual Colour lineColour(int k, const CSysControl& colours) const;
  const std::vector<float>& referenceLines() const { return m_refLines; }
  // Decimals of the title values; -1 takes the instrument's, kDecimalsByRange the value range's.
  virtual int titleDecimals() const { return -1; }

 protected:
  // The palette id of line k: indicator line colours start at 49 + k.
  virtual uint32_t lineColourId(int k) const;
  void setLineCount(int n);
  std::vector<float>& lineRef(int k) { return m_lines[static_cast<size_t>(k)]; }
  void drawLine(Canvas& canvas, const IndicatorDrawContext& ctx, std::span<const float> values, const Pen& pen) const;
  void drawReferenceLines(Canvas& canvas, const IndicatorDrawContext& ctx) const;

  uint32_t m_kind = 0;
  std::string m_name;
  int m_number = 0;
  std::vector<int> m_params;
  std::string m_paramText;
  std::vector<std::vector<float>> m_lines;
  std::vector<std::string> m_lineNames;
  std::vector<float> m_refLines;
  int m_bars = 0;
  ValueRange m_range;
  bool m_mainChart = false;
};

// Solid 1-pixel vertical and horizontal lines drawn as thin rectangles (cheaper than strokes);
// like lines they leave out their far end.
inline void vLine(Canvas& canvas, int x, int y1, int y2, Colour colour) {
  canvas.fillRect(Rect{x, std::min(y1, y2), x + 1, std::max(y1, y2)}, colour);
}
inline void hLine(Canvas& canvas, int x1, int x2, int y, Colour colour) {
  canvas.fillRect(Rect{std::min(x1, x2), y, std::max(x1, x2), y + 1}, colour);
}

// "%.*f" of a value, or "--" for a bar without value.
std::string indicatorValueText(double value, int decimals);
// Places enough to tell the values of a range apart: 2 when its largest magnitude is 1 or more,
// two more than its leading zeros below that (0.0051 -> 5: "0.00510"), at most 6.
int decimalsForRange(double min, double max);
// Places that write every multiple of an axis step exactly (0.025 -> 3, 2.5 -> 1), at most 6.
int decimalsOfStep(double step);

}  // namespace qz
