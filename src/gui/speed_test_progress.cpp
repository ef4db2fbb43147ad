/*
 * Shows a non-modal dialog with a fixed text and a progress bar, and a timer owned by the dialog
 * polls the progress callback every 50 ms, so the worker never touches the widget.
 */
#include "gui/speed_test_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "quote/login_dialog.h"

namespace qz {

SpeedTestProgressWindow::SpeedTestProgressWindow(QWidget* parent, std::function<double()> progress)
    : QDialog(parent), m_progress(std::move(progress)) {
  setObjectName("SpeedTestProgress");
  setWindowTitle(QString::fromUtf8("找最快主站"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QString::fromUtf8(kSpeedTestProgressText), this);
  text->setTextFormat(Qt::PlainText);
  text->setMinimumWidth(280);
  m_bar = new QProgressBar(this);
  // Range 0..1000 maps progress 0..1 in steps of a tenth of a percent.
  m_bar->setRange(0, 1000);
  m_bar->setTextVisible(false);
  layout->addWidget(text);
  layout->addWidget(m_bar);
  connect(&m_timer, &QTimer::timeout, this, &SpeedTestProgressWindow::refresh);
  m_timer.start(50);
  refresh();
}

void SpeedTestProgressWindow::refresh() {
  // Progress 0.4567 becomes 456 after truncation.
  if (m_progress) m_bar->setValue(static_cast<int>(m_progress() * 1000));
}

}  // namespace qz
