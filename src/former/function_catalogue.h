#pragma once
// The function catalogue of FormFun.cfg (a profile file, GBK on disk) behind the editor's
// "插入函数" list:
//   [FunType]  the function groups, one key each; a function's group number is the 0-based
//              position of its group here
//   [FunName]  function identifier = group number, display name, identifier string (the name
//              written in formulas, at most 16 characters) and a short help text, separated by
//              blanks or tabs; the help text is the rest of the line and starts with the call form
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class ProfileFile;

struct FormulaFunctionEntry {
  int id = 0;           // the function identifier of the formula language (2100 = MA ...)
  int group = 0;
  std::string name;     // UTF-8 display name, e.g. "简单移动平均"
  std::string idString; // the name in formulas, e.g. "MA"
  std::string help;     // UTF-8, one line
};

inline constexpr const char* kFunctionCatalogueFile = "FormFun.cfg";
inline constexpr size_t kMaxFunctionIdString = 16;
inline constexpr const char* kFunctionIdStringTooLong = "Former IdStr too long!";

class FormulaFunctionCatalogue {
public:
  // Reads FormFun.cfg; false (and the catalogue empty) when the file cannot be read.
  bool load(const std::filesystem::path& file);
  void load(const ProfileFile& profile);

  const std::vector<std::string>& groups() const { return m_groups; }
  const std::vector<FormulaFunctionEntry>& functions() const { return m_functions; }
  // The functions of one group, in file order.
  std::vector<const FormulaFunctionEntry*> inGroup(int group) const;
  const FormulaFunctionEntry* byId(int id) const;
  // Entries that were dropped ("Former IdStr too long!" or malformed), as "key=value" texts.
  const std::vector<std::string>& rejected() const { return m_rejected; }

private:
  std::vector<std::string> m_groups;
  std::vector<FormulaFunctionEntry> m_functions;
  std::vector<std::string> m_rejected;
};

}  // namespace qz
