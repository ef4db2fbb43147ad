/*
 * Holds one compiled formula as a single byte block: a header (settings, parameters, table counts
 * and addresses) followed by the argument table, string pool, attribute table, statement table and
 * node table. Each table starts where the previous one ends. Addresses inside the block are block
 * offsets plus m_base: setCompiled writes them, relocate shifts them when the base changes, and
 * nodeIndexAt turns one back into a node index. load accepts stored bytes only when validate finds
 * no problem, and validate reads them through the same accessors used later.
 */
#include "former/former_code.h"

#include "former/formula_vocabulary.h"
#include "platform/diag_log.h"

#include <cstring>
#include <utility>
#include <vector>

namespace qz {
namespace {

// Lists the eleven binary operator kinds; validate follows both children of these nodes.
bool isBinaryOperator(uint16_t kind) {
  switch (kind) {
    case kKindMul:
    case kKindAdd:
    case kKindSub:
    case kKindDiv:
    case kKindAnd:
    case kKindOr:
    case kKindEq:
    case kKindGt:
    case kKindLt:
    case kKindGe:
    case kKindLe:
      return true;
    default:
      return false;
  }
}

// Legs 0..5 correspond to the six legs of FormerInput.
bool validLeg(const TypedValue& v) { return v.leg() >= 0 && v.leg() <= 5; }

// Checks a value held by an argument entry or a leaf node. `statementLimit` bounds statement
// references: a statement may only refer to entries before it, which keeps the references free
// of cycles.
std::string checkValue(const TypedValue& v, int statementLimit, size_t poolLength, bool asArgument) {
  // Returns an empty string when the value is acceptable, otherwise a reason to which the caller
  // appends the location.
  switch (v.kind) {
    case kKindNumber:
      return {};
    case kKindStatementRef:
      // In statement 3, for example, only references 0, 1 and 2 pass, so a statement can never
      // depend on itself or a later one.
      if (v.asInt() < 0 || v.asInt() >= statementLimit) return "statement reference out of range";
      return {};
    case kKindParam:
      if (v.asInt() < 0 || v.asInt() > 5) return "parameter slot out of range";
      return {};
    case kKindString:
      // Strings are accepted only as call arguments, never as a node's own value.
      if (!asArgument) return "string used as an expression node";
      if (v.asU16() >= poolLength) return "string offset outside the pool";
      return {};
    case kKindSeries:
      if (!isSeriesCode(v.asInt()) || !validLeg(v)) return "bad series reference";
      return {};
    case kKindBarInfo:
      if (!isBarInfoCode(v.asInt()) || !validLeg(v)) return "bad bar information reference";
      return {};
    case kKindIndexMone:
      if (v.asInt() != 0 || !validLeg(v)) return "bad INDEX_MONE reference";
      return {};
    case kKindRealField:
      if (v.asInt() < 0 || v.asInt() > 29 || !validLeg(v)) return "bad real-time field reference";
      return {};
    case kKindFinance:
      if (v.asInt() < 0 || v.asInt() > 41 || !validLeg(v)) return "bad finance reference";
      return {};
    case kKindComposite:
      // A composite reference holds a string pool offset, so it must fall inside the pool.
      if (v.asU16() >= poolLength || !validLeg(v)) return "bad composite reference";
      return {};
    default:
      return "unknown value kind " + std::to_string(v.kind);
  }
}

std::string checkAttr(const LineAttr& a) {
  switch (a.kind) {
    case kKindStyle:
      return isStyleCode(a.value) ? std::string() : "bad style attribute";
    case kKindSignal:
      return isSignalCode(a.value) ? std::string() : "bad signal attribute";
    case kKindThickness:
      return a.value >= 1 && a.value <= 9 ? std::string() : "bad thickness attribute";
    case kKindColour:
      // The colour must fit in 24 bits.
      return a.value >= 0 && a.value <= 0xFFFFFF ? std::string() : "bad colour attribute";
    default:
      return "unknown attribute kind " + std::to_string(a.kind);
  }
}

bool validRange(int first, int last, int count) {
  // (-1, -1) is the empty range. With count 5, (2, 4) passes, while (2, 5) and a mix like (-1, 3)
  // fail.
  if (first == -1 && last == -1) return true;
  return first >= 0 && first <= last && last < count;
}

}  // namespace

template <class T>
T FormerCode::recordAt(size_t offset) const {
  T out;
  std::memcpy(&out, m_block.data() + offset, sizeof(T));
  return out;
}

template <class T>
void FormerCode::putRecord(size_t offset, const T& record) {
  std::memcpy(m_block.data() + offset, &record, sizeof(T));
}

FormerCode::FormerCode() {
  FormerCodeHeader h;
  std::memset(&h, 0, sizeof(h));
  // All six parameter slots start free. The blank decimals character counts as automatic decimals
  // in the compound field calculator.
  for (FormerParam& p : h.params) p = FormerParam::freeSlot();
  h.decimals = ' ';
  m_block.assign(kHeaderSize, '\0');
  putHeader(h);
  // Zero counts, with every table address pointing just past the header.
  clearCompiled();
}

FormerCodeHeader FormerCode::header() const { return recordAt<FormerCodeHeader>(0); }

void FormerCode::putHeader(const FormerCodeHeader& header) { putRecord(0, header); }

void FormerCode::setSettings(const FormerCodeHeader& header) {
  // Only the leading settings part of the header is copied, so the counts and addresses of the
  // compiled tables stay as they are.
  std::memcpy(m_block.data(), &header, kFormerSettingsSize);
}

std::array<FormerParam, 6> FormerCode::params() const {
  const FormerCodeHeader h = header();
  std::array<FormerParam, 6> out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = h.params[i];
  return out;
}

void FormerCode::setParam(int slot, const FormerParam& param) {
  if (slot < 0 || slot >= 6) return;
  putRecord(static_cast<size_t>(slot) * sizeof(FormerParam), param);
}

// The pool's size comes from the header's poolLength; the other tables' sizes come from their
// counts.
size_t FormerCode::poolOffset() const { return argOffset() + sizeof(TypedValue) * static_cast<size_t>(argCount()); }
size_t FormerCode::attrOffset() const { return poolOffset() + header().poolLength; }
size_t FormerCode::lineOffset() const { return attrOffset() + sizeof(LineAttr) * static_cast<size_t>(attrCount()); }
size_t FormerCode::nodeOffset() const { return lineOffset() + sizeof(FormerLine) * static_cast<size_t>(lineCount()); }

TypedValue FormerCode::arg(int index) const {
  // An out-of-range index gives a neutral value instead of reading outside the block.
  if (index < 0 || index >= argCount()) return TypedValue::make(0);
  return recordAt<TypedValue>(argOffset() + sizeof(TypedValue) * static_cast<size_t>(index));
}

std::string_view FormerCode::pool() const {
  return std::string_view(m_block).substr(poolOffset(), header().poolLength);
}

std::string_view FormerCode::poolString(int offset) const {
  const std::string_view p = pool();
  if (offset < 0 || static_cast<size_t>(offset) >= p.size()) return {};
  const std::string_view rest = p.substr(static_cast<size_t>(offset));
  // The string ends at the first NUL. validate requires the pool's last byte to be NUL, so in a
  // loaded block the search always stops inside the pool.
  return rest.substr(0, rest.find('\0'));
}

LineAttr FormerCode::attr(int index) const {
  if (index < 0 || index >= attrCount()) return LineAttr{0, 0};
  return recordAt<LineAttr>(attrOffset() + sizeof(LineAttr) * static_cast<size_t>(index));
}

FormerLine FormerCode::line(int index) const {
  if (index < 0 || index >= lineCount()) return FormerLine{0, 0, -1, -1, -1};
  return recordAt<FormerLine>(lineOffset() + sizeof(FormerLine) * static_cast<size_t>(index));
}

ExprNode FormerCode::node(int index) const {
  if (index < 0 || index >= nodeCount()) return ExprNode::op(0);
  return recordAt<ExprNode>(nodeOffset() + sizeof(ExprNode) * static_cast<size_t>(index));
}

int FormerCode::nodeIndexAt(uint32_t address) const {
  // The subtraction is done in 32 bits, so an address below m_base wraps to a huge offset and
  // fails the range check. With base 1000, address 1040 gives offset 40.
  const uint64_t offset = static_cast<uint32_t>(address - m_base);
  const uint64_t start = nodeOffset();
  if (offset < start) return -1;
  const uint64_t delta = offset - start;
  if (delta % sizeof(ExprNode) != 0) return -1;
  const uint64_t index = delta / sizeof(ExprNode);
  return index < static_cast<uint64_t>(nodeCount()) ? static_cast<int>(index) : -1;
}

uint32_t FormerCode::nodeAddress(int index) const {
  // Inverse of nodeIndexAt; the index is not range-checked here.
  return m_base + static_cast<uint32_t>(nodeOffset() + sizeof(ExprNode) * static_cast<size_t>(index));
}

void FormerCode::setWarmUp(int nodeIndex, int16_t warmUp) {
  if (nodeIndex < 0 || nodeIndex >= nodeCount()) return;
  ExprNode n = node(nodeIndex);
  // Only call nodes carry a warm-up; any other node is left unchanged.
  if (n.kind != kKindCall) return;
  n.setWarmUp(warmUp);
  putRecord(nodeOffset() + sizeof(ExprNode) * static_cast<size_t>(nodeIndex), n);
}

void FormerCode::clearCompiled() {
  FormerCodeHeader h = header();
  h.argCount = 0;
  h.poolLength = 0;
  h.attrCount = 0;
  h.lineCount = 0;
  h.nodeCount = 0;
  h.argAddress = h.poolAddress = h.attrAddress = h.lineAddress = m_base + static_cast<uint32_t>(kHeaderSize);
  m_block.resize(kHeaderSize);
  putHeader(h);
}

bool FormerCode::setCompiled(std::span<const TypedValue> args, std::string_view pool, std::span<const LineAttr> attrs,
                             std::span<const CompiledStatement> statements) {
  size_t nodes = 0;
  // The node count is the sum of the tree sizes, so each ExprTree's size must match its real node
  // count.
  for (const CompiledStatement& s : statements) nodes += s.root != nullptr ? s.root->size : 0;
  // Every limit and null root is checked before anything is written, so a false return leaves the
  // block unchanged.
  if (args.size() > kMaxFormerArgs || pool.size() > kMaxFormerPool || attrs.size() > kMaxFormerAttrs ||
      statements.size() > kMaxFormerLines || nodes > kMaxFormerNodes)
    return false;
  for (const CompiledStatement& s : statements)
    if (s.root == nullptr) return false;

  FormerCodeHeader h = header();
  h.argCount = static_cast<int16_t>(args.size());
  h.poolLength = static_cast<uint16_t>(pool.size());
  h.attrCount = static_cast<int16_t>(attrs.size());
  h.lineCount = static_cast<int16_t>(statements.size());
  h.nodeCount = static_cast<uint16_t>(nodes);
  // The counts go into the header first because the offset functions read them from it; the
  // addresses computed from those offsets are then written in a second pass.
  m_block.resize(kHeaderSize);
  putHeader(h);
  h.argAddress = m_base + static_cast<uint32_t>(argOffset());
  h.poolAddress = m_base + static_cast<uint32_t>(poolOffset());
  h.attrAddress = m_base + static_cast<uint32_t>(attrOffset());
  h.lineAddress = m_base + static_cast<uint32_t>(lineOffset());
  putHeader(h);
  const size_t linesAt = lineOffset();
  size_t nodeAt = nodeOffset();
  // The block is sized for every table at once, so each putRecord below writes inside it.
  m_block.resize(nodeAt + nodes * sizeof(ExprNode));

  for (size_t i = 0; i < args.size(); ++i) putRecord(argOffset() + i * sizeof(TypedValue), args[i]);
  std::memcpy(m_block.data() + poolOffset(), pool.data(), pool.size());
  for (size_t i = 0; i < attrs.size(); ++i) putRecord(attrOffset() + i * sizeof(LineAttr), attrs[i]);

  // Pre-order without recursion (a tree can be tens of thousands of nodes deep): each pending
  // subtree remembers the address field that must point at it once it is written.
  struct Pending {
    const ExprTree* tree;
    size_t addressField;
  };
  std::vector<Pending> stack;
  for (size_t i = 0; i < statements.size(); ++i) {
    const CompiledStatement& s = statements[i];
    const size_t lineAt = linesAt + i * sizeof(FormerLine);
    putRecord(lineAt, FormerLine{0, s.kind, s.nameOffset, s.firstAttr, s.lastAttr});
    // The statement's root field is filled in when its tree's first node is popped and written.
    stack.push_back(Pending{s.root, lineAt + offsetof(FormerLine, root)});
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      ExprNode n = p.tree->node;
      if (n.isOperator()) {
        // Child fields are cleared and then filled as each child is written; a unary node's second
        // field stays 0, which validate and relocate depend on.
        n.setFirst(0);
        n.setSecond(0);
      }
      putRecord(nodeAt, n);
      const uint32_t address = m_base + static_cast<uint32_t>(nodeAt);
      std::memcpy(m_block.data() + p.addressField, &address, sizeof(address));
      const size_t fields = nodeAt + offsetof(ExprNode, payload);
      // Right is pushed before left so left is popped first, giving node, left subtree, right
      // subtree. For a + b * c the nodes are +, a, *, b, c. The first child's address goes at the
      // payload and the second's 4 bytes later.
      if (n.isOperator() && p.tree->right != nullptr) stack.push_back(Pending{p.tree->right, fields + 4});
      if (n.isOperator() && p.tree->left != nullptr) stack.push_back(Pending{p.tree->left, fields});
      nodeAt += sizeof(ExprNode);
    }
  }
  return true;
}

