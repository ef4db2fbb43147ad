/*
 * Edits one formula held in a FormerEditorModel. loadFields copies the model's fields into the
 * widgets and storeFields copies them back; testing, inserting a function, editing the note and OK
 * all call storeFields before the model acts, so the model always sees what is on screen. The
 * model's hint and report are shown after loading, after each test and after a refused OK. OK
 * keeps the dialog open when the model's ok() fails, showing the report and, if one is given, a
 * warning through the host.
 */
#include "gui/formula_editor_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "former/former_config.h"
#include "former/former_editor_model.h"
#include "former/function_catalogue.h"
#include "platform/host_services.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string str(const QString& s) { return s.toUtf8().toStdString(); }
QString u8(const char* s) { return QString::fromUtf8(s); }

// Nine significant digits are enough for any float to survive the trip through the text and back.
QString numberText(float v) { return QString::number(static_cast<double>(v), 'g', 9); }

// The report and sources use CRLF; the text widgets want LF.
QString withLf(const std::string& s) {
  QString text = qs(s);
  // Only CRLF pairs are replaced; a lone CR stays in the text.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

// Name, minimum, maximum, default and note; the table has six rows, the same count loadFields and
// storeFields walk.
constexpr int kParamColumns = 5;

}  // namespace

FormulaEditorDialog::FormulaEditorDialog(FormerEditorModel& model, const FormerConfig& config,
                                         const FormulaFunctionCatalogue& functions, HostServices& host, QWidget* parent)
    : QDialog(parent), m_model(model), m_config(config), m_functions(functions), m_host(host) {
  setWindowTitle(u8(kFormerEditorTitle));
  auto* layout = new QVBoxLayout(this);

  auto* head = new QHBoxLayout;
  auto* form = new QFormLayout;
  m_name = new QLineEdit(this);
  m_description = new QLineEdit(this);
  m_type = new QComboBox(this);
  // Each entry carries its type number as item data, which loadFields finds with findData and
  // storeFields reads back.
  for (const auto& [name, type] : model.typeChoices(config)) m_type->addItem(qs(name), type);
  m_guarded = new QCheckBox(u8("密码保护"), this);
  form->addRow(u8("公式名称"), m_name);
  form->addRow(u8("公式描述"), m_description);
  form->addRow(u8("公式类型"), m_type);
  form->addRow(QString(), m_guarded);
  head->addLayout(form);

  m_params = new QTableWidget(6, kParamColumns, this);
  m_params->setHorizontalHeaderLabels({u8("参数"), u8("最小"), u8("最大"), u8("缺省"), u8("说明")});
  m_params->verticalHeader()->setDefaultSectionSize(20);
  m_params->horizontalHeader()->setStretchLastSection(true);
  m_params->setMinimumWidth(360);
  head->addWidget(m_params, 1);
  layout->addLayout(head);

  m_display = new QGroupBox(u8("显示"), this);
  auto* display = new QHBoxLayout(m_display);
  m_overlay = new QButtonGroup(this);
  int id = 0;
  // Button ids 0, 1 and 2 are the overlay values stored in f.overlay.
  for (const char* text : {"不叠加", "蜡烛线", "美国线"}) {
    auto* radio = new QRadioButton(u8(text), m_display);
    m_overlay->addButton(radio, id++);
    display->addWidget(radio);
  }
  m_inverted = new QCheckBox(u8("纵向反转显示"), m_display);
  display->addWidget(m_inverted);
  m_decimals = new QLineEdit(m_display);
  m_decimals->setMaximumWidth(40);
  m_lines = new QLineEdit(m_display);
  m_lines->setPlaceholderText(u8("如 20 50 80 或 #3 0 100"));
  m_yBounds = new QLineEdit(m_display);
  display->addWidget(new QLabel(u8("小数位数"), m_display));
  display->addWidget(m_decimals);
  display->addWidget(new QLabel(u8("水平线"), m_display));
  display->addWidget(m_lines, 1);
  display->addWidget(new QLabel(u8("坐标分界"), m_display));
  display->addWidget(m_yBounds, 1);
  layout->addWidget(m_display);

  m_source = new QPlainTextEdit(this);
  m_source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_source->setMinimumHeight(200);
  layout->addWidget(m_source, 2);

  m_hint = new QLabel(this);
  layout->addWidget(m_hint);
  m_report = new QPlainTextEdit(this);
  m_report->setReadOnly(true);
  m_report->setMaximumHeight(90);
  layout->addWidget(m_report);

  auto* buttons = new QHBoxLayout;
  auto* test = new QPushButton(u8("测试公式"), this);
  auto* insert = new QPushButton(u8("插入函数"), this);
  auto* note = new QPushButton(u8("用法注释"), this);
  buttons->addWidget(test);
  buttons->addWidget(insert);
  buttons->addWidget(note);
  buttons->addStretch(1);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setText(u8("确定"));
  box->button(QDialogButtonBox::Cancel)->setText(u8("取消"));
  buttons->addWidget(box);
  layout->addLayout(buttons);

  connect(test, &QPushButton::clicked, this, [this] { testFormula(); });
  connect(insert, &QPushButton::clicked, this, [this] { insertFunction(); });
  connect(note, &QPushButton::clicked, this, [this] { editNote(); });
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Also runs when loadFields sets the type, so the display group matches the loaded formula.
  connect(m_type, &QComboBox::currentIndexChanged, this, [this] { updateDisplayControls(); });

  // Called after every widget exists, because loadFields, updateDisplayControls and showReport
  // touch them all.
  loadFields();
  resize(760, 600);
}

