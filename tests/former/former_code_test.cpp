/*
 * Checks the byte layout of a compiled formula block: a 329-byte header followed by the argument
 * (10 bytes each), string-pool, attribute (6), statement (11) and node (10) tables. The header's
 * table addresses and the nodes' links are stored as base plus offset. Tests compile sources
 * through compileFormula, read fields at fixed positions and relocate blocks to other bases. They
 * also patch single fields of a good block, which validate and load must then reject with one
 * diagnostic naming the fault. The last test pins the largest tables setCompiled will write.
 */
#include "former/compile_report.h"
#include "former/former_code.h"
#include "former/formula_parser.h"
#include "platform/diag_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qz {
namespace {

// A failed compilation is reported with the source and the report text, but the block is returned
// anyway.
FormerCode compiled(std::string_view source, uint8_t type = 30) {
  FormerCode code;
  CompileReport report;
  EXPECT_TRUE(compileFormula(code, source, report, type)) << source << "\n" << report.text();
  return code;
}

// memcpy avoids an unaligned read; the value comes out in host byte order.
uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, sizeof(v));
  return v;
}

// Every address of the block (table addresses, roots, children) as offsets from `base`.
void expectAddressesInside(const FormerCode& code, uint32_t base) {
  // Subtracting base in unsigned 32-bit arithmetic wraps. So a base such as 0xFFFFFF00, where
  // addresses run past 2^32, still yields the right offsets.
  const FormerCodeHeader h = code.header();
  EXPECT_EQ(h.argAddress - base, code.argOffset());
  EXPECT_EQ(h.poolAddress - base, code.poolOffset());
  EXPECT_EQ(h.attrAddress - base, code.attrOffset());
  EXPECT_EQ(h.lineAddress - base, code.lineOffset());
  const size_t nodesEnd = code.nodeOffset() + sizeof(ExprNode) * static_cast<size_t>(code.nodeCount());
  // A valid address lands in the node table on a whole-node boundary. For X:=1; at base 0 the node
  // table starts at 340, so only 340 counts as inside.
  const auto inside = [&](uint32_t address) {
    const uint32_t offset = address - base;
    return offset >= code.nodeOffset() && offset < nodesEnd && (offset - code.nodeOffset()) % sizeof(ExprNode) == 0;
  };
  for (int i = 0; i < code.lineCount(); ++i) EXPECT_TRUE(inside(code.line(i).root)) << "statement " << i;
  for (int i = 0; i < code.nodeCount(); ++i) {
    const ExprNode n = code.node(i);
    if (!n.isOperator()) continue;
    EXPECT_TRUE(inside(n.first())) << "node " << i;
    // Unary operators must store 0 as their second child.
    if (n.isUnary()) {
      EXPECT_EQ(n.second(), 0u) << "node " << i;
    } else {
      EXPECT_TRUE(inside(n.second())) << "node " << i;
    }
  }
}

TEST(FormerCode, NewBlockHasFreeSlotsAndNoTables) {
  const FormerCode code;
  // A new block is just the 329-byte header. Every parameter slot is nameless and holds
  // kFormerInvalid, decimals is a space, and the block validates at base 0.
  EXPECT_EQ(code.size(), 329u);
  for (const FormerParam& p : code.params()) {
    EXPECT_TRUE(p.nameView().empty());
    EXPECT_EQ(p.value, kFormerInvalid);
  }
  EXPECT_EQ(code.header().decimals, ' ');
  EXPECT_TRUE(FormerCode::validate(code.bytes(), 0).empty());
}

TEST(FormerCode, AssignOneIsA350ByteBlock) {
  const FormerCode code = compiled("X:=1;");
  // 350 = 329 for the header + 11 for the one statement + 10 for the one number node; the empty
  // tables take no bytes.
  ASSERT_EQ(code.size(), 350u);
  EXPECT_EQ(code.argCount(), 0);
  EXPECT_EQ(code.attrCount(), 0);
  EXPECT_EQ(code.pool().size(), 0u);
  EXPECT_EQ(code.lineCount(), 1);
  EXPECT_EQ(code.nodeCount(), 1);
  const std::string& b = code.bytes();
  // Header fields at their byte positions: counts and base + offset addresses.
  EXPECT_EQ(u32At(b, 305), 329u);
  EXPECT_EQ(u32At(b, 323), 329u);
  EXPECT_EQ(static_cast<uint8_t>(b[321]), 1);
  EXPECT_EQ(static_cast<uint8_t>(b[327]), 1);
  // The statement (root at 340, kind 2, no name, no attributes) and the number node.
  EXPECT_EQ(u32At(b, 329), 340u);
  EXPECT_EQ(static_cast<uint8_t>(b[333]), kLineVariable);
  EXPECT_EQ(b.substr(334, 6), std::string(6, '\xFF'));
  // A node starts with its 16-bit kind, and a number node keeps its double in the next 8 bytes.
  EXPECT_EQ(static_cast<uint8_t>(b[340]) | (static_cast<uint8_t>(b[341]) << 8), kKindNumber);
  double one;
  std::memcpy(&one, b.data() + 342, sizeof(one));
  EXPECT_EQ(one, 1.0);
  FormerCode moved = code;
  // Relocation changes addresses, not the layout: the size stays 350 and the root becomes
  // 0x00A00000 + 340.
  moved.relocate(0x00A00000);
  EXPECT_EQ(moved.size(), 350u);
  EXPECT_EQ(u32At(moved.bytes(), 329), 0x00A00000u + 340u);
  expectAddressesInside(moved, 0x00A00000);
}

