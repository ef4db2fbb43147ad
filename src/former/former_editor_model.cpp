/*
 * Converts between a stored formula's GBK record and the editor's UTF-8 fields, turns the fields
 * back into a block header, and drives test compiles and saves. existing fills the fields from the
 * store's editor state and keeps the loaded header and the CRLF source as baselines. takeFields
 * validates the fields on top of the loaded header, so header parts the editor does not show
 * survive. test and ok both start from takeFields, and ok refreshes both baselines after a
 * successful save. Problems come back as message text, not exceptions.
 */
#include "former/former_editor_model.h"

#include "former/former_config.h"
#include "former/formula_parser.h"
#include "former/function_catalogue.h"
#include "platform/gbk_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace qz {

namespace {

// to_chars without a precision gives the shortest text that reads back as the same float, e.g.
// 0.1f gives "0.1", so joined values round-trip through numbers().
std::string floatText(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

// Spaces, tabs and commas all separate words, any run of them counting as one, and empty words are
// dropped: " 1,,2 " gives {"1","2"}.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::optional<float> number(std::string_view word) {
  float v = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  // A word with trailing characters is refused: "12x" stops parsing at x, so ptr falls short of
  // the end.
  if (word.empty() || r.ec != std::errc() || r.ptr != word.data() + word.size()) return std::nullopt;
  return v;
}

// Up to `max` numbers of a text; nullopt when a word is not a number.
std::optional<std::vector<float>> numbers(std::string_view text, size_t max) {
  std::vector<float> out;
  for (std::string_view w : words(text)) {
    const std::optional<float> v = number(w);
    if (!v) return std::nullopt;
    // Words past max are still checked as numbers but not kept, so eight valid values for seven
    // slots keep the first seven and pass.
    if (out.size() < max) out.push_back(*v);
  }
  return out;
}

std::string joined(const float* values, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += floatText(values[i]);
  }
  return out;
}

std::string message(const char* format, int slot) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), format, slot);
  return buf;
}

// Bytes 0x80 and above count as letters, so a GBK name may start with a Chinese character; a
// leading digit is refused.
bool startsIdentifier(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalpha(u) || c == '_';
}

}  // namespace

// A lone CR, a lone LF and a CRLF pair each become one CRLF: "a\rb\nc\r\nd" gives
// "a\r\nb\r\nc\r\nd". Skipping the LF after a CR keeps a CRLF from doubling.
std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

FormerEditorModel::FormerEditorModel(FormerStore& store, std::optional<size_t> index) : m_store(store), m_index(index) {}

FormerEditorModel FormerEditorModel::newFormula(FormerStore& store, uint8_t type) {
  FormerEditorModel m(store, std::nullopt);
  // A new formula starts from an empty FormerCode's header, so the header parts the editor does
  // not show take those values.
  m.m_base = FormerCode().header();
  m.m_fields.type = type;
  return m;
}

