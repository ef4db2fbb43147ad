/*
 * Drives CMainFrame through start-up, command routing, message dispatch, closing, the market menu
 * and page keys. Each test gets a fixture that writes a GBK ini into a fresh per-process home,
 * builds the frame on a manual-clock MessageLoop with a ScriptedHost, and adds a Recorder
 * component before create(). Recorder logs each callback it gets, so the order of load, notify,
 * command and close calls can be compared as strings. Work the frame posts only happens when a
 * test calls loop.processPosted(), and timers only fire on loop.runDueTimers() after the clock is
 * advanced by hand. Pages are plain views (TextPage) or boards registered with the frame's page
 * factory.
 */
#include "app/main_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app_constants.h"
#include "app/blank_view.h"
#include "app/market_data.h"
#include "app/page_types.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// A component that claims only myCommand, answers every frame message with 7 and reports itself
// disconnected, logging each call it gets into calls.
struct Recorder : FrameComponent {
  std::vector<std::string> calls;
  int64_t lastTick = 0;
  // The one command this component owns; the command test finds its menu entry and routes it by
  // this id.
  uint32_t myCommand = 40001;
  bool myCommandEnabled = true;

  // Logs only the last path component, so the start-up test can see which DataDir setting was
  // resolved before components were loaded.
  void onLoad(CMainFrame& frame) override { calls.push_back("load " + frame.dataDir().filename().string()); }
  void contributeMenus(MenuBarModel& menus) override {
    // Appends to the system menu; the command test checks that the frame still puts Exit after
    // this entry.
    menus.menu("系统(&S)").children.push_back(MenuEntry::item("连接主站[&C]", myCommand));
  }
  void onSecondTick(int64_t now) override { lastTick = now; }
  // Returning true marks the notification as handled.
  bool onNotify(int code) override {
    calls.push_back("notify " + std::to_string(code));
    return true;
  }
  // Returning false for other commands leaves them to the frame or other components; 12345 is
  // refused this way.
  bool onCommand(uint32_t command) override {
    if (command != myCommand) return false;
    calls.push_back("command");
    return true;
  }
  // nullopt leaves other commands' state to the frame. The first field is the enabled flag: once
  // the test clears myCommandEnabled, the frame's onCommand refuses the command.
  std::optional<CommandState> commandState(uint32_t command) const override {
    if (command != myCommand) return std::nullopt;
    return CommandState{myCommandEnabled, false};
  }
  // The 7 placed in result is what loop.send returns in the message test.
  bool onFrameMessage(const Message& m, int64_t& result) override {
    calls.push_back("message " + std::to_string(m.id));
    result = 7;
    return true;
  }
  // The frame's connectionState reports this false, and dumpState adds the "connection
  // disconnected" line the message test looks for.
  std::optional<bool> connectionState() const override { return false; }
  void dumpState(std::vector<std::string>& lines) const override { lines.push_back("connection disconnected"); }
  // Logged so the close test can count that a second close() does not call it again.
  void onClose() override { calls.push_back("close"); }
};

// A bare view whose drawing and keys can be checked through the frame's dump and keyDown.
class TextPage : public CView {
 public:
  using CView::CView;
  std::string title() const override { return "测试页"; }
  // Yellow text on black; the message test finds this text together with its colour "#FFFF00" in
  // dumpLines.
  void onDraw(Canvas& canvas) override {
    canvas.fillRect(clientRect(), rgb(0, 0, 0));
    canvas.setTextColour(rgb(255, 255, 0));
    canvas.text(Point{10, 20}, "螺纹钢");
  }
  // Claims every key, so the frame's keyDown returns true when this page is active.
  bool onKeyDown(uint32_t key, uint32_t) override {
    keys.push_back(key);
    return true;
  }
  std::vector<uint32_t> keys;
};

// Each test starts from an empty home directory named after the process id, holding only the ini
// the test needs.
struct FrameFixture : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("qz_frame_" + std::to_string(::getpid()));
  ManualClock clock{1765584000};  // 2025-12-13 08:00:00 China
  MessageLoop loop{clock};
  ScriptedHost host;
  Recorder recorder;
  // Kept in a unique_ptr so TearDown can destroy the frame before removing the directory it was
  // given.
  std::unique_ptr<CMainFrame> frame;

  void SetUp() override {
    fs::remove_all(home);
    // DataDir is relative and resolves under home; QhDataDir is absolute and is taken as written.
    // The text is CRLF and converted to GBK before writing.
    writeFileAtomic(home / "qzterm.ini", utf8ToGbk("[System]\r\nDataDir=MyData\r\nQhDataDir=/abs/qh\r\n"));
    frame = std::make_unique<CMainFrame>(loop, host, home);
    // Added before create() so the component receives onLoad during start-up.
    frame->addComponent(&recorder);
  }
  void TearDown() override {
    frame.reset();
    fs::remove_all(home);
  }
};

