/*
 * Reads the function catalogue from a profile file into three lists: group names, function entries
 * and rejected lines. load(path) reads the file and hands the parsed profile to load(profile),
 * which rebuilds all three lists. Each [FunName] value is split with nextField into group, display
 * name and identifier string, and the rest of the line becomes the help text. inGroup and byId
 * then scan the accepted entries in file order.
 */
#include "former/function_catalogue.h"

#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

#include <charconv>

namespace qz {

namespace {

// Splits off the next field separated by blanks or tabs.
std::string_view nextField(std::string_view& rest) {
  // Skips leading blanks, then takes characters up to the next blank; rest keeps that blank, which
  // the next call skips. An all-blank rest gives an empty field.
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  size_t j = i;
  while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') ++j;
  const std::string_view field = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return field;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parseInt(std::string_view s, int& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be one decimal integer: "12" passes, while "12a" and "" fail.
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

bool FormulaFunctionCatalogue::load(const std::filesystem::path& file) {
  ProfileFile profile;
  const bool read = profile.load(file);
  // The lists are cleared before the read result is checked, so a failed load leaves the catalogue
  // empty.
  m_groups.clear();
  m_functions.clear();
  m_rejected.clear();
  if (!read) return false;
  load(profile);
  return true;
}

void FormulaFunctionCatalogue::load(const ProfileFile& profile) {
  m_groups = profile.keys("FunType");
  m_functions.clear();
  m_rejected.clear();
  for (const auto& [key, value] : profile.entries("FunName")) {
    FormulaFunctionEntry e;
    std::string_view rest = value;
    const std::string_view group = nextField(rest);
    e.name = std::string(nextField(rest));
    e.idString = std::string(nextField(rest));
    e.help = std::string(trimmed(rest));
    // The identifier comes from the key and the group from the value; a non-numeric key or group,
    // or a missing name or identifier string, sends the line to m_rejected.
    if (!parseInt(trimmed(key), e.id) || !parseInt(group, e.group) || e.name.empty() || e.idString.empty()) {
      m_rejected.push_back(key + "=" + value);
      continue;
    }
    // The limit counts GBK bytes after conversion: eight Chinese characters are 16 bytes and pass,
    // nine are 18 and are rejected.
    if (utf8ToGbk(e.idString).size() > kMaxFunctionIdString) {
      diagLog().diag(kDiagError, 330, 0, kFunctionIdStringTooLong);
      m_rejected.push_back(key + "=" + value);
      continue;
    }
    m_functions.push_back(std::move(e));
  }
}

std::vector<const FormulaFunctionEntry*> FormulaFunctionCatalogue::inGroup(int group) const {
  std::vector<const FormulaFunctionEntry*> out;
  for (const FormulaFunctionEntry& e : m_functions)
    if (e.group == group) out.push_back(&e);
  return out;
}

// First match in file order, or nullptr.
const FormulaFunctionEntry* FormulaFunctionCatalogue::byId(int id) const {
  for (const FormulaFunctionEntry& e : m_functions)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace qz
