#pragma once
// Runs a checked script (app/script.h) against the live terminal, one step per turn of Qt's event
// loop, so the terminal keeps working (and modal boxes keep running) between steps.
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/script.h"

namespace qz {

class CMainFrame;
class MainWindow;

// What the trade script commands ask of the terminal (unset: the terminal cannot trade).
struct TradeScriptHooks {
  // trade-login: empty when the login started, else why it was refused.
  std::function<std::string(const std::string& account, const std::string& password)> login;
  // wait-trade-logged-in: nullopt while some account is still logging in; true when every
  // account in the list is logged in (and there is one); false with `why` once one has failed.
  std::function<std::optional<bool>(std::string& why)> loggedIn;
  // trade-order: empty when the order went into the book (and out, or waiting for the open),
  // else why not.
  std::function<std::string(const std::string& account, const ScriptOrder& order)> order;
  // trade-cancel: LOCALNO, or -1 for the account's newest order; empty when asked, else why not.
  std::function<std::string(const std::string& account, int64_t localNo)> cancel;
  // wait-trade-orders: true once the book holds at least `count` orders and none of them waits
  // for the broker; `why` says what is still waiting.
  std::function<bool(int64_t count, std::string& why)> ordersSettled;
};

class ScriptRunner : public QObject {
  Q_OBJECT
 public:
  // `finish(status)` is called once, when the script quits, ends or fails.
  ScriptRunner(MainWindow& window, CMainFrame& frame, std::vector<ScriptStep> steps,
               std::function<void(int)> finish, std::FILE* out = stdout, std::FILE* err = stderr);

  void start();
  // What print-pdf runs: the active page into a PDF file; false when it could not be written.
  void setPdfPrinter(std::function<bool(const QString& file)> print) { m_printPdf = std::move(print); }
  void setTradeHooks(TradeScriptHooks hooks) { m_trade = std::move(hooks); }

 private:
  void runNext();
  void fail(const ScriptStep& step, const QString& why);
  void done(int status);
  bool runStep(const ScriptStep& step);  // false when the step failed or finished the run
  // Waits for the step's condition, polled until its deadline (step.a seconds).
  void startWait(const ScriptStep& step);
  void pollWait();
  void sendKey(int qtKey, const QString& text);
  void sendMouse(const ScriptStep& step, bool doubleClick);
  // drag: pressed at (a, b), moved in four steps with the button held, released at (c, d).
  void sendDrag(const ScriptStep& step);
  void sendRightClick(const ScriptStep& step);
  void dump();

  MainWindow& m_window;
  CMainFrame& m_frame;
  std::vector<ScriptStep> m_steps;
  size_t m_next = 0;
  std::function<void(int)> m_finish;
  std::FILE* m_out;
  std::FILE* m_err;
  bool m_finished = false;
  int m_stepDepth = 0;  // steps running now (more than one while a step waits in a modal box)
  // A running wait: the step and when it gives up.
  const ScriptStep* m_waiting = nullptr;
  qint64 m_waitDeadline = 0;
  QTimer m_waitTimer;
  std::function<bool(const QString& file)> m_printPdf;
  TradeScriptHooks m_trade;
};

}  // namespace qz
