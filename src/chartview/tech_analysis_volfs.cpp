/*
 * Computes the two volume lines directly from the bars and draws them as sticks standing on the
 * zero line. compute puts each bar's volume in one line and 0 in the other, so draw, which skips
 * non-positive values, draws one stick per bar in the colour of its line.
 */
#include "chartview/tech_analysis_volfs.h"

#include <algorithm>

#include "app/sys_control.h"

namespace qz {

CTechAnalysisVolFs::CTechAnalysisVolFs() : CTechAnalysisObj("VOLFS", kIndicatorVolFs) {
  setLineCount(2);
  m_lineNames = {"VOLUP", "VOLDOWN"};
}

void CTechAnalysisVolFs::compute(const ChartData& data, int a, int b) {
  b = std::min({b, data.size(), m_bars});
  std::vector<float>& up = lineRef(0);
  std::vector<float>& down = lineRef(1);
  for (int i = std::max(a, 0); i < b; ++i) {
    const KLineBar& bar = data.bars[static_cast<size_t>(i)];
    const auto v = static_cast<float>(data.volume(bar.volume));
    const bool rising = bar.close >= bar.open;
    up[static_cast<size_t>(i)] = rising ? v : 0.0f;
    down[static_cast<size_t>(i)] = rising ? 0.0f : v;
  }
}

ValueRange CTechAnalysisVolFs::valueRange(int a, int b) const {
  ValueRange r = CTechAnalysisObj::valueRange(a, b);
  // Starts at zero so the sticks stand on the pane's bottom; an all-zero window gets a max of 1 so
  // the scale is not flat.
  if (r.empty()) return r;
  r.min = 0;
  if (r.max <= 0) r.max = 1;
  return r;
}

void CTechAnalysisVolFs::draw(Canvas& canvas, const IndicatorDrawContext& ctx) const {
  const PaneScale& s = ctx.scale;
  if (!s.usable()) return;
  const int zero = s.yOf(0);
  const Colour colours[2] = {lineColour(0, *ctx.colours), lineColour(1, *ctx.colours)};
  for (int k = 0; k < 2; ++k) {
    const auto values = line(k);
    const int end = std::min(s.loopEnd(), static_cast<int>(values.size()));
    for (int i = s.loopBegin(); i < end; ++i) {
      const float v = values[static_cast<size_t>(i)];
      if (v == kNoValue || v <= 0) continue;
      vLine(canvas, s.xOf(i), s.yOf(v), zero, colours[k]);
    }
  }
}

}  // namespace qz
