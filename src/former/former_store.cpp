/*
 * Keeps one folder of formulas in memory and writes each change straight back to its files. The
 * entries vector mirrors former.idx. One string holds all of former.con. A map holds the
 * recompiled copies of system formulas by entry index. load (or createEmpty) must run before any
 * other member: it reads both files and moves each unlocked block's addresses to kFormerStoreBase
 * plus its offset. saveNew and save compile through compileFormula, then saveCompiled splices the
 * block into the buffer, shifts and relocates the blocks after it, and writes the index, the
 * blocks, the source and the note in that order. remove shifts blocks the same way; importText and
 * exportText read and write the "#Former{" text format; the two password helpers are static and
 * only touch the given password file.
 */
#include "former/former_store.h"

#include "former/formula_parser.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/stored_password.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qz {

namespace {

constexpr const char* kIdxName = "former.idx";
constexpr const char* kConName = "former.con";
// Byte position of the manager password in the password file; bytes before it are preserved on
// write, or zero-filled when the file is shorter.
constexpr size_t kManagerPasswordOffset = 20;

// Length runs to the first NUL but never past `width`, so a field filled to its full width with no
// NUL yields all `width` bytes; "MACD" followed by NULs in a 9-byte field gives 4.
std::string_view trimmedField(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string_view(field, n);
}

// XOR with one byte undoes itself, so the same call both scrambles on save and unscrambles on
// load.
std::string scramble(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ kFormerSourceMask);
  return out;
}

// Logs the message as a diagnostic and returns a result with ok false; `refused` below does the
// same without logging, for input the user can correct.
FormerStoreResult fail(std::string message) {
  diagLog().diag(kDiagError, 330, 0, message);
  FormerStoreResult r;
  r.message = std::move(message);
  return r;
}

FormerStoreResult success() {
  FormerStoreResult r;
  r.ok = true;
  return r;
}

FormerStoreResult refused(std::string message) {
  FormerStoreResult r;
  r.message = std::move(message);
  return r;
}

// Renames NAME.ext inside the folder; both names were checked to stay inside it.
bool renameFormulaFile(const std::filesystem::path& folder, const std::string& from, const std::string& to, const char* ext) {
  // safeJoin gives nullopt for a name that would leave the folder, and then nothing is renamed.
  const std::optional<std::filesystem::path> a = safeJoin(folder, from + ext), b = safeJoin(folder, to + ext);
  if (!a || !b) return false;
  std::error_code ec;
  // The error_code overload reports a failed rename, such as a missing source file, through `ec`
  // instead of throwing.
  std::filesystem::rename(*a, *b, ec);
  return !ec;
}

}  // namespace

std::string_view FormerIndexEntry::nameView() const { return trimmedField(name, sizeof(name)); }
std::string_view FormerIndexEntry::descriptionView() const { return trimmedField(description, sizeof(description)); }

FormerStore::FormerStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

// Clears every in-memory table first; a failure to create the directory is not checked, only the
// two empty file writes decide the result.
bool FormerStore::createEmpty() {
  std::error_code ec;
  std::filesystem::create_directories(m_folder, ec);
  m_entries.clear();
  m_blocks.clear();
  m_private.clear();
  m_sysCount = 0;
  return writeFileAtomic(m_folder / kIdxName, "") && writeFileAtomic(m_folder / kConName, "");
}

