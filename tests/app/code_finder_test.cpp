/*
 * Tests the code finder: ranked search over small securities and futures tables, the popup's
 * keyboard handling (typing, arrows, paging, backspace, Esc), its scrolling, drawing and clicks,
 * and then its use inside the main frame. The Tables helper loads both tables and turns an
 * instrument into its code-list value by adding its table index to the futures or securities base.
 * The frame fixture builds a frame over a per-process temporary home with those tables attached,
 * and types text as key-downs, falling back to character input whenever the frame does not take a
 * key; Enter then opens a chart or a one-row board.
 */
#include "app/code_finder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/placeholder_view.h"
#include "app/sys_control.h"
#include "market/code_tables.h"
#include "market/market_packets.h"
#include "platform/recording_canvas.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// The load results are not checked here, unlike in the block tests; the search cases fail if the
// tables come out empty.
struct Tables {
  CodeTables tables;
  Tables() {
    tables.ProcZqInitData(test::zqPacket(test::smallSecurities()));
    tables.ProcQhInitData(test::qhPacket(test::smallFutures()));
  }
  // The code list value of an instrument, by its market byte and code.
  uint32_t valueOf(uint8_t market, const char* code) const {
    const CodeKey key = CodeKey::make(market, code);
    const auto index = tables.search(key);
    EXPECT_TRUE(index) << code;
    // A missing instrument fails the expectation and falls back to index 0, so the test keeps
    // running.
    return (key.isFutures() ? kCodeListFutures : kCodeListSecurities) + index.value_or(0);
  }
};

// Only the codes are kept, so each case compares the ranking order alone.
std::vector<std::string> codes(const std::vector<FinderMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.code);
  return out;
}

