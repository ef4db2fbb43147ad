// Screen files: what is read back, what is refused, and the start screen the frame opens with.
#include "app/screen_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct Home {
  Home() { fs::create_directories(m_path); }
  ~Home() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  fs::path m_path = fs::temp_directory_path() / ("qz_screen_" + std::to_string(::getpid()));
};

PageRequest boardRequest(uint8_t list) {
  PageRequest r = PageRequest::ofType(page_type::kBoard);
  r.parameter = 0x8400;
  r.target[0] = 'J';
  r.target[1] = list;
  return r;
}

PageRequest chartRequest(const char* code) {
  PageRequest r = PageRequest::ofType(page_type::kFuturesKLine);
  r.parameter = 12;
  setRequestInstrument(r, CodeRef::of(CodeKey::make('0', code), 3));
  return r;
}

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
  columns.sizes = {600, 424};
  columns.children = {leaf(chartRequest("rb0501"), std::string(60, 'F')), leaf(boardRequest(2))};
  layout.root.kind = ScreenNode::kRows;
  layout.root.sizes = {300, 468};
  layout.root.children = {leaf(boardRequest(1)), columns};
  return layout;
}

TEST(ScreenFileTest, WhatIsWrittenReadsBackPaneByPane) {
  const std::string bytes = threePanes().serialise();
  ASSERT_EQ(bytes.substr(0, 13), std::string("ThisIsBstScr\0", 13));
  // Root rows node: length 8 + 2 * 4 at offset 25, kind 0x202; the first leaf 10 + 20 bytes long.
  EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 16);
  EXPECT_EQ(static_cast<uint8_t>(bytes[29]), 0x02);
  EXPECT_EQ(static_cast<uint8_t>(bytes[30]), 0x02);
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
  EXPECT_EQ(layout->serialise(), bytes);
}

TEST(ScreenFileTest, FilesThatAreNotScreensAreRefused) {
  const std::string good = threePanes().serialise();
  std::string wrongHeader = good;
  wrongHeader[13] = 13;
  std::string longLength = good;
  longLength[25] = 127;  // the root claims more bytes than the file has
  std::string manyPanes = good;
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

class PlainPage : public CBasePageView {
 public:
  using CBasePageView::CBasePageView;
  std::string title() const override { return "page"; }
};

struct StartScreenFixture : ::testing::Test {
  struct Listener : FrameComponent {
    std::vector<int> notes;
    int screens = 0;
    bool onNotify(int code) override {
      notes.push_back(code);
      return false;
    }
    void onScreenLoaded() override { ++screens; }
  };
  Home dir;
  ManualClock clock;
  MessageLoop loop{clock};
  ScriptedHost host;
  DiagLog log;
  ScopedDiagLog scoped{log};
  Listener listener;
  StartScreenFixture() { log.keepInMemory(100); }
  std::unique_ptr<CMainFrame> frame;

  void start(const std::string& profile) {
    writeFileAtomic(dir.path() / kAppProfileName, utf8ToGbk(profile));
    frame = std::make_unique<CMainFrame>(loop, host, dir.path());
    frame->addComponent(&listener);
    frame->create();
    frame->setPageRect(Rect{0, 0, 900, 600});
    frame->pageFactory().add(page_type::kBoard, [this](const PageRequest& r) {
      return std::make_unique<PlainPage>(loop, r, frame->pageEnvironment());
    });
    loop.processPosted();
    frame->postNotify(kNotifyFirstFuturesData);
    loop.processPosted();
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
  start("[System]\r\n启动屏幕=screens\\start.scr\r\n");
  EXPECT_EQ(paneTypes(), (std::vector<uint16_t>{page_type::kBoard, page_type::kFuturesKLine, page_type::kBoard}));
  EXPECT_EQ(frame->activePane(), 0u);
  EXPECT_EQ(frame->paneView(0)->request().target[1], 1);
  EXPECT_EQ(requestInstrument(frame->paneView(1)->request()).key, CodeKey::make('0', "rb0501"));
  EXPECT_EQ(listener.screens, 1) << "the server is told once";
  EXPECT_EQ(std::count(listener.notes.begin(), listener.notes.end(), kNotifyFirstFuturesData), 0)
      << "no default page over the start screen";
}

TEST_F(StartScreenFixture, WithoutAReadableStartScreenTheComponentsOpenTheirDefault) {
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
    EXPECT_EQ(logged, c.logged) << c.profile;
    frame.reset();
  }
}

}  // namespace
}  // namespace qz