FormerStoreResult FormerStore::load(std::optional<int> sysCount) {
  const std::optional<std::string> idx = readWholeFile(m_folder / kIdxName);
  if (!idx) return fail("打开文件former.idx失败!");
  // A file shorter than one 48-byte record counts as empty; trailing bytes past the last whole
  // record are ignored, so 100 bytes give 2 entries.
  if (idx->size() < sizeof(FormerIndexEntry)) return fail("former.idx空!");
  const std::optional<std::string> con = readWholeFile(m_folder / kConName);
  if (!con) return fail("打开文件former.con失败!");
  m_entries.clear();
  m_private.clear();
  m_blocks = *con;
  const size_t n = idx->size() / sizeof(FormerIndexEntry);
  for (size_t i = 0; i < n; ++i) {
    FormerIndexEntry e;
    std::memcpy(&e, idx->data() + i * sizeof(e), sizeof(e));
    // privateCopy only has meaning in memory, so whatever the file held there is dropped.
    e.privateCopy = 0;
    // The 64-bit sum cannot wrap. An entry pointing past former.con is kept with size 0, so
    // indices stay stable and code() returns nullopt for it.
    if (static_cast<uint64_t>(e.offset) + e.size > m_blocks.size()) {
      diagLog().diag(kDiagError, 330, 1, "former.idx entry outside former.con");
      e.size = 0;
    } else if (!(e.flags & kFormerLocked) && e.size > 0) {
      // Relocate to the block's place in our buffer.
      std::optional<FormerCode> code = FormerCode::load(std::string_view(m_blocks).substr(e.offset, e.size), e.base);
      // A block that does not load stays at its old base; locked blocks are never rewritten here.
      if (code) {
        code->relocate(kFormerStoreBase + e.offset);
        m_blocks.replace(e.offset, e.size, code->bytes());
        e.base = kFormerStoreBase + e.offset;
      }
    }
    m_entries.push_back(e);
  }
  const int entries = static_cast<int>(m_entries.size());
  // With 120 entries, a missing, zero or 200 sysCount gives 120, while 50 gives 50.
  m_sysCount = (!sysCount || *sysCount < 1 || *sysCount > entries) ? entries : *sysCount;
  return success();
}

std::string FormerStore::nameProblem(std::string_view name) {
  if (name.empty()) return "请输入指标名称!";
  // Nine bytes is the width of the index entry's name field.
  if (name.size() > 9) return "指标名称最长9个字节!";
  const auto first = static_cast<unsigned char>(name[0]);
  // The first byte must be a GBK lead byte (0x80 or above), a letter or an underscore, so a name
  // cannot start with a digit.
  bool ok = first >= 0x80 || std::isalpha(first) || first == '_';
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, DEL, spaces and path or wildcard characters are rejected anywhere in the
    // name, since the name becomes a file stem.
    if (u < 0x20 || u == 0x7F || std::strchr("/\\ :*?\"<>|", c) != nullptr) ok = false;
  }
  return ok ? std::string() : std::string("指标名称含有非法字符!");
}

int FormerStore::find(std::string_view nameGbk) const {
  // The zero-padded key makes "MA" match only a stored "MA" followed by NULs; longer names are
  // compared on their first 9 bytes. The first match wins.
  char key[9] = {};
  std::memcpy(key, nameGbk.data(), std::min<size_t>(nameGbk.size(), 9));
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (std::memcmp(m_entries[i].name, key, 9) == 0) return static_cast<int>(i);
  return -1;
}

int FormerStore::findUtf8(std::string_view name) const { return find(utf8ToGbk(name)); }

std::vector<size_t> FormerStore::indicesOfType(uint8_t type) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].type == type) out.push_back(i);
  return out;
}

// at() throws for an index out of range.
std::string FormerStore::nameUtf8(size_t index) const { return gbkToUtf8(m_entries.at(index).nameView()); }
std::string FormerStore::descriptionUtf8(size_t index) const { return gbkToUtf8(m_entries.at(index).descriptionView()); }

FormerStoreResult FormerStore::remove(size_t index) {
  if (index >= m_entries.size()) return fail("former.idx index");
  // System formulas are refused without a diagnostic log entry.
  if (isSystem(index)) {
    FormerStoreResult r;
    r.message = "系统公式不能删除!";
    return r;
  }
  // Copied because the entry is erased further down.
  const FormerIndexEntry gone = m_entries[index];
  m_blocks.erase(gone.offset, gone.size);
  for (FormerIndexEntry& other : m_entries) {
    // Blocks at or before the removed one keep their place, and empty entries are not shifted.
    // Removing offset 100, size 40 moves a block at 140 to 100.
    if (other.offset <= gone.offset || other.size == 0) continue;
    other.offset -= gone.size;
    // A locked block gets its new offset but keeps its bytes and base unchanged.
    if (other.flags & kFormerLocked) continue;
    // The block moved up: its addresses follow it.
    if (std::optional<FormerCode> moved = FormerCode::load(std::string_view(m_blocks).substr(other.offset, other.size), other.base)) {
      moved->relocate(kFormerStoreBase + other.offset);
      m_blocks.replace(other.offset, other.size, moved->bytes());
      other.base = kFormerStoreBase + other.offset;
    }
  }
  // Private copies are keyed by entry index: the removed key is dropped and every higher key moves
  // down by one.
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
  std::map<size_t, FormerCode> privates;
  for (auto& [k, v] : m_private)
    if (k != index) privates.emplace(k > index ? k - 1 : k, std::move(v));
  m_private = std::move(privates);
  // The index is written before the blocks; a failure stops there and leaves the .sr and .exp
  // files in place.
  FormerStoreResult r = writeIndex();
  if (!r.ok) return r;
  r = writeBlocks();
  if (!r.ok) return r;
  const std::string name(gone.nameView());
  std::error_code ec;
  // Removal errors for the source and note files are ignored.
  if (const auto p = safeJoin(m_folder, name + ".sr")) std::filesystem::remove(*p, ec);
  if (const auto p = safeJoin(m_folder, name + ".exp")) std::filesystem::remove(*p, ec);
  return success();
}