TEST(CodeFinderSearchTest, RanksExactCodesThenPrefixesThenLettersThenNames) {
  Tables t;
  struct Case {
    const char* typed;
    std::vector<std::string> codes;
  } cases[] = {
      // Both exchanges have a 000001; equal codes keep the list order.
      {"00000", {"000001", "000001", "000002"}},
      {"000001", {"000001", "000001"}},
      {"6000", {"600000", "600036"}},
      // Futures are found by their exchange id; the exact id comes before longer ones.
      {"rb250", {"rb2501", "rb2505"}},
      {"M2501", {"m2501", "m2501-C-2800", "m2501-P-2800"}},
      {"pf", {"600000"}},                              // letters, any case
      {"银行", {"000001", "600000", "600036"}},         // names containing the text
      {"沪铜", {"cu2502"}},                             // a futures name
      {"xyz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(codes(CodeFinder::search(t.tables, c.typed)), c.codes);
  }
  const auto rb = CodeFinder::search(t.tables, "rb2505");
  ASSERT_EQ(rb.size(), 1u);
  // The finder shows the exchange code rb2505, while the table key and value come from the stored
  // key rb0505 in market '0'.
  EXPECT_EQ(rb[0].value, t.valueOf('0', "rb0505"));
  EXPECT_EQ(rb[0].name, "螺纹2505");
  // The row joins the code, the name and the letter abbreviation, each separated by two spaces.
  EXPECT_EQ(CodeFinder::rowText(rb[0]), "rb2505  螺纹2505  RB");
}

TEST(CodeFinderTest, TypingOpensArrowsPickBackspaceErasesAndEscClears) {
  Tables t;
  CodeFinder finder;
  // Nothing is chosen before any text is typed.
  EXPECT_FALSE(finder.chosenValue());
  finder.type("6", &t.tables);
  ASSERT_TRUE(finder.isOpen());
  finder.type("00", &t.tables);
  EXPECT_EQ(finder.input(), "600");
  EXPECT_EQ(codes(finder.matches()), (std::vector<std::string>{"600000", "600036"}));
  // The first match is chosen as soon as there are matches.
  EXPECT_EQ(finder.chosenValue(), t.valueOf(0x11, "600000"));

  EXPECT_EQ(finder.key(vk::kDown, &t.tables), CodeFinder::KeyResult::Handled);
  EXPECT_EQ(finder.key(vk::kDown, &t.tables), CodeFinder::KeyResult::Handled);  // stays on the last
  EXPECT_EQ(finder.chosenValue(), t.valueOf(0x11, "600036"));
  EXPECT_EQ(finder.key(vk::kReturn, &t.tables), CodeFinder::KeyResult::Choose);
  // Letters sent as keys pass to the caller; text enters only through type.
  EXPECT_EQ(finder.key('A', &t.tables), CodeFinder::KeyResult::Pass);

  // Erasing re-searches from the first match; erasing everything closes.
  EXPECT_EQ(finder.key(vk::kBack, &t.tables), CodeFinder::KeyResult::Handled);
  EXPECT_EQ(finder.input(), "60");
  // Each erase runs the search again and puts the selection back on the first match.
  EXPECT_EQ(finder.selected(), 0u);
  finder.key(vk::kBack, &t.tables);
  finder.key(vk::kBack, &t.tables);
  EXPECT_FALSE(finder.isOpen());

  finder.type("rb", &t.tables);
  EXPECT_EQ(finder.key(vk::kEscape, &t.tables), CodeFinder::KeyResult::Handled);
  EXPECT_FALSE(finder.isOpen());
  EXPECT_TRUE(finder.input().empty());
  // A closed finder passes navigation keys on.
  EXPECT_EQ(finder.key(vk::kDown, &t.tables), CodeFinder::KeyResult::Pass);
}

TEST(CodeFinderTest, ScrollsToKeepTheSelectedRowVisible) {
  CodeTables tables;
  test::ZqPacketSpec universe;
  // Twenty-five codes, 600000 to 600024, all match "6000".
  for (int i = 0; i < 25; ++i) {
    char code[7];
    std::snprintf(code, sizeof code, "6000%02d", i);
    universe.entries1x.push_back({0x11, code, "股票", 100, 1000, 0, "GP", 0});
  }
  tables.ProcZqInitData(test::zqPacket(universe));
  CodeFinder finder;
  finder.type("6000", &tables);
  ASSERT_EQ(finder.matches().size(), 25u);
  finder.key(vk::kNext, &tables);
  finder.key(vk::kNext, &tables);
  EXPECT_EQ(finder.selected(), 20u);
  // Two page steps of ten move from 0 to 20; with ten rows visible, the view scrolls just far
  // enough to show row 20 at the bottom, starting at row 11.
  EXPECT_EQ(finder.firstVisible(), 11u);
  finder.key(vk::kEnd, &tables);
  EXPECT_EQ(finder.selected(), 24u);
  finder.key(vk::kHome, &tables);
  EXPECT_EQ(finder.selected(), 0u);
  EXPECT_EQ(finder.firstVisible(), 0u);
}

TEST(CodeFinderTest, DrawsAPopupInTheBottomRightCornerWithTheChosenRowMarked) {
  Tables t;
  CSysControl sys;
  // Three distinct colours show which role each text and fill uses.
  sys.setColour(colour_id::kBackground, rgb(0, 0, 0), true);
  sys.setColour(colour_id::kFirstColumn, rgb(255, 255, 0), true);
  sys.setColour(colour_id::kLevel, rgb(255, 255, 255), true);
  CodeFinder finder;
  finder.type("6000", &t.tables);
  finder.key(vk::kDown, &t.tables);
  RecordingCanvas canvas(Size{800, 600});
  const Rect area{100, 50, 700, 550};
  finder.draw(canvas, area, sys);

  const auto input = canvas.findText("代码: 6000");
  ASSERT_TRUE(input);
  const auto first = canvas.findText("600000");
  const auto second = canvas.findText("600036");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->colour, rgb(255, 255, 255));
  // The chosen row's text is drawn in the background colour over a marker filled in the
  // first-column colour.
  EXPECT_EQ(second->colour, rgb(0, 0, 0));  // on the marker
  EXPECT_LT(input->rect.top, first->rect.top);
  EXPECT_LT(first->rect.top, second->rect.top);
  // The box lies in the area's bottom-right corner and the marker under the chosen row.
  const auto fills = canvas.ofKind(DrawKind::FillRect);
  ASSERT_GE(fills.size(), 2u);
  // The first fill is the popup box; the second is the row marker.
  const Rect box = fills[0].rect;
  EXPECT_EQ(box.right, area.right);
  EXPECT_EQ(box.bottom, area.bottom);
  EXPECT_GT(box.left, area.left);
  EXPECT_GT(box.top, area.top);
  EXPECT_EQ(fills[1].colour, rgb(255, 255, 0));
  EXPECT_EQ(fills[1].rect.top, second->rect.top);

  // A click picks the row under it; a click beside the popup is not the finder's.
  EXPECT_TRUE(finder.click(Point{box.left + 10, (first->rect.top + first->rect.bottom) / 2}));
  EXPECT_EQ(finder.selected(), 0u);
  // The top of the box is the input line: the click is the finder's but the selection stays.
  EXPECT_TRUE(finder.click(Point{box.left + 10, box.top + 2}));  // the input line picks nothing
  EXPECT_EQ(finder.selected(), 0u);
  EXPECT_FALSE(finder.click(Point{box.left - 1, box.bottom - 2}));

  // Nothing is drawn once closed.
  finder.close();
  canvas.clear();
  finder.draw(canvas, area, sys);
  EXPECT_TRUE(canvas.records().empty());
}

