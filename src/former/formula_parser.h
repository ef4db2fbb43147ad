#pragma once
// The formula compiler: an LALR(1) parser (generated from former_grammar.y) whose actions append
// statements, argument entries, attributes and pool strings to the tables of a FormerCode.
//
//   FormerCode code;                // parameters and settings set by the editor
//   CompileReport report;
//   const bool ok = compileFormula(code, source, report, formulaType);
//
// One parser object serves one compilation; its symbol table and trees die with it. The public
// members after compile() are the grammar's actions, called only by the generated parser.
#include "former/compile_report.h"
#include "former/expr_tree.h"
#include "former/former_code.h"
#include "former/formula_lexer.h"
#include "former/formula_symbol_table.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// The largest source the compiler takes: string positions are 16-bit offsets into it.
inline constexpr size_t kMaxFormulaSource = 65536;

class FormulaParser {
public:
  using ArgList = std::vector<TypedValue>;

  // The initial and largest depth of the parser's stack.
  static constexpr int kInitialStackDepth = 100;
  static constexpr int kMaxStackDepth = 1 << 17;

  // `formulaType` is the formula's category code; only 5, 6 and 7 (arbitrage) take leg prefixes.
  FormulaParser(FormerCode& code, CompileReport& report, uint8_t formulaType);
  ~FormulaParser();
  FormulaParser(const FormulaParser&) = delete;
  FormulaParser& operator=(const FormulaParser&) = delete;

  // Clears the block's tables and compiles `source` (GBK; a NUL byte ends it) into them. True on
  // success; on failure the block is left without tables. Call once per parser object.
  bool compile(std::string_view source);

  // Errors counted so far (parser errors and the scanner's "number too big").
  int errorCount() const;

  // ---- used by the generated parser ----
  FormulaToken nextToken();
  // The parser's own error routine: counts, and prints only the first two.
  void error(std::string_view message);
  // The generated parser's error callback ("syntax error", or its stack exhausted).
  void parserError(const char* message);
  void missingParen() { error("缺少')'"); }

  ExprTree* leaf(const TypedValue& value);
  ExprTree* unary(uint16_t kind, ExprTree* child);
  ExprTree* binary(uint16_t kind, ExprTree* left, ExprTree* right);
  // nullptr (reported) when the variable was never assigned.
  ExprTree* variable(const FormulaSymbol* symbol);
  // nullptr when the argument table cannot take the list.
  ExprTree* call(const TypedValue& function, const ArgList* args);

  ArgList* newArgList(const TypedValue& first);
  // nullptr (reported) when the list so far is empty, as in "MA(,5)".
  ArgList* appendArg(ArgList* list, const TypedValue& arg);
  std::optional<TypedValue> variableArg(const FormulaSymbol* symbol);
  std::optional<TypedValue> anonymousArg(ExprTree* tree);
  std::optional<TypedValue> stringArg(const TypedValue& stringToken);

  std::optional<TypedValue> prefixed(const TypedValue& prefix, TypedValue inner);
  std::optional<TypedValue> realHq(int32_t n);
  std::optional<TypedValue> finance(int32_t n);
  std::optional<TypedValue> composite(const TypedValue& stringToken);

  std::optional<LineAttr> lineThick(int32_t n);
  std::optional<AttrRange> appendAttr(AttrRange range, const LineAttr& attr);
  // (r and 255) + (g * 256 and 0xFFFF) + (b * 65536 and 0xFFFFFF), in 64 bits so no product overflows.
  static int32_t rgbColour(int32_t r, int32_t g, int32_t b);

  // Statements: ":=" (kind 2), ":" (kind 10, named) and an unnamed output line (no symbol).
  bool assign(FormulaSymbol* symbol, ExprTree* tree);
  bool output(FormulaSymbol* symbol, ExprTree* tree, AttrRange attrs);

private:
  bool addStatement(ExprTree* tree, uint8_t kind, int16_t nameOffset, AttrRange attrs);
  // The pool offset of `text` appended with its NUL, or nullopt when the pool is full.
  std::optional<uint16_t> addPoolString(std::string_view text);
  std::string_view stringContent(const TypedValue& stringToken) const;

  FormerCode& m_code;
  CompileReport& m_report;
  uint8_t m_type;
  int m_errors = 0;
  bool m_used = false;
  FormulaSymbolTable m_symbols;
  std::unique_ptr<FormulaLexer> m_lexer;

  // The tables being built, and the trees and lists they point into.
  std::vector<CompiledStatement> m_lines;
  std::vector<TypedValue> m_args;
  std::vector<LineAttr> m_attrs;
  std::string m_pool;
  size_t m_nodes = 0;
  std::deque<ExprTree> m_trees;
  std::deque<ArgList> m_argLists;
};

// Builds a parser for one compilation and runs it.
bool compileFormula(FormerCode& code, std::string_view source, CompileReport& report, uint8_t formulaType);

}  // namespace qz
