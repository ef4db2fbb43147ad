#pragma once
// The formula categories of former.cfg (a profile file, GBK on disk):
//   [总类]          category name = flag character, one separator, type code ("T,0", "F,20")
//   [<category>]    for a category flagged "T": its sub-types, name = type code
//   [SpecialFormer] indicator number = "%d %s %s": type code, name (9 bytes), description (21 bytes)
// The special formers are the indicators computed in code (the pagoda line, MIKE, tick volume);
// selection lists show them beside the formulas of their type.
#include "platform/packed.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class ProfileFile;

struct FormerSubType {
  std::string name;  // UTF-8
  int type = 0;
};

struct FormerCategory {
  std::string name;    // UTF-8
  char flag = 'F';     // 'T': has sub-types
  int type = 0;
  std::vector<FormerSubType> subTypes;

  bool hasSubTypes() const { return flag == 'T'; }
};

// A special former as it is held in memory: 35 bytes (key, type code, name, description; GBK).
struct QZ_PACKED SpecialFormerRecord {
  int32_t key;
  uint8_t type;
  char name[9];
  char description[21];
};
static_assert(sizeof(SpecialFormerRecord) == 35);

inline constexpr const char* kFormerConfigFile = "former.cfg";
inline constexpr const char* kFormerConfigMissing = "找不到former.cfg文件！";

class FormerConfig {
public:
  // Reads former.cfg; false (and the categories empty) when the file cannot be read.
  bool load(const std::filesystem::path& file);
  void load(const ProfileFile& profile);

  const std::vector<FormerCategory>& categories() const { return m_categories; }
  const std::vector<SpecialFormerRecord>& specialFormers() const { return m_special; }

  // The name of the category or sub-type that has `type` (sub-types first, as they are the
  // more precise); nullopt when no category names it.
  std::optional<std::string> typeName(int type) const;
  // Every type code the file names, categories and sub-types, in file order.
  std::vector<int> knownTypes() const;

private:
  std::vector<FormerCategory> m_categories;
  std::vector<SpecialFormerRecord> m_special;
};

// "T,1" -> ('T', 1): a flag character, one separator, a decimal code; nullopt when malformed.
std::optional<std::pair<char, int>> parseCategoryValue(std::string_view value);

}  // namespace qz
