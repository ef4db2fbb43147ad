/*
 * Builds the main window around a CMainFrame. The page widget fills the centre, and the status bar
 * panes, the menu bar and the drawing toolbar are made from the frame's models. Menu commands go
 * back to the frame's onCommand. The frame reaches the window through the callbacks registered in
 * the constructor, for repaint, status bar visibility and closing. Status texts are routed by pane
 * id either to an IndexPane or to a plain label.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QStatusBar>

#include "app/main_frame.h"
#include "app/app_constants.h"
#include "gui/drawing_toolbar.h"
#include "gui/index_pane.h"
#include "gui/page_widget.h"

namespace qz {

MainWindow::MainWindow(CMainFrame& frame, QWidget* parent) : QMainWindow(parent), m_frame(frame) {
  m_page = new PageWidget(frame, this);
  setCentralWidget(m_page);
  for (const StatusPane& pane : frame.statusPanes()) {
    // Ids within the index range get an IndexPane instead of a label; those panes take their text
    // as std::string.
    if (pane.id >= kPaneIndexFirst && pane.id <= kPaneIndexLast) {
      auto* index = new IndexPane(this);
      index->setObjectName(QString("pane%1").arg(pane.id));
      index->setPaneText(pane.text);
      statusBar()->addPermanentWidget(index);
      m_indexPanes[pane.id] = index;
      continue;
    }
    auto* label = new QLabel(QString::fromStdString(pane.text), this);
    label->setObjectName(QString("pane%1").arg(pane.id));
    // A pane with a width is a permanent widget on the right, kept at that minimum width; a width
    // of 0 or less makes a normal widget stretched over the free space.
    if (pane.width > 0) {
      label->setMinimumWidth(pane.width);
      statusBar()->addPermanentWidget(label);
    } else {
      statusBar()->addWidget(label, 1);
    }
    m_panes[pane.id] = label;
  }
  // The drawing tools' bar: hidden until shown from the chart menu.
  m_drawBar = new DrawingToolBar(frame, this);
  m_drawBar->setAfterCommand([this] {
    m_frame.invalidateAll();
    m_page->update();
  });
  addToolBar(Qt::TopToolBarArea, m_drawBar);
  m_drawBar->hide();
  rebuildMenus();
  setWindowTitle(QString::fromStdString(frame.caption()));
  resize(1280, 800);
  frame.setStatusBarToggle([this](bool visible) { statusBar()->setVisible(visible); });
  // Pages change by keys and clicks too: the caption follows the active page.
  frame.setRepaintRequest([this] {
    m_page->update();
    m_drawBar->refresh();
    setWindowTitle(QString::fromStdString(m_frame.caption()));
  });
  frame.setCloseRequest([this] { close(); });
  m_page->setFocus();
}

void MainWindow::rebuildMenus() {
  // Clearing both lets rebuildMenus run again after the model changes, so updateActions never
  // touches the previous actions.
  menuBar()->clear();
  m_actions.clear();
  // Held in a std::function captured by reference so that the lambda can call itself for nested
  // submenus.
  std::function<void(QMenu*, const MenuEntry&)> fill = [&](QMenu* menu, const MenuEntry& entry) {
    for (const MenuEntry& child : entry.children) {
      if (child.separator) {
        menu->addSeparator();
      } else if (!child.children.empty()) {
        fill(menu->addMenu(QString::fromStdString(child.text)), child);
      } else {
        // A key after a tab ("打印(&P)...\tCtrl+P") is the entry's shortcut; Qt shows it there itself.
        const QString text = QString::fromStdString(child.text);
        const qsizetype tab = text.indexOf('\t');
        QAction* action = menu->addAction(tab < 0 ? text : text.left(tab));
        if (tab >= 0) action->setShortcut(QKeySequence(text.mid(tab + 1)));
        action->setCheckable(child.checkable);
        const uint32_t command = child.command;
        // Each trigger runs the command, then refreshes the caption and repaints, since a command
        // may switch the active page.
        connect(action, &QAction::triggered, this, [this, command] {
          m_frame.onCommand(command);
          setWindowTitle(QString::fromStdString(m_frame.caption()));
          m_frame.invalidateAll();
          m_page->update();
        });
        // Keyed by command id so updateActions can ask the frame for each action's state.
        m_actions[command] = action;
      }
    }
  };
  for (const MenuEntry& top : m_frame.menuBar().menus()) {
    QMenu* menu = menuBar()->addMenu(QString::fromStdString(top.text));
    // Enabled and checked states are refreshed each time a menu opens rather than being tracked.
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::updateActions);
    fill(menu, top);
    // The toolbar's own show/hide toggle is appended to the chart menu; it is skipped while
    // m_drawBar is null.
    if (top.text == "图表(&C)" && m_drawBar) menu->addAction(m_drawBar->toggleViewAction());
  }
  updateActions();
}

void MainWindow::updateActions() {
  for (auto& [command, action] : m_actions) {
    const CommandState s = m_frame.commandState(command);
    action->setEnabled(s.enabled);
    // Only checkable entries take the checked flag.
    if (action->isCheckable()) action->setChecked(s.checked);
  }
}

void MainWindow::setStatusText(int paneId, const QString& text) {
  // Index panes are looked up first; an id found in neither map is ignored.
  if (auto index = m_indexPanes.find(paneId); index != m_indexPanes.end()) {
    index->second->setPaneText(text.toStdString());
    return;
  }
  auto it = m_panes.find(paneId);
  if (it != m_panes.end()) it->second->setText(text);
}

QString MainWindow::statusText(int paneId) const {
  if (auto index = m_indexPanes.find(paneId); index != m_indexPanes.end())
    return QString::fromStdString(index->second->paneText());
  auto it = m_panes.find(paneId);
  // An unknown id gives an empty string.
  return it == m_panes.end() ? QString() : it->second->text();
}

void MainWindow::bringToFront() {
  // A minimized window is restored first, because raising and activating alone would leave it
  // minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The frame is told first, and the close is always accepted here.
  m_frame.close();
  event->accept();
}

}  // namespace qz
