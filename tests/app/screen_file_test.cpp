// Screen files: what is read back, what is refused, and the start screen the frame opens with.
#include "app/screen_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/quote_menus.h"
#include "app/sys_control.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct Home {
  // The error_code overload of remove_all reports failures instead of throwing, so the destructor
  // cannot throw during cleanup.
  Home() { fs::create_directories(m_path); }
  ~Home() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  fs::path m_path = fs::temp_directory_path() / ("qz_screen_" + std::to_string(::getpid()));
};

PageRequest boardRequest(uint8_t list) {
  // A board page request with parameter 0x8400, 'J' in target[0] and the list number in target[1].
  PageRequest r = PageRequest::ofType(page_type::kBoard);
  r.parameter = 0x8400;
  r.target[0] = 'J';
  r.target[1] = list;
  return r;
}

PageRequest chartRequest(const char* code) {
  // A futures K-line page for the given code under market '0', with 12 stored as its parameter.
  PageRequest r = PageRequest::ofType(page_type::kFuturesKLine);
  r.parameter = 12;
  setRequestInstrument(r, CodeRef::of(CodeKey::make('0', code), 3));
  return r;
}

// Every leaf gets font number 16. The font field is the raw font record, and it stays empty for a
// pane without a font of its own.
ScreenNode leaf(const PageRequest& request, std::string font = {}) {
  ScreenNode n;
  n.kind = ScreenNode::kLeaf;
  n.leaf.fontNumber = 16;
  n.leaf.request = request;
  n.leaf.font = std::move(font);
  return n;
}

// Rows: a board above two columns (a chart beside another board).
ScreenLayout threePanes() {
  ScreenLayout layout;
  layout.width = 1024;
  layout.height = 768;
  ScreenNode columns;
  columns.kind = ScreenNode::kColumns;
  // 600 + 424 = 1024 fills the width, and 300 + 468 = 768 below fills the height.
  columns.sizes = {600, 424};
  // The chart carries a 60-byte font so that the leaf's font field is written and read back.
  columns.children = {leaf(chartRequest("rb0501"), std::string(60, 'F')), leaf(boardRequest(2))};
  layout.root.kind = ScreenNode::kRows;
  layout.root.sizes = {300, 468};
  layout.root.children = {leaf(boardRequest(1)), columns};
  return layout;
}

TEST(ScreenFileTest, WhatIsWrittenReadsBackPaneByPane) {
  const std::string bytes = threePanes().serialise();
  // The file starts with the 12-character magic followed by a zero byte.
  ASSERT_EQ(bytes.substr(0, 13), std::string("ThisIsBstScr\0", 13));
  // Root rows node: length 8 + 2 * 4 at offset 25, kind 0x202; the first leaf 10 + 20 bytes long.
  EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 16);
  EXPECT_EQ(static_cast<uint8_t>(bytes[29]), 0x02);
  EXPECT_EQ(static_cast<uint8_t>(bytes[30]), 0x02);
  // 41 = 25 + 16: the first leaf follows directly after the root record.
  EXPECT_EQ(static_cast<uint8_t>(bytes[41]), 30);
  const auto layout = ScreenLayout::parse(bytes);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 1024);
  EXPECT_EQ(layout->height, 768);
  EXPECT_EQ(layout->root.sizes, (std::vector<int32_t>{300, 468}));
  const auto leaves = layout->leaves();
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[0]->request.target[1], 1);
  EXPECT_EQ(leaves[1]->request.pageType, page_type::kFuturesKLine);
  EXPECT_EQ(leaves[1]->font, std::string(60, 'F'));
  EXPECT_EQ(leaves[2]->request.target[1], 2);
  // Serialising the parsed layout reproduces the exact bytes, so nothing is lost in a round trip.
  EXPECT_EQ(layout->serialise(), bytes);
}

TEST(ScreenFileTest, FilesThatAreNotScreensAreRefused) {
  const std::string good = threePanes().serialise();
  std::string wrongHeader = good;
  // Byte 13 holds the header value, which is 12 in a good file.
  wrongHeader[13] = 13;
  std::string longLength = good;
  longLength[25] = 127;  // the root claims more bytes than the file has
  std::string manyPanes = good;
  // The root's length becomes 0x1010 = 4112. Minus its 8 leading bytes that leaves 4104 bytes of
  // sizes, far more than the file holds.
  manyPanes[26] = 0x10;  // 4104 bytes of sizes
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"13 bytes", good.substr(0, 13)},
      {"another magic", "ThisIsNotScr" + good.substr(12)},
      {"a header value other than 12", wrongHeader},
      {"a record past the end", longLength},
      {"more panes than bytes", manyPanes},
      {"cut inside a leaf", good.substr(0, good.size() - 5)},
  };
  for (const auto& c : cases) EXPECT_FALSE(ScreenLayout::parse(c.bytes)) << c.what;
}

