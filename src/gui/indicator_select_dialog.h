#pragma once
// "选择公式指标 ": the category tree on the left, the formulas of the chosen category with
// "名称", "类型", "描述" on the right; double-click or OK picks one.
#include <QDialog>

#include <optional>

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

  const IndicatorSelectModel& m_model;
  QTreeWidget* m_tree;
  QTableWidget* m_list;
  std::optional<size_t> m_picked;
};

}  // namespace qz
