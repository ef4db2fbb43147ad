/*
 * Compiles one formula into a FormerCode. compile() clears the block's tables, trims the source at
 * its NUL, checks its size and hands a new lexer to the generated parser. The parser pulls tokens
 * through nextToken() and calls the public actions: leaf, unary, binary and call build expression
 * trees; the argument, attribute and pool helpers fill the side tables; assign and output append
 * statements and bind symbols to their indexes. Trees and argument lists live in deques, so the
 * pointers the grammar holds stay valid as more are added. Only when parsing ends with no counted
 * error are the tables given to setCompiled.
 */
#include "former/formula_parser.h"

#include <cmath>
#include <cstring>
#include <string>

// The generated parser's entry point (former_grammar.y).
int qzfRunParser(qz::FormulaParser& parser);

namespace qz {

FormulaParser::FormulaParser(FormerCode& code, CompileReport& report, uint8_t formulaType)
    : m_code(code), m_report(report), m_type(formulaType) {}

FormulaParser::~FormulaParser() = default;

// Sums the parser's own errors and the scanner's "number too big" reports; before compile() has
// made a lexer, only the former.
int FormulaParser::errorCount() const { return m_errors + (m_lexer ? m_lexer->countedErrors() : 0); }

bool FormulaParser::compile(std::string_view source) {
  // The tables are cleared before the reuse check, so a second compile() on the same object also
  // leaves the block without tables.
  m_code.clearCompiled();
  if (m_used) return false;
  m_used = true;
  const std::string_view text = source.substr(0, source.find('\0'));
  // Sources shorter than 3 bytes fail without any report.
  if (text.size() < 3) return false;
  // At most 65536 bytes are taken, so the last byte's offset, 65535, still fits the lexer's 16-bit
  // string fields.
  if (text.size() > kMaxFormulaSource) {
    // Longer sources would wrap the 16-bit string positions.
    m_report.add("公式源码超过64K字节", 1, false);
    return false;
  }
  m_errors = 0;
  m_lexer = std::make_unique<FormulaLexer>(text, m_code.params(), m_symbols, m_report);
  const int parsed = qzfRunParser(*this);
  // Success needs, in this order: the generated parser returning 0, at least one statement, and no
  // counted error, the lexer's included.
  if (parsed != 0) return false;
  if (m_lines.empty()) return false;
  if (errorCount() != 0) return false;
  return m_code.setCompiled(m_args, m_pool, m_attrs, m_lines);
}

FormulaToken FormulaParser::nextToken() { return m_lexer->next(); }

void FormulaParser::error(std::string_view message) {
  if (m_errors < 2) m_report.add(message, m_lexer ? m_lexer->line() : 1, false);
  ++m_errors;
}

void FormulaParser::parserError(const char* message) {
  // Bison reports an exhausted stack as "memory exhausted".
  if (std::strcmp(message, "memory exhausted") == 0) {
    error("parser stack overflow (" + std::to_string(kMaxStackDepth) + ")");
    return;
  }
  error(message);
}

ExprTree* FormulaParser::leaf(const TypedValue& value) {
  ExprTree& t = m_trees.emplace_back();
  t.node = ExprNode::leaf(value);
  return &t;
}

ExprTree* FormulaParser::unary(uint16_t kind, ExprTree* child) {
  ExprTree& t = m_trees.emplace_back();
  t.node = ExprNode::op(kind);
  t.left = child;
  // size counts the nodes in the tree; addStatement checks it against the total node limit.
  t.size = 1 + child->size;
  return &t;
}

ExprTree* FormulaParser::binary(uint16_t kind, ExprTree* left, ExprTree* right) {
  ExprTree& t = m_trees.emplace_back();
  t.node = ExprNode::op(kind);
  t.left = left;
  t.right = right;
  t.size = 1 + left->size + right->size;
  return &t;
}

ExprTree* FormulaParser::variable(const FormulaSymbol* symbol) {
  const std::optional<TypedValue> v = variableArg(symbol);
  return v ? leaf(*v) : nullptr;
}

std::optional<TypedValue> FormulaParser::variableArg(const FormulaSymbol* symbol) {
  // A negative index means no statement has bound the symbol yet; assign and output set it to
  // their statement's position.
  if (symbol->index < 0) {
    error("使用未赋值变量");
    return std::nullopt;
  }
  return TypedValue::integer(kKindStatementRef, symbol->index);
}

ExprTree* FormulaParser::call(const TypedValue& function, const ArgList* args) {
  const size_t count = args != nullptr ? args->size() : 0;
  // The whole list is refused before any entry is pushed, so a call that does not fit leaves
  // m_args unchanged. nullptr goes back with no report.
  if (m_args.size() + count > static_cast<size_t>(kMaxFormerArgs)) return nullptr;
  const int32_t id = function.asInt();
  int16_t first = -1;
  int16_t last = -1;
  if (count > 0) {
    first = static_cast<int16_t>(m_args.size());
    for (size_t i = 0; i < count; ++i) {
      TypedValue arg = (*args)[i];
      // ZIG and the PEAK/TROUGH family take 0..3 for the open, high, low and close series.
      // A number of 4 or more names no series and stays a number (a literal is never negative).
      if (i == 0 && id >= 2188 && id <= 2192 && count >= 2 && arg.kind == kKindNumber) {
        const double n = arg.asNumber();
        // For example, a first argument of 2.7 truncates to 2 and becomes series reference 3,
        // while 4.0 stays a number.
        if (n < 4.0) arg = TypedValue::dataRef(kKindSeries, static_cast<int32_t>(std::trunc(n)) + 1);
      }
      m_args.push_back(arg);
    }
    last = static_cast<int16_t>(m_args.size() - 1);
  }
  ExprTree& t = m_trees.emplace_back();
  // A call with no arguments keeps first and last at -1.
  t.node = ExprNode::call(static_cast<uint16_t>(id), first, last);
  return &t;
}

FormulaParser::ArgList* FormulaParser::newArgList(const TypedValue& first) {
  // A deque, so the returned pointer stays valid while later lists are added.
  ArgList& list = m_argLists.emplace_back();
  list.push_back(first);
  return &list;
}

FormulaParser::ArgList* FormulaParser::appendArg(ArgList* list, const TypedValue& arg) {
  if (list == nullptr) {
    error("函数参数错误");
    return nullptr;
  }
  list->push_back(arg);
  return list;
}

std::optional<TypedValue> FormulaParser::anonymousArg(ExprTree* tree) {
  // The expression becomes an unnamed variable statement, and the argument refers to it by that
  // statement's index.
  if (!addStatement(tree, kLineVariable, -1, AttrRange{-1, -1})) {
    error("表达式错误");
    return std::nullopt;
  }
  return TypedValue::integer(kKindStatementRef, static_cast<int32_t>(m_lines.size() - 1));
}

std::string_view FormulaParser::stringContent(const TypedValue& stringToken) const {
  const std::string_view source = m_lexer->source();
  const size_t first = stringToken.u16At(0);
  const size_t last = stringToken.u16At(2);
  // Offsets that are reversed or past the end of the source give an empty view.
  if (first > last || last >= source.size()) return {};
  return source.substr(first, last - first + 1);
}

std::optional<uint16_t> FormulaParser::addPoolString(std::string_view text) {
  // Each pool entry ends in a NUL, and the limit counts it. For example, with 10 bytes in the
  // pool, "abc" takes 4 and gets offset 10.
  if (m_pool.size() + text.size() + 1 > kMaxFormerPool) return std::nullopt;
  const auto offset = static_cast<uint16_t>(m_pool.size());
  m_pool.append(text);
  m_pool.push_back('\0');
  return offset;
}

std::optional<TypedValue> FormulaParser::stringArg(const TypedValue& stringToken) {
  const std::optional<uint16_t> offset = addPoolString(stringContent(stringToken));
  if (!offset) return std::nullopt;
  return TypedValue::integer(kKindString, *offset);
}

std::optional<TypedValue> FormulaParser::prefixed(const TypedValue& prefix, TypedValue inner) {
  if (m_type < 5 || m_type > 7) {
    error("非套利指标使用品种前缀!");
    return std::nullopt;
  }
  // The prefix carries the leg number 1 to 5 the lexer gave it.
  inner.setLeg(prefix.asInt());
  return inner;
}

std::optional<TypedValue> FormulaParser::realHq(int32_t n) {
  if (n < 0 || n > 29) {
    error("REAL_HQ参数超出范围");
    return std::nullopt;
  }
  return TypedValue::dataRef(kKindRealField, n);
}

std::optional<TypedValue> FormulaParser::finance(int32_t n) {
  if (n < 0 || n > 41) {
    error("FINANCE参数超出范围");
    return std::nullopt;
  }
  return TypedValue::dataRef(kKindFinance, n);
}

std::optional<TypedValue> FormulaParser::composite(const TypedValue& stringToken) {
  const std::optional<uint16_t> offset = addPoolString(stringContent(stringToken));
  if (!offset) return std::nullopt;
  // The pool offset of the name goes into the first 16-bit payload field.
  TypedValue v = TypedValue::dataRef(kKindComposite, 0);
  former_detail::storeField(v.payload, *offset);
  return v;
}

std::optional<LineAttr> FormulaParser::lineThick(int32_t n) {
  if (n < 1 || n > 9) {
    error("LINE_THICK参数范围为 1..9");
    return std::nullopt;
  }
  return LineAttr{kKindThickness, n};
}

std::optional<AttrRange> FormulaParser::appendAttr(AttrRange range, const LineAttr& attr) {
  if (m_attrs.size() >= static_cast<size_t>(kMaxFormerAttrs)) return std::nullopt;
  m_attrs.push_back(attr);
  const auto index = static_cast<int16_t>(m_attrs.size() - 1);
  // Ranges start as {-1, -1}. The first append sets both ends to the new index, and later ones
  // move only last, for example {0, 0} then {0, 1}.
  if (range.first == -1) range.first = index;
  range.last = index;
  return range;
}

int32_t FormulaParser::rgbColour(int32_t r, int32_t g, int32_t b) {
  // Each term is masked after scaling, so out-of-range parts lose their high bits. r = 300 adds
  // 44, and g = 256 adds nothing.
  const int64_t colour = (int64_t{r} & 255) + ((int64_t{g} * 256) & 65535) + ((int64_t{b} * 65536) & 16777215);
  return static_cast<int32_t>(colour);
}

bool FormulaParser::addStatement(ExprTree* tree, uint8_t kind, int16_t nameOffset, AttrRange attrs) {
  // Both the statement count and the running total of tree nodes are capped.
  if (m_lines.size() >= static_cast<size_t>(kMaxFormerLines) || m_nodes + tree->size > kMaxFormerNodes) return false;
  m_lines.push_back(CompiledStatement{tree, kind, nameOffset, attrs.first, attrs.last});
  m_nodes += tree->size;
  return true;
}

bool FormulaParser::assign(FormulaSymbol* symbol, ExprTree* tree) {
  if (!addStatement(tree, kLineVariable, -1, AttrRange{-1, -1})) return false;
  // Assigning the same name again moves its index to the newest statement, so later references
  // read the latest value.
  symbol->index = static_cast<int16_t>(m_lines.size() - 1);
  return true;
}

bool FormulaParser::output(FormulaSymbol* symbol, ExprTree* tree, AttrRange attrs) {
  // The limits are checked before the name enters the pool, so an output that does not fit leaves
  // no orphan string behind.
  if (m_lines.size() >= static_cast<size_t>(kMaxFormerLines) || m_nodes + tree->size > kMaxFormerNodes) return false;
  int16_t nameOffset = -1;
  if (symbol != nullptr) {
    const std::optional<uint16_t> offset = addPoolString(symbol->name);
    if (!offset) return false;
    nameOffset = static_cast<int16_t>(*offset);
  }
  if (!addStatement(tree, kLineOutput, nameOffset, attrs)) return false;
  // A named output becomes referable like a variable, through the same index.
  if (symbol != nullptr) symbol->index = static_cast<int16_t>(m_lines.size() - 1);
  return true;
}

bool compileFormula(FormerCode& code, std::string_view source, CompileReport& report, uint8_t formulaType) {
  // A fresh parser each time, since a parser object compiles only once.
  FormulaParser parser(code, report, formulaType);
  return parser.compile(source);
}

}  // namespace qz
