// The quote store driven by hand-made pushes over small code tables: full and incremental
// items, the change flags, the inner/outer split, big orders, the generation, malformed pushes,
// the subscription and the index bar.
#include "market/quote_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "market/market_packets.h"
#include "market/number_text.h"
#include "platform/byte_reader.h"
#include "platform/diag_log.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

using namespace qz::test;

struct FakeStoreHost : QuoteStoreHost {
  std::vector<std::string> requests;
  std::vector<std::string> raw;
  int pushes = 0;
  int indexBarRedraws = 0;
  int bigOrderChanges = 0;
  int watchListFullNotices = 0;
  uint16_t serial = 40;
  bool sendRequest(std::string p) override {
    requests.push_back(std::move(p));
    return true;
  }
  bool sendRaw(std::string p) override {
    raw.push_back(std::move(p));
    return true;
  }
  uint16_t nextSerial() override { return ++serial; }
  void pushApplied() override { ++pushes; }
  void indexBarChanged() override { ++indexBarRedraws; }
  void bigOrderTypeChanged() override { ++bigOrderChanges; }
  void watchListFull() override { ++watchListFullNotices; }
};

// Mask bits of the securities record: bit b sets word b + 4.
constexpr int kBitLast = 4;     // W8
constexpr int kBitVolume = 5;   // W9
constexpr int kBitAmount = 6;   // W10
constexpr int kBitBid1 = 7;     // W11
constexpr int kBitAsk1 = 13;    // W17
constexpr int kBitTime = 31;    // W1

struct StoreFixture : ::testing::Test {
  DiagLog log;
  ScopedDiagLog scoped{log};
  CodeTables tables;
  IndexBar bar;
  FakeStoreHost host;
  QuoteStore store{tables, bar, host};

  void SetUp() override {
    ASSERT_EQ(tables.ProcZqInitData(zqPacket(smallSecurities())), SecuritiesTable::Result::Rebuilt);
    ASSERT_EQ(tables.ProcQhInitData(qhPacket(smallFutures())), FuturesTable::Result::Rebuilt);
  }
  QuoteRecord& stock() { return *tables.securities().quote(2); }  // 0x11 600000
  QhQuoteRecord& rb() { return *tables.futures().quote(0); }
  bool push(const std::vector<PushItem>& s, const std::vector<PushItem>& f = {}) { return store.OnPush(pushPacket(s, f)); }
  // A stock with a book of bid/ask and a volume, as a full snapshot set it up.
  void book(int32_t bid, int32_t ask, int32_t last, int32_t volume) {
    ASSERT_TRUE(push({{0x01, 0x11, 2, {{kBitLast, last}, {kBitVolume, volume}, {kBitBid1, bid}, {kBitAsk1, ask}, {kBitTime, 1}}}}));
  }
};

TEST_F(StoreFixture, AFullSnapshotClearsEveryFieldWhoseBitIsAbsent) {
  for (int w = 1; w < QuoteRecord::kWords; ++w) stock().w[w] = 77;
  ASSERT_TRUE(push({{0x01 | 0x02 | 0x20 | 0x40 | 0x80, 0x11, 2,
                     {{kBitLast, 1060}, {kBitVolume, 500}, {27, 300}, {28, 200}, {29, 5}, {kBitTime, 93}},
                     bigOrderBlock(2, 150.5f, 900) + bigOrderBlock(3, 210.0f, 1200)}}));
  EXPECT_EQ(stock().w[8], 1060);
  EXPECT_EQ(stock().w[9], 500);
  EXPECT_EQ(stock().w[2], 300);  // bits 27..29: outer, inner, last volume
  EXPECT_EQ(stock().w[3], 200);
  EXPECT_EQ(stock().w[4], 5);
  EXPECT_EQ(stock().w[1], 93);
  for (int w : {5, 6, 7, 10, 11, 17, 30}) EXPECT_EQ(stock().w[w], 0) << w;
  EXPECT_EQ(stock().flags(), ChangeFlags::kUp | ChangeFlags::kTrade | ChangeFlags::kOuter);
  EXPECT_EQ(stock().generation(), 1);
  EXPECT_EQ(stock().bigSell.count, 2);
  EXPECT_FLOAT_EQ(stock().bigBuy.amount, 210.0f);
  EXPECT_EQ(store.generation(), 2);
  EXPECT_EQ(host.pushes, 1);
}

