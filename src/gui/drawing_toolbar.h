#pragma once
// The drawing tools' bar ("画线工具"): a button per tool and the stop, delete-all, hide and
// settings commands, each run through the main frame (so the active chart takes it) and shown
// chosen or not as the frame answers. Hidden until the user shows it from the chart menu.
#include <QToolBar>
#include <functional>
#include <map>

namespace qz {

class CMainFrame;

class DrawingToolBar : public QToolBar {
  Q_OBJECT
 public:
  DrawingToolBar(CMainFrame& frame, QWidget* parent = nullptr);
  // Enabled and checked states as the frame answers them now.
  void refresh();
  // Runs after a command went to the frame (the window repaints).
  void setAfterCommand(std::function<void()> after) { m_after = std::move(after); }

 private:
  CMainFrame& m_frame;
  std::map<uint32_t, QAction*> m_actions;
  std::function<void()> m_after;
};

}  // namespace qz
