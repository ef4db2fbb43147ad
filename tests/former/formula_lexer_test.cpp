/*
 * Lexer and symbol-table tests drive FormulaLexer over a source with six parameter slots, a
 * FormulaSymbolTable and a CompileReport. scan() pulls tokens until TOK_END and reduces each one
 * to its code plus, for the integer-carrying codes, its value, so table cases compare plain pairs.
 * It also records the lexer's counted errors and its final line. The cases cover keywords,
 * prefixes, numbers, colours, strings, comments, illegal bytes and how the symbol table hashes
 * names.
 */
#include "former/compile_report.h"
#include "former/formula_lexer.h"
#include "former/formula_symbol_table.h"
#include "former/formula_vocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace qz {
namespace {

// All six slots start free, and each given name is copied at most nine bytes long into the
// matching slot in order, leaving the rest free.
std::array<FormerParam, 6> slots(std::vector<std::string> names) {
  std::array<FormerParam, 6> out;
  for (FormerParam& p : out) p = FormerParam::freeSlot();
  for (size_t i = 0; i < names.size(); ++i) std::memcpy(out[i].name, names[i].data(), std::min<size_t>(9, names[i].size()));
  return out;
}

// A token as the tests compare it: code and the integer value (or 0 when it carries none).
struct Tok {
  int code;
  int64_t value;
  // The defaulted comparison checks both code and value.
  bool operator==(const Tok&) const = default;
};

// Lets gtest print a mismatching Tok as {code, value}.
std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << "{" << t.code << ", " << t.value << "}"; }

struct Scan {
  std::vector<FormulaToken> tokens;
  std::vector<Tok> simple;
  CompileReport report;
  int countedErrors = 0;
  int lastLine = 0;
};

Scan scan(std::string_view source, const std::array<FormerParam, 6>& params = slots({})) {
  Scan s;
  FormulaSymbolTable symbols;
  FormulaLexer lexer(source, params, symbols, s.report);
  // The guard ends the loop after 10000 tokens if TOK_END never comes.
  for (int guard = 0; guard < 10000; ++guard) {
    const FormulaToken t = lexer.next();
    if (t.code == TOK_END) break;
    s.tokens.push_back(t);
    int64_t value = 0;
    // Only these codes have their value read as an integer, so reals, strings and punctuation
    // compare by code alone with value 0.
    switch (t.code) {
      case TOK_INT:
      case TOK_FUNC:
      case TOK_PARAM:
      case TOK_PRICE:
      case TOK_REALFIELD:
      case TOK_BARINFO:
      case TOK_STYLE:
      case TOK_SIGNAL:
      case TOK_COLOR:
      case TOK_THICKN:
      case TOK_PREFIX:
        value = t.value.asInt();
        break;
      default:
        break;
    }
    s.simple.push_back(Tok{t.code, value});
  }
  // Both counters are read after the last token, so they cover the whole source.
  s.countedErrors = lexer.countedErrors();
  s.lastLine = lexer.line();
  return s;
}

struct TokenCase {
  std::string source;
  std::vector<Tok> tokens;
};

class LexerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LexerTokens, ScansTheExpectedTokens) {
  const Scan s = scan(GetParam().source);
  EXPECT_EQ(s.simple, GetParam().tokens) << GetParam().source;
}

