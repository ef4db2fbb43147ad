/*
 * Shows a read-only table of the chart data model's columns and rows. Column titles and widths
 * come from the model, and cells are filled from model.cell. The view opens scrolled to the last
 * row, and Save hands the export to the model through the host services while the dialog stays
 * open.
 */
#include "gui/chart_data_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "chartview/chart_data_model.h"
#include "platform/host_services.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

ChartDataDialog::ChartDataDialog(const ChartDataModel& model, HostServices& host, QWidget* parent)
    : QDialog(parent), m_model(model), m_host(host) {
  setWindowTitle(qs(model.title()));
  auto* layout = new QVBoxLayout(this);
  const int columns = static_cast<int>(model.columns().size());
  const int rows = static_cast<int>(model.rowCount());
  m_table = new QTableWidget(rows, columns, this);
  QStringList headers;
  // Sum of the column widths, used below to size the table so every column fits without scrolling
  // where possible.
  int width = 0;
  for (int c = 0; c < columns; ++c) {
    const auto& column = model.columns()[static_cast<size_t>(c)];
    headers << qs(column.title);
    m_table->setColumnWidth(c, column.width);
    width += column.width;
  }
  m_table->setHorizontalHeaderLabels(headers);
  m_table->verticalHeader()->setVisible(false);
  // Rows as tight as the text, so a screenful shows many bars.
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      auto* item = new QTableWidgetItem(qs(model.cell(static_cast<size_t>(r), static_cast<size_t>(c))));
      // The first column is left-aligned and the rest right-aligned, so numeric columns line up on
      // their last digit.
      item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
      m_table->setItem(r, c, item);
    }
  }
  // Columns of 80, 120 and 100 give a minimum width of 324; the width is capped at 1000 however
  // many columns there are.
  m_table->setMinimumSize(std::min(width + 24, 1000), 420);
  // Opens on the newest bar; skipped for an empty table.
  if (rows > 0) m_table->scrollToBottom();
  layout->addWidget(m_table);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save = new QPushButton(QString::fromUtf8("保存"), this);
  auto* close = new QPushButton(QString::fromUtf8("关闭"), this);
  connect(save, &QPushButton::clicked, this, [this] { m_model.save(m_host); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(save);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

}  // namespace qz
