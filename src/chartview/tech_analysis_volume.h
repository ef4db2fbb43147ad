#pragma once
// "VOL": the volume bars of the series (hollow rising, filled falling) with two moving averages of
// the volume (parameters 5 and 10, parameter text "5PMA;10PMA"). "VOLTICK" is the tick chart's
// form: one line per tick from its deal volume down to zero, no averages. For futures whose bars
// carry the open interest ("VOL成交持仓指标") it also draws that as a line on a scale of its own
// (the visible bars' lowest to highest open interest over the pane's height), titled "持仓".
#include "chartview/tech_analysis_obj.h"

namespace qz {

class CTechAnalysisVolume : public CTechAnalysisObj {
 public:
  explicit CTechAnalysisVolume(bool tickMode = false);

  std::string_view runtimeClass() const override { return "CTechAnalysisVolume"; }
  // A first value of 0 means no lines, a second value of 0 one line.
  void setParamsFromText(std::string_view text) override;
  std::string paramsText() const override;
  void sizeFor(int n) override;
  ValueRange valueRange(int a, int b) const override;
  void compute(const ChartData& data, int a, int b) override;
  void draw(Canvas& canvas, const IndicatorDrawContext& ctx) const override;
  int titleDecimals() const override { return 0; }
  int drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar, const IndicatorDrawContext& ctx) const override;
  // Whether the series computed last carries the open interest (futures, market flags bit 2).
  bool showsOpenInterest() const { return m_showsOpenInterest; }
  bool drawsOwnScale() const override { return m_showsOpenInterest; }
  std::span<const float> openInterest() const { return m_openInterest; }
  bool tickMode() const { return m_tickMode; }
  // Direction letters of the ticks ('S' at the ask: rising, 'B' at the bid: falling, '-' neutral),
  // when the chart has them.
  void setTickDirections(std::vector<char> directions) { m_directions = std::move(directions); }

 protected:
  uint32_t lineColourId(int k) const override;

 private:
  void applyLineCount();

  Colour openInterestColour(const CSysControl& colours) const;

  bool m_tickMode = false;
  bool m_showsOpenInterest = false;
  std::vector<float> m_volume;  // the bars' volumes (display units)
  std::vector<float> m_openInterest;  // lots; no value where a bar has none
  std::vector<uint8_t> m_rising;
  std::vector<char> m_directions;
};

}  // namespace qz
