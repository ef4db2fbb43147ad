// Boards inside the main frame: a code-finder choice on a list the user edits goes into the list
// instead of opening a page, the row menu enables exactly what some part of the terminal acts
// on, and F10 on a board ends in one notice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/main_frame.h"
#include "app/market_data.h"
#include "app/page_types.h"
#include "app/quote_connection.h"
#include "board_fixture.h"
#include "platform/clock.h"
#include "platform/file_util.h"
#include "platform/message_loop.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"
#include "quote/session_ui.h"
#include "quote/transport/transport.h"
#include "sim/simulated_market.h"
#include "platform/gbk_text.h"
#include "views/report_boards.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Nothing goes on the wire: the tables are filled from the simulated market by hand.
class NoTransport final : public Transport {
 public:
  bool init(const fs::path&) override { return true; }
  bool connect(const ConnectParams&) override { return false; }
  void sendData(uint32_t, std::string_view) override {}
  void disconnect(uint32_t) override {}
  void closeAll() override {}
  void sendAliveSign() override {}
  bool setCommOptions(const std::string&) override { return true; }
};

struct NoUi final : SessionUi {
  bool runLoginDialog(LoginDialog&) override { return false; }
  void showConnectingDialog(const ConnectingDialogState*) override {}
  void showServerMessage(const std::string&) override {}
  void closeServerMessage() override {}
  void showTextWindow(const std::string&, const std::string&) override {}
};

// A board page of a list the user edits: it records what Enter finds picked.
class EditableBoard final : public CBasePageView, public BoardPage {
 public:
  EditableBoard(MessageLoop& loop, const PageRequest& request, PageEnvironment env, CMainFrame& frame)
      : CBasePageView(loop, request, std::move(env)), m_frame(frame) {}
  std::string title() const override { return "自选"; }
  bool onKeyDown(uint32_t key, uint32_t modifiers) override {
    if (key != vk::kReturn) return CBasePageView::onKeyDown(key, modifiers);
    if (auto picked = m_frame.takePickedInstrument()) inserted.push_back(*picked);
    return true;
  }
  std::vector<CodeRef> boardRows() const override { return {}; }
  int boardSortColumn() const override { return -1; }
  int32_t firstVisibleRow() const override { return 0; }
  int32_t selectedRow() const override { return 0; }
  void restoreRows(int32_t, int32_t) override {}
  bool insertsPickedInstrument() const override { return true; }

  std::vector<CodeRef> inserted;

 protected:
  void drawPage(Canvas&, const Rect&) override {}

 private:
  CMainFrame& m_frame;
};

class BoardInFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(home);
    ASSERT_TRUE(writeFileAtomic(home / kColumnFileName, test::shippedFile("TblCol.cfg")));
    ASSERT_TRUE(writeFileAtomic(home / "qzClient.cfg", test::shippedFile("qzClient.cfg")));
    frame = std::make_unique<CMainFrame>(loop, host, home);
    quote = std::make_unique<QuoteConnection>(*frame, transport, ui);
    boards = std::make_unique<ReportBoards>(*frame, *quote);
    frame->addComponent(quote.get());
    frame->addComponent(boards.get());
    ASSERT_TRUE(frame->create());
    frame->setPageRect(Rect{0, 0, 1000, 600});
    SimulatedMarket market(1, 1765584000);
    CodeTables& tables = quote->market()->tables();
    ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
  }
  void TearDown() override {
    frame->close();
    boards.reset();
    quote.reset();
    frame.reset();
    fs::remove_all(home);
  }
  // Types text into the finder and chooses its first row.
  void chooseInFinder(const std::string& text) {
    ASSERT_TRUE(frame->charInput(text));
    ASSERT_TRUE(frame->codeFinder().isOpen());
    ASSERT_FALSE(frame->codeFinder().matches().empty());
    frame->keyDown(vk::kReturn, 0);
  }
  const CodeTables& tables() { return quote->market()->tables(); }

  fs::path home = fs::temp_directory_path() / ("qz_board_frame_" + std::to_string(::getpid()));
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  NoTransport transport;
  NoUi ui;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<QuoteConnection> quote;
  std::unique_ptr<ReportBoards> boards;
};

