/*
 * Computes the MIKE2 levels from a window of N bars before each bar and draws the cursor bar's
 * levels as a small table. compute fills seven lines in the Line order. levelsAt reads the first
 * six back, and drawSideTable lays them out with resistance beside support for each strength.
 */
#include "chartview/tech_analysis_mike.h"

#include <algorithm>
#include <climits>

#include "app/sys_control.h"

namespace qz {

CTechAnalysisMIKE::CTechAnalysisMIKE() : CTechAnalysisObj("MIKE2", kIndicatorMike) {
  m_params = {kDefaultN};
  m_paramText = paramsText();
  m_mainChart = true;
  setLineCount(kLines);
  m_lineNames = {"WR", "MR", "SR", "WS", "MS", "SS", "C"};
}

void CTechAnalysisMIKE::compute(const ChartData& data, int a, int b) {
  b = std::min({b, data.size(), m_bars});
  a = std::max(a, 0);
  // A negative N counts as 0. A missing divisor counts as 1, so the levels then stay in the bars'
  // raw integer units.
  const int n = std::max(m_params[0], 0);
  const double div = data.priceDivisor > 0 ? data.priceDivisor : 1;
  for (int i = a; i < b; ++i) {
    const size_t at = static_cast<size_t>(i);
    // With N = 0 no window exists: every bar is before the first value.
    if (n == 0 || i < n) {
      // Bars before the window is full get 0 on all seven lines.
      for (int k = 0; k < kLines; ++k) lineRef(k)[at] = 0;
      continue;
    }
    float typ = 0;
    int32_t hv = INT32_MIN, lv = INT32_MAX;
    for (int j = i - n; j < i; ++j) {
      const KLineBar& bar = data.bars[static_cast<size_t>(j)];
      // Each bar's typical price is (high + low + close) / 3, and these are averaged over the
      // window below.
      typ += static_cast<float>(bar.high + bar.low + bar.close) * 0.33333334f;
      hv = std::max(hv, bar.high);
      lv = std::min(lv, bar.low);
    }
    typ /= static_cast<float>(n);
    const float range = static_cast<float>(hv) - static_cast<float>(lv);
    const auto put = [&](int k, double scaled) { lineRef(k)[at] = static_cast<float>(scaled / div); };
    // For N = 2, bars 12/8/10 and 14/10/12 (high/low/close, divisor 1) give typical 11, high 14,
    // low 8 and range 6, so WR 14, MR 17, SR 20, WS 8, MS 5 and SS 2.
    put(WeakR, 2 * typ - static_cast<float>(lv));
    put(MediumR, typ + range);
    // The strong levels use 64-bit arithmetic so that 2 x high - low cannot overflow the int32
    // prices.
    put(StrongR, 2 * static_cast<int64_t>(hv) - lv);
    put(WeakS, 2 * typ - static_cast<float>(hv));
    put(MediumS, typ - range);
    put(StrongS, 2 * static_cast<int64_t>(lv) - hv);
    put(Close, data.bars[at].close);
  }
}

std::array<float, 6> CTechAnalysisMIKE::levelsAt(int bar) const {
  // It is zero-initialised, so a bar outside a line gives 0 for that level.
  std::array<float, 6> out{};
  for (int k = 0; k < 6; ++k) {
    const auto values = line(k);
    if (bar >= 0 && bar < static_cast<int>(values.size())) out[static_cast<size_t>(k)] = values[static_cast<size_t>(bar)];
  }
  return out;
}

void CTechAnalysisMIKE::drawSideTable(Canvas& canvas, const Rect& area, int cursorBar,
                                      const IndicatorDrawContext& ctx) const {
  if (area.isEmpty()) return;
  const CSysControl& c = *ctx.colours;
  // A negative cursor shows the last bar.
  const auto lv = levelsAt(cursorBar >= 0 ? cursorBar : m_bars - 1);
  // Four rows (the header plus three strengths) and three columns share the area; the floor of 1
  // keeps the rows from having zero height on a tiny area.
  const int rowH = std::max(area.height() / 4, 1);
  const int colW = area.width() / 3;
  canvas.frameRect(area, Pen{c.colour(2), 1});
  canvas.setTextColour(c.colour(4));
  const char* rows[] = {"初 级", "中 级", "强 力"};
  const auto cell = [&](int col, int row) {
    return Rect{area.left + col * colW, area.top + row * rowH, area.left + (col + 1) * colW, area.top + (row + 1) * rowH};
  };
  canvas.drawText(cell(0, 0), "项目", TextFlags::HCentre | TextFlags::VCentre | TextFlags::SingleLine);
  canvas.drawText(cell(1, 0), "压力", TextFlags::HCentre | TextFlags::VCentre | TextFlags::SingleLine);
  canvas.drawText(cell(2, 0), "支撑", TextFlags::HCentre | TextFlags::VCentre | TextFlags::SingleLine);
  for (int r = 0; r < 3; ++r) {
    canvas.setTextColour(c.colour(4));
    canvas.drawText(cell(0, r + 1), rows[r], TextFlags::HCentre | TextFlags::VCentre | TextFlags::SingleLine);
    canvas.setTextColour(c.colour(colour_id::kRising));
    canvas.drawText(cell(1, r + 1), indicatorValueText(lv[static_cast<size_t>(r)], ctx.data->decimals),
                    TextFlags::Right | TextFlags::VCentre | TextFlags::SingleLine);
    canvas.setTextColour(c.colour(colour_id::kFalling));
    // Row r pairs resistance level r with support level 3 + r, e.g. row 0 shows WR and WS;
    // ctx.data must be set for the decimals.
    canvas.drawText(cell(2, r + 1), indicatorValueText(lv[static_cast<size_t>(3 + r)], ctx.data->decimals),
                    TextFlags::Right | TextFlags::VCentre | TextFlags::SingleLine);
  }
}

}  // namespace qz
