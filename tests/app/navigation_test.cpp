/*
 * Tests Navigation against a fake NavigationHost whose panes own TestPage and TestBoard views plus
 * a PaneNavigation record each. Covered are the raw layout of PageRequest, page-type normalisation
 * and history that keeps at most MaxCntPvInfo entries per pane. They also include restoring a
 * board's sort and rows on back, the carried instrument list for Page Up and Page Down, linking of
 * chart panes, and the function keys and period choices. The fixture loads a small securities code
 * table, gives boards five futures rows, and puts pane 0 on board 0 without going through
 * Navigate, so its history starts empty. The host records each view it makes, each first update
 * and each command it is asked to run, instead of acting on them.
 */
#include "app/navigation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>

#include "app/page_types.h"
#include "market/code_tables.h"
#include "market/market_packets.h"
#include "platform/clock.h"
#include "platform/virtual_keys.h"

namespace qz {
namespace {

using namespace page_type;

// Futures rows carry their board row index; stocks use index 0 and indexes use kNoIndex, with the
// market bytes these tests use throughout.
CodeRef futuresRef(const char* code, uint16_t index) { return CodeRef::of(CodeKey::make('0', code), index); }
CodeRef stockRef(const char* code) { return CodeRef::of(CodeKey::make(0x11, code), 0); }
CodeRef indexRef(uint8_t market, const char* code) { return CodeRef::of(CodeKey::make(market, code), kNoIndex); }

// The instrument is written into the request's target and code index by setRequestInstrument,
// which requestInstrument reads back.
PageRequest chartOf(uint16_t type, const CodeRef& instrument, uint32_t parameter = kDayPeriod) {
  PageRequest r = PageRequest::ofType(type);
  r.parameter = parameter;
  setRequestInstrument(r, instrument);
  return r;
}

// Boards differ only by target[1], which the history test reads back to tell which board an entry
// holds.
PageRequest boardNumber(uint8_t n) {
  PageRequest r = PageRequest::ofType(kBoard);
  r.parameter = kListMenu;
  r.target[0] = 'J';
  r.target[1] = n;
  return r;
}

// Counts startPage calls, and when built to fail marks itself as failed to start so Navigation
// replaces it.
class TestPage : public CBasePageView {
 public:
  TestPage(MessageLoop& loop, const PageRequest& request, bool fails) : CBasePageView(loop, request), m_fails(fails) {}
  std::string title() const override { return "type " + std::to_string(pageType()); }
  void startPage() override {
    ++starts;
    if (m_fails) setFailedToStart(true);
  }
  int starts = 0;

 private:
  bool m_fails;
};

// A board whose rows are a copy of host.boardRows taken when it is made, so later changes to that
// list only affect boards made afterwards.
class TestBoard : public TestPage, public BoardPage {
 public:
  TestBoard(MessageLoop& loop, const PageRequest& request, std::vector<CodeRef> rows)
      : TestPage(loop, request, false), rows(std::move(rows)) {}
  std::vector<CodeRef> boardRows() const override { return rows; }
  int boardSortColumn() const override { return sortColumn; }
  bool boardSortDescending() const override { return descending; }
  // Restoring the sort resets the first row, so Navigation must restore the sort before the rows,
  // or the restored first row would be lost.
  void restoreSort(int column, bool d) override {
    sortColumn = column;
    descending = d;
    // Sorting puts the board back on its first page, as a quote board does.
    first = 0;
  }
  int sortColumn = 7;
  bool descending = false;
  int32_t firstVisibleRow() const override { return first; }
  int32_t selectedRow() const override { return selected; }
  // first is clamped to [0, count-1], or to 0 for an empty list. A selection outside the list is
  // ignored and the current one kept. Example: with 20 rows, first 30 becomes 19 and selection 35
  // leaves the new board's selection at 0.
  void restoreRows(int32_t f, int32_t s) override {
    const int32_t count = static_cast<int32_t>(rows.size());
    first = std::clamp(f, 0, std::max(count - 1, 0));
    if (s >= 0 && s < count) selected = s;
  }
  std::vector<CodeRef> rows;
  int32_t first = 0;
  int32_t selected = 0;
};

// The fake host: each pane owns its view and navigation record, and the active pane is a plain
// index.
struct Host : NavigationHost {
  explicit Host(MessageLoop& l) : loop(l) {}
  struct Pane {
    std::unique_ptr<CBasePageView> view;
    PaneNavigation record;
  };