TEST_F(BoardInFrameTest, AFinderChoiceGoesIntoAnEditedListAndOpensItsPageElsewhere) {
  const auto matches = CodeFinder::search(tables(), "rb");
  ASSERT_FALSE(matches.empty());
  const std::string code = matches.front().code;

  // A list the user edits: the choice reaches the board's Enter, and nothing navigates.
  auto* edited = static_cast<EditableBoard*>(
      frame->openPage(std::make_unique<EditableBoard>(loop, PageRequest::ofType(kPageTypeBoard),
                                                      frame->pageEnvironment(), *frame)));
  chooseInFinder(code);
  EXPECT_EQ(frame->activeView(), edited);
  ASSERT_EQ(edited->inserted.size(), 1u);
  EXPECT_EQ(std::string(edited->inserted[0].key.codeText()).substr(0, 2), code.substr(0, 2));
  EXPECT_FALSE(frame->codeFinder().isOpen());
  // The pick is used once: a later Enter on the board finds nothing picked.
  frame->activeView()->onKeyDown(vk::kReturn, 0);
  EXPECT_EQ(edited->inserted.size(), 1u);
  EXPECT_FALSE(frame->takePickedInstrument());

  // A market board is no list the user edits: the same choice opens the contract's page.
  CReportPageView* board = boards->openBoard('J', '0');
  ASSERT_NE(board, nullptr);
  chooseInFinder(code);
  EXPECT_NE(frame->activeView(), board);
  EXPECT_NE(dynamic_cast<CBasePageView*>(frame->activeView())->pageType(), page_type::kBoard);
  EXPECT_FALSE(frame->takePickedInstrument());
}

TEST_F(BoardInFrameTest, RowMenuEnablesWhatSomePartOfTheTerminalActsOn) {
  CReportPageView* board = boards->openBoard('b', 0x11);
  ASSERT_NE(board, nullptr);
  ASSERT_FALSE(board->rows().empty());
  const auto items = board->popupItems(board->rowPopupMenu());
  struct Case {
    uint32_t command;
    bool enabled;
  } cases[] = {
      {kCmdZoomWindow, true},          // the frame's pane zoom
      {kCmdKeyPageDown, true},         // the page's own keys
      {kCmdKeyEsc, true},
      {kCmdAddToMainBlock, false},     // user blocks are not part of the terminal yet
      {kCmdNewBlankBlock, false},
      {kCmdBlockSave, false},
      {kCmdAlertSettings, false},      // nor alerts
      {kCmdCompoundFieldLinks, false}, // nor compound fields
      {kCmdContinuousFirst, false},    // nor the continuous charts' command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const PopupMenuItem* item = findMenuCommand(items, c.command);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->enabled, c.enabled);
  }
  // The frame's answer follows its handlers: the K-line chart and the analysis periods are
  // there for a page that offers them, unknown commands are not.
  EXPECT_TRUE(frame->commandAvailable(kCmdAnalysisPeriodBase + 5));
  EXPECT_FALSE(frame->commandAvailable(kCmdAddToMainBlock));

  // The zoom entry chosen from the menu reaches the frame.
  frame->addPane();
  frame->activatePane(0);
  host.menuAnswers.push_back(kCmdZoomWindow);
  const Rect row = board->clientRect();
  MouseEvent click;
  click.button = MouseButton::Right;
  click.action = MouseAction::Down;
  click.pos = Point{row.left + 40, row.top + 31 + 8};
  board->onMouse(click);
  EXPECT_TRUE(frame->navigation().paneMaximised());
}

