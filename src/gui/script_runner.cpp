/*
 * Runs a list of script steps against the live window and frame by queuing each step on Qt's event
 * loop with zero-delay single-shot timers, so a step that opens a modal box lets the later steps
 * run inside that box's loop. Input steps become synthetic key and mouse events sent to the open
 * popup, the modal box's focus widget or the page. Command, screen, print and trade steps call the
 * frame, the PDF printer or the trade hooks set from outside. Sleep and the wait steps do not
 * queue the next step when they start: the sleep timer, or the 50 ms poll in pollWait once the
 * condition holds, queues it later. A failure prints the step's line to the error stream and ends
 * the run through done, which closes popups and modal boxes and calls the finish callback once.
 */
#include "gui/script_runner.h"

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QMessageBox>
#include <QMouseEvent>

#include "app/main_frame.h"
#include "gui/key_map.h"
#include "gui/main_window.h"
#include "gui/page_widget.h"

namespace qz {

ScriptRunner::ScriptRunner(MainWindow& window, CMainFrame& frame, std::vector<ScriptStep> steps,
                           std::function<void(int)> finish, std::FILE* out, std::FILE* err)
    : m_window(window), m_frame(frame), m_steps(std::move(steps)), m_finish(std::move(finish)), m_out(out), m_err(err) {
  // Waits are polled every 50 ms, and pollWait compares the time against the deadline set by
  // startWait, so a wait of step.a seconds gives up within about 50 ms after its deadline.
  m_waitTimer.setInterval(50);
  connect(&m_waitTimer, &QTimer::timeout, this, &ScriptRunner::pollWait);
}

// A zero timer defers the first step until the caller has entered the event loop, so no step runs
// inside start() itself.
void ScriptRunner::start() { QTimer::singleShot(0, this, &ScriptRunner::runNext); }

void ScriptRunner::runNext() {
  // Timers queued before the run ended can still fire; this check keeps them from running further
  // steps.
  if (m_finished) return;
  // Called from inside a running step (Qt processed events during it): run only when that step
  // is waiting in a modal box's loop; otherwise wait until the step has returned.
  if (m_stepDepth > 0 && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
    // Retrying after 1 ms rather than 0 gives the running step time to return before this check is
    // made again.
    QTimer::singleShot(1, this, &ScriptRunner::runNext);
    return;
  }
  if (m_next >= m_steps.size()) {
    done(0);  // a script that ends without quit ends the run successfully
    return;
  }
  // m_next advances before the step runs, so a re-entrant runNext from inside this step takes the
  // following step and not this one again; m_steps is not changed after construction, so the
  // reference stays valid.
  const ScriptStep& step = m_steps[m_next++];
  // Steps of these kinds queue the next step themselves when they end (the sleep timer, or
  // pollWait once the condition holds), so queuing one here as well would run two steps at once.
  const bool takesTime = step.op == ScriptOp::Sleep || step.op == ScriptOp::WaitConnected ||
                         step.op == ScriptOp::WaitDisconnected || step.op == ScriptOp::WaitTradeLoggedIn ||
                         step.op == ScriptOp::WaitTradeOrders;
  // The next step is queued before this one runs: a step that opens a modal box does not return
  // until the box closes, and the following steps (keys for the box, a screenshot of it) must run
  // inside the box's own loop, as a user's would.
  if (!takesTime) QTimer::singleShot(0, this, &ScriptRunner::runNext);
  // The depth counter marks that a step is on the stack; runNext uses it to tell a call from
  // inside a modal box's loop, which may go ahead, from one that must wait for the step to return.
  m_stepDepth++;
  runStep(step);
  m_stepDepth--;
}

void ScriptRunner::fail(const ScriptStep& step, const QString& why) {
  std::fprintf(m_err, "script: line %d: %s\n", step.line, why.toUtf8().constData());
  std::fflush(m_err);
  done(1);
}

void ScriptRunner::done(int status) {
  // fail can be reached after quit or an earlier failure has already ended the run; this guard
  // keeps m_finish from being called twice.
  if (m_finished) return;
  m_finished = true;
  m_waitTimer.stop();
  std::fflush(m_out);
  // Close any popup menu and modal box first so the caller's event loop can end.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    if (QApplication::activePopupWidget() == popup) break;
  }
  while (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
    if (QApplication::activeModalWidget() == modal) break;
  }
  // The callback runs only after the boxes are closed, so no modal loop is still holding up the
  // caller's loop.
  if (m_finish) m_finish(status);
}