// Old bid and ask, the new last price and the traded volume -> the split.
TEST_F(StoreFixture, IncrementalTradesAreSplitByTheOldBestPrices) {
  struct Case {
    const char* what;
    int32_t bid, ask, last;
    int32_t volume;
    int32_t outer, inner;
    uint16_t side;
  } cases[] = {
      {"at the ask", 1000, 1002, 1002, 10, 10, 0, ChangeFlags::kOuter},
      {"above the ask", 1000, 1002, 1005, 10, 10, 0, ChangeFlags::kOuter},
      {"at the bid", 1000, 1002, 1000, 10, 0, 10, ChangeFlags::kInner},
      {"between: odd lot outer", 1000, 1002, 1001, 7, 4, 3, 0},
      {"bid equals ask", 1001, 1001, 1001, 6, 3, 3, 0},
      {"no ask: below counts inner", 1000, 0, 1003, 4, 0, 4, ChangeFlags::kInner},
  };
  for (const auto& c : cases) {
    book(c.bid, c.ask, 1001, 1000);
    const int32_t outer = stock().w[2], inner = stock().w[3];
    ASSERT_TRUE(push({{0x00, 0x11, 2, {{kBitLast, c.last}, {kBitVolume, 1000 + c.volume}, {kBitTime, 2}}}}));
    EXPECT_EQ(stock().w[2] - outer, c.outer) << c.what;
    EXPECT_EQ(stock().w[3] - inner, c.inner) << c.what;
    EXPECT_EQ(stock().w[4], c.volume) << c.what;
    EXPECT_EQ(stock().flags() & (ChangeFlags::kInner | ChangeFlags::kOuter), c.side) << c.what;
    EXPECT_TRUE(stock().flags() & ChangeFlags::kTrade) << c.what;
  }
}

TEST_F(StoreFixture, AnIncrementalItemWithoutVolumeOnlyClearsTheTradeFlag) {
  book(1000, 1002, 1001, 1000);
  ASSERT_TRUE(push({{0x00, 0x11, 2, {{kBitLast, 1002}, {kBitVolume, 1010}, {kBitTime, 2}}}}));
  const uint16_t before = stock().flags();
  ASSERT_EQ(before, ChangeFlags::kTrade | ChangeFlags::kUp | ChangeFlags::kOuter);
  const int32_t outer = stock().w[2], inner = stock().w[3];
  ASSERT_TRUE(push({{0x00, 0x11, 2, {{kBitLast, 999}, {kBitTime, 3}}}}));
  EXPECT_EQ(stock().flags(), ChangeFlags::kUp | ChangeFlags::kOuter);
  EXPECT_EQ(stock().w[2], outer);
  EXPECT_EQ(stock().w[3], inner);
  EXPECT_EQ(stock().generation(), store.generation() - 1);
}

TEST_F(StoreFixture, UpAndDownFollowTheLastPriceAndIgnoreZeros) {
  struct Step {
    int32_t last;
    uint16_t direction;
  } steps[] = {{1003, ChangeFlags::kUp}, {1003, ChangeFlags::kUp}, {1001, ChangeFlags::kDown}, {0, 0}, {1001, 0}};
  book(1000, 1002, 1001, 1000);
  int32_t volume = 1000;
  for (const auto& s : steps) {
    volume += 10;
    ASSERT_TRUE(push({{0x00, 0x11, 2, {{kBitLast, s.last}, {kBitVolume, volume}, {kBitTime, volume}}}}));
    EXPECT_EQ(stock().flags() & (ChangeFlags::kUp | ChangeFlags::kDown), s.direction) << s.last;
  }
}

