/*
 * Newsfl.cfg is read line by line into items (name, owning submenu, category codes) and into a
 * parallel entry list that keeps file order, separators and submenu grouping. menuEntries turns
 * the entries into the menu. List numbers (0 for all titles, k for item k-1) tie menu commands,
 * page captions and title filtering together. Parsing stops at kMaxNewsItems items, so item
 * commands span kCmdNewsItemFirst to kCmdNewsItemFirst+199.
 */
#include "info/news_categories.h"

#include <algorithm>
#include <charconv>

#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr size_t kMaxLine = 200;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; }

std::vector<int16_t> parseCodes(std::string_view text) {
  std::vector<int16_t> codes;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (end == i) break;
    int value = 0;
    const std::string_view token = text.substr(i, end - i);
    // from_chars must consume the whole token, so "12a", "+5" and "40000" are rejected, and "5,5"
    // yields one code.
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // Only whole decimal numbers that fit 16 bits name a category.
    if (ec == std::errc() && ptr == token.data() + token.size() && value >= -32768 && value <= 32767 &&
        std::find(codes.begin(), codes.end(), static_cast<int16_t>(value)) == codes.end())
      codes.push_back(static_cast<int16_t>(value));
    i = end;
  }
  return codes;
}

// The name up to the first blank, and the rest after that blank.
std::pair<std::string_view, std::string_view> splitName(std::string_view text) {
  size_t blank = 0;
  while (blank < text.size() && !isBlank(text[blank])) ++blank;
  // The rest begins after exactly one blank; further blanks stay, and trimLeft or parseCodes skips
  // them.
  const std::string_view rest = blank < text.size() ? text.substr(blank + 1) : std::string_view();
  return {text.substr(0, blank), rest};
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

}  // namespace

bool NewsCategories::load(const std::filesystem::path& file) {
  // Both lists are cleared before reading, so a failed read leaves no items.
  m_items.clear();
  m_entries.clear();
  const auto bytes = readWholeFile(file);
  if (!bytes) return false;
  parse(*bytes);
  return true;
}

void NewsCategories::parse(std::string_view gbk) {
  m_items.clear();
  m_entries.clear();
  std::string currentSubmenu;
  bool inSubmenu = false;
  const auto topItem = [this](size_t item) {
    Entry e;
    e.item = item;
    m_entries.push_back(std::move(e));
  };
  size_t pos = 0;
  // Once 200 items exist, all later lines are ignored, separators and submenus included.
  while (pos < gbk.size() && m_items.size() < kMaxNewsItems) {
    size_t end = gbk.find('\n', pos);
    if (end == std::string_view::npos) end = gbk.size();
    std::string_view line = gbk.substr(pos, end - pos);
    // A last line without a newline sets pos past the end, which ends the loop.
    pos = end + 1;
    line = line.substr(0, gbkSafePrefixLength(line, kMaxLine));
    while (!line.empty() && (line.back() == '\r' || isBlank(line.back()))) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '#') {
      line.remove_prefix(1);
      // "#-" pushes the separator before anything else, even when no name follows.
      if (!line.empty() && line.front() == '-') {
        Entry separator;
        separator.separator = true;
        m_entries.push_back(std::move(separator));
        line.remove_prefix(1);
      }
      const auto [name, rest] = splitName(line);
      // A "#" line with no name ends the current submenu, so the unmarked lines that follow become
      // top-level items.
      if (name.empty()) {
        inSubmenu = false;
        continue;
      }
      const std::string_view body = trimLeft(rest);
      // "*" after the name opens a submenu; its entry is added even before it has any items.
      if (!body.empty() && body.front() == '*') {
        currentSubmenu = gbkToUtf8(name);
        inSubmenu = true;
        Entry submenu;
        submenu.isSubmenu = true;
        submenu.submenu = currentSubmenu;
        m_entries.push_back(std::move(submenu));
        continue;
      }
      inSubmenu = false;
      m_items.push_back(NewsCategoryItem{gbkToUtf8(name), {}, parseCodes(rest)});
      topItem(m_items.size() - 1);
      continue;
    }
    const auto [name, rest] = splitName(trimLeft(line));
    if (name.empty()) continue;
    m_items.push_back(NewsCategoryItem{gbkToUtf8(name), inSubmenu ? currentSubmenu : std::string(), parseCodes(rest)});
    // An item before any submenu stands at the top level.
    if (inSubmenu)
      m_entries.back().submenuItems.push_back(m_items.size() - 1);
    else
      topItem(m_items.size() - 1);
  }
}

bool NewsCategories::passes(size_t list, int16_t category) const {
  if (list == 0) return true;
  // List numbers past the items pass nothing.
  if (list > m_items.size()) return false;
  const auto& codes = m_items[list - 1].codes;
  return std::find(codes.begin(), codes.end(), category) != codes.end();
}

std::string NewsCategories::caption(size_t list) const {
  if (list == 0 || list > m_items.size()) return kNewsAllText;
  const NewsCategoryItem& item = m_items[list - 1];
  return item.submenu.empty() ? item.name : item.submenu + "-" + item.name;
}

std::optional<size_t> NewsCategories::listOfCommand(uint32_t command) const {
  if (command == kCmdNewsAll) return 0;
  // Command 34002 gives list 3, the third item.
  if (command >= kCmdNewsItemFirst && command < kCmdNewsItemFirst + m_items.size()) return command - kCmdNewsItemFirst + 1;
  return std::nullopt;
}

std::vector<MenuEntry> NewsCategories::menuEntries() const {
  const auto itemEntry = [this](size_t item) {
    return MenuEntry::item(m_items[item].name, kCmdNewsItemFirst + static_cast<uint32_t>(item));
  };
  std::vector<MenuEntry> out;
  // "All" always comes first and the supplement entry always comes last after a separator, even
  // when there are no items.
  out.push_back(MenuEntry::item(kNewsAllText, kCmdNewsAll));
  for (const Entry& entry : m_entries) {
    if (entry.separator) {
      out.push_back(MenuEntry::separatorEntry());
    } else if (entry.isSubmenu) {
      MenuEntry sub;
      sub.text = entry.submenu;
      for (size_t item : entry.submenuItems) sub.children.push_back(itemEntry(item));
      out.push_back(std::move(sub));
    } else {
      out.push_back(itemEntry(entry.item));
    }
  }
  out.push_back(MenuEntry::separatorEntry());
  out.push_back(MenuEntry::item(kNewsSupplementText, kCmdNewsSupplement));
  return out;
}

}  // namespace qz
