#pragma once
// A figure drawn on a chart pane with the drawing tools, and its stored record. Figures are
// anchored to bars by their time and to prices, so they follow scrolling and zooming; a pane's
// figures are one ordered list, kept in TechDraw.dat as the records back to back.
//
// Record (little-endian, packed):
//   0  u32  tool number (the tool's command, 32921..32940)
//   4  f32  bar spacing of the chart when the figure was drawn
//   8  u8   text length (text figures), point count (polylines), else 0
//   9       the anchor points, 10 bytes each: u32 bar time, f32 price, i16 pixel offset inside
//           the bar at the stored spacing
// A text figure has one point and goes on at 19: i32 font size, u32 colour, i32 width and i32
// height of the text in pixels (filled when drawn), then the GBK text and a zero (36 + length).
// Tool numbers outside the tools' range have no points (9 bytes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace qz {

// The drawing tools' commands; a figure stores its tool's command as its tool number.
namespace draw_cmd {
constexpr uint32_t kStop = 32920;               // "停止画线"
constexpr uint32_t kSegment = 32921;            // "线段"
constexpr uint32_t kLine = 32922;               // "直线"
constexpr uint32_t kRay = 32923;                // "射线"
constexpr uint32_t kRectangle = 32924;          // "矩形"
constexpr uint32_t kParallel = 32925;           // "平行线"
constexpr uint32_t kGolden = 32926;             // "黄金分割线"
constexpr uint32_t kGann = 32927;               // "甘氏线"
constexpr uint32_t kSpeedResistance = 32928;    // "阻速线"
constexpr uint32_t kChannel = 32929;            // "回归通道"
constexpr uint32_t kEllipse = 32930;            // "圆和椭圆"
constexpr uint32_t kGoldenCircles = 32931;      // "黄金分割同心圆"
constexpr uint32_t kGoldenVertical = 32932;     // "黄金分割竖线"
constexpr uint32_t kCycle = 32933;              // "周期线"
constexpr uint32_t kFibonacci = 32934;          // "费波拉契"
constexpr uint32_t kPolyline = 32935;           // "多段折线"
constexpr uint32_t kHorizontal = 32936;         // "水平线"
constexpr uint32_t kVertical = 32937;           // "竖直线"
constexpr uint32_t kUpMark = 32938;             // "上涨标记"
constexpr uint32_t kDownMark = 32939;           // "下跌标记"
constexpr uint32_t kText = 32940;               // "文字注释"
constexpr uint32_t kDeleteAll = 32941;          // "全部删除"
constexpr uint32_t kHideShow = 32942;           // "隐藏/显示"
constexpr uint32_t kSettings = 32943;           // "画线设置"
constexpr uint32_t kFirstTool = kSegment;
constexpr uint32_t kLastTool = kText;
}  // namespace draw_cmd

inline bool isDrawTool(uint32_t tool) { return tool >= draw_cmd::kFirstTool && tool <= draw_cmd::kLastTool; }
// The menu text of a tool or drawing command ("线段" ...); empty for other numbers.
std::string_view drawCommandText(uint32_t command);
// How many points a tool's figure has: 0 for numbers outside the tools, -1 for the polyline
// (its count is in the record).
int anchorCount(uint32_t tool);

inline constexpr size_t kFigureHeaderSize = 9;
inline constexpr size_t kFigurePointSize = 10;
inline constexpr size_t kTextFigureFixedSize = 36;  // a text figure without its text
inline constexpr size_t kMaxFigureText = 255;       // GBK bytes (the length is one byte)
inline constexpr int kMaxPolylinePoints = 255;

struct FigurePoint {
  uint32_t time = 0;  // the time of the bar the point lies on
  float price = 0;    // the value in the pane's units
  int16_t offset = 0; // pixels from the bar's left edge at the figure's spacing

  friend bool operator==(const FigurePoint&, const FigurePoint&) = default;
};

struct DrawFigure {
  uint32_t tool = 0;
  float spacing = 8.0f;
  std::vector<FigurePoint> points;
  // Text figures.
  std::string text;  // UTF-8 in memory, GBK in the record
  int32_t fontSize = 12;
  Colour colour = 0;
  int32_t textWidth = 0;
  int32_t textHeight = 0;

  // The record's length.
  size_t recordSize() const;
  friend bool operator==(const DrawFigure&, const DrawFigure&) = default;
};

// The records of a pane's figures back to back.
std::string encodeFigures(const std::vector<DrawFigure>& figures);

struct DecodedFigures {
  std::vector<DrawFigure> figures;
  // The bytes ended inside a record, or a record broke its own rules (a text longer than the
  // record, no terminating zero, a polyline without points): the figures before it are kept.
  bool damaged = false;
};
DecodedFigures decodeFigures(std::string_view bytes);

}  // namespace qz