TEST_F(StoreFixture, BigOrdersCountAboveTheThresholdOfTheType) {
  struct Case {
    int type;
    int32_t last;
    int32_t volume;
    bool big;
  } cases[] = {
      {0, 100000, 100, false},  // exactly 100 lots never counts
      {0, 100000, 101, true},   // 100000 * 101 * 0.00001 = 101 > 50
      {1, 100000, 101, true},
      {2, 100000, 101, false},  // 101 is not above 200
      {4, 500000, 101, true},   // 505 > 500
      {5, 1000, 499, false},    // type 5: lots only
      {5, 1000, 500, true},
  };
  for (const auto& c : cases) {
    store.SetBigOrderType(c.type);
    book(900, c.last, c.last, 1000);
    stock().bigBuy = BigOrderStats{};
    ASSERT_TRUE(push({{0x00, 0x11, 2,
                       {{kBitLast, c.last}, {kBitVolume, 1000 + c.volume}, {kBitAmount, 12345}, {kBitTime, 2}}}}));
    ASSERT_TRUE(stock().flags() & ChangeFlags::kOuter);
    EXPECT_EQ(stock().bigBuy.count, c.big ? 1 : 0) << c.type << " " << c.volume;
    if (c.big) {
      const float amount = c.type == 5 ? 12345.0f : static_cast<float>(c.last * 1.0 * c.volume * 0.00001);
      EXPECT_FLOAT_EQ(stock().bigBuy.amount, amount);
      EXPECT_FLOAT_EQ(stock().bigBuy.volume, static_cast<float>(c.volume));
    }
    EXPECT_EQ(stock().bigSell.count, 0);
  }
}

TEST_F(StoreFixture, ABigOrderTypeChangeIsSentRawAndClearsTheStatistics) {
  stock().bigSell.count = 4;
  store.SetBigOrderType(1);  // the current type: nothing
  EXPECT_TRUE(host.raw.empty());
  store.SetBigOrderType(5);
  ASSERT_EQ(host.raw.size(), 1u);
  const std::string& p = host.raw[0];
  ASSERT_EQ(p.size(), 19u);
  EXPECT_EQ(p.substr(0, 2), std::string("\x01\x00", 2));
  EXPECT_EQ(static_cast<uint8_t>(p[8]), 41);  // the serial
  EXPECT_EQ(static_cast<uint8_t>(p[10]), 1);
  EXPECT_EQ(static_cast<uint8_t>(p[13]), 5);
  EXPECT_EQ(stock().bigSell.count, 0);
  EXPECT_EQ(host.bigOrderChanges, 1);
  store.SetBigOrderType(6);  // no such type
  EXPECT_EQ(host.raw.size(), 1u);
}

TEST_F(StoreFixture, TheGenerationWrapsToOneNeverZero) {
  const std::string empty = pushPacket({}, {});
  for (int i = 1; i < 0xFFFF; ++i) ASSERT_TRUE(store.OnPush(empty));
  EXPECT_EQ(store.generation(), 0xFFFF);
  ASSERT_TRUE(store.OnPush(empty));
  EXPECT_EQ(store.generation(), 1);
}

TEST_F(StoreFixture, ARecordAlreadyStampedWithTheSameTimeKeepsItsFlags) {
  book(1000, 1002, 1001, 1000);
  // Two items for the same stock in one packet, the second with the same time.
  ASSERT_TRUE(push({{0x00, 0x11, 2, {{kBitLast, 1002}, {kBitVolume, 1010}, {kBitTime, 5}}},
                    {0x00, 0x11, 2, {{kBitLast, 1000}, {kBitVolume, 1020}, {kBitTime, 5}}}}));
  EXPECT_EQ(stock().w[9], 1020);                    // values are written
  EXPECT_TRUE(stock().flags() & ChangeFlags::kUp);  // flags of the first item stay
  EXPECT_EQ(stock().w[4], 10);
}