TEST_F(BoardInFrameTest, F10OnASecuritiesRowShowsOneNotice) {
  CReportPageView* board = boards->openBoard('b', 0x11);
  ASSERT_NE(board, nullptr);
  ASSERT_FALSE(board->rows().empty());
  EXPECT_TRUE(frame->keyDown(vk::kF1 + 9, 0));
  EXPECT_EQ(std::count(host.noticeHistory.begin(), host.noticeHistory.end(), std::string(kCompanyInfoMissing)), 1);
  EXPECT_EQ(frame->activeView(), board);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Options and combinations come without a short name: a board of one of them is titled, and
// shows in its name column, the instrument's own text instead of nothing.
TEST_F(BoardInFrameTest, OptionAndCombinationBoardsAreNamedByTheirInstrumentText) {
  for (const uint8_t kind : {KindFlags::kOption, KindFlags::kCombination}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const FuturesTable& futures = tables().futures();
    uint16_t index = kNoIndex;
    for (size_t i = futures.fixedRangeSize(); i < futures.size() && index == kNoIndex; ++i)
      if (futures.ext(i)->kind & kind) index = static_cast<uint16_t>(i);
    ASSERT_NE(index, kNoIndex);
    const std::string text(futures.textOf(index));
    ASSERT_FALSE(text.empty());
    PageRequest request = PageRequest::ofType(kPageTypeBoard);
    request.parameter = kListSingleInstrument;
    setRequestInstrument(request, CodeRef::of(futures.entry(index)->key, index));
    const auto list = boards->listOf(request);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->title, text);
    CodeRef ref = list->rows.at(0);
    EXPECT_EQ(columnValue(*boards->catalogue().at(40), tables(), ref).shown(), text);  // 名称
    // A futures contract keeps its short name.
    CodeRef contract = CodeRef::of(futures.entry(futures.fixPzSortArray().back())->key, futures.fixPzSortArray().back());
    std::string shortName(fixedField(futures.entry(contract.index)->name, sizeof(CodeEntry::name)));
    while (!shortName.empty() && shortName.back() == ' ') shortName.pop_back();
    ASSERT_FALSE(shortName.empty());
    EXPECT_EQ(instrumentNameGbk(tables(), contract), shortName);
  }
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Once the first futures data is in, the code list holds the menu entries too: typing a menu's
// text finds it, and choosing it runs the command; a value no row can have ends in a notice.
TEST_F(BoardInFrameTest, TheFinderRunsMenuEntriesAndReportsABadRow) {
  SimulatedMarket market(1, 1765584000);
  quote->market()->startupProcessor().processStartupPacket(market.futuresPacket());
  ASSERT_TRUE(frame->charInput("深圳A"));
  const auto& matches = frame->codeFinder().matches();
  const auto it = std::find_if(matches.begin(), matches.end(), [](const FinderMatch& m) {
    return m.value == kCodeListMenuOffset + kCmdBoardShenzhenA;
  });
  ASSERT_NE(it, matches.end());
  EXPECT_EQ(it->name, "深圳A股");
  for (auto i = matches.begin(); i != it; ++i) frame->keyDown(vk::kDown, 0);
  frame->keyDown(vk::kReturn, 0);
  EXPECT_FALSE(frame->codeFinder().isOpen());
  loop.processPosted();
  auto* board = dynamic_cast<CReportPageView*>(frame->activeView());
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->list().title, "深圳A股");

  // A row value outside every form: the user is told, not only the log.
  quote->market()->tables().codeList().setCommandRows({CodeListRow{"ZZBAD", "坏行", "", 0x5}});
  ASSERT_TRUE(frame->charInput("ZZBAD"));
  frame->keyDown(vk::kReturn, 0);
  EXPECT_EQ(std::count(host.noticeHistory.begin(), host.noticeHistory.end(), std::string(kCodeListError)), 1);
}

}  // namespace
}  // namespace qz