  size_t paneCount() const override { return panes.size(); }
  size_t activePane() const override { return active; }
  void activatePane(size_t pane) override { active = pane; }
  CBasePageView* paneView(size_t pane) const override { return panes.at(pane).view.get(); }
  PaneNavigation& paneRecord(size_t pane) override { return panes.at(pane).record; }
  // Boards get the current boardRows; types listed in failing produce pages that fail to start.
  std::unique_ptr<CBasePageView> makeView(const PageRequest& request) override {
    made.push_back(request.pageType);
    if (request.pageType == kBoard) return std::make_unique<TestBoard>(loop, request, boardRows);
    return std::make_unique<TestPage>(loop, request, failing.count(request.pageType) != 0);
  }
  // Replacing a pane's view destroys the one it held.
  CBasePageView* replaceView(size_t pane, std::unique_ptr<CBasePageView> view) override {
    panes.at(pane).view = std::move(view);
    return panes.at(pane).view.get();
  }
  // Records the page type instead of posting an update, so tests can check which page got its
  // first update.
  void postFirstUpdate(CBasePageView& page) override { firstUpdates.push_back(page.pageType()); }
  void showError(const std::string& text) override { errors.push_back(text); }
  void runCommand(uint32_t command) override { commands.push_back(command); }
  // Only block 5000 maps to a menu command, 34250, which the F6 test expects.
  std::optional<uint32_t> menuCommandOfBlock(uint32_t block) const override {
    if (block == 5000) return 34250;
    return std::nullopt;
  }
  const CodeTables* codeTables() const override { return tables; }

  MessageLoop& loop;
  std::vector<Pane> panes;
  size_t active = 0;
  std::vector<CodeRef> boardRows;
  std::set<uint16_t> failing;
  std::vector<uint16_t> made, firstUpdates;
  std::vector<std::string> errors;
  std::vector<uint32_t> commands;
  const CodeTables* tables = nullptr;
};

// The host is built before Navigation, which takes it by reference. The code tables are set into
// the host in the constructor body.
struct NavigationFixture : ::testing::Test {
  ManualClock clock;
  MessageLoop loop{clock};
  Host host{loop};
  Navigation nav{host};
  CodeTables tables;

  NavigationFixture() {
    // Later tests depend on which indexes this small table holds: 000001, 000016 and 399001 are
    // found, while the 180 and B-share pages find none.
    tables.ProcZqInitData(test::zqPacket(test::smallSecurities()));
    host.tables = &tables;
    // Five futures rows on the boards.
    for (uint16_t i = 0; i < 5; ++i) host.boardRows.push_back(futuresRef(("rb050" + std::to_string(i)).c_str(), i));
    addPane(boardNumber(0));
  }
  size_t addPane(const PageRequest& request) {
    host.panes.push_back(Host::Pane{host.makeView(request), {}});
    return host.panes.size() - 1;
  }
  CBasePageView& page(size_t pane = 0) { return *host.paneView(pane); }
  TestBoard* board(size_t pane = 0) { return dynamic_cast<TestBoard*>(host.paneView(pane)); }
  CodeRef shown(size_t pane = 0) { return requestInstrument(page(pane).request()); }
  // Enter on the active board with its row `row` selected.
  void enterOnRow(int32_t row) {
    // The board's selection and the navigation's selected instrument are both set before enter(),
    // as a board does when a row is highlighted.
    board()->selected = row;
    nav.selectInstrument(board()->rows[static_cast<size_t>(row)]);
    nav.enter();
  }
};

// PageRequest is compared byte for byte, so its field offsets are fixed: codeIndex at the odd
// offset 15 means the struct is packed.
TEST(PageRequestTest, FieldsLieAtTheirOffsetsAndAFreshEntryIsTypeOneWithNoInstrument) {
  EXPECT_EQ(offsetof(PageRequest, pageType), 0u);
  EXPECT_EQ(offsetof(PageRequest, flags), 2u);
  EXPECT_EQ(offsetof(PageRequest, parameter), 4u);
  EXPECT_EQ(offsetof(PageRequest, target), 8u);
  EXPECT_EQ(offsetof(PageRequest, codeIndex), 15u);
  EXPECT_EQ(offsetof(PageRequest, rowOffset), 17u);
  EXPECT_EQ(offsetof(PageRequest, headerSet), 18u);

  const PageRequest fresh;
  unsigned char bytes[20];
  std::memcpy(bytes, &fresh, sizeof bytes);
  const unsigned char expected[20] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));

