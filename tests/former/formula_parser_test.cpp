/*
 * Drives compileFormula through the compile helper, which fills named parameter slots, compiles,
 * and keeps the success flag, the FormerCode tables and the CompileReport together. Results are
 * checked in two ways. The tree helper renders a statement's expression as an S-expression by
 * following node addresses down from the statement's root. Other tests read the statement,
 * argument, attribute and string pool tables directly. A parameterised table pairs sources and
 * type codes with the expected outcome and exact message list, and separate tests cover
 * precedence, table capacities, the source size limit and very deep trees.
 */
#include "former/compile_report.h"
#include "former/former_code.h"
#include "former/former_dump.h"
#include "former/formula_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qz {
namespace {

// Everything one compilation yields; ok stays false unless compileFormula returns true.
struct Compiled {
  bool ok = false;
  FormerCode code;
  CompileReport report;
};

// Type 30 is the default most tests use; the report table shows that prefixed contracts such as
// "A.CLOSE" compile only under types 5 and 7. Each name in params goes into slot i, so {"N"} makes
// N parameter 0, which the kinds test reads back as kKindParam with asInt 0.
Compiled compile(std::string_view source, uint8_t type = 30, std::vector<std::string> params = {}) {
  Compiled c;
  for (size_t i = 0; i < params.size(); ++i) {
    FormerParam p = FormerParam::freeSlot();
    std::memcpy(p.name, params[i].data(), params[i].size());
    c.code.setParam(static_cast<int>(i), p);
  }
  // The parameter slots are set before compiling, so a name such as N in the source can resolve to
  // a parameter.
  c.ok = compileFormula(c.code, source, c.report, type);
  return c;
}

// A statement's tree as an S-expression: "(+ 1 (* 2 3))".
std::string tree(const FormerCode& code, uint32_t address) {
  // A negative index renders as "?", so a dangling address shows up in the compared string rather
  // than as a missing subtree.
  const int index = code.nodeIndexAt(address);
  if (index < 0) return "?";
  const ExprNode n = code.node(index);
  // Leaves print through describeNode alone, e.g. "CLOSE", "1" or "statement 0" for a reference to
  // an earlier entry.
  if (!n.isOperator()) return describeNode(n);
  std::string out = "(" + describeNode(n) + " " + tree(code, n.first());
  // Unary operators (NOT, NEG) print only their first child. For "X:1+2*3;" the root '+' prints 1,
  // then recurses into '*', giving "(+ 1 (* 2 3))".
  if (!n.isUnary()) out += " " + tree(code, n.second());
  return out + ")";
}

std::string tree(const Compiled& c, int line) { return tree(c.code, c.code.line(line).root); }

// Keeps only the message text of each entry, in report order, so table rows compare against
// messages alone and not against the formatted report lines.
std::vector<std::string> messages(const CompileReport& report) {
  std::vector<std::string> out;
  for (const CompileReport::Entry& e : report.entries()) out.push_back(e.message);
  return out;
}

// One table row: the source, the formula type code, the expected success flag and the exact
// sequence of messages.
struct ReportCase {
  const char* source;
  uint8_t type;
  bool ok;
  std::vector<std::string> messages;
};

// Lets gtest identify a failing row by its formula text.
std::ostream& operator<<(std::ostream& os, const ReportCase& c) { return os << c.source; }

class CompileReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(CompileReports, GiveTheResultAndTheMessages) {
  const ReportCase& c = GetParam();
  const Compiled r = compile(c.source, c.type);
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_EQ(messages(r.report), c.messages);
  // A failed compilation leaves no tables behind.
  if (!r.ok) {
    EXPECT_EQ(r.code.size(), FormerCode::kHeaderSize);
  }
}

// Notable rows: "MA(C,5)" without its semicolon is a syntax error. "X:C; MA5(C,5); Y:O;" still
// succeeds with an unknown-function report because only that statement is dropped. REAL_HQ and
// DYNAINFO accept 29 but not 30, FINANCE accepts 41 but not 42, and LINE_THICK accepts 1 to 9.
// "X:1e999;" fails because the too-big number is counted as an error, while the illegal '!' is
// reported and skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, CompileReports,
    ::testing::Values(
        ReportCase{"MA(C,5)", 30, false, {"syntax error"}},
        ReportCase{"X:C<>O;", 30, false, {"syntax error"}},
        ReportCase{"Y:X;", 30, false, {"使用未赋值变量"}},
        ReportCase{"MA(X,5);", 30, false, {"使用未赋值变量"}},
        ReportCase{"X:C; MA5(C,5); Y:O;", 30, true, {"使用未知函数"}},
        ReportCase{"A.CLOSE;", 30, false, {"非套利指标使用品种前缀!"}},
        ReportCase{"A.CLOSE;", 5, true, {}},
        ReportCase{"E.C-B.O;", 7, true, {}},
        ReportCase{"REAL_HQ(30);", 30, false, {"REAL_HQ参数超出范围"}},
        ReportCase{"REAL_HQ(29);", 30, true, {}},
        ReportCase{"DYNAINFO(30);", 30, false, {"REAL_HQ参数超出范围"}},
        ReportCase{"FINANCE(41);", 30, true, {}},
        ReportCase{"FINANCE(42);", 30, false, {"FINANCE参数超出范围"}},
        ReportCase{"C,LINE_THICK(10);", 30, false, {"LINE_THICK参数范围为 1..9"}},
        ReportCase{"C,LINE_THICK(0);", 30, false, {"LINE_THICK参数范围为 1..9"}},
        ReportCase{"C,LINE_THICK(9);", 30, true, {}},
        ReportCase{"MA(,5);", 30, false, {"函数参数错误"}},
        ReportCase{"MA(C,5;", 30, false, {"syntax error", "缺少')'"}},
        ReportCase{"X:(C+O;", 30, false, {"syntax error", "缺少')'"}},
        // Only the first two parser errors are printed.
        ReportCase{"X:C<>O; Y:C<>O; Z:C<>O;", 30, false, {"syntax error", "syntax error"}},
        // Too short, or no statement at all: failure without a word.
        ReportCase{"C;", 30, false, {}},
        ReportCase{"// only a comment\n", 30, false, {}},
        ReportCase{";;;", 30, false, {}},
        // The scanner's own reports do not decide the outcome...
        ReportCase{"X:C!;", 30, true, {"非法字符 '0x21',跳过"}},
        ReportCase{"X:C; Y:'';", 30, false, {"字符串错", "syntax error"}},
        // ...except a number too big, which is counted.
        ReportCase{"X:1e999;", 30, false, {"number too big"}},
        ReportCase{"X:99999999999;", 30, false, {"number too big"}},
        // A colour or RGB is an argument or an attribute, never an expression.
        ReportCase{"X:COLORRED;", 30, false, {"syntax error"}},
        ReportCase{"X:C,RGB(1,2,3),STICK,BUY,LINETHICK3;", 30, true, {}},
        // An unknown function drops its statement only; an error at the end of input fails.
        ReportCase{"X:C;MA5(1)", 30, false, {"使用未知函数"}},
        ReportCase{"X:COLORff0000;", 30, false, {"使用未赋值变量"}}));

