#include "platform/scripted_host.h"

namespace qz {

// Picks the affirmative button of each set, so an unscripted box lets the flow continue. The last
// return covers values outside the enum.
MessageBoxAnswer defaultAnswer(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::Ok:
    case MessageBoxButtons::OkCancel:
      return MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo:
    case MessageBoxButtons::YesNoCancel:
      return MessageBoxAnswer::Yes;
    case MessageBoxButtons::RetryCancel:
      return MessageBoxAnswer::Retry;
  }
  return MessageBoxAnswer::Ok;
}

MessageBoxAnswer ScriptedHost::messageBox(std::string_view text, std::string_view caption, MessageBoxButtons buttons,
                                          MessageBoxIcon icon) {
  // Answers are used one per box in call order. The ShownBox stores the answer actually returned.
  MessageBoxAnswer answer = defaultAnswer(buttons);
  if (!boxAnswers.empty()) {
    answer = boxAnswers.front();
    boxAnswers.pop_front();
  }
  boxes.push_back(ShownBox{std::string(text), std::string(caption), buttons, icon, answer});
  return answer;
}

// Reopening an id replaces its text but adds another history entry.
void ScriptedHost::openNoticeWindow(int noticeId, std::string_view text) {
  openNotices[noticeId] = std::string(text);
  noticeHistory.emplace_back(text);
}

void ScriptedHost::closeNoticeWindow(int noticeId) { openNotices.erase(noticeId); }

// Open and save share fileAnswers and fileRequests, so answers are used in call order whichever
// kind is asked.
std::optional<std::string> ScriptedHost::chooseOpenFile(const FileChooserRequest& request) {
  fileRequests.push_back(request);
  return next(fileAnswers);
}

std::optional<std::string> ScriptedHost::chooseSaveFile(const FileChooserRequest& request) {
  fileRequests.push_back(request);
  return next(fileAnswers);
}

std::optional<Colour> ScriptedHost::chooseColour(Colour) { return next(colourAnswers); }

std::optional<FontSpec> ScriptedHost::chooseFont(const FontSpec&) { return next(fontAnswers); }

std::optional<std::string> ScriptedHost::inputText(const InputRequest& request) {
  inputRequests.push_back(request);
  return next(inputAnswers);
}

void ScriptedHost::setStatusText(int paneId, std::string_view text) { statusTexts[paneId] = std::string(text); }

std::optional<uint32_t> ScriptedHost::popupMenu(const std::vector<PopupMenuItem>& items, const Point& where) {
  menus.push_back(ShownMenu{items, where});
  // The scripted answer is used up even when it is rejected. An unknown, zero or disabled command
  // returns nullopt, as if the menu was dismissed.
  const auto chosen = next(menuAnswers);
  if (!chosen) return std::nullopt;
  const PopupMenuItem* item = findMenuCommand(items, *chosen);
  if (!item || !item->enabled) return std::nullopt;
  return chosen;
}

// Searches depth-first in menu order; command 0 never matches, and separators themselves never
// match.
const PopupMenuItem* findMenuCommand(const std::vector<PopupMenuItem>& items, uint32_t command) {
  for (const PopupMenuItem& i : items) {
    if (!i.separator && i.command == command && command != 0) return &i;
    if (const PopupMenuItem* inner = findMenuCommand(i.children, command)) return inner;
  }
  return nullptr;
}

// Lists only the top level, with "-" for each separator.
std::vector<std::string> menuTexts(const std::vector<PopupMenuItem>& items) {
  std::vector<std::string> texts;
  for (const PopupMenuItem& i : items) texts.push_back(i.separator ? "-" : i.text);
  return texts;
}

std::vector<std::string> ScriptedHost::boxTexts() const {
  std::vector<std::string> texts;
  for (const auto& b : boxes) texts.push_back(b.text);
  return texts;
}

bool ScriptedHost::openBrowser(std::string_view pathOrUrl) {
  browserOpened.emplace_back(pathOrUrl);
  // The callback receives the stored copy, and the call then returns browserAnswer.
  if (onBrowserOpened) onBrowserOpened(browserOpened.back());
  return browserAnswer;
}

}  // namespace qz
