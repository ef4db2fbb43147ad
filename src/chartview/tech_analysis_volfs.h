#pragma once
// "VOLFS": the minute chart's volume pane, computed here rather than by the formula interpreter:
// one stick per slot, "VOLUP" where the slot closed at or above its open, "VOLDOWN" below, in the
// two volume colours of the palette (rising id 66, falling id 67).
#include "chartview/tech_analysis_obj.h"

namespace qz {

inline constexpr int kIndicatorVolFs = 5003;

class CTechAnalysisVolFs : public CTechAnalysisObj {
 public:
  CTechAnalysisVolFs();

  std::string_view runtimeClass() const override { return "CTechAnalysisVolFs"; }
  void setParamsFromText(std::string_view text) override { (void)text; }
  void compute(const ChartData& data, int a, int b) override;
  ValueRange valueRange(int a, int b) const override;
  void draw(Canvas& canvas, const IndicatorDrawContext& ctx) const override;
  int titleDecimals() const override { return 0; }
  int warmUp() const override { return 0; }

 protected:
  uint32_t lineColourId(int k) const override { return k == 0 ? 66 : 67; }
};

}  // namespace qz