  // Encoding a futures K-line request and reading it back gives the same key and code index.
  PageRequest r = PageRequest::ofType(kFuturesKLine);
  r.flags = kRequestNoLinking;
  r.parameter = 0x0000010C;
  setRequestInstrument(r, futuresRef("rb0601", 0x1234));
  std::memcpy(bytes, &r, sizeof bytes);
  const unsigned char encoded[20] = {0x63, 0x80, 1, 0, 0x0C, 1, 0, 0, '0', 'r', 'b', '0', '6', '0', '1', 0x34, 0x12, 0, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(bytes, encoded, sizeof bytes));
  EXPECT_EQ(requestInstrument(r).key, CodeKey::make('0', "rb0601"));
  EXPECT_EQ(requestInstrument(r).index, 0x1234);
}

// normalisePageType re-types chart-like requests by the instrument's market. For example, kKLine
// on market '0' becomes kFuturesKLine with parameter 12 kept, and kShanghaiA on market '1' becomes
// kMinuteChart with parameter 0 set to 48. Non-chart types are left as they are.
TEST(PageTypesTest, ChartRequestsTakeTheTypeOfTheirInstrument) {
  struct Case {
    uint16_t type;
    uint8_t market;
    const char* code;
    uint32_t parameter;
    uint16_t expectedType;
    uint32_t expectedParameter;
  } cases[] = {
      {kKLine, '0', "rb0601", 12, kFuturesKLine, 12},
      {kKLine, 0x10, "000001", 12, kIndexKLine, 12},
      {kKLine, 0x20, "399001", 12, kIndexKLine, 12},
      {kKLine, 0x11, "600000", 12, kKLine, 12},
      {kMinuteChart, 0x10, "000001", 0x30, kShanghaiTrend, 0x30},
      {kMinuteChart, 0x20, "399001", 0x30, kShenzhenTrend, 0x30},
      {kMinuteChart, 0x21, "000002", 0x30, kMinuteChart, 0x30},
      {kShanghaiA, '1', "m00501", 0, kMinuteChart, 48},
      {kShenzhenA, 0x21, "000002", 0x30, kMinuteChart, 0x30},
      {kShanghaiA, 0x20, "399001", 0x30, kOtherIndexTrend, 0x30},
      {kShenzhenTrend, 0x10, "000001", 0x30, kOtherIndexTrend, 0x30},
      {kShanghaiA, 0x10, "000016", 0x30, kShanghaiA, 0x30},
      {kBoard, '0', "rb0601", 0x8500, kBoard, 0x8500},        // not chart-like: left alone
      {kDeals, 0x10, "000001", 0, kDeals, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.code);
    PageRequest r = chartOf(c.type, CodeRef::of(CodeKey::make(c.market, c.code)), c.parameter);
    normalisePageType(r);
    EXPECT_EQ(r.pageType, c.expectedType);
    EXPECT_EQ(r.parameter, c.expectedParameter);
  }
}

// Navigate normalises the type, starts the new page once and asks the host for exactly one first
// update of the shown type.
TEST_F(NavigationFixture, AKLineChartOpensAsTheFuturesOrIndexChartAndGetsItsFirstUpdate) {
  struct Case {
    CodeRef instrument;
    uint16_t shown;
  } cases[] = {{futuresRef("rb0601", 3), kFuturesKLine}, {indexRef(0x10, "000001"), kIndexKLine},
               {stockRef("600000"), kKLine}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    host.firstUpdates.clear();
    ASSERT_TRUE(nav.Navigate(chartOf(kKLine, c.instrument)));
    EXPECT_EQ(page().pageType(), c.shown);
    EXPECT_EQ(shown().key, c.instrument.key);
    EXPECT_EQ(dynamic_cast<TestPage&>(page()).starts, 1);
    EXPECT_EQ(host.firstUpdates, std::vector<uint16_t>{c.shown});
  }
}

// An unknown type fails without replacing the page or adding a history entry.
TEST_F(NavigationFixture, ATypeWithoutAViewLeavesThePageAndTheHistoryAlone) {
  CBasePageView* before = &page();
  EXPECT_FALSE(nav.Navigate(PageRequest::ofType(1234)));
  EXPECT_EQ(&page(), before);
  EXPECT_EQ(host.paneRecord(0).m_nCntPvInfo, 0);
}

// A page that fails to start is replaced by a blank page, and the first update goes to that blank
// page.
TEST_F(NavigationFixture, APageThatFailsToStartLeavesAnEmptyPane) {
  host.failing.insert(kFuturesTick);
  ASSERT_TRUE(nav.Navigate(chartOf(kFuturesTick, futuresRef("rb0601", 0))));
  EXPECT_EQ(page().pageType(), kBlank);
  EXPECT_EQ(host.firstUpdates.back(), kBlank);
}

