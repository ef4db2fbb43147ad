/*
 * Derives the pagoda line bar by bar from closing prices and draws it in place of the bars. Each
 * bar's Block follows from the previous block and from a reference block: the bar just before a
 * turn, or else the previous block's link. For that reason compute restarts no later than
 * m_computed, and it stops when a reference falls outside the computed bars. valueRange, draw and
 * drawTitle read only the blocks below m_computed, dividing the stored scaled prices by m_divisor.
 */
#include "chartview/tech_analysis_tow.h"

#include <algorithm>

#include "app/sys_control.h"
#include "platform/diag_log.h"

namespace qz {

CTechAnalysisTow::CTechAnalysisTow() : CTechAnalysisObj("Tow", kIndicatorTow) { m_mainChart = true; }

void CTechAnalysisTow::clear() {
  CTechAnalysisObj::clear();
  m_blocks.clear();
  m_computed = 0;
}

void CTechAnalysisTow::sizeFor(int n) {
  CTechAnalysisObj::sizeFor(n);
  // Cuts m_computed back to n, so bars beyond it are computed again.
  m_blocks.resize(static_cast<size_t>(std::max(n, 0)));
  m_computed = std::min(m_computed, std::max(n, 0));
}

void CTechAnalysisTow::compute(const ChartData& data, int a, int b) {
  // A divisor of 0 or less falls back to 1 rather than dividing by zero.
  m_divisor = data.priceDivisor > 0 ? data.priceDivisor : 1;
  b = std::min({b, data.size(), m_bars});
  // Each block follows from the one before: start no later than the first bar not yet computed.
  a = std::clamp(std::min(a, m_computed), 0, b);
  m_computed = a;
  for (int i = a; i < b; ++i) {
    const KLineBar& bar = data.bars[static_cast<size_t>(i)];
    const int32_t c = bar.close;
    Block& blk = m_blocks[static_cast<size_t>(i)];
    // The first bar has no predecessor: an open at or below the close starts a rising block from
    // close down to open.
    if (i == 0) {
      if (bar.open <= c) blk = Block{c, bar.open, 0, kRising | kExtended};
      else blk = Block{bar.open, c, 0, 0};
      m_computed = 1;
      continue;
    }
    const Block p = m_blocks[static_cast<size_t>(i - 1)];
    const bool pTurned = (p.flags & kTurning) != 0;
    // After a turn the reference is the bar just before; otherwise the previous block's reference
    // is carried on.
    const int refIndex = pTurned ? i - 1 : p.link;
    if (refIndex < 0 || refIndex >= i) {
      diagLog().write("CTechAnalysisTow TOW_Rev Error!");
      return;
    }
    const Block& ref = m_blocks[static_cast<size_t>(refIndex)];
    const bool refRising = (ref.flags & kRising) != 0;
    int32_t top = ref.first, bottom = ref.second;
    // A turning reference counts only from its link price, which replaces the bottom of a rising
    // block and the top of a falling one.
    if (ref.flags & kTurning) {
      if (refRising) bottom = ref.link;
      else top = ref.link;
    }
    const bool pRising = (p.flags & kRising) != 0;
    Block n;
    // Example: bar 0 opens 100 and closes 110 (rising 110/100, link 0); bar 1 closes 120, above
    // top 110 (rising 120/110, link 1); bar 2 closes 95, below bottom 110 of rising block 1, so it
    // turns: 120/95 with link 110.
    if (c < bottom) {
      n.first = pRising ? p.first : p.second;
      n.second = c;
      if (refRising) {
        n.flags = kTurning;
        n.link = bottom;
      } else {
        n.flags = 0;
        n.link = i;
      }
    } else if (c > top) {
      n.flags = kRising | kExtended;
      n.first = c;
      n.second = pRising ? p.first : p.second;
      if (!refRising) {
        n.flags |= kTurning;
        n.link = top;
      } else {
        n.link = i;
      }
    } else {
      // A close inside the reference range keeps the direction, drops the turning mark and sets
      // kExtended only when the close became first.
      n.flags = static_cast<uint8_t>(p.flags & ~(kExtended | kTurning));
      n.link = pTurned ? i - 1 : p.link;
      if (c > p.first) {
        n.first = c;
        n.second = (p.flags & (kRising | kExtended)) ? p.first : p.second;
        n.flags |= kExtended;
      } else if (c < p.second) {
        n.second = c;
        n.first = ((p.flags & kRising) && (p.flags & kExtended)) ? p.first : p.second;
      } else if (p.flags & kExtended) {
        n.first = p.first;
        n.second = c;
      } else {
        n.first = c;
        n.second = p.second;
        n.flags |= kExtended;
      }
    }
    blk = n;
    m_computed = i + 1;
  }
}

ValueRange CTechAnalysisTow::valueRange(int a, int b) const {
  ValueRange r;
  const int end = std::min(b, m_computed);
  for (int i = std::max(a, 0); i < end; ++i) {
    const Block& blk = m_blocks[static_cast<size_t>(i)];
    r.add(static_cast<float>(blk.first / m_divisor));
    r.add(static_cast<float>(blk.second / m_divisor));
  }
  r.openFlat();
  return r;
}

void CTechAnalysisTow::draw(Canvas& canvas, const IndicatorDrawContext& ctx) const {
  if (!ctx.scale.usable()) return;
  const PaneScale& s = ctx.scale;
  const Colour up = ctx.colours->colour(0x0b), down = ctx.colours->colour(0x0c);
  const int end = std::min(s.loopEnd(), m_computed);
  const int width = std::max(ctx.bodyWidth, 1);
  const auto part = [&](int x, int32_t hi, int32_t lo, bool rising) {
    int y1 = s.yOf(hi / m_divisor), y2 = s.yOf(lo / m_divisor);
    if (y1 > y2) std::swap(y1, y2);
    // y2 + 1 takes in the lower row, so a block whose two prices fall on one pixel still shows.
    const Rect r{x - width / 2, y1, x - width / 2 + width, y2 + 1};
    if (rising && width > 2) canvas.frameRect(r, Pen{up, 1});
    else canvas.fillRect(r, rising ? up : down);
  };
  for (int i = s.loopBegin(); i < end; ++i) {
    const Block& blk = m_blocks[static_cast<size_t>(i)];
    const int x = s.xOf(i);
    const int32_t hi = std::max(blk.first, blk.second), lo = std::min(blk.first, blk.second);
    if (blk.flags & kTurning) {
      // Above the link the rising colour, below it the falling one, whichever way it turned.
      part(x, hi, blk.link, true);
      part(x, blk.link, lo, false);
    } else {
      part(x, hi, lo, (blk.flags & kRising) != 0);
    }
  }
}

int CTechAnalysisTow::drawTitle(Canvas& canvas, const Point& at, int right, int cursorBar,
                                const IndicatorDrawContext& ctx) const {
  (void)right;
  canvas.setTextColour(ctx.colours->colour(colour_id::kLevel));
  canvas.text(at, "宝塔线");
  int x = at.x + canvas.textExtent("宝塔线").cx + 6;
  // Without a computed cursor bar the last computed block is shown; with none computed only the
  // name is written.
  const int bar = cursorBar >= 0 && cursorBar < m_computed ? cursorBar : m_computed - 1;
  if (bar >= 0) {
    const Block& blk = m_blocks[static_cast<size_t>(bar)];
    const std::string text = indicatorValueText(blk.first / m_divisor, ctx.data->decimals) + "/" +
                             indicatorValueText(blk.second / m_divisor, ctx.data->decimals);
    canvas.setTextColour(ctx.colours->colour((blk.flags & kRising) ? 0x0b : 0x0c));
    canvas.text(Point{x, at.y}, text);
    x += canvas.textExtent(text).cx + 6;
  }
  return x;
}

}  // namespace qz
