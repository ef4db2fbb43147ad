// The dialog "自定义周期设置" over its model: what the fields show and what OK hands back.
#include "gui/period_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSpinBox>

#include "app/period_dialog_model.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

void ensureApplication() {
  static int argc = 1;
  static char name[] = "qz_gui_tests";
  static char* argv[] = {name, nullptr};
  // Never deleted: other tests of this program may use Qt until the process ends.
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

TEST(PeriodDialog, FieldsShowTheValuesAndOnlyMinutesAreEditable) {
  ensureApplication();
  PeriodFlex flex;
  flex.minutes = 25;
  PeriodDialogModel model(flex);
  ScriptedHost host;
  PeriodDialog dialog(model, host);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "自定义周期设置");
  const int expected[] = {25, 15, 30};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(dialog.field(i)->value(), expected[i]) << i;
    EXPECT_EQ(dialog.field(i)->isEnabled(), i == 0) << i;
  }
}

TEST(PeriodDialog, OkRefusesAValueOutOfRangeAndKeepsAGoodOne) {
  ensureApplication();
  PeriodDialogModel model{PeriodFlex{}};
  ScriptedHost host;
  PeriodDialog dialog(model, host);
  dialog.field(0)->setValue(1440);
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted) << "the dialog stays open";
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_NE(host.boxes[0].text.find("2到1439"), std::string::npos) << host.boxes[0].text;

  dialog.field(0)->setValue(30);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.result().minutes, 30);
  EXPECT_EQ(host.boxes.size(), 1u);
}

}  // namespace
}  // namespace qz
