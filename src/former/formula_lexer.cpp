/*
 * Turns formula source into tokens on demand. next() skips blanks, newlines and // comments, then
 * picks a scanner by the first byte: number, word, string or the punctuation table. Every token is
 * built through token(), which moves the position and the line and column counters past it. A word
 * is tried as a leg prefix A. to E., then a keyword, then a parameter slot, then an unknown
 * function, and otherwise becomes a symbol-table variable. Problems go to the shared report and
 * scanning goes on; only numbers out of range are also counted, in countedErrors().
 */
#include "former/formula_lexer.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace qz {
namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isWordStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool isWordByte(unsigned char c) { return isWordStart(c) || isDigit(c); }

// Decimal conversion independent of the process locale (the GUI sets one from the environment).
double cDecimalToDouble(const std::string& text, bool& rangeError) {
  // Created once, on the first call, and shared by every later conversion; strtod_l then reads '.'
  // as the decimal point whatever locale the process has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  errno = 0;
  const double value = strtod_l(text.c_str(), nullptr, cLocale);
  rangeError = errno == ERANGE;
  return value;
}

}  // namespace

FormulaLexer::FormulaLexer(std::string_view source, const std::array<FormerParam, 6>& params,
                           FormulaSymbolTable& symbols, CompileReport& report)
    : m_source(source.substr(0, source.find('\0'))), m_params(params), m_symbols(symbols), m_report(report) {}

void FormulaLexer::advance(size_t n) {
  // Stops at the end of the source, so a length running past it cannot move m_pos beyond size(). A
  // newline starts the next line at column 0.
  for (size_t i = 0; i < n && m_pos < m_source.size(); ++i) {
    if (m_source[m_pos++] == '\n') {
      ++m_line;
      m_column = 0;
    } else {
      ++m_column;
    }
  }
}

FormulaToken FormulaLexer::token(int code, size_t length) {
  // The token's text is consumed before the token is built. Its value starts as a bare kind equal
  // to the code, and callers that carry a number or slot overwrite it.
  advance(length);
  FormulaToken t;
  t.code = code;
  t.value = TypedValue::make(static_cast<uint16_t>(code));
  return t;
}

bool FormulaLexer::scanNumber(FormulaToken& out) {
  const std::string_view s = m_source;
  const size_t start = m_pos;
  size_t i = start;
  while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) ++i;
  const bool leadingDigits = i > start;
  bool real = false;
  // A dot makes a real only next to a digit: "5." and ".5" are reals, while a lone "." never
  // reaches here because next() sends it to TOK_DOT.
  if (i < s.size() && s[i] == '.' && (leadingDigits || (i + 1 < s.size() && isDigit(static_cast<unsigned char>(s[i + 1]))))) {
    real = true;
    ++i;
    while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (!leadingDigits && !real) return false;
  // An exponent needs at least one digit; "1e" is the integer 1 followed by the identifier e.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && isDigit(static_cast<unsigned char>(s[j]))) ++j;
      real = true;
      i = j;
    }
  }
  const std::string text(s.substr(start, i - start));
  // A real with an overflowing exponent, such as "1e400", gives ERANGE and infinity and is
  // reported. "1e-400" also sets ERANGE but is not infinite, so it is kept as the tiny or zero
  // value strtod returns, without a report.
  if (real) {
    bool rangeError = false;
    const double value = cDecimalToDouble(text, rangeError);
    out = token(TOK_REAL, i - start);
    if (rangeError && std::isinf(value)) {
      m_report.add("number too big", m_line, false);
      ++m_countedErrors;
    }
    out.value = TypedValue::number(value);
    out.value.kind = TOK_REAL;
    return true;
  }
  // Integers are read like atoi, but a value beyond 32 bits is reported instead of wrapping.
  uint64_t value = 0;
  bool tooBig = false;
  for (const char c : text) {
    // Clamping on every digit keeps the 64-bit value at most 2147483647 * 10 + 9, so it cannot
    // overflow. "3000000000" is reported and becomes 2147483647.
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      tooBig = true;
      value = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    }
  }
  out = token(TOK_INT, i - start);
  if (tooBig) {
    m_report.add("number too big", m_line, false);
    ++m_countedErrors;
  }
  out.value = TypedValue::integer(TOK_INT, static_cast<int32_t>(value));
  return true;
}

