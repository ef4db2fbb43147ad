// The code tables built from hand-made start-up packets: what is kept, rebuilt and replaced, the
// lookups, the varieties and the sorted lists, and malformed data rejected without change.
#include "market/code_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "market/market_packets.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace qz::test;

CodeKey key(uint8_t market, const char* code) { return CodeKey::make(market, code); }

struct TablesFixture : ::testing::Test {
  DiagLog log;
  ScopedDiagLog scoped{log};
  fs::path dir = fs::temp_directory_path() / ("qz_tables_" + std::to_string(::getpid()));
  CodeTables tables;

  void SetUp() override {
    log.keepInMemory(50);
    fs::remove_all(dir);
    fs::create_directories(dir);
    tables.futures().setFutVarityFile(dir / "FutVarityCli.dat");
  }
  void TearDown() override { fs::remove_all(dir); }
  uint16_t fut(const char* code, uint8_t market = '0') { return *tables.futures().search(key(market, code)); }
};

// ---- Securities ---------------------------------------------------------------------------------

TEST_F(TablesFixture, SecuritiesAreLaidOutByExchangeAndFoundByBinarySearchInTheirCategory) {
  ASSERT_EQ(tables.ProcZqInitData(zqPacket(smallSecurities())), SecuritiesTable::Result::Rebuilt);
  const SecuritiesTable& s = tables.securities();
  EXPECT_EQ(s.size(), 8u);
  EXPECT_EQ(s.count1x(), 5u);
  // Exchange 0x2X's categories were moved behind 0x1X's five entries.
  EXPECT_EQ(s.blockOf(0x21).categories[1].firstIndex, 6);
  struct Case {
    CodeKey key;
    std::optional<uint16_t> index;
  } cases[] = {
      {key(0x10, "000001"), 0}, {key(0x10, "000016"), 1}, {key(0x11, "600036"), 3}, {key(0x13, "510050"), 4},
      {key(0x20, "399001"), 5}, {key(0x21, "000001"), 6}, {key(0x21, "000002"), 7},
      {key(0x11, "600001"), std::nullopt},  // absent
      {key(0x16, "600000"), std::nullopt},  // category 6 is never searched
      {key(0x1F, "000001"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tables.search(c.key), c.index) << c.key.codeText();
  EXPECT_EQ(s.priceDivisor(0x13), 1000);
  EXPECT_EQ(SecuritiesTable::priceDecimals(0x12), 3);
  EXPECT_EQ(SecuritiesTable::priceDecimals(0x23), 3);
  EXPECT_EQ(SecuritiesTable::priceDecimals(0x21), 2);
  // By name, padded with spaces ("上证50  "), or by code; empty text: the category's first.
  EXPECT_EQ(s.findByText(0x10, utf8ToGbk("上证50")), 1);
  EXPECT_EQ(s.findByText(0x21, "000002"), 7);
  EXPECT_EQ(s.findByText(0x11, ""), 2);
  // Financial records map back to their entries per exchange.
  EXPECT_EQ(s.entryOfFinancial(0, 1), 3);
  EXPECT_EQ(s.entryOfFinancial(1, 1), 7);
  EXPECT_EQ(s.entryOfFinancial(1, 5), kNoIndex);
  EXPECT_EQ(tables.codeList().size(), 8u);
}

TEST_F(TablesFixture, IdenticalSecuritiesDataKeepsTheQuotesAndAChangedCloseRebuilds) {
  ZqPacketSpec spec = smallSecurities();
  tables.ProcZqInitData(zqPacket(spec));
  tables.securities().quote(3)->w[8] = 3600;
  spec.tradeDate = 20251214;  // a new date alone does not rebuild
  EXPECT_EQ(tables.ProcZqInitData(zqPacket(spec)), SecuritiesTable::Result::Kept);
  EXPECT_EQ(tables.securities().quote(3)->w[8], 3600);
  EXPECT_EQ(tables.securities().marketBlock(0).tradeDate, 20251214);
  spec.entries2x[1].previousClose = 1201;
  EXPECT_EQ(tables.ProcZqInitData(zqPacket(spec)), SecuritiesTable::Result::Rebuilt);
  EXPECT_EQ(tables.securities().quote(3)->w[8], 0);
  EXPECT_EQ(tables.codeList().size(), 8u);  // the old rows went with the old table
}

TEST_F(TablesFixture, MalformedSecuritiesDataIsRejectedAtEverySectionBoundary) {
  const std::string good = zqPacket(smallSecurities());
  ASSERT_EQ(good.size(), 274u + 8 * 31 + 5 * 12 + 5 * 33);
  // Cut inside the header, the blocks, the counts, the entries, the 12-byte run, each 33-byte run.
  for (size_t cut : {0ul, 13ul, 14ul, 137ul, 261ul, 273ul, 274ul + 31 * 8 - 1, 274ul + 31 * 8 + 12 * 5 - 1,
                     274ul + 31 * 8 + 12 * 5 + 33 * 3 - 1, good.size() - 1}) {
    EXPECT_EQ(tables.ProcZqInitData(good.substr(0, cut)), SecuritiesTable::Result::Rejected) << cut;
  }
  EXPECT_FALSE(tables.securities().exists());
  // Counts too large: a category of 0x1X claiming 60000 entries, financial counts of 0xFFFF, and
  // a category reaching beyond its exchange.
  std::string bigCategory = good;
  bigCategory[138 + 4 + 20 * 1 + 2] = static_cast<char>(0x60);
  bigCategory[138 + 4 + 20 * 1 + 3] = static_cast<char>(0xEA);
  std::string bigFinancial = good;
  bigFinancial[262] = bigFinancial[263] = static_cast<char>(0xFF);
  std::string outside = good;
  outside[138 + 4 + 20 * 0 + 4] = 4;  // category 0 of 0x1X starts at 4 and would run into 0x11
  for (const std::string* bad : {&bigCategory, &bigFinancial, &outside})
    EXPECT_EQ(tables.ProcZqInitData(*bad), SecuritiesTable::Result::Rejected);
  EXPECT_FALSE(tables.securities().exists());
  EXPECT_EQ(tables.ProcZqInitData(good), SecuritiesTable::Result::Rebuilt);
}

TEST(TradingMinutes, ConvertBothWaysAroundTheLunchBreak) {
  CategoryRecord c;
  c.morningOpen = 570;
  c.morningClose = 690;
  c.afternoonOpen = 780;
  c.afternoonClose = 900;
  struct Case {
    int clock, elapsed;
  } cases[] = {{500, 0}, {570, 0}, {600, 30}, {690, 120}, {720, 120}, {780, 120}, {800, 140}, {900, 240}, {1000, 240}};
  for (const auto& k : cases) EXPECT_EQ(elapsedTradingMinutes(c, k.clock), k.elapsed) << k.clock;
  struct Back {
    int n, clock;
  } back[] = {{0, 570}, {30, 600}, {120, 690}, {121, 781}, {240, 900}, {300, 900}};
  for (const auto& k : back) EXPECT_EQ(clockMinuteOfTradingMinute(c, k.n), k.clock) << k.n;
}

// ---- Futures --------------------------------------------------------------------------------------

TEST_F(TablesFixture, FuturesStartupBuildsEntriesGroupsSortedListsAndVarieties) {
  ASSERT_EQ(tables.ProcQhInitData(qhPacket(smallFutures())), FuturesTable::Result::Rebuilt);
  const FuturesTable& f = tables.futures();
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f.fixedRangeSize(), 5u);
  // Fixed-A (market 'P'), then fixed-B by key with rb's two months in their parameter order
  // (equal here, so server order); options by text, then the other extended entries.
  EXPECT_EQ(f.fixPzSortArray(), (std::vector<uint16_t>{4, 2, 0, 1, 3}));
  EXPECT_EQ(f.extPzSortArray(), (std::vector<uint16_t>{7, 6, 5, 8}));
  // Fixed entries: short texts, name, open interest into W23, the parameter index.
  EXPECT_EQ(f.textOf(0), "rb2505");
  EXPECT_EQ(fixedFieldUtf8(f.entry(0)->name, 8), "螺纹2505");
  EXPECT_EQ(f.quote(0)->w[23], 1000);
  EXPECT_EQ(f.entry(0)->previousClose, 3500);
  EXPECT_EQ(f.entry(0)->financialIndex, 0);
  EXPECT_EQ(f.entry(2)->volumeUnit, 1);
  EXPECT_EQ(f.ext(2)->pzParamIndex, 1);
  // Extended: the long text; a combination takes its leg text and no open interest.
  EXPECT_EQ(f.textOf(5), "m2501-P-2800");
  EXPECT_EQ(f.quote(5)->w[23], 50);
  EXPECT_EQ(std::string(f.ext(8)->text + 24, 3), "m25");
  EXPECT_EQ(f.quote(8)->w[23], 0);
  // Varieties sorted by key, members listed once each.
  ASSERT_EQ(f.pzRecords().size(), 3u);
  EXPECT_EQ(std::string(f.pzRecords()[0].key, 4), "0117");
  EXPECT_EQ(f.ext(0)->varietyIndex, 1);
  EXPECT_EQ(f.varietyMembers()[1].count, 2);
  EXPECT_EQ(f.ext(4)->varietyIndex, kNoIndex);
  // Parameters: fixed range from the first run, extended range from the second.
  EXPECT_EQ(f.pzParamOf(2)->stepNumerator(), 100);
  EXPECT_EQ(f.pzParamOf(5)->stepNumerator(), 5);
  EXPECT_EQ(tables.codeList().size(), 9u);
}

TEST_F(TablesFixture, OptionsFindTheirUnderlyingUnlessPositionsFiveToSevenAreDigits) {
  tables.ProcQhInitData(qhPacket(smallFutures()));
  EXPECT_EQ(tables.futures().underlyingOf(5), 3);  // m2501-P-2800 -> m2501
  EXPECT_EQ(tables.futures().underlyingOf(6), 3);  // reused from the previous option
  EXPECT_EQ(tables.futures().underlyingOf(7), std::nullopt);  // cu2502123
  EXPECT_EQ(tables.futures().underlyingOf(3), std::nullopt);  // not an option
}

TEST(InternalCode, ExchangeIdsMapToKeys) {
  struct Case {
    uint8_t market;
    const char* id;
    const char* code;  // nullptr: no code
  } cases[] = {
      {'0', "cu2502", "117502"}, {'0', "ru2505", "217505"}, {'0', "al2502", "317502"}, {'0', "fu2505", "517505"},
      {'0', "zn2502", "ZN0502"}, {'1', "a2501", "322501"},  {'1', "m2501", "282501"},  {'2', "CF501", "771501"},
      {'0', "rb2505", "rb0505"}, {'2', "SR501", "SR0501"},  {'1', "cu2502", "cu0502"},  // fixed prefixes per market
      {'5', "IF2501", "IF0501"}, {'1', "2501", nullptr},    {'0', "abc2501", nullptr},
  };
  for (const auto& c : cases) {
    const auto k = FuturesTable::internalCodeOf(c.market, c.id);
    if (!c.code) {
      EXPECT_FALSE(k) << c.id;
      continue;
    }
    ASSERT_TRUE(k) << c.id;
    EXPECT_EQ(k->market, c.market);
    EXPECT_EQ(std::string(k->code, 6), c.code) << c.id;
  }
}

TEST_F(TablesFixture, ExchangeIdLookupFollowsTheTasRule) {
  tables.ProcQhInitData(qhPacket(smallFutures()));
  struct Case {
    const char* id;
    std::optional<uint16_t> index;
  } cases[] = {
      {"rb2505", 0}, {"rb2505TAS", 0}, {"m2501TAS", std::nullopt},  // 8 characters: no TAS rule
      {"m2501", 3},  {"m250", std::nullopt}, {"m2501-C-2800", 6}, {"rb2505TAX", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto ref = tables.futures().findByExchangeId(c.id);
    EXPECT_EQ(ref ? std::optional<uint16_t>(ref->index) : std::nullopt, c.index) << c.id;
  }
}

TEST_F(TablesFixture, UnchangedFuturesKeepQuotesAndOneChangedRecordZeroesOnlyItsQuote) {
  QhPacketSpec spec = smallFutures();
  tables.ProcQhInitData(qhPacket(spec));
  for (uint16_t i = 0; i < 9; ++i) tables.futures().quote(i)->w[8] = 100 + i;
  EXPECT_EQ(tables.ProcQhInitData(qhPacket(spec)), FuturesTable::Result::Unchanged);
  EXPECT_EQ(tables.futures().quote(2)->w[8], 102);
  EXPECT_EQ(tables.futures().varietyMembers()[1].count, 2);  // rebuilt after the new variety list
  spec.records[2].reference = 76000;
  EXPECT_EQ(tables.ProcQhInitData(qhPacket(spec)), FuturesTable::Result::Changed);
  for (uint16_t i = 0; i < 9; ++i) EXPECT_EQ(tables.futures().quote(i)->w[8], i == 2 ? 0 : 100 + i) << i;
  EXPECT_EQ(tables.futures().entry(2)->previousClose, 76000);
  EXPECT_EQ(tables.futures().quote(2)->w[23], 1002);
  // Another count rebuilds everything.
  spec.records.pop_back();
  spec.p3 = 3;
  EXPECT_EQ(tables.ProcQhInitData(qhPacket(spec)), FuturesTable::Result::Rebuilt);
  EXPECT_EQ(tables.futures().quote(0)->w[8], 0);
  EXPECT_EQ(tables.codeList().size(), 8u);
}

TEST_F(TablesFixture, AProductBlockThatDoesNotAddUpMakesEverythingFixed) {
  QhPacketSpec spec = smallFutures();
  spec.p3 = 3;  // 5 + 3 != 9
  tables.ProcQhInitData(qhPacket(spec));
  EXPECT_EQ(tables.futures().fixedRangeSize(), 9u);
  EXPECT_TRUE(tables.futures().pzParams().empty());
  EXPECT_EQ(tables.futures().pzParamOf(0), nullptr);
  EXPECT_TRUE(tables.futures().futVarities().empty());  // no parameters: no variety may be created
}

TEST_F(TablesFixture, RepeatedRecordUpdatesListAMemberOnceAndSkipBadIndices) {
  QhPacketSpec spec = smallFutures();
  tables.ProcQhInitData(qhPacket(spec));
  tables.futures().quote(1)->w[8] = 7;
  tables.futures().quote(0)->w[8] = 8;
  QhRecord changed = spec.records[1];
  changed.reference = 3333;
  QhRecord bad = spec.records[0];
  bad.index = 9;  // outside the table: skipped
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(tables.ProcQhRecordUpdate(qhUpdatePacket(1765590000 + k, {changed, bad})));
  // Each skipped record leaves a diagnostic line.
  const auto lines = log.memoryLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("index 9 outside the table of 9") != std::string::npos; }),
            3);
  const auto& members = tables.futures().varietyMembers()[1];
  EXPECT_EQ(members.count, 2);
  EXPECT_EQ(tables.futures().quote(1)->w[8], 0);
  EXPECT_EQ(tables.futures().quote(0)->w[8], 8);
  EXPECT_EQ(tables.futures().entry(1)->previousClose, 3333);
  EXPECT_EQ(tables.futures().dataTime(), 1765590002u);
  // A truncated update changes nothing.
  const std::string update = qhUpdatePacket(1, {changed});
  EXPECT_FALSE(tables.ProcQhRecordUpdate(update.substr(0, update.size() - 1)));
}

