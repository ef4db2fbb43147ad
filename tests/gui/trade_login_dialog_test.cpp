// The dialog "交易登录": its key filter wires Enter and the arrows to the model's focus order, and
// OK hands the typed fields to the model.
#include "gui/trade_login_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "tradeview/trade_login_model.h"
#include "trade/trader_test_support.h"

namespace qz {
namespace {

void ensureApplication() {
  static int argc = 1;
  static char name[] = "qz_gui_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

// Sends a key press to `target` as the user's keyboard would reach it.
void press(QWidget* target, int key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

TEST(TradeLoginDialog, EnterAndArrowsMoveThroughTheFieldsAndOkFillsTheRequest) {
  ensureApplication();
  test::TempDir home;
  ASSERT_TRUE(writeFileAtomic(home.path / kTradeSettingsFileName,
                              utf8ToGbk("[TradeBroke]\r\n模拟经纪=80 9999 - 0\r\n[TradeServers]\r\n模拟主站=0 Fens 0\r\n")));
  TradeSettings settings(home.path);
  ASSERT_TRUE(settings.load());
  TradeLoginModel model(settings, nullptr);

  std::vector<std::string> trail;  // the object name or class of the focus after each key
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->activateWindow();
    const auto combos = dialog->findChildren<QComboBox*>();
    const auto edits = dialog->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(combos.size(), 3);
    ASSERT_EQ(edits.size(), 2);
    QComboBox* broker = combos[0];
    QComboBox* account = combos[1];
    QLineEdit* password = edits[0];
    QComboBox* server = combos[2];
    broker->setFocus();
    press(broker, Qt::Key_Return);
    trail.push_back(dialog->focusWidget() == account || dialog->focusWidget() == account->lineEdit() ? "account" : "?");
    account->setEditText("10001");
    press(account->lineEdit(), Qt::Key_Down);
    trail.push_back(dialog->focusWidget() == password ? "password" : "?");
    password->setText("pw");
    press(password, Qt::Key_Down);  // the one-time password is disabled: skipped
    trail.push_back(dialog->focusWidget() == server ? "server" : "?");
    press(server, Qt::Key_Up);
    trail.push_back(dialog->focusWidget() == password ? "password" : "?");
    dialog->accept();
  });
  ASSERT_TRUE(runTradeLoginDialog(model, nullptr)) << model.refusal();
  EXPECT_EQ(trail, (std::vector<std::string>{"account", "password", "server", "password"}));
  ASSERT_TRUE(model.request());
  EXPECT_EQ(model.request()->account, "10001");
  EXPECT_EQ(model.request()->password, "pw");
  EXPECT_EQ(model.request()->serverIndex, 0);
}

}  // namespace
}  // namespace qz
