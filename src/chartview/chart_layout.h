#pragma once
// The layout of a chart: how many panes, their heights as fractions of the chart, and the
// indicators in them. Kept as a 1261-byte record (below), per chart kind as that kind's default
// and per instrument and period, in the layout file of the terminal home (ChartLayoutStore).
//
// Record: byte 0 pane count; from byte 1 one float per pane (at most 8), the pane's share of the
// chart height; from byte 61 up to 20 entries of 60 bytes in pane order and, within a pane, in
// list order. Entry: name (9 bytes, GBK, NUL-padded), the pane number (bit value 128: the pane's
// current indicator), then 50 bytes of parameter data. A formula indicator keeps there 1 + its
// parameter count (byte 10), its six parameter values as floats (11..34), 1 + the number of
// saved line colours (byte 35) and six colours (36..59, -1 for automatic); a built-in indicator
// has zero at bytes 10 and 35 and its integer parameters at 11..34 (-1 in unused places).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packed.h"

namespace qz {

struct QZ_PACKED ChartLayoutEntry {
  char name[9];
  uint8_t pane;
  uint8_t paramHead;    // 0 built-in, else 1 + parameter count
  uint8_t params[24];   // six floats (formula) or six int32 (built-in)
  uint8_t colourHead;   // 0 built-in, else 1 + colour count
  uint8_t colours[24];  // six int32
};
static_assert(sizeof(ChartLayoutEntry) == 60);

struct QZ_PACKED ChartLayoutRecord {
  uint8_t paneCount;
  float heights[8];
  uint8_t reserved[28];
  ChartLayoutEntry entries[20];
};
static_assert(sizeof(ChartLayoutRecord) == 1261);
static_assert(offsetof(ChartLayoutRecord, entries) == 61);

inline constexpr int kMaxPanes = 8;
inline constexpr int kMaxLayoutIndicators = 20;

struct LayoutIndicator {
  std::string name;  // UTF-8
  int pane = 0;
  bool current = false;
  bool formula = false;
  std::vector<float> params;     // formula: the parameter values; built-in: the integers
  std::vector<int32_t> colours;  // formula only

  friend bool operator==(const LayoutIndicator&, const LayoutIndicator&) = default;
};

struct ChartLayout {
  std::vector<float> heights;  // one per pane, summing to about 1
  std::vector<LayoutIndicator> indicators;

  int paneCount() const { return static_cast<int>(heights.size()); }
  // The record's bytes (indicators beyond 20 and panes beyond 8 are left out).
  std::string bytes() const;
  // nullopt when the bytes are not a record (wrong size, no pane, more than 8).
  static std::optional<ChartLayout> parse(std::string_view bytes);
  // Heights for n panes when nothing is stored: the main pane larger, the others equal.
  static std::vector<float> defaultHeights(int n);

  friend bool operator==(const ChartLayout&, const ChartLayout&) = default;
};

// Chart kinds.
inline constexpr int kChartKindHistory = 2;
inline constexpr int kChartKindTechnical = 4;
inline constexpr int kChartKindMultiContract = 6;
inline constexpr int kChartKindMinute = 1;  // the multi-day minute chart
inline constexpr int kChartKindTick = 0;

// The built-in indicator names of a chart kind, one per pane.
std::vector<std::string> defaultIndicatorNames(int chartKind);

}  // namespace qz
