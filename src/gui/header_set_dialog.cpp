/*
 * Shows a HeaderSetEditor in one of two layouts, chosen by the editor's mode. In Edit mode a combo
 * box picks the set, and both column lists appear with their buttons. In the other mode only a
 * name field and the shown list appear, and the available list, its title and all four buttons are
 * hidden. Every action goes to the editor first. refreshLists then rebuilds both lists from the
 * editor, and the handlers restore the current row afterwards. Each list item stores its column id
 * in Qt::UserRole, so actions send ids, not titles, back to the editor.
 */
#include "gui/header_set_dialog.h"

#include <QComboBox>
#include <algorithm>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

HeaderSetDialog::HeaderSetDialog(HeaderSetEditor& editor, QWidget* parent) : QDialog(parent), m_editor(editor) {
  setWindowTitle(qs(editor.caption()));
  auto* layout = new QVBoxLayout(this);
  const bool editing = editor.mode() == HeaderSetEditor::Mode::Edit;
  if (editing) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8("抬头:"), this));
    m_sets = new QComboBox(this);
    for (const HeaderSet& s : editor.sets().sets()) m_sets->addItem(qs(s.name));
    // Set before connecting the signal, so this first selection does not call chooseSet.
    m_sets->setCurrentIndex(editor.chosenSet());
    row->addWidget(m_sets, 1);
    layout->addLayout(row);
    // The editor switches sets first, then both lists are rebuilt from the newly chosen set.
    connect(m_sets, &QComboBox::currentIndexChanged, this, [this](int index) {
      m_editor.chooseSet(index);
      refreshLists();
    });
  } else {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8("抬头名称:"), this));
    m_name = new QLineEdit(qs(editor.name()), this);
    m_name->setMaxLength(30);
    row->addWidget(m_name, 1);
    layout->addLayout(row);
    // The editor's name follows every keystroke, converted to UTF-8, so nothing needs to be read
    // back on OK.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) { m_editor.setName(text.toStdString()); });
  }

  auto* grid = new QGridLayout;
  m_available = new QListWidget(this);
  m_shown = new QListWidget(this);
  grid->addWidget(new QLabel(QString::fromUtf8("可选字段"), this), 0, 0);
  grid->addWidget(new QLabel(QString::fromUtf8("显示字段"), this), 0, 2);
  grid->addWidget(m_available, 1, 0);
  grid->addWidget(m_shown, 1, 2);
  auto* buttons = new QVBoxLayout;
  m_add = new QPushButton(QString::fromUtf8("加入 →"), this);
  m_remove = new QPushButton(QString::fromUtf8("← 删除"), this);
  m_up = new QPushButton(QString::fromUtf8("上移"), this);
  m_down = new QPushButton(QString::fromUtf8("下移"), this);
  buttons->addStretch();
  for (QPushButton* b : {m_add, m_remove, m_up, m_down}) buttons->addWidget(b);
  buttons->addStretch();
  grid->addLayout(buttons, 1, 1);
  layout->addLayout(grid, 1);
  m_available->setVisible(editing);
  // The title label is reached by its grid position, row 0 column 0, because no pointer to it was
  // kept.
  grid->itemAtPosition(0, 0)->widget()->setVisible(editing);
  for (QPushButton* b : {m_add, m_remove, m_up, m_down}) b->setVisible(editing);
  connect(m_add, &QPushButton::clicked, this, [this] { addSelected(); });
  connect(m_available, &QListWidget::itemDoubleClicked, this, [this] { addSelected(); });
  connect(m_remove, &QPushButton::clicked, this, [this] { removeSelected(); });
  connect(m_shown, &QListWidget::itemDoubleClicked, this, [this] { removeSelected(); });
  connect(m_up, &QPushButton::clicked, this, [this] { move(-1); });
  connect(m_down, &QPushButton::clicked, this, [this] { move(+1); });
  connect(m_available, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
  connect(m_shown, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  box->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);
  // Fills both lists at start. In name mode m_available is filled too, though it stays hidden.
  refreshLists();
  resize(editing ? 460 : 300, editing ? 420 : 360);
}

void HeaderSetDialog::refreshLists() {
  m_available->clear();
  for (int p : m_editor.availableColumns()) {
    auto* item = new QListWidgetItem(qs(m_editor.columnTitle(p)), m_available);
    item->setData(Qt::UserRole, p);
  }
  m_shown->clear();
  for (int p : m_editor.columns()) {
    auto* item = new QListWidgetItem(qs(m_editor.columnTitle(p)), m_shown);
    item->setData(Qt::UserRole, p);
  }
  updateButtons();
}

void HeaderSetDialog::updateButtons() {
  // All four buttons are off when the editor says the columns cannot be edited. Down needs a row
  // below the current one: with 3 shown rows and row 2 current, 3 < 3 fails, so down is off.
  const bool editable = m_editor.columnsEditable();
  const int row = m_shown->currentRow();
  m_add->setEnabled(editable && m_available->currentRow() >= 0);
  m_remove->setEnabled(editable && row >= 0);
  m_up->setEnabled(editable && row > 0);
  m_down->setEnabled(editable && row >= 0 && row + 1 < m_shown->count());
}

void HeaderSetDialog::addSelected() {
  const QListWidgetItem* item = m_available->currentItem();
  if (!item) return;
  // Inserts after the current shown row, or at the end when none is current. Example: with 4 shown
  // columns and row 1 current, at = 2; with none current, at = 4. The added column then becomes
  // current.
  const int at = m_shown->currentRow() >= 0 ? m_shown->currentRow() + 1 : m_shown->count();
  if (!m_editor.addColumn(item->data(Qt::UserRole).toInt(), static_cast<size_t>(at))) return;
  refreshLists();
  m_shown->setCurrentRow(at);
}

void HeaderSetDialog::removeSelected() {
  const int row = m_shown->currentRow();
  // If the editor refuses, the lists stay as they are.
  if (row < 0 || !m_editor.removeColumn(static_cast<size_t>(row))) return;
  refreshLists();
  // Keeps the selection at the same position, or on the new last row when the last one was
  // removed. An emptied list gives -1, which clears the selection.
  m_shown->setCurrentRow(std::min(row, m_shown->count() - 1));
}

void HeaderSetDialog::move(int delta) {
  const int row = m_shown->currentRow();
  if (row < 0 || !m_editor.moveColumn(static_cast<size_t>(row), delta)) return;
  refreshLists();
  // The selection follows the moved column: moving row 2 up selects row 1.
  m_shown->setCurrentRow(row + delta);
}

bool runHeaderSetDialog(HeaderSetEditor& editor, QWidget* parent) {
  HeaderSetDialog dialog(editor, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qz
