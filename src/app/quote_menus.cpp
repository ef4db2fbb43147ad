/*
 * Builds the quote, ranking, user-block and trade menus from the configuration files under the
 * home directory, and turns their commands into page requests or launched programs. build()
 * reloads every file and rebuilds all menus, numbering list items, user blocks and trade programs
 * from separate command ranges. Each list or user-block item is kept as a MenuItem so that a
 * command or block number can be looked up later. contributeMenus() copies the built menus into
 * the bar and splices in the user blocks, which RebuildUserBlocks() can refresh on their own.
 */
#include "app/quote_menus.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "app/main_frame.h"
#include "app/page_types.h"
#include "platform/diag_log.h"
#include "platform/host_services.h"

extern char** environ;

namespace qz {

namespace {

constexpr const char* kQuoteMenuTitle = "行情报价";
constexpr const char* kRankingMenuTitle = "沪深排行";
constexpr const char* kUserBlockMenuTitle = "自选板块";
constexpr const char* kCategoryMenuTitle = "沪深分类股";
constexpr const char* kTradeMenuTitle = "交易";
constexpr const char* kBlockTitleSection = "BlkTitle";

// These are the value kinds that make a list item in fillFromSection; any byte from 0x80 up also
// counts.
bool isListKind(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == 'A' || c == 'B' || c == 'D' || c == 'F' || c == 'G' || (c >= 'J' && c <= 'N') || c == 'P' || c == 'X' ||
         c == 'Z' || (c >= 'b' && c <= 'f') || c == 'm' || u >= 0x80;
}

// The words of a value separated by blanks.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Reads leading digits only, so "12ab" gives 12 and "ab" gives 0. It stops once the value passes
// 100000000, so the result cannot overflow.
uint32_t parseNumber(const std::string& text) {
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n > 100000000) break;
  }
  return n;
}

MenuEntry submenu(std::string text) {
  MenuEntry e;
  e.text = std::move(text);
  return e;
}

}  // namespace

QuoteMenus::QuoteMenus(CMainFrame& frame) : m_frame(frame) {}

void QuoteMenus::onLoad(CMainFrame& frame) { build(frame.home(), &frame.host()); }