namespace {
// Where keys and typed text go: an open popup menu or modal dialog first, else the page area.
QWidget* keyTarget(PageWidget* page) {
  // A popup menu takes the keys itself, while a modal box takes them through its focused child, so
  // a text box inside the box receives the typed text.
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  if (QWidget* modal = QApplication::activeModalWidget()) {
    QWidget* focus = modal->focusWidget();
    return focus ? focus : modal;
  }
  return page;
}
}  // namespace

void ScriptRunner::sendKey(int qtKey, const QString& text) {
  QWidget* target = keyTarget(m_window.pageWidget());
  QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  // The release goes only to the widget that got the press and is still the target: a key that
  // closed a box or opened another one does not send its release to a different widget.
  if (QWidget* again = keyTarget(m_window.pageWidget()); again == target) QApplication::sendEvent(target, &release);
}

void ScriptRunner::sendMouse(const ScriptStep& step, bool doubleClick) {
  PageWidget* page = m_window.pageWidget();
  // step.a and step.b are page coordinates; the global point is mapped from them, so handlers that
  // read the global position see the same point.
  const QPointF local(static_cast<double>(step.a), static_cast<double>(step.b));
  const QPointF global = page->mapToGlobal(local);
  auto send = [&](QEvent::Type type) {
    // The press reports LeftButton as held and the release reports no held buttons, the same
    // sequence Qt delivers for a real click.
    QMouseEvent e(type, local, global, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(page, &e);
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  if (doubleClick) {
    // A real double click arrives as press, release, double-click, release; here the double-click
    // event takes the place of the second press.
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
  }
}

void ScriptRunner::sendDrag(const ScriptStep& step) {
  PageWidget* page = m_window.pageWidget();
  auto send = [&](QEvent::Type type, double x, double y) {
    const QPointF local(x, y);
    // Moves report no changed button but keep LeftButton held, so the page sees a drag rather than
    // plain hovering.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, page->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(page, &e);
  };
  const double x1 = static_cast<double>(step.a), y1 = static_cast<double>(step.b);
  const double x2 = static_cast<double>(step.c), y2 = static_cast<double>(step.d);
  send(QEvent::MouseButtonPress, x1, y1);
  // Four moves at quarter steps: from (0, 0) to (100, 40) the pointer passes (25, 10), (50, 20),
  // (75, 30) and (100, 40) before the release.
  for (int k = 1; k <= 4; ++k) send(QEvent::MouseMove, x1 + (x2 - x1) * k / 4, y1 + (y2 - y1) * k / 4);
  send(QEvent::MouseButtonRelease, x2, y2);
}

void ScriptRunner::sendRightClick(const ScriptStep& step) {
  PageWidget* page = m_window.pageWidget();
  const QPointF local(static_cast<double>(step.a), static_cast<double>(step.b));
  // The press holds RightButton and the release holds nothing, both at the same point.
  QMouseEvent press(QEvent::MouseButtonPress, local, page->mapToGlobal(local), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(page, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, page->mapToGlobal(local), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(page, &release);
}

namespace {
// One line for a dialog on show: its title, then its texts (labels, text boxes, list rows,
// buttons) in widget order, separated by " | ".
std::string describeWindow(QWidget* window) {
  // A message box's main text is taken from text() here, and its labels are skipped below so the
  // same text is not listed twice.
  QStringList parts;
  if (auto* box = qobject_cast<QMessageBox*>(window)) parts << box->text();
  // findChildren returns every descendant, not only direct children, so widgets inside nested
  // layouts are included in widget order.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (!child->isVisible()) continue;
    if (auto* label = qobject_cast<QLabel*>(child); label && !qobject_cast<QMessageBox*>(window)) {
      if (!label->text().isEmpty()) parts << label->text();
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(child)) {
      parts << edit->toPlainText();
    } else if (auto* line = qobject_cast<QLineEdit*>(child)) {
      // Fields with any echo mode other than normal are reported as "(hidden)", so what was typed
      // into them does not reach the output.
      parts << (line->echoMode() == QLineEdit::Normal ? line->text() : QString("(hidden)"));
    } else if (auto* list = qobject_cast<QListWidget*>(child)) {
      for (int i = 0; i < list->count(); ++i)
        parts << (i == list->currentRow() ? "*" : "") + list->item(i)->text();
    } else if (auto* bar = qobject_cast<QProgressBar*>(child)) {
      // Integer percent of the maximum: a value of 250 out of 1000 gives "progress 25%", and a bar
      // whose maximum is not positive reports 0.
      parts << QString("progress %1%").arg(bar->maximum() > 0 ? bar->value() * 100 / bar->maximum() : 0);
    } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      // A disabled button is listed as, for example, "[OK disabled]".
      parts << "[" + button->text() + (button->isEnabled() ? "" : " disabled") + "]";
    }
  }
  QString line = window->windowTitle();
  if (!parts.isEmpty()) line += ": " + parts.join(" | ");
  // Line breaks are flattened so each window stays on one output line.
  line.replace('\n', ' ').replace('\r', ' ');
  return line.toStdString();
}
}  // namespace

void ScriptRunner::dump() {
  QWidget* modal = QApplication::activeModalWidget();
  // The active modal box is printed first as "modal", then the other visible dialogs as "window",
  // skipping the modal box and the main window so none appears twice; the frame's own lines
  // follow.
  if (modal) std::fprintf(m_out, "modal %s\n", describeWindow(modal).c_str());
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == modal || w == &m_window || !w->isVisible() || !qobject_cast<QDialog*>(w)) continue;
    std::fprintf(m_out, "window %s\n", describeWindow(w).c_str());
  }
  for (const std::string& line : m_frame.dumpLines()) std::fprintf(m_out, "%s\n", line.c_str());
  std::fflush(m_out);
}