std::optional<FormerCode> FormerStore::code(size_t index) const {
  if (index >= m_entries.size()) return std::nullopt;
  // A recompiled system formula's private copy takes precedence over its stored block.
  if (const auto it = m_private.find(index); it != m_private.end()) return it->second;
  const FormerIndexEntry& e = m_entries[index];
  // Size 0 marks an entry without a usable block, such as one found out of range by load.
  if (e.size == 0) return std::nullopt;
  return FormerCode::load(std::string_view(m_blocks).substr(e.offset, e.size), e.base);
}

// A missing or unreadable file gives an empty source.
std::string FormerStore::loadSource(std::string_view name, bool scrambled) const {
  const std::optional<std::filesystem::path> p = safeJoin(m_folder, std::string(name) + ".sr");
  if (!p) return {};
  const std::optional<std::string> text = readWholeFile(*p);
  if (!text) return {};
  return scrambled ? scramble(*text) : *text;
}

bool FormerStore::saveSource(std::string_view name, std::string_view text, bool scrambled) const {
  const std::optional<std::filesystem::path> p = safeJoin(m_folder, std::string(name) + ".sr");
  return p && writeFileAtomic(*p, scrambled ? scramble(text) : std::string(text));
}

std::string FormerStore::loadNote(std::string_view name) const {
  const std::optional<std::filesystem::path> p = safeJoin(m_folder, std::string(name) + ".exp");
  if (!p) return {};
  return readWholeFile(*p).value_or(std::string());
}

bool FormerStore::saveNote(std::string_view name, std::string_view text) const {
  const std::optional<std::filesystem::path> p = safeJoin(m_folder, std::string(name) + ".exp");
  return p && writeFileAtomic(*p, text);
}

FormerStoreResult FormerStore::writeIndex() {
  std::string bytes;
  // Each entry is copied, so clearing privateCopy for the file leaves the in-memory entry
  // unchanged.
  for (FormerIndexEntry e : m_entries) {
    e.privateCopy = 0;
    bytes.append(reinterpret_cast<const char*>(&e), sizeof(e));
  }
  if (!writeFileAtomic(m_folder / kIdxName, bytes)) return fail("打开文件former.idx失败!");
  return success();
}

FormerStoreResult FormerStore::writeBlocks() {
  if (!writeFileAtomic(m_folder / kConName, m_blocks)) return fail("打开文件former.con失败!");
  return success();
}

FormerEditorState FormerStore::editorState(size_t index) const {
  FormerEditorState s;
  // The index is not checked here: callers must pass one below count().
  const FormerIndexEntry& e = m_entries[index];
  s.type = e.type;
  s.flags = e.flags;
  s.name = std::string(e.nameView());
  s.description = std::string(e.descriptionView());
  if (const std::optional<FormerCode> c = code(index)) s.settings = c->header();
  // The entry's scrambled flag decides how the .sr file is decoded.
  s.source = loadSource(s.name, (e.flags & kFormerScrambled) != 0);
  s.note = loadNote(s.name);
  return s;
}

FormerStoreResult FormerStore::saveNew(const FormerEditorState& state) {
  // A duplicate name is refused without a diagnostic log entry, like a bad name.
  if (std::string problem = nameProblem(state.name); !problem.empty()) return refused(std::move(problem));
  if (find(state.name) >= 0) {
    FormerStoreResult r;
    r.message = "指标ID重复";
    return r;
  }
  FormerCode code;
  code.setSettings(state.settings);
  FormerStoreResult r;
  r.report.setSilent(false);
  // On a compile error the result has ok false, an empty message and the filled report.
  if (!compileFormula(code, state.source, r.report, state.type)) return r;
  // No index means saveCompiled appends a new entry and block at the end.
  return saveCompiled(std::nullopt, state, code);
}

