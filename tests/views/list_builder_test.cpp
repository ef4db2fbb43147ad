/*
 * Checks BoardListBuilder, which turns a selector letter and its parameter, or a page request,
 * into board rows and list-description selectors. SmallLists runs it over small hand-made
 * securities and futures tables. Its cases cover code ranges and prefixes, price filters,
 * contracts by variety with expired foreign ones dropped, main contracts chosen by open interest,
 * composed 'F' lists that stop at a reference to themselves, and category order. SimOptions runs
 * the 'L' option selector over the simulated tables, with and without the T layout that pairs
 * calls with puts. RankingBoard checks that a report page holds its ranking request until
 * startPage and then sends it with the page's own serial.
 */
#include "views/list_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/page_types.h"
#include "app/quote_menus.h"
#include "board_fixture.h"
#include "market/block_file.h"
#include "market/market_packets.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

std::vector<std::string> codes(const BoardList& list) {
  std::vector<std::string> out;
  for (const CodeRef& r : list.rows) out.emplace_back(r.key.codeText());
  return out;
}

// Small hand-made tables: two securities exchanges, domestic rb/cu/m contracts, options and a
// foreign market '6' with an expired and a current contract.
struct SmallLists : ::testing::Test {
  CodeTables tables;
  ProfileFile attributes;
  // Used to tell the expired foreign contract from the current one.
  int64_t now = fromChinaTime(2026, 12, 13, 10, 0);

  void SetUp() override {
    ASSERT_NE(tables.ProcZqInitData(test::zqPacket(test::smallSecurities())), SecuritiesTable::Result::Rejected);
    auto spec = test::smallFutures();
    const auto foreign = [&](const std::string& code, uint16_t index) {
      test::QhRecord r;
      r.market = '6';
      r.code = code;
      r.text = test::fixedText(code, code);
      r.index = index;
      r.kind = 0x01;
      return r;
    };
    // Inserted into the fixed range (before the extended entries at 5..8).
    spec.records.insert(spec.records.begin() + 5, {foreign("ABC601", 5), foreign("ABC703", 6)});
    for (size_t i = 7; i < spec.records.size(); ++i) spec.records[i].index = static_cast<uint16_t>(i);
    spec.markets.push_back({'6', "外盘"});
    spec.p2 = 7;
    ASSERT_NE(tables.ProcQhInitData(test::qhPacket(spec)), FuturesTable::Result::Rejected);
  }
  // Builds one list from a single selector into an empty BoardList, with the tables, the time, the
  // T-layout switch and the block attributes as its sources.
  BoardList select(char kind, const std::string& parameter, bool optionT = false) {
    ListSources s;
    s.tables = &tables;
    s.now = now;
    s.optionT = optionT;
    s.blockAttributes = &attributes;
    BoardList list;
    BoardListBuilder(std::move(s)).ApplySelector(kind, parameter, true, list);
    return list;
  }
  // Writes the open interest straight into the quote record, which is where the main-contract
  // choice reads it.
  void openInterest(const char* code, int32_t value) {
    const auto i = tables.futures().search(CodeKey::make('0', code));
    tables.futures().quote(*i)->w[QuoteWord::kOpenInterest] = value;
  }
};

TEST_F(SmallLists, SelectorsPickTheirRowsAndListDescriptionItems) {
  struct Case {
    char kind;
    const char* parameter;
    std::vector<std::string> rows;
    size_t specItems;
  };
  // Each case gives the letter, its parameter, the expected codes in order and how many
  // list-description selectors the list carries.
  const Case cases[] = {
      {'b', "11", {"600000", "600036"}, 1},
      {'c', "600000 600036", {"600000", "600036"}, 0},  // both ends included
      {'c', "16 600000", {"000016", "600000", "510050", "399001"}, 0},
      {'d', "6000", {"600000", "600036"}, 1},
      {'e', "平安", {"000001"}, 0},
      {'f', "6 1 2000", {"600036"}, 0},  // previous close at least 20.00
      {'f', "6 0 2000", {"600000"}, 0},
      {'B', "36 ABC", {"ABC703"}, 1},    // the expired foreign contract is dropped
      {'P', "36 ABC", {"ABC601", "ABC703"}, 1},
      {'B', "30 rb0", {"rb0505", "rb0501"}, 1},
      {'B', "30 ??????", {"117502", "rb0505", "rb0501"}, 1},
      {'J', "30", {"117502", "rb0505", "rb0501"}, 1},
      {'J', "31", {}, 1},  // soybean meal's one contract is no longer listed
      {'K', "31", {"SP0001"}, 0},
      {'M', "31 m25", {"SP0001"}, 0},
      {'?', "31", {}, 0},  // an unknown letter selects nothing
  };
  for (const Case& c : cases) {
    const BoardList list = select(c.kind, c.parameter);
    EXPECT_EQ(codes(list), c.rows) << c.kind << " " << c.parameter;
    EXPECT_EQ(list.selectors.size(), c.specItems) << c.kind << " " << c.parameter;
  }
  // The 'B' selector is the wire instrument for market 0x36 and the code text "ABC".
  EXPECT_EQ(select('B', "36 ABC").selectors[0], WireInstrument::fromCodeKey(0x36, "ABC"));
}

