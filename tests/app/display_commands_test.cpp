/*
 * Runs DisplayCommands as a component of a CMainFrame whose home folder gets copies of the shipped
 * colour files, with FakeDialogs and a ScriptedHost answering in place of the user. Each test
 * creates the frame, sends menu commands through onCommand, and checks the CSysControl palette and
 * settings, the menu check marks, the files written and what the page draws. pageBackground draws
 * the active page into a RecordingCanvas with this test's palette and takes the first drawn colour
 * as the background.
 */
#include "app/display_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app_constants.h"
#include "app/base_page_view.h"
#include "app/colour_dialog_model.h"
#include "app/display_dialogs.h"
#include "app/main_frame.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/recording_canvas.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Stands in for the real dialogs. The colour dialog counts as cancelled unless a callback is set
// and returns true, and askSpacing ignores the current values and returns the preset pair, or
// nullopt to cancel.
struct FakeDialogs : DisplayDialogs {
  std::function<bool(ColourDialogModel&)> colour;
  std::optional<std::pair<int, int>> spacing;
  bool runColourDialog(ColourDialogModel& model) override { return colour && colour(model); }
  std::optional<std::pair<int, int>> askSpacing(int, int) override { return spacing; }
};

struct DisplayFixture : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("qz_display_" + std::to_string(::getpid()));
  // The clock starts at a fixed second. The tick test depends on it, because checkHighlights
  // receives this value plus one for each second the clock is advanced.
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  CSysControl sys;
  FakeDialogs dialogs;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<DisplayCommands> display;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    for (const char* name : {"InitColor.cfg", "default.clr", "classic.clr", "light.clr", "Menu.Cfg"})
      fs::copy_file(fs::path(QZ_SOURCE_DIR) / "data" / name, home / name);
    frame = std::make_unique<CMainFrame>(loop, host, home);
    // The component is added before create() is called in each test, so it takes part in the
    // frame's start.
    display = std::make_unique<DisplayCommands>(*frame, sys, &dialogs);
    frame->addComponent(display.get());
  }
  void TearDown() override {
    // The frame goes first. As members, display would otherwise be destroyed before the frame it
    // was added to.
    frame.reset();
    fs::remove_all(home);
  }
  // The blank page the frame opens with, drawn with our palette.
  Colour pageBackground() {
    auto* page = dynamic_cast<CBasePageView*>(frame->activeView());
    EXPECT_NE(page, nullptr);
    // The page is given this test's CSysControl, so what it draws follows the palette the commands
    // change.
    page->setEnvironment([&] {
      PageEnvironment e = frame->pageEnvironment();
      e.sysControl = &sys;
      return e;
    }());
    frame->setPageRect(Rect{0, 0, 200, 100});
    RecordingCanvas canvas(Size{200, 100});
    frame->drawPage(canvas);
    // The first record is taken to be the background fill.
    return canvas.records().front().colour;
  }
  uint32_t styleCommand(const std::string& text) {
    const auto& styles = display->colourStyles();
    for (size_t i = 0; i < styles.size(); ++i)
      if (styles[i].first == text) return kCmdFirstColourStyle + static_cast<uint32_t>(i);
    ADD_FAILURE() << "no style " << text;
    return 0;
  }
};

TEST_F(DisplayFixture, ColourStyleFromTheMenuSwitchesThePaletteAndRedrawsThePage) {
  ASSERT_TRUE(frame->create());
  EXPECT_EQ(display->colourFilePath(), home / "default.clr");
  EXPECT_EQ(pageBackground(), rgb(0, 0, 0));
  const uint32_t light = styleCommand("明亮白底");
  const MenuEntry* item = frame->menuBar().findCommand(light);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text, "明亮白底");
  EXPECT_FALSE(frame->commandState(light).checked);

  int repaints = 0;
  frame->setRepaintRequest([&] { ++repaints; });
  EXPECT_TRUE(frame->onCommand(light));
  EXPECT_GT(repaints, 0);
  EXPECT_EQ(pageBackground(), rgb(255, 255, 255));
  EXPECT_TRUE(frame->commandState(light).checked);
  EXPECT_EQ(sys.settings().grid, GridStyle::Rows);  // the style's own "Setup"
  // The ini keeps the file name relative to home, not the full path.
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getString("System", "颜色文件"), "light.clr");

  frame->onCommand(styleCommand("经典黑底"));
  EXPECT_EQ(pageBackground(), rgb(0, 0, 0));
}