bool ScriptRunner::runStep(const ScriptStep& step) {
  switch (step.op) {
    case ScriptOp::Sleep:
      // The sleep's timer queues the next step after step.a milliseconds, because runNext did not
      // queue one for this op.
      QTimer::singleShot(static_cast<int>(step.a), this, &ScriptRunner::runNext);
      return true;
    case ScriptOp::Key: {
      const auto qtKey = qtKeyFromKeyCode(static_cast<uint32_t>(step.a));
      if (!qtKey) {
        fail(step, "key cannot be sent");
        return false;
      }
      QString text;
      // Return and Escape also carry the text a real key press would, so receivers that check the
      // event's text see the character.
      if (*qtKey == Qt::Key_Return) text = "\r";
      else if (*qtKey == Qt::Key_Escape) text = QString(QChar(0x1B));
      sendKey(*qtKey, text);
      return true;
    }
    case ScriptOp::Type:
      for (const QChar ch : QString::fromStdString(step.text)) {
        const QChar up = ch.toUpper();
        // Only ASCII letters and digits get a key code, their uppercase code: 'a' is sent as key
        // 'A' with text "a", while '中' is sent as key 0 with text "中".
        const int qtKey = (up.unicode() < 0x80 && up.isLetterOrNumber()) ? up.unicode() : 0;
        sendKey(qtKey, QString(ch));
      }
      return true;
    case ScriptOp::Click:
    case ScriptOp::DoubleClick:
      sendMouse(step, step.op == ScriptOp::DoubleClick);
      return true;
    case ScriptOp::Drag:
      sendDrag(step);
      return true;
    case ScriptOp::RightClick:
      sendRightClick(step);
      return true;
    case ScriptOp::Command:
      // onCommand returns false for an unknown or disabled id; after a command runs, the title is
      // refreshed because the command may have changed the frame's caption.
      if (!m_frame.onCommand(static_cast<uint32_t>(step.a))) {
        fail(step, QString("command %1 is unknown or disabled").arg(step.a));
        return false;
      }
      m_window.setWindowTitle(QString::fromStdString(m_frame.caption()));
      return true;
    case ScriptOp::Screenshot: {
      // A screenshot shows the pages as drawn now, whatever they marked.
      m_frame.invalidateAll();
      QWidget* modal = QApplication::activeModalWidget();
      // The modal box is grabbed when one is open, else the whole main window.
      const QPixmap shot = (modal ? modal : static_cast<QWidget*>(&m_window))->grab();
      const QString file = QString::fromStdString(step.text);
      const QFileInfo info(file);
      // The target file's folder is created first, so a path into a new folder does not fail the
      // save.
      QDir().mkpath(info.absolutePath());
      if (!shot.save(file, "PNG")) {
        fail(step, "cannot write " + file);
        return false;
      }
      // The absolute path is printed so the caller can find the file whatever the working folder.
      std::fprintf(m_out, "screenshot %s\n", info.absoluteFilePath().toUtf8().constData());
      return true;
    }
    case ScriptOp::Dump:
      dump();
      return true;
    case ScriptOp::Quit:
      // Quit's status is step.a; done marks the run finished, so the runNext queued before this
      // step returns at once.
      done(static_cast<int>(step.a));
      return false;
    case ScriptOp::WaitConnected:
    case ScriptOp::WaitDisconnected:
      // connectionState has no value when the terminal has no quote connection at all, in which
      // case the wait could never end.
      if (!m_frame.connectionState()) {
        fail(step, "this terminal has no quote connection to wait for");
        return false;
      }
      startWait(step);
      return true;
    case ScriptOp::PrintPdf: {
      const QString file = QString::fromStdString(step.text);
      // A printer that was never set fails the same way as one that could not write the file.
      if (!m_printPdf || !m_printPdf(file)) {
        fail(step, "cannot print the page to " + file);
        return false;
      }
      std::fprintf(m_out, "print-pdf %s\n", QFileInfo(file).absoluteFilePath().toUtf8().constData());
      return true;
    }
    case ScriptOp::SaveScreen:
    case ScriptOp::LoadScreen: {
      const bool save = step.op == ScriptOp::SaveScreen;
      // The path is made absolute against the current working folder, so the error message names
      // the full path.
      const std::filesystem::path file = std::filesystem::absolute(step.text);
      if (!(save ? m_frame.saveScreen(file) : m_frame.loadScreen(file))) {
        fail(step, QString("cannot %1 the screen file %2").arg(save ? "save" : "load", QString::fromStdString(file.string())));
        return false;
      }
      // A saved or loaded screen can change the pages and the caption, so every page is redrawn
      // and the title refreshed.
      m_frame.invalidateAll();
      m_window.setWindowTitle(QString::fromStdString(m_frame.caption()));
      return true;
    }
    case ScriptOp::TradeLogin: {
      if (!m_trade.login) {
        fail(step, "this terminal cannot trade");
        return false;
      }
      // A non-empty reply is the reason for refusal; an empty one only means the login started,
      // which wait-trade-logged-in then waits for.
      const std::string refused = m_trade.login(step.text, step.secret);
      if (!refused.empty()) {
        fail(step, "trade login refused: " + QString::fromStdString(refused));
        return false;
      }
      return true;
    }
    case ScriptOp::WaitTradeLoggedIn:
      if (!m_trade.loggedIn) {
        fail(step, "this terminal cannot trade");
        return false;
      }
      startWait(step);
      return true;
    case ScriptOp::TradeOrder:
    case ScriptOp::TradeCancel: {
      const bool order = step.op == ScriptOp::TradeOrder;
      if (order ? !m_trade.order : !m_trade.cancel) {
        fail(step, "this terminal cannot trade");
        return false;
      }
      // For a cancel, step.a is the order's local number, or -1 for the account's newest order.
      const std::string refused = order ? m_trade.order(step.text, step.order) : m_trade.cancel(step.text, step.a);
      if (!refused.empty()) {
        fail(step, QString(order ? "trade order refused: " : "trade cancel refused: ") + QString::fromStdString(refused));
        return false;
      }
      return true;
    }
    case ScriptOp::WaitTradeOrders:
      if (!m_trade.ordersSettled) {
        fail(step, "this terminal cannot trade");
        return false;
      }
      startWait(step);
      return true;
  }
  // Reached only for an op value that none of the cases above matches.
  return true;
}