TEST_F(TablesFixture, ACombinationsLegTextMayRunOnIntoTheAbbreviationBytes) {
  QhPacketSpec spec = smallFutures();
  tables.ProcQhInitData(qhPacket(spec));
  // Record bytes 41..48 as the server fills them: a zero-terminated text of 1 to 6 bytes is the
  // leg text; a longer one, or one without its zero inside the record, is none.
  struct Case {
    std::string bytes41to48;
    std::string legs;
  } cases[] = {
      {std::string("m25\0\0\0\0\0", 8), "m25"},
      {std::string("SR601&\0\0", 8), "SR601&"},
      {std::string("SR601&5\0", 8), ""},
      {"SR601&59", ""},
      {std::string(8, '\0'), ""},
  };
  for (const auto& c : cases) {
    QhRecord combo = spec.records[8];
    combo.value41 = c.bytes41to48.substr(0, 4);
    combo.value45 = c.bytes41to48.substr(4, 4);
    ASSERT_TRUE(tables.ProcQhRecordUpdate(qhUpdatePacket(1765590000, {combo})));
    const CodeEntryExt* x = tables.futures().ext(8);
    EXPECT_EQ(std::string(x->text + 24, ::strnlen(x->text + 24, 6)), c.legs) << c.bytes41to48;
    EXPECT_EQ(tables.futures().quote(8)->w[23], 0);
  }
}