FormerStoreResult FormerStore::save(size_t index, const FormerEditorState& state) {
  if (index >= m_entries.size()) return fail("former.idx index");
  FormerIndexEntry& e = m_entries[index];
  const bool system = static_cast<int>(index) < m_sysCount;
  const std::string oldName(e.nameView());
  // System formulas keep their name, so the name checks only apply to user formulas being renamed.
  if (!system && state.name != oldName) {
    // A new name becomes the stem of the files: it must be usable and free.
    if (std::string problem = nameProblem(state.name); !problem.empty()) return refused(std::move(problem));
    if (find(state.name) >= 0) return refused("指标ID重复");
  }
  const bool scrambledBefore = (e.flags & kFormerScrambled) != 0;
  const std::string oldSource = loadSource(oldName, scrambledBefore);
  // Unchanged source with an existing block needs no compilation: only the header settings are
  // patched into the stored code.
  if (state.source == oldSource && e.size > 0) {
    std::optional<FormerCode> stored = code(index);
    if (!stored) return fail("former.con block");
    FormerCodeHeader h = stored->header();
    const auto* newBytes = reinterpret_cast<const unsigned char*>(&state.settings);
    auto* oldBytes = reinterpret_cast<unsigned char*>(&h);
    bool changed = false;
    // For system formulas only the later byte range (253 to 302) is taken from the editor; user
    // formulas also take the first 252 bytes. Byte 252 stays as stored either way.
    if (!system && std::memcmp(oldBytes, newBytes, 252) != 0) {
      std::memcpy(oldBytes, newBytes, 252);
      changed = true;
    }
    if (std::memcmp(oldBytes + 253, newBytes + 253, 50) != 0) {
      std::memcpy(oldBytes + 253, newBytes + 253, 50);
      changed = true;
    }
    FormerStoreResult r = success();
    if (changed) {
      stored->setSettings(h);
      // A formula with a private copy gets the change in that copy, and the stored block stays as
      // it was.
      if (m_private.count(index))
        m_private[index] = *stored;
      else
        m_blocks.replace(e.offset, e.size, stored->bytes());
      r = writeBlocks();
      if (!r.ok) return r;
    }
    // Name, type, flags and description are only changed for user formulas.
    if (!system && (state.name != oldName || state.type != e.type || state.flags != e.flags ||
                    state.description != std::string(e.descriptionView()))) {
      if (state.name != oldName) {
        // A failed .sr rename is reported in the message while ok stays true; the .exp rename
        // result is ignored.
        if (!renameFormulaFile(m_folder, oldName, state.name, ".sr")) r.message = "公式源文件改名失败!";
        renameFormulaFile(m_folder, oldName, state.name, ".exp");
      }
      e.type = state.type;
      e.flags = state.flags;
      setFixedField(e.name, sizeof(e.name), state.name, false);
      setFixedField(e.description, sizeof(e.description), state.description, false);
      // When the scrambled flag flips, the source is rewritten in its new form under the current
      // name.
      if ((e.flags & kFormerScrambled) != scrambledBefore) saveSource(state.name, state.source, e.flags & kFormerScrambled);
      const FormerStoreResult w = writeIndex();
      if (!w.ok) return w;
    }
    // The note file is only written when its text differs.
    if (state.note != loadNote(state.name)) saveNote(state.name, state.note);
    return r;
  }
  FormerCode compiled;
  compiled.setSettings(state.settings);
  FormerStoreResult r;
  if (!compileFormula(compiled, state.source, r.report, state.type)) return r;
  // System formulas never reach saveCompiled, so their stored block, index entry and files stay
  // unchanged.
  if (system) {
    // A recompiled system formula is used until the program ends, never written.
    m_private[index] = compiled;
    return success();
  }
  return saveCompiled(index, state, compiled);
}

