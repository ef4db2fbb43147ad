#pragma once
// The categories of the financial news as Newsfl.cfg (GBK text in the terminal home) lists them,
// and the menu "财经信息" built from them.
//
// One line at a time (at most 200 bytes; the rest of a longer line is ignored):
//   ;comment
//   #NAME CODES         a top-level item that shows the categories CODES
//   #NAME *             a submenu; the following lines without "#" are its items
//   #-NAME ...          the same after a separator
//   NAME CODES          an item of the current submenu
// CODES are decimal 16-bit numbers separated by blanks, commas or tabs.
//
// "全部财经信息" (33999) shows every title; the items follow from 34000 in file order (at most 200,
// so they stay below the quote menu's list commands), then "财经信息标题补充" (33003).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu_model.h"

namespace qz {

constexpr uint32_t kCmdNewsAll = 33999;
constexpr uint32_t kCmdNewsItemFirst = 34000;
constexpr uint32_t kCmdNewsSupplement = 33003;
constexpr size_t kMaxNewsItems = 200;
constexpr const char* kNewsMenuTitle = "财经信息";
constexpr const char* kNewsAllText = "全部财经信息";
constexpr const char* kNewsSupplementText = "财经信息标题补充";
constexpr const char* kNewsCategoryFileName = "Newsfl.cfg";
constexpr const char* kNewsCategoryFileMissing = "Newsfl.cfg is not found !";

struct NewsCategoryItem {
  std::string name;     // UTF-8
  std::string submenu;  // the submenu it belongs to, empty at the top level
  std::vector<int16_t> codes;
};

class NewsCategories {
 public:
  // Reads the file; false when it cannot be read (no items then).
  bool load(const std::filesystem::path& file);
  // Parses GBK text.
  void parse(std::string_view gbk);

  const std::vector<NewsCategoryItem>& items() const { return m_items; }
  // List number 0 is every title; k (1-based) the k-th item.
  size_t listCount() const { return m_items.size() + 1; }
  // Whether list `list` shows a title of `category`; false for a list number that does not exist.
  bool passes(size_t list, int16_t category) const;
  // The caption of a news page of list `list`: "全部财经信息", the item's name, or for an item of a
  // submenu "SUBMENU-NAME".
  std::string caption(size_t list) const;
  // The list a menu command opens, or nullopt for other commands.
  std::optional<size_t> listOfCommand(uint32_t command) const;

  // The entries of the menu "财经信息".
  std::vector<MenuEntry> menuEntries() const;

 private:
  struct Entry {
    bool separator = false;
    bool isSubmenu = false;
    std::string submenu;               // a submenu's name
    std::vector<size_t> submenuItems;  // and its items
    size_t item = 0;                   // otherwise the item's index
  };
  std::vector<NewsCategoryItem> m_items;
  std::vector<Entry> m_entries;  // top level, in file order
};

}  // namespace qz
