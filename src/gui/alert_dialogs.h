#pragma once
// The windows of the price alerts and user blocks over their core models: the alert settings
// dialog ("预警设置"), the alert window ("预警列表", modeless) and the block set-up dialog
// ("板块设定"). Instruments are picked as in the code finder: typed code or letters list the
// matching instruments, Enter or a double click takes one.
#include <QDialog>
#include <functional>

class QLineEdit;
class QListWidget;
class QTableWidget;
class QComboBox;

namespace qz {

class AlertSettingsModel;
class BlockSetupModel;
class CodeTables;
class PriceAlerts;
struct CodeRef;

// A code line and the instruments matching it; `picked` gets the chosen one.
class InstrumentPicker : public QWidget {
 public:
  InstrumentPicker(const CodeTables* tables, std::function<void(const CodeRef&)> picked, QWidget* parent);

 private:
  void search(const QString& text);
  void choose();

  const CodeTables* m_tables;
  std::function<void(const CodeRef&)> m_picked;
  QLineEdit* m_code;
  QListWidget* m_matches;
};

bool runAlertSettingsDialog(AlertSettingsModel& model, const CodeTables* tables, QWidget* parent);
void runBlockSetupDialog(BlockSetupModel& model, const CodeTables* tables, QWidget* parent);

class AlertWindow : public QDialog {
 public:
  AlertWindow(PriceAlerts& alerts, QWidget* parent);
  // Follows the alerts' rows and shown state.
  void refresh();

 private:
  PriceAlerts& m_alerts;
  QTableWidget* m_table;
};

}  // namespace qz
