#pragma once
// "选择公式指标 ": the category tree on the left, the formulas of the chosen category with
// "名称", "类型", "描述" on the right; double-click or OK picks one, and typing a name finds it.
#include <QDialog>

#include <optional>

class QLineEdit;
class QTreeWidget;
class QTableWidget;

namespace qz {

class IndicatorSelectModel;

class IndicatorSelectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit IndicatorSelectDialog(const IndicatorSelectModel& model, QWidget* parent = nullptr);

  // The item picked (index into the model's items), set when the dialog closes with OK.
  std::optional<size_t> picked() const { return m_picked; }
  void accept() override;

 private:
  void showGroup(int group);
  // Typing a name selects the first formula (in the whole list) whose name starts with it.
  void findName(const QString& text);

  const IndicatorSelectModel& m_model;
  QTreeWidget* m_tree;
  QTableWidget* m_list;
  QLineEdit* m_name;
  std::optional<size_t> m_picked;
};

}  // namespace qz