TEST_F(SmallLists, MainContractsKeepTheLowerIndexOnEqualOpenInterest) {
  openInterest("rb0505", 500);  // index 0
  openInterest("rb0501", 500);  // index 1
  openInterest("117502", 70);
  // Varieties in PzRecord order ("0117" before "0rb0").
  EXPECT_EQ(codes(select('A', "30")), (std::vector<std::string>{"117502", "rb0505"}));
  openInterest("rb0501", 501);
  EXPECT_EQ(codes(select('A', "?")), (std::vector<std::string>{"117502", "rb0501"}));
  // 'D' lists all the contracts with the current main one, rb0501, ahead of rb0505.
  EXPECT_EQ(codes(select('D', "30")), (std::vector<std::string>{"117502", "rb0501", "rb0505"}));
}

TEST_F(SmallLists, ComposedListsShowTheirItemsInTurnAndStopAtThemselves) {
  // The profile is stored as GBK. [两市] joins two 'b' lists, while [自己] names itself through its
  // 'F' entry.
  attributes.loadFromBytes(utf8ToGbk("[两市]\na=b 11\nb=b 21\n[自己]\na=b 11\nb=F 自己\n"));
  const BoardList both = select('F', "两市");
  EXPECT_EQ(codes(both), (std::vector<std::string>{"600000", "600036", "000001", "000002"}));
  ASSERT_EQ(both.selectors.size(), 2u);
  // The second selector comes from "b 21" and so has market 0x21.
  EXPECT_EQ(both.selectors[1].market, 0x21);

  ListSources s;
  s.tables = &tables;
  s.blockAttributes = &attributes;
  MenuItem item;
  item.kind = 'F';
  item.block = 7;
  item.parameter = "自己";
  // Block 7 resolves to the self-referring item, and target[1] = 7 makes the request point at that
  // block.
  s.itemOfBlock = [&item](uint32_t block) { return block == 7 ? &item : nullptr; };
  BoardListBuilder builder(std::move(s));
  PageRequest r = PageRequest::ofType(kPageTypeBoard);
  r.parameter = kListMenu;
  r.target[1] = 7;
  const BoardList self = builder.BuildRows(r);
  // Only the 'a' entry contributes rows; the self-reference is cut off and recorded once as a
  // cycle problem.
  EXPECT_EQ(codes(self), (std::vector<std::string>{"600000", "600036"}));
  ASSERT_EQ(builder.problems().size(), 1u);
  EXPECT_EQ(builder.problems()[0], std::string(kListCycleError) + "自己");
}

TEST_F(SmallLists, ACategoryBelowSixteenShowsShenzhenFirst) {
  ListSources s;
  s.tables = &tables;
  PageRequest r = PageRequest::ofType(kPageTypeBoard);
  r.parameter = kListCategory;
  r.target[0] = 0x01;
  const BoardList list = BoardListBuilder(std::move(s)).BuildRows(r);
  // Category 0x01 puts the 000 codes ahead of the 600 codes.
  EXPECT_EQ(codes(list), (std::vector<std::string>{"000001", "000002", "600000", "600036"}));
  ASSERT_EQ(list.selectors.size(), 1u);
  EXPECT_EQ(list.selectors[0].market, 0x01);
}