// The cases show several rules. A name with a trailing digit is a variable (CLOSE1, MAX2), a
// leading number splits off ("5MA"), and "1e" needs exponent digits. A and E are prefixes while F
// and AB are not, and "<>" scans as LT then GT. Colour hex is read as RRGGBB but stored blue·65536
// + green·256 + red, so FF8000 becomes 0x0080FF. Lower-case hex or the wrong digit count gives a
// variable, and LINETHICK takes only 1 to 9.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerTokens,
    ::testing::Values(
        TokenCase{"C>O", {{TOK_PRICE, 4}, {TOK_GT, 0}, {TOK_PRICE, 1}}},
        TokenCase{"CLOSE1", {{TOK_VAR, 0}}},
        TokenCase{"MAX2 MAX", {{TOK_VAR, 0}, {TOK_FUNC, 2302}}},
        TokenCase{"12", {{TOK_INT, 12}}},
        TokenCase{"5MA", {{TOK_INT, 5}, {TOK_FUNC, 2100}}},
        TokenCase{"1e", {{TOK_INT, 1}, {TOK_VAR, 0}}},
        TokenCase{"A.CLOSE", {{TOK_PREFIX, 1}, {TOK_PRICE, 4}}},
        TokenCase{"E.C", {{TOK_PREFIX, 5}, {TOK_PRICE, 4}}},
        TokenCase{"F.CLOSE", {{TOK_VAR, 0}, {TOK_DOT, 0}, {TOK_PRICE, 4}}},
        TokenCase{"A", {{TOK_VAR, 0}}},
        TokenCase{"AB.C", {{TOK_VAR, 0}, {TOK_DOT, 0}, {TOK_PRICE, 4}}},
        // Operators and punctuation, longest match first.
        TokenCase{":= : + - * / ( ) = > >= < <= <> && || , . $ # ;",
                  {{TOK_ASSIGN, 0}, {TOK_COLON, 0}, {'+', 0}, {'-', 0}, {'*', 0}, {'/', 0}, {'(', 0}, {')', 0},
                   {TOK_EQ, 0}, {TOK_GT, 0}, {TOK_GE, 0}, {TOK_LT, 0}, {TOK_LE, 0}, {TOK_LT, 0}, {TOK_GT, 0},
                   {TOK_AND, 0}, {TOK_OR, 0}, {TOK_COMMA, 0}, {TOK_DOT, 0}, {TOK_DOLLAR, 0}, {TOK_HASH, 0},
                   {TOK_SEMI, 0}}},
        // Keywords are upper case only.
        TokenCase{"AND OR NOT and or not Ma ma", {{TOK_AND, 0}, {TOK_OR, 0}, {TOK_NOT, 0}, {TOK_VAR, 0}, {TOK_VAR, 0},
                                                  {TOK_VAR, 0}, {TOK_VAR, 0}, {TOK_VAR, 0}}},
        TokenCase{"FORCAST FORECAST RETRUN RETURN IF IFF IFN",
                  {{TOK_FUNC, 2167}, {TOK_VAR, 0}, {TOK_FUNC, 2208}, {TOK_VAR, 0}, {TOK_FUNC, 2300},
                   {TOK_FUNC, 2300}, {TOK_FUNC, 2301}}},
        TokenCase{"TICK_BUY TICK_SELL OPENINT AMOUNT V",
                  {{TOK_PRICE, 17}, {TOK_PRICE, 18}, {TOK_PRICE, 6}, {TOK_PRICE, 7}, {TOK_PRICE, 5}}},
        TokenCase{"DATE DRAWNULL REAL_SELLVOL STICK LINESTICK SELL KSTAR",
                  {{TOK_BARINFO, 1}, {TOK_BARINFO, 100}, {TOK_REALFIELD, 15}, {TOK_STYLE, 0}, {TOK_STYLE, 8},
                   {TOK_SIGNAL, 3}, {TOK_SIGNAL, 64}}},
        TokenCase{"REAL_HQ DYNAINFO FINANCE CAPITAL RGB COLOR COMPOSITE INDEX_MONE LINE_THICK",
                  {{TOK_REAL_HQ, 0}, {TOK_REAL_HQ, 0}, {TOK_FINANCE, 0}, {TOK_CAPITAL, 0}, {TOK_RGB, 0}, {TOK_RGB, 0},
                   {TOK_COMPOSITE, 0}, {TOK_INDEXMONE, 0}, {TOK_LINE_THICK, 0}}},
        // Colours: blue * 65536 + green * 256 + red.
        TokenCase{"COLOR00FF00 COLORFFFFFF COLORFF8000 COLORLIGREEN COLORLIBLUE",
                  {{TOK_COLOR, 0x00FF00}, {TOK_COLOR, 0xFFFFFF}, {TOK_COLOR, 0x0080FF}, {TOK_COLOR, 0x8400FF},
                   {TOK_COLOR, 0xFFFF00}}},
        TokenCase{"COLORff0000 COLORFF00001 COLORFF000", {{TOK_VAR, 0}, {TOK_VAR, 0}, {TOK_VAR, 0}}},
        TokenCase{"LINETHICK1 LINETHICK9 LINETHICK0 LINETHICK10",
                  {{TOK_THICKN, 1}, {TOK_THICKN, 9}, {TOK_VAR, 0}, {TOK_VAR, 0}}},
        // GBK names are identifiers; a NUL byte ends the input.
        TokenCase{"\xC4\xAA\xC8\xCF_1", {{TOK_VAR, 0}}},
        TokenCase{std::string("C\0O", 3), {{TOK_PRICE, 4}}}));

