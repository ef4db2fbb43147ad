#pragma once
// The page area: paints the main frame's pages through QtCanvas into a backing image (so XOR
// cursors work) and passes keys and mouse input to the frame. The image is kept between paints:
// when the frame names only parts that changed (a chart's live quote), just those are drawn again.
#include <QImage>
#include <QWidget>

namespace qz {

class CMainFrame;

class PageWidget : public QWidget {
  Q_OBJECT
 public:
  PageWidget(CMainFrame& frame, QWidget* parent = nullptr);

  // Brings the backing image up to date (what changed since the last paint) and returns it.
  const QImage& renderPage();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void sendMouse(QMouseEvent* event, int action);

  CMainFrame& m_frame;
  QImage m_backing;
};

}  // namespace qz
