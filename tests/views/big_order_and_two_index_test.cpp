// The big-order detail page and the two-index page: the deal records and their texts, rows only
// for resolved stocks and never more than the page keeps, the view left where the user scrolled;
// the two indexes' minutes from the answers and from pushes, gaps filled, minutes outside the day
// refused; qzsim's tape of big deals and its two-index answers.
#include <gtest/gtest.h>

#include <cstring>

#include "app/sys_control.h"
#include "market/code_tables.h"
#include "platform/byte_writer.h"
#include "platform/china_time.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/message_loop.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "sim/big_order_tape.h"
#include "sim/big_order_watches.h"
#include "sim/sim_two_index_answer.h"
#include "views/big_main_index_page_view.h"
#include "views/dadan_view.h"
#include "views/intraday_panes.h"

namespace qz {
namespace {

// Tests the big-order deal page, the two-index minute page and the simulator pieces that feed
// them. The fixture steps a simulated market from the open, loads its securities packet into the
// code tables and wires the page services to local state. That state is the list of sent requests,
// a serial counter starting at 10, a fixed big-order type of 1, the last selected instrument, and
// a main-index lookup gated by the `indexes` flags. Each page test opens a page, reads the request
// it sent, and feeds it answers through OnQuoteEvent or pushes by editing quote records and
// calling OnPushDone. The other tests call the tape, watch list, minute series and range helpers
// directly.
class QuotePages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Steps the market 120 times at 15 apart from the open, so the securities packet and the later
    // bar history have data to draw on.
    for (int i = 0; i < 120; ++i) market.advance(start + i * 15, false);
    ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    env.sysControl = &sys;
    services.tables = &tables;
    // Every outgoing request is kept and reported as sent, so a test inspects the last request
    // through sent.back().
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    services.nextSerial = [this] { return ++serial; };
    services.bigOrderType = [] { return 1; };
    services.selectInstrument = [this](const CodeRef& ref) { selected = ref; };
    // Slot 0 resolves to the first entry with market byte 0x10 and slot 1 to the first with 0x20;
    // clearing indexes[slot] makes the lookup fail, which the page must treat as no index.
    services.mainIndex = [this](int slot) -> std::optional<CodeRef> {
      const uint8_t m = slot == 0 ? 0x10 : 0x20;
      if (!indexes[slot]) return std::nullopt;
      for (size_t i = 0; i < tables.securities().size(); ++i)
        if (tables.securities().entry(i)->key.market == m) return CodeRef::of(tables.securities().entry(i)->key, static_cast<uint16_t>(i));
      return std::nullopt;
    };
  }
  // A stock with a financial record of exchange `exchange` (0 = 0x1X) and its deal number.
  std::pair<uint16_t, uint16_t> stock(int exchange, size_t nth = 0) const {
    const SecuritiesTable& s = tables.securities();
    for (size_t i = 0; i < s.size(); ++i) {
      const CodeEntry* e = s.entry(i);
      // Skips entries on the other exchange (high nibble 1 for exchange 0, else 2), entries whose
      // low nibble is 0, and entries without a financial record.
      if ((e->key.market >> 4) != (exchange == 0 ? 1 : 2) || (e->key.market & 0x0F) == 0 || e->financialIndex == kNoIndex)
        continue;
      // Keeps only an entry that the financial lookup maps back to itself; nth counts such entries
      // down, so nth = 1 returns the second.
      if (s.entryOfFinancial(exchange, e->financialIndex) != i || nth-- > 0) continue;
      // The deal number is the financial index, plus 10000 on the second exchange: financial index
      // 42 there gives 10042.
      return {static_cast<uint16_t>(i), static_cast<uint16_t>(e->financialIndex + (exchange == 0 ? 0 : 10000))};
    }
    return {kNoIndex, 0};
  }
  // Builds a 10-byte header (type, then 8 zero bytes), a 16-bit count at offset 10, and the
  // records copied as raw memory, so BigOrderDealRecord's layout is the wire layout.
  static std::string deals(uint16_t type, const std::vector<BigOrderDealRecord>& records) {
    ByteWriter w;
    w.u16(type);
    w.zeros(8);
    w.u16(static_cast<uint16_t>(records.size()));
    for (const BigOrderDealRecord& r : records) w.bytes(std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
    return w.release();
  }
  std::unique_ptr<CDadanView> openDadan() {
    // Page type 64 in a 400x300 rect; startPage sends the one request the first test checks.
    auto page = std::make_unique<CDadanView>(loop, PageRequest::ofType(64), env, services);
    page->setClientRect(Rect{0, 0, 400, 300});
    page->startPage();
    return page;
  }

  const int64_t start = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{7, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  CSysControl sys;
  PageEnvironment env;
  SpecialPageServices services;
  ManualClock clock;
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  uint16_t serial = 10;
  std::optional<CodeRef> selected;
  bool indexes[2] = {true, true};
  // The scoped log is declared after the log it refers to, so it is destroyed first.
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST(BigOrderVolume, RoundsAndMarksTheSide) {
  // Volumes round to the nearest lot (1234.6 gives 1235) and carry + and B for a buy, - and S for
  // a sell, or a space and no letter for side 0 (7.2 gives " 7").
  EXPECT_EQ(bigOrderVolumeText(1234.6f, kBigOrderBuy), "+1235B");
  EXPECT_EQ(bigOrderVolumeText(12.0f, kBigOrderSell), "-12S");
  EXPECT_EQ(bigOrderVolumeText(7.2f, 0), " 7");
}

TEST_F(QuotePages, BigOrderPageAsksWithTheTypeAndListsResolvedDeals) {
  auto page = openDadan();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(readPacketType(sent.back()), kPktBigOrderDeals);
  // Byte 13 of the request carries the big-order type that services.bigOrderType returns.
  EXPECT_EQ(static_cast<uint8_t>(sent.back()[13]), 1) << "the big-order type in force";
  const auto [first, number1] = stock(0);
  const auto [second, number2] = stock(1);
  ASSERT_NE(first, kNoIndex);
  ASSERT_NE(second, kNoIndex);
  const CodeEntry* e = tables.securities().entry(first);
  // The server lists the newest first: the grid shows the last record first.
  std::vector<BigOrderDealRecord> records = {
      {number2, 61, e->previousClose, 20.0f, kBigOrderSell},
      {60000, 60, e->previousClose, 5.0f, 0},  // no such stock: no row, no blank row
      {number1, 0, e->previousClose + 10, 1234.6f, kBigOrderBuy},
  };
  // The record numbered 60000 resolves to no stock, so three records give two rows, and the last
  // record (the first stock) becomes row 0.
  ASSERT_TRUE(page->OnQuoteEvent(deals(kPktBigOrderDeals, records)));
  ASSERT_EQ(page->rows().size(), 2u);
  EXPECT_EQ(page->rows()[0].stock.index, first);
  EXPECT_EQ(page->rows()[0].time, "09:30");
  EXPECT_EQ(page->rows()[0].volume, "+1235B");
  // Its price is ten above the previous close, so the sign is 1.
  EXPECT_EQ(page->rows()[0].priceSign, 1);
  EXPECT_EQ(page->rows()[1].stock.index, second);
  EXPECT_EQ(page->rows()[1].volume, "-20S");
  // A more-deals packet with zero records changes nothing and returns false; a deal-list packet is
  // not this page's, even with records.
  EXPECT_FALSE(page->OnQuoteEvent(deals(kPktBigOrderDealsMore, {}))) << "no records, nothing to take";
  EXPECT_FALSE(page->OnQuoteEvent(deals(kPktDealList, records)));
  // A double click on a row opens its stock.
  const int lh = page->pageFont().pixelHeight() + 6;
  page->onMouse(MouseEvent{MouseAction::DoubleClick, MouseButton::Left, Point{20, 2 + lh + lh + 3}, 0, 0});
  ASSERT_TRUE(selected.has_value());
  EXPECT_EQ(selected->index, second);
}

TEST_F(QuotePages, BigOrderRowsFollowOnlyAViewAtItsLastRowAndStayBounded) {
  auto page = openDadan();
  const auto [index, number] = stock(0);
  const int32_t price = tables.securities().entry(index)->previousClose;
  const auto batch = [&](size_t n) {
    return deals(kPktBigOrderDealsMore, std::vector<BigOrderDealRecord>(n, {number, 5, price, 600.0f, kBigOrderBuy}));
  };
  const size_t per = page->rowsPerPage();
  // Three pages of rows leave the view at the last page, starting at row 2 * per.
  ASSERT_TRUE(page->OnQuoteEvent(batch(per * 3)));
  EXPECT_TRUE(page->atLastRow());
  EXPECT_EQ(page->firstRow(), per * 2);
  // Page Up moves the first row back; the new rows that follow must not pull it forward.
  page->onKeyDown(vk::kPrior, 0);
  const size_t scrolled = page->firstRow();
  ASSERT_LT(scrolled, per * 2);
  ASSERT_TRUE(page->OnQuoteEvent(batch(5)));
  EXPECT_EQ(page->firstRow(), scrolled) << "a user scrolled up stays where they are";
  // End returns to the last row, after which new rows are followed again.
  page->onKeyDown(vk::kEnd, 0);
  ASSERT_TRUE(page->OnQuoteEvent(batch(5)));
  EXPECT_TRUE(page->atLastRow()) << "at the last row, the view follows";
  // A full kMaxRows batch on top of existing rows still leaves exactly kMaxRows, with the view at
  // the last row.
  ASSERT_TRUE(page->OnQuoteEvent(batch(CDadanView::kMaxRows)));
  EXPECT_EQ(page->rows().size(), CDadanView::kMaxRows);
  EXPECT_TRUE(page->atLastRow());
}

TEST_F(QuotePages, BigOrderPageAskedAgainStartsOverFromTheAnswer) {
  auto page = openDadan();
  const auto [index, number] = stock(0);
  const int32_t price = tables.securities().entry(index)->previousClose;
  std::vector<BigOrderDealRecord> two(2, {number, 5, price, 600.0f, kBigOrderBuy});
  std::string answer = deals(kPktBigOrderDeals, two);
  // Copies the request's two bytes at offset 8 into the answer so the answer matches the request
  // in force.
  std::memcpy(answer.data() + 8, sent.back().data() + 8, 2);
  ASSERT_TRUE(page->OnQuoteEvent(answer));
  page->RequestData();  // a reconnect: the day's deals come again
  // RequestData sent a new request, so the answer takes its bytes again; two rows rather than four
  // shows that the answer replaces the earlier rows.
  std::memcpy(answer.data() + 8, sent.back().data() + 8, 2);
  ASSERT_TRUE(page->OnQuoteEvent(answer));
  EXPECT_EQ(page->rows().size(), 2u);
}

TEST(BigOrderTape, CountsDealsByTheBigOrderType) {
  struct Case {
    double amount;
    float lots;
    int type;
    bool big;
  } cases[] = {{499999, 100, 0, false}, {500000, 100, 0, true}, {1500000, 100, 1, true}, {1500000, 100, 2, false},
               {5000000, 100, 4, true}, {9000000, 499, 5, false}, {100, 500, 5, true}, {600000, 10, 9, true}};
  // The type 0 cases split 499999 from 500000. Under type 5 the lots decide: 499 lots fail even at
  // 9000000, and 500 lots pass at 100.
  for (const Case& c : cases) {
    BigOrderDeal d;
    d.amount = c.amount;
    d.lots = c.lots;
    EXPECT_EQ(BigOrderTape::isBig(d, c.type), c.big) << c.amount << " " << c.lots << " type " << c.type;
  }
}

TEST(BigOrderTape, PagesGetTheNewDealsOfTheirTypeNewestFirst) {
  BigOrderTape tape;
  const auto deal = [](uint16_t number, double amount) {
    BigOrderDeal d;
    d.stockNumber = number;
    d.amount = amount;
    d.lots = 100;
    return d;
  };
  tape.add(deal(1, 600000));
  tape.add(deal(2, 2500000));
  BigOrderWatches pages;
  std::string note;
  std::string request = buildBigOrderDealsRequest(77, 2);
  // The answer must echo this tag and the request's serial 77.
  setPacketViewAndTag(request, 5, 0x1234);
  // Under type 2 only deal 2 (2500000) counts; 600000 does not, and neither does 1500000 in the
  // case table.
  const auto first = pages.request(tape, request, note);
  ASSERT_TRUE(first);
  // The count is read at offset 10 and the records start at offset 12.
  auto run = parseCountedRecords(*first, 10, 12, 13);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->count, 1u) << "only the deal of 200 ten-thousands or more";
  EXPECT_EQ(readPacketHeader(*first)->requesterTag, 0x1234u);
  EXPECT_EQ(readPacketHeader(*first)->serial, 77);
  EXPECT_TRUE(pages.step(tape).empty()) << "nothing new";
  tape.add(deal(3, 3000000));
  tape.add(deal(4, 4000000));
  // Both new deals go out in one more-deals packet, and its first record starts with the stock
  // number of the newest deal, 4.
  const auto more = pages.step(tape);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(readPacketType(more[0]), kPktBigOrderDealsMore);
  run = parseCountedRecords(more[0], 10, 12, 13);
  ASSERT_EQ(run->count, 2u);
  uint16_t newest;
  std::memcpy(&newest, run->record(0).data(), 2);
  EXPECT_EQ(newest, 4);
  // A big-order type change applies to later deals.
  std::string change = buildBigOrderTypeRequest(78, 4);
  ASSERT_TRUE(pages.setType(change, note));
  tape.add(deal(5, 4500000));
  EXPECT_TRUE(pages.step(tape).empty());
}

TEST(IndexMinuteSeries, FillsFromAnswersAndPushes) {
  std::string answer;
  {
    // Header, slot 0 at offset 10, count 3, then three pairs of price and cumulative volume.
    ByteWriter w;
    w.u16(kPktTwoIndex);
    w.zeros(8);
    w.u16(0);
    w.u16(3);
    const uint32_t minutes[3][2] = {{0, 0}, {3010, 500}, {3020, 800}};
    for (const auto& m : minutes) {
      w.u32(m[0]);
      w.u32(m[1]);
    }
    answer = w.release();
  }
  const auto parsed = parseTwoIndexAnswer(answer);
  ASSERT_TRUE(parsed);
  IndexMinuteSeries s;
  EXPECT_FALSE(s.takePush(0, 3000, 10)) << "nothing before the answer";
  // 2990 is the previous close used for a minute without price or volume.
  s.takeAnswer(*parsed, 2990);
  ASSERT_EQ(s.filled(), 3);
  EXPECT_EQ(s.prices()[0], 2990) << "no price and no volume: the previous close";
  // Volumes are differences of cumulative values: 500 - 0 and 800 - 500.
  EXPECT_EQ(s.volumes(), (std::vector<int32_t>{0, 500, 300}));
  // A push for minute 5 fills minutes 3 and 4 with the last price 3020 and no volume; minute 5
  // gets 1000 - 800 = 200.
  ASSERT_TRUE(s.takePush(5, 3050, 1000));
  ASSERT_EQ(s.filled(), 6);
  EXPECT_EQ(s.prices(), (std::vector<int32_t>{2990, 3010, 3020, 3020, 3020, 3050}));
  EXPECT_EQ(s.volumes(), (std::vector<int32_t>{0, 500, 300, 0, 0, 200}));
  // A second push for the same minute replaces its price and recomputes its volume, 1100 - 800 =
  // 300.
  ASSERT_TRUE(s.takePush(5, 3040, 1100));
  EXPECT_EQ(s.prices()[5], 3040);
  EXPECT_EQ(s.volumes()[5], 300) << "the same minute grows";
  // A minute outside the day is refused, never stored.
  EXPECT_FALSE(s.takePush(IndexMinuteSeries::kSlots, 3000, 1200));
  EXPECT_FALSE(s.takePush(60000, 3000, 1200));
  EXPECT_FALSE(s.takePush(-1, 3000, 1200));
  EXPECT_EQ(s.filled(), 6);
  EXPECT_EQ(s.lastCumulative(), 1100);
}

TEST(IndexLineRange, RoundsUpToTheNextWholePercent) {
  // 200 is exactly 2% of 10000 and stays; 201 rounds up to 3% (300), and 5 rounds up to 1% (100).
  EXPECT_EQ(indexHalfRange(200, 10000), 200) << "exactly 2%";
  EXPECT_EQ(indexHalfRange(201, 10000), 300) << "2.01% gives 3%";
  EXPECT_EQ(indexHalfRange(5, 10000), 100);
}

TEST_F(QuotePages, TwoIndexPageTakesBothAnswersAndEachHalfsPushes) {
  // Page type 47; its one request is 26 bytes.
  CBigMainIndexPageView page(loop, PageRequest::ofType(47), env, services);
  page.setClientRect(Rect{0, 0, 800, 600});
  ASSERT_TRUE(page.RequestData());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back().size(), 26u);
  const SimBarHistory history(market, 7);
  std::string note;
  // Builds both slots' answers from the market and its history; on failure note holds the reason.
  const auto answers = twoIndexAnswers(market, history, sent.back(), note);
  ASSERT_TRUE(answers) << note;
  ASSERT_EQ(answers->size(), 2u);
  for (const std::string& a : *answers) EXPECT_TRUE(page.OnQuoteEvent(a));
  const int filled0 = page.half(0).series.filled();
  ASSERT_GT(filled0, 0);
  ASSERT_GT(page.half(1).series.filled(), 0);
  // Both indexes trade in their last minute: each half takes its push.
  const int32_t lastVolume[2] = {page.half(0).series.volumes().back(), page.half(1).series.volumes().back()};
  for (int slot = 0; slot < 2; ++slot) {
    const auto& series = page.half(slot).series;
    QuoteRecord& q = *tables.securities().quote(page.half(slot).index->index);
    // A new generation stamp with the trade flag makes the page read the record. The time is the
    // last filled minute, so that minute's volume grows by 7 and the count of minutes stays.
    q.w[0] = quoteStamp(static_cast<uint16_t>(40 + slot), ChangeFlags::kTrade);
    q.w[QuoteWord::kTime] = series.filled() - 1;
    q.w[QuoteWord::kLast] = series.prices().back() + 1;
    q.w[QuoteWord::kVolume] = series.lastCumulative() + 7;
  }
  page.OnPushDone();
  for (int slot = 0; slot < 2; ++slot) EXPECT_EQ(page.half(slot).series.volumes().back(), lastVolume[slot] + 7);
  EXPECT_EQ(page.half(0).series.filled(), filled0);
  const std::vector<int32_t> upperBefore = page.half(0).series.prices();
  // Then only the lower index changes (the upper keeps its generation): the lower still moves on.
  QuoteRecord& upper = *tables.securities().quote(page.half(0).index->index);
  upper.w[QuoteWord::kLast] = 1;
  const int filled1 = page.half(1).series.filled();
  QuoteRecord& lower = *tables.securities().quote(page.half(1).index->index);
  lower.w[0] = quoteStamp(99, ChangeFlags::kTrade);
  // Two minutes past the last filled one: the series grows by three, the skipped minutes carry
  // zero volume and the new one gets 10.
  lower.w[QuoteWord::kTime] = filled1 + 2;
  lower.w[QuoteWord::kLast] = 123456;
  lower.w[QuoteWord::kVolume] = page.half(1).series.lastCumulative() + 10;
  page.OnPushDone();
  EXPECT_EQ(page.half(0).series.prices(), upperBefore);
  ASSERT_EQ(page.half(1).series.filled(), filled1 + 3);
  EXPECT_EQ(page.half(1).series.prices().back(), 123456);
  EXPECT_EQ(page.half(1).series.volumes().back(), 10);
  EXPECT_EQ(page.half(1).series.volumes()[static_cast<size_t>(filled1)], 0) << "a skipped minute has no volume";
  // Another serial is not the page's; a slot outside 0..1 neither.
  std::string stale = (*answers)[0];
  // Byte 8 is part of the serial, so the changed copy no longer matches the request.
  stale[8] = static_cast<char>(stale[8] + 1);
  EXPECT_FALSE(page.OnQuoteEvent(stale));
  std::string slot2 = (*answers)[0];
  // Byte 10 is the slot; 2 is outside the page's two halves.
  slot2[10] = 2;
  EXPECT_FALSE(page.OnQuoteEvent(slot2));
}

TEST_F(QuotePages, TwoIndexPageAsksNothingWithoutBothIndexes) {
  // Without the lower index the page must not ask at all.
  indexes[1] = false;
  CBigMainIndexPageView page(loop, PageRequest::ofType(47), env, services);
  page.setClientRect(Rect{0, 0, 800, 600});
  EXPECT_FALSE(page.RequestData());
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace qz
