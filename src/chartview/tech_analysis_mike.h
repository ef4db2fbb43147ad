#pragma once
// "MIKE2": three resistance and three support levels from the N bars before each bar (the bar
// itself excluded), and the close. Drawn over the bars of the main pane without taking part in
// its value range; the six levels of the cursor bar also go to a small side table.
#include <array>

#include "chartview/tech_analysis_obj.h"

namespace qz {

class CTechAnalysisMIKE : public CTechAnalysisObj {
 public:
  static constexpr int kDefaultN = 25;
  enum Line { WeakR, MediumR, StrongR, WeakS, MediumS, StrongS, Close, kLines };

  CTechAnalysisMIKE();

  std::string_view runtimeClass() const override { return "CTechAnalysisMIKE"; }
  void compute(const ChartData& data, int a, int b) override;
  bool joinsRange() const override { return false; }
  ValueRange valueRange(int a, int b) const override {
    (void)a;
    (void)b;
    return {};
  }
  // The side table: corner "项目", rows "初 级", "中 级", "强 力", columns "压力" and "支撑".
  void drawSideTable(Canvas& canvas, const Rect& area, int cursorBar, const IndicatorDrawContext& ctx) const;
  // The six levels (weak to strong resistance, then support) at a bar.
  std::array<float, 6> levelsAt(int bar) const;
};

}  // namespace qz
