/*
 * Provides the host's services through Qt's standard dialogs, menus and message boxes, all
 * parented to the window set with setParentWindow. Modal requests block in exec or in the static
 * getters, and a cancelled dialog becomes an empty optional. Notice windows are the modeless
 * exception: they are kept in a map by id until the user closes them, which is reported through
 * the noticeClosed callback, or until closeNoticeWindow closes them, which is not reported. Status
 * text is passed to the sink from setStatusSink and is dropped when there is none.
 */
#include "gui/qt_host.h"

#include <QAction>
#include <QColorDialog>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "gui/font_faces.h"

namespace qz {

namespace {

// Converts by the view's size, so the text need not be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QMessageBox::Icon qtIcon(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Information: return QMessageBox::Information;
    case MessageBoxIcon::Warning: return QMessageBox::Warning;
    case MessageBoxIcon::Error: return QMessageBox::Critical;
    case MessageBoxIcon::Question: return QMessageBox::Question;
    case MessageBoxIcon::None: break;
  }
  // Reached for None and for any value the switch does not name.
  return QMessageBox::NoIcon;
}

// Builds the menu recursively. A separator flag wins over text, and an item with children becomes
// a submenu. Each leaf action carries its command number in its data, where popupMenu reads it
// back.
void fillMenu(QMenu& menu, const std::vector<PopupMenuItem>& items) {
  for (const PopupMenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
    } else if (!item.children.empty()) {
      QMenu* sub = menu.addMenu(qs(item.text));
      sub->setEnabled(item.enabled);
      fillMenu(*sub, item.children);
    } else {
      QAction* a = menu.addAction(qs(item.text));
      a->setData(static_cast<uint>(item.command));
      a->setEnabled(item.enabled);
      // Only checked items become checkable, so unchecked items show no tick box at all.
      a->setCheckable(item.checked);
      a->setChecked(item.checked);
    }
  }
}

}  // namespace

std::optional<uint32_t> QtHost::popupMenu(const std::vector<PopupMenuItem>& items, const Point& where) {
  (void)where;  // the page asked on a click, so the pointer is where the menu belongs
  QMenu menu(m_parent);
  fillMenu(menu, items);
  const QAction* chosen = menu.exec(QCursor::pos());
  // A dismissed menu, a disabled entry or an action without data (toUInt gives 0) all count as no
  // choice, so command 0 is never reported.
  if (!chosen || !chosen->isEnabled() || chosen->data().toUInt() == 0) return std::nullopt;
  return static_cast<uint32_t>(chosen->data().toUInt());
}

MessageBoxAnswer QtHost::messageBox(std::string_view text, std::string_view caption, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) {
  // Starts with NoButton so that only the buttons added below appear.
  QMessageBox box(qtIcon(icon), qs(caption), qs(text), QMessageBox::NoButton, m_parent);
  box.setTextFormat(Qt::PlainText);  // texts may come from a server: never interpret them as markup
  // Maps each added button to its answer; clickedButton after exec is looked up here.
  std::map<QAbstractButton*, MessageBoxAnswer> answers;
  auto add = [&](const char* label, QMessageBox::ButtonRole role, MessageBoxAnswer answer) {
    QPushButton* b = box.addButton(QString::fromUtf8(label), role);
    answers[b] = answer;
    return b;
  };
  // Used when the clicked button is not in answers. It is Cancel unless the case below changes it,
  // e.g. a YesNo box answers No.
  MessageBoxAnswer escapeAnswer = MessageBoxAnswer::Cancel;
  switch (buttons) {
    case MessageBoxButtons::Ok:
      box.setDefaultButton(add("确定", QMessageBox::AcceptRole, MessageBoxAnswer::Ok));
      escapeAnswer = MessageBoxAnswer::Ok;
      break;
    case MessageBoxButtons::OkCancel:
      box.setDefaultButton(add("确定", QMessageBox::AcceptRole, MessageBoxAnswer::Ok));
      add("取消", QMessageBox::RejectRole, MessageBoxAnswer::Cancel);
      break;
    case MessageBoxButtons::YesNo:
      box.setDefaultButton(add("是", QMessageBox::YesRole, MessageBoxAnswer::Yes));
      add("否", QMessageBox::NoRole, MessageBoxAnswer::No);
      escapeAnswer = MessageBoxAnswer::No;
      break;
    case MessageBoxButtons::YesNoCancel:
      box.setDefaultButton(add("是", QMessageBox::YesRole, MessageBoxAnswer::Yes));
      add("否", QMessageBox::NoRole, MessageBoxAnswer::No);
      add("取消", QMessageBox::RejectRole, MessageBoxAnswer::Cancel);
      break;
    case MessageBoxButtons::RetryCancel:
      box.setDefaultButton(add("重试", QMessageBox::AcceptRole, MessageBoxAnswer::Retry));
      add("取消", QMessageBox::RejectRole, MessageBoxAnswer::Cancel);
      break;
  }
  box.exec();
  auto it = answers.find(box.clickedButton());
  return it == answers.end() ? escapeAnswer : it->second;
}

