/*
 * Builds the trade settings dialog over a CTradeConfigSheet, with three tabs: switches and number
 * settings, hot keys, and a per-variety table. Check boxes and hot-key fields write into the sheet
 * as they change. The spin boxes, combo boxes, radio group and keypad field are read back only in
 * accept, which then asks the sheet to save and keeps the dialog open on any failure.
 * Double-clicking a variety row opens a separate edit dialog that writes through the variety page
 * and then refills the table. runTradeConfigSheet runs the dialog modally and reports whether it
 * was accepted.
 */
#include "gui/trade_config_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

#include "tradeview/trade_config_sheet.h"

namespace qz {
namespace {

// Standard strings go through Qt's own conversion, while C strings are read explicitly as UTF-8 so
// the Chinese literals display as written.
QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qs(const char* s) { return QString::fromUtf8(s); }

// The buttons get Chinese captions and are wired to the dialog's accept and reject slots, so a
// subclass's accept override runs when OK is pressed.
QDialogButtonBox* okCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(qs("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(qs("取消"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// The per-variety edit dialog: "合约代码: " + code and the four defaults. The boxes take any
// number; the page keeps the record's value for one out of range.
bool runVarietyEdit(CTradePzCfgPage& page, size_t row, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(qs(CTradePzCfgPage::kTitle));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(qs(page.editCaption(row)), &dialog));
  auto* form = new QFormLayout;
  const TradePzDefaults d = page.defaults(row);
  std::array<QSpinBox*, 4> boxes{};
  const int values[] = {d.lots, d.stopLoss, d.takeProfit, d.trailingStop};
  for (size_t i = 0; i < boxes.size(); ++i) {
    boxes[i] = new QSpinBox(&dialog);
    // The wide range lets any entry through, so applyDefaults rather than the box decides what is
    // kept; the row label still shows the allowed 0..kMax.
    boxes[i]->setRange(-99999, 99999);
    boxes[i]->setValue(values[i]);
    form->addRow(qs(CTradePzCfgPage::kEditLabels[i]) + QStringLiteral("(0-%1)").arg(TradePzDefaults::kMax), boxes[i]);
  }
  layout->addLayout(form);
  layout->addWidget(okCancel(&dialog));
  // Cancel leaves the record untouched and returns false, so the caller does not refill the table.
  if (dialog.exec() != QDialog::Accepted) return false;
  // The boxes are read in the order values[] was filled: lots, stop loss, take profit, trailing
  // stop.
  const TradePzDefaults edited{boxes[0]->value(), boxes[1]->value(), boxes[2]->value(), boxes[3]->value()};
  // A failed write is reported here and counts as not edited.
  if (!page.applyDefaults(row, edited)) {
    QMessageBox::warning(parent, qs(CTradePzCfgPage::kTitle), qs(kVarietyFileWriteFailedText));
    return false;
  }
  return true;
}

class TradeConfigWindow : public QDialog {
 public:
  TradeConfigWindow(CTradeConfigSheet& sheet, QWidget* parent) : QDialog(parent), m_sheet(sheet) {
    setObjectName("TradeConfigSheet");
    setWindowTitle(qs(sheet.caption));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(basicPage(), qs(CTradeConfigSheet::kBasicTitle));
    tabs->addTab(hotKeyPage(), qs(CTradeConfigSheet::kHotKeyTitle));
    tabs->addTab(varietyPage(), qs(CTradePzCfgPage::kTitle));
    layout->addWidget(tabs);
    layout->addWidget(okCancel(this));
  }

  void accept() override {
    // number() stored each spin box at its field's index, so casting the index back names the
    // field that box edits; the value is passed to the sheet as text.
    for (size_t i = 0; i < m_numbers.size(); ++i)
      m_sheet.setNumber(static_cast<TradeNumberField>(i), std::to_string(m_numbers[i]->value()));
    m_sheet.keys.wtFocus = m_wtFocus->currentIndex();
    // The combo index is 0-based while the sheet keeps selTradeWay 1-based, the reverse of the
    // minus one used when the combo was filled.
    m_sheet.keys.selTradeWay = m_selTradeWay->currentIndex() + 1;
    m_sheet.switches.setRiskFormula(m_risk->checkedId());
    m_sheet.switches.setListFontSize(m_fontSize->value());
    // The keypad variety is checked before saving; an unknown one keeps the dialog open so it can
    // be corrected.
    if (!m_sheet.setKeypadVariety(m_keypadVariety->text().trimmed().toStdString())) {
      QMessageBox::warning(this, qs(m_sheet.caption), qs(kUnknownVarietyText));
      return;
    }
    // A failed save also keeps the dialog open; only a saved sheet closes it as accepted.
    if (!m_sheet.onOk()) {
      QMessageBox::warning(this, qs(m_sheet.caption), qs(kTradeConfigWriteFailedText));
      return;
    }
    QDialog::accept();
  }

 private:
  QWidget* basicPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    const auto& texts = CTradeConfigSheet::switchTexts();
    int row = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const auto s = static_cast<TradeSwitch>(i);
      // These two switches are not check boxes: they get the radio group and the font-size box
      // below.
      if (s == TradeSwitch::RiskFormula || s == TradeSwitch::ListFontSize) continue;
      auto* box = new QCheckBox(qs(texts[i]), page);
      m_boxes[i] = box;
      // A click writes the switch into the sheet at once and then re-reads every box, so any box
      // whose switch the sheet changed along with it shows the sheet's state.
      connect(box, &QCheckBox::clicked, this, [this, s](bool on) {
        m_sheet.switches.set(s, on);
        refreshBoxes();
      });
      if (s == TradeSwitch::LinkedStopLoss) box->setText(box->text() + "\n" + qs(CTradeConfigSheet::kLinkedStopLossSecondLine));
      if (s == TradeSwitch::OneKeyAutoCancel) {
        auto* line = new QHBoxLayout;
        line->addWidget(box);
        line->addWidget(number(TradeNumberField::OnekeyWtAutoDelSecs, 1, 100, page));
        line->addWidget(new QLabel(qs(CTradeConfigSheet::kOneKeyCancelSuffix), page));
        line->addStretch();
        // Boxes fill a two-column grid: box number row goes to grid row row / 2 and column row %
        // 2, so the fifth box (row 4) lands in row 2, column 0.
        grid->addLayout(line, row / 2, row % 2);
      } else {
        grid->addWidget(box, row / 2, row % 2);
      }
      ++row;
    }
    refreshBoxes();
    // The first free grid row after the boxes: five boxes use rows 0..2, so r starts at 3.
    int r = (row + 1) / 2;

    auto* riskLine = new QHBoxLayout;
    m_risk = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
      auto* radio = new QRadioButton(qs(CTradeConfigSheet::kRiskFormulaTexts[i]), page);
      m_risk->addButton(radio, i);
      riskLine->addWidget(radio);
      // The radio whose id matches the sheet's stored formula starts checked, and its id (0 or 1)
      // is what accept writes back.
      radio->setChecked(m_sheet.switches.riskFormula() == i);
    }
    grid->addLayout(riskLine, r++, 0, 1, 2);