// Each failure is logged, kept in m_failures, and shown in a warning box when a host is set.
void QuoteMenus::fail(const std::string& text) {
  diagLog().write(text);
  m_failures.push_back(text);
  if (m_host) m_host->messageBox(text, "菜单", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
}

// A name missing from the BlkId section is reported and gives kMissingBlock.
uint32_t QuoteMenus::blockOfName(const std::string& name) {
  if (!m_blkIdSys.hasKey("BlkId", name)) {
    fail(kMenuInit2Fail + name);
    return kMissingBlock;
  }
  return static_cast<uint32_t>(m_blkIdSys.getInt("BlkId", name, static_cast<int>(kMissingBlock)));
}

std::string QuoteMenus::itemText(const std::string& name, uint32_t block) const {
  // The first word of the block's HotKey value, if any, is appended after a tab as the shortcut
  // text; name "A" with HotKey "61 x" gives "A\t61".
  const std::string hotKey = m_blkAttr.getString("HotKey", std::to_string(block));
  const auto w = words(hotKey);
  return w.empty() ? name : name + "\t" + w.front();
}

MenuItem* QuoteMenus::addItem(std::vector<MenuEntry>& menu, const std::string& menuTitle, const std::string& name,
                              char kind, uint32_t block, std::string parameter) {
  if (m_nextListCommand > kCmdListItemLast) {
    // The list range is full: a further item would take another range's numbers.
    diagLog().write("Qz Error: 行情菜单项超过 600 个, 其余不建: " + name);
    return nullptr;
  }
  MenuItem item;
  item.command = m_nextListCommand++;
  item.block = block;
  item.kind = kind == 'X' ? 'Z' : kind;
  item.parameter = std::move(parameter);
  item.text = itemText(name, block);
  item.menu = menuTitle;
  menu.push_back(MenuEntry::item(item.text, item.command));
  m_items.push_back(std::move(item));
  // The pointer refers into m_items and stays valid only until the next push_back.
  return &m_items.back();
}

void QuoteMenus::fillFromSection(const std::string& section, std::vector<MenuEntry>& menu, const std::string& title,
                                 std::vector<std::string>& open) {
  // `open` holds the chain of sections being filled. A section already on it would recurse
  // forever, so it is reported and skipped.
  if (std::find(open.begin(), open.end(), section) != open.end()) {
    fail(kMenuCycleFail + section);
    return;
  }
  open.push_back(section);
  for (const auto& [name, value] : m_menuCfg.entries(section)) {
    if (value.empty()) continue;
    const char kind = value[0];
    // The first character of each value picks what the entry becomes: '-' a separator, 'T' a
    // submenu filled from the section named by the second word, '~' a copy of the item already
    // built for that block, or a list kind a new item.
    if (kind == '-') {
      menu.push_back(MenuEntry::separatorEntry());
    } else if (kind == 'T') {
      const auto w = words(value);
      if (w.size() < 2) continue;
      MenuEntry sub = submenu(name);
      fillFromSection(w[1], sub.children, name, open);
      menu.push_back(std::move(sub));
    } else if (kind == '~') {
      const uint32_t block = blockOfName(name);
      const MenuItem* target = FindItemByBlock(block);
      if (!target || block == kMissingBlock) {
        fail(kMenuInitFail);
        continue;
      }
      // The target is copied first because addItem appends to m_items, which can move the element
      // `target` points at.
      const MenuItem copy = *target;
      addItem(menu, title, name, copy.kind, copy.block, copy.parameter);
    } else if (isListKind(kind)) {
      const size_t blank = value.find(' ');
      // List values need a blank; the text after the first blank becomes the item's parameter.
      if (value.size() < 2 || blank == std::string::npos) continue;
      const uint32_t block = blockOfName(name);
      if (block > kMissingBlock || block == kMissingBlock) continue;
      addItem(menu, title, name, kind, block, value.substr(blank + 1));
    }
  }
  open.pop_back();
}

void QuoteMenus::fillCheckSection(const std::string& section, std::vector<MenuEntry>& menu, const std::string& title,
                                  std::vector<std::string>& open) {
  if (std::find(open.begin(), open.end(), section) != open.end()) {
    fail(kMenuCycleFail + section);
    return;
  }
  open.push_back(section);
  for (const auto& [name, value] : m_blkIdSys.entries(section)) {
    if (value.empty()) continue;
    // An '@' value opens a submenu. The submenu starts with an item for the whole group, numbered
    // from the digits after '@', and is filled from the section named by the whole value.
    if (value[0] == '@') {
      MenuEntry sub = submenu(name);
      // A submenu below the menu bar opens with the whole of its blocks.
      addItem(sub.children, name, name + " 总汇", 'H', parseNumber(value.substr(1)), value);
      sub.children.push_back(MenuEntry::separatorEntry());
      fillCheckSection(value, sub.children, name, open);
      menu.push_back(std::move(sub));
    } else {
      // Any other value is a block number, read from its leading digits.
      addItem(menu, title, name, 'Z', parseNumber(value), value);
    }
  }
  open.pop_back();
}

void QuoteMenus::fillCategories(std::vector<MenuEntry>& menu, const std::string& title, char kind, uint32_t firstBlock) {
  uint32_t block = firstBlock;
  // Each Stock entry gets the next block number after firstBlock, in entry order.
  for (const auto& [name, value] : m_menuCfg.entries("Stock")) addItem(menu, title, name, kind, block++, value);
}

void QuoteMenus::buildUserBlocks() {
  m_userBlockMenu.clear();
  // Only user-block items are removed; list items keep their commands.
  m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                               [](const MenuItem& i) { return i.command >= kCmdUserBlockFirst && i.command <= kCmdUserBlockLast; }),
                m_items.end());
  uint32_t command = kCmdUserBlockFirst;
  for (const auto& [name, stem] : m_blkAttr.entries(kUserBlockSection)) {
    if (command > kCmdUserBlockLast) break;
    MenuItem item;
    item.command = command++;
    item.block = parseNumber(stem);
    item.kind = 'Z';
    item.parameter = stem;
    item.text = itemText(name, item.block);
    item.menu = kUserBlockMenuTitle;
    m_userBlockMenu.push_back(MenuEntry::item(item.text, item.command));
    m_items.push_back(std::move(item));
  }
}

