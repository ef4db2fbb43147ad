/*
 * Keeps each bar's volume, direction and open interest beside the base lines, which hold the
 * moving averages of the volume. sizeFor grows these arrays along with the lines, and compute
 * fills them and the averages for a window of bars. draw paints bars or tick lines, then the
 * averages, then the open interest on a scale of its own, and drawTitle adds the open interest
 * after the base title. compute must run first, since it also decides whether the series shows
 * open interest.
 */
#include "chartview/tech_analysis_volume.h"

#include <algorithm>

#include "app/sys_control.h"

namespace qz {

namespace {
constexpr uint32_t kVolumeRisingId = 0x42;
constexpr uint32_t kVolumeFallingId = 0x43;
constexpr uint32_t kGridId = 3;
// KLineBar::extra holds the open interest for futures with this market flag.
constexpr uint8_t kOpenInterestFlag = 0x02;
}  // namespace

CTechAnalysisVolume::CTechAnalysisVolume(bool tickMode)
    : CTechAnalysisObj(tickMode ? "VOLTICK" : "VOL", kIndicatorVolume), m_tickMode(tickMode) {
  if (!tickMode) m_params = {5, 10};
  m_paramText = paramsText();
  applyLineCount();
}

std::string CTechAnalysisVolume::paramsText() const {
  std::string out;
  // Each parameter is followed by "PMA;": {5, 10} gives "5PMA;10PMA;".
  for (int p : m_params) out += std::to_string(p) + "PMA;";
  return out;
}

void CTechAnalysisVolume::applyLineCount() {
  int n = 0;
  if (!m_tickMode) {
    // Lines follow the parameters: {5, 10} gives two lines, {5, 0} or {5} gives one, and {0, ...}
    // or no parameters give none; line k averages over m_params[k].
    if (!m_params.empty() && m_params[0] != 0) n = (m_params.size() < 2 || m_params[1] == 0) ? 1 : 2;
  }
  setLineCount(n);
  m_lineNames.clear();
  for (int k = 0; k < n; ++k) m_lineNames.push_back("MA" + std::to_string(k + 1));
}

void CTechAnalysisVolume::setParamsFromText(std::string_view text) {
  if (m_tickMode) return;
  // Reset to the defaults first, so the base reads the text over 5 and 10 rather than over the
  // previous values.
  m_params = {5, 10};
  CTechAnalysisObj::setParamsFromText(text);
  // A zero first value also zeroes the second, so the text written back says no averages rather
  // than keeping an unused period.
  if (m_params.size() == 2 && m_params[0] == 0) m_params = {0, 0};
  m_paramText = paramsText();
  applyLineCount();
}

void CTechAnalysisVolume::sizeFor(int n) {
  CTechAnalysisObj::sizeFor(n);
  const size_t size = static_cast<size_t>(std::max(n, 0));
  m_volume.resize(size, 0);
  m_rising.resize(size, 1);
  m_openInterest.resize(size, kNoValue);
}

uint32_t CTechAnalysisVolume::lineColourId(int k) const { return colour_id::kIndicatorLine + 1 + static_cast<uint32_t>(k); }

void CTechAnalysisVolume::compute(const ChartData& data, int a, int b) {
  b = std::min({b, data.size(), m_bars});
  a = std::max(a, 0);
  // Decided anew on every compute from the series, so a series without open interest turns the
  // line and its title off.
  m_showsOpenInterest = !m_tickMode && data.futures && (data.marketFlags & kOpenInterestFlag) != 0;
  for (int i = a; i < b; ++i) {
    const KLineBar& bar = data.bars[static_cast<size_t>(i)];
    m_volume[static_cast<size_t>(i)] = static_cast<float>(data.volume(bar.volume));
    m_rising[static_cast<size_t>(i)] = bar.close >= bar.open;
    m_openInterest[static_cast<size_t>(i)] =
        m_showsOpenInterest && bar.extra > 0 ? static_cast<float>(bar.extra) : kNoValue;
  }
  for (int k = 0; k < lineCount(); ++k) {
    const int p = m_params[static_cast<size_t>(k)];
    std::vector<float>& out = lineRef(k);
    if (p <= 0) continue;
    // A running sum over the window, restarted at the first bar to compute.
    double sum = 0;
    // Example: p = 5 and a = 10 give start 6; bars 6 to 9 preload the sum, bar 10 makes five, and
    // from bar 11 on bar i - 5 leaves, so each sum covers p bars; bars below p - 1 get no value.
    const int start = std::max(a - p + 1, 0);
    for (int j = start; j < a; ++j) sum += m_volume[static_cast<size_t>(j)];
    for (int i = a; i < b; ++i) {
      sum += m_volume[static_cast<size_t>(i)];
      if (i - p >= 0 && i - p >= start) sum -= m_volume[static_cast<size_t>(i - p)];
      out[static_cast<size_t>(i)] = i < p - 1 ? kNoValue : static_cast<float>(sum / p);
    }
  }
}

ValueRange CTechAnalysisVolume::valueRange(int a, int b) const {
  ValueRange r = CTechAnalysisObj::valueRange(a, b);
  ValueRange bars;
  const int end = std::min(b, static_cast<int>(m_volume.size()));
  for (int i = std::max(a, 0); i < end; ++i) bars.add(m_volume[static_cast<size_t>(i)]);
  r.unite(bars);
  if (r.empty()) return r;
  r.min = 0;
  if (r.max <= 0) r.max = 1;
  return r;
}

void CTechAnalysisVolume::draw(Canvas& canvas, const IndicatorDrawContext& ctx) const {
  if (!ctx.scale.usable() || (ctx.data->marketFlags & 0x04) != 0) return;
  const PaneScale& s = ctx.scale;
  const CSysControl& c = *ctx.colours;
  const Colour up = c.colour(kVolumeRisingId), down = c.colour(kVolumeFallingId);
  const int zero = s.yOf(0);
  const int end = std::min(s.loopEnd(), static_cast<int>(m_volume.size()));
  const int half = ctx.bodyWidth / 2;
  for (int i = s.loopBegin(); i < end; ++i) {
    const int x = s.xOf(i);
    const int top = s.yOf(m_volume[static_cast<size_t>(i)]);
    if (m_tickMode) {
      // Ticks beyond the direction list count as neutral and take the grid colour.
      const char d = static_cast<size_t>(i) < m_directions.size() ? m_directions[static_cast<size_t>(i)] : '-';
      const Colour col = d == 'S' ? up : d == 'B' ? down : c.colour(kGridId);
      vLine(canvas, x, top, zero, col);
      continue;
    }
    // The top stays at least one pixel above the zero line, so a bar with zero volume still shows
    // one row.
    const Rect body{x - half, std::min(top, zero - 1), x - half + std::max(ctx.bodyWidth, 1), zero};
    if (m_rising[static_cast<size_t>(i)]) {
      // Rising bodies two pixels wide or less are filled, since a frame would leave no hollow.
      if (ctx.bodyWidth <= 2) canvas.fillRect(body, up);
      else canvas.frameRect(body, Pen{up, 1});
    } else {
      canvas.fillRect(body, down);
    }
  }
  for (int k = 0; k < lineCount(); ++k) drawLine(canvas, ctx, line(k), Pen{lineColour(k, c), 1});
  if (!m_showsOpenInterest) return;
  // Its own scale over the whole visible window (not only a repainted strip), so a strip draws
  // the line where a full repaint does.
  IndicatorDrawContext own = ctx;
  own.scale.range = ValueRange{};
  const int last = std::min(s.firstBar + s.count, static_cast<int>(m_openInterest.size()));
  for (int i = std::max(s.firstBar, 0); i < last; ++i) own.scale.range.add(m_openInterest[static_cast<size_t>(i)]);
  own.scale.range.openFlat();
  if (!own.scale.usable()) return;
  drawLine(canvas, own, m_openInterest, Pen{openInterestColour(c), 1});
}

// Takes lineColourId(max(lineCount, 2)), so with one or no average lines the open interest still
// takes the id after two averages.
Colour CTechAnalysisVolume::openInterestColour(const CSysControl& colours) const {
  // The line colour after the averages'.
  return colours.colour(lineColourId(std::max(lineCount(), 2)));
}

int CTechAnalysisVolume::drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar,
                                   const IndicatorDrawContext& ctx) const {
  int x = CTechAnalysisObj::drawTitle(canvas, at, right, cursorBar, ctx);
  // Nothing is added when the base title already reached right or the series has no open interest.
  if (!m_showsOpenInterest || m_openInterest.empty() || x >= right) return x;
  const int bar = cursorBar >= 0 && cursorBar < static_cast<int>(m_openInterest.size())
                      ? cursorBar
                      : static_cast<int>(m_openInterest.size()) - 1;
  const std::string text = "持仓:" + indicatorValueText(m_openInterest[static_cast<size_t>(bar)], 0);
  canvas.setTextColour(openInterestColour(*ctx.colours));
  canvas.text(Point{x, at.y}, text);
  return x + canvas.textExtent(text).cx + 6;
}

}  // namespace qz