TEST_F(TablesFixture, FutVaritiesAreCreatedGroupedByMarketAndWrittenToTheirFile) {
  tables.ProcQhInitData(qhPacket(smallFutures()));
  const auto& v = tables.futures().futVarities();
  ASSERT_EQ(v.size(), 2u);  // rb and cu allow one; m's parameter does not
  EXPECT_EQ(std::string(v[0].key, 4), "0rb0");
  EXPECT_EQ(v[0].letter1, 'r');
  EXPECT_EQ(v[0].letter2, 'b');
  EXPECT_DOUBLE_EQ(v[0].priceStep, 1.0);
  EXPECT_EQ(std::string(v[1].key, 4), "0117");
  EXPECT_DOUBLE_EQ(v[1].priceStep, 10.0);
  EXPECT_EQ(v[1].value8, 5);
  EXPECT_EQ(tables.futures().ext(2)->futVarityIndex, 1);
  const auto file = readWholeFile(dir / "FutVarityCli.dat");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 2u * 39);
  EXPECT_EQ(file->substr(39, 4), "0117");
  EXPECT_EQ(static_cast<unsigned char>((*file)[39 + 27]), 1u);  // the 1 at offset 27

  // The next run reads them back; a file of the wrong size is ignored.
  FuturesTable again;
  again.setFutVarityFile(dir / "FutVarityCli.dat");
  EXPECT_EQ(again.futVarities().size(), 2u);
  writeFileAtomic(dir / "bad.dat", file->substr(0, 40));
  again.setFutVarityFile(dir / "bad.dat");
  EXPECT_TRUE(again.futVarities().empty());
  // A new variety goes after the last record of its market, ahead of records of other markets.
  FuturesTable inserted;
  std::string dalian = file->substr(0, 39);
  dalian[0] = '1';  // "1rb0"
  writeFileAtomic(dir / "seeded.dat", file->substr(39) + dalian);  // "0117", "1rb0"
  inserted.setFutVarityFile(dir / "seeded.dat");
  CodeList list;
  inserted.ProcQhInitData(qhPacket(smallFutures()), list);
  ASSERT_EQ(inserted.futVarities().size(), 3u);
  EXPECT_EQ(std::string(inserted.futVarities()[1].key, 4), "0rb0");
  EXPECT_EQ(std::string(inserted.futVarities()[2].key, 4), "1rb0");
  EXPECT_EQ(inserted.ext(0)->futVarityIndex, 1);
  EXPECT_EQ(inserted.ext(2)->futVarityIndex, 0);
}