void FormulaEditorDialog::loadFields() {
  const FormerEditorFields& f = m_model.fields();
  m_name->setText(qs(f.name));
  m_description->setText(qs(f.description));
  // A type missing from the choices makes findData return -1, so the first entry is shown, and
  // storeFields would then write that entry's type.
  m_type->setCurrentIndex(std::max(0, m_type->findData(static_cast<int>(f.type))));
  m_guarded->setChecked(f.guarded);
  // Name, type and password protection are locked together when the model says the identity is
  // fixed; the description and everything else stay editable.
  for (QWidget* w : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_type), static_cast<QWidget*>(m_guarded)})
    w->setEnabled(m_model.identityEditable());
  for (int row = 0; row < 6; ++row) {
    const FormerParamRow& p = f.params[static_cast<size_t>(row)];
    // A row without a name shows empty number cells instead of 0, so unused rows look blank.
    const bool named = !p.name.empty();
    const QString cells[kParamColumns] = {qs(p.name), named ? numberText(p.minimum) : QString(),
                                          named ? numberText(p.maximum) : QString(),
                                          named ? numberText(p.defaultValue) : QString(), qs(p.note)};
    for (int col = 0; col < kParamColumns; ++col) m_params->setItem(row, col, new QTableWidgetItem(cells[col]));
  }
  // The overlay is clamped to an existing button, so a stored 5 checks the third one and button()
  // never returns null.
  m_overlay->button(std::clamp(f.overlay, 0, 2))->setChecked(true);
  m_inverted->setChecked(f.inverted);
  m_decimals->setText(qs(f.decimals));
  m_lines->setText(qs(f.lines));
  m_yBounds->setText(qs(f.yBounds));
  m_source->setPlainText(withLf(f.source));
  updateDisplayControls();
  showReport();
}

void FormulaEditorDialog::storeFields() {
  FormerEditorFields& f = m_model.fields();
  f.name = str(m_name->text().trimmed());
  f.description = str(m_description->text().trimmed());
  f.type = static_cast<uint8_t>(m_type->currentData().toInt());
  f.guarded = m_guarded->isChecked();
  for (int row = 0; row < 6; ++row) {
    auto cell = [this, row](int col) {
      const QTableWidgetItem* item = m_params->item(row, col);
      // A missing item reads as an empty cell.
      return item ? item->text().trimmed() : QString();
    };
    FormerParamRow& p = f.params[static_cast<size_t>(row)];
    p.name = str(cell(0));
    // A number the user mistyped reads as 0; the model's range check then names the slot.
    p.minimum = cell(1).toFloat();
    p.maximum = cell(2).toFloat();
    p.defaultValue = cell(3).toFloat();
    p.note = str(cell(4));
  }
  // checkedId is -1 when no button is checked, and that is stored as 0.
  f.overlay = m_overlay->checkedId() < 0 ? 0 : m_overlay->checkedId();
  f.inverted = m_inverted->isChecked();
  f.decimals = str(m_decimals->text().trimmed());
  // Unlike the decimals, the lines and bounds texts are stored untrimmed.
  f.lines = str(m_lines->text());
  f.yBounds = str(m_yBounds->text());
  // The source goes back with the LF line ends the widget holds.
  f.source = str(m_source->toPlainText());
}