TEST(ScreenFileTest, TheShippedLayoutsAreTheArrangementsTheirNamesSay) {
  const fs::path data = fs::path(QZ_SOURCE_DIR) / "data";
  ProfileFile blkAttr;
  ASSERT_TRUE(blkAttr.load(data / "BlkAttr.cfg"));
  // The [Scr] entries of BlkAttr.cfg name the shipped files with backslashes, which are turned
  // into slashes before the files are read.
  const auto entries = blkAttr.entries("Scr");
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"Scr\\单窗口.scr", 1}, {"Scr\\双窗口_横.scr", 2}, {"Scr\\双窗口_竖.scr", 2}, {"Scr\\三窗口.scr", 3}, {"Scr\\四窗口.scr", 4}};
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].second, expected[i].first);
    std::string name = entries[i].second;
    std::replace(name.begin(), name.end(), '\\', '/');
    // A file that cannot be read becomes an empty string, which parse refuses, so the assert names
    // that file.
    const auto layout = ScreenLayout::parse(readWholeFile(data / name).value_or(""));
    ASSERT_TRUE(layout) << name;
    EXPECT_EQ(layout->leaves().size(), expected[i].second) << name;
  }
}

TEST(ScreenFileTest, AFontComesBackFromItsDescription) {
  const FontSpec font = CSysControl::makeFont("楷体_GB2312", 20, true);
  const std::string record = ScreenLayout::fontRecord(font);
  ASSERT_EQ(record.size(), ScreenLayout::kFontBytes);
  // The height is stored as -20, whose low byte is 0xEC.
  EXPECT_EQ(static_cast<uint8_t>(record[0]), 0xEC) << "height -20";
  // 700 = 0x02BC, written low byte first at offsets 16 and 17.
  EXPECT_EQ(static_cast<uint8_t>(record[16]), 0xBC) << "weight 700";
  EXPECT_EQ(static_cast<uint8_t>(record[17]), 0x02);
  // The face name sits at offset 28 in GBK, 11 bytes long, followed by a zero.
  EXPECT_EQ(gbkToUtf8(record.substr(28, 11)), "楷体_GB2312");
  EXPECT_EQ(record[28 + 11], '\0');
  const FontSpec back = ScreenLayout::fontFromRecord(record);
  EXPECT_EQ(back.face, "楷体_GB2312");
  EXPECT_EQ(back.pixelHeight(), 20);
  EXPECT_EQ(back.weight, 700);
  EXPECT_FALSE(back.italic);
}

// A page with only a title, used wherever the frame just needs a page of some type.
class PlainPage : public CBasePageView {
 public:
  using CBasePageView::CBasePageView;
  std::string title() const override { return "page"; }
};

// A page that keeps settings of its own in screen files, as the multi-contract view does.
class SettingsPage : public PlainPage {
 public:
  using PlainPage::PlainPage;
  // What screenSettings returns is saved with the pane and handed to restoreScreenSettings when
  // the screen loads.
  std::string screenSettings() const override { return settings; }
  void restoreScreenSettings(std::string_view s) override { settings = std::string(s); }
  std::string settings;
};

// Builds a frame in a temporary home from a chosen profile and registers board and multi-contract
// pages. Diagnostics are kept in memory so tests can search the log lines.
struct StartScreenFixture : ::testing::Test {
  struct Listener : FrameComponent {
    std::vector<int> notes;
    int screens = 0;
    // Records every notification code the frame sends to its components.
    bool onNotify(int code) override {
      notes.push_back(code);
      return false;
    }
    // Counts the screens the frame reports as loaded.
    void onScreenLoaded() override { ++screens; }
  };
  Home dir;
  ManualClock clock;
  MessageLoop loop{clock};
  ScriptedHost host;
  DiagLog log;
  // The scoped log sends diagnostics to log for the fixture's lifetime, and the constructor keeps
  // the recent lines in memory for logged().
  ScopedDiagLog scoped{log};
  Listener listener;
  StartScreenFixture() { log.keepInMemory(100); }
  std::unique_ptr<CMainFrame> frame;

