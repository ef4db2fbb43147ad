/*
 * Builds the Qt dialogs for price alerts and user blocks, each a thin view over a core model: the
 * dialog reads rows, texts and selection from the model, sends every user action straight to it,
 * and then rebuilds itself from the model. An InstrumentPicker is placed in both model dialogs and
 * hands each chosen instrument to a callback, which adds it to the model and refreshes the view.
 * Models are edited in place while a dialog is open, so the return values only report how it was
 * closed. AlertWindow is modeless and shows or hides itself only when refresh() is called.
 */
#include "gui/alert_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "alerts/alert_settings_model.h"
#include "alerts/block_setup_model.h"
#include "alerts/price_alerts.h"
#include "market/code_tables.h"

namespace qz {

namespace {

// Passes the length explicitly, so the whole byte string is converted as UTF-8 without a strlen
// scan.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The limits of one entry; false when cancelled.
bool editLimits(AlertSettingsModel& model, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QString::fromUtf8("预警价位"));
  auto* form = new QFormLayout(&dialog);
  const auto [upper, lower] = model.limitTexts();
  auto* upperEdit = new QLineEdit(qs(upper), &dialog);
  auto* lowerEdit = new QLineEdit(qs(lower), &dialog);
  form->addRow(QString::fromUtf8("上破价"), upperEdit);
  form->addRow(QString::fromUtf8("下破价"), lowerEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The dialog closes only when the model accepts both trimmed texts; a rejected pair shows a
  // warning and leaves the dialog open with the text as typed, so Cancel is the only other way
  // out.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (model.setLimits(upperEdit->text().trimmed().toStdString(), lowerEdit->text().trimmed().toStdString()))
      dialog.accept();
    else
      QMessageBox::warning(&dialog, dialog.windowTitle(), QString::fromUtf8("价位格式不对"));
  });
  // Returns true only when setLimits succeeded and the dialog was accepted.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

InstrumentPicker::InstrumentPicker(const CodeTables* tables, std::function<void(const CodeRef&)> picked, QWidget* parent)
    : QWidget(parent), m_tables(tables), m_picked(std::move(picked)) {
  auto* layout = new QVBoxLayout(this);
  // Zero margins let the picker sit flush inside the dialog that hosts it.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QString::fromUtf8("代码"), this));
  m_code = new QLineEdit(this);
  row->addWidget(m_code, 1);
  layout->addLayout(row);
  m_matches = new QListWidget(this);
  m_matches->setMaximumHeight(120);
  layout->addWidget(m_matches);
  // Every keystroke reruns the search; Enter and a double click both take the current match.
  connect(m_code, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
  connect(m_code, &QLineEdit::returnPressed, this, [this] { choose(); });
  connect(m_matches, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
}

void InstrumentPicker::search(const QString& text) {
  // The list is emptied first, so with no code tables it simply stays empty.
  m_matches->clear();
  if (!m_tables) return;
  for (const CodeListRow* row : m_tables->codeList().search(text.toStdString(), 20)) {
    // The stored value is decoded against the current sizes of both tables, and only security and
    // futures rows are listed; other kinds are skipped.
    const auto choice = CodeList::decode(row->value, m_tables->securities().size(), m_tables->futures().size());
    if (choice.kind != CodeListChoice::Kind::Securities && choice.kind != CodeListChoice::Kind::Futures) continue;
    auto* item = new QListWidgetItem(qs(row->code + "  " + row->name), m_matches);
    // Keeping the raw value on the item lets choose() decode it again without redoing the search.
    item->setData(Qt::UserRole, row->value);
  }
  // Selecting the first match means Enter right after typing takes the top result.
  if (m_matches->count() > 0) m_matches->setCurrentRow(0);
}

void InstrumentPicker::choose() {
  QListWidgetItem* item = m_matches->currentItem();
  if (!item || !m_tables) return;
  const auto choice = CodeList::decode(item->data(Qt::UserRole).toUInt(), m_tables->securities().size(),
                                       m_tables->futures().size());
  // Any kind other than Futures reads from the securities table.
  const bool futures = choice.kind == CodeListChoice::Kind::Futures;
  const CodeEntry* e = futures ? m_tables->futures().entry(choice.index) : m_tables->securities().entry(choice.index);
  // When the index has no entry, the callback is not called and the typed code is kept.
  if (!e) return;
  m_picked(CodeRef::of(e->key, static_cast<uint16_t>(choice.index)));
  // Clearing the line fires textChanged, so the match list is rebuilt for the empty text.
  m_code->clear();
}

bool runAlertSettingsDialog(AlertSettingsModel& model, const CodeTables* tables, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QString::fromUtf8("预警设置"));
  dialog.resize(560, 420);
  auto* layout = new QVBoxLayout(&dialog);
  auto* table = new QTableWidget(&dialog);
  table->setColumnCount(5);
  QStringList headers;
  for (const char* c : AlertSettingsModel::kColumns) headers << QString::fromUtf8(c);
  table->setHorizontalHeaderLabels(headers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table, 1);
  // Rebuilds every row from model.rows() and then restores the model's selection. The model is the
  // only store of state, so each action below ends by calling this.
  const auto refresh = [&] {
    const auto rows = model.rows();
    table->setRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string cells[] = {rows[r].code, rows[r].name, rows[r].reference, rows[r].upper, rows[r].lower};
      for (int c = 0; c < 5; ++c) table->setItem(static_cast<int>(r), c, new QTableWidgetItem(qs(cells[c])));
    }
    if (model.selected()) table->selectRow(static_cast<int>(*model.selected()));
  };
  // Selection flows from the table to the model; a negative row, as when the table empties, is
  // ignored.
  QObject::connect(table, &QTableWidget::currentCellChanged, &dialog,
                   [&](int row, int, int, int) { if (row >= 0) model.select(static_cast<size_t>(row)); });
  auto* picker = new InstrumentPicker(tables, [&](const CodeRef& ref) {
    // When add reports false, the table is left as it is.
    if (model.add(ref)) refresh();
  }, &dialog);
  layout->addWidget(picker);
  auto* row = new QHBoxLayout;
  auto* edit = new QPushButton(QString::fromUtf8("修改价位"), &dialog);
  auto* remove = new QPushButton(QString::fromUtf8("删除"), &dialog);
  row->addWidget(edit);
  row->addWidget(remove);
  row->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  row->addWidget(buttons);
  layout->addLayout(row);
  // Does nothing without a selected row. It refreshes only when the limits dialog was accepted,
  // because a cancelled edit leaves the model unchanged.
  const auto editSelected = [&] {
    if (model.selected() && editLimits(model, &dialog)) refresh();
  };
  QObject::connect(edit, &QPushButton::clicked, &dialog, editSelected);
  QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, [&](int, int) { editSelected(); });
  QObject::connect(remove, &QPushButton::clicked, &dialog, [&] {
    model.removeSelected();
    refresh();
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  refresh();
  // Changes made through the model stay made even on Cancel; false only tells the caller the
  // dialog was cancelled.
  return dialog.exec() == QDialog::Accepted;
}

void runBlockSetupDialog(BlockSetupModel& model, const CodeTables* tables, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QString::fromUtf8(kBlockCaption));
  dialog.resize(460, 460);
  auto* layout = new QVBoxLayout(&dialog);
  auto* top = new QHBoxLayout;
  auto* blocks = new QComboBox(&dialog);
  top->addWidget(new QLabel(QString::fromUtf8("板块"), &dialog));
  top->addWidget(blocks, 1);
  auto* name = new QLineEdit(&dialog);
  name->setPlaceholderText(QString::fromUtf8("新板块名"));
  auto* create = new QPushButton(QString::fromUtf8("新建"), &dialog);
  auto* erase = new QPushButton(QString::fromUtf8("删除板块"), &dialog);
  top->addWidget(name);
  top->addWidget(create);
  top->addWidget(erase);
  layout->addLayout(top);
  auto* list = new QListWidget(&dialog);
  layout->addWidget(list, 1);
  // Clearing, filling and setting the combo inside refresh all fire currentIndexChanged. Without
  // this flag, the first addItem would report index 0, call selectBlock with that transient index
  // and re-enter refresh.
  bool filling = false;
  const auto refresh = [&] {
    filling = true;
    blocks->clear();
    for (const std::string& b : model.blocks()) blocks->addItem(qs(b));
    if (model.current()) blocks->setCurrentIndex(static_cast<int>(*model.current()));
    list->clear();
    for (const std::string& line : model.lines()) list->addItem(qs(line));
    // Block deletion is offered only while a current block exists.
    erase->setEnabled(model.current().has_value());
    filling = false;
  };
  QObject::connect(blocks, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
    if (filling || index < 0) return;
    model.selectBlock(static_cast<size_t>(index));
    refresh();
  });
  layout->addWidget(new InstrumentPicker(tables, [&](const CodeRef& ref) {
    model.add(ref);
    refresh();
    // After the rebuild, the last line is selected so the addition is visible.
    list->setCurrentRow(list->count() - 1);
  }, &dialog));
  auto* row = new QHBoxLayout;
  const auto button = [&](const char* text, std::function<void()> action) {
    auto* b = new QPushButton(QString::fromUtf8(text), &dialog);
    // The action is copied into the connection because the parameter dies when this helper
    // returns.
    QObject::connect(b, &QPushButton::clicked, &dialog, [action] { action(); });
    row->addWidget(b);
  };
  const auto selectedLine = [&]() -> std::optional<size_t> {
    const int r = list->currentRow();
    // currentRow() is -1 with no selection, which maps to nullopt.
    return r < 0 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(r));
  };
  button("上移", [&] {
    if (const auto r = selectedLine(); r && model.move(*r, -1)) {
      refresh();
      // refresh clears the list and its selection, so the moved line is selected again at its new
      // place: moving row 3 up selects row 2. Repeated presses then keep moving the same line.
      list->setCurrentRow(static_cast<int>(*r) - 1);
    }
  });
  button("下移", [&] {
    if (const auto r = selectedLine(); r && model.move(*r, +1)) {
      refresh();
      list->setCurrentRow(static_cast<int>(*r) + 1);
    }
  });
  button("删除", [&] {
    if (const auto r = selectedLine()) {
      model.remove(*r);
      refresh();
    }
  });
  button("清空", [&] {
    model.clear();
    refresh();
  });
  // Saving does not change what is shown, so no refresh follows.
  button("保存", [&] { model.save(); });
  row->addStretch();
  button("关闭", [&] { dialog.accept(); });
  layout->addLayout(row);
  QObject::connect(create, &QPushButton::clicked, &dialog, [&] {
    // The typed name is kept when creation fails, so it can be corrected; the view is rebuilt
    // either way.
    if (model.create(name->text().toStdString())) name->clear();
    refresh();
  });
  QObject::connect(erase, &QPushButton::clicked, &dialog, [&] {
    model.deleteCurrent();
    refresh();
  });
  refresh();
  // The check below runs after every way of closing, including Escape and the window's close box.
  // The question is parented to the caller's window because this dialog is already hidden.
  dialog.exec();
  // Closing with unsaved changes asks as switching does.
  if (model.changed() &&
      QMessageBox::question(parent, dialog.windowTitle(), QString::fromUtf8(kBlockChangedQuestion)) == QMessageBox::Yes)
    model.save();
}

