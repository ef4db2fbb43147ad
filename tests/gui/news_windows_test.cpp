// The news windows: the supplement dialog refuses OK without a category and hands back what was
// chosen; the text window is one modeless window that shows the latest title's text as plain text.
#include "gui/news_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <cstdlib>

#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

// QApplication keeps argc and argv, so they are static; the application is made once and shared by
// every test.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "qz_gui_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

TEST(NewsSupplementDialog, OkNeedsACategoryAndHandsBackTheChoice) {
  ensureApplication();
  NewsCategories categories;
  // The text is converted to GBK before parsing. The line without a leading # is expected to
  // appear under the heading above it, as "期货-金属".
  categories.parse(utf8ToGbk("#宏观 1\r\n#期货 *\r\n金属 2\r\n"));
  NewsSupplementModel model(categories, fromChinaTime(2026, 12, 14, 10));
  ScriptedHost host;
  NewsSupplementDialog dialog(model, host);
  auto* list = dialog.findChild<QComboBox*>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(2).toStdString(), "期货-金属");
  const auto dates = dialog.findChildren<QDateEdit*>();
  ASSERT_EQ(dates.size(), 2);
  // With the model's time on the 14th, the first date edit starts one day earlier.
  EXPECT_EQ(dates[0]->date(), QDate(2026, 12, 13));
  // OK with no category chosen leaves the dialog unaccepted and shows exactly one message box with
  // the no-category text.
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(host.boxTexts(), std::vector<std::string>{kNewsNoCategoryText});

  list->setCurrentIndex(2);
  // The spin value 9 becomes the last two digits of the packed start below.
  dialog.findChildren<QSpinBox*>()[0]->setValue(9);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.list, 2u);
  // The packed start ends with the date edit's 26, 12 and 13, followed by hour 09.
  EXPECT_EQ(model.startPacked(), 26121309u);
  EXPECT_EQ(model.endPacked(), 26121323u);
}

TEST(NewsTextWindow, OneWindowShowsTheLatestTextAsPlainText) {
  ensureApplication();
  ScriptedHost host;
  QtNewsWindows windows(host);
  NewsTextContent first;
  first.title = "沪铜期货夜盘上涨1.2% 库存下降";
  first.timeLine = "2026-12-14 21:05";
  first.text = "【期货要闻】12月14日讯 <b>沪铜</b>期货夜盘上涨。\r\n\r\n    分析人士认为需求回暖。";
  // The second call must reuse the window the first one opened, so it shows the second title.
  windows.showNewsText(first);
  NewsTextContent second = first;
  second.title = "央行开展逆回购操作";
  windows.showNewsText(second);
  QDialog* window = nullptr;
  int open = 0;
  // Top-level widgets are scanned by object name and visibility to count the open text windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "NewsTextWindow" && w->isVisible()) {
      window = qobject_cast<QDialog*>(w);
      ++open;
    }
  ASSERT_EQ(open, 1);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(window->windowTitle().toStdString(), "财经信息");
  EXPECT_EQ(window->findChildren<QLabel*>()[0]->text().toStdString(), "央行开展逆回购操作");
  const std::string shown = window->findChild<QPlainTextEdit*>()->toPlainText().toStdString();
  EXPECT_NE(shown.find("<b>沪铜</b>"), std::string::npos) << "markup from the server is shown as it is";
  // Setting QZ_E2E_SHOTS saves a screenshot of the window into that folder.
  if (const char* shots = std::getenv("QZ_E2E_SHOTS")) window->grab().save(QString(shots) + "/news-text-window.png");
  // Closing the window keeps it from being counted by later tests in the same process.
  window->close();
}

}  // namespace
}  // namespace qz
