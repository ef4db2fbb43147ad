#include "platform/profile_file.h"

#include <climits>
#include <system_error>

#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII case folding only: bytes of UTF-8 sequences are all >= 0x80 and stay as they are, so
// Chinese names compare exactly.
std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && isQuote(s.front()) && s.back() == s.front()) return s.substr(1, s.size() - 2);
  return s;
}

// Encloses a value in double quotes when reading it back would otherwise trim or unquote it.
std::string quoteIfNeeded(std::string_view value) {
  const bool needs = !value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                                        (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front()));
  if (!needs) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  out += value;
  out += '"';
  return out;
}

bool hasLineBreakingByte(std::string_view s) { return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos; }

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path path) { load(path); }

void ProfileFile::clear() {
  m_blocks.clear();
  m_blocks.emplace_back();
  m_sections.clear();
  m_lineEnd = LineEnd::CrLf;
  m_utf8 = false;
  m_dirty = false;
}

bool ProfileFile::load(const std::filesystem::path& path) {
  clear();
  m_path = path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  const auto bytes = readWholeFile(path);
  if (!bytes) return false;
  parse(*bytes);
  return true;
}

void ProfileFile::loadFromBytes(std::string_view bytes) {
  clear();
  m_path.clear();
  parse(bytes);
}

std::string ProfileFile::toText(std::string_view raw) const {
  // ASCII lines are the same in both encodings; most lines of most files are ASCII.
  if (m_utf8 || isAscii(raw)) return std::string(raw);
  return gbkToUtf8(raw);
}

std::string ProfileFile::toRaw(std::string_view text) const {
  if (m_utf8 || isAscii(text)) return std::string(text);
  return utf8ToGbk(text);
}

void ProfileFile::parse(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) {
    m_utf8 = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  const size_t firstNewline = bytes.find('\n');
  if (firstNewline != std::string_view::npos)
    m_lineEnd = (firstNewline > 0 && bytes[firstNewline - 1] == '\r') ? LineEnd::CrLf : LineEnd::Lf;

  Section* current = nullptr;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t newline = bytes.find('\n', pos);
    std::string_view raw;
    LineEnd end = LineEnd::None;
    if (newline == std::string_view::npos) {
      raw = bytes.substr(pos);
      pos = bytes.size();
    } else {
      raw = bytes.substr(pos, newline - pos);
      pos = newline + 1;
      end = LineEnd::Lf;
      if (!raw.empty() && raw.back() == '\r') {
        raw.remove_suffix(1);
        end = LineEnd::CrLf;
      }
    }

    // Parsed as UTF-8: in GBK a ']' or '[' byte can be the second byte of a Chinese character.
    const std::string text = toText(raw);
    const std::string_view t = trim(text);
    Line line;
    line.raw = std::string(raw);
    line.end = end;
    if (t.empty()) {
      line.kind = LineKind::Blank;
    } else if (t.front() == ';' || t.front() == '#') {
      line.kind = LineKind::Other;
    } else if (const size_t close = t.find(']'); t.front() == '[' && close != std::string_view::npos) {
      // Text after the first ']' is not part of the name (people leave notes there).
      const std::string_view name = trim(t.substr(1, close - 1));
      Block block;
      block.folded = fold(name);
      block.headerRaw = std::move(line.raw);
      block.headerEnd = end;
      auto [it, inserted] = m_sections.try_emplace(block.folded);
      if (inserted) it->second.name = std::string(name);
      it->second.blocks.push_back(m_blocks.size());
      current = &it->second;
      m_blocks.push_back(std::move(block));
      continue;
    } else if (const size_t eq = t.find('='); eq != std::string_view::npos && current != nullptr) {
      const std::string_view key = trim(t.substr(0, eq));
      if (!key.empty()) {
        line.kind = LineKind::Entry;
        line.key = std::string(key);
        line.value = std::string(unquote(trim(t.substr(eq + 1))));
        Block& block = m_blocks.back();
        // The first line of a repeated key is the one that is read.
        current->keyIndex.try_emplace(fold(key), LineRef{m_blocks.size() - 1, block.lines.size()});
      }
    }
    m_blocks.back().lines.push_back(std::move(line));
  }
}