void FormulaEditorDialog::updateDisplayControls() {
  // Arbitrage-only formulas (type 7) have no overlay, scale or axis lines of their own.
  m_display->setVisible(m_type->currentData().toInt() != 7);
}

void FormulaEditorDialog::showReport() {
  m_hint->setText(qs(m_model.hint()));
  m_report->setPlainText(withLf(m_model.reportText()));
}

void FormulaEditorDialog::testFormula() {
  storeFields();
  // The report shown afterwards is whatever test() left in the model.
  m_model.test();
  showReport();
}

void FormulaEditorDialog::insertFunction() {
  QDialog pick(this);
  pick.setWindowTitle(u8("插入函数"));
  auto* layout = new QVBoxLayout(&pick);
  auto* tree = new QTreeWidget(&pick);
  tree->setHeaderLabels({u8("函数"), u8("名称"), u8("说明")});
  const auto& groups = m_functions.groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    auto* group = new QTreeWidgetItem(tree, {qs(groups[g])});
    for (const FormulaFunctionEntry* e : m_functions.inGroup(static_cast<int>(g))) {
      auto* item = new QTreeWidgetItem(group, {qs(e->idString), qs(e->name), qs(e->help)});
      item->setData(0, Qt::UserRole, e->id);
    }
  }
  tree->setColumnWidth(0, 110);
  tree->setColumnWidth(1, 110);
  layout->addWidget(tree);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &pick);
  box->button(QDialogButtonBox::Ok)->setText(u8("确定"));
  box->button(QDialogButtonBox::Cancel)->setText(u8("取消"));
  layout->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, &pick, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, &pick, &QDialog::reject);
  // Double clicking a function (an item with a parent) accepts the pick; double clicking a group
  // row does not.
  connect(tree, &QTreeWidget::itemDoubleClicked, &pick, [&pick](QTreeWidgetItem* item) {
    if (item->parent()) pick.accept();
  });
  pick.resize(560, 420);
  // OK with a group row or nothing selected inserts nothing.
  if (pick.exec() != QDialog::Accepted || !tree->currentItem() || !tree->currentItem()->parent()) return;
  const FormulaFunctionEntry* entry = m_functions.byId(tree->currentItem()->data(0, Qt::UserRole).toInt());
  if (!entry) return;
  // The model works in UTF-8 bytes, the widget in UTF-16 positions.
  storeFields();
  // The text before the cursor is encoded to UTF-8 to get the model's byte offset; a cursor after
  // two CJK characters is at UTF-16 position 2 but byte offset 6.
  const QString before = m_source->toPlainText().left(m_source->textCursor().position());
  // The model returns the byte offset where the cursor belongs after the insertion.
  const size_t cursor = m_model.insertFunction(*entry, static_cast<size_t>(before.toUtf8().size()));
  const std::string& text = m_model.fields().source;
  m_source->setPlainText(qs(text));
  QTextCursor c = m_source->textCursor();
  // The byte prefix is decoded again, and its UTF-16 length becomes the widget's cursor position.
  c.setPosition(static_cast<int>(qs(text.substr(0, cursor)).size()));
  m_source->setTextCursor(c);
  m_source->setFocus();
}

void FormulaEditorDialog::editNote() {
  storeFields();
  QDialog dialog(this);
  dialog.setWindowTitle(qs(m_model.noteWindowTitle()));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QPlainTextEdit(&dialog);
  text->setPlainText(withLf(m_model.fields().note));
  layout->addWidget(text);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  box->button(QDialogButtonBox::Ok)->setText(u8("确定"));
  box->button(QDialogButtonBox::Cancel)->setText(u8("取消"));
  layout->addWidget(box);
  connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  dialog.resize(480, 320);
  // Cancelling leaves the note as it was; the other fields were already stored above either way.
  if (dialog.exec() == QDialog::Accepted) m_model.fields().note = str(text->toPlainText());
}

void FormulaEditorDialog::accept() {
  storeFields();
  const FormerStoreResult r = m_model.ok();
  if (!r.ok) {
    // On failure the dialog stays open with the model's report, so the user can correct the
    // formula.
    showReport();
    if (!r.message.empty())
      m_host.messageBox(r.message, kFormerEditorTitle, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return;
  }
  // Reached only when ok() succeeded, so only a stored formula closes the dialog as accepted.
  QDialog::accept();
}

}  // namespace qz