// Each navigation pushes the board being left, so navigations 1 to 10 fill slots 0 to 9 with
// boards 0 to 9. The eleventh overwrites slot 9 with board 10. Back then pops board 10 (count 9)
// and board 8 (count 8).
TEST_F(NavigationFixture, ElevenBoardToBoardNavigationsKeepTenEntriesTheLastOverwritten) {
  for (uint8_t n = 1; n <= 11; ++n) ASSERT_TRUE(nav.Navigate(boardNumber(n)));
  const PaneNavigation& record = host.paneRecord(0);
  ASSERT_EQ(record.m_nCntPvInfo, MaxCntPvInfo);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(record.m_pvInfo[static_cast<size_t>(i)].request.target[1], i) << i;
  EXPECT_EQ(record.m_pvInfo[9].request.target[1], 10);
  EXPECT_TRUE(host.errors.empty());
  // Back walks the kept boards from the newest.
  ASSERT_TRUE(nav.back());
  EXPECT_EQ(page().request().target[1], 10);
  ASSERT_TRUE(nav.back());
  EXPECT_EQ(page().request().target[1], 8);
  EXPECT_EQ(host.paneRecord(0).m_nCntPvInfo, 8);
}

TEST_F(NavigationFixture, AHistoryBeyondItsSizeIsReportedAndNotTouched) {
  PaneNavigation& record = host.paneRecord(0);
  // A count above capacity is reported through showError and left unchanged, yet the navigation
  // itself still succeeds.
  record.m_nCntPvInfo = MaxCntPvInfo + 1;
  ASSERT_TRUE(nav.Navigate(boardNumber(3)));
  EXPECT_EQ(host.errors, std::vector<std::string>{kHistoryOverflowError});
  EXPECT_EQ(record.m_nCntPvInfo, MaxCntPvInfo + 1);
}

// Rows come back clamped to the list as it is on return: 40 rows keep 30 and 35, 20 rows give 19
// and keep the fresh selection 0, and no rows give 0 and 0.
TEST_F(NavigationFixture, EscRestoresTheBoardsFirstVisibleAndSelectedRowsClampedToTheList) {
  struct Case {
    size_t rowsWhenBack;
    int32_t first, selected;
    int32_t expectFirst, expectSelected;
  } cases[] = {{40, 30, 35, 30, 35}, {20, 30, 35, 19, 0}, {0, 3, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsWhenBack);
    host.boardRows.clear();
    // The 40 rows are rebuilt each case, since the previous case shrank the list.
    for (uint16_t i = 0; i < 40; ++i) host.boardRows.push_back(futuresRef(("rb" + std::to_string(1000 + i)).c_str(), i));
    nav.Navigate(boardNumber(1));
    board()->first = c.first;
    board()->sortColumn = 9;
    board()->descending = true;
    enterOnRow(c.selected);
    ASSERT_EQ(page().pageType(), kFuturesKLine);
    // The board's list may have changed by the time the user comes back.
    host.boardRows.resize(c.rowsWhenBack);
    ASSERT_TRUE(nav.back());
    ASSERT_NE(board(), nullptr);
    // The sort comes back first (it moves the board to its top), then the rows.
    EXPECT_EQ(board()->sortColumn, 9);
    EXPECT_TRUE(board()->descending);
    EXPECT_EQ(board()->first, c.expectFirst);
    EXPECT_EQ(board()->selected, c.expectSelected);
  }
}

TEST_F(NavigationFixture, PageDownWalksTheCarriedListAndWraps) {
  // The carried list copies all five board rows, stands on the entered row and keeps the board's
  // sort column.
  enterOnRow(4);  // the last row
  ASSERT_EQ(page().pageType(), kFuturesKLine);
  const CarriedList& carried = host.paneRecord(0).carried;
  EXPECT_EQ(carried.entries.size(), 5u);
  EXPECT_EQ(carried.position, 4);
  EXPECT_EQ(carried.sortColumn, 7);  // the board's sort column travels with the list

  // From position 4, Page Down wraps to row 0; Page Up wraps back to row 4 and then steps to row
  // 3, always on the futures K-line chart.
  ASSERT_TRUE(nav.onKey(vk::kNext));
  EXPECT_EQ(shown().key, host.boardRows[0].key);
  EXPECT_EQ(page().pageType(), kFuturesKLine);
  ASSERT_TRUE(nav.onKey(vk::kPrior));
  EXPECT_EQ(shown().key, host.boardRows[4].key);
  ASSERT_TRUE(nav.onKey(vk::kPrior));
  EXPECT_EQ(shown().key, host.boardRows[3].key);
  // The chart steps keep no history: Esc goes straight back to the board.
  ASSERT_TRUE(nav.back());
  EXPECT_EQ(page().pageType(), kBoard);
  // Back on the board the carried list is gone, so Navigation leaves Page Down unhandled.
  EXPECT_FALSE(nav.onKey(vk::kNext));  // the board's own keys, not the carried list
}

