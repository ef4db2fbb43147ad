#pragma once
// Screen files (".scr"): the pane arrangement of the main window with every pane's PageRequest,
// as "保存当前屏幕" writes them and the start screen ("System"/"启动屏幕") names one.
//
// Layout (little-endian): the 13 bytes "ThisIsBstScr\0", the 32-bit value 12, the client width
// and height in pixels when saved, then the root node record and its descendants depth-first.
// A node record starts with its 32-bit length (the next record starts that many bytes on) and its
// 32-bit kind: 0x400 a leaf (flag 1: 1317 bytes of multi-contract settings follow the request,
// flag 2: a 60-byte font description follows), 0x201 a node of columns, 0x202 a node of rows. A
// leaf goes on with its 16-bit font number and the 20-byte PageRequest; an inner node with one
// 32-bit size per pane, the pane count being (length - 8) / 4, and its children follow it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_request.h"
#include "platform/canvas.h"

namespace qz {

struct ScreenLeaf {
  uint16_t fontNumber = 0;
  PageRequest request;
  std::string multiContract;  // the 1317 bytes of flag 1, else empty
  std::string font;           // the 60-byte font description of flag 2, else empty
};

struct ScreenNode {
  static constexpr uint32_t kLeaf = 0x400;
  static constexpr uint32_t kColumns = 0x201;
  static constexpr uint32_t kRows = 0x202;
  static constexpr uint32_t kLeafMultiContract = 1;
  static constexpr uint32_t kLeafFont = 2;

  uint32_t kind = kLeaf;   // kLeaf, kColumns or kRows
  ScreenLeaf leaf;         // a leaf's
  std::vector<int32_t> sizes;      // an inner node's pane widths (columns) or heights (rows)
  std::vector<ScreenNode> children;
};

struct ScreenLayout {
  static constexpr std::string_view kMagic{"ThisIsBstScr\0", 13};
  static constexpr size_t kMultiContractBytes = 1317;
  static constexpr size_t kFontBytes = 60;

  int32_t width = 0;   // the main client area when saved
  int32_t height = 0;
  ScreenNode root;

  // Deep and wide enough for any arrangement a window can show; a file beyond these is not one of
  // ours and is refused rather than followed.
  static constexpr int kMaxDepth = 16;
  static constexpr size_t kMaxLeaves = 64;

  // Whether the bytes are meant as a screen file at all: more than 13 bytes, starting with the
  // magic. Anything else is ignored without a word.
  static bool isScreenFile(std::string_view bytes);
  // nullopt for bytes that are not a screen file, or one whose records do not hold together (a
  // length that points outside the file or back into its own record, more panes than bytes,
  // nesting or leaves beyond the limits); `why` then says what was wrong.
  static std::optional<ScreenLayout> parse(std::string_view bytes, std::string* why = nullptr);
  std::string serialise() const;
  // The leaves in file order (depth-first): the panes from the first to the last.
  std::vector<const ScreenLeaf*> leaves() const;

  // The 60-byte font description of a leaf and back: 32-bit height (negative: the character
  // height), width, escapement, orientation and weight; italic, underline, strike-out, character
  // set, output precision, clip precision, quality, pitch and family (one byte each); the face
  // name, 32 bytes of GBK ending in a zero byte.
  static std::string fontRecord(const FontSpec& font);
  static FontSpec fontFromRecord(std::string_view record);
};

}  // namespace qz
