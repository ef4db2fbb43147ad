/*
 * Renders a compiled block as indented text: header parameters and display settings, then the
 * argument table, string pool, attributes and each statement's expression tree. Names come from
 * the vocabulary lookups, falling back to the raw number when a lookup returns empty. Pool strings
 * and parameter names are GBK and are converted to UTF-8 for output. Trees are walked through
 * nodeIndexAt, so an address that starts no node prints as bad instead of being read.
 */
#include "former/former_dump.h"

#include "former/formula_vocabulary.h"
#include "platform/gbk_text.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace qz {
namespace {

// snprintf truncates any result longer than 255 characters.
std::string format(const char* pattern, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof(buffer), pattern, args...);
  return buffer;
}

std::string operatorName(uint16_t kind) {
  switch (kind) {
    case kKindMul: return "*";
    case kKindAdd: return "+";
    case kKindSub: return "-";
    case kKindDiv: return "/";
    case kKindAnd: return "AND";
    case kKindOr: return "OR";
    case kKindEq: return "=";
    case kKindGt: return ">";
    case kKindLt: return "<";
    case kKindGe: return ">=";
    case kKindLe: return "<=";
    case kKindNeg: return "NEG";
    case kKindNot: return "NOT";
    // Unknown kinds print as their number, e.g. kind 17 gives "op17".
    default: return format("op%u", static_cast<unsigned>(kind));
  }
}

std::string withLeg(const TypedValue& v, std::string text) {
  // Legs 1..5 become prefixes A..E, so leg 3 gives "C.<name>"; any other leg adds nothing.
  if (v.leg() >= 1 && v.leg() <= 5) return std::string(1, static_cast<char>('A' + v.leg() - 1)) + "." + text;
  return text;
}

std::string named(std::string_view name, int32_t code) {
  return name.empty() ? std::to_string(code) : std::string(name);
}

std::string attrText(const LineAttr& a) {
  switch (a.kind) {
    case kKindStyle: return "style " + named(styleName(a.value), a.value);
    case kKindSignal: return "signal " + named(signalName(a.value), a.value);
    case kKindThickness: return format("thickness %d", a.value);
    // The low byte is red: 0x0000FF prints red 255, green 0, blue 0.
    case kKindColour: return format("colour 0x%06X (red %d, green %d, blue %d)", a.value, a.value & 255, (a.value >> 8) & 255, (a.value >> 16) & 255);
    default: return format("kind %u value %d", static_cast<unsigned>(a.kind), a.value);
  }
}

// Only a value exactly equal to kFormerInvalid prints as "invalid".
std::string floatText(float f) { return f == kFormerInvalid ? std::string("invalid") : format("%g", static_cast<double>(f)); }

}  // namespace

std::string describeValue(const TypedValue& v) {
  switch (v.kind) {
    // Seventeen significant digits are enough to round-trip a double.
    case kKindNumber: return format("%.17g", v.asNumber());
    case kKindStatementRef: return format("statement %d", v.asInt());
    case kKindParam: return format("parameter %d", v.asInt());
    case kKindString: return format("string @%u", static_cast<unsigned>(v.asU16()));
    case kKindSeries: return withLeg(v, named(seriesName(v.asInt()), v.asInt()));
    case kKindBarInfo: return withLeg(v, named(barInfoName(v.asInt()), v.asInt()));
    case kKindIndexMone: return withLeg(v, "INDEX_MONE");
    case kKindRealField: return withLeg(v, format("REAL_HQ(%d)", v.asInt()));
    case kKindFinance: return withLeg(v, format("FINANCE(%d)", v.asInt()));
    case kKindComposite: return withLeg(v, format("COMPOSITE(@%u)", static_cast<unsigned>(v.asU16())));
    default: return format("kind %u", static_cast<unsigned>(v.kind));
  }
}

std::string describeNode(const ExprNode& n) {
  if (n.isOperator()) return operatorName(n.kind);
  if (n.kind == kKindCall) {
    std::string name(formulaFunctionName(n.functionId()));
    if (name.empty()) name = format("function%u", static_cast<unsigned>(n.functionId()));
    // A negative first argument index is printed as a call with no arguments.
    if (n.firstArg() < 0) return name + "()";
    return name + format("(args %d..%d)", n.firstArg(), n.lastArg());
  }
  return describeValue(n.value());
}