    auto* form = new QFormLayout;
    m_fontSize = new QSpinBox(page);
    m_fontSize->setRange(0, 2);
    m_fontSize->setValue(m_sheet.switches.listFontSize());
    form->addRow(qs(CTradeConfigSheet::kListFontSizeLabel), m_fontSize);
    form->addRow(qs(CTradeConfigSheet::numberLabel(TradeNumberField::PriceMaskDigits)),
                 number(TradeNumberField::PriceMaskDigits, 0, 9, page));
    form->addRow(qs(CTradeConfigSheet::numberLabel(TradeNumberField::PriceMoreDots)),
                 number(TradeNumberField::PriceMoreDots, 0, 100, page));
    form->addRow(qs(CTradeConfigSheet::numberLabel(TradeNumberField::GuajiaMoreDots)),
                 number(TradeNumberField::GuajiaMoreDots, 0, 100, page));
    m_wtFocus = new QComboBox(page);
    for (const char* t : kWtFocusTexts) m_wtFocus->addItem(qs(t));
    m_wtFocus->setCurrentIndex(m_sheet.keys.wtFocus);
    form->addRow(qs(CTradeConfigSheet::kWtFocusLabel), m_wtFocus);
    m_selTradeWay = new QComboBox(page);
    for (const char* t : kSelTradeWayTexts) m_selTradeWay->addItem(qs(t));
    // The sheet keeps this 1-based, and the combo shows it 0-based.
    m_selTradeWay->setCurrentIndex(m_sheet.keys.selTradeWay - 1);
    form->addRow(qs(CTradeConfigSheet::kSelTradeWayLabel), m_selTradeWay);
    m_keypadVariety = new QLineEdit(qs(m_sheet.keypadVarietyText()), page);
    m_keypadVariety->setMaxLength(2);
    form->addRow(qs(CTradeConfigSheet::kKeypadVarietyLabel), m_keypadVariety);
    grid->addLayout(form, r, 0, 1, 2);
    return page;
  }