// Malformed pushes: the items before the bad one keep their updates, nothing else happens.
TEST_F(StoreFixture, AMalformedItemStopsThePacketWithoutGenerationOr1152) {
  const PushItem good{0x00, 0x21, 2, {{kBitLast, 801}, {kBitTime, 9}}};  // 0x2X index 2: entry 7
  const std::string valid = pushPacket({good}, {});
  struct Case {
    const char* what;
    std::string packet;
    bool goodApplied = true;
  } cases[] = {
      {"futures market byte in the securities part", pushPacket({good, {0x00, 0x30, 0, {{kBitLast, 1}}}}, {})},
      {"index beyond exchange 0x1X", pushPacket({good, {0x00, 0x11, 5, {{kBitLast, 1}}}}, {})},
      {"index beyond exchange 0x2X", pushPacket({good, {0x00, 0x21, 3, {{kBitLast, 1}}}}, {})},
      {"securities byte in the futures part", pushPacket({good}, {{0x00, 0x21, 0, {{kBitLast, 1}}}})},
      {"futures index beyond the table", pushPacket({good}, {{0x00, '0', 9, {{kBitLast, 1}}}})},
      {"mask walks past the end", valid.substr(0, valid.size() - 1), false},
      {"item header cut", valid.substr(0, 6 + 7), false},
      {"more items counted than present", [&] {
         std::string p = valid;
         p[2] = 2;
         return p;
       }()},
      {"big-order block missing", pushPacket({good, {0x41, 0x11, 2, {{kBitLast, 1}}, bigOrderBlock(1, 1, 1).substr(0, 9)}}, {})},
      {"shorter than its counts", std::string("\x00\x05\x01\x00", 4), false},
  };
  for (const auto& c : cases) {
    tables.securities().quote(7)->w[8] = 0;
    const uint16_t generation = store.generation();
    const int pushes = host.pushes;
    EXPECT_FALSE(store.OnPush(c.packet)) << c.what;
    EXPECT_EQ(store.generation(), generation) << c.what;
    EXPECT_EQ(host.pushes, pushes) << c.what;
    // A good item ahead of the bad one keeps its update.
    EXPECT_EQ(tables.securities().quote(7)->w[8], c.goodApplied ? 801 : 0) << c.what;
  }
}

TEST_F(StoreFixture, FuturesItemsSetTheCloseLastTradeFieldsAndFlags) {
  std::vector<CodeRef> triggered;
  store.setTradeTrigger([&](const CodeRef& r) { triggered.push_back(r); });
  ASSERT_TRUE(push({}, {{0x01 | 0x04, '0', 0,
                         {{0, 3490}, {kBitLast, 3500}, {kBitVolume, 100}, {22, 3480}, {27, 60}, {28, 40}, {29, 3}, {30, -2}, {kBitTime, 1000}}}}));
  EXPECT_EQ(tables.futures().entry(0)->previousClose, 3490);
  EXPECT_EQ(rb().w[26], 3480);  // bit 22 -> W26, the previous settlement
  EXPECT_EQ(rb().w[2], 60);
  EXPECT_EQ(rb().w[3], 40);
  EXPECT_EQ(rb().w[4], 3);
  EXPECT_EQ(rb().w[31], -2);
  EXPECT_EQ(rb().w[23], 0);  // the full snapshot cleared the open interest
  EXPECT_EQ(rb().flags(), ChangeFlags::kDown | ChangeFlags::kTrade);
  // Incremental: W4 and W31 fall back to 0 without their bits; a trade sets 0x01, the side comes
  // from the item, and the trade trigger hears of it.
  ASSERT_TRUE(push({}, {{0x20, '0', 0, {{kBitLast, 3510}, {kBitVolume, 110}, {kBitTime, 1001}}}}));
  EXPECT_EQ(rb().w[4], 0);
  EXPECT_EQ(rb().w[31], 0);
  EXPECT_EQ(rb().w[26], 3480);
  EXPECT_EQ(rb().flags(), ChangeFlags::kUp | ChangeFlags::kTrade | ChangeFlags::kOuter);
  ASSERT_EQ(triggered.size(), 1u);
  EXPECT_EQ(triggered[0].index, 0);
  // An item with no value at all leaves the stamp alone.
  const int32_t stamp = rb().w[0];
  ASSERT_TRUE(push({}, {{0x00, '0', 0, {}}}));
  EXPECT_EQ(rb().w[0], stamp);
  // The reference price of markets 0x30..0x3F is the pushed settlement.
  CodeRef ref = CodeRef::of(CodeKey::make('0', "rb0505"));
  EXPECT_EQ(store.ReferencePriceOf(ref), 3480);
  EXPECT_EQ(store.QuoteRecordOf(ref).word(QuoteWord::kLast), 3510);
}

