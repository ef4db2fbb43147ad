#pragma once
// "Tow", the pagoda line: one block per bar running between two prices, rising or falling, that
// turns colour only when a close leaves the block it refers to. A main-pane indicator without
// parameters; the main pane draws it instead of the bars.
#include "chartview/tech_analysis_obj.h"

namespace qz {

class CTechAnalysisTow : public CTechAnalysisObj {
 public:
  static constexpr uint8_t kRising = 1, kExtended = 2, kTurning = 128;
  // Scaled prices; `link` is a bar index, or for a turning block the price where its colour changes.
  struct Block {
    int32_t first = 0;
    int32_t second = 0;
    int32_t link = 0;
    uint8_t flags = 0;
    friend bool operator==(const Block&, const Block&) = default;
  };

  CTechAnalysisTow();

  std::string_view runtimeClass() const override { return "CTechAnalysisTow"; }
  void clear() override;
  void sizeFor(int n) override;
  void compute(const ChartData& data, int a, int b) override;
  ValueRange valueRange(int a, int b) const override;
  void draw(Canvas& canvas, const IndicatorDrawContext& ctx) const override;
  int drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar, const IndicatorDrawContext& ctx) const override;

  const std::vector<Block>& blocks() const { return m_blocks; }
  // Bars computed so far (a reference outside them stops the computation).
  int computed() const { return m_computed; }

 private:
  std::vector<Block> m_blocks;
  int m_computed = 0;
  double m_divisor = 100;
};

}  // namespace qz
