#pragma once
// "复合字段关联设置": the Qt window over CompoundLinkModel (the association list, the four
// instrument rows with their series choice, the field list), and the small window that picks a
// formula's output line and decimals after "选择复合字段 ".
#include <QDialog>
#include <array>
#include <optional>

#include "app/formula_compound_links.h"
#include "app/formula_dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace qz {

class CompoundLinksDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompoundLinksDialog(CompoundLinkModel& model, QWidget* parent = nullptr);

  bool saved() const { return m_saved; }

 private:
  void refresh();
  void editParameters(int field);

  CompoundLinkModel& m_model;
  QTreeWidget* m_list;
  QTreeWidget* m_fields;
  QLabel* m_caption;
  std::array<QLineEdit*, kCompoundSlots> m_codes{};
  std::array<QLabel*, kCompoundSlots> m_names{};
  std::array<QComboBox*, kCompoundSlots> m_selectors{};
  bool m_saved = false;
};

// The output line (one of `lines`) and the decimals text of a picked formula.
std::optional<FormulaDialogs::CompoundLine> chooseCompoundLineDialog(const std::string& formula,
                                                                      const std::vector<std::string>& lines,
                                                                      QWidget* parent);

}  // namespace qz
