/* The grammar of the formula language. Bison generates the LALR(1) parser at build time; the
 * actions only call FormulaParser, which owns the tables being built.
 *
 * Ties are settled as a generated LALR parser settles them: shift/reduce by the precedence below,
 * reduce/reduce in favour of the rule listed first. That is why the `arg` rules come before the
 * `expr` rules: a lone number, variable, parameter or data reference written as an argument is
 * stored as it is, and only compound arguments become anonymous statements.
 *
 * Error recovery is yacc's: "program: error ;" resynchronises at the next ";", and a missing ")"
 * inside parentheses or an argument list is recovered in place. A failed action uses YYERROR (a
 * forced syntax error: recovery without the "syntax error" line).
 *
 * The twelve reduce/reduce conflicts (number, variable, parameter and data reference before ",",
 * ")" or error inside an argument list) are the intended ones; the build silences their warning.
 */
%require "3.0"
%define api.pure full
%define api.prefix {qzf}
%define api.token.prefix {QZF_}
%parse-param {qz::FormulaParser& parser}
%lex-param {qz::FormulaParser& parser}

%code top {
#include <vector>
#define YYINITDEPTH 100
#define YYMAXDEPTH 131072
}

%code requires {
#include "former/expr_tree.h"
#include "former/former_records.h"
#include "former/formula_symbol_table.h"
#include <vector>
namespace qz {
class FormulaParser;
}
}

%code {
#include "former/formula_parser.h"
int qzflex(QZFSTYPE* value, qz::FormulaParser& parser);
void qzferror(qz::FormulaParser& parser, const char* message);
static_assert(YYINITDEPTH == qz::FormulaParser::kInitialStackDepth);
static_assert(YYMAXDEPTH == qz::FormulaParser::kMaxStackDepth);
}

%union {
  qz::TypedValue value;
  qz::ExprTree* tree;
  std::vector<qz::TypedValue>* args;
  qz::FormulaSymbol* symbol;
  qz::AttrRange range;
  qz::LineAttr attr;
  int code;
}

%token TOK_SEMI 257 TOK_COMMA 258 TOK_BADFUNC 259 TOK_AND 260 TOK_OR 261
%token TOK_EQ 262 TOK_GT 263 TOK_LT 264 TOK_GE 265 TOK_LE 266 TOK_NEG 267 TOK_NOT 268
%token <value> TOK_REAL 1000 TOK_INT 1001
%token <symbol> TOK_VAR 1002
%token <value> TOK_FUNC 1003 TOK_PARAM 1004 TOK_STRING 1005 TOK_PRICE 1006 TOK_REALFIELD 1007
%token <value> TOK_BARINFO 1008 TOK_INDEXMONE 1009 TOK_STYLE 1010 TOK_SIGNAL 1011
%token TOK_LINE_THICK 1012 TOK_REAL_HQ 1013 TOK_FINANCE 1014 TOK_CAPITAL 1015 TOK_RGB 1016
%token TOK_COMPOSITE 1017
%token <value> TOK_COLOR 1018 TOK_THICKN 1019 TOK_PREFIX 1020

%type <tree> expr
%type <value> arg dataref number
%type <args> arglist
%type <range> attrlist
%type <attr> attr
%type <code> relop

%left TOK_AND TOK_OR
%left TOK_EQ TOK_GT TOK_GE TOK_LT TOK_LE
%left '+' '-'
%left '*' '/'
%precedence TOK_NEG TOK_NOT

%start program

%%

program
  : program statement TOK_SEMI
  | program TOK_SEMI
  | %empty
  | error TOK_SEMI                  { yyerrok; }
  ;

statement
  : TOK_VAR '=' expr                { if (!parser.assign($1, $3)) YYERROR; }
  | TOK_VAR ':' expr attrlist       { if (!parser.output($1, $3, $4)) YYERROR; }
  | expr attrlist                   { if (!parser.output(nullptr, $1, $2)) YYERROR; }
  ;

arg
  : number                          { $$ = $1; }
  | TOK_COLOR                       { $$ = qz::TypedValue::number($1.asInt()); }
  | TOK_RGB '(' TOK_INT TOK_COMMA TOK_INT TOK_COMMA TOK_INT ')'
                                    { $$ = qz::TypedValue::number(qz::FormulaParser::rgbColour($3.asInt(), $5.asInt(), $7.asInt())); }
  | dataref                         { $$ = $1; }
  | TOK_VAR                         { auto v = parser.variableArg($1); if (!v) YYERROR; $$ = *v; }
  | TOK_PARAM                       { $$ = qz::TypedValue::integer(qz::kKindParam, $1.asInt()); }
  | expr                            { auto v = parser.anonymousArg($1); if (!v) YYERROR; $$ = *v; }
  | TOK_STRING                      { auto v = parser.stringArg($1); if (!v) YYERROR; $$ = *v; }
  ;

