#pragma once
// The rows of a board and the list description the server ranks the same list by, built from
// the board's request: a securities category (0x8100), one instrument (0x8500), or a quote-menu
// item (0x8400) whose kind letter and parameter text select the rows. Every selector appends to
// the list, so composed lists ("F" from BlkAttr.cfg, "G" from Menu.Cfg, "H" from BlkIdSys.cfg)
// show their items one after the other.
//
// Selectors (market in hexadecimal): "b" market; "c" from to (codes as numbers, both ends
// included); "d" code prefix; "e" name prefix; "f" prefix flag limit (previous close at least /
// below the limit); "B" market pattern (current contracts; "?" matches any character); "P" the
// same, foreign contracts whether current or not; "J" market; "K" market (extended, not
// options); "L" market text (the options of an underlying, optionally in call/put pairs); "M"
// market text (extended entries whose text contains it); "A" / "D" market or "?" (main, and
// main and second contract of every variety); "Z" block stem; "N" the night-trading varieties.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_request.h"
#include "market/code_records.h"
#include "views/board_list.h"

namespace qz {

class CodeTables;
class ProfileFile;
struct MenuItem;

struct ListSources {
  const CodeTables* tables = nullptr;
  const ProfileFile* blockAttributes = nullptr;  // BlkAttr.cfg: "F" sections
  const ProfileFile* menuConfig = nullptr;       // Menu.Cfg: "G" sections
  const ProfileFile* blockIds = nullptr;         // BlkIdSys.cfg: "H" sections
  std::filesystem::path home;                    // where blk/ lies
  bool optionT = false;                          // "Opt_T": options in call/put pairs
  std::vector<CodeKey> nightVarieties;           // "N": variety keys (four bytes used)
  int64_t now = 0;                               // the seconds clock (current months)
  std::function<const MenuItem*(uint32_t block)> itemOfBlock;
};

class BoardListBuilder {
 public:
  explicit BoardListBuilder(ListSources sources) : m_sources(std::move(sources)) {}

  // The rows and list description of a board request; an unknown kind or block gives an empty list.
  BoardList BuildRows(const PageRequest& request);
  // Appends the rows of one selector and, with `withSpec`, its list-description item.
  void ApplySelector(char kind, std::string_view parameter, bool withSpec, BoardList& list);
  // What went wrong while building (a composed list that names itself); the board shows it.
  const std::vector<std::string>& problems() const { return m_problems; }

 private:
  void composed(char kind, std::string_view section, BoardList& list);
  void securities(BoardList& list, const std::function<bool(const CodeEntry&)>& take) const;
  void fixedRun(uint8_t market, bool foreignRun, const std::function<bool(uint16_t)>& take, BoardList& list) const;
  void extendedOthers(uint8_t market, const std::function<bool(uint16_t)>& take, BoardList& list) const;
  void mainContracts(std::string_view parameter, bool second, BoardList& list) const;
  void options(uint8_t market, std::string_view text, BoardList& list) const;
  void block(std::string_view stem, BoardList& list) const;
  void nightVarieties(BoardList& list) const;
  void category(uint8_t c, BoardList& list) const;

  ListSources m_sources;
  std::vector<std::string> m_open;  // composed sections being expanded ("F:name", "G:name", "H:name")
  std::vector<std::string> m_problems;
};

// Whether a code matches a pattern: each pattern character equals the code character at its
// position or is "?"; the pattern may be shorter than the code.
bool codeMatchesPattern(std::string_view code, std::string_view pattern);

inline constexpr const char* kListCycleError = "板块列表引用自身, 已停止展开: ";

}  // namespace qz