TEST_F(StoreFixture, PriceOnlyInstrumentsTradeOnALastPriceChange) {
  // Make the 'P' index price-only through a record update.
  QhRecord index;
  index.market = 'P';
  index.code = "HSI001";
  index.text = fixedText("HSI", "恒生指数");
  index.index = 4;
  index.kind = 0;
  index.marketFlags = MarketFlags::kPriceOnly;
  index.reference = 2000000;
  ASSERT_TRUE(tables.ProcQhRecordUpdate(qhUpdatePacket(1, {index})));
  QhQuoteRecord& q = *tables.futures().quote(4);
  ASSERT_TRUE(push({}, {{0x00, 'P', 4, {{kBitLast, 2000100}, {kBitTime, 1}}}}));
  EXPECT_TRUE(q.flags() & ChangeFlags::kTrade);
  ASSERT_TRUE(push({}, {{0x20, 'P', 4, {{kBitVolume, 5}, {kBitTime, 2}}}}));
  EXPECT_FALSE(q.flags() & ChangeFlags::kTrade);
  EXPECT_FALSE(q.flags() & ChangeFlags::kOuter);  // sides are not taken for price-only
}

// ---- Subscription and index bar -------------------------------------------------------------------

ProfileFile cfgWith(const std::string& text) {
  ProfileFile p;
  p.loadFromBytes(text);
  return p;
}

TEST_F(StoreFixture, TheSubscriptionNamesChangedSlotsAndTheWatchListInWireForm) {
  bar.load(cfgWith("[InitCarePz]\n0=10 000001 0\n1=20 399001 0\n2=30 rb0505 0\n[CarePz]\na=10 000001\nb=11 600036\nc=30 rb0501\n"));
  store.Subscribe(1);
  ASSERT_EQ(host.requests.size(), 1u);
  {
    const std::string& p = host.requests[0];
    ByteReader r(p);
    EXPECT_EQ(r.u16(), 0x0340);
    r.skip(6);
    EXPECT_EQ(r.u8(), 0x06);  // slots 1 and 2 differ from their initial instruments
    EXPECT_EQ(r.u8(), 3);     // no watch-list entries
    EXPECT_EQ(r.u16(), 2);
    EXPECT_EQ(r.bytes(7), std::string("\x11" "600036", 7));
    EXPECT_EQ(r.bytes(7), std::string("\x30\x01\x00\x00\x00\x00\x00", 7));  // rb0501 is entry 1
    EXPECT_EQ(r.remaining(), 0u);
  }
  EXPECT_EQ(host.indexBarRedraws, 1);
  // The watch list: an option brings its underlying; a duplicate is ignored; kind 2 sends it alone.
  EXPECT_TRUE(store.AddToWatchList(CodeRef::of(CodeKey::make('1', "M00001"))));
  EXPECT_TRUE(store.AddToWatchList(CodeRef::of(CodeKey::make('1', "M00001"))));
  store.Subscribe(2);
  ASSERT_EQ(host.requests.size(), 2u);
  const std::string& p = host.requests[1];
  ASSERT_EQ(p.size(), 12u + 14);
  EXPECT_EQ(static_cast<uint8_t>(p[8]), 0);
  EXPECT_EQ(static_cast<uint8_t>(p[9]), 2 + 3);
  EXPECT_EQ(p.substr(12), std::string("\x31\x06\x00\x00\x00\x00\x00\x31\x03\x00\x00\x00\x00\x00", 14));
}

TEST_F(StoreFixture, NothingIsSentWhenEverySlotIsInitialAndTheWatchListIsEmpty) {
  bar.load(cfgWith("[InitCarePz]\n0=10 000001 0\n1=20 399001 0\n[CarePz]\n0=10 000016\n"));  // counts differ: ignored
  store.Subscribe(1);
  store.Subscribe(0);
  EXPECT_TRUE(host.requests.empty());
}

TEST_F(StoreFixture, TheWatchListStopsWhereItsCountByteWouldOverflowAndTakesAddsFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 100; ++i) {
        char code[7];
        std::snprintf(code, sizeof code, "%d%05d", t, i);
        store.AddToWatchList(CodeRef::of(CodeKey::make(0x11, code)));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.watchList().size(), kMaxWatchList);
  EXPECT_FALSE(store.AddToWatchList(CodeRef::of(CodeKey::make(0x11, "999999"))));
  // The refusals happened on other threads: the subscription, on the UI thread, tells the user
  // once, and a later one with nothing refused does not again.
  EXPECT_EQ(host.watchListFullNotices, 0);
  store.Subscribe(2);
  EXPECT_EQ(host.watchListFullNotices, 1);
  store.Subscribe(2);
  EXPECT_EQ(host.watchListFullNotices, 1);
}

