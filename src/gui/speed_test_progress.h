#pragma once
// The progress window of "找最快主站": the text "正在找最快主站, 请稍候..." and a bar that
// follows the speed test's progress, read every 50 ms (the worker only updates a number).
#include <QDialog>
#include <QTimer>
#include <functional>

class QProgressBar;

namespace qz {

class SpeedTestProgressWindow : public QDialog {
  Q_OBJECT
 public:
  // `progress` gives 0..1 and is called on the UI thread.
  SpeedTestProgressWindow(QWidget* parent, std::function<double()> progress);

 protected:
  void reject() override {}  // closed by the end of the test, not by Esc

 private:
  void refresh();

  std::function<double()> m_progress;
  QProgressBar* m_bar;
  QTimer m_timer;
};

}  // namespace qz
