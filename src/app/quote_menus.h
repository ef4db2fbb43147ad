#pragma once
// The quote menus: the lists that boards show are not built into the program but read at
// start-up from Menu.Cfg ("报价菜单", "Stock", "沪深可调", "沪深排行"), BlkIdSys.cfg ("BlkId",
// "ChkStkBlk" and the sections it names), BlkAttr.cfg ("HotKey", "UserBlock", "NewBlkId") and
// MenuTrade.Cfg ("交易"). Every list item becomes a numbered command and a `MenuItem` (kind
// letter, block number, parameter text); choosing it fills a board request and navigates.
//
// Command ranges, each its own so that no count of items runs into another's numbers: list
// items 34200..34799, external trading programs 33900..33999, user blocks 37000..37999 (the
// colour styles keep 34900..34929 and the boards' popup entries 34930..34948).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_component.h"
#include "app/page_request.h"
#include "platform/profile_file.h"

namespace qz {

class CMainFrame;
class HostServices;

constexpr uint32_t kCmdListItemFirst = 34200;
constexpr uint32_t kCmdListItemLast = 34799;
constexpr uint32_t kCmdUserBlockFirst = 37000;
constexpr uint32_t kCmdUserBlockLast = 37999;
constexpr uint32_t kCmdTradeProgramFirst = 33900;
constexpr uint32_t kCmdTradeProgramLast = 33999;

// Block numbers up to this are real; a name missing from "BlkId" gets it and makes no item.
constexpr uint32_t kMissingBlock = 10000;
// The block F6 opens.
constexpr uint32_t kF6Block = 5000;

inline constexpr const char* kMenuCfgName = "Menu.Cfg";
inline constexpr const char* kBlkIdSysName = "BlkIdSys.cfg";
inline constexpr const char* kBlkAttrName = "BlkAttr.cfg";
inline constexpr const char* kMenuTradeName = "MenuTrade.Cfg";
inline constexpr const char* kUserBlockSection = "UserBlock";
inline constexpr const char* kNewBlockIdKey = "NewBlkId";
inline constexpr const char* kMenuInitFail = "Menu Init Fail!";
inline constexpr const char* kMenuInit2Fail = "Menu Init2 Fail! Not found BlkID By BlkName: ";
// A "T" submenu or "@" section that names a section already being built.
inline constexpr const char* kMenuCycleFail = "Menu Init Fail! 菜单引用自身: ";
inline constexpr const char* kProgramMissing = " 未安装!";

struct MenuItem {
  uint32_t command = 0;
  uint32_t block = 0;
  char kind = 0;
  std::string parameter;  // UTF-8
  std::string text;       // the menu text (with "\t" and the hot key when there is one)
  std::string menu;       // the owning menu's title
};

class QuoteMenus : public FrameComponent {
 public:
  explicit QuoteMenus(CMainFrame& frame);

  // Reads the files of a home and builds the records and menus; `host` shows the failures.
  // Nothing is built when Menu.Cfg does not exist.
  void build(const std::filesystem::path& home, HostServices* host);

  const std::vector<MenuItem>& items() const { return m_items; }
  const MenuItem* itemOfCommand(uint32_t command) const;
  const MenuItem* FindItemByBlock(uint32_t block) const;
  // The block number of a name in "BlkId"; kMissingBlock (and the message) when it is not there.
  uint32_t blockOfName(const std::string& name);
  // The request a list command fills (nullopt for a command without an item, or a kind that
  // opens nothing).
  std::optional<PageRequest> listRequest(uint32_t command) const;
  bool ListCommand(uint32_t command);
  // After the block set-up changed the block list: the "自选板块" items are made again.
  void RebuildUserBlocks();
  // The next user-block stem; the counter is written to BlkAttr.cfg at once.
  int takeNewBlockId();

  ProfileFile& blockAttributes() { return m_blkAttr; }
  const ProfileFile& blockAttributes() const { return m_blkAttr; }
  const ProfileFile& menuConfig() const { return m_menuCfg; }
  const ProfileFile& blockIds() const { return m_blkIdSys; }
  const std::vector<MenuEntry>& quoteMenu() const { return m_quoteMenu; }
  const std::vector<MenuEntry>& rankingMenu() const { return m_rankingMenu; }
  const std::vector<MenuEntry>& userBlockMenu() const { return m_userBlockMenu; }
  // Messages shown while building (also given to the host).
  const std::vector<std::string>& failures() const { return m_failures; }

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  std::optional<uint32_t> menuCommandOfBlock(uint32_t block) const override;

 private:
  void fail(const std::string& text);
  std::string itemText(const std::string& name, uint32_t block) const;
  MenuItem* addItem(std::vector<MenuEntry>& menu, const std::string& menuTitle, const std::string& name, char kind,
                    uint32_t block, std::string parameter);
  // Fills a menu from a section of Menu.Cfg; `open` holds the sections being built (a section
  // naming one of them is a cycle).
  void fillFromSection(const std::string& section, std::vector<MenuEntry>& menu, const std::string& title,
                       std::vector<std::string>& open);
  void fillCheckSection(const std::string& section, std::vector<MenuEntry>& menu, const std::string& title,
                        std::vector<std::string>& open);
  void fillCategories(std::vector<MenuEntry>& menu, const std::string& title, char kind, uint32_t firstBlock);
  void buildUserBlocks();
  bool runProgram(uint32_t command);

  CMainFrame& m_frame;
  HostServices* m_host = nullptr;
  std::filesystem::path m_home;
  ProfileFile m_menuCfg, m_blkIdSys, m_blkAttr, m_menuTrade;
  std::vector<MenuItem> m_items;
  std::vector<MenuEntry> m_quoteMenu, m_rankingMenu, m_userBlockMenu, m_tradeMenu;
  std::vector<std::pair<std::string, std::string>> m_programs;  // name, path
  std::vector<std::string> m_failures;
  uint32_t m_nextListCommand = kCmdListItemFirst;
  int m_newBlockId = 5000;
  bool m_built = false;
};

}  // namespace qz