FormerStoreResult FormerStore::saveCompiled(std::optional<size_t> index, const FormerEditorState& state, const FormerCode& compiled) {
  FormerCode code = compiled;
  size_t i;
  // A new entry starts at the end of the blocks with size 0, so the splice below appends the
  // block.
  if (!index) {
    FormerIndexEntry e{};
    e.offset = static_cast<uint32_t>(m_blocks.size());
    e.size = 0;
    m_entries.push_back(e);
    i = m_entries.size() - 1;
  } else {
    i = *index;
  }
  FormerIndexEntry& e = m_entries[i];
  const std::string oldName(e.nameView());
  // The change in size decides how far later blocks move. Growing a block at offset 100 from 40 to
  // 60 bytes gives delta 20, and a block at 140 moves to 160.
  const int64_t delta = static_cast<int64_t>(code.size()) - static_cast<int64_t>(e.size);
  // The code is relocated to its final address before it is copied into the buffer.
  code.relocate(kFormerStoreBase + e.offset);
  m_blocks.replace(e.offset, e.size, code.bytes());
  e.size = static_cast<uint32_t>(code.size());
  e.base = kFormerStoreBase + e.offset;
  if (delta != 0) {
    // Every later block moved: shift its offset and relocate it.
    for (size_t k = 0; k < m_entries.size(); ++k) {
      FormerIndexEntry& other = m_entries[k];
      // The saved block itself, earlier blocks and empty entries keep their offsets.
      if (k == i || other.offset <= e.offset || other.size == 0) continue;
      other.offset = static_cast<uint32_t>(static_cast<int64_t>(other.offset) + delta);
      if (other.flags & kFormerLocked) continue;
      if (std::optional<FormerCode> moved = FormerCode::load(std::string_view(m_blocks).substr(other.offset, other.size), other.base)) {
        moved->relocate(kFormerStoreBase + other.offset);
        m_blocks.replace(other.offset, other.size, moved->bytes());
        other.base = kFormerStoreBase + other.offset;
      }
    }
  }
  e.type = state.type;
  e.flags = state.flags;
  setFixedField(e.name, sizeof(e.name), state.name, false);
  setFixedField(e.description, sizeof(e.description), state.description, false);
  // The old .sr is deleted because the source is written anew under the new name below; the note
  // is carried over by renaming.
  if (!oldName.empty() && oldName != state.name) {
    std::error_code ec;
    if (const auto p = safeJoin(m_folder, oldName + ".sr")) std::filesystem::remove(*p, ec);
    renameFormulaFile(m_folder, oldName, state.name, ".exp");
  }
  FormerStoreResult r = writeIndex();
  if (!r.ok) return r;
  r = writeBlocks();
  if (!r.ok) return r;
  // The source and note writes are not checked: success depends only on the index and blocks being
  // written.
  saveSource(state.name, state.source, (state.flags & kFormerScrambled) != 0);
  if (state.note != loadNote(state.name)) saveNote(state.name, state.note);
  return success();
}

// ---- import and export

namespace {

// The input's lines with their line ends removed; LF and CRLF both end a line.
std::vector<std::string_view> splitLines(std::string_view text) {
  // A final line end adds no empty last line, and empty text gives no lines: "a\r\nb\n" gives "a"
  // and "b".
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = nl + 1;
  }
  return lines;
}

// Words are separated by runs of spaces or tabs; other whitespace stays inside a word.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

bool parseFloat(const std::string& s, float& out) {
  char* end = nullptr;
  out = std::strtof(s.c_str(), &end);
  // The whole string must parse: "1.5x" and "" both fail.
  return end != s.c_str() && *end == '\0';
}

// Cuts the text to the prefix length that gbkSafePrefixLength allows within `max` bytes.
std::string boundedGbk(std::string_view s, size_t max) { return std::string(s.substr(0, gbkSafePrefixLength(s, max))); }

bool startsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && line.substr(0, prefix.size()) == prefix;
}

// The lines of a text section joined with CRLF.
std::string joinCrLf(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  // No line end after the last line; from equal to to gives an empty string.
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += "\r\n";
    out += lines[i];
  }
  return out;
}