void QuoteMenus::build(const std::filesystem::path& home, HostServices* host) {
  m_home = home;
  m_host = host;
  // Each rebuild starts from empty lists and the first list command, so command numbers follow the
  // files' current contents.
  m_items.clear();
  m_failures.clear();
  m_quoteMenu.clear();
  m_rankingMenu.clear();
  m_tradeMenu.clear();
  m_programs.clear();
  m_nextListCommand = kCmdListItemFirst;
  m_built = false;
  m_blkAttr.load(home / kBlkAttrName);
  // Without the menu configuration nothing is built and m_built stays false, so no menus are
  // contributed.
  if (!m_menuCfg.load(home / kMenuCfgName)) return;
  m_blkIdSys.load(home / kBlkIdSysName);
  m_menuTrade.load(home / kMenuTradeName);
  m_newBlockId = m_blkAttr.getInt("System", kNewBlockIdKey, 5000);

  std::vector<std::string> open;
  fillFromSection("报价菜单", m_quoteMenu, kQuoteMenuTitle, open);
  buildUserBlocks();
  {
    MenuEntry user = submenu(kUserBlockMenuTitle);
    // The user blocks are rebuilt on their own; the bar takes them from m_userBlockMenu.
    m_quoteMenu.push_back(std::move(user));
  }
  // The categories' popup, when there is anything to put in it.
  if (!m_menuCfg.entries("Stock").empty() || !m_menuCfg.entries("沪深可调").empty()) {
    MenuEntry categories = submenu(kCategoryMenuTitle);
    if (!m_menuCfg.entries("Stock").empty())
      fillCategories(categories.children, kCategoryMenuTitle, 'm', blockOfName(kCategoryMenuTitle));
    const auto adjustable = m_menuCfg.entries("沪深可调");
    // A separator is added only when both Stock items and adjustable entries are present.
    if (!adjustable.empty() && !categories.children.empty()) categories.children.push_back(MenuEntry::separatorEntry());
    fillFromSection("沪深可调", categories.children, kCategoryMenuTitle, open);
    m_quoteMenu.push_back(std::move(categories));
  }
  fillCheckSection("ChkStkBlk", m_quoteMenu, kQuoteMenuTitle, open);
  for (const auto& [name, value] : m_menuCfg.entries(kRankingMenuTitle)) {
    // In the ranking section, '-' values become separators. The first character of any other value
    // is the kind of every item in that ranking's submenu, one item per Stock entry.
    if (!value.empty() && value[0] == '-') {
      m_rankingMenu.push_back(MenuEntry::separatorEntry());
      continue;
    }
    if (value.empty()) continue;
    MenuEntry sub = submenu(name);
    const uint32_t first = blockOfName(name);
    fillCategories(sub.children, name, value[0], first);
    // Kind r also gets an item numbered just after the last Stock category; first 300 with 20
    // Stock entries gives 320.
    if (value[0] == 'r') {
      sub.children.push_back(MenuEntry::separatorEntry());
      addItem(sub.children, name, "沪深Ａ股", 'r', first + static_cast<uint32_t>(m_menuCfg.entries("Stock").size()), "1");
    }
    m_rankingMenu.push_back(std::move(sub));
  }
  uint32_t program = kCmdTradeProgramFirst;
  for (const auto& [name, path] : m_menuTrade.entries(kTradeMenuTitle)) {
    if (program > kCmdTradeProgramLast) break;
    m_programs.emplace_back(name, path);
    m_tradeMenu.push_back(MenuEntry::item(name, program++));
  }
  // F12 is bound to the first trade program only when at least one exists.
  if (!m_programs.empty()) m_frame.navigation().setF12Command(kCmdTradeProgramFirst);
  m_built = true;
}

void QuoteMenus::contributeMenus(MenuBarModel& menus) {
  if (!m_built) return;
  std::vector<MenuEntry> quote = m_quoteMenu;
  // The menu is copied, so that the user-block popup (matched by title, with no command) gets the
  // current m_userBlockMenu each time.
  for (MenuEntry& e : quote)
    if (e.text == kUserBlockMenuTitle && e.command == 0) e.children = m_userBlockMenu;
  menus.menu(kQuoteMenuTitle, "大盘(&M)").children = std::move(quote);
  if (!m_rankingMenu.empty()) menus.menu(kRankingMenuTitle, "分析(&A)").children = m_rankingMenu;
  if (!m_tradeMenu.empty()) {
    auto& trade = menus.menu(kTradeMenuTitle, "窗口(&W)").children;
    trade.insert(trade.end(), m_tradeMenu.begin(), m_tradeMenu.end());
  }
}

void QuoteMenus::RebuildUserBlocks() {
  buildUserBlocks();
  m_frame.rebuildMenus();
}

int QuoteMenus::takeNewBlockId() {
  const int id = m_newBlockId++;
  // Written now, not at exit: a crash must not hand out the same stem twice.
  m_blkAttr.setInt("System", kNewBlockIdKey, m_newBlockId);
  m_blkAttr.save();
  return id;
}

const MenuItem* QuoteMenus::itemOfCommand(uint32_t command) const {
  for (const MenuItem& i : m_items)
    if (i.command == command) return &i;
  return nullptr;
}

const MenuItem* QuoteMenus::FindItemByBlock(uint32_t block) const {
  for (const MenuItem& i : m_items)
    if (i.block == block) return &i;
  return nullptr;
}