// Mixes an assignment, a named line with two attributes, a unary NOT, a unary minus over a call,
// and a drawing call with a string, so every table has entries.
const char* kRichSource =
    "X:=C-O;\n"
    "Y:X+1,COLORRED,LINETHICK2;\n"
    "Z:NOT C>O;\n"
    "W:-MA(C,5);\n"
    "DRAWTEXT(C>O,C,'up'),STICK;\n";

TEST(FormerCode, BlockSizeIsTheSumOfItsTables) {
  const FormerCode code = compiled(kRichSource);
  // The sizes are 10 bytes per argument, 6 per attribute, 11 per statement and 10 per node, plus
  // the pool's own length.
  EXPECT_EQ(code.size(), 329u + 10u * static_cast<size_t>(code.argCount()) + code.pool().size() +
                             6u * static_cast<size_t>(code.attrCount()) + 11u * static_cast<size_t>(code.lineCount()) +
                             10u * static_cast<size_t>(code.nodeCount()));
  // The five arguments are MA's two and DRAWTEXT's three. The three attributes are COLORRED,
  // LINETHICK2 and STICK. The pool holds Y, Z, W and up, each NUL-terminated, 9 bytes in all.
  EXPECT_EQ(code.lineCount(), 6);
  EXPECT_EQ(code.argCount(), 5);
  EXPECT_EQ(code.attrCount(), 3);
  EXPECT_EQ(code.pool(), std::string_view("Y\0Z\0W\0up\0", 9));
}

TEST(FormerCode, RelocationKeepsEveryAddressInsideTheBlock) {
  FormerCode code = compiled(kRichSource);
  const std::string original = code.bytes();
  expectAddressesInside(code, 0);
  // At 0xFFFFFF00 the addresses wrap past 2^32, and 7 is an unaligned base. Validating at base +
  // 10 must fail, because the addresses no longer match their positions.
  for (const uint32_t base : {0x12340000u, 0xFFFFFF00u, 7u}) {
    code.relocate(base);
    EXPECT_EQ(code.base(), base);
    expectAddressesInside(code, base);
    EXPECT_TRUE(FormerCode::validate(code.bytes(), base).empty()) << base;
    EXPECT_FALSE(FormerCode::validate(code.bytes(), base + 10).empty()) << base;
  }
  // Relocating back to 0 must restore the original bytes exactly.
  code.relocate(0);
  EXPECT_EQ(code.bytes(), original);

  // A block loaded at the base it was written with, then moved.
  std::optional<FormerCode> loaded = FormerCode::load(original, 0);
  ASSERT_TRUE(loaded);
  loaded->relocate(0x40000000);
  expectAddressesInside(*loaded, 0x40000000);
}

TEST(FormerCode, SettingsAndParametersSurviveACompilation) {
  FormerCode code;
  FormerCodeHeader h = code.header();
  h.flags = 0x20;
  h.evenLineCount = 3;
  h.lineValues[0] = 20;
  h.lineValues[1] = 80;
  h.overlay = 1;
  h.decimals = 'P';
  std::memcpy(h.params[0].name, "N", 1);
  h.params[0].defaultValue = h.params[0].value = 12;
  code.setSettings(h);
  CompileReport report;
  ASSERT_TRUE(compileFormula(code, "MA(C,N);", report, 30));
  const FormerCodeHeader after = code.header();
  // compileFormula must leave the first kFormerSettingsSize header bytes exactly as setSettings
  // wrote them.
  EXPECT_EQ(std::memcmp(&after, &h, kFormerSettingsSize), 0);
  // N names parameter slot 0, so MA's second argument compiles to a parameter reference.
  EXPECT_EQ(code.arg(1).kind, kKindParam);
  // A failed compilation clears the tables but keeps the settings.
  ASSERT_FALSE(compileFormula(code, "MA(C,N;", report, 30));
  // The missing parenthesis makes compilation fail, leaving only the header.
  EXPECT_EQ(code.size(), FormerCode::kHeaderSize);
  EXPECT_EQ(code.header().decimals, 'P');
}