// create() resolves both data roots, makes the data directory, loads components, starts the main
// timer and shows a view. Notification 0 is posted, not sent, so it only arrives on processPosted.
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

  // One second on the manual clock makes the main timer due: now() moves from 1765584000 to
  // 1765584001, the component's tick gets that value, and the clock pane shows 08:00:01.
  clock.advanceMs(1000);
  loop.runDueTimers();
  EXPECT_EQ(frame->now(), 1765584001);
  EXPECT_EQ(recorder.lastTick, 1765584001);
  EXPECT_EQ(host.statusTexts[kPaneClock], "08:00:01");
}

TEST_F(FrameFixture, DefaultDataRootsLiveInTheHome) {
  // An empty ini leaves both roots at their defaults, Data and QhData under home.
  writeFileAtomic(home / "qzterm.ini", "");
  ASSERT_TRUE(frame->create());
  EXPECT_EQ(frame->dataDir(), home / "Data");
  EXPECT_EQ(frame->futuresDataDir(), home / "QhData");
}

TEST_F(FrameFixture, CommandsGoToComponentsAndHonourTheirState) {
  frame->create();
  bool closeAsked = false;
  // Exit goes through this callback instead of closing the frame directly, so the test only sees
  // the request.
  frame->setCloseRequest([&] { closeAsked = true; });
  const MenuEntry* connect = frame->menuBar().findCommand(recorder.myCommand);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->text, "连接主站[&C]");
  // Exit stays the last entry of the system menu, after what components added.
  EXPECT_EQ(frame->menuBar().menus().front().children.back().command, kCmdAppExit);

  // The first call reaches the recorder. After disabling, the frame refuses without calling it,
  // which is why "command" is logged once.
  EXPECT_TRUE(frame->onCommand(recorder.myCommand));
  recorder.myCommandEnabled = false;
  EXPECT_FALSE(frame->onCommand(recorder.myCommand));
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "command"), 1);

  EXPECT_FALSE(frame->onCommand(12345));
  EXPECT_TRUE(frame->onCommand(kCmdAppExit));
  EXPECT_TRUE(closeAsked);
  // The status bar entry starts checked and the command toggles it off.
  EXPECT_TRUE(frame->commandState(kCmdViewStatusBar).checked);
  frame->onCommand(kCmdViewStatusBar);
  EXPECT_FALSE(frame->commandState(kCmdViewStatusBar).checked);
  frame->onCommand(kCmdAppAbout);
  // About shows one message box through the host, with this caption.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].caption, "关于本终端");
}

TEST_F(FrameFixture, OtherMessagesReachComponentsAndPagesGetInput) {
  frame->create();
  // Registering the same name again yields the id the frame already holds, so this message reaches
  // the frame's handler.
  const uint32_t qzMessage = loop.registerMessage("QZ Message");
  EXPECT_EQ(frame->qzMessage(), qzMessage);
  // Delivered through the component's onFrameMessage, whose result of 7 comes back from send.
  EXPECT_EQ(loop.send(frame->handle(), Message{qzMessage}), 7);

  // addView keeps ownership and returns the added view, which is cast back to TextPage to read its
  // keys.
  auto* page = static_cast<TextPage*>(frame->document().addView(std::make_unique<TextPage>(loop)));
  frame->document().setActiveView(page);
  // The page rect becomes the active page's client rect.
  frame->setPageRect(Rect{0, 0, 400, 300});
  EXPECT_EQ(page->clientRect(), (Rect{0, 0, 400, 300}));
  // The key goes to the active page, which records it and claims it.
  EXPECT_TRUE(frame->keyDown('A', 0));
  EXPECT_EQ(page->keys, std::vector<uint32_t>{'A'});

  // The dump gathers the frame caption and status, each component's dumpState lines, and the
  // page's title and drawn text with its colour.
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
  // A second close() is called to check that components are only told once.
  frame->close();
  frame->close();
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "close"), 1);
  // Closing also removes the main timer.
  EXPECT_FALSE(loop.hasTimer(frame->handle(), kMainTimerId));
  loop.processPosted();  // the start-up notification arrives after close: ignored
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "notify 0"), 0);
}

