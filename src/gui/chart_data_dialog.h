#pragma once
// "查看图表数据": the chart's bars and indicator values in a table, newest at the bottom, with
// "保存" writing the export file through the model.
#include <QDialog>

class QTableWidget;

namespace qz {

class ChartDataModel;
class HostServices;

class ChartDataDialog : public QDialog {
  Q_OBJECT
 public:
  ChartDataDialog(const ChartDataModel& model, HostServices& host, QWidget* parent = nullptr);

 private:
  const ChartDataModel& m_model;
  HostServices& m_host;
  QTableWidget* m_table;
};

}  // namespace qz