// The finder inside the frame: typed text on a page opens it, Enter opens the contract's chart,
// Esc closes the finder before it goes back.
struct FrameFinderFixture : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("qz_finder_" + std::to_string(::getpid()));
  ManualClock clock;
  MessageLoop loop{clock};
  ScriptedHost host;
  Tables t;
  std::unique_ptr<CMainFrame> frame;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    // The tables are attached before create so typing on any page can search them.
    frame = std::make_unique<CMainFrame>(loop, host, home);
    frame->setCodeTables(&t.tables);
    ASSERT_TRUE(frame->create());
    frame->setPageRect(Rect{0, 0, 800, 600});
  }
  void TearDown() override {
    frame.reset();
    fs::remove_all(home);
  }
  uint16_t activeType() { return dynamic_cast<CBasePageView&>(*frame->activeView()).pageType(); }
  void type(const std::string& text) {
    for (char c : text) {
      // Each character is sent as its upper-case key code first, and only becomes character input
      // if the frame does not take the key.
      const uint32_t key = static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)));
      if (!frame->keyDown(key, 0)) frame->charInput(std::string(1, c));
    }
  }
};

TEST_F(FrameFinderFixture, ACodeTypedOnABoardOpensItsChartAndEscGoesBack) {
  PageRequest board = PageRequest::ofType(page_type::kBoard);
  board.parameter = kListMenu;
  ASSERT_TRUE(frame->navigation().Navigate(board));
  // The chosen period appears in the chart's caption.
  frame->navigation().setAnalysisPeriod(kDayPeriod);

  type("rb2505");
  ASSERT_TRUE(frame->codeFinder().isOpen());
  RecordingCanvas canvas(Size{800, 600});
  frame->drawPage(canvas);
  EXPECT_TRUE(canvas.findText("rb2505  螺纹2505"));

  ASSERT_TRUE(frame->keyDown(vk::kReturn, 0));
  EXPECT_FALSE(frame->codeFinder().isOpen());
  ASSERT_EQ(activeType(), page_type::kFuturesKLine);
  auto* chart = dynamic_cast<CPlaceholderView*>(frame->activeView());
  ASSERT_NE(chart, nullptr);
  // Enter opens the futures K-line page, here a placeholder whose caption names the period and the
  // contract.
  EXPECT_EQ(chart->caption(), "期货K线分析图(日线)  rb2505 螺纹2505 — 此页面尚在建设中");

  // The first Esc only closes a finder opened meanwhile.
  type("cu");
  ASSERT_TRUE(frame->codeFinder().isOpen());
  ASSERT_TRUE(frame->keyDown(vk::kEscape, 0));
  EXPECT_FALSE(frame->codeFinder().isOpen());
  EXPECT_EQ(activeType(), page_type::kFuturesKLine);
  ASSERT_TRUE(frame->keyDown(vk::kEscape, 0));
  EXPECT_EQ(activeType(), page_type::kBoard);
}