TEST(FormulaLexer, RealsCarryTheirValue) {
  const struct {
    const char* source;
    double value;
  } cases[] = {{"12.", 12.0}, {".5", 0.5}, {"1.5e-3", 1.5e-3}, {"2E4", 2e4}, {"1.e+2", 100.0}, {"3.25", 3.25}};
  for (const auto& c : cases) {
    const Scan s = scan(c.source);
    ASSERT_EQ(s.tokens.size(), 1u) << c.source;
    EXPECT_EQ(s.tokens[0].code, TOK_REAL) << c.source;
    EXPECT_DOUBLE_EQ(s.tokens[0].value.asNumber(), c.value) << c.source;
    EXPECT_TRUE(s.report.empty());
  }
}

TEST(FormulaLexer, NumbersTooBigAreReportedAndCounted) {
  // 2147483648 is one past the largest 32-bit integer, and each overflow gives one report and one
  // counted error.
  for (const char* source : {"1e999", "99999999999", "2147483648"}) {
    const Scan s = scan(source);
    ASSERT_EQ(s.report.entries().size(), 1u) << source;
    EXPECT_EQ(s.report.text(), "错误,行号 1 : number too big\r\n");
    EXPECT_EQ(s.countedErrors, 1) << source;
  }
  // The overflowing real is still returned, as infinity.
  EXPECT_TRUE(std::isinf(scan("1e999").tokens.at(0).value.asNumber()));
  // The largest 32-bit integer still fits.
  const Scan fits = scan("2147483647");
  EXPECT_EQ(fits.tokens.at(0).value.asInt(), 2147483647);
  EXPECT_EQ(fits.countedErrors, 0);
  // A tiny real underflows to 0 without infinity: no report.
  EXPECT_TRUE(scan("1e-999").report.empty());
}

TEST(FormulaLexer, ParameterSlotsResolveBeforeVariablesButAfterKeywords) {
  // A parameter name stays a parameter even right before '(', while CLOSE in a slot still scans as
  // the price keyword.
  const Scan s = scan("N M N( CLOSE X", slots({"N", "M", "CLOSE"}));
  const std::vector<Tok> expected{{TOK_PARAM, 0}, {TOK_PARAM, 1}, {TOK_PARAM, 0}, {'(', 0}, {TOK_PRICE, 4}, {TOK_VAR, 0}};
  EXPECT_EQ(s.simple, expected);
  // Slots after the first empty one are not looked at.
  std::array<FormerParam, 6> gap = slots({"", "M"});
  EXPECT_EQ(scan("M", gap).simple, (std::vector<Tok>{{TOK_VAR, 0}}));
  // A nine-byte name fills its field without a terminator.
  EXPECT_EQ(scan("LONGNAME9", slots({"LONGNAME9"})).simple, (std::vector<Tok>{{TOK_PARAM, 0}}));
}

TEST(FormulaLexer, UnknownFunctionIsReportedButNotCounted) {
  // The name followed at once by '(' becomes TOK_BADFUNC, and the report entry does not raise the
  // counted errors.
  const Scan s = scan("MA5(C,5)");
  EXPECT_EQ(s.simple.at(0), (Tok{TOK_BADFUNC, 0}));
  EXPECT_EQ(s.simple.at(1), (Tok{'(', 0}));
  EXPECT_EQ(s.report.text(), "错误,行号 1 : 使用未知函数\r\n");
  EXPECT_EQ(s.countedErrors, 0);
  // Only the byte right after the name counts.
  EXPECT_EQ(scan("MA5 (").simple.at(0), (Tok{TOK_VAR, 0}));
}

TEST(FormulaLexer, VariablesShareOneSymbolPerName) {
  CompileReport report;
  FormulaSymbolTable symbols;
  // Lookup is case-sensitive, so "x" gets its own symbol, three in all.
  FormulaLexer lexer("X Y X x", slots({}), symbols, report);
  const FormulaToken a = lexer.next(), b = lexer.next(), c = lexer.next(), d = lexer.next();
  EXPECT_EQ(a.symbol, c.symbol);
  EXPECT_NE(a.symbol, b.symbol);
  EXPECT_NE(a.symbol, d.symbol);
  // A symbol has index −1 until something assigns it.
  EXPECT_EQ(a.symbol->index, -1);
  EXPECT_EQ(symbols.size(), 3u);
}