std::string ProfileFile::serialize() const {
  std::string out;
  if (m_utf8) out += kUtf8Bom;
  bool havePrevious = false;
  LineEnd previousEnd = LineEnd::None;
  // A line's end is written when the next line follows, so a last line without one stays so,
  // unless something is appended after it.
  auto emit = [&](const std::string& raw, LineEnd end) {
    if (havePrevious) {
      const LineEnd e = previousEnd == LineEnd::None ? m_lineEnd : previousEnd;
      out += e == LineEnd::CrLf ? "\r\n" : "\n";
    }
    out += raw;
    previousEnd = end;
    havePrevious = true;
  };
  for (size_t b = 0; b < m_blocks.size(); ++b) {
    const Block& block = m_blocks[b];
    if (block.removed) continue;
    if (b > 0) emit(block.headerRaw, block.headerEnd);
    for (const Line& line : block.lines)
      if (line.kind != LineKind::Removed) emit(line.raw, line.end);
  }
  if (havePrevious && previousEnd != LineEnd::None) out += previousEnd == LineEnd::CrLf ? "\r\n" : "\n";
  return out;
}

const ProfileFile::Section* ProfileFile::findSection(std::string_view section) const {
  const auto it = m_sections.find(fold(trim(section)));
  return it == m_sections.end() ? nullptr : &it->second;
}

const ProfileFile::Line* ProfileFile::findEntry(std::string_view section, std::string_view key) const {
  const Section* s = findSection(section);
  if (s == nullptr) return nullptr;
  const auto it = s->keyIndex.find(fold(trim(key)));
  if (it == s->keyIndex.end()) return nullptr;
  return &m_blocks[it->second.block].lines[it->second.line];
}

std::string ProfileFile::getString(std::string_view section, std::string_view key, std::string_view def) const {
  const Line* line = findEntry(section, key);
  return line ? line->value : std::string(def);
}

int ProfileFile::getInt(std::string_view section, std::string_view key, int def) const {
  const Line* line = findEntry(section, key);
  // An empty value counts as missing, as the old integer read did; a non-numeric one reads 0.
  if (line == nullptr || line->value.empty()) return def;
  std::string_view s = trim(line->value);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Accumulate the magnitude and stop growing it once it passes the int range: saturate, never wrap.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (c - '0');
  }
  if (negative) return magnitude >= kLimit ? INT_MIN : static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

bool ProfileFile::hasKey(std::string_view section, std::string_view key) const {
  return findEntry(section, key) != nullptr;
}

bool ProfileFile::hasSection(std::string_view section) const { return findSection(section) != nullptr; }

std::vector<std::string> ProfileFile::sections() const {
  std::vector<std::string> out;
  for (size_t b = 1; b < m_blocks.size(); ++b) {
    const Block& block = m_blocks[b];
    if (block.removed) continue;
    const Section& s = m_sections.at(block.folded);
    if (s.blocks.front() == b) out.push_back(s.name);
  }
  return out;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  const Section* s = findSection(section);
  if (s == nullptr) return out;
  for (size_t b : s->blocks) {
    const auto& lines = m_blocks[b].lines;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind != LineKind::Entry) continue;
      const auto it = s->keyIndex.find(fold(lines[i].key));
      if (it != s->keyIndex.end() && it->second.block == b && it->second.line == i) out.push_back(lines[i].key);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const Section* s = findSection(section);
  if (s == nullptr) return out;
  for (size_t b : s->blocks)
    for (const Line& line : m_blocks[b].lines)
      if (line.kind == LineKind::Entry) out.emplace_back(line.key, line.value);
  return out;
}

void ProfileFile::appendLineAtEnd(std::string raw, LineKind kind) {
  Line line;
  line.raw = std::move(raw);
  line.kind = kind;
  line.end = m_lineEnd;
  for (size_t b = m_blocks.size(); b-- > 0;) {
    if (!m_blocks[b].removed) {
      m_blocks[b].lines.push_back(std::move(line));
      return;
    }
  }
}