FormerEditorModel FormerEditorModel::existing(FormerStore& store, size_t index) {
  FormerEditorModel m(store, index);
  const FormerEditorState s = store.editorState(index);
  m.m_base = s.settings;
  FormerEditorFields& f = m.m_fields;
  f.name = gbkToUtf8(s.name);
  f.description = gbkToUtf8(s.description);
  f.type = s.type;
  f.guarded = (s.flags & kFormerScrambled) != 0;
  // Slots with an empty name stay as default rows, so they show blank and takeFields writes them
  // back as free slots.
  for (size_t k = 0; k < 6; ++k) {
    FormerParam p;
    std::memcpy(&p, &s.settings.params[k], sizeof(p));
    if (p.nameView().empty()) continue;
    FormerParamRow& row = f.params[k];
    row.name = gbkToUtf8(p.nameView());
    row.note = gbkToUtf8(fixedField(p.note, sizeof(p.note)));
    row.minimum = p.minimum;
    row.maximum = p.maximum;
    row.defaultValue = p.defaultValue;
  }
  const FormerCodeHeader& h = s.settings;
  f.overlay = h.overlay <= 2 ? h.overlay : 0;
  f.inverted = h.inverted != 0;
  if (h.decimals != ' ' && h.decimals != '\0') f.decimals = std::string(1, h.decimals);
  float values[7];
  float bounds[4];
  std::memcpy(values, reinterpret_cast<const char*>(&h) + offsetof(FormerCodeHeader, lineValues), sizeof(values));
  std::memcpy(bounds, reinterpret_cast<const char*>(&h) + offsetof(FormerCodeHeader, yBounds), sizeof(bounds));
  // An even-line count of 1..7 shows as "#n min max" from the first two values, e.g. count 3 with
  // values 10 and 90 gives "#3 10 90". Otherwise up to lineValueCount values, at most seven, are
  // listed.
  if (h.evenLineCount >= 1 && h.evenLineCount <= 7)
    f.lines = "#" + std::to_string(h.evenLineCount) + " " + joined(values, 2);
  else if (h.lineValueCount > 0)
    f.lines = joined(values, std::min<size_t>(h.lineValueCount, 7));
  if (h.yBoundCount > 0) f.yBounds = joined(bounds, std::min<size_t>(h.yBoundCount, 4));
  // The baseline keeps the stored GBK text with CRLF ends, so sourceChanged can compare the
  // converted field text with it byte for byte.
  m.m_baselineSource = withCrLf(s.source);
  f.source = gbkToUtf8(m.m_baselineSource);
  f.note = gbkToUtf8(s.note);
  return m;
}

std::string FormerEditorModel::noteWindowTitle() const { return m_fields.name + " 指标用法注释"; }

std::vector<std::pair<std::string, int>> FormerEditorModel::typeChoices(const FormerConfig& config) const {
  std::vector<std::pair<std::string, int>> out;
  bool haveCurrent = false;
  for (const FormerCategory& c : config.categories()) {
    if (c.hasSubTypes()) {
      for (const FormerSubType& s : c.subTypes) out.emplace_back(s.name, s.type);
    } else {
      out.emplace_back(c.name, c.type);
    }
  }
  for (const auto& [name, type] : out) haveCurrent = haveCurrent || type == m_fields.type;
  // If no category names the current type, "类型<n>" is appended so the list can still show it, e.g.
  // type 42 gives "类型42".
  if (!haveCurrent) out.emplace_back("类型" + std::to_string(m_fields.type), m_fields.type);
  return out;
}