// The big-order entries are found by walking 大盘(&M) to its 主力大单 submenu, skipping separators. The
// page command comes first, then the per-size commands numbered up from kCmdBigOrderTypeFirst,
// 35310 to 35315.
TEST_F(FrameFixture, TheBigOrderEntriesSitInTheMarketMenuTheirPageGreyedUntilItExists) {
  frame->create();
  const MenuEntry* market = nullptr;
  for (const MenuEntry& top : frame->menuBar().menus())
    if (top.text == "大盘(&M)") market = &top;
  ASSERT_NE(market, nullptr);
  const MenuEntry* bigOrders = nullptr;
  for (const MenuEntry& e : market->children)
    if (e.text == "主力大单") bigOrders = &e;
  ASSERT_NE(bigOrders, nullptr);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const MenuEntry& e : bigOrders->children)
    if (!e.separator) entries.emplace_back(e.text, e.command);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"主力大单成交明细", kCmdBigOrderPage}, {"50万元/笔", 35310},  {"100万元/笔", 35311}, {"200万元/笔", 35312},
      {"300万元/笔", 35313},                {"500万元/笔", 35314}, {"500手/笔", 35315}};
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(kCmdBigOrderTypeFirst, 35310u);

  // No page of type 64 yet: greyed, and choosing it changes nothing.
  EXPECT_FALSE(frame->commandState(kCmdBigOrderPage).enabled);
  // While the page type has no factory entry, the command is greyed and refused, and the blank
  // start page stays active.
  EXPECT_FALSE(frame->onCommand(kCmdBigOrderPage));
  EXPECT_EQ(static_cast<const CBasePageView*>(frame->activeView())->pageType(), page_type::kBlank);
  // Once the type is registered, the same command becomes enabled and opens a page of that type;
  // only the page type is checked.
  frame->pageFactory().add(page_type::kBigOrders, [&](const PageRequest&) {
    return std::make_unique<CBlankView>(loop, frame->pageEnvironment());
  });
  EXPECT_TRUE(frame->commandState(kCmdBigOrderPage).enabled);
  EXPECT_TRUE(frame->onCommand(kCmdBigOrderPage));
  EXPECT_EQ(static_cast<const CBasePageView*>(frame->activeView())->pageType(), page_type::kBigOrders);
}

// A board of three futures rows for the frame's navigation.
class RowsBoard : public CBasePageView, public BoardPage {
 public:
  using CBasePageView::CBasePageView;
  // Serves a fixed three-row list to the frame's navigation, with rb0502 at row 1.
  std::string title() const override { return "board"; }
  std::vector<CodeRef> boardRows() const override { return rows; }
  int boardSortColumn() const override { return -1; }
  int32_t firstVisibleRow() const override { return 0; }
  int32_t selectedRow() const override { return selected; }
  // Keeps only the selection; the first visible row stays 0.
  void restoreRows(int32_t, int32_t s) override { selected = s; }
  std::vector<CodeRef> rows{CodeRef::of(CodeKey::make('0', "rb0501"), 0), CodeRef::of(CodeKey::make('0', "rb0502"), 1),
                            CodeRef::of(CodeKey::make('0', "rb0503"), 2)};
  int32_t selected = 0;
};

// Enter on row 1 opens the futures K-line chart of rb0502. The menu's page commands then step
// through the board's rows, wrapping from rb0503 to rb0501 and back.
TEST_F(FrameFixture, PageKeysOfTheMenuReachTheNavigationThroughTheLoop) {
  frame->create();
  frame->setPageRect(Rect{0, 0, 800, 600});
  frame->pageFactory().add(page_type::kBoard, [&](const PageRequest& r) {
    // The factory passes the request on, so the board keeps the request the navigation made.
    return std::make_unique<RowsBoard>(loop, r, frame->pageEnvironment());
  });
  ASSERT_TRUE(frame->navigation().Navigate(PageRequest::ofType(page_type::kBoard)));
  // Set after Navigate, since the page only exists once the factory has built it.
  static_cast<RowsBoard*>(frame->activeView())->selected = 1;
  ASSERT_TRUE(frame->keyDown(vk::kReturn, 0));
  const auto shown = [&] {
    const auto* page = dynamic_cast<const CBasePageView*>(frame->activeView());
    return page ? std::string(requestInstrument(page->request()).key.codeText()) : std::string();
  };
  ASSERT_EQ(static_cast<const CBasePageView*>(frame->activeView())->pageType(), page_type::kFuturesKLine);
  ASSERT_EQ(shown(), "rb0502");
  // "Page Up" and "Page Down" of the menu walk the board's instruments as the keys do: the page
  // does not take them, the frame does once the command has returned.
  const struct {
    uint32_t command;
    const char* code;
  } steps[] = {{kCmdKeyPageDown, "rb0503"}, {kCmdKeyPageDown, "rb0501"}, {kCmdKeyPageUp, "rb0503"}};
  for (const auto& step : steps) {
    ASSERT_TRUE(frame->onCommand(step.command));
    // Up to four rounds of posted messages are processed, because handling one message may post
    // another; the queue must then be empty.
    for (int round = 0; round < 4 && loop.pendingCount() > 0; ++round) loop.processPosted();
    EXPECT_EQ(loop.pendingCount(), 0u);
    EXPECT_EQ(shown(), step.code) << step.command;
  }
}

}  // namespace
}  // namespace qz