TEST_F(TablesFixture, MalformedFuturesDataIsRejectedAtEverySectionBoundary) {
  const std::string good = qhPacket(smallFutures());
  const size_t records = 22 + 49 * 9, markets = records + 18 * 3, varieties = markets + 10 * 3;
  ASSERT_EQ(good.size(), varieties + 8 + 46 * 4);
  for (size_t cut : {0ul, 15ul, 21ul, records - 1, markets - 1, varieties - 1, varieties + 7, good.size() - 1})
    EXPECT_EQ(tables.ProcQhInitData(good.substr(0, cut)), FuturesTable::Result::Rejected) << cut;
  std::string tooMany = good;
  tooMany[14] = static_cast<char>(0xFF);  // N = 0x00FF records
  EXPECT_EQ(tables.ProcQhInitData(tooMany), FuturesTable::Result::Rejected);
  EXPECT_FALSE(tables.futures().exists());
  EXPECT_EQ(tables.ProcQhInitData(good), FuturesTable::Result::Rebuilt);
}

// ---- Lookups ------------------------------------------------------------------------------------

TEST_F(TablesFixture, ResolveUsesTheHintThenTheAuthoritativeIndexThenTheKey) {
  tables.ProcZqInitData(zqPacket(smallSecurities()));
  tables.ProcQhInitData(qhPacket(smallFutures()));
  CodeRef good = CodeRef::of(key(0x21, "000002"), 7);
  EXPECT_EQ(tables.resolve(good), tables.securities().entry(7));
  CodeRef stale = CodeRef::of(key(0x21, "000002"), 2);
  EXPECT_EQ(tables.resolve(stale), tables.securities().entry(7));
  EXPECT_EQ(stale.index, 7);
  CodeRef authoritative = CodeRef::of(key('0', "zzzzzz"), 3);
  EXPECT_EQ(tables.resolve(authoritative, true), tables.futures().entry(3));
  EXPECT_EQ(authoritative.key, key('1', "282501"));
  CodeRef missing = CodeRef::of(key('0', "zzzzzz"), 40);
  EXPECT_EQ(tables.resolve(missing), nullptr);
  EXPECT_EQ(missing.index, kNoIndex);
}