TEST_F(FrameFinderFixture, OnTheEmptyPageAChoiceOpensItsOneRowBoard) {
  // With nothing navigated yet the frame shows the empty page, where a choice opens a board
  // listing the single instrument.
  type("600036");
  ASSERT_TRUE(frame->keyDown(vk::kReturn, 0));
  ASSERT_EQ(activeType(), page_type::kBoard);
  const PageRequest& r = dynamic_cast<CBasePageView&>(*frame->activeView()).request();
  EXPECT_EQ(r.parameter, kListSingleInstrument);
  EXPECT_EQ(requestInstrument(r).key, CodeKey::make(0x11, "600036"));
}

TEST_F(FrameFinderFixture, PanesShareThePageAreaF11MaximisesOneAndTheLinkingSwitchIsSaved) {
  PageRequest chart = PageRequest::ofType(page_type::kKLine);
  chart.parameter = kDayPeriod;
  setRequestInstrument(chart, CodeRef::of(CodeKey::make(0x11, "600000"), 2));
  frame->navigation().Navigate(chart);
  // A new pane becomes the active one.
  const size_t second = frame->addPane();
  EXPECT_EQ(frame->activePane(), second);
  // Two columns with the splitter's bar between them.
  EXPECT_EQ(frame->paneRect(0), (Rect{0, 0, 398, 600}));
  // The 800-pixel width splits into 0–398 and 402–800, leaving a 4-pixel bar between them.
  EXPECT_EQ(frame->paneRect(second), (Rect{402, 0, 800, 600}));

  // F11 toggles maximising the active pane; the other pane's rectangle becomes empty until F11 is
  // pressed again.
  ASSERT_TRUE(frame->keyDown(vk::kF1 + 10, 0));
  EXPECT_TRUE(frame->navigation().paneMaximised());
  EXPECT_EQ(frame->paneRect(second), (Rect{0, 0, 800, 600}));
  EXPECT_TRUE(frame->paneRect(0).isEmpty());
  ASSERT_TRUE(frame->keyDown(vk::kF1 + 10, 0));
  EXPECT_EQ(frame->paneRect(0), (Rect{0, 0, 398, 600}));

  // Closing the active pane gives its area back; the chart's pane becomes active; the last pane stays.
  EXPECT_TRUE(frame->commandState(kCmdDeleteColumn).enabled);
  // Deleting the active second pane gives its area to pane 0, whose view takes the full client
  // rectangle.
  ASSERT_TRUE(frame->onCommand(kCmdDeleteColumn));
  ASSERT_EQ(frame->paneCount(), 1u);
  EXPECT_EQ(frame->paneRect(0), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(activeType(), page_type::kKLine);
  EXPECT_EQ(frame->activeView()->clientRect(), (Rect{0, 0, 800, 600}));
  EXPECT_FALSE(frame->commandState(kCmdDeleteColumn).enabled);
  // Both the command and closePane refuse once only one pane is left.
  EXPECT_FALSE(frame->closePane(0));

  // The linking switch is kept in the main settings file.
  ASSERT_TRUE(frame->onCommand(kCmdLinkingSwitch));
  EXPECT_TRUE(frame->navigation().linkingSwitch());
  EXPECT_TRUE(frame->commandState(kCmdLinkingSwitch).checked);
  ProfileFile settings;
  settings.load(home / "qzClient.cfg");
  // The switch is stored as 1 under the Setup section of qzClient.cfg in the frame's home.
  EXPECT_EQ(settings.getInt("Setup", "窗口联动"), 1);
}

}  // namespace
}  // namespace qz
