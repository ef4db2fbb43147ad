/*
 * Edits a MultiContractSetup in a modal dialog. It has rows for legs A and B, each with its
 * continuous-series choice, then the period, the first display mode, and the spread's weight and
 * constant. The widgets start from the setup's values. accept builds an edited copy from them and
 * writes it back only when the copy is complete and has no refusal; a refusal is shown through the
 * host while the dialog stays open. runMultiContractDialog wraps construction and exec, so the
 * caller's setup is untouched on cancel.
 */
#include "gui/multi_contract_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "market/code_tables.h"
#include "platform/gbk_text.h"
#include "platform/host_services.h"

namespace qz {

namespace {

constexpr const char* kCaption = "多合约(套利)分析";

// Shows the leg's code, followed by its name when tables are given and the reference resolves; the
// name is a fixed-size field converted with its full size as the bound. An empty leg reads as not
// chosen.
QString legText(const std::optional<MultiContractLegEntry>& leg, const CodeTables* tables) {
  if (!leg) return QString::fromUtf8("(未选择)");
  std::string text(leg->key.codeText());
  if (tables) {
    CodeRef ref = CodeRef::of(leg->key, leg->tableIndex);
    if (const CodeEntry* e = tables->resolve(ref)) text += " " + fixedFieldUtf8(e->name, sizeof e->name);
  }
  return QString::fromUtf8(text);
}

class MultiContractDialog : public QDialog {
 public:
  MultiContractDialog(MultiContractSetup& setup, const CodeTables* tables, HostServices& host, QWidget* parent)
      : QDialog(parent), m_setup(setup), m_host(host) {
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Only each leg's series is edited here; which contracts the legs are comes from the setup and
    // does not change in this dialog.
    for (int i = 0; i < 2; ++i) {
      auto* row = new QHBoxLayout;
      row->addWidget(new QLabel(legText(setup.legs[static_cast<size_t>(i)], tables), this), 1);
      auto* series = new QComboBox(this);
      for (const auto& choice : MultiContractSetup::seriesChoices())
        series->addItem(QString::fromUtf8(choice.text), choice.series);
      const auto& leg = setup.legs[static_cast<size_t>(i)];
      // findData gives -1 for a series not among the choices, and max clamps that to the first
      // choice; an empty leg also starts on the first choice.
      series->setCurrentIndex(leg ? std::max(0, series->findData(leg->series)) : 0);
      // Only futures have continuous series.
      series->setEnabled(leg && leg->key.isFutures());
      row->addWidget(new QLabel(QString::fromUtf8("相对合约"), this));
      row->addWidget(series);
      m_series[i] = series;
      form->addRow(QString::fromUtf8(i == 0 ? "合约A:" : "合约B:"), row);
    }
    m_period = new QComboBox(this);
    for (const auto& choice : MultiContractSetup::periods())
      m_period->addItem(QString::fromUtf8(choice.text), static_cast<int>(choice.period));
    // An unknown period falls back to the first entry in the same way.
    m_period->setCurrentIndex(std::max(0, m_period->findData(static_cast<int>(setup.period))));
    form->addRow(QString::fromUtf8("周期:"), m_period);
    auto* modes = new QHBoxLayout;
    m_ratio = new QRadioButton(QString::fromUtf8("比价"), this);
    m_spread = new QRadioButton(QString::fromUtf8("差价"), this);
    (setup.mode == MultiContractMode::Ratio ? m_ratio : m_spread)->setChecked(true);
    modes->addWidget(m_ratio);
    modes->addWidget(m_spread);
    form->addRow(QString::fromUtf8("首次显示:"), modes);
    auto* spread = new QHBoxLayout;
    m_weight = new QDoubleSpinBox(this);
    m_weight->setRange(-10000, 10000);
    m_weight->setDecimals(3);
    m_weight->setValue(setup.weight);
    m_constant = new QDoubleSpinBox(this);
    m_constant->setRange(-1000000, 1000000);
    m_constant->setDecimals(3);
    m_constant->setValue(setup.constant);
    spread->addWidget(new QLabel(QString::fromUtf8("差价: 合约C = 合约A x"), this));
    spread->addWidget(m_weight);
    spread->addWidget(new QLabel(QString::fromUtf8("- 合约B +"), this));
    spread->addWidget(m_constant);
    layout->addLayout(form);
    layout->addLayout(spread);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    // OK is enabled from the starting setup's completeness only, and this is not re-evaluated
    // while editing.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(setup.complete());
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
  }

  void accept() override {
    // Working on a copy keeps m_setup unchanged until every check passes.
    MultiContractSetup edited = m_setup;
    for (int i = 0; i < 2; ++i)
      if (auto& leg = edited.legs[static_cast<size_t>(i)]) leg->series = static_cast<uint8_t>(m_series[i]->currentData().toInt());
    edited.period = static_cast<KLinePeriod>(m_period->currentData().toInt());
    edited.mode = m_spread->isChecked() ? MultiContractMode::Spread : MultiContractMode::Ratio;
    // The spin boxes give doubles, which are narrowed to the setup's float fields, so the three
    // shown decimals are kept only to float precision.
    edited.weight = static_cast<float>(m_weight->value());
    edited.constant = static_cast<float>(m_constant->value());
    // An incomplete setup returns without any message.
    if (!edited.complete()) return;
    // A refusal text is shown as a warning, and the dialog stays open for another try.
    if (const auto refusal = edited.refusal()) {
      m_host.messageBox(*refusal, kCaption, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
      return;
    }
    m_setup = edited;
    QDialog::accept();
  }

 private:
  MultiContractSetup& m_setup;
  HostServices& m_host;
  QComboBox* m_series[2] = {};
  QComboBox* m_period = nullptr;
  QRadioButton* m_ratio = nullptr;
  QRadioButton* m_spread = nullptr;
  QDoubleSpinBox* m_weight = nullptr;
  QDoubleSpinBox* m_constant = nullptr;
};

}  // namespace

bool runMultiContractDialog(MultiContractSetup& setup, const CodeTables* tables, HostServices& host, QWidget* parent) {
  MultiContractDialog dialog(setup, tables, host, parent);
  // Only Accepted reports true; closing the window counts as cancel.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qz
