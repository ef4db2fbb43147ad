/*
 * Checks how board cells turn quote words and code-table entries into text whose first character
 * is a sign marker, and which column type sits at each catalogue position. The fixture supplies
 * `tables`, `catalogue` and a futures and a stock row. Each test writes those rows' quote records
 * in place before calling columnValue with a CodeRef. Further tests cover the applicability byte,
 * realNumberText's bands, catalogue loading, and header sets read from profile files, including
 * the fallback to the shipped sets and what storing writes back.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "platform/profile_file.h"
#include "sim/push_packet_builder.h"
#include "views/column_value.h"

namespace qz {
namespace {

using test::BoardTables;

using ColumnValueTest = BoardTables;

// position indexes the catalogue; the four numbers go to quote words 8, 9, 23 and 24, against a
// settlement of 4000 in word 26.
struct FuturesCase {
  const char* what;
  int position;
  int32_t last, volume, openInterest, previousOpenInterest;
  const char* text;  // marker included
};

TEST_F(ColumnValueTest, FuturesColumnsFollowTheNumberRule) {
  // Worked: 4100 against 4000 is a change of +100 and a ratio of +2.50. Volume 100 with open
  // interest up 50 matches 75 = (100 + 50) / 2 opening and 25 = (100 − 50) / 2 closing. A volume
  // of 40, below that change of 50, gives a dash.
  const FuturesCase cases[] = {
      {"last above settlement", 7, 4100, 10, 0, 0, "+4100"},
      {"last below settlement", 7, 3900, 10, 0, 0, "-3900"},
      {"no last price", 7, 0, 0, 0, 0, " －"},
      {"change", 42, 4100, 10, 0, 0, "+100"},
      {"change without a last price", 42, 0, 10, 0, 0, " －"},
      {"change ratio", 43, 4100, 10, 0, 0, "+2.50"},
      {"falling change ratio", 43, 3990, 10, 0, 0, "-0.25"},
      {"opening volume", 36, 4000, 100, 1050, 1000, "+75"},
      {"closing volume", 38, 4000, 100, 1050, 1000, "+25"},
      {"volume below the interest change: open", 36, 4000, 40, 1050, 1000, " －"},
      {"volume below the interest change: close", 38, 4000, 40, 1050, 1000, " －"},
      {"open interest change", 44, 4000, 40, 970, 1000, "-30"},
  };
  for (const FuturesCase& c : cases) {
    QhQuoteRecord& q = futuresQuote();
    q = QhQuoteRecord{};
    q.w[26] = 4000;
    q.w[8] = c.last;
    q.w[9] = c.volume;
    q.w[23] = c.openInterest;
    q.w[24] = c.previousOpenInterest;
    CodeRef ref = futuresRef();
    EXPECT_EQ(columnValue(*catalogue.at(c.position), tables, ref).text, c.text) << c.what;
  }
}

TEST_F(ColumnValueTest, SecuritiesColumnsAndApplicability) {
  CodeEntry* entry = tables.securities().entry(stockIndex);
  // Previous close 1000 and last 1100 show as +11.00 and a ratio of +10.00; 12300 shares over a
  // unit of 100 give 123 lots.
  entry->previousClose = 1000;
  entry->volumeUnit = 100;
  QuoteRecord& q = stockQuote();
  q.w[8] = 1100;
  q.w[9] = 12300;
  CodeRef ref = stockRef();
  EXPECT_EQ(columnValue(*catalogue.at(7), tables, ref).text, "+11.00");
  EXPECT_EQ(columnValue(*catalogue.at(43), tables, ref).text, "+10.00");
  EXPECT_EQ(columnValue(*catalogue.at(8), tables, ref).text, "+123");  // lots of 100 shares
  // Open interest applies to futures of 0x30..0x3F only.
  EXPECT_EQ(columnValue(*catalogue.at(32), tables, ref).text, "");
  // A zero reference does not divide: the last price stands in, so the change is 0.
  entry->previousClose = 0;
  EXPECT_EQ(columnValue(*catalogue.at(43), tables, ref).text, " －");
  // Values whose products pass 32 bits.
  entry->previousClose = 1000000000;
  q.w[8] = 2000000000;
  EXPECT_EQ(columnValue(*catalogue.at(43), tables, ref).text, "+100.00");
}

TEST_F(ColumnValueTest, NoPermissionShowsOnlyInTheLastPriceColumn) {
  // The kind flags are start-up data; the test sets the permission bit in place.
  auto* ext = const_cast<CodeEntryExt*>(tables.futures().ext(futuresIndex));
  ext->kind |= KindFlags::kNoPermission;
  futuresQuote().w[8] = 4100;
  CodeRef ref = futuresRef();
  EXPECT_EQ(columnValue(*catalogue.at(7), tables, ref).shown(), "无权限");  // type 8
  EXPECT_EQ(columnValue(*catalogue.at(42), tables, ref).text, " －");
}

// A spread may trade below zero: its price cells print the price's own sign (the marker still
// only colours the cell), while an ordinary contract's falling change shows as a colour alone.
TEST_F(ColumnValueTest, PricesThatMayBeNegativeKeepTheirSign) {
  // Scan for a combination contract whose market allows signed prices; kNoIndex stays as the
  // not-found mark.
  uint16_t spread = kNoIndex;
  for (size_t i = 0; i < tables.futures().size() && spread == kNoIndex; ++i) {
    const CodeEntryExt* x = tables.futures().ext(i);
    if (x && (x->kind & KindFlags::kCombination) && (x->marketFlags & MarketFlags::kSignedPrices))
      spread = static_cast<uint16_t>(i);
  }
  ASSERT_NE(spread, kNoIndex) << "the simulated market lists spreads";
  const_cast<CodeEntryExt*>(tables.futures().ext(spread))->decimals = 0;
  // The marker compares last with settlement: −5 against −3 falls, −5 against −8 rises. The ratio
  // divides by the reference's size: −1 from −4 is 3/4 = 75.00, and −5 from −4 is 1/4, shown as
  // 25.00 with a '-' marker.
  struct Case {
    const char* what;
    bool signedPrices;
    int position;
    int32_t last, settlement;
    const char* shown;
    char marker;
  } cases[] = {
      {"spread below zero, falling", true, 7, -5, -3, "-5", '-'},
      {"spread below zero, rising", true, 7, -5, -8, "-5", '+'},
      {"spread above zero", true, 7, 5, -3, "5", '+'},
      {"spread's falling change", true, 42, -5, -3, "-2", '-'},
      {"spread's bid, two below the last", true, 10, -5, -3, "-7", '-'},
      {"spread's volume is no price", true, 8, -5, -3, "12", '+'},
      // A rise from -4 to -1 is a rise of 75% of the reference's size, not a fall.
      {"spread's change ratio", true, 43, -1, -4, "75.00", '+'},
      {"spread's falling change ratio", true, 43, -5, -4, "25.00", '-'},
      {"ordinary contract's falling change", false, 42, 3900, 4000, "100", '-'},
  };
  for (const Case& c : cases) {
    // Signed cases use the spread, the rest the fixture's ordinary contract; the bid is two below
    // the last, so −5 gives −7.
    const uint16_t index = c.signedPrices ? spread : futuresIndex;
    QhQuoteRecord& q = *tables.futures().quote(index);
    q = QhQuoteRecord{};
    q.w[26] = c.settlement;
    q.w[8] = c.last;
    q.w[11] = c.last - 2;  // bid 1
    q.w[9] = 12;
    CodeRef ref = CodeRef::of(tables.futures().entry(index)->key, index);
    const CellValue v = columnValue(*catalogue.at(c.position), tables, ref);
    EXPECT_EQ(v.shown(), c.shown) << c.what;
    EXPECT_EQ(v.marker(), c.marker) << c.what;
  }
}

// The securities quote records count shares and the volume columns divide by the lot unit: the
// simulator must send whole lots in shares, and the volume-ratio base in the same unit.
TEST_F(ColumnValueTest, SimulatedStockVolumesAreSharesInWholeLots) {
  SimulatedMarket market(1, 1765584000);
  for (int i = 0; i < 40; ++i) market.advance(1765584000 + i, true);
  const MarketUniverse& u = market.universe();
  int checked = 0;
  for (size_t i = 0; i < u.securities().size() && checked < 20; ++i) {
    const SecurityInfo& s = u.securities()[i];
    const SimQuote& q = market.quote(InstrumentRef{false, static_cast<uint32_t>(i)});
    // Only stocks that traded are checked, up to 20; `checked` counts them so the final
    // expectation fails if none qualified.
    if (s.kind != SecurityKind::Stock || q.field[push::kVolume] == 0) continue;
    ++checked;
    // A lot unit above 1 keeps the whole-lot check from passing trivially; the field one past each
    // bid level's index is checked with the volume fields.
    ASSERT_GT(s.lotUnit, 1u);
    std::vector<int> fields{push::kVolume, push::kOuter, push::kInner, push::kLastVolume};
    for (int level : push::kBidLevels) fields.push_back(level + 1);
    for (int f : fields) EXPECT_EQ(q.field[static_cast<size_t>(f)] % s.lotUnit, 0u) << s.code << " field " << f;
    const auto index = tables.securities().search(CodeKey::make(s.market, s.code));
    ASSERT_TRUE(index.has_value()) << s.code;
    const CodeEntry* e = tables.securities().entry(*index);
    // The code table must carry the same unit and a volume-ratio base already in shares, base
    // volume times lot unit.
    EXPECT_EQ(e->volumeUnit, s.lotUnit);
    EXPECT_EQ(e->volumeRatioBase, s.baseVolume * s.lotUnit) << s.code;
  }
  EXPECT_GT(checked, 0);
}

TEST(ColumnApplicability, ByteDecidesWhichInstrumentsShowAColumn) {
  // From the table: 0 shows for every market listed; 1 for '0' only; 2 for '1' only with flag
  // 0x02; 0x80 for 0x11 but not '0'; 3 not for 0x21.
  struct Case {
    uint8_t applicability, market, flags;
    bool shows;
  } cases[] = {
      {0, 0x11, 0, true},  {0, '0', 0, true},    {1, 0x11, 0, false}, {1, '0', 0, true},
      {1, 0x40, 0, false}, {2, '1', 0, false},   {2, '1', 0x02, true}, {0x80, 0x11, 0, true},
      {0x80, '0', 0, false}, {3, 0x21, 0, false},
  };
  for (const Case& c : cases) {
    ColumnDef d;
    d.applicability = c.applicability;
    EXPECT_EQ(d.appliesTo(c.market, c.flags), c.shows)
        << int(c.applicability) << " market " << int(c.market) << " flags " << int(c.flags);
  }
}

// The second argument sets the marker: 1.234 above 0 gets '+', and 2.0 equal to 2.0 gets a space.
// Values as small as 5e-8 or as large as 4e25 print only a dash.
TEST(RealNumberText, ZeroBandsAndDecimals) {
  EXPECT_EQ(realNumberText(1.234, 0, 2), "+1.23");
  EXPECT_EQ(realNumberText(-1.235, 0, 1), "-1.2");
  EXPECT_EQ(realNumberText(5e-8, 0, 2), " －");
  EXPECT_EQ(realNumberText(4e25, 0, 2), " －");
  EXPECT_EQ(realNumberText(2.0, 2.0, 0), " 2");
}

TEST(ColumnCatalogueLoad, ShippedCatalogueHasThePositionsOthersRelyOn) {
  ColumnCatalogue c;
  // Each pair is a catalogue position and the column type expected there; ASSERT_NE guards the
  // dereference.
  ASSERT_TRUE(c.load(test::shippedFile("TblCol.cfg")));
  struct Known {
    int position;
    uint16_t type;
  } known[] = {{1, 2},   {2, 3},   {3, 4},   {4, 5},   {7, 8},   {8, 9},   {10, 11}, {11, 12},
               {16, 17}, {17, 18}, {32, 23}, {36, 251}, {38, 250}, {41, 246}, {42, 254}, {43, 253},
               {44, 252}, {47, 249}, {48, 248}, {49, 247}, {50, 244}, {51, 245}, {52, 243}, {53, 242},
               {57, 203}, {61, 207}, {63, 209}};
  for (const Known& k : known) {
    ASSERT_NE(c.at(k.position), nullptr) << k.position;
    EXPECT_EQ(c.at(k.position)->type, k.type) << k.position;
  }
}

TEST(ColumnCatalogueLoad, PositionOutOfOrderIsRejected) {
  ColumnCatalogue c;
  std::string error;
  // Positions run 0 then 2; the failed load leaves the catalogue empty and fills the error text.
  EXPECT_FALSE(c.load(std::string("[报价表列]\n代码=0 199 0 0 1 9 0\n最新=2 8 11 0 3 9 0\n"), &error));
  EXPECT_EQ(c.size(), 0u);
  EXPECT_FALSE(error.empty());
}

TEST(HeaderSetsLoad, PositionListsIgnoreJunkAndPositionsBeyondTheCatalogue) {
  // Spaces, commas, tabs and newlines separate; 99 is dropped as past the catalogue size of 77, x
  // is skipped, and the order is kept.
  EXPECT_EQ(parsePositionList("40 7,42\t43\n99 x 5", 77), (std::vector<int>{40, 7, 42, 43, 5}));
  std::vector<CodeRef> futures{CodeRef::of(CodeKey::make('0', "rb0510"))};
  std::vector<CodeRef> mixed{CodeRef::of(CodeKey::make('u', "x")), CodeRef::of(CodeKey::make('a', "y"))};
  std::vector<CodeRef> stocks{CodeRef::of(CodeKey::make('G', "x")), CodeRef::of(CodeKey::make(0x11, "600000"))};
  // Futures-only rows pick set 0, stocks set 1, a mix set 2, and an empty list falls to 0.
  EXPECT_EQ(defaultHeaderSet(futures), 0);
  EXPECT_EQ(defaultHeaderSet(mixed), 2);
  EXPECT_EQ(defaultHeaderSet(stocks), 1);
  EXPECT_EQ(defaultHeaderSet({}), 0);
}

TEST(HeaderSetsLoad, AnOldHomeWithoutSetsFallsBackToTheShippedOnes) {
  ProfileFile shippedFile;
  shippedFile.loadFromBytes(test::shippedFile("qzClient.cfg"));
  ProfileFile builtIn;
  builtIn.loadFromBytes(shippedHeaderSetsProfile());
  // The built-in copy is the shipped file's.
  EXPECT_EQ(builtIn.entries(kHeaderSetSection), shippedFile.entries(kHeaderSetSection));
  EXPECT_EQ(builtIn.getString("Setup", kBigOrderHeaderKey), shippedFile.getString("Setup", kBigOrderHeaderKey));

  ProfileFile old;
  // Only a BOM and a [Setup] line: no header-set section, so load takes the shipped sets.
  old.loadFromBytes("\xEF\xBB\xBF[Setup]\r\n最大行数=40\r\n");
  HeaderSets sets;
  sets.load(old, 77);
  ASSERT_EQ(sets.sets().size(), shippedFile.entries(kHeaderSetSection).size());
  EXPECT_TRUE(sets.usingShippedSets());
  EXPECT_EQ(sets.set(0)->positions.front(), 40);
  EXPECT_FALSE(sets.bigOrderHeader().empty());
  // Saving a new set writes the system sets before it, so indices survive a restart.
  sets.sets().push_back(HeaderSet{"我的", {40, 7}});
  // Reloading after the store finds six sets read from the profile rather than the shipped ones,
  // with the new set last at index 5.
  sets.store(old, 5);
  HeaderSets again;
  again.load(old, 77);
  EXPECT_FALSE(again.usingShippedSets());
  ASSERT_EQ(again.sets().size(), 6u);
  EXPECT_EQ(again.set(0)->name, sets.set(0)->name);
  EXPECT_EQ(again.set(5)->positions, (std::vector<int>{40, 7}));

  // A home that has its own sets keeps them.
  ProfileFile own;
  own.loadFromBytes("\xEF\xBB\xBF[抬头]\r\nA=7 8\r\n");
  HeaderSets mine;
  mine.load(own, 77);
  ASSERT_EQ(mine.sets().size(), 1u);
  EXPECT_EQ(mine.set(0)->positions, (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace qz