TEST(FormulaParser, ReportLinesCarryTheLineNumberAndCrlf) {
  const Compiled r = compile("X:C;\nY:O;\nZ:X<>1;\n\n\n\n\n\n\n\n\nW:C<>1;");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.report.text(), "错误,行号 3 : syntax error\r\n错误,行号12 : syntax error\r\n");
  EXPECT_EQ(r.report.hint(), "编译结果");
  CompileReport silent;
  // A silent report collects no entries and no hint, even though the compile still fails.
  silent.setSilent(true);
  FormerCode code;
  EXPECT_FALSE(compileFormula(code, "Y:X;", silent, 30));
  EXPECT_TRUE(silent.empty());
  EXPECT_TRUE(silent.hint().empty());
}

// "X:=" makes an unnamed variable entry (name offset -1), while "Y:" makes an output entry whose
// name is stored in the string pool. Y's attributes occupy the inclusive range
// firstAttr..lastAttr, here 0..1. COLORRED stores 0x0000FF, matching rgbColour's
// red-in-the-low-byte layout.
TEST(FormulaParser, StatementsBecomeEntriesWithNamesAndAttributes) {
  const Compiled r = compile("X:=C; Y:X+1,COLORRED,LINETHICK2;");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.code.lineCount(), 2);
  const FormerLine x = r.code.line(0), y = r.code.line(1);
  EXPECT_EQ(x.kind, kLineVariable);
  EXPECT_EQ(x.namePoolOffset(), -1);
  EXPECT_EQ(y.kind, kLineOutput);
  EXPECT_EQ(r.code.poolString(y.namePoolOffset()), "Y");
  ASSERT_EQ(r.code.attrCount(), 2);
  EXPECT_EQ(y.firstAttr, 0);
  EXPECT_EQ(y.lastAttr, 1);
  EXPECT_EQ(r.code.attr(0).kind, kKindColour);
  EXPECT_EQ(r.code.attr(0).value, 0x0000FF);
  EXPECT_EQ(r.code.attr(1).kind, kKindThickness);
  EXPECT_EQ(r.code.attr(1).value, 2);
  EXPECT_EQ(tree(r, 0), "CLOSE");
  EXPECT_EQ(tree(r, 1), "(+ statement 0 1)");
}