  void start(const std::string& profile) {
    // The profile is written before the frame is built. After the pages are registered, the
    // first-futures-data notification is posted and processed, so the start screen or the default
    // page opens as it would at a real start.
    writeFileAtomic(dir.path() / kAppProfileName, utf8ToGbk(profile));
    frame = std::make_unique<CMainFrame>(loop, host, dir.path());
    frame->addComponent(&listener);
    frame->create();
    frame->setPageRect(Rect{0, 0, 900, 600});
    frame->pageFactory().add(page_type::kBoard, [this](const PageRequest& r) {
      return std::make_unique<PlainPage>(loop, r, frame->pageEnvironment());
    });
    frame->pageFactory().add(page_type::kMultiContract, [this](const PageRequest& r) {
      return std::make_unique<SettingsPage>(loop, r, frame->pageEnvironment());
    });
    loop.processPosted();
    frame->postNotify(kNotifyFirstFuturesData);
    loop.processPosted();
  }
  std::vector<Rect> paneRects() const {
    std::vector<Rect> out;
    for (size_t i = 0; i < frame->paneCount(); ++i) out.push_back(frame->paneRect(i));
    return out;
  }
  void drag(Point from, Point to) {
    // Presses, moves and releases the left button, dragging from one point to the other.
    for (auto [action, at] : {std::pair{MouseAction::Down, from}, {MouseAction::Move, to}, {MouseAction::Up, to}}) {
      MouseEvent e;
      e.action = action;
      e.button = MouseButton::Left;
      e.pos = at;
      frame->mouse(e);
    }
  }
  // Four panes: a board, beside it a chart above a multi-contract page above a second board, which
  // has a font of its own; the column bar dragged to the left.
  void fourPanes() {
    frame->navigation().Navigate(boardRequest(1));
    frame->splitPane(SplitAxis::Columns);
    frame->navigation().Navigate(chartRequest("rb0501"));
    frame->splitPane(SplitAxis::Rows);
    frame->navigation().Navigate(PageRequest::ofType(page_type::kMultiContract));
    loop.processPosted();
    // Pane 2 is the multi-contract page. Its settings are set directly so the save can be checked
    // for them.
    dynamic_cast<SettingsPage&>(*frame->paneView(2)).settings = "cu0501 rb0501";
    frame->splitPane(SplitAxis::Rows);
    frame->navigation().Navigate(boardRequest(2));
    frame->paneView(3)->setPageFont(CSysControl::makeFont("楷体_GB2312", 20, true));
    const Rect first = frame->paneRect(0);
    // The press lands one pixel right of pane 0's edge, on the column bar, and moves it 100 pixels
    // to the left.
    drag({first.right + 1, 100}, {first.right - 99, 100});
    loop.processPosted();
  }
  // A missing file reads as an empty string.
  std::string fileBytes(const char* name) const { return readWholeFile(dir.path() / name).value_or(""); }
  bool logged(const std::string& text) const {
    const auto lines = log.memoryLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::vector<uint16_t> paneTypes() const {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < frame->paneCount(); ++i) out.push_back(frame->paneView(i)->pageType());
    return out;
  }
};

TEST_F(StartScreenFixture, TheStartScreenOpensItsPagesInsteadOfTheDefault) {
  fs::create_directories(dir.path() / "screens");
  writeFileAtomic(dir.path() / "screens/start.scr", threePanes().serialise());
  // The profile's path uses a backslash, and the file is found under the home.
  start("[System]\r\n启动屏幕=screens\\start.scr\r\n");
  EXPECT_EQ(paneTypes(), (std::vector<uint16_t>{page_type::kBoard, page_type::kFuturesKLine, page_type::kBoard}));
  // After the load the first pane is active.
  EXPECT_EQ(frame->activePane(), 0u);
  EXPECT_EQ(frame->paneView(0)->request().target[1], 1);
  EXPECT_EQ(requestInstrument(frame->paneView(1)->request()).key, CodeKey::make('0', "rb0501"));
  EXPECT_EQ(listener.screens, 1) << "the server is told once";
  EXPECT_EQ(std::count(listener.notes.begin(), listener.notes.end(), kNotifyFirstFuturesData), 0)
      << "no default page over the start screen";
}

