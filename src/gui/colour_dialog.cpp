/*
 * Edits display colours and quote-table settings held in a ColourDialogModel. Each table row shows
 * a colour name drawn in its colour, and a double click asks the host for a new colour and writes
 * it to the model at once. The check boxes and radio groups are copied into model.settings only
 * when OK is pressed. QtDisplayDialogs opens this dialog and also asks for row and column spacing.
 */
#include "gui/colour_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/colour_dialog_model.h"
#include "gui/qt_canvas.h"
#include "platform/host_services.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Replaces the default texts of the OK and Cancel buttons.
void nameOkCancel(QDialogButtonBox* buttons) {
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
}

}  // namespace

ColourDialog::ColourDialog(ColourDialogModel& model, HostServices& host, QWidget* parent)
    : QDialog(parent), m_model(model), m_host(host) {
  setWindowTitle(qs(model.title()));
  auto* layout = new QHBoxLayout(this);

  m_table = new QTableWidget(static_cast<int>(model.rows().size()), 2, this);
  m_table->setHorizontalHeaderLabels({QString::fromUtf8("序号"), QString::fromUtf8("颜色名称")});
  m_table->verticalHeader()->setVisible(false);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionMode(QAbstractItemView::NoSelection);
  m_table->setColumnWidth(0, 48);
  m_table->setMinimumSize(300, 420);
  for (int row = 0; row < m_table->rowCount(); ++row) fillRow(row);
  // Double-clicking either cell of a row edits that row's colour.
  connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { chooseColour(row); });
  layout->addWidget(m_table, 1);

  auto* side = new QVBoxLayout;
  m_simple = new QCheckBox(QString::fromUtf8("报价表为简洁风格"), this);
  m_simple->setChecked(model.settings.simpleStyle);
  m_oddEven = new QCheckBox(QString::fromUtf8("报价表奇偶行背景不同色"), this);
  m_oddEven->setChecked(model.settings.oddEvenBackDiff);
  side->addWidget(m_simple);
  side->addWidget(m_oddEven);

  // Button ids count from 0 in the order given, so the checked id matches the integer value of the
  // setting. If the stored value has no button, none starts checked.
  auto radioGroup = [this, side](const char* title, std::initializer_list<const char*> texts, int checked) {
    auto* box = new QGroupBox(QString::fromUtf8(title), this);
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    int id = 0;
    for (const char* t : texts) {
      auto* radio = new QRadioButton(QString::fromUtf8(t), box);
      radio->setChecked(id == checked);
      group->addButton(radio, id++);
      boxLayout->addWidget(radio);
    }
    side->addWidget(box);
    return group;
  };
  m_refreshWay = radioGroup("行情变化字段显示", {"高亮字串", "高亮背景", "不区分"},
                            static_cast<int>(model.settings.refreshWay));
  m_grid = radioGroup("光栅设置", {"无光栅", "横向光栅", "纵向光栅", "网格光栅"}, static_cast<int>(model.settings.grid));
  side->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  nameOkCancel(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  side->addWidget(buttons);
  layout->addLayout(side);
}

void ColourDialog::fillRow(int row) {
  const auto& r = m_model.rows()[static_cast<size_t>(row)];
  // Names are drawn in their colour on the background colour the pages use, as on a page.
  const QColor back = toQColor(m_model.background());
  auto* number = new QTableWidgetItem(QString::number(row + 1));
  auto* name = new QTableWidgetItem(qs(r.name));
  name->setForeground(toQColor(r.shown));
  name->setBackground(back);
  // XOR with 0x00FFFFFF flips each of the low three bytes of the background, so the number is
  // drawn in the opposite value: a background of 0x000000 gives 0xFFFFFF.
  number->setForeground(toQColor(m_model.background() ^ 0x00FFFFFFu));
  number->setBackground(back);
  m_table->setItem(row, 0, number);
  m_table->setItem(row, 1, name);
}

void ColourDialog::chooseColour(int row) {
  if (row < 0 || static_cast<size_t>(row) >= m_model.rows().size()) return;
  const auto chosen = m_host.chooseColour(m_model.rows()[static_cast<size_t>(row)].shown);
  // A cancelled choice, or one the model refuses, leaves the row as it is. An accepted colour is
  // stored at once, so it stays even if the dialog is later cancelled.
  if (!chosen || !m_model.setRowColour(static_cast<size_t>(row), *chosen)) return;
  // A new background changes how every row is shown.
  if (m_model.rows()[static_cast<size_t>(row)].id == 1) {
    // fillRow reads the background for every row, so all rows are redrawn.
    for (int r = 0; r < m_table->rowCount(); ++r) fillRow(r);
  } else {
    fillRow(row);
  }
}

// Copies the settings from the controls only on OK; Cancel leaves model.settings untouched. With
// no radio button checked, checkedId gives -1.
void ColourDialog::accept() {
  m_model.settings.simpleStyle = m_simple->isChecked();
  m_model.settings.oddEvenBackDiff = m_oddEven->isChecked();
  m_model.settings.refreshWay = refreshWayFromInt(m_refreshWay->checkedId());
  m_model.settings.grid = gridStyleFromInt(m_grid->checkedId());
  QDialog::accept();
}

bool QtDisplayDialogs::runColourDialog(ColourDialogModel& model) {
  ColourDialog dialog(model, m_host, m_parent);
  // True only when closed with OK.
  return dialog.exec() == QDialog::Accepted;
}

std::optional<std::pair<int, int>> QtDisplayDialogs::askSpacing(int rowSpace, int colSpace) {
  QDialog dialog(m_parent);
  dialog.setWindowTitle(QString::fromUtf8("报价表/信息列表行列间隔设置"));
  auto* form = new QFormLayout(&dialog);
  auto* row = new QSpinBox(&dialog);
  row->setRange(0, kMaxRowSpace);
  // QSpinBox clamps a value passed in outside 0 to kMaxRowSpace into that range.
  row->setValue(rowSpace);
  auto* col = new QSpinBox(&dialog);
  col->setRange(0, kMaxColSpace);
  col->setValue(colSpace);
  form->addRow(QString::fromUtf8("行间隔(0-20)"), row);
  form->addRow(QString::fromUtf8("列间隔(0-80)"), col);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  nameOkCancel(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // Cancel gives nullopt; OK gives the row spacing first, then the column spacing.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(row->value(), col->value());
}

}  // namespace qz