// Series and numbers go straight into the argument table; C is series 4. A compound argument such
// as C-O becomes an unnamed variable entry 0 ahead of the output entry, and the argument becomes a
// reference to entry 0.
TEST(FormulaParser, SimpleArgumentsAreStoredAsTheyAreCompoundOnesAsAnonymousEntries) {
  const Compiled simple = compile("MA(C,5);");
  ASSERT_TRUE(simple.ok);
  ASSERT_EQ(simple.code.lineCount(), 1);
  EXPECT_EQ(simple.code.line(0).kind, kLineOutput);
  EXPECT_EQ(simple.code.line(0).namePoolOffset(), -1);
  ASSERT_EQ(simple.code.argCount(), 2);
  EXPECT_EQ(simple.code.arg(0).kind, kKindSeries);
  EXPECT_EQ(simple.code.arg(0).asInt(), 4);
  EXPECT_EQ(simple.code.arg(1).kind, kKindNumber);
  EXPECT_EQ(simple.code.arg(1).asNumber(), 5.0);
  EXPECT_EQ(tree(simple, 0), "MA(args 0..1)");

  const Compiled compound = compile("MA(C-O,5);");
  ASSERT_TRUE(compound.ok);
  ASSERT_EQ(compound.code.lineCount(), 2);
  EXPECT_EQ(compound.code.line(0).kind, kLineVariable);
  EXPECT_EQ(tree(compound, 0), "(- CLOSE OPEN)");
  EXPECT_EQ(compound.code.arg(0).kind, kKindStatementRef);
  EXPECT_EQ(compound.code.arg(0).asInt(), 0);

  // Variables, parameters, colours, RGB and strings as arguments.
  const Compiled kinds = compile("X:=C; DRAWTEXT(X,N,COLORRED,RGB(1,2,3),'up');", 30, {"N"});
  ASSERT_TRUE(kinds.ok);
  ASSERT_EQ(kinds.code.argCount(), 5);
  EXPECT_EQ(kinds.code.arg(0).kind, kKindStatementRef);
  EXPECT_EQ(kinds.code.arg(1).kind, kKindParam);
  EXPECT_EQ(kinds.code.arg(1).asInt(), 0);
  EXPECT_EQ(kinds.code.arg(2).asNumber(), 0x0000FF);
  EXPECT_EQ(kinds.code.arg(3).asNumber(), 0x030201);
  EXPECT_EQ(kinds.code.arg(4).kind, kKindString);
  EXPECT_EQ(kinds.code.poolString(kinds.code.arg(4).asU16()), "up");
  // A failed compile keeps no arguments, so the table stays at zero.
  EXPECT_EQ(compile("MA(,5);").code.argCount(), 0);
}

TEST(FormulaParser, DataReferencesCarryCodeAndLeg) {
  // Under type 5, "A." gives leg 1, "B." gives leg 2 and an unprefixed name gives leg 0. CAPITAL
  // compiles to the same kind as FINANCE(n), with field 7.
  const Compiled r = compile("A.CLOSE; CAPITAL; REAL_HQ(7); FINANCE(3); COMPOSITE('IF'); INDEX_MONE; B.DATE;", 5);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.code.lineCount(), 7);
  // Reads the value of the statement's root node, which here is a single leaf.
  const auto leaf = [&r](int line) { return r.code.node(r.code.nodeIndexAt(r.code.line(line).root)).value(); };
  EXPECT_EQ(leaf(0).kind, kKindSeries);
  EXPECT_EQ(leaf(0).asInt(), 4);
  EXPECT_EQ(leaf(0).leg(), 1);
  EXPECT_EQ(leaf(1).kind, kKindFinance);
  EXPECT_EQ(leaf(1).asInt(), 7);
  EXPECT_EQ(leaf(2).kind, kKindRealField);
  EXPECT_EQ(leaf(2).asInt(), 7);
  EXPECT_EQ(leaf(3).kind, kKindFinance);
  EXPECT_EQ(leaf(3).asInt(), 3);
  EXPECT_EQ(leaf(4).kind, kKindComposite);
  EXPECT_EQ(r.code.poolString(leaf(4).asU16()), "IF");
  EXPECT_EQ(leaf(5).kind, kKindIndexMone);
  EXPECT_EQ(leaf(6).kind, kKindBarInfo);
  EXPECT_EQ(leaf(6).leg(), 2);
  EXPECT_EQ(leaf(1).leg(), 0);
}

