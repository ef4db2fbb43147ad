#pragma once
// What the trade manager asks of the desktop: its own window (shown, hidden, redrawn) and every
// dialog it opens. The Qt front end implements it; tests use a scripted implementation that
// records what was shown and answers from queues. Every call comes from the UI thread; the
// modal ones return when the dialog closes.
#include <cstdint>
#include <optional>
#include <string>

namespace qz {

class CTradeConfigSheet;
class TradeLoginModel;

// What the password dialog returns: the old password typed and the new one (typed twice and
// equal: the dialog checks the repetition itself). Never logged.
struct PasswordDialogAnswer {
  std::string oldPassword;
  std::string newPassword;
};

// Which statement dialog: the one a login waits on ("结算单确认", OK/Cancel) or a statement shown
// again ("查询结算单", read only).
enum class StatementKind { Confirm, Show };

class TradeDialogs {
 public:
  virtual ~TradeDialogs() = default;

  // ---- the trade window "交易管理"
  virtual void showTradeWindow() = 0;
  virtual void hideTradeWindow() = 0;
  virtual bool tradeWindowVisible() const = 0;
  // The account list, the message log, funds or positions changed: redraw from the manager.
  virtual void tradeWindowChanged() = 0;

  // ---- dialogs over tset's models
  // "交易登录": true on OK (the model then holds the request).
  virtual bool runLoginDialog(TradeLoginModel& model) = 0;
  // "朔衡交易师设置": true when the sheet was accepted.
  virtual bool runConfigSheet(CTradeConfigSheet& sheet) = 0;

  // ---- the manager's own dialogs
  // The settlement statement of `account`. Confirm: true for OK, false for Cancel or closed.
  // Show: informational, the answer is ignored.
  virtual bool runStatementDialog(StatementKind kind, const std::string& account, const std::string& text) = 0;
  // Old, new and repeated password under `title` ("修改交易密码" and the suffix of a password
  // result); nullopt when cancelled.
  virtual std::optional<PasswordDialogAnswer> runPasswordDialog(const std::string& title) = 0;
  // "按日期查阅结算单": a trading day as yyyymmdd, nullopt when cancelled.
  virtual std::optional<int> runDateDialog(int initialYyyymmdd) = 0;
  // The modeless progress dialog "正在登录, 请等待...": opened (or its text replaced) by
  // showProgress, closed by closeProgress. Its Cancel only closes it.
  virtual void showProgress(const std::string& text) = 0;
  virtual void closeProgress() = 0;
  virtual bool progressVisible() const = 0;

  // ---- the order book's dialogs
  // A question with one button of action (e.g. "朔衡撤单确认" with "撤单") and a way out (the
  // close box, Esc): true only when `button` was pressed.
  virtual bool runConfirmDialog(const std::string& caption, const std::string& text, const std::string& button) = 0;
  // A read-only text in its own window under `caption` ("快到期持仓汇总", "美元帐户"), in a fixed-pitch
  // font because the texts are laid out in columns. Modeless: returns at once.
  virtual void showTextWindow(const std::string& caption, const std::string& text) = 0;
  // The trade window's lists are on screen now (the window is shown and not minimised): only then
  // are they told of changes.
  virtual bool listsOnScreen() const { return tradeWindowVisible(); }
  // The orders, fills, positions or funds changed (the event codes 0..3): the lists concerned
  // are filled again. Called only while listsOnScreen().
  virtual void tradeListsChanged(uint32_t lists) { (void)lists; }
  // A message-log entry asked for a beep.
  virtual void beep() {}
};

}  // namespace qz
