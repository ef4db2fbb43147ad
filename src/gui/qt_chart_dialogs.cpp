/*
 * Shows each chart dialog modally over its model, under the window given by setParentWindow. A
 * rejected or closed dialog gives no choice, false or nothing.
 */
#include "gui/qt_chart_dialogs.h"

#include "gui/chart_data_dialog.h"
#include "gui/indicator_param_dialog.h"
#include "gui/indicator_select_dialog.h"

namespace qz {

std::optional<size_t> QtChartDialogs::runIndicatorSelect(const IndicatorSelectModel& model, HostServices& host) {
  (void)host;
  IndicatorSelectDialog dialog(model, m_parent);
  // Any result other than Accepted, including the window's close box, means nothing was picked.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.picked();
}

bool QtChartDialogs::runIndicatorParams(IndicatorParamModel& model, HostServices& host) {
  IndicatorParamDialog dialog(model, host, m_parent);
  return dialog.exec() == QDialog::Accepted;
}

void QtChartDialogs::runChartData(const ChartDataModel& model, HostServices& host) {
  ChartDataDialog dialog(model, host, m_parent);
  dialog.exec();
}

}  // namespace qz