// AND and OR share one left-associative level ("1 OR 0 AND 0" groups the OR first). NOT binds
// tighter than comparisons, and comparisons and '=' form one left-associative level below
// arithmetic. "&&" and "||" parse as AND and OR, and parentheses produce no node of their own.
TEST(FormulaParser, PrecedenceGivesTheGrammarsTrees) {
  const struct {
    const char* source;
    const char* tree;
  } cases[] = {
      {"X:1 OR 0 AND 0;", "(AND (OR 1 0) 0)"},
      {"X:1 AND 0 OR 0;", "(OR (AND 1 0) 0)"},
      {"X:NOT 1<2;", "(< (NOT 1) 2)"},
      {"X:1+2*3;", "(+ 1 (* 2 3))"},
      {"X:1-2-3;", "(- (- 1 2) 3)"},
      {"X:8/4/2;", "(/ (/ 8 4) 2)"},
      {"X:C>O AND H>L OR V;", "(OR (AND (> CLOSE OPEN) (> HIGH LOW)) VOL)"},
      {"X:-C*O;", "(* (NEG CLOSE) OPEN)"},
      {"X:1+2>=3;", "(>= (+ 1 2) 3)"},
      {"X:1=2<3;", "(< (= 1 2) 3)"},
      {"X:(1+2)*3;", "(* (+ 1 2) 3)"},
      {"X:--1;", "(NEG (NEG 1))"},
      {"X:1<=2 && 3>4 || 0;", "(OR (AND (<= 1 2) (> 3 4)) 0)"},
  };
  for (const auto& c : cases) {
    const Compiled r = compile(c.source);
    ASSERT_TRUE(r.ok) << c.source;
    EXPECT_EQ(tree(r, 0), c.tree) << c.source;
  }
}

// Unary nodes leave their second link at 0, and every call node comes out of compilation with
// warmUp -1.
TEST(FormulaParser, UnaryNodesHaveOneChildAndCallsAnUnsetWarmUp) {
  const Compiled r = compile("X:NOT C; Y:-MA(C,5);");
  ASSERT_TRUE(r.ok);
  for (int i = 0; i < r.code.nodeCount(); ++i) {
    const ExprNode n = r.code.node(i);
    if (n.isUnary()) {
      EXPECT_EQ(n.second(), 0u);
    }
    if (n.kind == kKindCall) {
      EXPECT_EQ(n.warmUp(), -1);
    }
  }
}

// For ZIG, PEAK and TROUGHBARS, a first numeric argument from 0 to 3 is rewritten as series
// value+1 after truncation. So 3 gives 4, 0 gives 1 and 1.7 gives 2, and the literal 3 ends up the
// same as C (series 4). The value 4 or more stays a number, as does the argument of MA, and ZIG
// with a single argument keeps its number too.
TEST(FormulaParser, ZigFamilyTakesZeroToThreeAsASeries) {
  const struct {
    const char* source;
    uint16_t kind;
    double value;
  } cases[] = {
      {"ZIG(3,10);", kKindSeries, 4},   {"ZIG(0,10);", kKindSeries, 1},     {"PEAK(1.7,10,1);", kKindSeries, 2},
      {"TROUGHBARS(2,5,1);", kKindSeries, 3}, {"ZIG(4,10);", kKindNumber, 4}, {"ZIG(1e300,10);", kKindNumber, 1e300},
      {"MA(3,10);", kKindNumber, 3},    {"ZIG(3);", kKindNumber, 3},
  };
  for (const auto& c : cases) {
    const Compiled r = compile(c.source);
    ASSERT_TRUE(r.ok) << c.source;
    const TypedValue a = r.code.arg(0);
    EXPECT_EQ(a.kind, c.kind) << c.source;
    if (c.kind == kKindSeries) {
      EXPECT_EQ(a.asInt(), c.value) << c.source;
    }
    if (c.kind == kKindNumber) {
      EXPECT_EQ(a.asNumber(), c.value) << c.source;
    }
  }
  const Compiled kept = compile("ZIG(C,10);");
  EXPECT_EQ(kept.code.arg(0).kind, kKindSeries);
  EXPECT_EQ(kept.code.arg(0).asInt(), 4);
}

// Each "X:=" makes a new entry, and later uses of X bind to the newest one. So "X:=X+1" reads
// entry 0, while "Y:X" reads entry 1.
TEST(FormulaParser, ReassignedVariablesReferToTheirNewestEntry) {
  const Compiled r = compile("X:=C; X:=X+1; Y:X; Z:Y*2;");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(tree(r, 1), "(+ statement 0 1)");
  EXPECT_EQ(tree(r, 2), "statement 1");
  EXPECT_EQ(tree(r, 3), "(* statement 2 2)");
}

