/*
 * Converts chart layouts to and from the fixed 1261-byte record and gives defaults for charts with
 * nothing stored. bytes() writes the pane heights and up to 20 indicator entries into a zeroed
 * record. parse() reads them back, repairing heights that are not fractions and dropping entries
 * whose pane does not exist. A layout therefore comes back unchanged when its panes and entries
 * fit those limits.
 */
#include "chartview/chart_layout.h"

#include <algorithm>
#include <cstring>

#include "platform/gbk_text.h"

namespace qz {

std::vector<std::string> defaultIndicatorNames(int chartKind) {
  switch (chartKind) {
    case kChartKindMinute: return {"FenShiTu", "VOLFS", "MACD"};
    case kChartKindTick: return {"TICK", "VOLTICK", "MACD"};
    case kChartKindMultiContract: return {"C.MA", "RATIO", "SPREAD"};
    default: return {"MA", "VOL", "MACD"};
  }
}

std::vector<float> ChartLayout::defaultHeights(int n) {
  // Counts out of range are clamped first: 0 becomes a single pane of full height, and 12 becomes
  // 8.
  n = std::clamp(n, 1, kMaxPanes);
  if (n == 1) return {1.0f};
  // Example: 3 panes give the main pane 0.5 and the others (1 - 0.5) / 2 = 0.25 each, {0.5, 0.25,
  // 0.25}; 5 panes give 0.4 and 0.15 each.
  const float main = n == 2 ? 0.7f : n <= 4 ? 0.5f : 0.4f;
  std::vector<float> out(static_cast<size_t>(n), (1.0f - main) / static_cast<float>(n - 1));
  out[0] = main;
  return out;
}

std::string ChartLayout::bytes() const {
  ChartLayoutRecord r;
  // Zeroing leaves unused heights, the reserved bytes and every unused entry at zero; parse skips
  // any entry whose first name byte is zero.
  std::memset(&r, 0, sizeof r);
  const int panes = std::min(paneCount(), kMaxPanes);
  r.paneCount = static_cast<uint8_t>(panes);
  for (int i = 0; i < panes; ++i) {
    const float h = heights[static_cast<size_t>(i)];
    std::memcpy(reinterpret_cast<char*>(&r) + offsetof(ChartLayoutRecord, heights) + 4 * i, &h, 4);
  }
  size_t n = 0;
  for (const LayoutIndicator& ind : indicators) {
    if (n >= static_cast<size_t>(kMaxLayoutIndicators)) break;
    // An indicator in a pane beyond the count is skipped and does not use up one of the 20
    // entries.
    if (ind.pane < 0 || ind.pane >= panes) continue;
    ChartLayoutEntry e;
    std::memset(&e, 0, sizeof e);
    setFixedField(e.name, sizeof e.name, utf8ToGbk(ind.name), false);
    // Example: pane 2 holding the current indicator is stored as 2 | 128 = 130.
    e.pane = static_cast<uint8_t>(ind.pane | (ind.current ? 128 : 0));
    const size_t np = std::min<size_t>(ind.params.size(), 6);
    // Unused built-in parameter places hold -1 (parameters are never negative).
    if (!ind.formula) std::memset(e.params, 0xFF, sizeof e.params);
    for (size_t k = 0; k < np; ++k) {
      if (ind.formula) {
        const float f = ind.params[k];
        std::memcpy(e.params + 4 * k, &f, 4);
      } else {
        // Built-in parameters are cast to int32, so 12.7 is stored as 12.
        const int32_t v = static_cast<int32_t>(ind.params[k]);
        std::memcpy(e.params + 4 * k, &v, 4);
      }
    }
    if (ind.formula) {
      // Example: three parameters give paramHead 4. Only built-in entries leave both heads at
      // zero, which is how parse tells the two kinds apart.
      e.paramHead = static_cast<uint8_t>(1 + np);
      const size_t nc = std::min<size_t>(ind.colours.size(), 6);
      e.colourHead = static_cast<uint8_t>(1 + nc);
      for (size_t k = 0; k < nc; ++k) std::memcpy(e.colours + 4 * k, &ind.colours[k], 4);
    }
    std::memcpy(reinterpret_cast<char*>(&r) + offsetof(ChartLayoutRecord, entries) + sizeof e * n, &e, sizeof e);
    ++n;
  }
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

std::optional<ChartLayout> ChartLayout::parse(std::string_view bytes) {
  if (bytes.size() != sizeof(ChartLayoutRecord)) return std::nullopt;
  const int panes = static_cast<uint8_t>(bytes[0]);
  if (panes < 1 || panes > kMaxPanes) return std::nullopt;
  ChartLayout out;
  for (int i = 0; i < panes; ++i) {
    float h;
    std::memcpy(&h, bytes.data() + 1 + 4 * i, 4);
    // A share that is no fraction (NaN, negative, above 1) is not trusted.
    if (!(h > 0.0f && h <= 1.0f)) h = 1.0f / static_cast<float>(panes);
    out.heights.push_back(h);
  }
  for (int n = 0; n < kMaxLayoutIndicators; ++n) {
    ChartLayoutEntry e;
    std::memcpy(&e, bytes.data() + offsetof(ChartLayoutRecord, entries) + sizeof e * static_cast<size_t>(n), sizeof e);
    if (e.name[0] == '\0') continue;
    LayoutIndicator ind;
    ind.name = gbkToUtf8(fixedField(e.name, sizeof e.name));
    ind.pane = e.pane & 0x7F;
    ind.current = (e.pane & 128) != 0;
    if (ind.pane >= panes) continue;
    ind.formula = e.paramHead != 0;
    if (ind.formula) {
      // The count is capped at six, so a head of 9 still reads only six floats.
      const size_t np = std::min<size_t>(e.paramHead - 1u, 6);
      for (size_t k = 0; k < np; ++k) {
        float f;
        std::memcpy(&f, e.params + 4 * k, 4);
        ind.params.push_back(f);
      }
      const size_t nc = e.colourHead == 0 ? 0 : std::min<size_t>(e.colourHead - 1u, 6);
      for (size_t k = 0; k < nc; ++k) {
        int32_t c;
        std::memcpy(&c, e.colours + 4 * k, 4);
        ind.colours.push_back(c);
      }
    } else {
      for (size_t k = 0; k < 6; ++k) {
        int32_t v;
        std::memcpy(&v, e.params + 4 * k, 4);
        // The first negative value ends the list: 5 and 10 followed by the -1 filler parse as {5,
        // 10}.
        if (v < 0) break;
        ind.params.push_back(static_cast<float>(v));
      }
    }
    out.indicators.push_back(std::move(ind));
  }
  return out;
}

}  // namespace qz
