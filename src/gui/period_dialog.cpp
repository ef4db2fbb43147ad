/*
 * Shows one spin box per model row, its label carrying the row's allowed range. OK writes the
 * enabled boxes back into the model and asks the model to check them; a refusal is shown as a
 * warning through the host and the dialog stays open. runPeriodDialog runs the dialog modally over
 * the parent window.
 */
#include "gui/period_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/period_dialog_model.h"
#include "platform/host_services.h"

namespace qz {

PeriodDialog::PeriodDialog(PeriodDialogModel& model, HostServices& host, QWidget* parent)
    : QDialog(parent), m_model(model), m_host(host) {
  setWindowTitle(QString::fromUtf8(PeriodDialogModel::kTitle));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The model must have at least as many rows as there are fields (three), since rows are read by
  // the same index.
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const PeriodDialogModel::Row& row = model.rows()[i];
    auto* box = new QSpinBox(this);
    // The box itself accepts any number so that OK, not the box, judges the range.
    box->setRange(0, 99999);
    box->setValue(row.value);
    box->setEnabled(row.enabled);
    // The range follows the label, e.g. a row with minimum 1 and maximum 99 is labelled with
    // "(1-99)" appended.
    form->addRow(QString::fromUtf8(row.label) + QStringLiteral("(%1-%2)").arg(row.minimum).arg(row.maximum), box);
    m_fields[i] = box;
  }
  layout->addLayout(form);
  auto* note = new QLabel(QString::fromUtf8(PeriodDialogModel::kNote), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void PeriodDialog::accept() {
  for (size_t i = 0; i < m_fields.size(); ++i) {
    // Disabled boxes are skipped, so the model keeps its own values for those fields; the index is
    // cast to Field, so field order matches row order.
    if (m_fields[i]->isEnabled()) m_model.set(static_cast<PeriodDialogModel::Field>(i), m_fields[i]->value());
  }
  if (const auto problem = m_model.check()) {
    m_host.messageBox(*problem, PeriodDialogModel::kTitle, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return;
  }
  QDialog::accept();
}

bool QtPeriodDialogs::runPeriodDialog(PeriodDialogModel& model) {
  PeriodDialog dialog(model, m_host, m_parent);
  // True only when OK passed the model's check.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qz
