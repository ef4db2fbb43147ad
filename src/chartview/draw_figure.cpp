/*
 * Maps drawing-tool command numbers to their menu text and point counts, and turns a pane's figure
 * list into back-to-back records and back. recordSize and encodeFigures both take the point count
 * from anchorCount, with polylines held to kMaxPolylinePoints and text held to kMaxFigureText GBK
 * bytes. decodeFigures reads records until the bytes run out or a record breaks its rules, keeps
 * the figures read before it and sets the damaged flag.
 */
#include "chartview/draw_figure.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/gbk_text.h"

namespace qz {

std::string_view drawCommandText(uint32_t command) {
  using namespace draw_cmd;
  switch (command) {
    case kStop: return "停止画线";
    case kSegment: return "线段";
    case kLine: return "直线";
    case kRay: return "射线";
    case kRectangle: return "矩形";
    case kParallel: return "平行线";
    case kGolden: return "黄金分割线";
    case kGann: return "甘氏线";
    case kSpeedResistance: return "阻速线";
    case kChannel: return "回归通道";
    case kEllipse: return "圆和椭圆";
    case kGoldenCircles: return "黄金分割同心圆";
    case kGoldenVertical: return "黄金分割竖线";
    case kCycle: return "周期线";
    case kFibonacci: return "费波拉契";
    case kPolyline: return "多段折线";
    case kHorizontal: return "水平线";
    case kVertical: return "竖直线";
    case kUpMark: return "上涨标记";
    case kDownMark: return "下跌标记";
    case kText: return "文字注释";
    case kDeleteAll: return "全部删除";
    case kHideShow: return "隐藏/显示";
    case kSettings: return "画线设置";
    default: return {};
  }
}

// Tools with no case of their own get two points. Numbers outside the tool range get 0, so their
// record is just the 9-byte header.
int anchorCount(uint32_t tool) {
  using namespace draw_cmd;
  switch (tool) {
    case kParallel:
    case kChannel: return 3;
    case kFibonacci:
    case kHorizontal:
    case kVertical:
    case kUpMark:
    case kDownMark:
    case kText: return 1;
    case kPolyline: return -1;
    default: return isDrawTool(tool) ? 2 : 0;
  }
}

size_t DrawFigure::recordSize() const {
  // A text figure is 36 fixed bytes plus its GBK text, held to 255 bytes. For example, a 10-byte
  // GBK text gives a 46-byte record.
  if (tool == draw_cmd::kText) return kTextFigureFixedSize + std::min(utf8ToGbk(text).size(), kMaxFigureText);
  const int n = anchorCount(tool);
  // A 300-point polyline counts as 255 points, giving 9 + 10 * 255 = 2559 bytes. A segment has 2
  // points and takes 9 + 20 = 29 bytes.
  const size_t count = n < 0 ? std::min(points.size(), static_cast<size_t>(kMaxPolylinePoints)) : static_cast<size_t>(n);
  return kFigureHeaderSize + kFigurePointSize * count;
}

std::string encodeFigures(const std::vector<DrawFigure>& figures) {
  ByteWriter w;
  for (const DrawFigure& f : figures) {
    const int n = anchorCount(f.tool);
    size_t count = n < 0 ? std::min(f.points.size(), static_cast<size_t>(kMaxPolylinePoints)) : static_cast<size_t>(n);
    std::string gbk;
    if (f.tool == draw_cmd::kText) {
      gbk = utf8ToGbk(f.text);
      // gbkSafePrefixLength picks the cut, never more than kMaxFigureText bytes, so the length
      // fits the one-byte field written below.
      gbk.resize(gbkSafePrefixLength(gbk, kMaxFigureText));
    }
    w.u32(f.tool);
    w.f32(f.spacing);
    // The length byte carries the text length for text, the clipped point count for polylines, and
    // 0 for every other tool. decodeFigures reads it back the same way.
    w.u8(static_cast<uint8_t>(f.tool == draw_cmd::kText ? gbk.size() : n < 0 ? count : 0));
    for (size_t i = 0; i < count; ++i) {
      // A figure short of points (never made so by the tools) is stored with zero points.
      const FigurePoint p = i < f.points.size() ? f.points[i] : FigurePoint{};
      w.u32(p.time);
      w.f32(p.price);
      w.i16(p.offset);
    }
    if (f.tool == draw_cmd::kText) {
      w.i32(f.fontSize);
      w.u32(f.colour);
      w.i32(f.textWidth);
      w.i32(f.textHeight);
      w.bytes(gbk);
      w.u8(0);
    }
  }
  return w.release();
}

DecodedFigures decodeFigures(std::string_view bytes) {
  DecodedFigures out;
  ByteReader r(bytes);
  while (r.remaining() > 0) {
    DrawFigure f;
    f.tool = r.u32();
    f.spacing = r.f32();
    const uint8_t lengthByte = r.u8();
    if (!r.ok()) break;
    const int n = anchorCount(f.tool);
    // For a text figure this byte is the text length, so its point count still comes from
    // anchorCount, which gives 1.
    const size_t count = n < 0 ? lengthByte : static_cast<size_t>(n);
    // A polyline needs two points to be a line at all.
    if ((n < 0 && count < 2) || !r.fitsCount(count, kFigurePointSize)) {
      r.fail();
      break;
    }
    for (size_t i = 0; i < count; ++i) {
      FigurePoint p;
      p.time = r.u32();
      p.price = r.f32();
      p.offset = r.i16();
      f.points.push_back(p);
    }
    if (f.tool == draw_cmd::kText) {
      f.fontSize = r.i32();
      f.colour = r.u32();
      f.textWidth = r.i32();
      f.textHeight = r.i32();
      // The same length byte gives the text length. A short read, a missing zero terminator or a
      // zero inside the text fails the record.
      const std::string_view text = r.bytes(lengthByte);
      const uint8_t zero = r.u8();
      if (!r.ok() || zero != 0 || text.find('\0') != std::string_view::npos) {
        r.fail();
        break;
      }
      f.text = gbkToUtf8(text);
    }
    // Catches a point or field read that ran past the end for records other than text.
    if (!r.ok()) break;
    out.figures.push_back(std::move(f));
  }
  // Figures decoded before a broken record stay in out.figures.
  out.damaged = r.failed();
  return out;
}

}  // namespace qz