TEST_F(NavigationFixture, AnInstrumentNotInTheCarriedListStandsOnItsFirstEntry) {
  // The list is taken from the board being left, and cu0502 is not in it, so the position is 0 and
  // Page Down shows row 1.
  nav.Navigate(chartOf(kKLine, futuresRef("cu0502", 9)));
  EXPECT_EQ(host.paneRecord(0).carried.position, 0);
  ASSERT_TRUE(nav.onKey(vk::kNext));
  EXPECT_EQ(shown().key, host.boardRows[1].key);
}

TEST_F(NavigationFixture, LeavingTheChartsForAnotherPageDropsTheCarriedList) {
  enterOnRow(2);
  // A non-chart page empties the carried list.
  nav.Navigate(PageRequest::ofType(kNews));
  EXPECT_TRUE(host.paneRecord(0).carried.entries.empty());
}

// With linking on, Enter keeps the board active and retargets the linked chart panes. The stock
// chart switches to the futures K-line chart to suit the contract, the pane with kRequestNoLinking
// keeps its stock, and the news pane is not a chart and stays.
TEST_F(NavigationFixture, LinkedPanesFollowTheBoardAndAPageWithFlagOneDoesNot) {
  const size_t futuresChart = addPane(chartOf(kFuturesKLine, futuresRef("cu0502", 9)));
  PageRequest unlinked = chartOf(kKLine, stockRef("600000"));
  unlinked.flags = kRequestNoLinking;
  const size_t fixedChart = addPane(unlinked);
  const size_t stockChart = addPane(chartOf(kKLine, stockRef("600036")));
  const size_t news = addPane(PageRequest::ofType(kNews));
  nav.setLinkingSwitch(true);

  enterOnRow(3);
  EXPECT_EQ(host.active, 0u);
  EXPECT_EQ(page(0).pageType(), kBoard);
  EXPECT_EQ(shown(futuresChart).key, host.boardRows[3].key);
  EXPECT_EQ(page(futuresChart).pageType(), kFuturesKLine);
  // A securities chart takes the contract with the chart type that suits it.
  EXPECT_EQ(shown(stockChart).key, host.boardRows[3].key);
  EXPECT_EQ(page(stockChart).pageType(), kFuturesKLine);
  EXPECT_EQ(shown(fixedChart).key, stockRef("600000").key);
  EXPECT_EQ(page(news).pageType(), kNews);

  // With a maximised pane, Enter opens the chart in the board's own pane instead.
  nav.setPaneMaximised(true);
  enterOnRow(1);
  EXPECT_EQ(page(0).pageType(), kFuturesKLine);
  EXPECT_EQ(shown(futuresChart).key, host.boardRows[3].key);
}

TEST_F(NavigationFixture, WithoutChartsToLinkEnterOpensTheChartInPlace) {
  // With only the board pane there is no chart to link, so Enter replaces the board with the
  // chart.
  nav.setLinkingSwitch(true);
  enterOnRow(2);
  EXPECT_EQ(page().pageType(), kFuturesKLine);
  EXPECT_EQ(shown().key, host.boardRows[2].key);
}

// Period 0 opens the tick page and period 1 the minute chart for both futures and stocks. Other
// periods open the K-line chart for the market, while indexes open the market page chosen by their
// code.
TEST_F(NavigationFixture, AnInstrumentOpensItsDefaultPageByTheAnalysisPeriod) {
  struct Case {
    CodeRef instrument;
    int period;
    uint16_t type;
  } cases[] = {
      {futuresRef("rb0601", 0), 0, kFuturesTick},       {futuresRef("rb0601", 0), 1, kMinuteChart},
      {futuresRef("rb0601", 0), 12, kFuturesKLine},     {stockRef("600000"), 0, kFuturesTick},
      {stockRef("600000"), 1, kMinuteChart},            {stockRef("600000"), 7, kKLine},
      {indexRef(0x10, "000001"), 12, kShanghaiTrend},   {indexRef(0x10, "000016"), 12, kShanghaiA},
      {indexRef(0x20, "399001"), 12, kShenzhenTrend},   {indexRef(0x20, "399999"), 12, kShenzhenComposite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.instrument.key.codeText()) + " period " + std::to_string(c.period));
    nav.setAnalysisPeriod(c.period);
    EXPECT_EQ(nav.defaultPage(c.instrument).pageType, c.type);
  }
}