TEST_F(StartScreenFixture, WithoutAReadableStartScreenTheComponentsOpenTheirDefault) {
  // Only the 13-byte start of the file, too short to hold a layout.
  writeFileAtomic(dir.path() / "tiny.scr", std::string("ThisIsBstScr\0", 13));
  const struct {
    const char* profile;
    bool logged;
  } cases[] = {
      {"[System]\r\nDataDir=Data\r\n", false},
      {"[System]\r\n启动屏幕=missing.scr\r\n", true},
      {"[System]\r\n启动屏幕=tiny.scr\r\n", false},
  };
  for (const auto& c : cases) {
    log.clearMemory();
    listener.notes.clear();
    start(c.profile);
    EXPECT_EQ(std::count(listener.notes.begin(), listener.notes.end(), kNotifyFirstFuturesData), 1) << c.profile;
    EXPECT_EQ(paneTypes(), std::vector<uint16_t>{kPageTypeBlank}) << c.profile;
    EXPECT_EQ(listener.screens, 0);
    const auto lines = log.memoryLines();
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("程度:200, 位置:2000/105, 打开屏幕文件失败!") != std::string::npos;
    });
    // Only the missing file is logged. A profile without 启动屏幕 and the header-only file fall back
    // to the default quietly.
    EXPECT_EQ(logged, c.logged) << c.profile;
    // The frame is destroyed before the next case, because start builds a new one each time.
    frame.reset();
  }
}

