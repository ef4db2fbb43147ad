/*
 * Builds a hidden toolbar with one action per drawing command. Each action sends its command to
 * the main frame, refreshes the enabled and checked states from the frame's commandState, then
 * calls the optional after-command hook. The tool range and the delete-all and hide/show actions
 * are checkable; stop and settings are not.
 */
#include "gui/drawing_toolbar.h"

#include <QAction>

#include "app/main_frame.h"
#include "chartview/draw_figure.h"

namespace qz {

DrawingToolBar::DrawingToolBar(CMainFrame& frame, QWidget* parent) : QToolBar("画线工具", parent), m_frame(frame) {
  setObjectName("drawingTools");
  toggleViewAction()->setText("画线工具栏");
  const auto add = [this](uint32_t command, bool checkable) {
    QAction* action = addAction(QString::fromUtf8(drawCommandText(command).data(), static_cast<qsizetype>(drawCommandText(command).size())));
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, command] {
      m_frame.onCommand(command);
      refresh();
      if (m_after) m_after();
    });
    m_actions[command] = action;
  };
  add(draw_cmd::kStop, false);
  addSeparator();
  // Every command number from kFirstTool to kLastTool, both ends included, gets a checkable
  // button.
  for (uint32_t c = draw_cmd::kFirstTool; c <= draw_cmd::kLastTool; ++c) add(c, true);
  addSeparator();
  add(draw_cmd::kDeleteAll, true);
  add(draw_cmd::kHideShow, true);
  add(draw_cmd::kSettings, false);
  // refresh skips a hidden bar, so the states are caught up each time the bar becomes visible.
  connect(this, &QToolBar::visibilityChanged, this, [this](bool visible) {
    if (visible) refresh();
  });
  hide();
}

void DrawingToolBar::refresh() {
  if (!isVisible()) return;
  for (auto& [command, action] : m_actions) {
    const CommandState s = m_frame.commandState(command);
    action->setEnabled(s.enabled);
    // Only checkable actions take the frame's checked state.
    if (action->isCheckable()) action->setChecked(s.checked);
  }
}

}  // namespace qz