TEST_F(NavigationFixture, ASelectionOnAnEmptyPaneOpensASingleInstrumentBoard) {
  // targetFromSelection on a blank pane gives a single-instrument board. The row offset follows
  // the source's distance from kSourceSeriesBase: 2 gives 3.
  nav.Navigate(PageRequest::ofType(kBlank));
  nav.select(futuresRef("rb0601", 4), kSourceSeriesBase + 2);
  const auto target = nav.targetFromSelection();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->pageType, kBoard);
  EXPECT_EQ(target->parameter, kListSingleInstrument);
  EXPECT_EQ(target->rowOffset, 3);
  // Reading the target consumes the selection: the source goes back to kSourceNone and a second
  // call gives nothing.
  EXPECT_EQ(nav.selection().source, kSourceNone);
  EXPECT_FALSE(nav.targetFromSelection());  // consumed
}

TEST_F(NavigationFixture, AStockChosenOnASecuritiesChartRetargetsItInPlace) {
  nav.Navigate(chartOf(kKLine, stockRef("600000")));
  CBasePageView* chart = &page();
  nav.select(stockRef("600036"), kSourceSecurity);
  // enter() returns false when the stock chart is retargeted in place, the view object staying the
  // same. An index needs a different page type, so enter() opens a new page and returns true.
  EXPECT_FALSE(nav.enter());
  EXPECT_EQ(&page(), chart);
  EXPECT_EQ(shown().key, stockRef("600036").key);
  // An index on it opens the index chart.
  nav.select(indexRef(0x10, "000001"), kSourceSecurity);
  EXPECT_TRUE(nav.enter());
  EXPECT_EQ(page().pageType(), kIndexKLine);
}

// End steps forward and wraps, so Shanghai Power goes to Trend. Home on the first market page
// stays there, while Home on ranking letter '@' wraps to 'I'.
TEST_F(NavigationFixture, HomeAndEndCycleMarketPagesAndRankingLetters) {
  struct MarketCase {
    uint16_t from;
    uint8_t market;
    uint32_t key;
    uint16_t to;
  } markets[] = {
      {kShanghaiTrend, 0x10, vk::kEnd, kShanghaiAdl},  {kShanghaiPower, 0x10, vk::kEnd, kShanghaiTrend},
      {kShanghaiAdl, 0x10, vk::kHome, kShanghaiTrend}, {kShanghaiTrend, 0x10, vk::kHome, kShanghaiTrend},
      {kShenzhenPower, 0x20, vk::kEnd, kShenzhenTrend}, {kShenzhenLongShort, 0x20, vk::kHome, kShenzhenAdl},
  };
  for (const MarketCase& c : markets) {
    SCOPED_TRACE(std::to_string(c.from) + (c.key == vk::kEnd ? " End" : " Home"));
    nav.Navigate(chartOf(c.from, indexRef(c.market, c.market == 0x10 ? "000001" : "399001"), 0x30));
    ASSERT_EQ(page().pageType(), c.from);
    EXPECT_TRUE(nav.onKey(c.key));
    EXPECT_EQ(page().pageType(), c.to);
  }
  struct RankingCase {
    char from;
    uint32_t key;
    char to;
  } rankings[] = {{'@', vk::kEnd, 'A'}, {'C', vk::kEnd, 'H'}, {'I', vk::kEnd, '@'},
                  {'H', vk::kHome, 'C'}, {'A', vk::kHome, '@'}, {'@', vk::kHome, 'I'}};
  for (const RankingCase& c : rankings) {
    SCOPED_TRACE(std::string(1, c.from) + (c.key == vk::kEnd ? " End" : " Home"));
    PageRequest r = PageRequest::ofType(kRanking);
    // The ranking letter sits in the low byte of the parameter; the 0x2100 above it must survive
    // each step.
    r.parameter = 0x2100 | static_cast<uint8_t>(c.from);
    nav.Navigate(r);
    EXPECT_TRUE(nav.onKey(c.key));
    EXPECT_EQ(page().pageType(), kRanking);
    EXPECT_EQ(static_cast<char>(page().request().parameter & 0xFF), c.to);
    EXPECT_EQ(page().request().parameter & 0xFF00, 0x2100u);
  }
}