// One way of corrupting a good block: a name and a change to its bytes.
struct Corruption {
  const char* name;
  const char* reason;  // part of the diagnostic
  // apply edits a copy of the good block's bytes. The good block itself is passed in for its
  // offsets and counts.
  std::function<void(std::string&, const FormerCode&)> apply;
};

template <class T>
void patch(std::string& bytes, size_t at, const T& value) {
  // Writes the value's bytes, in host order, at a byte offset.
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}
// Returns its argument unchanged, so that header offsets read as field positions.
size_t headerField(size_t offset) { return offset; }
// Row offsets: statements are 11 bytes, nodes and arguments 10, attributes 6.
size_t lineAt(const FormerCode& c, int i) { return c.lineOffset() + 11u * static_cast<size_t>(i); }
size_t nodeAt(const FormerCode& c, int i) { return c.nodeOffset() + 10u * static_cast<size_t>(i); }
size_t argAt(const FormerCode& c, int i) { return c.argOffset() + 10u * static_cast<size_t>(i); }
size_t attrAt(const FormerCode& c, int i) { return c.attrOffset() + 6u * static_cast<size_t>(i); }
// Returns -1 when no node has the kind. The corruptions below rely on kRichSource containing each
// kind they look for.
int firstNodeOfKind(const FormerCode& c, uint16_t kind) {
  for (int i = 0; i < c.nodeCount(); ++i)
    if (c.node(i).kind == kind) return i;
  return -1;
}

