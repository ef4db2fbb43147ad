#pragma once
// "指标公式编辑器": the Qt window over FormerEditorModel. The model holds the rules (ranges, the
// test button, what OK writes); this window only shows its fields and hands them back.
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

namespace qz {

class FormerConfig;
class FormerEditorModel;
class FormulaFunctionCatalogue;
class HostServices;

class FormulaEditorDialog : public QDialog {
  Q_OBJECT
 public:
  FormulaEditorDialog(FormerEditorModel& model, const FormerConfig& config, const FormulaFunctionCatalogue& functions,
                      HostServices& host, QWidget* parent = nullptr);

  // OK: the fields go to the model, which saves; the window stays open when saving fails.
  void accept() override;

 private:
  void loadFields();
  void storeFields();
  void testFormula();
  void insertFunction();
  void editNote();
  void showReport();
  void updateDisplayControls();

  FormerEditorModel& m_model;
  const FormerConfig& m_config;
  const FormulaFunctionCatalogue& m_functions;
  HostServices& m_host;
  QLineEdit* m_name;
  QLineEdit* m_description;
  QComboBox* m_type;
  QCheckBox* m_guarded;
  QTableWidget* m_params;
  QGroupBox* m_display;
  QButtonGroup* m_overlay;
  QCheckBox* m_inverted;
  QLineEdit* m_decimals;
  QLineEdit* m_lines;
  QLineEdit* m_yBounds;
  QPlainTextEdit* m_source;
  QLabel* m_hint;
  QPlainTextEdit* m_report;
};

}  // namespace qz
