#pragma once
// The main frame's menu bar as data: the front end builds real menus from it and sends the chosen
// command number back to the frame. Texts keep "&" before the access letter.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_services.h"

namespace qz {

struct MenuEntry {
  std::string text;
  uint32_t command = 0;   // 0 for a submenu or a separator
  bool separator = false;
  bool checkable = false;
  std::vector<MenuEntry> children;

  static MenuEntry item(std::string text, uint32_t command, bool checkable = false) {
    MenuEntry e;
    e.text = std::move(text);
    e.command = command;
    e.checkable = checkable;
    return e;
  }
  static MenuEntry separatorEntry() {
    MenuEntry e;
    e.separator = true;
    return e;
  }
};

struct CommandState {
  bool enabled = true;
  bool checked = false;
};

class MenuBarModel {
 public:
  // The top-level menu with this title, created at the end (or before `before`) if missing.
  MenuEntry& menu(const std::string& title, const std::string& before = {});
  const std::vector<MenuEntry>& menus() const { return m_menus; }
  // Depth-first search for a command's entry; nullptr if absent.
  const MenuEntry* findCommand(uint32_t command) const;

 private:
  std::vector<MenuEntry> m_menus;
};

// A menu as the host's popup shows it: each command takes the state `state` gives it (none: greyed),
// a submenu is enabled while one of its entries is.
std::vector<PopupMenuItem> popupItemsOf(const std::vector<MenuEntry>& menu,
                                        const std::function<std::optional<CommandState>(uint32_t)>& state);

}  // namespace qz