// Header offsets: 303 argument count, 305 its address, 309 pool size, 311 pool address, 315
// attribute count, 317 its address, 321 statement count, 323 its address, 327 node count. A node
// has its kind at 0 and children at 2 and 6, and a call has its function at 2 and its argument
// range at 4 and 6. A statement has its root at 0, kind at 4, name at 5 and attribute range at 7
// and 9.
std::vector<Corruption> corruptions() {
  return {
      {"shorter than the header", "shorter than its header", [](std::string& b, const FormerCode&) { b.resize(300); }},
      {"one byte short", "but its tables need", [](std::string& b, const FormerCode&) { b.pop_back(); }},
      {"one byte extra", "but its tables need", [](std::string& b, const FormerCode&) { b.push_back('\0'); }},
      {"negative argument count", "argument count", [](std::string& b, const FormerCode&) { patch<int16_t>(b, headerField(303), -1); }},
      {"argument count above 1300", "argument count", [](std::string& b, const FormerCode&) { patch<int16_t>(b, headerField(303), 1301); }},
      {"attribute count above 420", "attribute count", [](std::string& b, const FormerCode&) { patch<int16_t>(b, headerField(315), 421); }},
      {"statement count above 340", "statement count", [](std::string& b, const FormerCode&) { patch<int16_t>(b, headerField(321), 341); }},
      {"node count without nodes", "but its tables need", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, headerField(327), static_cast<uint16_t>(c.nodeCount() + 1)); }},
      {"pool longer than the block", "but its tables need", [](std::string& b, const FormerCode&) { patch<uint16_t>(b, headerField(309), 0xFFFF); }},
      {"argument table address", "argument table address does not match its position", [](std::string& b, const FormerCode&) { patch<uint32_t>(b, headerField(305), 330); }},
      {"pool address", "string pool address does not match its position", [](std::string& b, const FormerCode& c) { patch<uint32_t>(b, headerField(311), static_cast<uint32_t>(c.poolOffset() + 1)); }},
      {"attribute table address", "attribute table address does not match its position", [](std::string& b, const FormerCode&) { patch<uint32_t>(b, headerField(317), 0x80000000u); }},
      {"statement table address", "statement table address does not match its position", [](std::string& b, const FormerCode&) { patch<uint32_t>(b, headerField(323), 0); }},
      {"pool not terminated", "string pool not terminated", [](std::string& b, const FormerCode& c) { b[c.attrOffset() - 1] = 'x'; }},
      {"extra node reached by nothing", "nodes not reached from any statement", [](std::string& b, const FormerCode& c) {
         // Appending a copy of node 0 and counting it keeps the size consistent, so only the
         // reachability check can catch it.
         patch<uint16_t>(b, headerField(327), static_cast<uint16_t>(c.nodeCount() + 1));
         b += std::string(b.substr(nodeAt(c, 0), 10));
       }},
      {"root past the end", "node address outside the node table", [](std::string& b, const FormerCode& c) { patch<uint32_t>(b, lineAt(c, 0), static_cast<uint32_t>(b.size())); }},
      {"root not on a node boundary", "node address outside the node table", [](std::string& b, const FormerCode& c) { patch<uint32_t>(b, lineAt(c, 0), static_cast<uint32_t>(nodeAt(c, 0) + 1)); }},
      {"root inside the pool", "node address outside the node table", [](std::string& b, const FormerCode& c) { patch<uint32_t>(b, lineAt(c, 0), static_cast<uint32_t>(c.poolOffset())); }},
      {"root of a later statement", "nodes not in pre-order", [](std::string& b, const FormerCode& c) { patch<uint32_t>(b, lineAt(c, 0), c.line(1).root); }},
      {"child pointing at its parent", "nodes not in pre-order", [](std::string& b, const FormerCode& c) {
         // The node's first child at +2 is set to the node itself, breaking the rule that children
         // come after their parent.
         const int i = firstNodeOfKind(c, kKindSub);
         patch<uint32_t>(b, nodeAt(c, i) + 2, static_cast<uint32_t>(nodeAt(c, i)));
       }},
      {"second child outside", "node address outside the node table", [](std::string& b, const FormerCode& c) {
         // The second child at +6 is set far outside the table.
         patch<uint32_t>(b, nodeAt(c, firstNodeOfKind(c, kKindSub)) + 6, 0xFFFFFFF0u);
       }},
      {"unary node with a second child", "unary node with a second child", [](std::string& b, const FormerCode& c) {
         // The NOT node is given the next node as a second child.
         const int i = firstNodeOfKind(c, kKindNot);
         patch<uint32_t>(b, nodeAt(c, i) + 6, static_cast<uint32_t>(nodeAt(c, i + 1)));
       }},
      {"unknown operator kind", "unknown value kind", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, nodeAt(c, firstNodeOfKind(c, kKindSub)), 999); }},
      {"unknown leaf kind", "unknown value kind", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, nodeAt(c, 1), 5000); }},
      {"forward statement reference", "statement reference out of range", [](std::string& b, const FormerCode& c) {
         // The first statement reference is pointed at statement 1, which the validator reports as
         // out of range.
         patch<int32_t>(b, nodeAt(c, firstNodeOfKind(c, kKindStatementRef)) + 2, 1);
       }},
      {"series code unknown", "bad series reference", [](std::string& b, const FormerCode& c) { patch<int32_t>(b, nodeAt(c, 1) + 2, 99); }},
      {"series leg above 5", "bad series reference", [](std::string& b, const FormerCode& c) { patch<int32_t>(b, nodeAt(c, 1) + 6, 6); }},
      {"unknown function", "unknown function", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, nodeAt(c, firstNodeOfKind(c, kKindCall)) + 2, 1234); }},
      {"call argument past the table", "argument range out of bounds", [](std::string& b, const FormerCode& c) {
         // An end index equal to argCount lies past the last argument.
         patch<int16_t>(b, nodeAt(c, firstNodeOfKind(c, kKindCall)) + 6, static_cast<int16_t>(c.argCount()));
       }},
      {"call arguments reversed", "argument range out of bounds", [](std::string& b, const FormerCode& c) { patch<int16_t>(b, nodeAt(c, firstNodeOfKind(c, kKindCall)) + 4, 1); patch<int16_t>(b, nodeAt(c, firstNodeOfKind(c, kKindCall)) + 6, 0); }},
      {"argument statement reference too far", "statement reference out of range", [](std::string& b, const FormerCode& c) {
         // Argument 0 becomes a reference to statement lineCount, one past the last statement.
         patch<uint16_t>(b, argAt(c, 0), kKindStatementRef);
         patch<int32_t>(b, argAt(c, 0) + 2, c.lineCount());
       }},
      {"argument string outside the pool", "string offset outside the pool", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, argAt(c, 4) + 2, static_cast<uint16_t>(c.pool().size())); }},
      {"parameter slot 6", "parameter slot out of range", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, argAt(c, 3), kKindParam); patch<int32_t>(b, argAt(c, 3) + 2, 6); }},
      {"argument of unknown kind", "unknown value kind", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, argAt(c, 1), 7); }},
      {"attribute kind unknown", "unknown attribute kind", [](std::string& b, const FormerCode& c) { patch<uint16_t>(b, attrAt(c, 0), 1); }},
      {"thickness 0", "bad thickness attribute", [](std::string& b, const FormerCode& c) { patch<int32_t>(b, attrAt(c, 1) + 2, 0); }},
      {"colour beyond 24 bits", "bad colour attribute", [](std::string& b, const FormerCode& c) { patch<int32_t>(b, attrAt(c, 0) + 2, 0x1000000); }},
      {"statement kind 3", "unknown statement kind", [](std::string& b, const FormerCode& c) { b[lineAt(c, 0) + 4] = 3; }},
      {"name outside the pool", "name offset outside the pool", [](std::string& b, const FormerCode& c) { patch<int16_t>(b, lineAt(c, 1) + 5, static_cast<int16_t>(c.pool().size())); }},
      {"attribute range past the table", "attribute range out of bounds", [](std::string& b, const FormerCode& c) { patch<int16_t>(b, lineAt(c, 1) + 9, static_cast<int16_t>(c.attrCount())); }},
      {"attribute range half empty", "attribute range out of bounds", [](std::string& b, const FormerCode& c) { patch<int16_t>(b, lineAt(c, 1) + 7, -1); }},
  };
}