FormerEditorModel::Header FormerEditorModel::takeFields() const {
  Header out;
  const FormerEditorFields& f = m_fields;
  // Checks stop at the first problem and return a message with no header; the name rules are
  // FormerStore::nameProblem's, applied to the GBK form.
  if (std::string problem = FormerStore::nameProblem(utf8ToGbk(f.name)); !problem.empty()) {
    out.message = std::move(problem);
    return out;
  }
  FormerCodeHeader h = m_base;
  for (size_t k = 0; k < 6; ++k) {
    const FormerParamRow& row = f.params[k];
    const int slot = static_cast<int>(k) + 1;
    // Each slot starts free, so a row with an empty name clears whatever the loaded header held in
    // that slot.
    FormerParam p = FormerParam::freeSlot();
    const std::string pname = utf8ToGbk(row.name);
    if (!pname.empty()) {
      // Lengths count GBK bytes: a name of four Chinese characters (8 bytes) passes and five (10
      // bytes) fails.
      if (pname.size() > 9) {
        out.message = message("参数%d的名称最长9个字节!", slot);
        return out;
      }
      if (!startsIdentifier(pname[0])) {
        out.message = message("参数%d的名称应以字母开头!", slot);
        return out;
      }
      // Only earlier rows are compared, so a duplicate is reported at its second slot.
      for (size_t j = 0; j < k; ++j)
        if (utf8ToGbk(f.params[j].name) == pname) {
          out.message = message("参数%d的名称重复!", slot);
          return out;
        }
      const std::string note = utf8ToGbk(row.note);
      if (note.size() > 16) {
        out.message = message("参数%d的说明最长16个字节!", slot);
        return out;
      }
      // The negated comparisons also reject NaN bounds or defaults, since any comparison with NaN
      // is false.
      if (!(row.minimum <= row.maximum)) {
        out.message = message("参数%d的最小值大于最大值!", slot);
        return out;
      }
      if (!(row.defaultValue >= row.minimum && row.defaultValue <= row.maximum)) {
        out.message = message("参数%d的缺省值超出范围!", slot);
        return out;
      }
      setFixedField(p.name, sizeof(p.name), pname, false);
      setFixedField(p.note, sizeof(p.note), note, true);
      p.minimum = row.minimum;
      p.maximum = row.maximum;
      p.defaultValue = row.defaultValue;
      // The stored current value is reset to the default each time the fields are taken.
      p.value = row.defaultValue;
    }
    std::memcpy(&h.params[k], &p, sizeof(p));
  }
  h.overlay = static_cast<uint8_t>(f.overlay >= 0 && f.overlay <= 2 ? f.overlay : 0);
  h.inverted = f.inverted ? 1 : 0;
  if (f.decimals.empty()) {
    h.decimals = ' ';
  } else if (f.decimals.size() == 1 && (f.decimals[0] == 'P' || f.decimals[0] == 'p' || std::isdigit(static_cast<unsigned char>(f.decimals[0])))) {
    h.decimals = static_cast<char>(std::toupper(static_cast<unsigned char>(f.decimals[0])));
  } else {
    out.message = "小数位数应为空、P或一位数字!";
    return out;
  }
  float values[7] = {};
  std::string_view lines = f.lines;
  while (!lines.empty() && (lines.front() == ' ' || lines.front() == '\t')) lines.remove_prefix(1);
  if (!lines.empty() && lines.front() == '#') {
    // "#n min max": n evenly spaced lines between min and max; an n outside 1..7 draws none.
    const std::vector<std::string_view> w = words(lines.substr(1));
    const std::optional<float> n = w.size() >= 1 ? number(w[0]) : std::nullopt;
    const std::optional<float> lo = w.size() >= 2 ? number(w[1]) : std::nullopt;
    const std::optional<float> hi = w.size() >= 3 ? number(w[2]) : std::nullopt;
    if (!n || !lo || !hi) {
      out.message = "等分水平线应写成 #条数 最小值 最大值!";
      return out;
    }
    // The count is truncated to an int: 2.5 stores 2, while 9 stores 0. The two bounds still fill
    // the first two values either way.
    h.evenLineCount = static_cast<uint8_t>(*n >= 1 && *n <= 7 ? static_cast<int>(*n) : 0);
    h.lineValueCount = 0;
    values[0] = *lo;
    values[1] = *hi;
  } else {
    // Any other text is a plain list; an empty field gives no values and lineValueCount 0.
    const std::optional<std::vector<float>> v = numbers(lines, 7);
    if (!v) {
      out.message = "水平线应为至多7个数值!";
      return out;
    }
    h.evenLineCount = 0;
    h.lineValueCount = static_cast<uint8_t>(v->size());
    for (size_t i = 0; i < v->size(); ++i) values[i] = (*v)[i];
  }
  // All seven values are written, unused ones as 0, so values from the loaded header do not
  // linger.
  std::memcpy(reinterpret_cast<char*>(&h) + offsetof(FormerCodeHeader, lineValues), values, sizeof(values));
  const std::optional<std::vector<float>> b = numbers(f.yBounds, 4);
  if (!b) {
    out.message = "坐标分界应为至多4个数值!";
    return out;
  }
  float bounds[4] = {};
  for (size_t i = 0; i < b->size(); ++i) bounds[i] = (*b)[i];
  h.yBoundCount = static_cast<uint8_t>(b->size());
  std::memcpy(reinterpret_cast<char*>(&h) + offsetof(FormerCodeHeader, yBounds), bounds, sizeof(bounds));
  out.header = h;
  return out;
}