TEST_F(DisplayFixture, TheStoredColourFileIsUsedAtStartAndAMissingOneLeavesTheDefaults) {
  writeFileAtomic(home / "qzterm.ini", utf8ToGbk("[System]\r\n颜色文件=light.clr\r\n"));
  ASSERT_TRUE(frame->create());
  EXPECT_EQ(sys.colour(1), rgb(255, 255, 255));

  CMainFrame other(loop, host, home);
  CSysControl otherSys;
  DisplayCommands otherDisplay(other, otherSys, nullptr);
  other.addComponent(&otherDisplay);
  writeFileAtomic(home / "qzterm.ini", utf8ToGbk("[System]\r\n颜色文件=/no/such/dir/gone.clr\r\n"));
  ASSERT_TRUE(other.create());
  // An absolute path into a folder that does not exist is cut down to its file name under home.
  // That file does not exist either, so the defaults stay: a black background and no grid.
  EXPECT_EQ(otherDisplay.colourFilePath(), home / "gone.clr");
  EXPECT_EQ(otherSys.colour(1), rgb(0, 0, 0));
  EXPECT_EQ(otherSys.settings().grid, GridStyle::None);
  other.close();  // before its component goes
}

TEST_F(DisplayFixture, GridAndAlternateRowsAreWrittenToTheColourFileAndChecked) {
  frame->create();
  EXPECT_TRUE(frame->commandState(kCmdGridNone).checked);
  // Per the check that follows, kCmdGridNone + 3 is kCmdGridBoth, and the grid is written as 3
  // into the current colour file.
  frame->onCommand(kCmdGridNone + 3);
  EXPECT_TRUE(frame->commandState(kCmdGridBoth).checked);
  EXPECT_FALSE(frame->commandState(kCmdGridNone).checked);
  frame->onCommand(kCmdOddEven);
  const ProfileFile clr(home / "default.clr");
  EXPECT_EQ(clr.getInt("Setup", "Grid"), 3);
  EXPECT_EQ(clr.getInt("Setup", "OddEvenBackDiff"), 1);
  EXPECT_TRUE(frame->commandState(kCmdOddEven).checked);
}

TEST_F(DisplayFixture, MaximumRowsOutsideTwentyFiveToNinetyNineAreIgnored) {
  frame->create();
  const int before = sys.settings().maxRows;
  // Values below 25, above 99, non-numeric and empty are each refused, and the value stays as it
  // was.
  for (const char* refused : {"24", "100", "abc", ""}) {
    host.inputAnswers.push_back(std::string(refused));
    frame->onCommand(kCmdMaxRows);
    EXPECT_EQ(sys.settings().maxRows, before) << refused;
  }
  // Refused input writes nothing, so the main settings file is not even created.
  EXPECT_FALSE(fs::exists(home / kMainSettingsName));
  ASSERT_FALSE(host.inputRequests.empty());
  EXPECT_EQ(host.inputRequests[0].caption, "报价表最大行数设置");
  EXPECT_EQ(host.inputRequests[0].prompt, "最大行数");
  host.inputAnswers.push_back(std::string("60"));
  frame->onCommand(kCmdMaxRows);
  EXPECT_EQ(sys.settings().maxRows, 60);
  EXPECT_EQ(ProfileFile(home / kMainSettingsName).getInt("Setup", "最大行数"), 60);
}

TEST_F(DisplayFixture, SpacingWritesOnlyChangedValidValues) {
  writeFileAtomic(home / kMainSettingsName, utf8ToGbk("[Setup]\r\n行间隔=3\r\nColSpace=4\r\n其他=1\r\n"));
  frame->create();
  // The row spacing answer 3 equals the stored 行间隔, so only ColSpace, which goes from 4 to 12,
  // counts as a change. The unrelated key 其他 must survive the write.
  dialogs.spacing = std::make_pair(3, 12);
  frame->onCommand(kCmdSpacing);
  EXPECT_EQ(sys.settings().colSpace, 12);
  const ProfileFile main(home / kMainSettingsName);
  EXPECT_EQ(main.getInt("Setup", "ColSpace"), 12);
  EXPECT_EQ(main.getInt("Setup", "其他"), 1);
}