void ScriptRunner::startWait(const ScriptStep& step) {
  // The stored pointer into m_steps stays valid because the vector is not changed while the run
  // goes on.
  m_waiting = &step;
  // step.a is in seconds: a wait of 30 gives up 30 000 ms from now.
  m_waitDeadline = QDateTime::currentMSecsSinceEpoch() + step.a * 1000;
  m_waitTimer.start();
  // Polling once at once lets a condition that already holds move on without waiting for the first
  // timer tick.
  pollWait();
}

void ScriptRunner::pollWait() {
  if (!m_waiting || m_finished) return;
  if (m_waiting->op == ScriptOp::WaitTradeOrders) {
    std::string why;
    const ScriptStep& step = *m_waiting;
    // step.b is the number of orders the book must reach.
    if (m_trade.ordersSettled(step.b, why)) {
      m_waiting = nullptr;
      m_waitTimer.stop();
      // m_waiting is cleared and the timer stopped before the next step is queued, so no later
      // tick can end this wait a second time.
      QTimer::singleShot(0, this, &ScriptRunner::runNext);
    } else if (QDateTime::currentMSecsSinceEpoch() >= m_waitDeadline) {
      m_waiting = nullptr;
      fail(step, QString("trade orders not settled after %1 s: ").arg(step.a) + QString::fromStdString(why));
    }
    return;
  }
  if (m_waiting->op == ScriptOp::WaitTradeLoggedIn) {
    std::string why;
    const auto state = m_trade.loggedIn(why);
    const ScriptStep& step = *m_waiting;
    // The login hook has three results: no value keeps polling, true moves on, and false fails at
    // once with the hook's reason, even before the deadline.
    if (state && *state) {
      m_waiting = nullptr;
      m_waitTimer.stop();
      QTimer::singleShot(0, this, &ScriptRunner::runNext);
    } else if (state) {
      m_waiting = nullptr;
      fail(step, "trade login failed: " + QString::fromStdString(why));
    } else if (QDateTime::currentMSecsSinceEpoch() >= m_waitDeadline) {
      m_waiting = nullptr;
      fail(step, QString("trade accounts not logged in after %1 s").arg(step.a));
    }
    return;
  }
  // WaitConnected wants a true state and WaitDisconnected a false one; a state with no value just
  // keeps polling until the deadline.
  const bool want = m_waiting->op == ScriptOp::WaitConnected;
  const auto state = m_frame.connectionState();
  if (state && *state == want) {
    m_waiting = nullptr;
    m_waitTimer.stop();
    QTimer::singleShot(0, this, &ScriptRunner::runNext);
    return;
  }
  if (QDateTime::currentMSecsSinceEpoch() >= m_waitDeadline) {
    // The step is taken as a reference before m_waiting is cleared, so fail can still report its
    // line.
    const ScriptStep& step = *m_waiting;
    m_waiting = nullptr;
    fail(step, QString("still %1 after %2 s").arg(want ? "not connected" : "connected").arg(step.a));
  }
}

}  // namespace qz
