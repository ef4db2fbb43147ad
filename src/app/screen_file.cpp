/*
 * Reads and writes the screen-file layout and converts font descriptions to and from their 60-byte
 * records. Parsing checks the magic and header, then NodeReader walks the node records
 * depth-first. It recurses from readInner into read for each child, and every level shares one
 * ByteReader position and one leaf counter. Writing mirrors this: serialise emits the header, and
 * writeNode works out each record's length and kind from what the node holds rather than from
 * stored values.
 */
#include "app/screen_file.h"

#include <cstring>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr uint32_t kHeaderValue = 12;
constexpr size_t kFaceBytes = 32;
constexpr uint8_t kDefaultCharset = 1;
constexpr uint8_t kCharacterPrecision = 2;

// Holds the reader and the first error's text. The leaves counter runs over the whole file, not
// per node, so kMaxLeaves limits the tree as a whole.
struct NodeReader {
  ByteReader& in;
  std::string why;
  size_t leaves = 0;

  bool fail(std::string text) {
    why = std::move(text);
    return false;
  }

  bool read(ScreenNode& node, int depth) {
    if (depth > ScreenLayout::kMaxDepth) return fail("nested deeper than " + std::to_string(ScreenLayout::kMaxDepth));
    const size_t start = in.position();
    const uint32_t length = in.u32();
    const uint32_t kind = in.u32();
    if (!in.ok()) return fail("cut at offset " + std::to_string(start));
    // A record shorter than its own length and kind would start the next record inside itself.
    if (length < 8) return fail("record at offset " + std::to_string(start) + " has length " + std::to_string(length));
    // Reading the eight bytes succeeded, so start lies within the file and the subtraction cannot
    // wrap. A record that ends exactly at the file's end is accepted.
    if (length > in.size() - start) return fail("record at offset " + std::to_string(start) + " runs past the end");
    // Only the bits 0xF00 choose the record type, and the low bits stay free as leaf flags: kind
    // 0x403 is a leaf carrying both blocks. Kind 0x201 masks to 0x200 and goes to readInner, which
    // then demands an exact kind.
    return (kind & 0xF00) == ScreenNode::kLeaf ? readLeaf(node, kind, start + length) : readInner(node, kind, start, length, depth);
  }

  bool readLeaf(ScreenNode& node, uint32_t kind, size_t end) {
    // The counter is raised before the test, so the 65th leaf is the one refused.
    if (++leaves > ScreenLayout::kMaxLeaves) return fail("more than " + std::to_string(ScreenLayout::kMaxLeaves) + " panes");
    node.kind = ScreenNode::kLeaf;
    ScreenLeaf& leaf = node.leaf;
    leaf.fontNumber = in.u16();
    const std::string_view request = in.bytes(sizeof(PageRequest));
    if (!in.ok()) return fail("a pane's record is cut");
    // The request is taken as its raw bytes and laid over the structure without converting any
    // field.
    std::memcpy(&leaf.request, request.data(), sizeof(PageRequest));
    if (kind & ScreenNode::kLeafMultiContract) leaf.multiContract = std::string(in.bytes(ScreenLayout::kMultiContractBytes));
    if (kind & ScreenNode::kLeafFont) leaf.font = std::string(in.bytes(ScreenLayout::kFontBytes));
    // Bytes after the optional blocks but inside the stated length are skipped by the seek, so a
    // longer record still parses. Only a record whose contents run past its own length is refused.
    if (!in.ok() || in.position() > end) return fail("a pane's record is shorter than what it holds");
    return in.seek(end);
  }