TEST_F(StoreFixture, IndexBarPanesShowNameAndValuesWithTheirMarkers) {
  bar.load(cfgWith("[InitCarePz]\n0=10 000001 0\n1=11 600000 0\n2=30 rb0505 0\n"));
  bar.resolve(tables, false);
  bar.resolve(tables, true);
  // Index: last 3012.34 against 3000.00, amount as the last value.
  ASSERT_TRUE(push({{0x01, 0x10, 0, {{kBitLast, 301234}, {kBitAmount, 987654}, {kBitTime, 1}}},
                    {0x01, 0x11, 2, {{kBitLast, 1000}, {kBitVolume, 4321}, {kBitTime, 1}}}},
                   {{0x01, '0', 0, {{kBitLast, 3500}, {22, 3500}, {kBitTime, 1}}}}));
  EXPECT_EQ(bar.paneText(0, tables), "上证指数;+3012.34;+12.34;+0.41%; 987654");
  // 10.00 against 10.50: -0.50, -4.76% (rounded half away from zero).
  EXPECT_EQ(bar.paneText(1, tables), "浦发银行;-10.00;-0.50;-4.76%; 4321");
  // Unchanged futures: level markers, no ratio, no volume.
  EXPECT_EQ(bar.paneText(2, tables), "螺纹2505; 3500; －; －; －");
}

TEST_F(StoreFixture, AnIndexBarSlotFollowsTheRecordThatReplacedItsInstrument) {
  // Slot 2 shows rb2505 (table index 0); slot 1 the securities entry; slot 0 cu2502 (index 2).
  bar.load(cfgWith("[InitCarePz]\n0=30 117502 2\n1=11 600000 0\n2=30 rb0505 0\n"));
  bar.resolve(tables, false);
  bar.resolve(tables, true);
  // A new trade date replaces rb2505 in its own slot by a record of another market; cu2502 is
  // replaced by itself with a new reference value.
  QhPacketSpec spec = smallFutures();
  QhRecord moved = spec.records[0];
  moved.market = '1';
  moved.code = "rb0509";
  moved.text = fixedText("rb2509", "螺纹2509");
  QhRecord same = spec.records[2];
  same.reference = 76000;
  ASSERT_TRUE(tables.ProcQhRecordUpdate(qhUpdatePacket(1765590000, {moved, same})));
  EXPECT_EQ(bar.paneText(2, tables), "");  // by its old key the slot's instrument is gone
  bar.followReplacedRecords(tables);
  EXPECT_EQ(bar.slot(2).current.key, CodeKey::make('1', "rb0509"));
  EXPECT_EQ(bar.slot(2).current.index, 0);
  EXPECT_EQ(bar.paneText(2, tables), "螺纹2509; －; －; －; －");
  // Slots whose instrument is still there keep it.
  EXPECT_EQ(bar.slot(0).current.key, CodeKey::make('0', "117502"));
  EXPECT_EQ(bar.slot(1).current.key, CodeKey::make(0x11, "600000"));
}

TEST(NumberTextTest, FollowsTheTableRule) {
  EXPECT_EQ(numberText(0, 5, 100, 2), " －");
  EXPECT_EQ(numberText(5, 5, 0, 2), " －");
  EXPECT_EQ(numberText(-1234, 0, 100, 2), "-12.34");
  EXPECT_EQ(numberText(1234, 1234, 100, 0), " 12");
  EXPECT_EQ(numberText(42, 0, 1, -5), "+00042");
  // Ratios in 64 bits, rounded half away from zero, 0 without a reference.
  EXPECT_EQ(changeRatio(2'000'000'000, 1), 19'999'999'990'000);
  EXPECT_EQ(changeRatio(10005, 20000), -4998);  // -4997.5
  EXPECT_EQ(changeRatio(30005, 20000), 5003);   // 5002.5
  EXPECT_EQ(changeRatio(5, 0), 0);
}

}  // namespace
}  // namespace qz