std::optional<PageRequest> QuoteMenus::listRequest(uint32_t command) const {
  const MenuItem* item = itemOfCommand(command);
  if (!item) return std::nullopt;
  PageRequest r = PageRequest::ofType(kPageTypeBoard);
  r.headerSet = -1;
  const char k = item->kind;
  const auto u = static_cast<unsigned char>(k);
  const uint8_t number = static_cast<uint8_t>(parseNumber(item->parameter) & 0xFF);
  // Upper-case kinds, b to f, and high bytes open a plain list menu. m and r to w open a category
  // whose number comes from the parameter, and x opens a ranking page.
  if ((k >= 'A' && k <= 'Z') || (k >= 'b' && k <= 'f') || u >= 0x80) {
    r.parameter = kListMenu;
  } else if (k == 'm' || (k >= 'r' && k <= 'w')) {
    r.target[0] = number;
    r.parameter = kListCategory;
    if (k >= 'r') {
      // A ranking of the category: server sort, descending, by the kind's column.
      static constexpr char kColumns[] = {'+', '5', 8, '1', 9, '/'};
      static constexpr int16_t kHeaderSets[] = {-1, 9, -1, 11, 10, 12};
      // `at` indexes both tables, from r as 0 to w as 5. The parameter's low byte gets '!' and the
      // column goes into bits 16 to 23; a negative header set keeps -1.
      const int at = k - 'r';
      r.parameter = kListCategory | static_cast<uint32_t>('!') | (static_cast<uint32_t>(static_cast<uint8_t>(kColumns[at])) << 16);
      if (kHeaderSets[at] >= 0) r.headerSet = kHeaderSets[at];
    }
  } else if (k == 'x') {
    r.target[0] = number;
    r.pageType = kPageTypeRanking;
    r.parameter = 330;
  } else {
    return std::nullopt;
  }
  // The block number is stored low byte first in target bytes 1 to 4; 0x01020304 gives 04 03 02
  // 01.
  for (int b = 0; b < 4; ++b) r.target[1 + b] = static_cast<uint8_t>(item->block >> (8 * b));
  const std::string key = std::to_string(item->block);
  // A BlkTitle entry for the block overrides any header set chosen above.
  if (m_blkAttr.hasKey(kBlockTitleSection, key)) r.headerSet = static_cast<int16_t>(m_blkAttr.getInt(kBlockTitleSection, key, -1));
  return r;
}

bool QuoteMenus::ListCommand(uint32_t command) {
  const auto request = listRequest(command);
  if (!request) return false;
  m_frame.navigation().Navigate(*request);
  return true;
}

bool QuoteMenus::runProgram(uint32_t command) {
  // A command below the trade range would wrap to a huge index, so this bounds check rejects it
  // too.
  const size_t at = command - kCmdTradeProgramFirst;
  if (at >= m_programs.size()) return false;
  std::string path = m_programs[at].second;
  // Backslashes become slashes so that Windows-style paths from the file resolve; relative paths
  // are taken from the home directory.
  for (char& c : path)
    if (c == '\\') c = '/';
  std::filesystem::path program(path);
  if (program.is_relative()) program = m_home / program;
  std::error_code ec;
  // An empty path, or one that is not a regular file, is reported to the user, yet the command
  // still counts as handled.
  if (path.empty() || !std::filesystem::is_regular_file(program, ec)) {
    if (m_host) m_host->messageBox(m_programs[at].first + kProgramMissing, "交易");
    return true;
  }
  // A shell starts the program in the background and ends at once, so the program outlives the
  // terminal's interest in it and leaves no child to reap.
  const std::string file = program.string();
  char sh[] = "/bin/sh", dashC[] = "-c", script[] = "\"$0\" >/dev/null 2>&1 &";
  // The program path is passed as the script's $0, so it runs quoted without the shell parsing it.
  char* argv[] = {sh, dashC, script, const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) {
    if (m_host) m_host->messageBox(m_programs[at].first + kProgramMissing, "交易");
    return true;
  }
  int status = 0;
  // The wait reaps only the short-lived shell, which returns as soon as it has put the program in
  // the background.
  waitpid(pid, &status, 0);
  return true;
}

bool QuoteMenus::onCommand(uint32_t command) {
  // Trade programs are tried first; list and user-block commands both go through listRequest.
  if (command >= kCmdTradeProgramFirst && command <= kCmdTradeProgramLast) return runProgram(command);
  if ((command >= kCmdListItemFirst && command <= kCmdListItemLast) ||
      (command >= kCmdUserBlockFirst && command <= kCmdUserBlockLast))
    return ListCommand(command);
  return false;
}

std::optional<CommandState> QuoteMenus::commandState(uint32_t command) const {
  if (command >= kCmdTradeProgramFirst && command <= kCmdTradeProgramLast)
    return command - kCmdTradeProgramFirst < m_programs.size() ? std::optional<CommandState>(CommandState{}) : std::nullopt;
  if (itemOfCommand(command)) return CommandState{listRequest(command).has_value(), false};
  return std::nullopt;
}

std::optional<uint32_t> QuoteMenus::menuCommandOfBlock(uint32_t block) const {
  const MenuItem* item = FindItemByBlock(block);
  return item ? std::optional<uint32_t>(item->command) : std::nullopt;
}

}  // namespace qz