TEST_F(TablesFixture, ReferencePriceIsTheSettlementForMarkets30To3FAndTheCloseOtherwise) {
  tables.ProcZqInitData(zqPacket(smallSecurities()));
  tables.ProcQhInitData(qhPacket(smallFutures()));
  tables.futures().quote(0)->w[26] = 3456;
  tables.futures().quote(4)->w[26] = 99;
  CodeRef stock = CodeRef::of(key(0x11, "600000"));
  CodeRef rb = CodeRef::of(key('0', "rb0505"));
  CodeRef hsi = CodeRef::of(key('P', "HSI001"));
  EXPECT_EQ(tables.referencePriceOf(stock), 1050);
  EXPECT_EQ(tables.referencePriceOf(rb), 3456);
  EXPECT_EQ(tables.referencePriceOf(hsi), 2000000);
}

TEST(CodeListTest, RowValuesDecodeToTheirMeaning) {
  struct Case {
    uint32_t value;
    CodeListChoice::Kind kind;
    uint32_t number;
  } cases[] = {
      {0x10000 + 7, CodeListChoice::Kind::Securities, 7},
      {0x10000 + 8, CodeListChoice::Kind::Error, 0},  // beyond the securities table
      {0x20000 + 3, CodeListChoice::Kind::Futures, 3},
      {0x10001000 + 4, CodeListChoice::Kind::Command, 35010},
      {32780 + 0x0FFF7FFD, CodeListChoice::Kind::Command, 32780},
      {5, CodeListChoice::Kind::Error, 0},
  };
  for (const auto& c : cases) {
    const auto choice = CodeList::decode(c.value, 8, 9);
    EXPECT_EQ(choice.kind, c.kind) << std::hex << c.value;
    EXPECT_EQ(choice.kind == CodeListChoice::Kind::Command ? choice.command : choice.index, c.number);
  }
}