TEST(FormulaLexer, StringsHoldOneTo300Bytes) {
  struct Case {
    std::string source;
    bool accepted;
  };
  // Content may be 1 to 300 bytes in either quote style, may hold the other quote and newlines,
  // and must be closed.
  const std::vector<Case> cases{
      {"'a'", true},
      {"\"" + std::string(300, 'x') + "\"", true},
      {"'" + std::string(301, 'x') + "'", false},
      {"''", false},
      {"\"\"", false},
      {"'abc", false},
      {"'he said \"hi\"'", true},
      {"'two\nlines'", true},
  };
  for (const Case& c : cases) {
    const Scan s = scan(c.source);
    const bool gotString = !s.tokens.empty() && s.tokens[0].code == TOK_STRING;
    EXPECT_EQ(gotString, c.accepted) << c.source.substr(0, 20);
    if (!c.accepted) {
      EXPECT_EQ(s.report.entries().at(0).message, "字符串错") << c.source.substr(0, 20);
    }
    // Rejected strings are reported but never counted.
    EXPECT_EQ(s.countedErrors, 0);
  }
  // Offsets of the first and the last content byte.
  const Scan s = scan("X 'abc' ");
  ASSERT_EQ(s.tokens.size(), 2u);
  EXPECT_EQ(s.tokens[1].value.u16At(0), 3);
  EXPECT_EQ(s.tokens[1].value.u16At(2), 5);
  // After a bad string, scanning goes on past it.
  const Scan after = scan("'' C");
  EXPECT_EQ(after.simple, (std::vector<Tok>{{TOK_PRICE, 4}}));
}

TEST(FormulaLexer, CommentsAndNewlinesCountLines) {
  EXPECT_EQ(scan("x := 1 // note\ny").lastLine, 2);
  EXPECT_EQ(scan("X//\nY").simple.size(), 2u);
  EXPECT_EQ(scan("// only\n// comments\n").simple.size(), 0u);
  EXPECT_EQ(scan("'a\nb' C\n\n").lastLine, 4);
  // Reports carry the line where the scanner stands.
  EXPECT_EQ(scan("C\r\n\n  !").report.text(), "警告,行号 3 : 非法字符 '0x21',跳过\r\n");
}

TEST(FormulaLexer, IllegalBytesAreWarnedAndSkipped) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"!", "非法字符 '0x21',跳过"}, {"&", "非法字符 '0x26',跳过"}, {"|", "非法字符 '0x7c',跳过"},
      {"\x7f", "非法字符 '0x7f',跳过"}, {"\x01", "非法字符 '0x01',跳过"}, {"@", "非法字符 '0x40',跳过"},
      {"~", "非法字符 '0x7e',跳过"},   {"%", "非法字符 '0x25',跳过"},
  };
  for (const auto& c : cases) {
    // Each illegal byte gets one warning with its hex code and is skipped, so C is the only token.
    const Scan s = scan(std::string(c.source) + "C");
    ASSERT_EQ(s.report.entries().size(), 1u) << c.source;
    EXPECT_TRUE(s.report.entries()[0].warning);
    EXPECT_EQ(s.report.entries()[0].message, c.message);
    EXPECT_EQ(s.simple, (std::vector<Tok>{{TOK_PRICE, 4}})) << c.source;
  }
}

TEST(FormulaLexer, EndOfInputRepeats) {
  CompileReport report;
  FormulaSymbolTable symbols;
  FormulaLexer lexer("C", slots({}), symbols, report);
  EXPECT_EQ(lexer.next().code, TOK_PRICE);
  // Once the input is used up, next() keeps returning TOK_END.
  EXPECT_EQ(lexer.next().code, TOK_END);
  EXPECT_EQ(lexer.next().code, TOK_END);
}

TEST(FormulaSymbolTable, HashesLongAndHighBytesWithinTheBuckets) {
  // Names long enough to push the running hash past 32 bits, and GBK bytes (negative as chars).
  for (const std::string& name : {std::string(200, 'Z'), std::string(50, '\xFE'), std::string("\x80"), std::string("a")}) {
    // Names of 200 bytes and high bytes, which are negative as char, must still map into [0,
    // kBuckets).
    const int bucket = FormulaSymbolTable::bucketOf(name);
    EXPECT_GE(bucket, 0);
    EXPECT_LT(bucket, FormulaSymbolTable::kBuckets);
  }
  FormulaSymbolTable table;
  FormulaSymbol& a = table.lookup("ABC");
  a.index = 7;
  // lookup returns the existing entry for a known name, while find returns null for a name never
  // entered and matches case exactly.
  EXPECT_EQ(&table.lookup("ABC"), &a);
  EXPECT_EQ(table.find("ABC")->index, 7);
  EXPECT_EQ(table.find("abc"), nullptr);
}

}  // namespace
}  // namespace qz
