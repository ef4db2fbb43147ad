#pragma once
// The trade manager's Qt face: the window "交易管理" (docked under the page area of the main
// window) with the account list, the funds and positions of the current account, the message log
// and the account menu; and the dialogs the manager opens (statement, password, progress, date),
// plus the login dialog and settings sheet of the trade settings.
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "tradeview/trade_dialogs.h"

class QDockWidget;
class QLabel;
class QMainWindow;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QToolButton;

namespace qz {

class TradeManager;
class TradeListView;

class TradeManagerWindow : public QWidget {
 public:
  TradeManagerWindow(std::function<TradeManager*()> manager, QWidget* parent = nullptr);
  // Fills every pane again from the manager.
  void refresh();

 private:
  void showAccountMenu(const QPoint& globalPos);

  std::function<TradeManager*()> m_manager;
  QToolButton* m_menuButton = nullptr;
  QTableWidget* m_accounts = nullptr;
  QTabWidget* m_tabs = nullptr;
  std::vector<TradeListView*> m_lists;  // by TradeList
  QTextEdit* m_log = nullptr;
  std::string m_logHtml;
  bool m_filling = false;
};

class QtTradeDialogs : public TradeDialogs {
 public:
  // `manager` gives the trade manager once it exists.
  explicit QtTradeDialogs(std::function<TradeManager*()> manager) : m_manager(std::move(manager)) {}
  ~QtTradeDialogs() override;
  void setMainWindow(QMainWindow* window) { m_main = window; }

  void showTradeWindow() override;
  void hideTradeWindow() override;
  bool tradeWindowVisible() const override;
  void tradeWindowChanged() override;
  bool runLoginDialog(TradeLoginModel& model) override;
  bool runConfigSheet(CTradeConfigSheet& sheet) override;
  bool runStatementDialog(StatementKind kind, const std::string& account, const std::string& text) override;
  std::optional<PasswordDialogAnswer> runPasswordDialog(const std::string& title) override;
  std::optional<int> runDateDialog(int initialYyyymmdd) override;
  void showProgress(const std::string& text) override;
  void closeProgress() override;
  bool progressVisible() const override;
  bool runConfirmDialog(const std::string& caption, const std::string& text, const std::string& button) override;
  void showTextWindow(const std::string& caption, const std::string& text) override;
  bool listsOnScreen() const override;
  void tradeListsChanged(uint32_t lists) override;
  void beep() override;

 private:
  QWidget* parent() const;

  std::function<TradeManager*()> m_manager;
  QPointer<QMainWindow> m_main;
  QPointer<QDockWidget> m_dock;
  QPointer<TradeManagerWindow> m_window;
  QPointer<QDialog> m_progress;
  QLabel* m_progressText = nullptr;
  bool m_refreshQueued = false;
  // The text windows by caption: showing a caption again replaces its text.
  std::map<std::string, QPointer<QDialog>> m_textWindows;
};

}  // namespace qz
