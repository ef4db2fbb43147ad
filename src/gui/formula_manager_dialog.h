#pragma once
// "指标公式管理器" (and the selection dialogs "选择公式指标 ", "选择复合字段 "): the Qt window over
// FormerManagerModel, with the category tree on the left and the formulas of the chosen category
// on the right. QtFormulaDialogs gives the main frame this window and the editor.
#include <QDialog>
#include <QPointer>
#include <optional>

#include "app/formula_dialogs.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qz {

class FormulaManagerDialog : public QDialog {
  Q_OBJECT
 public:
  FormulaManagerDialog(FormerManagerModel& model, const FormerConfig& config, const FormulaFunctionCatalogue& functions,
                       HostServices& host, QWidget* parent = nullptr);

  // The row picked with OK in a selection mode.
  const std::optional<FormerListRow>& picked() const { return m_picked; }

 private:
  void fillTree();
  void fillList();
  std::optional<FormerListRow> currentRow() const;
  int currentType() const;
  void newFormula();
  void editFormula();
  void deleteFormula();
  void importFormulas();
  void exportFormulas();
  void pick();

  FormerManagerModel& m_model;
  const FormerConfig& m_config;
  const FormulaFunctionCatalogue& m_functions;
  HostServices& m_host;
  QTreeWidget* m_tree;
  QTreeWidget* m_list;
  std::vector<FormerTreeNode> m_nodes;
  std::vector<FormerListRow> m_rows;
  std::optional<FormerListRow> m_picked;
};

class QtFormulaDialogs : public FormulaDialogs {
 public:
  explicit QtFormulaDialogs(HostServices& host) : m_host(host) {}
  void setParentWindow(QWidget* parent) { m_parent = parent; }

  bool runEditor(FormerEditorModel& editor, const FormerConfig& config, const FormulaFunctionCatalogue& functions) override;
  std::optional<FormerListRow> runManager(FormerManagerModel& manager, const FormerConfig& config,
                                          const FormulaFunctionCatalogue& functions) override;
  std::optional<CompoundLine> chooseCompoundLine(const std::string& formula, const std::vector<std::string>& lines) override;
  bool runCompoundLinks(CompoundLinkModel& model) override;

 private:
  HostServices& m_host;
  QPointer<QWidget> m_parent;
};

}  // namespace qz
