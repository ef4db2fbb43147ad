// The custom period values: the dialog's fields and ranges, and what OK and exit write.
#include "app/period_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/period_dialog_model.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using Field = PeriodDialogModel::Field;

// Only the minutes can be set; set returns false for the disabled fields. set accepts any number,
// and check then gives a message naming the range when the minutes fall outside 2 to 1439. result
// keeps the disabled values as they were given.
TEST(PeriodDialogModel, OnlyMinutesAreEditedAndOkChecksTheirRange) {
  PeriodFlex current;
  current.minutes = 20;
  current.days = 40;
  current.seconds = 50;
  PeriodDialogModel model(current);
  EXPECT_EQ(model.row(Field::Minutes).value, 20);
  EXPECT_TRUE(model.row(Field::Minutes).enabled);
  EXPECT_FALSE(model.row(Field::Days).enabled);
  EXPECT_FALSE(model.row(Field::Seconds).enabled);
  EXPECT_FALSE(model.set(Field::Days, 100));
  EXPECT_FALSE(model.set(Field::Seconds, 100));

  struct Case {
    int minutes;
    bool accepted;
  };
  // The boundaries on both sides: 1 and 1440 are rejected, 2 and 1439 accepted, and negatives
  // rejected.
  const Case cases[] = {{1, false}, {2, true}, {15, true}, {1439, true}, {1440, false}, {-5, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(model.set(Field::Minutes, c.minutes));
    const auto problem = model.check();
    EXPECT_EQ(!problem.has_value(), c.accepted) << c.minutes;
    if (problem) {
      EXPECT_NE(problem->find("2到1439"), std::string::npos) << *problem;
    }
  }
  ASSERT_TRUE(model.set(Field::Minutes, 45));
  const PeriodFlex result = model.result();
  EXPECT_EQ(result.minutes, 45);
  EXPECT_EQ(result.days, 40) << "the disabled values are kept as they were";
  EXPECT_EQ(result.seconds, 50);
}

TEST(PeriodDialogModel, RangesOfTheThreeFields) {
  // A default PeriodFlex holds 10 minutes, 15 days and 30 seconds.
  const PeriodDialogModel model{PeriodFlex{}};
  struct Case {
    Field field;
    int value, minimum, maximum;
  };
  const Case cases[] = {{Field::Minutes, 10, 2, 1439}, {Field::Days, 15, 2, 366}, {Field::Seconds, 30, 2, 120}};
  for (const Case& c : cases) {
    const auto& row = model.row(c.field);
    EXPECT_EQ(row.value, c.value);
    EXPECT_EQ(row.minimum, c.minimum);
    EXPECT_EQ(row.maximum, c.maximum);
  }
}

// Counts how often the dialog is shown. With no answer set it returns false, which the settings
// take as a cancel.
struct ScriptedPeriodDialogs : PeriodDialogs {
  std::function<bool(PeriodDialogModel&)> answer;
  int shown = 0;
  bool runPeriodDialog(PeriodDialogModel& model) override {
    ++shown;
    return answer && answer(model);
  }
};

struct PeriodSettingsFixture : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("qz_periods_" + std::to_string(::getpid()));
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  ScriptedPeriodDialogs dialogs;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }
  void writeProfile(const std::string& text) {
    // The profile is stored as GBK, so the test text is converted before it is written.
    ASSERT_TRUE(writeFileAtomic(home / kAppProfileName, utf8ToGbk(text)));
  }
  // One run of the terminal: start, the command (when asked), exit.
  PeriodFlex run(bool command) {
    CMainFrame frame(loop, host, home);
    PeriodSettings periods(frame, &dialogs);
    frame.addComponent(&periods);
    EXPECT_TRUE(frame.create());
    if (command) {
      EXPECT_TRUE(frame.onCommand(kCmdPeriodSettings));
    }
    // The values are taken before close, because closing the frame is what writes them to the
    // profile.
    const PeriodFlex flex = periods.flex();
    frame.close();
    return flex;
  }
  std::string stored() {
    ProfileFile p;
    p.load(home / kAppProfileName);
    // The stored value lists minutes, days and seconds separated by spaces. The fallback (none)
    // shows that the key was never written.
    return p.getString("Setup", "PeriodFlex", "(none)");
  }
};

