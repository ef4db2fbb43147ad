/*
 * Builds the formula manager window and the Qt side of FormulaDialogs. The constructor puts a
 * category tree and a formula list in a splitter, next to a column of buttons that depends on the
 * model's mode. Manage mode gets new, edit, delete, import, export, password, help and close. Any
 * other mode gets OK and cancel, and OK or a double-click picks the current row. Choosing a tree
 * node refills the list from the model. Whenever the model reports a change as done (an accepted
 * editor, a removal or an import), the whole tree is rebuilt. m_nodes and m_rows mirror what the
 * widgets show, so tree items and list rows map back to model data by index.
 */
#include "gui/formula_manager_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "former/former_editor_model.h"
#include "gui/compound_links_dialog.h"
#include "gui/formula_editor_dialog.h"
#include "platform/host_services.h"

namespace qz {

namespace {

// Passes the byte size, so embedded null bytes do not cut the text short.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString u8(const char* s) { return QString::fromUtf8(s); }

// Tree items carry the path to their node: top index, child index (-1 for a top node).
constexpr int kTopRole = Qt::UserRole;
constexpr int kChildRole = Qt::UserRole + 1;

}  // namespace

FormulaManagerDialog::FormulaManagerDialog(FormerManagerModel& model, const FormerConfig& config,
                                           const FormulaFunctionCatalogue& functions, HostServices& host, QWidget* parent)
    : QDialog(parent), m_model(model), m_config(config), m_functions(functions), m_host(host) {
  setWindowTitle(qs(model.title()));
  auto* layout = new QHBoxLayout(this);
  auto* split = new QSplitter(this);
  m_tree = new QTreeWidget(split);
  m_tree->setHeaderHidden(true);
  m_list = new QTreeWidget(split);
  m_list->setRootIsDecorated(false);
  m_list->setHeaderLabels({u8("名称"), u8("类型"), u8("描述")});
  m_list->setColumnWidth(0, 90);
  m_list->setColumnWidth(1, 150);
  split->setStretchFactor(1, 1);
  split->setSizes({170, 470});
  layout->addWidget(split, 1);

  auto* buttons = new QVBoxLayout;
  // The handler is a template parameter, so each lambda keeps its own type for connect. Buttons
  // appear in call order, so a stretch added between calls pushes the later buttons to the bottom.
  auto add = [this, buttons](const char* text, auto handler) {
    auto* b = new QPushButton(u8(text), this);
    connect(b, &QPushButton::clicked, this, handler);
    buttons->addWidget(b);
    return b;
  };
  // Only Manage mode offers commands that change formulas; the other modes only pick a row.
  if (model.mode() == FormerManagerMode::Manage) {
    add("新建", [this] { newFormula(); });
    add("修改", [this] { editFormula(); });
    add("删除", [this] { deleteFormula(); });
    add("批量导入", [this] { importFormulas(); });
    add("导出", [this] { exportFormulas(); });
    add("口令设置", [this] { m_model.setPassword(); });
    add("帮助", [this] { m_host.messageBox(FormerManagerModel::helpText(), m_model.title()); });
    buttons->addStretch(1);
    add("关闭", [this] { reject(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { editFormula(); });
  } else {
    add("确定", [this] { pick(); });
    buttons->addStretch(1);
    add("取消", [this] { reject(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { pick(); });
  }
  layout->addLayout(buttons);
  // Connected before fillTree, so the first setCurrentItem there already fills the list. fillTree
  // also calls fillList itself, which covers an empty tree where no signal fires.
  connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { fillList(); });
  fillTree();
  resize(780, 460);
}

void FormulaManagerDialog::fillTree() {
  // Rebuilds from a fresh copy of the model's nodes. Any earlier selection is lost, and the first
  // top node becomes current again.
  m_nodes = m_model.tree();
  m_tree->clear();
  for (size_t i = 0; i < m_nodes.size(); ++i) {
    auto* top = new QTreeWidgetItem(m_tree, {qs(m_nodes[i].text)});
    top->setData(0, kTopRole, static_cast<int>(i));
    top->setData(0, kChildRole, -1);
    for (size_t k = 0; k < m_nodes[i].children.size(); ++k) {
      auto* child = new QTreeWidgetItem(top, {qs(m_nodes[i].children[k].text)});
      child->setData(0, kTopRole, static_cast<int>(i));
      child->setData(0, kChildRole, static_cast<int>(k));
    }
  }
  m_tree->expandAll();
  // With no top nodes nothing is current, and fillList leaves the list empty.
  if (m_tree->topLevelItemCount() > 0) m_tree->setCurrentItem(m_tree->topLevelItem(0));
  fillList();
}

void FormulaManagerDialog::fillList() {
  m_list->clear();
  m_rows.clear();
  const QTreeWidgetItem* item = m_tree->currentItem();
  if (!item) return;
  // Reads back the path stored by fillTree. Example: the third child of the second top node
  // carries 1 and 2, so it resolves to m_nodes[1].children[2], while a top node carries child -1.
  const auto top = static_cast<size_t>(item->data(0, kTopRole).toInt());
  const int child = item->data(0, kChildRole).toInt();
  if (top >= m_nodes.size()) return;
  const FormerTreeNode& node = child < 0 ? m_nodes[top] : m_nodes[top].children[static_cast<size_t>(child)];
  // m_rows keeps the model's rows in the same order as the list items, and currentRow relies on
  // this.
  m_rows = m_model.rows(node);
  for (const FormerListRow& r : m_rows)
    new QTreeWidgetItem(m_list, {qs(r.name), qs(r.typeName) + (r.system ? u8(" (系统)") : QString()), qs(r.description)});
  if (!m_rows.empty()) m_list->setCurrentItem(m_list->topLevelItem(0));
}

std::optional<FormerListRow> FormulaManagerDialog::currentRow() const {
  const QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return std::nullopt;
  // The list is flat, with every item at top level, so the top-level index is also the index into
  // m_rows.
  const int i = m_list->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
  if (i < 0 || static_cast<size_t>(i) >= m_rows.size()) return std::nullopt;
  return m_rows[static_cast<size_t>(i)];
}

// Gives the type of the current category node, or -1 when nothing is current or the stored index
// is out of range. newFormula passes it to the model.
int FormulaManagerDialog::currentType() const {
  const QTreeWidgetItem* item = m_tree->currentItem();
  if (!item) return -1;
  const auto top = static_cast<size_t>(item->data(0, kTopRole).toInt());
  const int child = item->data(0, kChildRole).toInt();
  if (top >= m_nodes.size()) return -1;
  return child < 0 ? m_nodes[top].type : m_nodes[top].children[static_cast<size_t>(child)].type;
}

void FormulaManagerDialog::newFormula() {
  // The dialog holds a reference to this local editor, so the editor is declared first and
  // outlives it. The tree is refreshed only after OK.
  FormerEditorModel editor = m_model.newFormula(currentType());
  FormulaEditorDialog dialog(editor, m_config, m_functions, m_host, this);
  if (dialog.exec() == QDialog::Accepted) fillTree();
}

void FormulaManagerDialog::editFormula() {
  const std::optional<FormerListRow> row = currentRow();
  // Rows without an index are ignored, and so are rows for which the model returns no editor.
  if (!row || !row->index) return;
  std::optional<FormerEditorModel> editor = m_model.edit(*row->index);
  if (!editor) return;
  FormulaEditorDialog dialog(*editor, m_config, m_functions, m_host, this);
  if (dialog.exec() == QDialog::Accepted) fillTree();
}

void FormulaManagerDialog::deleteFormula() {
  const std::optional<FormerListRow> row = currentRow();
  // Refreshes only when the model reports that the removal happened.
  if (row && row->index && m_model.remove(*row->index)) fillTree();
}

void FormulaManagerDialog::importFormulas() {
  if (m_model.importFile()) fillTree();
}

void FormulaManagerDialog::exportFormulas() {
  const std::optional<FormerListRow> row = currentRow();
  // Exports just the current row, as a one-element list.
  if (row && row->index) m_model.exportFormulas({*row->index});
}

void FormulaManagerDialog::pick() {
  const std::optional<FormerListRow> row = currentRow();
  if (!row) return;
  // The window closes as accepted only when the model returns a row; otherwise it stays open and
  // m_picked stays empty.
  m_picked = m_model.pick(*row, m_model.tickChart());
  if (m_picked) accept();
}

bool QtFormulaDialogs::runEditor(FormerEditorModel& editor, const FormerConfig& config,
                                 const FormulaFunctionCatalogue& functions) {
  FormulaEditorDialog dialog(editor, config, functions, m_host, m_parent);
  return dialog.exec() == QDialog::Accepted;
}

std::optional<FormerListRow> QtFormulaDialogs::runManager(FormerManagerModel& manager, const FormerConfig& config,
                                                          const FormulaFunctionCatalogue& functions) {
  FormulaManagerDialog dialog(manager, config, functions, m_host, m_parent);
  // picked() is read only after OK, so cancelling returns nothing.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.picked();
}

std::optional<FormulaDialogs::CompoundLine> QtFormulaDialogs::chooseCompoundLine(const std::string& formula,
                                                                                const std::vector<std::string>& lines) {
  return chooseCompoundLineDialog(formula, lines, m_parent);
}

bool QtFormulaDialogs::runCompoundLinks(CompoundLinkModel& model) {
  CompoundLinksDialog dialog(model, m_parent);
  // The exec result is ignored; success means the dialog reports that it saved.
  dialog.exec();
  return dialog.saved();
}

}  // namespace qz
