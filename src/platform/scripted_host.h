#pragma once
// A HostServices for tests and headless runs: records everything shown and answers from queues.
// An empty queue gives the default answer (the first button, or "cancelled" for choosers).
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host_services.h"

namespace qz {

class ScriptedHost : public HostServices {
 public:
  struct ShownBox {
    std::string text;
    std::string caption;
    MessageBoxButtons buttons;
    MessageBoxIcon icon;
    MessageBoxAnswer answer;
  };

  // Answers, consumed in order.
  std::deque<MessageBoxAnswer> boxAnswers;
  std::deque<std::optional<std::string>> fileAnswers;
  std::deque<std::optional<Colour>> colourAnswers;
  std::deque<std::optional<FontSpec>> fontAnswers;
  std::deque<std::optional<std::string>> inputAnswers;
  // Popup menus: a queued command is chosen only when the menu shows it enabled (else nothing).
  std::deque<std::optional<uint32_t>> menuAnswers;

  // What was shown.
  std::vector<ShownBox> boxes;
  std::map<int, std::string> openNotices;   // notice id -> text, currently open
  std::vector<std::string> noticeHistory;   // every notice text opened, in order
  std::vector<FileChooserRequest> fileRequests;
  std::vector<InputRequest> inputRequests;
  std::map<int, std::string> statusTexts;   // pane id -> last text
  struct ShownMenu {
    std::vector<PopupMenuItem> items;
    Point where;
  };
  std::vector<ShownMenu> menus;
  // Every address handed to openBrowser, in order; `browserAnswer` is what the call returns.
  std::vector<std::string> browserOpened;
  bool browserAnswer = true;
  // Called with each address as it is opened (a test reads a page before its owner removes it).
  std::function<void(const std::string&)> onBrowserOpened;

  MessageBoxAnswer messageBox(std::string_view text, std::string_view caption, MessageBoxButtons buttons,
                              MessageBoxIcon icon) override;
  void openNoticeWindow(int noticeId, std::string_view text) override;
  void closeNoticeWindow(int noticeId) override;
  std::optional<std::string> chooseOpenFile(const FileChooserRequest& request) override;
  std::optional<std::string> chooseSaveFile(const FileChooserRequest& request) override;
  std::optional<Colour> chooseColour(Colour initial) override;
  std::optional<FontSpec> chooseFont(const FontSpec& initial) override;
  std::optional<std::string> inputText(const InputRequest& request) override;
  void setStatusText(int paneId, std::string_view text) override;
  std::optional<uint32_t> popupMenu(const std::vector<PopupMenuItem>& items, const Point& where) override;
  bool openBrowser(std::string_view pathOrUrl) override;

  // The texts of all message boxes shown, in order (handy in assertions).
  std::vector<std::string> boxTexts() const;

 private:
  template <typename T>
  static std::optional<T> next(std::deque<std::optional<T>>& queue) {
    if (queue.empty()) return std::nullopt;
    auto v = std::move(queue.front());
    queue.pop_front();
    return v;
  }
};

// The entry of a menu (searched depth-first) that runs `command`; nullptr when absent.
const PopupMenuItem* findMenuCommand(const std::vector<PopupMenuItem>& items, uint32_t command);
// The texts of a menu's top-level entries (separators as "-").
std::vector<std::string> menuTexts(const std::vector<PopupMenuItem>& items);

// The button a box answers when nobody presses one: the first button of its set.
MessageBoxAnswer defaultAnswer(MessageBoxButtons buttons);

}  // namespace qz
