#include "app/screen_file.h"

#include <cstring>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

namespace {

constexpr uint32_t kHeaderValue = 12;
// Deep enough for any arrangement a window can show; a deeper file is not one of ours.
constexpr int kMaxDepth = 16;
constexpr uint32_t kMaxPanes = 64;

bool readNode(ByteReader& in, ScreenNode& node, int depth) {
  if (depth > kMaxDepth) return false;
  const size_t start = in.position();
  const uint32_t length = in.u32();
  const uint32_t kind = in.u32();
  if (!in.ok() || length < 8 || length > in.size() - start) return false;
  const size_t end = start + length;
  if ((kind & 0xF00) == ScreenNode::kLeaf) {
    node.kind = ScreenNode::kLeaf;
    ScreenLeaf& leaf = node.leaf;
    leaf.fontNumber = in.u16();
    const std::string_view request = in.bytes(sizeof(PageRequest));
    if (!in.ok()) return false;
    std::memcpy(&leaf.request, request.data(), sizeof(PageRequest));
    if (kind & ScreenNode::kLeafMultiContract) leaf.multiContract = std::string(in.bytes(ScreenLayout::kMultiContractBytes));
    if (kind & ScreenNode::kLeafFont) leaf.font = std::string(in.bytes(ScreenLayout::kFontBytes));
    if (!in.ok() || in.position() > end) return false;
    return in.seek(end);
  }
  if (kind != ScreenNode::kColumns && kind != ScreenNode::kRows) return false;
  node.kind = kind;
  const uint32_t panes = (length - 8) / 4;
  if (panes == 0 || panes > kMaxPanes) return false;
  for (uint32_t i = 0; i < panes; ++i) node.sizes.push_back(in.i32());
  if (!in.ok() || !in.seek(end)) return false;
  node.children.resize(panes);
  for (ScreenNode& child : node.children)
    if (!readNode(in, child, depth + 1)) return false;
  return true;
}

void writeNode(ByteWriter& out, const ScreenNode& node) {
  if (node.kind == ScreenNode::kLeaf) {
    const ScreenLeaf& leaf = node.leaf;
    uint32_t kind = ScreenNode::kLeaf;
    uint32_t length = 10 + sizeof(PageRequest);
    if (!leaf.multiContract.empty()) {
      kind |= ScreenNode::kLeafMultiContract;
      length += ScreenLayout::kMultiContractBytes;
    }
    if (!leaf.font.empty()) {
      kind |= ScreenNode::kLeafFont;
      length += ScreenLayout::kFontBytes;
    }
    out.u32(length);
    out.u32(kind);
    out.u16(leaf.fontNumber);
    out.bytes(std::string_view(reinterpret_cast<const char*>(&leaf.request), sizeof(PageRequest)));
    // The blocks have fixed sizes: a shorter one is padded, a longer one cut.
    if (!leaf.multiContract.empty()) {
      std::string block = leaf.multiContract;
      block.resize(ScreenLayout::kMultiContractBytes, '\0');
      out.bytes(block);
    }
    if (!leaf.font.empty()) {
      std::string block = leaf.font;
      block.resize(ScreenLayout::kFontBytes, '\0');
      out.bytes(block);
    }
    return;
  }
  out.u32(static_cast<uint32_t>(8 + 4 * node.children.size()));
  out.u32(node.kind);
  for (size_t i = 0; i < node.children.size(); ++i) out.i32(i < node.sizes.size() ? node.sizes[i] : 0);
  for (const ScreenNode& child : node.children) writeNode(out, child);
}

void collectLeaves(const ScreenNode& node, std::vector<const ScreenLeaf*>& out) {
  if (node.kind == ScreenNode::kLeaf) {
    out.push_back(&node.leaf);
    return;
  }
  for (const ScreenNode& child : node.children) collectLeaves(child, out);
}

}  // namespace

std::optional<ScreenLayout> ScreenLayout::parse(std::string_view bytes) {
  if (bytes.size() <= kMagic.size() || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  ByteReader in(bytes);
  in.skip(kMagic.size());
  ScreenLayout layout;
  const uint32_t header = in.u32();
  layout.width = in.i32();
  layout.height = in.i32();
  if (!in.ok() || header != kHeaderValue) return std::nullopt;
  if (!readNode(in, layout.root, 0)) return std::nullopt;
  return layout;
}

std::string ScreenLayout::serialise() const {
  ByteWriter out;
  out.bytes(kMagic);
  out.u32(kHeaderValue);
  out.i32(width);
  out.i32(height);
  writeNode(out, root);
  return out.data();
}

std::vector<const ScreenLeaf*> ScreenLayout::leaves() const {
  std::vector<const ScreenLeaf*> out;
  collectLeaves(root, out);
  return out;
}

}  // namespace qz