// Options of the simulated market: seven strikes of calls and of puts per month.
struct SimOptions : test::BoardTables {
  std::string month;  // an option month of soybean meal, "m2605"-like
  void SetUp() override {
    BoardTables::SetUp();
    const FuturesTable& ft = tables.futures();
    // Takes the first soybean-meal option in extended sort order (market '1', text starting "m2"
    // and containing "-C-") and keeps its text up to the first '-' as the month.
    for (uint16_t i : ft.extPzSortArray()) {
      const std::string text(ft.textOf(i));
      if (ft.entry(i)->key.market == '1' && text.rfind("m2", 0) == 0 && text.find("-C-") != std::string::npos) {
        month = text.substr(0, text.find('-'));
        break;
      }
    }
    ASSERT_FALSE(month.empty());
  }
  std::vector<std::string> texts(const BoardList& list) const {
    std::vector<std::string> out;
    for (const CodeRef& r : list.rows) out.emplace_back(tables.futures().textOf(r.index));
    return out;
  }
  BoardList options(bool optionT, const std::string& text) {
    ListSources s;
    s.tables = &tables;
    s.optionT = optionT;
    BoardList list;
    // The 'L' parameter is market 31 followed by the option text.
    BoardListBuilder(std::move(s)).ApplySelector('L', "31 " + text, true, list);
    return list;
  }
};

TEST_F(SimOptions, TheTLayoutPairsCallsWithPutsOfTheSameStrike) {
  const BoardList t = options(true, month);
  const auto rows = texts(t);
  // 15 rows are the underlying, then seven calls and seven puts.
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0], month);  // the underlying first
  EXPECT_TRUE(t.optionPairs);
  for (size_t k = 0; k < 7; ++k) {
    const std::string call = rows[1 + 2 * k], put = rows[2 + 2 * k];
    // Call k sits at row 1 + 2k and its put right after it; both carry the same strike text after
    // the month plus the three characters "-C-" or "-P-".
    EXPECT_EQ(call.substr(0, month.size() + 3), month + "-C-") << k;
    EXPECT_EQ(put, month + "-P-" + call.substr(month.size() + 3)) << k;
  }
  EXPECT_TRUE(t.selectors.empty());

  // Off, or a text that does not end with a digit: the underlying and the options in run order.
  const auto plain = texts(options(false, month));
  ASSERT_EQ(plain.size(), 15u);
  EXPECT_EQ(plain[1].substr(0, month.size() + 3), month + "-C-");
  EXPECT_EQ(plain[2].substr(0, month.size() + 3), month + "-C-");
  // Without pairing, the seven calls occupy rows 1 to 7 and the puts start at row 8.
  EXPECT_EQ(plain[8].substr(0, month.size() + 3), month + "-P-");
  // The single letter "m" does not end with a digit, so the T layout is not applied.
  EXPECT_FALSE(options(true, month.substr(0, 1)).optionPairs);
}

}  // namespace
}  // namespace qz

#include "quote/packet_header.h"

namespace qz {
namespace {

struct RankingBoard : test::BoardPages {};

TEST_F(RankingBoard, ARankingItemSortsItsCategoryOnceThePageStarts) {
  PageRequest request = PageRequest::ofType(kPageTypeBoard);
  // The list kind, the '!' marker and the '+' sort column, shifted into bits 16 and up, share a
  // single parameter word.
  request.parameter = kListCategory | '!' | (static_cast<uint32_t>('+') << 16);
  PageEnvironment env;
  env.sysControl = &sys;
  CReportPageView board(loop, request, env, recordingServices(), securitiesMarketList(tables, 0x10));
  board.setClientRect(Rect{0, 0, 1000, 400});
  // Nothing goes out before the page is open: its answer would find no page.
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(board.sortColumn(), '+');
  // Starting the page sends exactly one request; its header carries the page's serial, and the
  // sort is marked descending, done on the server and applied.
  board.startPage();
  ASSERT_EQ(sent.size(), 1u);
  const auto header = readPacketHeader(sent[0]);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->serial, board.serial());
  EXPECT_EQ(board.sortFlags() & (SortFlags::kDescending | SortFlags::kServer | SortFlags::kApplied),
            SortFlags::kDescending | SortFlags::kServer | SortFlags::kApplied);
}

}  // namespace
}  // namespace qz
