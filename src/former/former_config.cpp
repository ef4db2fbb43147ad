/*
 * Fills the category and special-former lists from a parsed profile, replacing any earlier
 * contents. Each [总类] value is split by parseCategoryValue, and a category flagged 'T' then reads
 * the section named after it for its sub-type codes. typeName and knownTypes only read the lists,
 * so they reflect the latest load.
 */
#include "former/former_config.h"

#include "platform/gbk_text.h"
#include "platform/profile_file.h"

#include <charconv>
#include <cstring>
#include <sstream>

namespace qz {

namespace {

// Trims blanks and tabs, then requires from_chars to consume everything left: " 12 " gives 12,
// while "12x" and "" give nullopt.
std::optional<int> decimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::pair<char, int>> parseCategoryValue(std::string_view value) {
  // The separator at index 1 is never checked, so "T;5" parses like "T,5".
  if (value.size() < 3) return std::nullopt;
  const std::optional<int> code = decimal(value.substr(2));
  if (!code || *code < 0 || *code > 255) return std::nullopt;
  return std::make_pair(value[0], *code);
}

bool FormerConfig::load(const std::filesystem::path& file) {
  ProfileFile profile;
  const bool read = profile.load(file);
  // Cleared before the read result is checked, so a failed read leaves both lists empty rather
  // than stale.
  m_categories.clear();
  m_special.clear();
  if (!read) return false;
  load(profile);
  return true;
}

void FormerConfig::load(const ProfileFile& profile) {
  m_categories.clear();
  m_special.clear();
  for (const auto& [name, value] : profile.entries("总类")) {
    const std::optional<std::pair<char, int>> parsed = parseCategoryValue(value);
    if (!parsed) continue;
    FormerCategory c;
    c.name = name;
    c.flag = parsed->first;
    c.type = parsed->second;
    if (c.hasSubTypes()) {
      for (const auto& [subName, subValue] : profile.entries(name)) {
        const std::optional<int> code = decimal(subValue);
        if (code && *code >= 0 && *code <= 255) c.subTypes.push_back(FormerSubType{subName, *code});
      }
    }
    m_categories.push_back(std::move(c));
  }
  for (const auto& [key, value] : profile.entries("SpecialFormer")) {
    const std::optional<int> number = decimal(key);
    if (!number) continue;
    // "%d%s%s": fields separated by blanks; the texts are GBK in the record.
    std::istringstream in(utf8ToGbk(value));
    int type = 0;
    std::string name, description;
    if (!(in >> type >> name)) continue;
    in >> description;
    SpecialFormerRecord r;
    std::memset(&r, 0, sizeof(r));
    r.key = *number;
    r.type = static_cast<uint8_t>(type);
    setFixedField(r.name, sizeof(r.name), name, false);
    setFixedField(r.description, sizeof(r.description), description, false);
    m_special.push_back(r);
  }
}

// Sub-types are searched in a first, separate pass, so a code held by both a sub-type and a plain
// category returns the sub-type name.
std::optional<std::string> FormerConfig::typeName(int type) const {
  for (const FormerCategory& c : m_categories)
    for (const FormerSubType& s : c.subTypes)
      if (s.type == type) return s.name;
  for (const FormerCategory& c : m_categories)
    if (!c.hasSubTypes() && c.type == type) return c.name;
  return std::nullopt;
}

std::vector<int> FormerConfig::knownTypes() const {
  std::vector<int> out;
  for (const FormerCategory& c : m_categories) {
    if (c.hasSubTypes())
      for (const FormerSubType& s : c.subTypes) out.push_back(s.type);
    else
      out.push_back(c.type);
  }
  return out;
}

}  // namespace qz