std::string dumpFormerCode(const FormerCode& code) {
  const FormerCodeHeader h = code.header();
  std::string out = format("block: %zu bytes, base 0x%08X\n", code.size(), code.base());
  out += "parameters:\n";
  for (int i = 0; i < 6; ++i) {
    const FormerParam& p = h.params[i];
    // Slots with an empty name are skipped, so free slots are not listed.
    if (p.nameView().empty()) continue;
    out += format("  [%d] ", i) + gbkToUtf8(p.nameView()) + " min " + floatText(p.minimum) + " max " +
           floatText(p.maximum) + " default " + floatText(p.defaultValue) + " value " + floatText(p.value);
    const std::string note = fixedFieldUtf8(p.note, sizeof(p.note));
    if (!note.empty()) out += " note " + note;
    out += "\n";
  }
  // A decimals byte of 0 prints as a blank.
  out += format("settings: flags 0x%02X, overlay %u, inverted %u, decimals '%c'\n", h.flags,
                static_cast<unsigned>(h.overlay), static_cast<unsigned>(h.inverted), h.decimals == 0 ? ' ' : h.decimals);
  out += format("  even lines %u, lines %u:", static_cast<unsigned>(h.evenLineCount), static_cast<unsigned>(h.lineValueCount));
  // Prints at most seven values: lineValueCount of them, but at least two when even lines are set,
  // e.g. lineValueCount 0 with evenLineCount 3 prints lineValues[0] and [1].
  for (int i = 0; i < 7 && i < std::max<int>(h.lineValueCount, h.evenLineCount != 0 ? 2 : 0); ++i)
    out += " " + floatText(h.lineValues[i]);
  out += format("\n  y bounds %u:", static_cast<unsigned>(h.yBoundCount));
  for (int i = 0; i < 4 && i < h.yBoundCount; ++i) out += " " + floatText(h.yBounds[i]);
  out += "\n";

  out += format("arguments: %d\n", code.argCount());
  for (int i = 0; i < code.argCount(); ++i) {
    const TypedValue v = code.arg(i);
    out += format("  [%d] ", i) + describeValue(v);
    // String arguments also show their pool text, found by the 16-bit offset.
    if (v.kind == kKindString) out += " \"" + gbkToUtf8(code.poolString(v.asU16())) + "\"";
    out += "\n";
  }
  out += format("string pool: %zu bytes\n", code.pool().size());
  // Walks the pool as back-to-back NUL-terminated strings, stepping past each string and its
  // terminator: "AB\0C\0" lists @0 and @3.
  for (size_t at = 0; at < code.pool().size();) {
    const std::string_view s = code.poolString(static_cast<int>(at));
    out += format("  @%zu \"", at) + gbkToUtf8(s) + "\"\n";
    at += s.size() + 1;
  }
  out += format("attributes: %d\n", code.attrCount());
  for (int i = 0; i < code.attrCount(); ++i) out += format("  [%d] ", i) + attrText(code.attr(i)) + "\n";

  out += format("statements: %d, nodes: %d\n", code.lineCount(), code.nodeCount());
  for (int s = 0; s < code.lineCount(); ++s) {
    const FormerLine l = code.line(s);
    out += format("  [%d] %s", s, l.kind == kLineOutput ? "output" : l.kind == kLineVariable ? "variable" : "kind?");
    if (l.namePoolOffset() >= 0) out += " " + gbkToUtf8(code.poolString(l.namePoolOffset()));
    if (l.firstAttr >= 0) out += format(" attributes %d..%d", l.firstAttr, l.lastAttr);
    out += "\n";
    // Pre-order with an explicit stack: trees can be very deep.
    std::vector<std::pair<uint32_t, int>> stack{{l.root, 2}};
    while (!stack.empty()) {
      const auto [address, depth] = stack.back();
      stack.pop_back();
      const int index = code.nodeIndexAt(address);
      // A bad address ends only that branch; the rest of the tree is still listed.
      if (index < 0) {
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + format("(bad address 0x%08X)\n", address);
        continue;
      }
      const ExprNode n = code.node(index);
      out += std::string(static_cast<size_t>(depth) * 2, ' ') + format("#%d ", index) + describeNode(n) + "\n";
      // The second child is pushed before the first so the first pops next, giving pre-order: for
      // a + b the lines are +, a, b. Unary operators push only their first child.
      if (n.isOperator() && !n.isUnary()) stack.emplace_back(n.second(), depth + 1);
      if (n.isOperator()) stack.emplace_back(n.first(), depth + 1);
    }
  }
  return out;
}

}  // namespace qz
