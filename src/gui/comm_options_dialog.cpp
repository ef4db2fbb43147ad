/*
 * Edits a server list in a modal table that works on a copy, and writes the copy back to the
 * caller's list only when the box closes with OK. Each button calls one ServerList operation on
 * the copy: a non-empty string returned by that operation is shown as a warning and the table is
 * left as it was; otherwise the table is rebuilt and the row chosen for that action is selected.
 * Adding and changing first go through askEntry, a small form that checks the port and runs
 * ServerList::validate before it closes, so those operations only ever receive entries that passed
 * those checks.
 */
#include "gui/comm_options_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "quote/transport/server_list.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Plain text format keeps any characters in the message from being read as rich-text markup; exec
// blocks until the user closes the box.
void refuse(QWidget* parent, const std::string& why) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8("通讯设置"), qs(why), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
  box.exec();
}

// Asks for one server; nullopt on cancel. The entry's rules are checked before the box closes.
std::optional<ServerEntry> askEntry(QWidget* parent, const QString& caption, const ServerEntry& start) {
  QDialog dialog(parent);
  dialog.setWindowTitle(caption);
  auto* form = new QFormLayout(&dialog);
  auto* name = new QLineEdit(qs(start.name), &dialog);
  auto* address = new QLineEdit(qs(start.address), &dialog);
  // A port of 0 or less shows as an empty field rather than "0", so the field is blank unless
  // `start` carries a real port.
  auto* port = new QLineEdit(start.port > 0 ? QString::number(start.port) : QString(), &dialog);
  form->addRow(QString::fromUtf8("主站名称："), name);
  form->addRow(QString::fromUtf8("主站地址："), address);
  form->addRow(QString::fromUtf8("端口："), port);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  form->addRow(buttons);
  // Set only by the accepted handler below, so it stays nullopt when the box is cancelled or
  // closed by its frame.
  std::optional<ServerEntry> result;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // OK is not wired straight to accept: the handler checks the entry first and, when it is
  // refused, returns with the box still open so the user can correct the fields without retyping
  // them.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    ServerEntry e;
    e.name = name->text().trimmed().toStdString();
    e.address = address->text().trimmed().toStdString();
    // When parsePort rejects the text the port is stored as 0 and the fixed range message replaces
    // the call to validate.
    const auto p = ServerList::parsePort(port->text().trimmed().toStdString());
    e.port = p.value_or(0);
    const std::string why = p ? ServerList::validate(e) : std::string("端口必须在1到65535之间");
    // An empty message from validate means the entry is accepted.
    if (!why.empty()) {
      refuse(&dialog, why);
      return;
    }
    result = e;
    dialog.accept();
  });
  dialog.exec();
  return result;
}

}  // namespace

bool CommOptionsDialog::edit(ServerList& list) {
  // Every button works on this copy; a cancelled dialog drops all of it because `list` is only
  // assigned after an accepted exec.
  ServerList working = list;
  QDialog dialog(m_parent);
  dialog.setWindowTitle(QString::fromUtf8("通讯设置"));
  dialog.setObjectName("CommOptionsDialog");
  auto* layout = new QVBoxLayout(&dialog);
  auto* table = new QTableWidget(&dialog);
  table->setColumnCount(3);
  table->setHorizontalHeaderLabels({QString::fromUtf8("主站名称"), QString::fromUtf8("地址"), QString::fromUtf8("端口")});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->setVisible(false);
  table->setMinimumSize(520, 220);
  layout->addWidget(table);

  // Rebuilds every row from `working` and stars the current server's name. A `select` outside the
  // table, such as -1 after moving the top row up, skips the selection step.
  auto fill = [&](int select) {
    table->setRowCount(static_cast<int>(working.size()));
    for (size_t i = 0; i < working.size(); ++i) {
      const ServerEntry& e = working.entries()[i];
      const QString mark = i == working.current() ? QString::fromUtf8("★ ") : QString();
      table->setItem(static_cast<int>(i), 0, new QTableWidgetItem(mark + qs(e.name)));
      table->setItem(static_cast<int>(i), 1, new QTableWidgetItem(qs(e.address)));
      table->setItem(static_cast<int>(i), 2, new QTableWidgetItem(QString::number(e.port)));
    }
    table->resizeColumnsToContents();
    if (select >= 0 && select < table->rowCount()) table->selectRow(select);
  };
  fill(static_cast<int>(working.current()));

  auto* row = new QHBoxLayout;
  auto button = [&](const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), &dialog);
    // Without this, a focused edit button could become the dialog's default and take the Enter key
    // away from OK.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  QPushButton* add = button("添加");
  QPushButton* change = button("修改");
  QPushButton* remove = button("删除");
  QPushButton* up = button("上移");
  QPushButton* down = button("下移");
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  layout->addWidget(buttons);

  // currentRow is -1 when no row is current; the change, remove and move handlers then do nothing.
  auto selected = [&]() -> int { return table->currentRow(); };
  // On refusal the warning is shown and fill is skipped, so the table keeps its previous rows and
  // selection.
  auto apply = [&](const std::string& why, int select) {
    if (!why.empty()) refuse(&dialog, why);
    else fill(select);
  };
  QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
    // A new entry starts with empty name and address and port 7709 filled in.
    if (auto e = askEntry(&dialog, QString::fromUtf8("添加主站"), ServerEntry{"", "", 7709}))
      apply(working.add(*e), static_cast<int>(working.size()));
  });
  QObject::connect(change, &QPushButton::clicked, &dialog, [&] {
    const int i = selected();
    if (i < 0) return;
    if (auto e = askEntry(&dialog, QString::fromUtf8("修改主站"), working.entries()[static_cast<size_t>(i)]))
      apply(working.edit(static_cast<size_t>(i), *e), i);
  });
  QObject::connect(remove, &QPushButton::clicked, &dialog, [&] {
    const int i = selected();
    // After removing row i the row above it is selected, or row 0 when the first row went;
    // removing row 3 selects row 2.
    if (i >= 0) apply(working.remove(static_cast<size_t>(i)), i > 0 ? i - 1 : 0);
  });
  QObject::connect(up, &QPushButton::clicked, &dialog, [&] {
    const int i = selected();
    // The selection follows the moved row: up selects i - 1, down i + 1, and fill ignores a target
    // outside the table.
    if (i >= 0) apply(working.moveUp(static_cast<size_t>(i)), i - 1);
  });
  QObject::connect(down, &QPushButton::clicked, &dialog, [&] {
    const int i = selected();
    if (i >= 0) apply(working.moveDown(static_cast<size_t>(i)), i + 1);
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Cancel leaves `list` untouched and returns false; OK replaces it with the edited copy.
  if (dialog.exec() != QDialog::Accepted) return false;
  list = working;
  return true;
}

}  // namespace qz
