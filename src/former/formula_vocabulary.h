#pragma once
// The formula language's fixed vocabulary: token codes, keywords with their values, function
// identifiers. The numbers are stored in compiled blocks and must never change.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qz {

// Token codes of the scanner. Single characters use their own code; ":=" is returned as 61.
enum FormulaTokenCode : int {
  TOK_END = 0,
  TOK_HASH = '#',
  TOK_DOLLAR = '$',
  TOK_LPAREN = '(',
  TOK_RPAREN = ')',
  TOK_STAR = '*',
  TOK_PLUS = '+',
  TOK_MINUS = '-',
  TOK_DOT = '.',
  TOK_SLASH = '/',
  TOK_COLON = ':',
  TOK_ASSIGN = 61,
  TOK_SEMI = 257,
  TOK_COMMA = 258,
  TOK_BADFUNC = 259,
  TOK_AND = 260,
  TOK_OR = 261,
  TOK_EQ = 262,
  TOK_GT = 263,
  TOK_LT = 264,
  TOK_GE = 265,
  TOK_LE = 266,
  TOK_NEG = 267,
  TOK_NOT = 268,
  TOK_REAL = 1000,
  TOK_INT = 1001,
  TOK_VAR = 1002,
  TOK_FUNC = 1003,
  TOK_PARAM = 1004,
  TOK_STRING = 1005,
  TOK_PRICE = 1006,
  TOK_REALFIELD = 1007,
  TOK_BARINFO = 1008,
  TOK_INDEXMONE = 1009,
  TOK_STYLE = 1010,
  TOK_SIGNAL = 1011,
  TOK_LINE_THICK = 1012,
  TOK_REAL_HQ = 1013,
  TOK_FINANCE = 1014,
  TOK_CAPITAL = 1015,
  TOK_RGB = 1016,
  TOK_COMPOSITE = 1017,
  TOK_COLOR = 1018,
  TOK_THICKN = 1019,
  TOK_PREFIX = 1020,
};

// A keyword's token and the value it carries (function id, series code, colour, ...).
struct FormulaKeyword {
  int code;
  int32_t value;
};

// The keyword spelled exactly `word` (upper case, case-sensitive), including the COLORRRGGBB and
// LINETHICK1..9 forms; nullopt for anything else.
std::optional<FormulaKeyword> formulaKeyword(std::string_view word);

// The function's name ("MA"), or empty for an identifier no function has. IF and IFF share 2300;
// its name is "IF".
std::string_view formulaFunctionName(int id);
bool isFormulaFunction(int id);

// Valid codes of the data references and attributes, as the keywords produce them.
bool isSeriesCode(int32_t code);
bool isBarInfoCode(int32_t code);
bool isStyleCode(int32_t code);
bool isSignalCode(int32_t code);

// The keyword spelling of a code, for readable dumps; empty when none.
std::string_view seriesName(int32_t code);
std::string_view barInfoName(int32_t code);
std::string_view styleName(int32_t code);
std::string_view signalName(int32_t code);

}  // namespace qz