  QSpinBox* number(TradeNumberField field, int lo, int hi, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(lo, hi);
    // The sheet keeps numbers as text; std::stoi converts it and throws on text that does not
    // start with a number, and setValue clamps the result to the box's range.
    box->setValue(std::stoi(m_sheet.numberText(field)));
    m_numbers[static_cast<size_t>(field)] = box;
    return box;
  }

  void refreshBoxes() {
    for (size_t i = 0; i < m_boxes.size(); ++i)
      if (m_boxes[i]) m_boxes[i]->setChecked(m_sheet.switches.on(static_cast<TradeSwitch>(i)));
  }

  QWidget* hotKeyPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    for (size_t i = 0; i < std::size(CTradeConfigSheet::kHotKeyLabels); ++i) {
      auto* edit = new QLineEdit(qs(m_sheet.hotKey(i)), page);
      edit->setMaxLength(2);  // room for the typed character before it is judged
      connect(edit, &QLineEdit::textEdited, this, [this, edit, i](const QString& text) {
        // The field shows one character: a digit typed after the old one replaces it.
        QString typed = text;
        // With two characters, the one just typed sits before the cursor: an old "5" followed by a
        // typed "7" leaves the cursor at 2, so "7" is kept. The field then shows whatever text the
        // sheet returns for that key.
        if (typed.size() == 2) typed = typed.mid(edit->cursorPosition() - 1, 1);
        edit->setText(qs(m_sheet.typeHotKey(i, typed.toStdString())));
      });
      form->addRow(qs(CTradeConfigSheet::kHotKeyLabels[i]), edit);
    }
    return page;
  }

  QWidget* varietyPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    m_table = new QTableWidget(page);
    m_table->setColumnCount(static_cast<int>(std::size(CTradePzCfgPage::kColumns)));
    QStringList headers;
    for (const char* c : CTradePzCfgPage::kColumns) headers << qs(c);
    m_table->setHorizontalHeaderLabels(headers);
    // Cells are read-only; changes go through the double-click dialog so the variety page judges
    // them.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    fillVarieties();
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
      // The table is rebuilt only after an edit that was saved.
      if (runVarietyEdit(m_sheet.varieties(), static_cast<size_t>(row), this)) fillVarieties();
    });
    layout->addWidget(m_table);
    return page;
  }

  void fillVarieties() {
    // Rows are read from the page each time, so the table shows what the page holds after an edit;
    // setRowCount drops any rows left over.
    const auto rows = m_sheet.varieties().rows();
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
      const TradePzRow& row = rows[r];
      // The cell order must match kColumns: code, tick size, then the four defaults.
      const std::string cells[] = {row.code, row.tickSize, row.lots, row.stopLoss, row.takeProfit, row.trailingStop};
      for (size_t c = 0; c < std::size(cells); ++c)
        m_table->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(qs(cells[c])));
    }
  }

  CTradeConfigSheet& m_sheet;
  // Indexed by TradeSwitch; the slots of the two switches without a check box stay null, and
  // refreshBoxes skips them.
  std::array<QCheckBox*, TradeSwitches::kCount> m_boxes{};
  // Indexed by TradeNumberField and filled by number() as the boxes are built.
  std::array<QSpinBox*, 4> m_numbers{};
  QButtonGroup* m_risk = nullptr;
  QSpinBox* m_fontSize = nullptr;
  QComboBox* m_wtFocus = nullptr;
  QComboBox* m_selTradeWay = nullptr;
  QLineEdit* m_keypadVariety = nullptr;
  QTableWidget* m_table = nullptr;
};

}  // namespace

bool runTradeConfigSheet(CTradeConfigSheet& sheet, QWidget* parent) {
  // exec runs a modal loop; accept closes the dialog only after the sheet has saved, so Accepted
  // means the settings were written.
  TradeConfigWindow dialog(sheet, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qz
