/*
 * Edits an IndicatorParamModel. It shows one spin box per parameter and, when the indicator has
 * lines, a table of line colours. The buttons are OK, cancel, defaults and, when help text exists,
 * help. Spin box values reach the model only in accept. Colour choices and the defaults button
 * change the model at once, even if the dialog is then cancelled. m_fields keeps the order of
 * model.params(), and showValues and accept rely on this to pair field i with parameter i.
 */
#include "gui/indicator_param_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "chartview/indicator_param_model.h"
#include "gui/qt_canvas.h"
#include "platform/host_services.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Uses up to 8 significant digits, so a value like 0.5 shows without trailing zeros.
QString number(double v) { return QString::number(v, 'g', 8); }

}  // namespace

IndicatorParamDialog::IndicatorParamDialog(IndicatorParamModel& model, HostServices& host, QWidget* parent)
    : QDialog(parent), m_model(model), m_host(host) {
  setWindowTitle(qs(model.title()));
  auto* layout = new QVBoxLayout(this);

  auto* paramBox = new QGroupBox(QString::fromUtf8("参数设置"), this);
  auto* grid = new QGridLayout(paramBox);
  int row = 0;
  for (const auto& p : model.params()) {
    grid->addWidget(new QLabel(qs(p.name), paramBox), row, 0);
    QAbstractSpinBox* field = nullptr;
    if (p.integral) {
      auto* spin = new QSpinBox(paramBox);
      // For integer parameters, the double bounds are truncated to int.
      spin->setRange(static_cast<int>(p.minimum), static_cast<int>(p.maximum));
      field = spin;
    } else {
      auto* spin = new QDoubleSpinBox(paramBox);
      // The field keeps three decimals, so values with more digits are rounded by the spin box.
      spin->setDecimals(3);
      spin->setRange(p.minimum, p.maximum);
      field = spin;
    }
    m_fields.push_back(field);
    grid->addWidget(field, row, 1);
    // Example: minimum 1 and maximum 250 show as "(1-250)".
    grid->addWidget(new QLabel(QString::fromUtf8("(%1-%2)").arg(number(p.minimum), number(p.maximum)), paramBox), row, 2);
    grid->addWidget(new QLabel(qs(p.note), paramBox), row, 3);
    ++row;
  }
  if (model.params().empty()) grid->addWidget(new QLabel(QString::fromUtf8("本指标无参数"), paramBox), 0, 0);
  layout->addWidget(paramBox);
  // Values are loaded only after every field exists.
  showValues();

  if (!model.lines().empty()) {
    auto* lineBox = new QGroupBox(QString::fromUtf8("颜色设置"), this);
    auto* lineLayout = new QVBoxLayout(lineBox);
    m_lines = new QTableWidget(static_cast<int>(model.lines().size()), 2, lineBox);
    m_lines->setHorizontalHeaderLabels({QString::fromUtf8("指标线"), QString::fromUtf8("颜色")});
    m_lines->verticalHeader()->setVisible(false);
    m_lines->horizontalHeader()->setStretchLastSection(true);
    m_lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lines->setSelectionMode(QAbstractItemView::NoSelection);
    connect(m_lines, &QTableWidget::cellDoubleClicked, this, [this](int line, int) {
      // A table row's index is its line's index. The table is redrawn only when chooseColour
      // reports a change.
      if (m_model.chooseColour(static_cast<size_t>(line), m_host)) fillLines();
    });
    // As tall as its rows, up to about ten.
    m_lines->verticalHeader()->setDefaultSectionSize(m_lines->fontMetrics().height() + 6);
    // Example: 14 lines size the table for 10 rows, and the rest scroll; 3 lines size it for
    // exactly 3 rows.
    const int shownRows = std::min(static_cast<int>(model.lines().size()), 10);
    m_lines->setFixedHeight(m_lines->horizontalHeader()->sizeHint().height() +
                            shownRows * m_lines->verticalHeader()->defaultSectionSize() + 4);
    lineLayout->addWidget(m_lines);
    lineLayout->addWidget(new QLabel(QString::fromUtf8("双击一行改变颜色"), lineBox));
    layout->addWidget(lineBox);
    fillLines();
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  auto* defaults = buttons->addButton(QString::fromUtf8("缺省"), QDialogButtonBox::ResetRole);
  connect(defaults, &QPushButton::clicked, this, [this] {
    m_model.restoreDefaults();
    showValues();
    // m_lines stays null when the indicator has no lines.
    if (m_lines) fillLines();
  });
  if (!model.helpText().empty()) {
    auto* help = buttons->addButton(QString::fromUtf8("帮助"), QDialogButtonBox::HelpRole);
    connect(help, &QPushButton::clicked, this,
            [this] { m_host.messageBox(m_model.helpText(), m_model.name(), MessageBoxButtons::Ok, MessageBoxIcon::Information); });
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void IndicatorParamDialog::showValues() {
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const double v = m_model.params()[i].value;
    // qobject_cast tells which kind of field this is. Values for integer fields are truncated
    // toward zero.
    if (auto* spin = qobject_cast<QSpinBox*>(m_fields[i])) spin->setValue(static_cast<int>(v));
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(m_fields[i])) spin->setValue(v);
  }
}

void IndicatorParamDialog::fillLines() {
  for (size_t i = 0; i < m_model.lines().size(); ++i) {
    const auto& line = m_model.lines()[i];
    const int row = static_cast<int>(i);
    m_lines->setItem(row, 0, new QTableWidgetItem(qs(line.name)));
    // A line with no colour of its own shows "缺省" over the colour that line.shown() gives.
    auto* swatch = new QTableWidgetItem(line.colour == kNoColour ? QString::fromUtf8("缺省") : QString());
    swatch->setBackground(toQColor(line.shown()));
    // XOR inverts the low 24 bits so the text contrasts with the swatch: 0x00FF8000 becomes
    // 0x00007FFF.
    swatch->setForeground(toQColor(line.shown() ^ 0x00FFFFFFu));
    m_lines->setItem(row, 1, swatch);
  }
}

// Writes every field into its parameter, then closes the dialog as accepted.
void IndicatorParamDialog::accept() {
  for (size_t i = 0; i < m_fields.size(); ++i) {
    if (auto* spin = qobject_cast<QSpinBox*>(m_fields[i])) m_model.setValue(i, spin->value());
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(m_fields[i])) m_model.setValue(i, spin->value());
  }
  QDialog::accept();
}

}  // namespace qz
