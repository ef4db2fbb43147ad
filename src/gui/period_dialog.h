#pragma once
// The Qt dialog "自定义周期设置" over PeriodDialogModel: a spin box per custom value (days and
// seconds shown but disabled) and the note under them.
#include <QDialog>
#include <QPointer>
#include <array>

#include "app/period_settings.h"

class QSpinBox;

namespace qz {

class HostServices;
class PeriodDialogModel;

class PeriodDialog : public QDialog {
  Q_OBJECT
 public:
  // A value out of range is reported through `host`.
  PeriodDialog(PeriodDialogModel& model, HostServices& host, QWidget* parent = nullptr);

  // Copies the fields into the model; a value the model refuses keeps the dialog open.
  void accept() override;
  // The spin box of a field (in the order of the model's rows).
  QSpinBox* field(size_t i) const { return m_fields[i]; }

 private:
  PeriodDialogModel& m_model;
  HostServices& m_host;
  std::array<QSpinBox*, 3> m_fields{};
};

class QtPeriodDialogs : public PeriodDialogs {
 public:
  explicit QtPeriodDialogs(HostServices& host) : m_host(host) {}
  void setParentWindow(QWidget* parent) { m_parent = parent; }
  bool runPeriodDialog(PeriodDialogModel& model) override;

 private:
  HostServices& m_host;
  QPointer<QWidget> m_parent;
};

}  // namespace qz
