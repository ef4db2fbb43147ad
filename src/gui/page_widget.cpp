/*
 * Connects the main frame's pages to a Qt widget. Painting goes through renderPage, which redraws
 * only the areas the frame reports into a kept backing image and then copies the exposed part onto
 * the widget. Keys, clicks and wheel turns are turned into the frame's own events, after the whole
 * page is marked for redrawing when the input may change more than the frame reports. A resize
 * passes the new page rectangle to the frame.
 */
#include "gui/page_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/main_frame.h"
#include "gui/key_map.h"
#include "gui/qt_canvas.h"

namespace qz {

PageWidget::PageWidget(CMainFrame& frame, QWidget* parent) : QWidget(parent), m_frame(frame) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // paintEvent covers every exposed pixel from the backing image, so Qt need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(320, 200);
}

const QImage& PageWidget::renderPage() {
  // One backing image for the life of the widget, made anew only when the size changes: pages
  // repaint after every quote push.
  std::vector<Rect> areas = m_frame.takeDirtyAreas();
  // A new image has undefined contents, so after a resize the whole widget is redrawn, whatever
  // areas the frame reported.
  if (m_backing.size() != size()) {
    m_backing = QImage(size(), QImage::Format_RGB32);
    areas = {Rect{0, 0, width(), height()}};
  }
  if (areas.empty()) return m_backing;
  QPainter painter(&m_backing);
  QtCanvas canvas(painter);
  for (const Rect& area : areas) {
    // Each area gets its own saved state and clip: the page is drawn once per area, but only
    // pixels inside that area are cleared to black and repainted, e.g. two dirty areas mean two
    // drawPage calls.
    CanvasStateSaver saver(canvas);
    canvas.pushClip(area);
    canvas.fillRect(area, rgb(0, 0, 0));
    m_frame.drawPage(canvas);
  }
  return m_backing;
}

void PageWidget::paintEvent(QPaintEvent* event) {
  const QImage& image = renderPage();
  QPainter painter(this);
  const QRect shown = event->rect();
  // Source and target share coordinates, so only the exposed rectangle is copied.
  painter.drawImage(shown, image, shown);
}

void PageWidget::resizeEvent(QResizeEvent*) { m_frame.setPageRect(Rect{0, 0, width(), height()}); }

void PageWidget::keyPressEvent(QKeyEvent* event) {
  const uint32_t mods = modifiersFromQt(event->modifiers());
  // A mapped key the frame handles redraws the whole page; otherwise printable text is tried as
  // character input, and unhandled keys go to QWidget's default handling.
  if (auto code = keyCodeFromQt(event->key()); code && m_frame.keyDown(*code, mods)) {
    m_frame.invalidateAll();
    update();
    return;
  }
  const QString text = event->text();
  // isPrint keeps out keys such as Enter or Escape, which also arrive with control characters as
  // text.
  if (!text.isEmpty() && text.at(0).isPrint() && m_frame.charInput(text.toStdString())) {
    m_frame.invalidateAll();
    update();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Tab belongs to the pages (it switches between their parts), not to Qt's focus chain.
bool PageWidget::focusNextPrevChild(bool) { return false; }

void PageWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // There may be no active view, in which case only Qt's handling runs.
  if (CView* v = m_frame.activeView()) v->onFocus();
}

void PageWidget::sendMouse(QMouseEvent* event, int action) {
  MouseEvent e;
  e.action = static_cast<MouseAction>(action);
  switch (event->button()) {
    case Qt::LeftButton: e.button = MouseButton::Left; break;
    case Qt::RightButton: e.button = MouseButton::Right; break;
    case Qt::MiddleButton: e.button = MouseButton::Middle; break;
    default: e.button = MouseButton::None; break;
  }
  const QPoint p = event->position().toPoint();
  e.pos = Point{p.x(), p.y()};
  e.modifiers = modifiersFromQt(event->modifiers());
  // A click may change anything on the page; a move only what its page marks.
  if (e.action != MouseAction::Move) m_frame.invalidateAll();
  m_frame.mouse(e);
}

void PageWidget::mousePressEvent(QMouseEvent* event) {
  // A click takes the keyboard focus so that following keys reach the page.
  setFocus(Qt::MouseFocusReason);
  sendMouse(event, static_cast<int>(MouseAction::Down));
}
void PageWidget::mouseReleaseEvent(QMouseEvent* event) { sendMouse(event, static_cast<int>(MouseAction::Up)); }
void PageWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  sendMouse(event, static_cast<int>(MouseAction::DoubleClick));
}
void PageWidget::mouseMoveEvent(QMouseEvent* event) {
  sendMouse(event, static_cast<int>(MouseAction::Move));
  // Over a bar between panes the pointer shows which way the bar moves.
  const QPoint p = event->position().toPoint();
  // The cursor is chosen after the frame has handled the move.
  switch (m_frame.cursorAt(Point{p.x(), p.y()})) {
    case PaneCursor::ColumnBar: setCursor(Qt::SplitHCursor); break;
    case PaneCursor::RowBar: setCursor(Qt::SplitVCursor); break;
    case PaneCursor::Arrow: unsetCursor(); break;
  }
}

void PageWidget::wheelEvent(QWheelEvent* event) {
  MouseEvent e;
  e.action = MouseAction::Wheel;
  const QPoint p = event->position().toPoint();
  e.pos = Point{p.x(), p.y()};
  // Qt gives the vertical wheel turn in eighths of a degree, 120 for a usual notch.
  e.wheelDelta = event->angleDelta().y();
  e.modifiers = modifiersFromQt(event->modifiers());
  m_frame.invalidateAll();
  m_frame.mouse(e);
}

}  // namespace qz