AlertWindow::AlertWindow(PriceAlerts& alerts, QWidget* parent) : QDialog(parent), m_alerts(alerts) {
  setWindowTitle(QString::fromUtf8("预警列表"));
  // Modeless, so the main window stays usable while alerts are listed.
  setModal(false);
  resize(480, 260);
  auto* layout = new QVBoxLayout(this);
  m_table = new QTableWidget(this);
  m_table->setColumnCount(5);
  m_table->setHorizontalHeaderLabels({QString::fromUtf8("名称"), QString::fromUtf8("类型"), QString::fromUtf8("时间"),
                                      QString::fromUtf8("价格"), QString::fromUtf8("现手")});
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(m_table, 1);
  auto* row = new QHBoxLayout;
  auto* clear = new QPushButton(QString::fromUtf8("清空列表"), this);
  auto* hide = new QPushButton(QString::fromUtf8("隐藏"), this);
  row->addStretch();
  row->addWidget(clear);
  row->addWidget(hide);
  layout->addLayout(row);
  // Neither button changes the table or visibility itself; both send a command to PriceAlerts, and
  // the window follows on the next refresh().
  connect(clear, &QPushButton::clicked, this, [this] { m_alerts.onCommand(kCmdAlertClear); });
  connect(hide, &QPushButton::clicked, this, [this] { m_alerts.onCommand(kCmdAlertWindowToggle); });
}

void AlertWindow::refresh() {
  const auto& fired = m_alerts.fired();
  // The whole table is rebuilt from the fired list on each call.
  m_table->setRowCount(static_cast<int>(fired.size()));
  for (size_t r = 0; r < fired.size(); ++r) {
    const std::string cells[] = {fired[r].name, fired[r].kind, fired[r].time, fired[r].price, fired[r].volume};
    for (int c = 0; c < 5; ++c) m_table->setItem(static_cast<int>(r), c, new QTableWidgetItem(qs(cells[c])));
  }
  // Visibility is changed only when it differs from the alerts' shown state, so repeated refreshes
  // do not re-show or re-hide the window.
  if (m_alerts.windowShown() && !isVisible()) show();
  if (!m_alerts.windowShown() && isVisible()) hide();
}

}  // namespace qz