// The first letter of the line's first word chooses the setting. The numbers are the later words
// that parse as floats, with the others skipped.
void applyAttr(FormerCodeHeader& h, std::string_view line) {
  const std::vector<std::string> w = words(line);
  if (w.empty()) return;
  const std::string& first = w[0];
  std::vector<float> nums;
  for (size_t i = 1; i < w.size(); ++i) {
    float f;
    if (parseFloat(w[i], f)) nums.push_back(f);
  }
  switch (first[0]) {
    case 'C': h.flags = ' '; break;
    case 'D': if (w.size() > 1) h.decimals = w[1][0]; break;
    // "C" sets flags to a space, "D x" stores the first character of x, and "R" sets inverted;
    // exportText writes these back the same way.
    case 'R': h.inverted = 1; break;
    case 'T': {
      // The first non-blank after the T decides: K or k gives overlay 1, anything else (such as "T
      // U") gives 2.
      const std::string_view rest = line.substr(line.find('T') + 1);
      const size_t k = rest.find_first_not_of(" \t");
      h.overlay = (k != std::string_view::npos && (rest[k] == 'K' || rest[k] == 'k')) ? 1 : 2;
      break;
    }
    case 'S': {
      float values[7] = {};
      if (startsWith(first, "SE")) {
        // "SE" keeps at most 4 bounds and zeroes the rest: "SE 10 90" gives count 2 and bounds
        // {10, 90, 0, 0}.
        const size_t n = std::min<size_t>(nums.size(), 4);
        h.yBoundCount = static_cast<uint8_t>(n);
        float bounds[4] = {};
        for (size_t i = 0; i < n; ++i) bounds[i] = nums[i];
        std::memcpy(reinterpret_cast<char*>(&h) + offsetof(FormerCodeHeader, yBounds), bounds, sizeof(bounds));
      } else if (first.find('#') != std::string::npos) {
        // "S#n" with n from 1 to 7 sets the even-line count, any other n gives 0. The stored line
        // values are kept except the first two, which are replaced only when at least two numbers
        // follow.
        const int count = std::atoi(first.c_str() + first.find('#') + 1);
        h.evenLineCount = static_cast<uint8_t>(count >= 1 && count <= 7 ? count : 0);
        std::memcpy(values, reinterpret_cast<const char*>(&h) + offsetof(FormerCodeHeader, lineValues), sizeof(values));
        if (nums.size() >= 2) {
          values[0] = nums[0];
          values[1] = nums[1];
        }
        std::memcpy(reinterpret_cast<char*>(&h) + offsetof(FormerCodeHeader, lineValues), values, sizeof(values));
      } else {
        // A plain "S" line sets up to 7 values and zeroes the rest: "S 20 80" gives count 2 and
        // values {20, 80, 0, ...}.
        const size_t n = std::min<size_t>(nums.size(), 7);
        h.lineValueCount = static_cast<uint8_t>(n);
        for (size_t i = 0; i < n; ++i) values[i] = nums[i];
        std::memcpy(reinterpret_cast<char*>(&h) + offsetof(FormerCodeHeader, lineValues), values, sizeof(values));
      }
      break;
    }
    default: break;
  }
}

// Imported blocks start from a default-constructed code's header, not from zeroed settings.
FormerCodeHeader freshHeader() {
  const FormerCode blank;
  return blank.header();
}

}  // namespace

