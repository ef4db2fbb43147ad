#pragma once
// The main window: menu bar and status bar built from the main frame's models, the page area in
// the middle.
#include <QLabel>
#include <QMainWindow>
#include <map>

namespace qz {

class CMainFrame;
class DrawingToolBar;
class IndexPane;
class PageWidget;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(CMainFrame& frame, QWidget* parent = nullptr);

  PageWidget* pageWidget() const { return m_page; }
  void setStatusText(int paneId, const QString& text);
  QString statusText(int paneId) const;
  // Rebuilds the menu bar from the frame's model (after components changed it).
  void rebuildMenus();
  void bringToFront();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void updateActions();

  CMainFrame& m_frame;
  PageWidget* m_page;
  std::map<int, QLabel*> m_panes;
  std::map<int, IndexPane*> m_indexPanes;
  std::map<uint32_t, QAction*> m_actions;
  DrawingToolBar* m_drawBar = nullptr;
};

}  // namespace qz