FormulaToken FormulaLexer::scanWord() {
  const std::string_view s = m_source;
  // The first byte is already known to start a word. Bytes of 0x80 and above count as word bytes,
  // so multi-byte GBK names stay in one token.
  size_t end = m_pos + 1;
  while (end < s.size() && isWordByte(static_cast<unsigned char>(s[end]))) ++end;
  const std::string_view word = s.substr(m_pos, end - m_pos);
  // "A." .. "E." is longer than the one-letter identifier, so the leg prefix wins.
  if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'E' && end < s.size() && s[end] == '.') {
    FormulaToken t = token(TOK_PREFIX, 2);
    // 'A' is 65 in ASCII, so "A." carries leg 1 and "E." carries leg 5.
    t.value = TypedValue::integer(TOK_PREFIX, word[0] - 64);
    return t;
  }
  if (const std::optional<FormulaKeyword> keyword = formulaKeyword(word)) {
    FormulaToken t = token(keyword->code, word.size());
    t.value = TypedValue::integer(static_cast<uint16_t>(keyword->code), keyword->value);
    return t;
  }
  for (int slot = 0; slot < 6; ++slot) {
    const std::string_view name = m_params[static_cast<size_t>(slot)].nameView();
    // Slots are matched in order, and the first empty name ends the search, so a named slot after
    // an empty one is never found.
    if (name.empty()) break;
    if (name == word) {
      FormulaToken t = token(TOK_PARAM, word.size());
      t.value = TypedValue::integer(TOK_PARAM, slot);
      return t;
    }
  }
  // A name that is not a keyword or parameter but is followed directly by '(' is reported, and
  // TOK_BADFUNC is returned so parsing can go on.
  if (end < s.size() && s[end] == '(') {
    m_report.add("使用未知函数", m_line, false);
    return token(TOK_BADFUNC, word.size());
  }
  FormulaSymbol& symbol = m_symbols.lookup(word);
  FormulaToken t = token(TOK_VAR, word.size());
  t.symbol = &symbol;
  return t;
}

bool FormulaLexer::scanString(FormulaToken& out) {
  const char quote = m_source[m_pos];
  advance(1);
  const size_t first = m_pos;
  int length = 0;
  while (m_pos < m_source.size()) {
    const char c = m_source[m_pos];
    if (c == quote) {
      const size_t last = m_pos - 1;
      advance(1);
      // The closing quote is consumed even here. An empty string ('' or ""), or one whose last
      // byte lies past offset 0xFFFF, is refused, because offsets are stored as 16-bit fields.
      if (length == 0 || last > 0xFFFF) break;
      out = FormulaToken{};
      out.code = TOK_STRING;
      out.value = TypedValue::make(TOK_STRING);
      former_detail::storeField(out.value.payload, static_cast<uint16_t>(first));
      former_detail::storeField(out.value.payload + 2, static_cast<uint16_t>(last));
      return true;
    }
    advance(1);
    // A string longer than kMaxStringBytes is abandoned after its 301st byte. Scanning resumes
    // there, so the rest of it is read as ordinary source.
    if (++length > kMaxStringBytes) break;
  }
  m_report.add("字符串错", m_line, false);
  return false;
}

FormulaToken FormulaLexer::next() {
  const std::string_view s = m_source;
  while (m_pos < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[m_pos]);
    // 0 stands for "no next byte", and no two-byte token or number test matches it.
    const unsigned char n = m_pos + 1 < s.size() ? static_cast<unsigned char>(s[m_pos + 1]) : 0;
    FormulaToken out;
    if (isDigit(c) || (c == '.' && isDigit(n))) {
      scanNumber(out);
      return out;
    }
    if (isWordStart(c)) return scanWord();
    switch (c) {
      case ':':
        return n == '=' ? token(TOK_ASSIGN, 2) : token(TOK_COLON, 1);
      case '+':
      case '-':
      case '*':
      case '(':
      case ')':
        // These five single-byte tokens use the character's own byte value as their code.
        return token(c, 1);
      case '/':
        if (n == '/') {
          // The comment stops before its newline so the newline is still counted.
          while (m_pos < s.size() && s[m_pos] != '\n') advance(1);
          continue;
        }
        return token(TOK_SLASH, 1);
      case '=':
        return token(TOK_EQ, 1);
      case '>':
        return n == '=' ? token(TOK_GE, 2) : token(TOK_GT, 1);
      case '<':
        return n == '=' ? token(TOK_LE, 2) : token(TOK_LT, 1);
      case '&':
        // A lone '&' or '|' falls through to the illegal-character report below.
        if (n == '&') return token(TOK_AND, 2);
        break;
      case '|':
        if (n == '|') return token(TOK_OR, 2);
        break;
      case '\'':
      case '"':
        if (scanString(out)) return out;
        // A bad string is already reported; scanning continues from where scanString stopped.
        continue;
      case ',':
        return token(TOK_COMMA, 1);
      case '.':
        return token(TOK_DOT, 1);
      case '$':
        return token(TOK_DOLLAR, 1);
      case '#':
        return token(TOK_HASH, 1);
      case ';':
        return token(TOK_SEMI, 1);
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        advance(1);
        continue;
      default:
        break;
    }
    char message[64];
    // The message shows the offending byte in hex. That byte is skipped and the loop goes on, so
    // one stray character does not end the scan.
    std::snprintf(message, sizeof(message), "非法字符 '0x%02x',跳过", static_cast<unsigned>(c));
    m_report.add(message, m_line, true);
    advance(1);
  }
  // At the end, TOK_END consumes nothing, so every later call returns it again.
  return token(TOK_END, 0);
}

}  // namespace qz
