#include "app/main_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app_constants.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct Recorder : FrameComponent {
  std::vector<std::string> calls;
  int64_t lastTick = 0;
  uint32_t myCommand = 40001;
  bool myCommandEnabled = true;

  void onLoad(CMainFrame& frame) override { calls.push_back("load " + frame.dataDir().filename().string()); }
  void contributeMenus(MenuBarModel& menus) override {
    menus.menu("系统(&S)").children.push_back(MenuEntry::item("连接主站[&C]", myCommand));
  }
  void onSecondTick(int64_t now) override { lastTick = now; }
  bool onNotify(int code) override {
    calls.push_back("notify " + std::to_string(code));
    return true;
  }
  bool onCommand(uint32_t command) override {
    if (command != myCommand) return false;
    calls.push_back("command");
    return true;
  }
  std::optional<CommandState> commandState(uint32_t command) const override {
    if (command != myCommand) return std::nullopt;
    return CommandState{myCommandEnabled, false};
  }
  bool onFrameMessage(const Message& m, int64_t& result) override {
    calls.push_back("message " + std::to_string(m.id));
    result = 7;
    return true;
  }
  std::optional<bool> connectionState() const override { return false; }
  void dumpState(std::vector<std::string>& lines) const override { lines.push_back("connection disconnected"); }
  void onClose() override { calls.push_back("close"); }
};

class TextPage : public CView {
 public:
  using CView::CView;
  std::string title() const override { return "测试页"; }
  void onDraw(Canvas& canvas) override {
    canvas.fillRect(clientRect(), rgb(0, 0, 0));
    canvas.setTextColour(rgb(255, 255, 0));
    canvas.text(Point{10, 20}, "螺纹钢");
  }
  bool onKeyDown(uint32_t key, uint32_t) override {
    keys.push_back(key);
    return true;
  }
  std::vector<uint32_t> keys;
};

struct FrameFixture : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("qz_frame_" + std::to_string(::getpid()));
  ManualClock clock{1765584000};  // 2025-12-13 08:00:00 China
  MessageLoop loop{clock};
  ScriptedHost host;
  Recorder recorder;
  std::unique_ptr<CMainFrame> frame;

  void SetUp() override {
    fs::remove_all(home);
    writeFileAtomic(home / "qzterm.ini", utf8ToGbk("[System]\r\nDataDir=MyData\r\nQhDataDir=/abs/qh\r\n"));
    frame = std::make_unique<CMainFrame>(loop, host, home);
    frame->addComponent(&recorder);
  }
  void TearDown() override {
    frame.reset();
    fs::remove_all(home);
  }
};

TEST_F(FrameFixture, StartUpLoadsComponentsStartsTheTimerAndPostsNotificationZero) {
  ASSERT_TRUE(frame->create());
  EXPECT_EQ(frame->dataDir(), home / "MyData");
  EXPECT_TRUE(fs::is_directory(home / "MyData"));
  EXPECT_EQ(frame->futuresDataDir(), fs::path("/abs/qh"));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"load MyData"}));
  EXPECT_TRUE(loop.hasTimer(frame->handle(), kMainTimerId));
  ASSERT_NE(frame->activeView(), nullptr);

  loop.processPosted();
  EXPECT_EQ(recorder.calls.back(), "notify 0");

  clock.advanceMs(1000);
  loop.runDueTimers();
  EXPECT_EQ(frame->now(), 1765584001);
  EXPECT_EQ(recorder.lastTick, 1765584001);
  EXPECT_EQ(host.statusTexts[kPaneClock], "08:00:01");
}

TEST_F(FrameFixture, DefaultDataRootsLiveInTheHome) {
  writeFileAtomic(home / "qzterm.ini", "");
  ASSERT_TRUE(frame->create());
  EXPECT_EQ(frame->dataDir(), home / "Data");
  EXPECT_EQ(frame->futuresDataDir(), home / "QhData");
}

TEST_F(FrameFixture, CommandsGoToComponentsAndHonourTheirState) {
  frame->create();
  bool closeAsked = false;
  frame->setCloseRequest([&] { closeAsked = true; });
  const MenuEntry* connect = frame->menuBar().findCommand(recorder.myCommand);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->text, "连接主站[&C]");
  // Exit stays the last entry of the system menu, after what components added.
  EXPECT_EQ(frame->menuBar().menus().front().children.back().command, kCmdAppExit);

  EXPECT_TRUE(frame->onCommand(recorder.myCommand));
  recorder.myCommandEnabled = false;
  EXPECT_FALSE(frame->onCommand(recorder.myCommand));
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "command"), 1);

  EXPECT_FALSE(frame->onCommand(12345));
  EXPECT_TRUE(frame->onCommand(kCmdAppExit));
  EXPECT_TRUE(closeAsked);
  EXPECT_TRUE(frame->commandState(kCmdViewStatusBar).checked);
  frame->onCommand(kCmdViewStatusBar);
  EXPECT_FALSE(frame->commandState(kCmdViewStatusBar).checked);
  frame->onCommand(kCmdAppAbout);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "关于本终端");
}

TEST_F(FrameFixture, OtherMessagesReachComponentsAndPagesGetInput) {
  frame->create();
  const uint32_t qzMessage = loop.registerMessage("QZ Message");
  EXPECT_EQ(frame->qzMessage(), qzMessage);
  EXPECT_EQ(loop.send(frame->handle(), Message{qzMessage}), 7);

  auto* page = static_cast<TextPage*>(frame->document().addView(std::make_unique<TextPage>(loop)));
  frame->document().setActiveView(page);
  frame->setPageRect(Rect{0, 0, 400, 300});
  EXPECT_EQ(page->clientRect(), (Rect{0, 0, 400, 300}));
  EXPECT_TRUE(frame->keyDown('A', 0));
  EXPECT_EQ(page->keys, std::vector<uint32_t>{'A'});

  const auto lines = frame->dumpLines();
  auto has = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
  EXPECT_TRUE(has("frame caption qzterm 行情交易终端 - [测试页]"));
  EXPECT_TRUE(has("frame status 59150 未连接"));
  EXPECT_TRUE(has("connection disconnected"));
  EXPECT_TRUE(has("page 测试页"));
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.find("螺纹钢") != std::string::npos && l.find("#FFFF00") != std::string::npos;
            }), lines.end());
  EXPECT_EQ(frame->connectionState(), false);
}

TEST_F(FrameFixture, CloseStopsTheFrameAndTellsComponentsOnce) {
  frame->create();
  frame->close();
  frame->close();
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "close"), 1);
  EXPECT_FALSE(loop.hasTimer(frame->handle(), kMainTimerId));
  loop.processPosted();  // the start-up notification arrives after close: ignored
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "notify 0"), 0);
}

}  // namespace
}  // namespace qz
