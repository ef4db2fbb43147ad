#pragma once
// An indicator whose lines come from a compiled formula: the interpreter is prepared once with the
// formula's current parameters and then computes from the first changed bar on, so a live quote
// costs one step per function. Lines are the formula's visible outputs, drawn in their styles
// (line, sticks, coloured sticks, volume sticks, dots) and colours.
#include <memory>
#include <optional>

#include "chartview/tech_analysis_obj.h"
#include "former/former_interpreter.h"
#include "former/former_store.h"

namespace qz {

class CTechObjFormer : public CTechAnalysisObj {
 public:
  // `number` is the formula's index in the store; `name` its name (UTF-8 of the GBK name).
  CTechObjFormer(FormerCode code, std::string name, int number, const CSysControl& colours);

  std::string_view runtimeClass() const override { return "CTechObjFormer"; }
  void clear() override;
  void setParamsFromText(std::string_view text) override;
  std::string paramsText() const override;
  std::vector<float> paramFloats() const override;
  void setParamFloats(const std::vector<float>& values) override;
  void sizeFor(int n) override;
  void compute(const ChartData& data, int a, int b) override;
  ValueRange valueRange(int a, int b) const override;
  void draw(Canvas& canvas, const IndicatorDrawContext& ctx) const override;
  int warmUp() const override;
  int titleDecimals() const override { return m_decimals; }

  int lineCount() const override { return static_cast<int>(m_visible.size()); }
  std::span<const float> line(int k) const override;
  std::string lineName(int k) const override;
  Colour lineColour(int k, const CSysControl& colours) const override;

  bool prepared() const { return m_prepared; }
  // The formula's six parameter values as the interpreter uses them.
  const std::array<float, 6>& paramValues() const { return m_values; }
  // Colours saved with the chart (-1: the automatic one), one per visible line.
  void setSavedColours(std::vector<int32_t> colours);
  const std::vector<int32_t>& savedColours() const { return m_saved; }
  const FormerCode& code() const { return m_code; }

 private:
  void prepare();
  int32_t styleOf(int k) const;

  FormerCode m_code;
  const CSysControl& m_colours;
  FormerInterpreter m_interp;
  bool m_prepared = false;
  int m_paramCount = 0;
  std::array<float, 6> m_values{};
  std::vector<int32_t> m_saved;
  std::vector<size_t> m_visible;  // output index of each visible line
  int m_decimals = -1;
  int m_computedTo = 0;
};

}  // namespace qz
