#pragma once
// A part of the terminal that the main frame owns and wires: the quote session, the code tables,
// the store, news, alerts, trading... Each hooks into the frame's start-up, its one-second tick,
// its notifications, commands and messages. The frame calls components in the order they were
// added, and the first that handles a notification, command or message ends the search.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_model.h"
#include "market/code_list.h"
#include "platform/message_loop.h"

namespace qz {

class CMainFrame;

class FrameComponent {
 public:
  virtual ~FrameComponent() = default;

  // Creation of the main frame: load configuration and data files.
  virtual void onLoad(CMainFrame& frame) { (void)frame; }
  virtual void contributeMenus(MenuBarModel& menus) { (void)menus; }
  // Rows of the code list beyond the instruments and the menus (the formulas), added once the
  // first futures data is in.
  virtual void contributeCodeListRows(std::vector<CodeListRow>& rows) const { (void)rows; }
  // The one-second timer (737), after the frame refreshed its clock.
  virtual void onSecondTick(int64_t now) { (void)now; }
  // After every push packet was applied and the pages heard of it (alerts and monitors check).
  virtual void onQuotePushed() {}
  // Message 1144 with a notification code.
  virtual bool onNotify(int code) {
    (void)code;
    return false;
  }
  virtual bool onCommand(uint32_t command) {
    (void)command;
    return false;
  }
  virtual std::optional<CommandState> commandState(uint32_t command) const {
    (void)command;
    return std::nullopt;
  }
  // Any other message sent or posted to the main frame ("QZ Message", trade events).
  virtual bool onFrameMessage(const Message& message, int64_t& result) {
    (void)message;
    (void)result;
    return false;
  }
  // The command of the quote-menu item of a block number (hot keys, F6), for the component that
  // owns the quote menus.
  virtual std::optional<uint32_t> menuCommandOfBlock(uint32_t block) const {
    (void)block;
    return std::nullopt;
  }
  // The quote connection's state, for the component that owns it (nullopt from the others).
  virtual std::optional<bool> connectionState() const { return std::nullopt; }
  // Lines for the script command `dump` ("connection: connected" ...).
  virtual void dumpState(std::vector<std::string>& lines) const { (void)lines; }
  // A screen file replaced the panes (the quote connection tells the server).
  virtual void onScreenLoaded() {}
  // The main frame is closing.
  virtual void onClose() {}
};

}  // namespace qz
