#pragma once
// The chart's dialogs in Qt: the selection, parameter/colour and chart data dialogs over their
// models.
#include <QPointer>
#include <QWidget>

#include "chartview/chart_dialogs.h"

namespace qz {

class QtChartDialogs : public ChartDialogs {
 public:
  void setParentWindow(QWidget* parent) { m_parent = parent; }

  std::optional<size_t> runIndicatorSelect(const IndicatorSelectModel& model, HostServices& host) override;
  bool runIndicatorParams(IndicatorParamModel& model, HostServices& host) override;
  void runChartData(const ChartDataModel& model, HostServices& host) override;

 private:
  QPointer<QWidget> m_parent;
};

}  // namespace qz