void QtHost::openNoticeWindow(int noticeId, std::string_view text) {
  auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8("提示"), qs(text), QMessageBox::Ok, m_parent);
  box->setTextFormat(Qt::PlainText);
  box->setModal(false);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->button(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
  // The entry is erased before the callback runs, so a closeNoticeWindow call for this id from
  // inside the callback finds nothing to close.
  QObject::connect(box, &QMessageBox::finished, [this, noticeId] {
    m_notices.erase(noticeId);
    if (m_noticeClosed) m_noticeClosed(noticeId);
  });
  m_notices[noticeId] = box;
  box->show();
}

void QtHost::closeNoticeWindow(int noticeId) {
  auto it = m_notices.find(noticeId);
  if (it == m_notices.end()) return;
  // Copied out before the erase, since the iterator goes with it. The QPointer is null if the box
  // has already deleted itself.
  QPointer<QMessageBox> box = it->second;
  m_notices.erase(it);
  if (box) {
    box->disconnect();  // closing on the board's request must not report back as a user close
    // With WA_DeleteOnClose set, close also frees the box.
    box->close();
  }
}

std::optional<std::string> QtHost::chooseOpenFile(const FileChooserRequest& r) {
  // The start path is the file name alone when no directory is given, otherwise
  // directory/fileName, e.g. "data" and "a.txt" give "data/a.txt".
  const QString dir = qs(r.directory.empty() ? r.fileName : r.directory + "/" + r.fileName);
  const QString f = QFileDialog::getOpenFileName(m_parent, qs(r.caption), dir, qs(r.filter));
  // An empty result means the user cancelled.
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<std::string> QtHost::chooseSaveFile(const FileChooserRequest& r) {
  const QString dir = qs(r.directory.empty() ? r.fileName : r.directory + "/" + r.fileName);
  const QString f = QFileDialog::getSaveFileName(m_parent, qs(r.caption), dir, qs(r.filter));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<Colour> QtHost::chooseColour(Colour initial) {
  const QColor c = QColorDialog::getColor(QColor(redOf(initial), greenOf(initial), blueOf(initial)), m_parent,
                                          QString::fromUtf8("颜色"));
  // getColor returns an invalid colour when the dialog is cancelled.
  if (!c.isValid()) return std::nullopt;
  return rgb(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

std::optional<FontSpec> QtHost::chooseFont(const FontSpec& initial) {
  bool ok = false;
  QFont start(QString::fromStdString(installedFamilyFor(initial.face)));
  // A non-positive height starts the dialog at 12 pixels.
  start.setPixelSize(initial.height > 0 ? initial.height : 12);
  // Weights of 600 and above start as bold; the dialog only knows bold or not.
  start.setBold(initial.weight >= 600);
  start.setItalic(initial.italic);
  const QFont f = QFontDialog::getFont(&ok, start, m_parent, QString::fromUtf8("字体"));
  if (!ok) return std::nullopt;
  // Starts from initial so that any field the dialog does not set keeps its value.
  FontSpec spec = initial;
  spec.face = f.family().toStdString();
  // A font chosen by point size has pixelSize -1. Points are converted at 96 per inch and rounded,
  // e.g. 9 pt gives 9*96/72 = 12 px.
  spec.height = f.pixelSize() > 0 ? f.pixelSize() : static_cast<int>(f.pointSizeF() * 96 / 72 + 0.5);
  // Only 700 or 400 come back, so an initial weight of 600 returns as 700.
  spec.weight = f.bold() ? 700 : 400;
  spec.italic = f.italic();
  spec.underline = f.underline();
  return spec;
}

std::optional<std::string> QtHost::inputText(const InputRequest& r) {
  bool ok = false;
  const QString s = QInputDialog::getText(m_parent, qs(r.caption), qs(r.prompt),
                                          r.password ? QLineEdit::Password : QLineEdit::Normal, qs(r.initial), &ok);
  // Cancel gives no text, while OK with an empty field gives an empty string.
  if (!ok) return std::nullopt;
  return s.toStdString();
}

void QtHost::setStatusText(int paneId, std::string_view text) {
  if (m_statusSink) m_statusSink(paneId, std::string(text));
}

bool QtHost::openBrowser(std::string_view pathOrUrl) {
  const QString text = QString::fromUtf8(pathOrUrl.data(), static_cast<qsizetype>(pathOrUrl.size()));
  // A path (absolute or not) opens as a local file; anything with a scheme as the URL it is.
  const QUrl url = text.contains("://") ? QUrl(text) : QUrl::fromLocalFile(text);
  // An invalid URL fails without calling openUrl; otherwise the result is whether the desktop
  // opened it.
  return url.isValid() && QDesktopServices::openUrl(url);
}

}  // namespace qz