ProfileFile::SetResult ProfileFile::set(std::string_view section, std::string_view key, std::string_view value) {
  if (hasLineBreakingByte(section) || hasLineBreakingByte(key) || hasLineBreakingByte(value)) return SetResult::Refused;
  const std::string_view sectionName = trim(section);
  const std::string_view keyName = trim(key);
  // A name with ']' would end at it when read back.
  if (sectionName.find(']') != std::string_view::npos) return SetResult::Refused;
  // A key that would read back as something else (another key, a header, a comment) is refused.
  if (keyName.empty() || keyName.find('=') != std::string_view::npos || keyName.front() == '[' ||
      keyName.front() == ';' || keyName.front() == '#')
    return SetResult::Refused;

  const std::string written = toRaw(quoteIfNeeded(value));
  const std::string foldedSection = fold(sectionName);
  auto sectionIt = m_sections.find(foldedSection);
  if (sectionIt != m_sections.end()) {
    Section& s = sectionIt->second;
    const auto keyIt = s.keyIndex.find(fold(keyName));
    if (keyIt != s.keyIndex.end()) {
      Line& line = m_blocks[keyIt->second.block].lines[keyIt->second.line];
      if (line.value == value) return SetResult::Unchanged;
      // Keep the key as the user spelled it and the blanks around '='; replace only the value.
      // '=' is never part of a GBK character, so the raw bytes hold it where the text does.
      const size_t eq = line.raw.find('=');
      if (eq == std::string::npos) {
        line.raw = toRaw(line.key) + "=" + written;
      } else {
        size_t valueStart = eq + 1;
        if (!written.empty())
          while (valueStart < line.raw.size() && isBlank(line.raw[valueStart])) ++valueStart;
        line.raw.resize(valueStart);
        line.raw += written;
      }
      line.value = std::string(value);
      m_dirty = true;
      return SetResult::Changed;
    }
  } else {
    // A blank line before a new section when the file does not already end with one.
    bool lastIsBlank = true;
    for (size_t b = m_blocks.size(); b-- > 0;) {
      const Block& block = m_blocks[b];
      if (block.removed) continue;
      bool found = false;
      for (size_t i = block.lines.size(); i-- > 0;) {
        if (block.lines[i].kind == LineKind::Removed) continue;
        lastIsBlank = block.lines[i].kind == LineKind::Blank;
        found = true;
        break;
      }
      if (!found && b > 0) {
        lastIsBlank = false;  // the header is the last line
        found = true;
      }
      if (found) break;
    }
    if (!lastIsBlank) appendLineAtEnd(std::string(), LineKind::Blank);

    Block block;
    block.folded = foldedSection;
    block.headerRaw = "[" + toRaw(sectionName) + "]";
    block.headerEnd = m_lineEnd;
    Section s;
    s.name = std::string(sectionName);
    s.blocks.push_back(m_blocks.size());
    m_blocks.push_back(std::move(block));
    sectionIt = m_sections.emplace(foldedSection, std::move(s)).first;
  }

  // A new key goes after the last non-blank line of the section's last part, before the blank
  // lines that separate it from the next section. Only blank or removed lines move, and those are
  // never indexed, so the index stays valid.
  Section& s = sectionIt->second;
  const size_t blockIndex = s.blocks.back();
  auto& lines = m_blocks[blockIndex].lines;
  size_t at = lines.size();
  while (at > 0 && (lines[at - 1].kind == LineKind::Blank || lines[at - 1].kind == LineKind::Removed)) --at;
  Line line;
  line.raw = toRaw(keyName) + "=" + written;
  line.key = std::string(keyName);
  line.value = std::string(value);
  line.kind = LineKind::Entry;
  line.end = m_lineEnd;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  s.keyIndex[fold(keyName)] = LineRef{blockIndex, at};
  m_dirty = true;
  return SetResult::Changed;
}

bool ProfileFile::setString(std::string_view section, std::string_view key, std::string_view value) {
  return set(section, key, value) == SetResult::Changed;
}

bool ProfileFile::setInt(std::string_view section, std::string_view key, int value) {
  return setString(section, key, std::to_string(value));
}

bool ProfileFile::deleteKey(std::string_view section, std::string_view key) {
  const auto sectionIt = m_sections.find(fold(trim(section)));
  if (sectionIt == m_sections.end()) return false;
  Section& s = sectionIt->second;
  const std::string folded = fold(trim(key));
  if (s.keyIndex.erase(folded) == 0) return false;
  for (size_t b : s.blocks)
    for (Line& line : m_blocks[b].lines)
      if (line.kind == LineKind::Entry && fold(line.key) == folded) {
        line.kind = LineKind::Removed;
        line.raw.clear();
      }
  m_dirty = true;
  return true;
}

bool ProfileFile::deleteSection(std::string_view section) {
  const auto sectionIt = m_sections.find(fold(trim(section)));
  if (sectionIt == m_sections.end()) return false;
  for (size_t b : sectionIt->second.blocks) {
    m_blocks[b].removed = true;
    m_blocks[b].lines.clear();
  }
  m_sections.erase(sectionIt);
  m_dirty = true;
  return true;
}

bool ProfileFile::save() {
  if (!m_dirty) return true;
  if (m_path.empty() || !writeFileAtomic(m_path, serialize())) return false;
  m_dirty = false;
  return true;
}

bool ProfileFile::saveAs(const std::filesystem::path& path) {
  if (path.empty() || !writeFileAtomic(path, serialize())) return false;
  m_path = path;
  m_dirty = false;
  return true;
}

bool ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  if (set(section, key, value) == SetResult::Refused) return false;
  // Saves earlier pending changes too; nothing is written when nothing changed.
  return save();
}

bool ProfileFile::writeInt(std::string_view section, std::string_view key, int value) {
  return writeString(section, key, std::to_string(value));
}

}  // namespace qz
