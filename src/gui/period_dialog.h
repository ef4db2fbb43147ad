#pragma once
// The Qt dialog "自定义周期设置" over PeriodDialogModel: a spin box per custom value (days and
// seconds shown but disabled) and the note under them.
#include <QDialog>
#include <QPointer>
#include <array>

#include "app/period_settings.h"

class QSpinBox;

namespace qz {

class PeriodDialogModel;

class PeriodDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PeriodDialog(PeriodDialogModel& model, QWidget* parent = nullptr);

  // Copies the fields into the model; a value the model refuses keeps the dialog open.
  void accept() override;

 private:
  PeriodDialogModel& m_model;
  std::array<QSpinBox*, 3> m_fields{};
};

class QtPeriodDialogs : public PeriodDialogs {
 public:
  void setParentWindow(QWidget* parent) { m_parent = parent; }
  bool runPeriodDialog(PeriodDialogModel& model) override;

 private:
  QPointer<QWidget> m_parent;
};

}  // namespace qz