expr
  : expr TOK_AND expr               { $$ = parser.binary(qz::kKindAnd, $1, $3); }
  | expr TOK_OR expr                { $$ = parser.binary(qz::kKindOr, $1, $3); }
  | expr relop expr %prec TOK_EQ    { $$ = parser.binary(static_cast<uint16_t>($2), $1, $3); }
  | expr '+' expr                   { $$ = parser.binary(qz::kKindAdd, $1, $3); }
  | expr '-' expr                   { $$ = parser.binary(qz::kKindSub, $1, $3); }
  | expr '*' expr                   { $$ = parser.binary(qz::kKindMul, $1, $3); }
  | expr '/' expr                   { $$ = parser.binary(qz::kKindDiv, $1, $3); }
  | '(' expr ')'                    { $$ = $2; }
  | '(' expr error                  { $$ = $2; parser.missingParen(); yyerrok; }
  | '-' expr %prec TOK_NEG          { $$ = parser.unary(qz::kKindNeg, $2); }
  | TOK_NOT expr                    { $$ = parser.unary(qz::kKindNot, $2); }
  | number                          { $$ = parser.leaf($1); }
  | TOK_VAR                         { $$ = parser.variable($1); if (!$$) YYERROR; }
  | dataref                         { $$ = parser.leaf($1); }
  | TOK_PARAM                       { $$ = parser.leaf(qz::TypedValue::integer(qz::kKindParam, $1.asInt())); }
  | TOK_FUNC '(' arglist ')'        { $$ = parser.call($1, $3); if (!$$) YYERROR; }
  | TOK_FUNC '(' arglist error      { $$ = parser.call($1, $3); parser.missingParen(); yyerrok; if (!$$) YYERROR; }
  | TOK_BADFUNC                     { YYERROR; }
  ;

relop
  : TOK_EQ                          { $$ = qz::kKindEq; }
  | TOK_GT                          { $$ = qz::kKindGt; }
  | TOK_GE                          { $$ = qz::kKindGe; }
  | TOK_LT                          { $$ = qz::kKindLt; }
  | TOK_LE                          { $$ = qz::kKindLe; }
  ;

dataref
  : TOK_PREFIX dataref              { auto v = parser.prefixed($1, $2); if (!v) YYERROR; $$ = *v; }
  | TOK_PRICE                       { $$ = qz::TypedValue::dataRef(qz::kKindSeries, $1.asInt()); }
  | TOK_BARINFO                     { $$ = qz::TypedValue::dataRef(qz::kKindBarInfo, $1.asInt()); }
  | TOK_INDEXMONE                   { $$ = qz::TypedValue::dataRef(qz::kKindIndexMone, 0); }
  | TOK_CAPITAL                     { $$ = qz::TypedValue::dataRef(qz::kKindFinance, 7); }
  | TOK_REALFIELD                   { $$ = qz::TypedValue::dataRef(qz::kKindRealField, $1.asInt()); }
  | TOK_REAL_HQ '(' TOK_INT ')'     { auto v = parser.realHq($3.asInt()); if (!v) YYERROR; $$ = *v; }
  | TOK_FINANCE '(' TOK_INT ')'     { auto v = parser.finance($3.asInt()); if (!v) YYERROR; $$ = *v; }
  | TOK_COMPOSITE '(' TOK_STRING ')' { auto v = parser.composite($3); if (!v) YYERROR; $$ = *v; }
  ;

arglist
  : arglist TOK_COMMA arg           { $$ = parser.appendArg($1, $3); if (!$$) YYERROR; }
  | arg                             { $$ = parser.newArgList($1); }
  | %empty                          { $$ = nullptr; }
  ;

attrlist
  : attrlist TOK_COMMA attr         { auto r = parser.appendAttr($1, $3); if (!r) YYERROR; $$ = *r; }
  | %empty                          { $$ = qz::AttrRange{-1, -1}; }
  ;

attr
  : TOK_STYLE                       { $$ = qz::LineAttr{qz::kKindStyle, $1.asInt()}; }
  | TOK_SIGNAL                      { $$ = qz::LineAttr{qz::kKindSignal, $1.asInt()}; }
  | TOK_COLOR                       { $$ = qz::LineAttr{qz::kKindColour, $1.asInt()}; }
  | TOK_THICKN                      { $$ = qz::LineAttr{qz::kKindThickness, $1.asInt()}; }
  | TOK_LINE_THICK '(' TOK_INT ')'  { auto a = parser.lineThick($3.asInt()); if (!a) YYERROR; $$ = *a; }
  | TOK_RGB '(' TOK_INT TOK_COMMA TOK_INT TOK_COMMA TOK_INT ')'
                                    { $$ = qz::LineAttr{qz::kKindColour, qz::FormulaParser::rgbColour($3.asInt(), $5.asInt(), $7.asInt())}; }
  ;

number
  : TOK_INT                         { $$ = qz::TypedValue::number($1.asInt()); }
  | TOK_REAL                        { $$ = qz::TypedValue::number($1.asNumber()); }
  ;

%%

int qzflex(QZFSTYPE* value, qz::FormulaParser& parser) {
  const qz::FormulaToken token = parser.nextToken();
  if (token.code == qz::TOK_VAR)
    value->symbol = token.symbol;
  else
    value->value = token.value;
  return token.code;
}

void qzferror(qz::FormulaParser& parser, const char* message) { parser.parserError(message); }

int qzfRunParser(qz::FormulaParser& parser) { return qzfparse(parser); }
