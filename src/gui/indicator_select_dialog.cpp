/*
 * Shows the formulas of an IndicatorSelectModel so one can be picked. A tree with an all-formulas
 * root over one child per group decides which items fill the three-column table, and typing in the
 * name field jumps to a matching formula. Each row keeps its item's model index in the first
 * cell's data, so the pick stays correct under any group filter. OK, Enter in the name field or a
 * double-click stores that index for picked(); cancelling leaves it empty.
 */
#include "gui/indicator_select_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "chartview/indicator_select_model.h"

namespace qz {

namespace {

// Converts with the explicit length, so a string with embedded zero bytes is kept whole instead of
// stopping at the first one.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The role for the integers hung on items: a group index on tree items (-1 on the root) and a
// model item index on each row's first cell.
constexpr int kItemRole = Qt::UserRole + 1;

}  // namespace

IndicatorSelectDialog::IndicatorSelectDialog(const IndicatorSelectModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
  setWindowTitle(qs(model.title()));
  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  m_tree = new QTreeWidget(this);
  m_tree->setHeaderHidden(true);
  m_tree->setMinimumWidth(140);
  auto* all = new QTreeWidgetItem(m_tree, {QString::fromUtf8("全部指标")});
  // -1 marks the root, which showGroup reads as the whole list.
  all->setData(0, kItemRole, -1);
  for (size_t g = 0; g < model.groups().size(); ++g) {
    auto* item = new QTreeWidgetItem(all, {qs(model.groups()[g].name)});
    item->setData(0, kItemRole, static_cast<int>(g));
  }
  m_tree->expandAll();
  body->addWidget(m_tree);

  m_list = new QTableWidget(0, 3, this);
  QStringList headers;
  for (const auto& t : IndicatorSelectModel::columnTitles()) headers << qs(t);
  m_list->setHorizontalHeaderLabels(headers);
  m_list->verticalHeader()->setVisible(false);
  // Rows as tight as the text, so a screenful shows many bars.
  m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
  m_list->horizontalHeader()->setStretchLastSection(true);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setColumnWidth(0, 90);
  m_list->setColumnWidth(1, 90);
  m_list->setMinimumSize(400, 360);
  body->addWidget(m_list, 1);
  layout->addLayout(body);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(QString::fromUtf8("指标名称"), this));
  m_name = new QLineEdit(this);
  nameRow->addWidget(m_name, 1);
  layout->addLayout(nameRow);
  connect(m_name, &QLineEdit::textEdited, this, &IndicatorSelectDialog::findName);
  connect(m_name, &QLineEdit::returnPressed, this, &IndicatorSelectDialog::accept);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The tree's current item picks the rows; a null current item changes nothing.
  connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) showGroup(item->data(0, kItemRole).toInt());
  });
  connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int, int) { accept(); });
  m_tree->setCurrentItem(all);
  showGroup(-1);
}

void IndicatorSelectDialog::showGroup(int group) {
  std::vector<size_t> rows;
  // A negative or out-of-range group lists every item in model order, so row r holds item r.
  // Otherwise the group's own index list is used: items {4, 9} give two rows whose first cells
  // hold 4 and 9.
  if (group < 0 || static_cast<size_t>(group) >= m_model.groups().size()) {
    for (size_t i = 0; i < m_model.items().size(); ++i) rows.push_back(i);
  } else {
    rows = m_model.groups()[static_cast<size_t>(group)].items;
  }
  // Every row below the new count is rewritten by setItem, so no cell from the previous group
  // survives.
  m_list->setRowCount(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& item = m_model.items()[rows[r]];
    const int row = static_cast<int>(r);
    auto* name = new QTableWidgetItem(qs(item.name));
    // Stored as qulonglong so the size_t index survives the QVariant round trip; accept reads it
    // back.
    name->setData(kItemRole, static_cast<qulonglong>(rows[r]));
    m_list->setItem(row, 0, name);
    m_list->setItem(row, 1, new QTableWidgetItem(qs(item.typeName)));
    m_list->setItem(row, 2, new QTableWidgetItem(qs(item.description)));
  }
  // Selecting the first row lets OK work without a click; an empty group leaves nothing selected.
  if (!rows.empty()) m_list->selectRow(0);
}

void IndicatorSelectDialog::findName(const QString& text) {
  // Clearing the field, or a prefix that no name matches, leaves the list as it is.
  if (text.isEmpty()) return;
  for (size_t i = 0; i < m_model.items().size(); ++i) {
    if (!qs(m_model.items()[i].name).startsWith(text, Qt::CaseInsensitive)) continue;
    m_tree->setCurrentItem(m_tree->topLevelItem(0));  // the whole list, where row i is item i
    // Refills directly, so row i is item i before selecting, whether or not the tree emitted a
    // change.
    showGroup(-1);
    // Only the first match in model order is taken: with the names MA and MACD, typing "ma"
    // selects MA.
    m_list->selectRow(static_cast<int>(i));
    m_list->scrollToItem(m_list->item(static_cast<int>(i), 0));
    return;
  }
}

void IndicatorSelectDialog::accept() {
  const int row = m_list->currentRow();
  const QTableWidgetItem* item = row >= 0 ? m_list->item(row, 0) : nullptr;
  // With no current row (for example an empty group), the dialog stays open and picked() stays
  // unset.
  if (!item) return;
  m_picked = static_cast<size_t>(item->data(kItemRole).toULongLong());
  QDialog::accept();
}

}  // namespace qz