TEST_F(DisplayFixture, ColourDialogOkWritesTheCurrentColourFile) {
  frame->create();
  dialogs.colour = [](ColourDialogModel& model) {
    // Row 0 is the first row of InitColor.cfg.
    model.setRowColour(0, rgb(0, 0, 40));  // the background
    return true;
  };
  frame->onCommand(kCmdColourDialog);
  EXPECT_EQ(sys.colour(1), rgb(0, 0, 40));
  // The background and the cursor, whose XOR form follows the background so it looks the same.
  const auto written = ProfileFile(home / "default.clr").entries("颜色");
  // The cursor is written as well, because its stored XOR form changes with the background while
  // the colour it shows stays white.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].first, "背景");
  EXPECT_EQ(written[1].first, "十字光标线");
  EXPECT_EQ(sys.cursorColourShown(), rgb(255, 255, 255));
  EXPECT_EQ(pageBackground(), rgb(0, 0, 40));
}

TEST_F(DisplayFixture, SaveColoursCopiesTheFileAndReportsAFailure) {
  frame->create();
  host.fileAnswers.push_back(std::string("mine"));
  frame->onCommand(kCmdSaveColours);
  EXPECT_TRUE(fs::exists(home / "mine.clr"));
  EXPECT_EQ(display->colourFilePath(), home / "mine.clr");
  ASSERT_FALSE(host.fileRequests.empty());
  // The caption names the file that was current before the save.
  EXPECT_EQ(host.fileRequests[0].caption, "另存颜色, 当前颜色文件为:" + (home / "default.clr").string());

  // The path under /proc cannot be written, so the save fails with one error box, and the current
  // file stays mine.clr.
  host.fileAnswers.push_back(std::string("/proc/no/such/place.clr"));
  frame->onCommand(kCmdSaveColours);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "另存颜色失败！");
  EXPECT_EQ(host.boxes[0].caption, "错误");
  EXPECT_EQ(display->colourFilePath(), home / "mine.clr");
}

TEST_F(DisplayFixture, ReadColoursLoadsTheChosenFileUnlessItIsTheCurrentOne) {
  frame->create();
  host.fileAnswers.push_back(std::string("light.clr"));
  frame->onCommand(kCmdLoadColours);
  EXPECT_EQ(sys.colour(1), rgb(255, 255, 255));
  EXPECT_EQ(host.fileRequests.back().caption, "读取颜色, 当前颜色文件为:" + (home / "default.clr").string());
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getString("System", "颜色文件"), "light.clr");
  // Reading the current file again does not reload it: a colour set meanwhile stays.
  sys.setColour(1, rgb(1, 1, 1), false);
  // The full path of the current file counts as the same file as the relative name, so the command
  // skips the reload.
  host.fileAnswers.push_back((home / "light.clr").string());
  frame->onCommand(kCmdLoadColours);
  EXPECT_EQ(sys.colour(1), rgb(1, 1, 1));
}

TEST_F(DisplayFixture, PageCommandsReachTheActivePageThroughTheFrame) {
  frame->create();
  auto* page = dynamic_cast<CBasePageView*>(frame->activeView());
  ASSERT_NE(page, nullptr);
  PageEnvironment e = frame->pageEnvironment();
  e.sysControl = &sys;
  page->setEnvironment(e);
  EXPECT_TRUE(frame->onCommand(kCmdPageFontSmaller));
  // The expected 14 px height is the result after the font-smaller command.
  EXPECT_EQ(page->pageFont().pixelHeight(), 14);
  // Linking stays off without the global switch, and the menu shows no check mark.
  EXPECT_TRUE(frame->onCommand(kCmdLinking));
  EXPECT_EQ(page->request().flags, 0);
  EXPECT_FALSE(frame->commandState(kCmdLinking).checked);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

class HighlightPage : public CBasePageView {
 public:
  // A board page that only records the times it is asked to check its highlights.
  explicit HighlightPage(MessageLoop& loop) : CBasePageView(loop, PageRequest::ofType(kPageTypeBoard)) {}
  std::string title() const override { return "报价"; }
  void checkHighlights(int64_t now) override { checks.push_back(now); }
  std::vector<int64_t> checks;
};

TEST_F(DisplayFixture, TheOneSecondTickHasEveryPageCheckItsHighlights) {
  frame->create();
  auto* page = static_cast<HighlightPage*>(frame->document().addView(std::make_unique<HighlightPage>(loop)));
  clock.advanceMs(1000);
  loop.runDueTimers();
  clock.advanceMs(1000);
  loop.runDueTimers();
  // Each 1000 ms step and timer run gives one check, passing the clock in whole seconds.
  EXPECT_EQ(page->checks, (std::vector<int64_t>{1765584001, 1765584002}));
}

}  // namespace
}  // namespace qz