FormerStore::ImportResult FormerStore::importText(std::string_view text, const std::function<bool(std::string_view)>& replace) {
  ImportResult result;
  const std::vector<std::string_view> lines = splitLines(text);
  size_t i = 0;
  const auto error = [&]() { result.messages.emplace_back("Error!"); };
  while (i < lines.size()) {
    // Lines outside a "#Former{" block are skipped.
    if (!startsWith(lines[i], "#Former{")) {
      ++i;
      continue;
    }
    FormerEditorState st;
    st.settings = freshHeader();
    {
      const std::vector<std::string> w = words(lines[i].substr(8));
      // The header needs a name and a decimal type from 0 to 255. A bad header stops the whole
      // import with "Error!" and does not count as an error in err.
      if (w.size() < 2) {
        error();
        break;
      }
      st.name = boundedGbk(w[0], 9);
      char* end = nullptr;
      const long type = std::strtol(w[1].c_str(), &end, 10);
      if (*end != '\0' || type < 0 || type > 255) {
        error();
        break;
      }
      st.type = static_cast<uint8_t>(type);
      if (w.size() > 2) st.description = boundedGbk(w[2], 21);
      // The optional fourth word is the flags in hexadecimal, matching exportText's "%x".
      if (w.size() > 3) st.flags = static_cast<uint8_t>(std::strtoul(w[3].c_str(), nullptr, 16));
    }
    ++i;
    bool bad = false;
    bool haveSource = false;
    int paramSlot = 0;
    for (; i < lines.size() && !startsWith(lines[i], "#Former}"); ++i) {
      const std::string_view line = lines[i];
      if (startsWith(line, "#Param")) {
        const int count = std::atoi(std::string(line.substr(6)).c_str());
        // A "#Param n" line needs n from 0 to 6 and at least n lines after it; each of those lines
        // is "name min max default [note]".
        if (count < 0 || count > 6 || i + static_cast<size_t>(count) >= lines.size()) {
          bad = true;
          break;
        }
        for (int k = 0; k < count; ++k) {
          const std::vector<std::string> w = words(lines[++i]);
          FormerParam p = FormerParam::freeSlot();
          float lo = 0, hi = 0, def = 0;
          if (w.size() < 4 || !parseFloat(w[1], lo) || !parseFloat(w[2], hi) || !parseFloat(w[3], def)) {
            bad = true;
            break;
          }
          p.minimum = lo;
          p.maximum = hi;
          p.defaultValue = def;
          setFixedField(p.name, sizeof(p.name), boundedGbk(w[0], 9), false);
          if (w.size() > 4) setFixedField(p.note, sizeof(p.note), boundedGbk(w[4], 16), true);
          // The current value starts at the default, and parameters fill successive slots in the
          // order they appear.
          p.value = p.defaultValue;
          std::memcpy(&st.settings.params[paramSlot++], &p, sizeof(p));
        }
        if (bad) break;
      } else if (startsWith(line, "#Attr{")) {
        for (++i; i < lines.size() && !startsWith(lines[i], "#Attr}"); ++i) applyAttr(st.settings, lines[i]);
      } else if (startsWith(line, "#Sr{")) {
        const size_t from = i + 1;
        while (i < lines.size() && !startsWith(lines[i], "#Sr}")) ++i;
        // An unterminated "#Sr{" section takes every line to the end of the text.
        st.source = joinCrLf(lines, from, std::min(i, lines.size()));
        haveSource = !st.source.empty();
      } else if (startsWith(line, "#Explain{")) {
        const size_t from = i + 1;
        while (i < lines.size() && !startsWith(lines[i], "#Explain}")) ++i;
        const std::string note = joinCrLf(lines, from, std::min(i, lines.size()));
        // A note of 2 bytes or fewer is dropped.
        if (note.size() > 2) st.note = note;
      }
    }
    // A block without a non-empty source, or with a bad parameter line, stops the import.
    if (bad || !haveSource) {
      error();
      break;
    }
    // Steps over the "#Former}" line.
    ++i;
    // A block the store cannot take is left out with its reason; the others are still imported.
    if (const std::string problem = nameProblem(st.name); !problem.empty()) {
      result.messages.push_back(gbkToUtf8(st.name) + ": " + problem);
      continue;
    }
    const int existing = find(st.name);
    // A taken name is only replaced when the callback agrees. A refusal from the callback skips
    // the block silently; with no callback the block is skipped with a message.
    if (existing >= 0 && !(replace && replace(st.name))) {
      if (!replace) result.messages.push_back(gbkToUtf8(st.name) + ": 指标ID重复");
      continue;
    }
    const FormerStoreResult saved = existing >= 0 ? save(static_cast<size_t>(existing), st) : saveNew(st);
    if (!saved.ok) {
      // A compile failure (a report, or no message) sets err to 1; any other failure shows its
      // message. Either way the import stops.
      if (!saved.report.empty() || saved.message.empty()) {
        result.messages.emplace_back("Translate Error!");
        result.err = 1;
      } else {
        result.messages.push_back(saved.message);
      }
      break;
    }
    ++result.ok;
  }
  char finish[64];
  // The summary line is always added last, even after an early stop.
  std::snprintf(finish, sizeof(finish), "Translate Finish, Ok:%d Err:%d", result.ok, result.err);
  result.messages.emplace_back(finish);
  return result;
}

