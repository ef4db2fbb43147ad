/*
 * Shows a CompoundLinkModel and hands each user action to it, then redraws every widget from the
 * model through refresh, so the widgets hold nothing beyond what refresh last wrote into them.
 * Clicking an association selects it in the model. Editing one of the kCompoundSlots instrument
 * codes picks or clears that slot's instrument, and each slot's combo sets its series choice. In
 * the field list a left double click asks for the field's parameters one by one and a right double
 * click removes the field. A free function lets the user pick one output line of a formula plus a
 * one-digit decimals text.
 */
#include "gui/compound_links_dialog.h"

#include <functional>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qz {

namespace {

// Passing the byte length keeps strings with embedded NUL bytes at their full size.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString u8(const char* s) { return QString::fromUtf8(s); }
// One caption per instrument slot, indexed the same way as the widget arrays.
constexpr const char* kSlotTitles[kCompoundSlots] = {"合约A", "相对合约1", "相对合约2", "相对合约3"};

// The field list: a left double click sets the parameters, a right double click deletes.
class FieldList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  // Set by the owner; while it is empty, double clicks do nothing.
  std::function<void(int row, bool right)> doubleClicked;

 protected:
  // The base handler is not called, so a double click never starts the default item handling;
  // clicks outside any row are ignored.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    const QModelIndex at = indexAt(e->pos());
    if (at.isValid() && doubleClicked) doubleClicked(at.row(), e->button() == Qt::RightButton);
  }
};

}  // namespace

CompoundLinksDialog::CompoundLinksDialog(CompoundLinkModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
  setWindowTitle(u8(kCompoundLinksTitle));
  auto* layout = new QVBoxLayout(this);
  m_list = new QTreeWidget(this);
  m_list->setRootIsDecorated(false);
  m_list->setHeaderLabels({u8("记录号"), u8("合约A"), u8("代码"), u8("相对合约")});
  layout->addWidget(m_list, 1);
  // The clicked row's index is the association's index, because refresh adds the rows in the
  // model's order.
  connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    m_model.selectAssociation(static_cast<size_t>(m_list->indexOfTopLevelItem(item)));
    refresh();
  });

  m_caption = new QLabel(this);
  layout->addWidget(m_caption);
  auto* grid = new QGridLayout;
  for (size_t s = 0; s < kCompoundSlots; ++s) {
    const int row = static_cast<int>(s);
    grid->addWidget(new QLabel(u8(kSlotTitles[s]), this), row, 0);
    m_codes[s] = new QLineEdit(this);
    m_names[s] = new QLabel(this);
    m_selectors[s] = new QComboBox(this);
    for (const std::string& c : CompoundLinkModel::selectorChoices()) m_selectors[s]->addItem(qs(c));
    grid->addWidget(m_codes[s], row, 1);
    grid->addWidget(m_names[s], row, 2);
    grid->addWidget(m_selectors[s], row, 3);
    // editingFinished fires on Enter or loss of focus. A code that is empty after trimming clears
    // the slot instead of being looked up.
    connect(m_codes[s], &QLineEdit::editingFinished, this, [this, s] {
      const std::string code = m_codes[s]->text().trimmed().toStdString();
      if (code.empty()) m_model.clearInstrument(s);
      else m_model.pickInstrumentByCode(s, code);
      refresh();
    });
    // activated fires only on a user choice, not when refresh sets the index, so redrawing does
    // not feed back into the model.
    connect(m_selectors[s], &QComboBox::activated, this, [this, s](int index) {
      m_model.setSelectorChoice(s, index);
      refresh();
    });
  }
  layout->addLayout(grid);

  layout->addWidget(new QLabel(u8(kCompoundFieldListTitle), this));
  auto* fields = new FieldList(this);
  // Held as FieldList long enough to set the callback; afterwards it is used only through the
  // QTreeWidget pointer.
  m_fields = fields;
  m_fields->setRootIsDecorated(false);
  m_fields->setHeaderLabels({u8("公式ID"), u8("字段名"), u8("小数位")});
  fields->doubleClicked = [this](int row, bool right) {
    if (right) m_model.removeField(static_cast<size_t>(row));
    else editParameters(row);
    refresh();
  };
  layout->addWidget(m_fields, 1);
  auto* add = new QPushButton(u8("增加字段"), this);
  connect(add, &QPushButton::clicked, this, [this] {
    m_model.addField();
    refresh();
  });
  layout->addWidget(add);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // m_saved records the result of ok(), but the dialog closes as accepted either way, so callers
  // have to ask saved().
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    m_saved = m_model.ok();
    accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);
  resize(560, 560);
  refresh();
}

// clear() deletes the old items, so no item pointer taken before a refresh stays valid after it.
void CompoundLinksDialog::refresh() {
  m_list->clear();
  for (const auto& r : m_model.associations())
    m_list->addTopLevelItem(new QTreeWidgetItem({qs(r.number), qs(r.nameA), qs(r.code), qs(r.relative)}));
  // With no current association in the model, no row is set current.
  if (const auto c = m_model.current()) m_list->setCurrentItem(m_list->topLevelItem(static_cast<int>(*c)));
  m_caption->setText(qs(m_model.caption()));
  for (size_t s = 0; s < kCompoundSlots; ++s) {
    m_codes[s]->setText(qs(m_model.slotCode(s)));
    m_names[s]->setText(qs(m_model.slotName(s)));
    m_selectors[s]->setCurrentIndex(m_model.selectorChoice(s));
  }
  m_fields->clear();
  for (const auto& f : m_model.fields())
    m_fields->addTopLevelItem(new QTreeWidgetItem({qs(f.formula), qs(f.field), qs(f.decimals)}));
}

// Prompts for each parameter in order, starting at its current value, with a range of ±1e9 and 3
// decimals. Cancelling any prompt abandons all of them and leaves the model's values unchanged.
void CompoundLinksDialog::editParameters(int field) {
  const auto params = m_model.parameters(static_cast<size_t>(field));
  std::vector<float> values;
  for (const auto& [name, value] : params) {
    bool ok = false;
    const double v = QInputDialog::getDouble(this, u8("参数设置"), qs(name), value, -1e9, 1e9, 3, &ok);
    if (!ok) return;
    // Entered values are narrowed to float before they go to the model.
    values.push_back(static_cast<float>(v));
  }
  // Reached only when every prompt was confirmed, so `values` holds one number per parameter, in
  // the order `params` listed them.
  m_model.setParameters(static_cast<size_t>(field), values);
}

std::optional<FormulaDialogs::CompoundLine> chooseCompoundLineDialog(const std::string& formula,
                                                                      const std::vector<std::string>& lines,
                                                                      QWidget* parent) {
  // With no lines to offer, no window is shown.
  if (lines.empty()) return std::nullopt;
  QDialog dialog(parent);
  dialog.setWindowTitle(qs(formula));
  auto* form = new QFormLayout(&dialog);
  auto* line = new QComboBox(&dialog);
  for (const std::string& l : lines) line->addItem(qs(l));
  auto* decimals = new QLineEdit(&dialog);
  decimals->setMaxLength(1);
  // The 'D' mask character admits one digit from 1 to 9; the text is trimmed on return, so an
  // unfilled field gives an empty decimals text.
  decimals->setInputMask("D;");
  form->addRow(u8("字段名"), line);
  form->addRow(u8("小数位"), decimals);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(box);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The chosen line is the combo's current text, so the first line is picked when the user never
  // opens the combo.
  return FormulaDialogs::CompoundLine{line->currentText().toStdString(), decimals->text().trimmed().toStdString()};
}

}  // namespace qz
