/*
 * Holds the top-level menus in order and answers lookups on them. menu() returns an existing menu
 * by title or inserts a new one, findCommand searches every level depth first, and popupItemsOf
 * copies a menu tree into popup items, asking a caller-supplied function for each command's state.
 */
#include "app/menu_model.h"

#include <algorithm>

namespace qz {

// When `before` names no existing menu, find_if yields end() and the new menu is appended; a menu
// that already exists is returned where it is, whatever `before` says.
MenuEntry& MenuBarModel::menu(const std::string& title, const std::string& before) {
  auto it = std::find_if(m_menus.begin(), m_menus.end(), [&](const MenuEntry& m) { return m.text == title; });
  if (it != m_menus.end()) return *it;
  MenuEntry m;
  m.text = title;
  auto where = before.empty() ? m_menus.end()
                              : std::find_if(m_menus.begin(), m_menus.end(),
                                             [&](const MenuEntry& e) { return e.text == before; });
  // The returned reference points into the vector, so a later insertion can invalidate it.
  return *m_menus.insert(where, std::move(m));
}

namespace {
const MenuEntry* find(const std::vector<MenuEntry>& entries, uint32_t command) {
  for (const auto& e : entries) {
    // Separators never match, even with an equal command number.
    if (e.command == command && !e.separator) return &e;
    if (const MenuEntry* c = find(e.children, command)) return c;
  }
  return nullptr;
}
}  // namespace

const MenuEntry* MenuBarModel::findCommand(uint32_t command) const {
  // Command 0 is what submenus and separators carry, so it never matches an entry.
  return command == 0 ? nullptr : find(m_menus, command);
}

std::vector<PopupMenuItem> popupItemsOf(const std::vector<MenuEntry>& menu,
                                        const std::function<std::optional<CommandState>(uint32_t)>& state) {
  std::vector<PopupMenuItem> out;
  for (const MenuEntry& e : menu) {
    PopupMenuItem item;
    item.text = e.text;
    item.separator = e.separator;
    item.command = e.command;
    if (!e.children.empty()) {
      item.children = popupItemsOf(e.children, state);
      // A submenu is enabled when at least one of its converted children is, which includes
      // children that are themselves enabled submenus.
      item.enabled = std::any_of(item.children.begin(), item.children.end(), [](const PopupMenuItem& c) { return c.enabled; });
    } else if (e.command != 0) {
      const std::optional<CommandState> s = state(e.command);
      // A command with no state (nullopt) is shown disabled and unchecked.
      item.enabled = s && s->enabled;
      item.checked = s && s->checked;
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace qz
