/*
 * Draws one pane of the index bar. indexPaneSegments splits the text into segments, and each is
 * drawn left to right in the system colour its colourId names, over system colour 1. sizeHint
 * measures the same segments with the same spacing, so the size it asks for matches what is
 * painted.
 */
#include "gui/index_pane.h"

#include <QPainter>
#include <algorithm>

#include "app/index_pane_text.h"
#include "app/sys_control.h"

namespace qz {

namespace {
QColor qcolour(Colour c) {
  // The colour goes through shownColour before it is split into channels.
  const Colour shown = shownColour(c);
  return QColor(redOf(shown), greenOf(shown), blueOf(shown));
}
}  // namespace

IndexPane::IndexPane(QWidget* parent) : QWidget(parent) { setMinimumWidth(170); }

void IndexPane::setPaneText(const std::string& text) {
  if (text == m_text) return;
  // Measures the width before and after the change; the minimum width is only ever raised.
  const int before = sizeHint().width();
  m_text = text;
  // Grow to fit the values (never shrink while the market moves, so the bar does not jitter).
  if (sizeHint().width() > before) {
    setMinimumWidth(sizeHint().width());
    updateGeometry();
  }
  update();
}

QSize IndexPane::sizeHint() const {
  int width = 8;
  for (const PaneSegment& s : indexPaneSegments(m_text))
    width += fontMetrics().horizontalAdvance(QString::fromStdString(s.text)) + fontMetrics().horizontalAdvance(' ');
  // Width is 8 px of margin plus each segment and one space after it, and never less than the
  // minimum width.
  return QSize(std::max(width, minimumWidth()), fontMetrics().height() + 4);
}

void IndexPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const CSysControl& sys = CSysControl::instance();
  painter.fillRect(rect(), qcolour(sys.colour(1)));
  int x = 4;
  // Centres the text. Example: height 20, ascent 12 and descent 3 give a baseline at 14.
  const int baseline = (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2;
  for (const PaneSegment& s : indexPaneSegments(m_text)) {
    const QString text = QString::fromStdString(s.text);
    painter.setPen(qcolour(sys.colour(s.colourId)));
    painter.drawText(x, baseline, text);
    x += fontMetrics().horizontalAdvance(text) + fontMetrics().horizontalAdvance(' ');
  }
}

}  // namespace qz