TEST_F(TablesFixture, TheCodeListFindsByCodeAndAbbreviation) {
  tables.ProcZqInitData(zqPacket(smallSecurities()));
  tables.ProcQhInitData(qhPacket(smallFutures()));
  const auto byCode = tables.codeList().search("6000");
  ASSERT_EQ(byCode.size(), 2u);
  EXPECT_EQ(byCode[0]->name, "浦发银行");
  const auto byLetters = tables.codeList().search("zs");
  ASSERT_EQ(byLetters.size(), 1u);
  EXPECT_EQ(byLetters[0]->value, 0x10000u + 3);
  const auto extended = tables.codeList().search("M00001");
  ASSERT_EQ(extended.size(), 1u);
  EXPECT_EQ(extended[0]->name, "期权");
  EXPECT_EQ(extended[0]->abbreviation, "m2501-C-2800");
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

using namespace qz::test;

// Menu entries become rows that run their command: the accelerator and trailing dots go, the
// leading letters are what typing finds; a command the row values cannot carry has no row.
TEST(CodeListTest, MenuRowsCarryTheirCommandAndTheirLetters) {
  struct Case {
    uint32_t command;
    const char* text;
    bool row;
    const char* name;
    const char* letters;
  } cases[] = {
      {33008, "MACD趋向指标", true, "MACD趋向指标", "MACD"},
      {32999, "退出(&X)", true, "退出", ""},
      {33001, "关于本终端(&A)...", true, "关于本终端", ""},
      {33002, "&File", true, "File", "File"},
      {kCodeListLastMenuCommand, "最后", true, "最后", ""},
      {kCodeListLastMenuCommand + 1, "太大", false, "", ""},  // would read as an indicator row
      {0, "子菜单", false, "", ""},
      {33003, "...", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto row = CodeList::menuRow(c.command, c.text);
    ASSERT_EQ(row.has_value(), c.row) << c.text;
    if (!row) continue;
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->abbreviation, c.letters) << c.text;
    const auto choice = CodeList::decode(row->value, 0, 0);
    EXPECT_EQ(choice.kind, CodeListChoice::Kind::Command) << c.text;
    EXPECT_EQ(choice.command, c.command) << c.text;
  }
  const CodeListRow indicator = CodeList::indicatorRow(3, "MYMA", "我的均线");
  EXPECT_EQ(CodeList::decode(indicator.value, 0, 0).command, kIndicatorCommandBase + 3);
}

// The command rows are replaced as a whole and survive a rebuilt futures table; the finder's
// search reaches them by their letters.
TEST_F(TablesFixture, CommandRowsLiveBesideTheInstruments) {
  tables.ProcQhInitData(qhPacket(smallFutures()));
  const size_t instruments = tables.codeList().size();
  tables.codeList().setCommandRows({*CodeList::menuRow(33008, "MACD趋向指标"), CodeList::indicatorRow(0, "MYMA", "")});
  tables.codeList().setCommandRows({*CodeList::menuRow(33008, "MACD趋向指标"), CodeList::indicatorRow(1, "KDJX", "")});
  EXPECT_EQ(tables.codeList().size(), instruments + 2);
  QhPacketSpec other = smallFutures();
  other.records.pop_back();
  other.p3 = static_cast<uint16_t>(other.p3 - 1);
  ASSERT_EQ(tables.ProcQhInitData(qhPacket(other)), FuturesTable::Result::Rebuilt);
  EXPECT_EQ(tables.codeList().size(), instruments - 1 + 2);
  const auto found = tables.codeList().search("macd");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->value, kCodeListMenuOffset + 33008);
  ASSERT_EQ(tables.codeList().search("KDJX").size(), 1u);
  EXPECT_TRUE(tables.codeList().search("MYMA").empty());
}

// A sorted-list index the code list cannot take is logged and kept for the user's notice.
TEST_F(TablesFixture, SortListProblemsAreKeptForTheUser) {
  QhPacketSpec spec = smallFutures();
  spec.records[1].kind = 0x40;  // an extended-range kind inside the fixed range
  ASSERT_EQ(tables.ProcQhInitData(qhPacket(spec)), FuturesTable::Result::Rebuilt);
  const auto problems = tables.codeList().takeProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], kExtSortArrayError);
  EXPECT_TRUE(tables.codeList().takeProblems().empty());
  const auto lines = log.memoryLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(kExtSortArrayError) != std::string::npos; }));
}

}  // namespace
}  // namespace qz
