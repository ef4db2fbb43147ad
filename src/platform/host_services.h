#pragma once
// What the core asks of the desktop: message boxes, the notice windows, file, colour and font
// choosers, input dialogs, popup menus and the status bar. The Qt front end implements it; tests use
// ScriptedHost, which records what was shown and answers from a script.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/geometry.h"

namespace qz {

enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageBoxIcon { None, Information, Warning, Error, Question };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No, Retry };

struct FileChooserRequest {
  std::string caption;
  std::string directory;    // start folder; empty = the terminal home
  std::string fileName;     // suggested name
  std::string filter;       // "文本文件 (*.txt);;所有文件 (*)"
};

struct InputRequest {
  std::string caption;
  std::string prompt;
  std::string initial;
  bool password = false;    // echo hidden; the answer is never logged
};

// One entry of a popup menu: a command, a separator, or a submenu (command 0 with children).
struct PopupMenuItem {
  std::string text;  // UTF-8
  uint32_t command = 0;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  std::vector<PopupMenuItem> children;
};

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Modal; returns the button pressed. A box closed without a button answers Cancel (or No for
  // Yes/No boxes, which have no Cancel).
  virtual MessageBoxAnswer messageBox(std::string_view text, std::string_view caption,
                                      MessageBoxButtons buttons = MessageBoxButtons::Ok,
                                      MessageBoxIcon icon = MessageBoxIcon::None) = 0;

  // The modeless notice windows. The rules (how many, no repeats) live in NoticeBoard; the host
  // only opens and closes them, and tells the board when the user closed one.
  virtual void openNoticeWindow(int noticeId, std::string_view text) = 0;
  virtual void closeNoticeWindow(int noticeId) = 0;

  virtual std::optional<std::string> chooseOpenFile(const FileChooserRequest& request) = 0;
  virtual std::optional<std::string> chooseSaveFile(const FileChooserRequest& request) = 0;
  virtual std::optional<Colour> chooseColour(Colour initial) = 0;
  virtual std::optional<FontSpec> chooseFont(const FontSpec& initial) = 0;
  virtual std::optional<std::string> inputText(const InputRequest& request) = 0;

  virtual void setStatusText(int paneId, std::string_view text) = 0;

  // A popup menu at `where` (device pixels of the page that asks; a desktop host opens it at the
  // pointer): the command chosen, or nullopt when the menu was closed without one. Disabled
  // entries cannot be chosen. A host without menus chooses nothing.
  virtual std::optional<uint32_t> popupMenu(const std::vector<PopupMenuItem>& items, const Point& where) {
    (void)items;
    (void)where;
    return std::nullopt;
  }

  // Opens a local file or a URL in the desktop's web browser; false when the host has none or
  // the browser could not be started. The address is never logged (it may name a private page).
  virtual bool openBrowser(std::string_view pathOrUrl) {
    (void)pathOrUrl;
    return false;
  }
};

}  // namespace qz