void FormerCode::relocate(uint32_t newBase) {
  // Unsigned arithmetic makes a lower base work too: moving from 5000 to 4000 gives delta 2^32 -
  // 1000, and adding that subtracts 1000 modulo 2^32.
  const uint32_t delta = newBase - m_base;
  m_base = newBase;
  // m_base is updated before the early return, so it always reflects the latest base.
  if (delta == 0) return;
  FormerCodeHeader h = header();
  h.argAddress += delta;
  h.poolAddress += delta;
  h.attrAddress += delta;
  h.lineAddress += delta;
  putHeader(h);
  for (int i = 0; i < lineCount(); ++i) {
    FormerLine l = line(i);
    l.root += delta;
    putRecord(lineOffset() + sizeof(FormerLine) * static_cast<size_t>(i), l);
  }
  for (int i = 0; i < nodeCount(); ++i) {
    ExprNode n = node(i);
    // Leaves hold values rather than addresses, so only operator nodes are shifted.
    if (!n.isOperator()) continue;
    n.setFirst(n.first() + delta);
    // A negation or NOT has one child; its second field stays 0.
    if (!n.isUnary()) n.setSecond(n.second() + delta);
    putRecord(nodeOffset() + sizeof(ExprNode) * static_cast<size_t>(i), n);
  }
}

