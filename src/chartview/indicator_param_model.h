#pragma once
// The parameter and colour dialog of a chart indicator ("参数设置,颜色设置", command 33093): its
// parameters with their ranges and defaults, its lines with their colours, and what OK writes —
// the 50 parameter bytes a layout entry keeps for a formula indicator (IndicatorParamData).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "former/former_records.h"
#include "platform/geometry.h"
#include "platform/packed.h"

namespace qz {

class HostServices;

// Bytes 10..59 of a layout entry: the parameter values and the line colours the user chose.
//   0      0 for a built-in indicator, else 1 + the formula's parameter count (0..6)
//   1..24  six values: floats for a formula, 32-bit integers for a built-in indicator (-1 unused)
//   25     0 for a built-in indicator, else 1 + the number of colours kept (0..6)
//   26..49 six colours 0x00BBGGRR as 32-bit integers; -1 keeps that line's own colour
// So a built-in indicator has zero at bytes 10 and 35 of its entry.
struct QZ_PACKED IndicatorParamData {
  static constexpr int kMaxParams = 6;
  static constexpr int kMaxColours = 6;

  uint8_t paramHead = 0;
  unsigned char params[4 * kMaxParams] = {};
  uint8_t colourHead = 0;
  unsigned char colours[4 * kMaxColours] = {};

  bool formula() const { return paramHead != 0; }
  int paramCount() const { return paramHead == 0 ? 0 : std::min(paramHead - 1, kMaxParams); }
  int colourCount() const { return colourHead == 0 ? 0 : std::min(colourHead - 1, kMaxColours); }
  float floatValue(int i) const;
  int32_t intValue(int i) const;
  Colour colour(int i) const;
  void setFloatValue(int i, float v);
  void setIntValue(int i, int32_t v);
  void setColour(int i, Colour c);

  static IndicatorParamData fromBytes(const unsigned char* bytes50);
  void toBytes(unsigned char* bytes50) const;
  friend bool operator==(const IndicatorParamData& a, const IndicatorParamData& b);
};
static_assert(sizeof(IndicatorParamData) == 50);

class IndicatorParamModel {
 public:
  enum class Kind : uint8_t { Formula, Volume, Mike };

  struct Param {
    std::string name;  // UTF-8
    std::string note;
    double minimum = 0;
    double maximum = 0;
    double defaultValue = 0;
    double value = 0;
    bool integral = true;  // range and default are whole numbers: the field takes whole numbers
  };
  struct Line {
    std::string name;
    Colour defaultColour = 0;  // the palette's or the formula's own colour
    Colour colour = kNoColour; // the user's choice; kNoColour = the default
    Colour shown() const { return colour == kNoColour ? defaultColour : colour; }
  };

  // A formula indicator: parameters from the formula's slots (range, default; the current value
  // from `stored` when it holds one inside the range), the lines given with their colours.
  static IndicatorParamModel forFormula(const std::string& name, const FormerCodeHeader& header,
                                        const std::optional<IndicatorParamData>& stored, std::vector<Line> lines);
  // "VOL": the two average periods (0 turns a line off), the lines given with their colours.
  static IndicatorParamModel forVolume(int first, int second, std::vector<Line> lines);
  // "MIKE2": N, with the help text.
  static IndicatorParamModel forMike(int n);

  Kind kind() const { return m_kind; }
  std::string title() const { return m_name + " 参数设置,颜色设置"; }
  const std::string& name() const { return m_name; }
  const std::vector<Param>& params() const { return m_params; }
  const std::vector<Line>& lines() const { return m_lines; }
  // The MIKE explanation behind the help button; empty when there is none.
  const std::string& helpText() const { return m_help; }

  // Keeps `value` inside the parameter's range (whole when the parameter is); the value kept.
  double setValue(size_t index, double value);
  // "缺省": every parameter back to its default, every line to its own colour.
  void restoreDefaults();
  // Asks the host's colour chooser (preset with the colour shown); true when the line changed.
  bool chooseColour(size_t line, HostServices& host);
  void setColour(size_t line, Colour colour);

  // Whether anything differs from the state the dialog opened with.
  bool changed() const;
  // What OK writes into the layout entry: a formula's values and chosen colours, a built-in
  // indicator's values as integers (both heads 0).
  IndicatorParamData paramData() const;
  // The values as whole numbers, for the built-in indicators' parameter text.
  std::vector<int> integerValues() const;
  // The parameter text the chart sets the indicator from: "5PMA;10PMA;" for VOL, else the
  // values separated by ',' ("12,26,9").
  std::string parameterText() const;

 private:
  Kind m_kind = Kind::Formula;
  std::string m_name;
  std::string m_help;
  std::vector<Param> m_params;
  std::vector<Line> m_lines;
  std::vector<double> m_openedValues;
  std::vector<Colour> m_openedColours;

  void markOpened();
};

}  // namespace qz
