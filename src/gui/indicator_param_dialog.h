#pragma once
// "参数设置,颜色设置" of a chart indicator: one row per parameter (name, value within its range,
// range and note), one row per line with its colour (double-click asks the host's colour
// chooser), "缺省" for the defaults and, for MIKE, "帮助" with its explanation.
#include <QDialog>

#include <vector>

class QAbstractSpinBox;
class QTableWidget;

namespace qz {

class HostServices;
class IndicatorParamModel;

class IndicatorParamDialog : public QDialog {
  Q_OBJECT
 public:
  IndicatorParamDialog(IndicatorParamModel& model, HostServices& host, QWidget* parent = nullptr);
  void accept() override;

 private:
  void fillLines();
  void showValues();

  IndicatorParamModel& m_model;
  HostServices& m_host;
  std::vector<QAbstractSpinBox*> m_fields;
  QTableWidget* m_lines = nullptr;
};

}  // namespace qz