  bool readInner(ScreenNode& node, uint32_t kind, size_t start, uint32_t length, int depth) {
    if (kind != ScreenNode::kColumns && kind != ScreenNode::kRows)
      return fail("record at offset " + std::to_string(start) + " has kind " + std::to_string(kind));
    node.kind = kind;
    // An inner record holds only its own header and sizes; its children follow as separate
    // records. Length 20 gives (20 - 8) / 4 = 3 panes. Length 22 also gives 3, but 8 + 12 != 22 so
    // it is refused, and length 8 gives none and is refused too.
    const uint32_t panes = (length - 8) / 4;
    if (panes == 0 || panes > ScreenLayout::kMaxLeaves || length != 8 + 4 * panes)
      return fail("splitter at offset " + std::to_string(start) + " has length " + std::to_string(length));
    for (uint32_t i = 0; i < panes; ++i) node.sizes.push_back(in.i32());
    node.children.resize(panes);
    for (ScreenNode& child : node.children)
      if (!read(child, depth + 1)) return false;
    return true;
  }
};

void writeNode(ByteWriter& out, const ScreenNode& node) {
  if (node.kind == ScreenNode::kLeaf) {
    const ScreenLeaf& leaf = node.leaf;
    uint32_t kind = ScreenNode::kLeaf;
    // The length word, kind word and font number make up the 10. With a 20-byte PageRequest and
    // both blocks present, a leaf is 10 + 20 + 1317 + 60 = 1407 bytes.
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
  // A child without a size is written with 0, and surplus sizes are dropped, so the pane count
  // written always follows the number of children.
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

bool ScreenLayout::isScreenFile(std::string_view bytes) {
  // A buffer of exactly the 13 magic bytes is not taken as a screen file, since nothing follows
  // the magic.
  return bytes.size() > kMagic.size() && bytes.substr(0, kMagic.size()) == kMagic;
}

std::optional<ScreenLayout> ScreenLayout::parse(std::string_view bytes, std::string* why) {
  auto refuse = [&](std::string text) -> std::optional<ScreenLayout> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (!isScreenFile(bytes)) return refuse("not a screen file");
  ByteReader in(bytes);
  in.skip(kMagic.size());
  ScreenLayout layout;
  const uint32_t header = in.u32();
  layout.width = in.i32();
  layout.height = in.i32();
  if (!in.ok()) return refuse("cut inside the header");
  // The reads are checked first, so a short header is reported as cut rather than as a wrong
  // value.
  if (header != kHeaderValue) return refuse("header value " + std::to_string(header));
  NodeReader reader{in, {}, 0};
  if (!reader.read(layout.root, 0)) return refuse(reader.why);
  return layout;
}

std::string ScreenLayout::fontRecord(const FontSpec& font) {
  // A pixel height of 16 is stored as -16.
  ByteWriter out;
  // Fonts are kept with a negative height: the character height, not the cell height.
  out.i32(-font.pixelHeight());
  out.i32(0);  // width: from the height
  out.i32(0);  // escapement
  out.i32(0);  // orientation
  out.i32(font.weight);
  out.u8(font.italic ? 1 : 0);
  out.u8(font.underline ? 1 : 0);
  out.u8(0);  // strike-out
  out.u8(kDefaultCharset);
  out.u8(kCharacterPrecision);
  out.u8(0);  // clip precision
  out.u8(0);  // quality
  out.u8(0);  // pitch and family
  out.fixedString(utf8ToGbk(font.face), kFaceBytes);
  return out.data();
}

FontSpec ScreenLayout::fontFromRecord(std::string_view record) {
  std::string bytes(record);
  // A short record is padded with zero bytes so every read below stays inside the buffer. The face
  // then starts at byte 4 + 12 + 4 + 2 + 6 = 28 and fills the last 32 bytes.
  bytes.resize(kFontBytes, '\0');
  ByteReader in(bytes);
  FontSpec font;
  font.height = in.i32();
  in.skip(12);
  const int32_t weight = in.i32();
  // A weight of 0, below 0 or above 1000 falls back to the normal weight.
  font.weight = weight > 0 && weight <= 1000 ? weight : kFontWeightNormal;
  font.italic = in.u8() != 0;
  font.underline = in.u8() != 0;
  // Skips strike-out, character set, both precisions, quality and pitch, none of which is read
  // here.
  in.skip(6);
  const std::string face = gbkToUtf8(fixedField(bytes.data() + in.position(), kFaceBytes));
  // An empty face leaves the FontSpec's default face in place.
  if (!face.empty()) font.face = face;
  return font;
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