TEST_F(StartScreenFixture, ASavedScreenLoadsBackAsItWasAndSavesTheSameBytes) {
  start("[System]\r\n");
  frame->setPageRect(Rect{0, 0, 1024, 768});
  fourPanes();
  // Pane 1 forms the left column, and panes 2, 3 and 4 are rows in the right one.
  EXPECT_EQ(frame->paneTree().describe(), "C(1,R(2,3,4))");
  const std::vector<uint16_t> types = paneTypes();
  const std::vector<Rect> rects = paneRects();
  // Pane 0 is 410 pixels wide, where the drag left the column bar.
  EXPECT_EQ(rects[0], (Rect{0, 0, 410, 768})) << "the bar was dragged";
  ASSERT_TRUE(frame->saveScreen(dir.path() / "a.scr"));
  // The second board's own font is written with it.
  const auto saved = ScreenLayout::parse(fileBytes("a.scr"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->leaves().size(), 4u);
  EXPECT_EQ(saved->leaves()[3]->font, ScreenLayout::fontRecord(CSysControl::makeFont("楷体_GB2312", 20, true)));
  // The settings are stored in a field padded with zeros, so only the first 14 bytes are compared.
  EXPECT_EQ(saved->leaves()[2]->multiContract.substr(0, 14), std::string("cu0501 rb0501\0", 14));

  frame->splitPane(SplitAxis::Columns);  // something to replace
  ASSERT_TRUE(frame->loadScreen(dir.path() / "a.scr"));
  loop.processPosted();
  EXPECT_EQ(listener.screens, 1) << "the server hears of the new screen";
  EXPECT_EQ(paneTypes(), types);
  EXPECT_EQ(paneRects(), rects);
  EXPECT_EQ(frame->activePane(), 0u);
  EXPECT_EQ(frame->paneView(3)->request().target[1], 2);
  EXPECT_EQ(dynamic_cast<SettingsPage&>(*frame->paneView(2)).settings.substr(0, 13), "cu0501 rb0501");
  ASSERT_TRUE(frame->paneView(3)->hasOwnFont());
  EXPECT_EQ(frame->paneView(3)->pageFont().face, "楷体_GB2312");
  EXPECT_EQ(frame->paneView(3)->pageFont().pixelHeight(), 20);
  EXPECT_FALSE(frame->paneView(0)->hasOwnFont());
  ASSERT_TRUE(frame->saveScreen(dir.path() / "b.scr"));
  // Saving the loaded screen again gives the same bytes.
  EXPECT_EQ(fileBytes("b.scr"), fileBytes("a.scr"));
}

TEST_F(StartScreenFixture, AScreenSavedInASmallerWindowKeepsItsProportions) {
  start("[System]\r\n");
  frame->setPageRect(Rect{0, 0, 1024, 768});
  fourPanes();
  const std::vector<Rect> small = paneRects();
  ASSERT_TRUE(frame->saveScreen(dir.path() / "small.scr"));
  // The window grows from 1024x768 to 1280x1024 before the small screen is loaded.
  frame->setPageRect(Rect{0, 0, 1280, 1024});
  ASSERT_TRUE(frame->loadScreen(dir.path() / "small.scr"));
  const std::vector<Rect> large = paneRects();
  ASSERT_EQ(large.size(), small.size());
  for (size_t i = 0; i < small.size(); ++i) {
    SCOPED_TRACE(i);
    // Within two pixels of the scaled edges (rounding and the 4-pixel bars).
    EXPECT_NEAR(large[i].left, small[i].left * 1280 / 1024, 2);
    EXPECT_NEAR(large[i].right, small[i].right * 1280 / 1024, 2);
    EXPECT_NEAR(large[i].top, small[i].top * 1024 / 768, 2);
    EXPECT_NEAR(large[i].bottom, small[i].bottom * 1024 / 768, 2);
  }
}

TEST_F(StartScreenFixture, ShortFilesAreIgnoredAndDamagedOnesRefusedWithAMessage) {
  const std::string good = threePanes().serialise();
  std::string selfNesting = good;
  selfNesting[25] = 0;  // the root's length 0: its "next record" would be itself
  std::string nestedForEver = good.substr(0, 25);
  for (int i = 0; i < 40; ++i) nestedForEver += std::string("\x0C\0\0\0\x01\x02\0\0\x64\0\0\0", 12);
  std::string leafPastItsLength = good;
  leafPastItsLength[41] = 20;  // the first pane's record is shorter than its request
  const struct {
    const char* what;
    std::string bytes;
    bool refused;  // with a message; else ignored quietly
  } cases[] = {
      {"13 bytes", std::string("ThisIsBstScr\0", 13), false},
      {"no magic", "ThisIsBstSCR" + good.substr(12), false},
      {"truncated", good.substr(0, good.size() - 7), true},
      {"self-nesting", selfNesting, true},
      {"one-pane splitters nested without end", nestedForEver, true},
      {"a pane's record shorter than it holds", leafPastItsLength, true},
  };
  start("[System]\r\n");
  fourPanes();
  const std::vector<uint16_t> types = paneTypes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFileAtomic(dir.path() / "x.scr", c.bytes);
    host.boxes.clear();
    log.clearMemory();
    EXPECT_FALSE(frame->loadScreen(dir.path() / "x.scr"));
    // Whether a file is refused or ignored, the panes stay as they were and no screen is reported.
    EXPECT_EQ(paneTypes(), types) << "nothing changed";
    EXPECT_EQ(listener.screens, 0);
    ASSERT_EQ(host.boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      // The box text ends with the file's full path.
      EXPECT_EQ(host.boxes[0].text, "屏幕文件已损坏, 未调入:\n" + (dir.path() / "x.scr").string());
      EXPECT_TRUE(logged("程度:200, 位置:2000/105, 屏幕文件已损坏"));
    }
  }
}

TEST_F(StartScreenFixture, AMaximisedPaneRefusesScreensAndAFileThatCannotBeWrittenIsLogged) {
  start("[System]\r\n");
  writeFileAtomic(dir.path() / "a.scr", threePanes().serialise());
  frame->splitPane(SplitAxis::Rows);
  // With a pane maximised, both the save and the load command show the error box, and no file
  // chooser opens.
  frame->togglePaneMaximised();
  host.fileAnswers = {(dir.path() / "b.scr").string()};
  for (uint32_t command : {kCmdSaveScreen, kCmdLoadScreen}) {
    host.boxes.clear();
    EXPECT_TRUE(frame->onCommand(command));
    ASSERT_EQ(host.boxes.size(), 1u) << command;
    EXPECT_EQ(host.boxes[0].text, kMaximisedScreenError);
  }
  EXPECT_TRUE(host.fileRequests.empty()) << "no chooser while maximised";
  EXPECT_FALSE(frame->loadScreen(dir.path() / "a.scr"));
  EXPECT_EQ(frame->paneCount(), 2u);
  // b.scr was prepared as the chooser's answer but never used, so no file was written.
  EXPECT_FALSE(fs::exists(dir.path() / "b.scr"));

  frame->togglePaneMaximised();
  // A folder in the file's place makes the write fail, and the failure is logged.
  fs::create_directories(dir.path() / "taken.scr" / "inside");  // a folder where the file would go
  EXPECT_FALSE(frame->saveScreen(dir.path() / "taken.scr"));
  EXPECT_TRUE(logged("程度:200, 位置:2000/100, 打开屏幕文件失败!"));
}

