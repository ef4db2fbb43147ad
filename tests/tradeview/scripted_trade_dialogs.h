#pragma once
// TradeDialogs for tests: records every window state, dialog and progress text, and answers the
// modal dialogs from queues (an empty queue answers Cancel). A hook may run inside a dialog, as a
// user's other actions would while it is open.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tradeview/trade_dialogs.h"
#include "tradeview/trade_login_model.h"

namespace qz::test {

class ScriptedTradeDialogs : public TradeDialogs {
 public:
  struct Statement {
    StatementKind kind;
    std::string account;
    std::string text;
  };

  // Answers.
  // The login dialog: fills the model (a test sets its fields) and returns whether OK is pressed;
  // OK runs the model's own onOk, as the Qt dialog does. Empty queue: Cancel.
  std::deque<std::function<bool(TradeLoginModel&)>> loginAnswers;
  std::deque<bool> statementAnswers;  // Confirm dialogs only; empty: Cancel
  std::deque<std::optional<PasswordDialogAnswer>> passwordAnswers;
  std::deque<std::optional<int>> dateAnswers;
  std::function<void()> duringStatement;  // runs while a statement dialog is open
  std::deque<bool> confirmAnswers;        // runConfirmDialog; empty: closed without the button

  // What was shown.
  bool windowVisible = false;
  int windowChanges = 0;
  std::vector<std::string> loginRefusals;
  std::vector<Statement> statements;
  std::vector<std::string> passwordTitles;
  std::vector<int> dateInitials;
  std::vector<std::string> progressTexts;
  bool progressOpen = false;
  int configSheets = 0;
  struct Shown {
    std::string caption;
    std::string text;
    std::string button;  // confirm dialogs only
  };
  std::vector<Shown> confirms;
  std::vector<Shown> textWindows;
  bool listsShown = true;            // the lists are on screen while the window is visible
  std::vector<uint32_t> listChanges;  // the lists masks told
  int beeps = 0;

  void showTradeWindow() override { windowVisible = true; }
  void hideTradeWindow() override { windowVisible = false; }
  bool tradeWindowVisible() const override { return windowVisible; }
  void tradeWindowChanged() override { ++windowChanges; }
  bool runLoginDialog(TradeLoginModel& model) override {
    if (loginAnswers.empty()) return false;
    auto answer = std::move(loginAnswers.front());
    loginAnswers.pop_front();
    if (!answer(model)) return false;
    if (!model.onOk()) {
      loginRefusals.push_back(model.refusal());
      return false;
    }
    return true;
  }
  bool runConfigSheet(CTradeConfigSheet&) override {
    ++configSheets;
    return false;
  }
  bool runStatementDialog(StatementKind kind, const std::string& account, const std::string& text) override {
    statements.push_back({kind, account, text});
    if (duringStatement) duringStatement();
    if (kind != StatementKind::Confirm || statementAnswers.empty()) return false;
    const bool ok = statementAnswers.front();
    statementAnswers.pop_front();
    return ok;
  }
  std::optional<PasswordDialogAnswer> runPasswordDialog(const std::string& title) override {
    passwordTitles.push_back(title);
    if (passwordAnswers.empty()) return std::nullopt;
    auto answer = passwordAnswers.front();
    passwordAnswers.pop_front();
    return answer;
  }
  std::optional<int> runDateDialog(int initial) override {
    dateInitials.push_back(initial);
    if (dateAnswers.empty()) return std::nullopt;
    auto answer = dateAnswers.front();
    dateAnswers.pop_front();
    return answer;
  }
  void showProgress(const std::string& text) override {
    progressOpen = true;
    progressTexts.push_back(text);
  }
  void closeProgress() override { progressOpen = false; }
  bool progressVisible() const override { return progressOpen; }
  bool runConfirmDialog(const std::string& caption, const std::string& text, const std::string& button) override {
    confirms.push_back({caption, text, button});
    if (confirmAnswers.empty()) return false;
    const bool yes = confirmAnswers.front();
    confirmAnswers.pop_front();
    return yes;
  }
  void showTextWindow(const std::string& caption, const std::string& text) override {
    textWindows.push_back({caption, text, {}});
  }
  bool listsOnScreen() const override { return windowVisible && listsShown; }
  void tradeListsChanged(uint32_t lists) override { listChanges.push_back(lists); }
  void beep() override { ++beeps; }
};

}  // namespace qz::test