std::string FormerStore::exportText(size_t index) const {
  const FormerEditorState s = editorState(index);
  std::ostringstream out;
  char flags[8];
  std::snprintf(flags, sizeof(flags), "%x", s.flags);
  // An empty description is written as "-" so the header keeps its word positions.
  out << "#Former{ " << s.name << " " << static_cast<int>(s.type) << " " << (s.description.empty() ? "-" : s.description)
      << " " << flags << "\r\n";
  int params = 0;
  while (params < 6 && s.settings.params[params].name[0] != '\0') ++params;
  if (params > 0) {
    out << "#Param" << params << "\r\n";
    for (int k = 0; k < params; ++k) {
      FormerParam p;
      std::memcpy(&p, &s.settings.params[k], sizeof(p));
      out << p.nameView() << " " << p.minimum << " " << p.maximum << " " << p.defaultValue;
      const std::string_view note = trimmedField(p.note, sizeof(p.note));
      if (!note.empty()) out << " " << note;
      out << "\r\n";
    }
  }
  const FormerCodeHeader& h = s.settings;
  std::ostringstream attr;
  if (h.flags == ' ') attr << "C\r\n";
  if (h.decimals != ' ' && h.decimals != '\0') attr << "D " << h.decimals << "\r\n";
  if (h.inverted) attr << "R\r\n";
  // Overlay 1 is written as "T K" and any other nonzero value as "T U", which applyAttr reads back
  // as 2.
  if (h.overlay) attr << (h.overlay == 1 ? "T K" : "T U") << "\r\n";
  float values[7], bounds[4];
  std::memcpy(values, reinterpret_cast<const char*>(&h) + offsetof(FormerCodeHeader, lineValues), sizeof(values));
  std::memcpy(bounds, reinterpret_cast<const char*>(&h) + offsetof(FormerCodeHeader, yBounds), sizeof(bounds));
  if (h.evenLineCount) attr << "S#" << static_cast<int>(h.evenLineCount) << " " << values[0] << " " << values[1] << "\r\n";
  // An even-line count takes precedence, so the plain "S" list is only written without one.
  if (h.lineValueCount && !h.evenLineCount) {
    attr << "S";
    for (int k = 0; k < std::min<int>(h.lineValueCount, 7); ++k) attr << " " << values[k];
    attr << "\r\n";
  }
  if (h.yBoundCount) {
    attr << "SE";
    for (int k = 0; k < std::min<int>(h.yBoundCount, 4); ++k) attr << " " << bounds[k];
    attr << "\r\n";
  }
  // The "#Attr{" section is left out when no attribute line was produced.
  if (!attr.str().empty()) out << "#Attr{\r\n" << attr.str() << "#Attr}\r\n";
  // The source section is always written, even when empty.
  out << "#Sr{\r\n" << s.source << "\r\n#Sr}\r\n";
  if (!s.note.empty()) out << "#Explain{\r\n" << s.note << "\r\n#Explain}\r\n";
  out << "#Former}\r\n";
  return out.str();
}

bool FormerStore::setManagerPassword(const std::filesystem::path& passwordFile, std::string_view password) {
  // A password that is too long fails before the file is read or written.
  if (password.size() > kStoredPasswordMaxLength) return false;
  std::string bytes = readWholeFile(passwordFile).value_or(std::string());
  // Existing bytes are kept; a shorter file is padded with zeros up to the password offset.
  if (bytes.size() < kManagerPasswordOffset) bytes.resize(kManagerPasswordOffset, '\0');
  std::string stored = invertBytes(password);
  stored.push_back(static_cast<char>(0xFF));  // the inverted terminating NUL
  // Bytes after the stored password are kept when the file is longer. A 5-byte password fills
  // bytes 20 to 25, with 25 holding the 0xFF terminator.
  bytes.resize(std::max(bytes.size(), kManagerPasswordOffset + stored.size()), '\0');
  bytes.replace(kManagerPasswordOffset, stored.size(), stored);
  return writeFileAtomic(passwordFile, bytes, true);
}

std::string FormerStore::managerPassword(const std::filesystem::path& passwordFile) {
  const std::string bytes = readWholeFile(passwordFile).value_or(std::string());
  // A missing file, or one no longer than the offset, gives an empty password.
  if (bytes.size() <= kManagerPasswordOffset) return {};
  std::string_view rest = std::string_view(bytes).substr(kManagerPasswordOffset, kStoredPasswordMaxLength + 1);
  const size_t end = rest.find(static_cast<char>(0xFF));
  // Without a 0xFF terminator at most kStoredPasswordMaxLength bytes are read back.
  return invertBytes(rest.substr(0, end == std::string_view::npos ? std::min<size_t>(rest.size(), kStoredPasswordMaxLength) : end));
}

}  // namespace qz