TEST_F(PeriodSettingsFixture, OkKeepsTheMinutesAndExitWritesThemOnce) {
  writeProfile("[Setup]\r\nPeriodFlex=20 15 30\r\n");
  dialogs.answer = [](PeriodDialogModel& m) {
    EXPECT_EQ(m.row(Field::Minutes).value, 20) << "the dialog opens with the values in use";
    m.set(Field::Minutes, 45);
    return true;
  };
  const PeriodFlex flex = run(true);
  EXPECT_EQ(flex.minutes, 45);
  // A single OK followed by exit leaves the new minutes in the profile with the other two
  // unchanged.
  EXPECT_EQ(stored(), "45 15 30");
  // The next start reads them back.
  dialogs.answer = nullptr;
  EXPECT_EQ(run(false).minutes, 45);
}

TEST_F(PeriodSettingsFixture, NothingIsWrittenUnlessOkChangedAValue) {
  struct Case {
    const char* what;
    const char* profile;
    std::function<bool(PeriodDialogModel&)> answer;
    const char* expected;
  };
  const Case cases[] = {
      {"cancelled", "[Setup]\r\n",
       [](PeriodDialogModel& m) {
         m.set(Field::Minutes, 30);
         return false;
       },
       "(none)"},
      {"OK without a change", "[Setup]\r\n", [](PeriodDialogModel&) { return true; }, "(none)"},
      {"a value out of range", "[Setup]\r\n",
       [](PeriodDialogModel& m) {
         // 5000 fails the range check, so the OK does not change the value and nothing is written.
         m.set(Field::Minutes, 5000);
         return true;
       },
       "(none)"},
      // A malformed value gives the defaults and stays as it is unless the user changes them.
      {"malformed kept", "[Setup]\r\nPeriodFlex=abc\r\n", nullptr, "abc"},
      {"malformed replaced", "[Setup]\r\nPeriodFlex=1 2\r\n",
       [](PeriodDialogModel& m) {
         m.set(Field::Minutes, 7);
         return true;
       },
       "7 15 30"},
  };
  // Every case rewrites the profile first, so a value stored by one case cannot carry into the
  // next.
  for (const Case& c : cases) {
    writeProfile(c.profile);
    dialogs.answer = c.answer;
    run(true);
    EXPECT_EQ(stored(), c.expected) << c.what;
  }
}

TEST_F(PeriodSettingsFixture, CommandIsInTheMenusAndNeedsADialog) {
  CMainFrame frame(loop, host, home);
  PeriodSettings without(frame, nullptr);
  // Without a dialog implementation the command is disabled and editing returns false.
  EXPECT_FALSE(without.commandState(kCmdPeriodSettings)->enabled);
  EXPECT_FALSE(without.editCustomPeriods());
  PeriodSettings with(frame, &dialogs);
  EXPECT_TRUE(with.commandState(kCmdPeriodSettings)->enabled);
  // A command the component does not own gives an empty state rather than a disabled one.
  EXPECT_FALSE(with.commandState(kCmdPeriodSettings + 1));
  MenuBarModel menus;
  with.contributeMenus(menus);
  const MenuEntry& analysis = menus.menu("分析(&A)");
  // The component adds exactly one entry to the analysis menu.
  ASSERT_EQ(analysis.children.size(), 1u);
  EXPECT_EQ(analysis.children[0].command, kCmdPeriodSettings);
  EXPECT_EQ(analysis.children[0].text, "自定义周期设置...");
}

}  // namespace
}  // namespace qz
