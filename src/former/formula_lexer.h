#pragma once
// The scanner of the formula language: GBK source ending at the first NUL byte, longest match
// with the first-listed rule winning ties, keywords upper case only. Identifiers are resolved
// against the formula's parameter slots, then the symbol table of the compilation.
//
// The scanner's reports go straight to the CompileReport and do not decide the outcome, except
// "number too big", which the compiler counts as an error (see countedErrors()).
#include "former/compile_report.h"
#include "former/former_records.h"
#include "former/formula_symbol_table.h"
#include "former/formula_vocabulary.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace qz {

// One token: its code, the value it carries (kind = code) and, for TOK_VAR, its symbol.
// TOK_STRING carries the offsets of the first and last content byte as two 16-bit fields.
struct FormulaToken {
  int code = TOK_END;
  TypedValue value = TypedValue::make(0);
  FormulaSymbol* symbol = nullptr;
};

class FormulaLexer {
public:
  static constexpr int kMaxStringBytes = 300;

  // Binds the scanner to one compilation. `source` may run past its NUL; scanning stops there.
  // Offsets of strings are 16-bit, so sources longer than 64 KB must be refused before this.
  FormulaLexer(std::string_view source, const std::array<FormerParam, 6>& params, FormulaSymbolTable& symbols,
               CompileReport& report);

  FormulaToken next();

  int line() const { return m_line; }
  int column() const { return m_column; }
  // Reports that make the compilation fail although they come from the scanner.
  int countedErrors() const { return m_countedErrors; }
  // The source up to (not including) its NUL.
  std::string_view source() const { return m_source; }

private:
  void advance(size_t n);
  bool scanNumber(FormulaToken& out);
  FormulaToken scanWord();
  // Returns true with a token, false when the string was bad (reported, nothing returned).
  bool scanString(FormulaToken& out);
  FormulaToken token(int code, size_t length);

  std::string_view m_source;
  size_t m_pos = 0;
  int m_line = 1;
  int m_column = 0;
  int m_countedErrors = 0;
  std::array<FormerParam, 6> m_params;
  FormulaSymbolTable& m_symbols;
  CompileReport& m_report;
};

}  // namespace qz