std::string FormerCode::validate(std::string_view bytes, uint32_t base) {
  // The checks run in this order: header size, counts, exact total length, table addresses, pool
  // terminator, attributes, arguments, then each statement's tree.
  if (bytes.size() < kHeaderSize) return "block of " + std::to_string(bytes.size()) + " bytes is shorter than its header";
  FormerCodeHeader h;
  std::memcpy(&h, bytes.data(), sizeof(h));
  if (h.argCount < 0 || h.argCount > kMaxFormerArgs) return "argument count " + std::to_string(h.argCount) + " out of range";
  if (h.attrCount < 0 || h.attrCount > kMaxFormerAttrs) return "attribute count " + std::to_string(h.attrCount) + " out of range";
  if (h.lineCount < 0 || h.lineCount > kMaxFormerLines) return "statement count " + std::to_string(h.lineCount) + " out of range";
  const size_t argCount = static_cast<size_t>(h.argCount);
  const size_t attrCount = static_cast<size_t>(h.attrCount);
  const size_t lineCount = static_cast<size_t>(h.lineCount);
  const size_t nodeCount = h.nodeCount;
  const size_t poolLength = h.poolLength;
  const size_t expected = kHeaderSize + sizeof(TypedValue) * argCount + poolLength + sizeof(LineAttr) * attrCount +
                          sizeof(FormerLine) * lineCount + sizeof(ExprNode) * nodeCount;
  // The block must be exactly the sum of its tables, with no bytes short or left over.
  if (expected != bytes.size())
    return "block of " + std::to_string(bytes.size()) + " bytes but its tables need " + std::to_string(expected);

  // Build a view of the block to use the same accessors the interpreter will use.
  FormerCode code;
  code.m_block.assign(bytes);
  code.m_base = base;
  const auto expectAddress = [base](uint32_t address, size_t offset) {
    return address == base + static_cast<uint32_t>(offset);
  };
  if (!expectAddress(h.argAddress, code.argOffset())) return "argument table address does not match its position";
  if (!expectAddress(h.poolAddress, code.poolOffset())) return "string pool address does not match its position";
  if (!expectAddress(h.attrAddress, code.attrOffset())) return "attribute table address does not match its position";
  if (!expectAddress(h.lineAddress, code.lineOffset())) return "statement table address does not match its position";
  // This terminator is what lets poolString stop inside the pool.
  if (poolLength > 0 && bytes[code.poolOffset() + poolLength - 1] != '\0') return "string pool not terminated";

  for (int i = 0; i < h.attrCount; ++i)
    if (std::string why = checkAttr(code.attr(i)); !why.empty()) return why + " at attribute " + std::to_string(i);
  for (int i = 0; i < h.argCount; ++i)
    if (std::string why = checkValue(code.arg(i), h.lineCount, poolLength, true); !why.empty())
      return why + " at argument " + std::to_string(i);

  // The node table must be exactly the statements' trees in pre-order, one after the other.
  int next = 0;
  std::vector<uint32_t> pending;
  for (int s = 0; s < h.lineCount; ++s) {
    const FormerLine l = code.line(s);
    const std::string where = " in statement " + std::to_string(s);
    if (l.kind != kLineVariable && l.kind != kLineOutput) return "unknown statement kind" + where;
    const int name = l.namePoolOffset();
    if (name != -1 && static_cast<size_t>(name) >= poolLength) return "name offset outside the pool" + where;
    if (!validRange(l.firstAttr, l.lastAttr, h.attrCount)) return "attribute range out of bounds" + where;
    pending.assign(1, l.root);
    while (!pending.empty()) {
      const uint32_t address = pending.back();
      pending.pop_back();
      const int index = code.nodeIndexAt(address);
      if (index < 0) return "node address outside the node table" + where;
      if (index != next) return "nodes not in pre-order" + where;
      ++next;
      const ExprNode n = code.node(index);
      if (isBinaryOperator(n.kind)) {
        // The second child is pushed before the first, so the first is visited first, mirroring
        // the order setCompiled writes.
        pending.push_back(n.second());
        pending.push_back(n.first());
      } else if (n.isUnary()) {
        // A unary node must have 0 as its second field, matching what setCompiled writes and what
        // relocate leaves untouched.
        if (n.second() != 0) return "unary node with a second child" + where;
        pending.push_back(n.first());
      } else if (n.kind == kKindCall) {
        if (!isFormulaFunction(n.functionId())) return "unknown function " + std::to_string(n.functionId()) + where;
        if (!validRange(n.firstArg(), n.lastArg(), h.argCount)) return "argument range out of bounds" + where;
        // The a >= 0 test skips the loop for the empty range (-1, -1).
        for (int a = n.firstArg(); a >= 0 && a <= n.lastArg(); ++a)
          if (std::string why = checkValue(code.arg(a), s, poolLength, true); !why.empty())
            return why + " at argument " + std::to_string(a) + where;
      } else if (std::string why = checkValue(n.value(), s, poolLength, false); !why.empty()) {
        return why + " at node " + std::to_string(index) + where;
      }
    }
  }
  // Every node must belong to some statement's tree; leftover nodes fail the block.
  if (static_cast<size_t>(next) != nodeCount) return "nodes not reached from any statement";
  return {};
}

std::optional<FormerCode> FormerCode::load(std::string_view bytes, uint32_t base) {
  if (std::string why = validate(bytes, base); !why.empty()) {
    // A rejected block is logged as an error and yields no code.
    diagLog().error("compiled formula rejected: " + why);
    return std::nullopt;
  }
  FormerCode code;
  // The bytes are taken as they are; the stored addresses already match base because validate
  // checked them.
  code.m_block.assign(bytes);
  code.m_base = base;
  return code;
}

}  // namespace qz