TEST(FormerCode, CorruptBlocksAreRejectedWithADiagnostic) {
  const FormerCode good = compiled(kRichSource);
  // The unpatched block must validate, or the rejections below would prove nothing.
  ASSERT_TRUE(FormerCode::validate(good.bytes(), 0).empty());
  DiagLog log;
  log.keepInMemory(100);
  // The scoped log captures the diagnostics that load writes, keeping up to 100 lines in memory.
  ScopedDiagLog scoped(log);
  for (const Corruption& c : corruptions()) {
    std::string bytes = good.bytes();
    c.apply(bytes, good);
    // Guards against a patch that writes the value already there, which would test nothing.
    ASSERT_NE(bytes, good.bytes()) << c.name;
    log.clearMemory();
    EXPECT_FALSE(FormerCode::load(bytes, 0)) << c.name;
    // Each rejected load writes exactly one diagnostic line, and validate's message must contain
    // the expected reason.
    EXPECT_EQ(log.memoryLines().size(), 1u) << c.name;
    EXPECT_NE(FormerCode::validate(bytes, 0).find(c.reason), std::string::npos) << c.name;
  }
  // The good block loads, without a line.
  log.clearMemory();
  EXPECT_TRUE(FormerCode::load(good.bytes(), 0));
  EXPECT_TRUE(log.memoryLines().empty());
}

TEST(FormerCode, TablesAboveTheirMaximaAreNotWritten) {
  FormerCode code;
  ExprTree one;
  // All statements share this one number leaf. The vectors sit at and one past each limit: 1300
  // arguments, 65535 pool bytes, 420 attributes and 340 statements.
  one.node = ExprNode::leaf(TypedValue::number(1));
  const std::vector<CompiledStatement> statements{CompiledStatement{&one}};
  const std::vector<TypedValue> args1300(1300, TypedValue::number(1));
  const std::vector<TypedValue> args1301(1301, TypedValue::number(1));
  const std::vector<LineAttr> attrs420(420, LineAttr{kKindStyle, 0});
  const std::vector<LineAttr> attrs421(421, LineAttr{kKindStyle, 0});
  const std::string pool65535(65535, '\0');
  const std::string pool65536(65536, '\0');
  const std::vector<CompiledStatement> lines340(340, CompiledStatement{&one});
  const std::vector<CompiledStatement> lines341(341, CompiledStatement{&one});

  // All four tables at their maxima together still produce a block that validates.
  EXPECT_TRUE(code.setCompiled(args1300, pool65535, attrs420, lines340));
  EXPECT_TRUE(FormerCode::validate(code.bytes(), 0).empty());
  EXPECT_EQ(code.pool().size(), 65535u);
  const std::string before = code.bytes();
  EXPECT_FALSE(code.setCompiled(args1301, {}, {}, statements));
  EXPECT_FALSE(code.setCompiled({}, pool65536, {}, statements));
  EXPECT_FALSE(code.setCompiled({}, {}, attrs421, statements));
  EXPECT_FALSE(code.setCompiled({}, {}, {}, lines341));
  // Each over-limit call returns false and leaves the previous block unchanged, byte for byte.
  EXPECT_EQ(code.bytes(), before);
}

}  // namespace
}  // namespace qz