TEST_F(StartScreenFixture, TheScreenCommandsAskForTheirFilesAndTheLayoutsComeFromBlkAttr) {
  // Two layouts are listed, one with a backslash path and one with a slash; only the first file
  // exists.
  writeFileAtomic(dir.path() / kBlkAttrName, utf8ToGbk("[Scr]\r\n1=scr\\三窗口.scr\r\n2=scr/b.scr\r\n"));
  fs::create_directories(dir.path() / "scr");
  writeFileAtomic(dir.path() / "scr" / "三窗口.scr", threePanes().serialise());
  start("[System]\r\n启动屏幕=old.scr\r\n");
  ASSERT_EQ(frame->screenLayouts().size(), 2u);
  EXPECT_TRUE(frame->commandAvailable(kCmdScreenLayoutFirst + 1));
  // Two layouts give commands First and First + 1; First + 2 has no layout behind it.
  EXPECT_FALSE(frame->commandAvailable(kCmdScreenLayoutFirst + 2));

  // Save: the caption names the start screen, the extension is added.
  host.fileAnswers = {(dir.path() / "mine").string()};
  ASSERT_TRUE(frame->onCommand(kCmdSaveScreen));
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].caption, "启动屏幕为:old.scr 保存为:");
  EXPECT_EQ(host.fileRequests[0].filter, "屏幕文件 (*.scr)");
  EXPECT_TRUE(ScreenLayout::parse(fileBytes("mine.scr")));

  // Choose the start screen: stored in the profile.
  host.fileAnswers = {(dir.path() / "mine.scr").string()};
  ASSERT_TRUE(frame->onCommand(kCmdChooseStartScreen));
  EXPECT_EQ(host.fileRequests.back().caption, "选择启动屏幕, 原为:old.scr");
  EXPECT_EQ(frame->startScreen(), dir.path() / "mine.scr");
  ProfileFile stored;
  stored.load(dir.path() / kAppProfileName);
  EXPECT_EQ(stored.getString("System", "启动屏幕"), (dir.path() / "mine.scr").string());

  // A layout loads its file; the same layout again does nothing; a missing one changes nothing.
  ASSERT_TRUE(frame->onCommand(kCmdScreenLayoutFirst));
  EXPECT_EQ(paneTypes(), (std::vector<uint16_t>{page_type::kBoard, page_type::kFuturesKLine, page_type::kBoard}));
  frame->splitPane(SplitAxis::Columns);
  // Choosing the same layout again reloads nothing, so the pane split off after the first load
  // remains and there are four panes.
  ASSERT_TRUE(frame->onCommand(kCmdScreenLayoutFirst));
  EXPECT_EQ(frame->paneCount(), 4u);
  // scr/b.scr does not exist: the panes stay unchanged and the failure is logged.
  frame->onCommand(kCmdScreenLayoutFirst + 1);
  EXPECT_EQ(frame->paneCount(), 4u);
  EXPECT_TRUE(logged("程度:200, 位置:2000/105, 打开屏幕文件失败!"));

  // Load asks for a file.
  host.fileAnswers = {(dir.path() / "mine.scr").string()};
  ASSERT_TRUE(frame->onCommand(kCmdLoadScreen));
  EXPECT_EQ(host.fileRequests.back().caption, "读取屏幕文件");
  // mine.scr was saved right after start, when the frame showed one blank page, so loading it
  // brings that page back.
  EXPECT_EQ(paneTypes(), std::vector<uint16_t>{kPageTypeBlank});

  // The layouts are offered by their names.
  const MenuEntry* layouts = nullptr;
  for (const MenuEntry& top : frame->menuBar().menus())
    for (const MenuEntry& e : top.children)
      if (e.text == "屏幕布局") layouts = &e;
  ASSERT_TRUE(layouts);
  ASSERT_EQ(layouts->children.size(), 2u);
  // A layout's menu text is its file name without the folder and the extension.
  EXPECT_EQ(layouts->children[0].text, "三窗口");
  EXPECT_EQ(layouts->children[1].command, kCmdScreenLayoutFirst + 1);
}

}  // namespace
}  // namespace qz