// Each channel is masked to its low eight bits before shifting, so 256 adds nothing to red, and
// 2147483647 becomes 0xFF without spilling into the neighbouring channel.
TEST(FormulaParser, RgbMasksEachChannelWithoutOverflow) {
  EXPECT_EQ(FormulaParser::rgbColour(1, 2, 3), 0x030201);
  EXPECT_EQ(FormulaParser::rgbColour(256, 1, 0), 0x000100);
  EXPECT_EQ(FormulaParser::rgbColour(0, 0, 2147483647), 0xFF0000);
  EXPECT_EQ(FormulaParser::rgbColour(0, 2147483647, 0), 0x00FF00);
  const Compiled r = compile("X:C,RGB(2147483647,2147483647,2147483647);");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.code.attr(0).value, 0xFFFFFF);
}

// Table maxima: a statement that would not fit is dropped (a forced syntax error without a line).
std::string repeat(const std::string& piece, int n) {
  // Concatenates piece n times, e.g. repeat("X:=1;", 2) is "X:=1;X:=1;".
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(FormulaParser, StatementTableHolds340Entries) {
  // 340 statements fill the table exactly. The 341st is dropped, yet ok stays true and nothing is
  // reported.
  const Compiled full = compile(repeat("X:=1;", 340));
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.code.lineCount(), 340);
  const Compiled over = compile(repeat("X:=1;", 341));
  EXPECT_TRUE(over.ok);
  EXPECT_EQ(over.code.lineCount(), 340);
  EXPECT_TRUE(over.report.empty());
  // An anonymous argument that cannot be stored is an error of its own.
  const Compiled anon = compile(repeat("X:=1;", 340) + "MA(C-O,5);");
  EXPECT_FALSE(anon.ok);
  EXPECT_EQ(messages(anon.report), std::vector<std::string>{"表达式错误"});
}

TEST(FormulaParser, ArgumentTableHolds1300Entries) {
  // "1" followed by 1299 copies of ",1" gives exactly 1300 arguments. One more drops the whole MAX
  // statement: only X remains, and none of its arguments are kept.
  const std::string ones1300 = "1" + repeat(",1", 1299);
  const Compiled full = compile("X:=1; MAX(" + ones1300 + ");");
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.code.argCount(), 1300);
  const Compiled over = compile("X:=1; MAX(" + ones1300 + ",1);");
  EXPECT_TRUE(over.ok);
  EXPECT_EQ(over.code.lineCount(), 1);
  EXPECT_EQ(over.code.argCount(), 0);
}

TEST(FormulaParser, AttributeTableHolds420Entries) {
  // 420 STICK attributes fill the table, so Y's last attribute index is 419. With 421 attributes Y
  // is dropped and only X remains.
  const Compiled full = compile("X:=1; Y:C" + repeat(",STICK", 420) + ";");
  ASSERT_TRUE(full.ok);
  EXPECT_EQ(full.code.attrCount(), 420);
  EXPECT_EQ(full.code.line(1).lastAttr, 419);
  const Compiled over = compile("X:=1; Y:C" + repeat(",STICK", 421) + ";");
  EXPECT_TRUE(over.ok);
  EXPECT_EQ(over.code.lineCount(), 1);
}

TEST(FormulaParser, SourcesOver64KAreRefused) {
  std::string source = "X:=1; //";
  const std::string fits = source + std::string(kMaxFormulaSource - source.size(), 'x');
  EXPECT_TRUE(compile(fits).ok);
  const Compiled over = compile(fits + "x");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.report.text(), "错误,行号 1 : 公式源码超过64K字节\r\n");
  // Only the bytes before a NUL count.
  EXPECT_TRUE(compile("X:=1;" + std::string(1, '\0') + std::string(kMaxFormulaSource, 'x')).ok);
}

TEST(FormulaParser, DeepTreesCompileAndLoad) {
  // 60000 unary minus signs give 60000 NEG nodes plus the literal. validate returns an empty
  // result for the stored bytes, and 20000 nested parentheses leave a single node.
  const int depth = 60000;
  const Compiled r = compile("X:" + std::string(depth, '-') + "1;");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.code.nodeCount(), depth + 1);
  EXPECT_TRUE(FormerCode::validate(r.code.bytes(), r.code.base()).empty());
  const Compiled parens = compile("X:" + std::string(20000, '(') + "1" + std::string(20000, ')') + ";");
  ASSERT_TRUE(parens.ok);
  EXPECT_EQ(parens.code.nodeCount(), 1);
}

}  // namespace
}  // namespace qz
