#pragma once
// "FenShiTu": the minute chart's main pane, computed here rather than by the formula interpreter:
// the price line (the slot's close over the price divisor) and the average price of the day (the
// running sum of price x volume over the day's volume, restarted at every day of the grid; the
// price itself until the day's first trade). It also draws the previous close as a dotted line
// and a separator before every day but the first. A missing divisor gives no values (" －").
#include "chartview/tech_analysis_obj.h"

namespace qz {

inline constexpr int kIndicatorFenShi = 5002;

class CTechAnalysisFenShi : public CTechAnalysisObj {
 public:
  CTechAnalysisFenShi();

  std::string_view runtimeClass() const override { return "CTechAnalysisFenShi"; }
  void setParamsFromText(std::string_view text) override { (void)text; }
  void compute(const ChartData& data, int a, int b) override;
  ValueRange valueRange(int a, int b) const override;
  void draw(Canvas& canvas, const IndicatorDrawContext& ctx) const override;
  int drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar, const IndicatorDrawContext& ctx) const override;
  int warmUp() const override { return 0; }

 private:
  float m_reference = kNoValue;  // the previous close as a price
  int m_slotsPerDay = 0;
  int m_firstSlot = 0;
};

}  // namespace qz