// The comparison happens in the stored form (GBK, CRLF), so LF-only text of an unchanged source
// still counts as unchanged.
bool FormerEditorModel::sourceChanged() const { return utf8ToGbk(withCrLf(m_fields.source)) != m_baselineSource; }

FormerEditorState FormerEditorModel::state(const FormerCodeHeader& header) const {
  FormerEditorState s;
  s.type = m_fields.type;
  // An existing formula keeps its stored flags except the scrambled bit, which follows the guarded
  // field; a new formula starts with no flags.
  uint8_t flags = m_index ? m_store.entry(*m_index).flags : 0;
  flags = static_cast<uint8_t>((flags & ~kFormerScrambled) | (m_fields.guarded ? kFormerScrambled : 0));
  s.flags = flags;
  s.name = utf8ToGbk(m_fields.name);
  const std::string description = utf8ToGbk(m_fields.description);
  s.description = description.substr(0, gbkSafePrefixLength(description, 21));
  s.settings = header;
  s.source = utf8ToGbk(withCrLf(m_fields.source));
  s.note = utf8ToGbk(withCrLf(m_fields.note));
  return s;
}

void FormerEditorModel::test() {
  m_report.clear();
  m_reportText.clear();
  m_hint.clear();
  const Header h = takeFields();
  if (!h.header) {
    m_reportText = h.message;
    return;
  }
  // The unchanged check comes after validation, so a field error is reported even when the source
  // is the same.
  if (!sourceChanged()) {
    m_reportText = kFormerUnchanged;
    return;
  }
  FormerCode code;
  code.setSettings(*h.header);
  const bool ok = compileFormula(code, utf8ToGbk(withCrLf(m_fields.source)), m_report, m_fields.type);
  m_hint = kFormerTestHint;
  m_reportText = m_report.text();
  if (ok) m_reportText += kFormerTestPassed;
}

FormerStoreResult FormerEditorModel::ok() {
  FormerStoreResult result;
  const Header h = takeFields();
  if (!h.header) {
    result.message = h.message;
    return result;
  }
  const FormerEditorState s = state(*h.header);
  const int clash = m_store.find(s.name);
  // A name found at another index, or at any index for a new formula, is a clash; finding the
  // formula itself is allowed.
  if (clash >= 0 && (!m_index || static_cast<size_t>(clash) != *m_index)) {
    result.message = "指标ID重复";
    return result;
  }
  result = m_index ? m_store.save(*m_index, s) : m_store.saveNew(s);
  // On a failed save the store's compile report replaces the test report, so the dialog can show
  // why.
  if (!result.ok) {
    m_report = result.report;
    m_reportText = m_report.text();
    m_hint = m_report.hint();
    return result;
  }
  // A new formula's index is looked up by name after saving, which makes the model edit the saved
  // entry; if the lookup fails, the model stays new.
  if (!m_index) {
    const int index = m_store.find(s.name);
    if (index >= 0) m_index = static_cast<size_t>(index);
  }
  m_baselineSource = s.source;
  m_base = *h.header;
  return result;
}

size_t FormerEditorModel::insertFunction(const FormulaFunctionEntry& function, size_t cursor) {
  std::string& text = m_fields.source;
  cursor = std::min(cursor, text.size());
  while (cursor > 0 && (static_cast<unsigned char>(text[cursor]) & 0xC0) == 0x80) --cursor;
  text.insert(cursor, function.idString + "()");
  // The returned cursor sits just after "(": inserting "MA" at byte 5 returns 8.
  return cursor + function.idString.size() + 1;
}

}  // namespace qz
