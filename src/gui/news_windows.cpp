/*
 * Provides the Qt side of the news front end. A modal dialog edits a NewsSupplementModel's
 * category and time range, and a single reusable modeless window shows one news text at a time. On
 * OK the dialog copies the widget values into the model and asks the model for a problem text
 * before closing. QtNewsWindows builds the text window on first use, keeps it behind a QPointer,
 * and refills its three widgets on each later call.
 */
#include "gui/news_windows.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/host_services.h"

namespace qz {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// NewsDate's fields pass straight to QDate; an impossible date gives an invalid QDate.
QDate toQDate(const NewsDate& d) { return QDate(d.year, d.month, d.day); }
NewsDate fromQDate(const QDate& d) { return NewsDate{d.year(), d.month(), d.day()}; }

QSpinBox* hourBox(int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  // Hours run from 0 to 23; QSpinBox clamps a value outside that range.
  box->setRange(0, 23);
  box->setValue(value);
  box->setSuffix(QString::fromUtf8(" 时"));
  return box;
}

}  // namespace

NewsSupplementDialog::NewsSupplementDialog(NewsSupplementModel& model, HostServices& host, QWidget* parent)
    : QDialog(parent), m_model(model), m_host(host) {
  setWindowTitle(QString::fromUtf8(kNewsSupplementCaption));
  setObjectName("NewsSupplementDialog");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The category list the old menu "财经信息分类菜单" offered.
  m_list = new QComboBox(this);
  // Entry 0 is the placeholder and the loop starts the categories at list 1, so the combo index
  // equals the list number.
  m_list->addItem(QString::fromUtf8("(请选择)"));
  const NewsCategories& categories = model.categories();
  for (size_t list = 1; list < categories.listCount(); ++list) m_list->addItem(qs(categories.caption(list)));
  // A list number past the last entry leaves no current item (index -1), which accept reads back
  // as 0.
  m_list->setCurrentIndex(static_cast<int>(model.list));
  form->addRow(QString::fromUtf8(kNewsSupplementMenuText), m_list);
  // The two pointer references let one lambda fill either the start members or the end members.
  auto timeRow = [this, form](const char* label, const NewsDate& date, int hour, QDateEdit*& dateEdit, QSpinBox*& hourEdit) {
    auto* row = new QHBoxLayout;
    dateEdit = new QDateEdit(toQDate(date), this);
    dateEdit->setDisplayFormat("yyyy-MM-dd");
    dateEdit->setCalendarPopup(true);
    hourEdit = hourBox(hour, this);
    row->addWidget(dateEdit);
    row->addWidget(hourEdit);
    form->addRow(QString::fromUtf8(label), row);
  };
  timeRow("起始时间", model.startDate, model.startHour, m_startDate, m_startHour);
  timeRow("结束时间", model.endDate, model.endHour, m_endDate, m_endHour);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void NewsSupplementDialog::accept() {
  // max turns the -1 of an empty selection into list 0, the placeholder.
  m_model.list = static_cast<size_t>(std::max(0, m_list->currentIndex()));
  m_model.startDate = fromQDate(m_startDate->date());
  m_model.startHour = m_startHour->value();
  m_model.endDate = fromQDate(m_endDate->date());
  m_model.endHour = m_endHour->value();
  // The model is updated before it is checked, so a refused value stays in the model while the
  // dialog stays open.
  if (const std::string problem = m_model.problem(); !problem.empty()) {
    m_host.messageBox(problem, kNewsSupplementCaption, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return;
  }
  QDialog::accept();
}

bool QtNewsWindows::runSupplementDialog(NewsSupplementModel& model) {
  NewsSupplementDialog dialog(model, m_host, m_parent);
  return dialog.exec() == QDialog::Accepted;
}

void QtNewsWindows::showNewsText(const NewsTextContent& content) {
  // The window deletes itself on close and the QPointer then reads null, so the next call builds a
  // fresh window and rebinds m_title, m_time and m_text.
  if (!m_window) {
    auto* window = new QDialog(m_parent);
    window->setObjectName("NewsTextWindow");
    window->setWindowTitle(QString::fromUtf8(kNewsTextCaption));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    auto* layout = new QVBoxLayout(window);
    m_title = new QLabel(window);
    QFont titleFont = m_title->font();
    // pixelSize is -1 for a font sized in points, so such a font falls back to 17 px; a
    // pixel-sized font grows by 4.
    titleFont.setPixelSize(titleFont.pixelSize() > 0 ? titleFont.pixelSize() + 4 : 17);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    m_time = new QLabel(window);
    m_time->setAlignment(Qt::AlignHCenter);
    // Plain text: the text comes from the server and is never taken as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_time->setTextFormat(Qt::PlainText);
    m_text = new QPlainTextEdit(window);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setMinimumSize(560, 360);
    auto* close = new QPushButton(QString::fromUtf8("关闭"), window);
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::close);
    layout->addWidget(m_title);
    layout->addWidget(m_time);
    layout->addWidget(m_text);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    m_window = window;
  }
  m_title->setText(qs(content.title));
  m_time->setText(qs(content.timeLine));
  m_text->setPlainText(qs(content.text));
  // An existing window is shown and raised with the new text instead of a second window being
  // opened.
  m_window->show();
  m_window->raise();
}

}  // namespace qz