// F5 toggles between trend and K-line pages. Trend 0x0130 becomes 0x010C, with only the low byte
// changed, and a K-line period 7 becomes 48. A futures parameter of 0x020C keeps its K-line page.
// From kShanghaiA, 0x11223330 becomes 0x1100330C: the second-highest byte is cleared and the low
// byte set to 12.
TEST_F(NavigationFixture, F5SwitchesBetweenTrendAndKLinePages) {
  struct Case {
    uint16_t from;
    CodeRef instrument;
    uint32_t parameter;
    uint16_t to;
    uint32_t toParameter;
  } cases[] = {
      {kMinuteChart, stockRef("600000"), 0x30, kKLine, 12},
      {kMinuteChart, futuresRef("rb0601", 0), 0x0130, kFuturesKLine, 0x010C},
      {kKLine, stockRef("600000"), 7, kMinuteChart, 48},
      {kFuturesKLine, futuresRef("rb0601", 0), 7, kMinuteChart, 48},
      {kFuturesKLine, futuresRef("rb0601", 0), 0x020C, kFuturesKLine, 0x020C},  // a continuous series
      {kFuturesTick, futuresRef("rb0601", 0), 0, kFuturesKLine, 12},
      {kIndexKLine, indexRef(0x10, "000016"), 12, kShanghaiA, 48},
      {kShanghaiA, indexRef(0x10, "000016"), 0x11223330, kIndexKLine, 0x1100330C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    nav.Navigate(chartOf(c.from, c.instrument, c.parameter));
    ASSERT_EQ(page().pageType(), c.from);
    EXPECT_TRUE(nav.onKey(vk::kF1 + 4));
    EXPECT_EQ(page().pageType(), c.to);
    EXPECT_EQ(page().request().parameter, c.toParameter);
  }
}

TEST_F(NavigationFixture, F7SwitchesMarketsWithTheIndexOfTheNewPage) {
  nav.Navigate(chartOf(kShanghaiLead, indexRef(0x10, "000001"), 0x30));
  // F7 moves to the other market's page and takes that market's index with it.
  ASSERT_TRUE(nav.onKey(vk::kF1 + 6));
  EXPECT_EQ(page().pageType(), kShenzhenLead);
  EXPECT_EQ(std::string(shown().key.codeText()), "399001");
  ASSERT_TRUE(nav.onKey(vk::kF1 + 6));
  EXPECT_EQ(page().pageType(), kShanghaiLead);
  EXPECT_EQ(std::string(shown().key.codeText()), "000001");
  // The small table has one Shenzhen index: the second, for 30, is missing and nothing changes.
  nav.Navigate(chartOf(kShanghaiA, indexRef(0x10, "000016"), 0x30));
  EXPECT_FALSE(nav.onKey(vk::kF1 + 6));
  EXPECT_EQ(page().pageType(), kShanghaiA);
}

// openMarketPage looks up the index for the page in the code table. When none is found it returns
// false and the board stays.
TEST_F(NavigationFixture, MarketPageCommandsFindTheirIndexes) {
  struct Case {
    uint16_t type;
    const char* code;  // nullptr: cannot open
    uint16_t shownType;
  } cases[] = {
      {kShanghaiTrend, "000001", kShanghaiTrend}, {kShanghaiA, "000016", kShanghaiA},
      {kShanghaiLead, "000001", kShanghaiLead},   {kShenzhenAdl, "399001", kShenzhenAdl},
      {kShanghai180, nullptr, 0},                 {kShenzhenB, nullptr, 0},
      // Without "深证综指" the page takes the table's first entry, a Shanghai index, which the
      // page for any index shows.
      {kShenzhenComposite, "000001", kOtherIndexTrend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    nav.Navigate(boardNumber(1));
    const bool opened = nav.openMarketPage(c.type);
    EXPECT_EQ(opened, c.code != nullptr);
    if (!c.code) {
      EXPECT_EQ(page().pageType(), kBoard);
      continue;
    }
    EXPECT_EQ(page().pageType(), c.shownType);
    EXPECT_EQ(std::string(shown().key.codeText()), c.code);
  }
  // openShanghai50 opens kShanghaiA on 000016.
  EXPECT_TRUE(nav.openShanghai50());
  EXPECT_EQ(page().pageType(), kShanghaiA);
  EXPECT_EQ(std::string(shown().key.codeText()), "000016");
}

// F1 opens deals and F2 price levels, each taking the index variant on index pages; from
// kIndexPrices, F1 opens kIndexDeals.
TEST_F(NavigationFixture, DealAndPriceTableKeysFollowThePage) {
  struct Case {
    PageRequest from;
    uint32_t key;
    uint16_t to;
  } cases[] = {
      {chartOf(kKLine, stockRef("600000")), vk::kF1, kDeals},
      {chartOf(kMinuteChart, stockRef("600000"), 0x30), vk::kF1 + 1, kPriceLevels},
      {chartOf(kIndexKLine, indexRef(0x10, "000001")), vk::kF1, kIndexDeals},
      {chartOf(kShanghaiA, indexRef(0x10, "000016"), 0x30), vk::kF1 + 1, kIndexPrices},
      {chartOf(kIndexPrices, indexRef(0x10, "000016"), 0), vk::kF1, kIndexDeals},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.pageType);
    nav.Navigate(c.from);
    EXPECT_TRUE(nav.onKey(c.key));
    EXPECT_EQ(page().pageType(), c.to);
  }
  // From a board, the row chosen for it.
  nav.Navigate(boardNumber(1));
  // On a board the key uses the row chosen for it, so the deals page shows 600036.
  nav.select(stockRef("600036"), kSourceBoardRow);
  EXPECT_TRUE(nav.onKey(vk::kF1));
  EXPECT_EQ(page().pageType(), kDeals);
  EXPECT_EQ(shown().key, stockRef("600036").key);
}

TEST_F(NavigationFixture, F6RunsTheBlock5000CommandAndF8StepsThePeriod) {
  // F6 asks the host to run the command mapped from block 5000; the host only records it.
  EXPECT_TRUE(nav.onKey(vk::kF1 + 5));
  EXPECT_EQ(host.commands, std::vector<uint32_t>{34250});
  nav.Navigate(chartOf(kFuturesKLine, futuresRef("rb0601", 0), 12));
  nav.setAnalysisPeriod(12);
  // F8 steps the period 12, 13, 14, then wraps to 5 and 6, each step also written into the chart
  // parameter's low byte.
  const int expected[] = {13, 14, 5, 6};
  for (int period : expected) {
    EXPECT_TRUE(nav.onKey(vk::kF1 + 7));
    EXPECT_EQ(nav.analysisPeriod(), period);
    EXPECT_EQ(page().request().parameter & 0xFF, static_cast<uint32_t>(period));
  }
}

// Tick and "分时走势" chosen on an instrument's chart open its tick and minute charts; a K-line
// period chosen on those two opens the K-line chart of that period; elsewhere a period only becomes
// the analysis period.
TEST_F(NavigationFixture, PeriodsMoveBetweenTheInstrumentsChartPages) {
  // The first period 0 opens the tick chart; the second returns false, as it is already shown.
  // Period 7 on the K-line chart only changes the analysis period, leaving the parameter at 12.
  nav.Navigate(chartOf(kFuturesKLine, futuresRef("rb0601", 0), 12));
  struct Case {
    int period;
    bool opens;
    uint16_t shown;
    uint32_t parameter;
  };
  const Case cases[] = {{0, true, kFuturesTick, kMinuteChartParameter},  {0, false, kFuturesTick, kMinuteChartParameter},
                        {1, true, kMinuteChart, kMinuteChartParameter},  {5, true, kFuturesKLine, 5},
                        {0, true, kFuturesTick, kMinuteChartParameter},  {12, true, kFuturesKLine, 12},
                        {7, false, kFuturesKLine, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    EXPECT_EQ(nav.chooseAnalysisPeriod(c.period), c.opens);
    EXPECT_EQ(nav.analysisPeriod(), c.period);
    EXPECT_EQ(page().pageType(), c.shown);
    EXPECT_EQ(shown().key, futuresRef("rb0601", 0).key);
    EXPECT_EQ(page().request().parameter & 0xFF, c.parameter);
  }
  nav.Navigate(chartOf(kMinuteChart, stockRef("600036"), kMinuteChartParameter));
  // A stock's minute chart opened with period 12 becomes kKLine with parameter kDayPeriod.
  EXPECT_TRUE(nav.chooseAnalysisPeriod(12));
  EXPECT_EQ(page().pageType(), kKLine);
  EXPECT_EQ(page().request().parameter, uint32_t{kDayPeriod});
  nav.Navigate(chartOf(kIndexKLine, CodeRef::of(CodeKey::make(0x10, "000001"), 0), 12));
  // On an index K-line chart, period 1 opens nothing and only becomes the analysis period.
  EXPECT_FALSE(nav.chooseAnalysisPeriod(1));
  EXPECT_EQ(page().pageType(), kIndexKLine);
}

}  // namespace
}  // namespace qz
