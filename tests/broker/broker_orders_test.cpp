// The broker engine's orders: the returns a crossing, resting, partly filled and canceled order
// produce, FAK and FOK, the refusals, and the close rules of SHFE against the other exchanges.
#include <gtest/gtest.h>

#include "broker_fixture.h"

namespace qz {
namespace {

using namespace broker;

// Fixture for the order tests: each test gets a fresh engine and a copper quote that sits around
// copper's pre-settlement price.
class BrokerOrdersTest : public BrokerFixture {
 protected:
  // setQuote takes bid, ask, last and a cumulative volume, so every test starts with bid cu, ask
  // cu + 10, last cu and 100 lots traded. A buy crosses at cu + 10 or higher and fills at the ask.
  void SetUp() override {
    makeEngine();
    cu = preSettlement("cu");
    setQuote("cu", cu, cu + 10, cu, 100);
  }
  // Copper's pre-settlement price; the tests write every copper price as an offset from it, so
  // they hold whatever that price is.
  double cu = 0;
};

TEST_F(BrokerOrdersTest, ACrossingOrderIsAcceptedQueuedThenFilledAtTheAsk) {
  // Only the events caused by this insert are counted.
  events.clear();
  const BrokerInsertResult r = insert(order("cu", kBuy, kOpen, cu + 50, 3));
  ASSERT_FALSE(r.error) << r.error.message;
  const std::vector<BrokerOrder>& o = events.orderReturns;
  // The three returns are, in order: an acceptance with unknown status, sequence 0 and no exchange
  // id; the queued order now carrying its system and local ids; and the full fill. The returned
  // order reports the final state.
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].status, kStatusUnknown);
  EXPECT_EQ(o[0].sequenceNo, 0);
  EXPECT_TRUE(o[0].orderSysId.empty());
  EXPECT_EQ(o[1].status, kNoTradeQueueing);
  EXPECT_FALSE(o[1].orderSysId.empty());
  EXPECT_FALSE(o[1].orderLocalId.empty());
  EXPECT_EQ(o[2].status, kAllTraded);
  EXPECT_EQ(o[2].volumeTraded, 3);
  ASSERT_EQ(events.tradeReturns.size(), 1u);
  const BrokerTrade& t = events.tradeReturns[0];
  EXPECT_DOUBLE_EQ(t.price, cu + 10);  // the ask, not the limit
  EXPECT_EQ(t.volume, 3);
  EXPECT_EQ(t.orderSysId, o[1].orderSysId);
  // The fill comes right after the order return that counts it, with later sequence numbers.
  EXPECT_EQ(events.lines.back().rfind("trade", 0), 0u);
  // Sequence numbers rise from queued return to filled return to trade.
  EXPECT_LT(o[1].sequenceNo, o[2].sequenceNo);
  EXPECT_LT(o[2].sequenceNo, t.sequenceNo);
  // The three filled lots now show as a long position.
  EXPECT_EQ(lots("cu", kLong), 3);
  EXPECT_EQ(r.order.status, kAllTraded);
}

// A buy at cu - 20 is below the ask of cu + 10, so it rests. Later quotes fill it only when
// cumulative volume grows while the last is below its limit.
TEST_F(BrokerOrdersTest, ARestingOrderFillsOnlyWhenTradesGoThroughItsPrice) {
  const BrokerInsertResult r = insert(order("cu", kBuy, kOpen, cu - 20, 5));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.order.status, kNoTradeQueueing);
  // A resting open freezes margin until it fills or is canceled.
  EXPECT_GT(funds().frozenMargin, 0);
  events.clear();
  // Trades at the limit itself do not reach a resting buy; nor does a lower last without volume.
  setQuote("cu", cu - 30, cu - 20, cu - 20, 110);
  step();
  setQuote("cu", cu - 40, cu - 30, cu - 30, 110);
  step();
  EXPECT_TRUE(events.lines.empty());
  // Two lots trade below it: two of its five fill, at its own price.
  setQuote("cu", cu - 40, cu - 30, cu - 30, 112);
  // Volume 110 to 112 means 2 lots traded below the limit, so 2 of the 5 fill at the order's own
  // price, not at the last.
  step();
  ASSERT_EQ(events.orderReturns.size(), 1u);
  EXPECT_EQ(events.orderReturns[0].status, kPartTradedQueueing);
  EXPECT_EQ(events.orderReturns[0].volumeTraded, 2);
  ASSERT_EQ(events.tradeReturns.size(), 1u);
  EXPECT_DOUBLE_EQ(events.tradeReturns[0].price, cu - 20);
  // Enough volume through it fills the rest and it stops resting.
  setQuote("cu", cu - 50, cu - 40, cu - 40, 150);
  // Volume 112 to 150 means 38 lots traded, which covers the 3 left. The fill of 3 completes the
  // order and releases all frozen margin.
  step();
  ASSERT_EQ(events.orderReturns.size(), 2u);
  EXPECT_EQ(events.orderReturns[1].status, kAllTraded);
  EXPECT_EQ(events.tradeReturns[1].volume, 3);
  EXPECT_DOUBLE_EQ(funds().frozenMargin, 0);
  EXPECT_EQ(lots("cu", kLong), 5);
}

// A sell at cu + 100 rests far above the bid. It is canceled by reference and session, and then
// cancels by system id are refused for a filled, a canceled and an unknown order.
TEST_F(BrokerOrdersTest, CancelsOfLiveFinalAndUnknownOrders) {
  const BrokerOrderInsert resting = order("cu", kSell, kOpen, cu + 100, 2);
  const BrokerInsertResult r = insert(resting);
  ASSERT_FALSE(r.error);
  const double frozen = funds().frozenMargin;
  EXPECT_GT(frozen, 0);
  // By OrderRef + FrontID + SessionID, the reference right-aligned as some terminals send it.
  BrokerOrderAction byRef;
  byRef.account = account;
  // The reference is padded with leading spaces and must still match the stored order.
  byRef.orderRef = "           " + resting.orderRef;
  byRef.frontId = resting.frontId;
  byRef.sessionId = resting.sessionId;
  events.clear();
  // cancelOrder returns a BrokerError that tests false on success. The success is reported as one
  // canceled order return with a cancel time, and the frozen margin goes back to zero.
  EXPECT_FALSE(engine->cancelOrder(byRef));
  ASSERT_EQ(events.orderReturns.size(), 1u);
  EXPECT_EQ(events.orderReturns[0].status, kCanceled);
  EXPECT_FALSE(events.orderReturns[0].cancelTime.empty());
  EXPECT_DOUBLE_EQ(funds().frozenMargin, 0);

  // A buy at cu + 10 meets the ask and fills at once, giving an order that is already final.
  const BrokerInsertResult filled = insert(order("cu", kBuy, kOpen, cu + 10, 1));
  ASSERT_EQ(filled.order.status, kAllTraded);
  BrokerOrderAction bySys;
  bySys.account = account;
  bySys.exchangeId = "SHFE";
  struct Case {
    std::string sysId;
    int error;
    std::string text;
  };
  // Each refusal carries its id and message, emits exactly one action-error event and no order
  // return. Both final states share id 26; an unknown system id gets 25.
  const Case cases[] = {
      {filled.order.orderSysId, 26, "CTP:报单已全成交"},
      {r.order.orderSysId, 26, "CTP:报单已撤销"},
      {"999999", 25, "CTP:撤单找不到相应报单"},
  };
  for (const Case& c : cases) {
    bySys.orderSysId = c.sysId;
    events.clear();
    const BrokerError e = engine->cancelOrder(bySys);
    EXPECT_EQ(e.id, c.error) << c.sysId;
    EXPECT_EQ(e.message, c.text);
    EXPECT_EQ(events.only("action-error").size(), 1u) << c.sysId;
    EXPECT_TRUE(events.only("order").empty());
  }
}

// Each case sends a 4-lot buy with immediate-or-cancel. A limit of at least the ask cu + 10 fills
// all 4 at the ask, including FOK at cu + 20. A limit at the bid cu fills nothing and is canceled
// with a status message. The any-price case with price 0 also fills at the ask.
TEST_F(BrokerOrdersTest, FakAndFokFillWhatCrossesAndCancelTheRest) {
  struct Case {
    const char* name;
    char priceType;
    char timeCondition;
    char volumeCondition;
    double price;  // against bid cu, ask cu + 10
    char status;
    int32_t traded;
  };
  const Case cases[] = {
      {"FAK crossing", kLimitPrice, kImmediateOrCancel, kAnyVolume, cu + 10, kAllTraded, 4},
      {"FAK not crossing", kLimitPrice, kImmediateOrCancel, kAnyVolume, cu, kCanceled, 0},
      {"FOK crossing", kLimitPrice, kImmediateOrCancel, kAllVolume, cu + 20, kAllTraded, 4},
      {"FOK not crossing", kLimitPrice, kImmediateOrCancel, kAllVolume, cu, kCanceled, 0},
      {"any price", kAnyPrice, kImmediateOrCancel, kAnyVolume, 0, kAllTraded, 4},
  };
  for (const Case& c : cases) {
    BrokerOrderInsert o = order("cu", kBuy, kOpen, c.price, 4);
    o.priceType = c.priceType;
    o.timeCondition = c.timeCondition;
    o.volumeCondition = c.volumeCondition;
    events.clear();
    const BrokerInsertResult r = insert(o);
    ASSERT_FALSE(r.error) << c.name << ": " << r.error.message;
    EXPECT_EQ(r.order.status, c.status) << c.name;
    EXPECT_EQ(r.order.volumeTraded, c.traded) << c.name;
    if (c.status == kCanceled) {
      EXPECT_FALSE(r.order.statusMsg.empty()) << c.name;
    }
    if (c.traded > 0) {
      EXPECT_DOUBLE_EQ(events.tradeReturns.at(0).price, cu + 10) << c.name;
    }
  }
  // Every case ends filled or canceled, so none of them leaves margin frozen.
  EXPECT_DOUBLE_EQ(funds().frozenMargin, 0);
}

// An ask of 0 means there is no offer to trade against. An any-price buy then fills at the
// instrument's upper limit price.
TEST_F(BrokerOrdersTest, AnyPriceWithoutAnOppositeQuoteFillsAtTheLimitPrice) {
  setQuote("cu", cu, 0, cu, 100);
  BrokerOrderInsert o = order("cu", kBuy, kOpen, 0, 1);
  o.priceType = kAnyPrice;
  o.timeCondition = kImmediateOrCancel;
  const BrokerInsertResult r = insert(o);
  ASSERT_FALSE(r.error) << r.error.message;
  ASSERT_EQ(events.tradeReturns.size(), 1u);
  EXPECT_DOUBLE_EQ(events.tradeReturns[0].price, upperLimit("cu"));
}

TEST_F(BrokerOrdersTest, RefusalsCarryTheirErrorAndReachTheFlow) {
  // One price step of copper; it is used to step just past each limit and to make a price half a
  // step off.
  const double step = tick("cu");
  insert(order("cu", kBuy, kOpen, cu - 100, 1));  // takes OrderRef 1 of session 7
  struct Case {
    const char* name;
    BrokerOrderInsert insert;
    int error;
  };
  // Reusing reference "1" in the same session collides with the order inserted above.
  BrokerOrderInsert duplicate = order("cu", kBuy, kOpen, cu - 100, 1);
  duplicate.orderRef = "1";
  BrokerOrderInsert unknown = order("cu", kBuy, kOpen, cu, 1);
  unknown.instrumentId = "zz9999";
  BrokerOrderInsert series = order("cu", kBuy, kOpen, cu, 1);
  series.instrumentId = "cu888";
  BrokerOrderInsert wrongExchange = order("cu", kBuy, kOpen, cu, 1);
  wrongExchange.exchangeId = "DCE";
  BrokerOrderInsert badDirection = order("cu", '7', kOpen, cu, 1);
  // Every case is refused, and the expected ids line up with the close-rule tests below: on SHFE a
  // close today without lots gets 50 and a plain close gets 51, while DCE's plain close gets 30.
  const std::vector<Case> cases = {
      {"volume 0", order("cu", kBuy, kOpen, cu, 0), 15},
      {"bad direction", badDirection, 15},
      {"duplicate reference", duplicate, 22},
      {"unknown instrument", unknown, 16},
      {"series", series, 17},
      {"wrong exchange", wrongExchange, 16},
      {"above the upper limit", order("cu", kBuy, kOpen, upperLimit("cu") + step, 1), 36},
      {"below the lower limit", order("cu", kSell, kOpen, lowerLimit("cu") - step, 1), 36},
      {"off the price step", order("cu", kBuy, kOpen, cu + step / 2, 1), 37},
      {"close without a position", order("cu", kSell, kClose, cu, 1), 51},
      {"close today without a position", order("cu", kSell, kCloseToday, cu, 1), 50},
      {"close on DCE without a position", order("m", kSell, kClose, preSettlement("m"), 1), 30},
      {"beyond the funds", order("cu", kBuy, kOpen, cu - 100, 100000), 31},
  };
  // Each refusal returns a non-empty message and emits exactly one insert-error event and no order
  // return.
  for (const Case& c : cases) {
    events.clear();
    const BrokerInsertResult r = insert(c.insert);
    EXPECT_EQ(r.error.id, c.error) << c.name << ": " << r.error.message;
    EXPECT_FALSE(r.error.message.empty()) << c.name;
    EXPECT_EQ(events.only("insert-error").size(), 1u) << c.name;
    EXPECT_TRUE(events.only("order").empty()) << c.name;
  }
}

TEST_F(BrokerOrdersTest, OrdersOutsideTheSessionAreRefused) {
  // 03:00 on a Tuesday: the copper night session ended at 01:00.
  clock.setUnixSeconds(kTuesdayMorning - 7 * 3600);
  // The engine is rebuilt after the clock moves, so its first time is 03:00.
  makeEngine(options(false));
  const BrokerInsertResult r = insert(order("cu", kBuy, kOpen, cu, 1));
  EXPECT_EQ(r.error.id, 75);
  // Once the clock is set to the morning and the engine is stepped, the same order is accepted.
  clock.setUnixSeconds(kTuesdayMorning);
  step();
  EXPECT_FALSE(insert(order("cu", kBuy, kOpen, cu, 1)).error);
}

// Yesterday's 3 long lots and today's 2 on SHFE copper and on DCE soybean meal.
class BrokerCloseRulesTest : public BrokerOrdersTest {
 protected:
  // Opens 3 lots of copper and 3 of soybean meal, rolls the trading day so those lots become
  // yesterday's, and then opens 2 more of each today.
  void SetUp() override {
    BrokerOrdersTest::SetUp();
    m = preSettlement("m");
    setQuote("m", m, m + 1, m, 100);
    ASSERT_EQ(insert(order("cu", kBuy, kOpen, cu + 10, 3)).order.status, kAllTraded);
    ASSERT_EQ(insert(order("m", kBuy, kOpen, m + 1, 3)).order.status, kAllTraded);
    engine->rollTradingDay(20250115);
    // Pre-settlement prices are read back from the rolled positions, and the quotes are rebuilt
    // around them, so that buys at the new ask still cross.
    cu = engine->positions(account, idOf("cu")).at(0).preSettlementPrice;
    m = engine->positions(account, idOf("m")).at(0).preSettlementPrice;
    setQuote("cu", cu, cu + 10, cu, 100);
    setQuote("m", m, m + 1, m, 100);
    ASSERT_EQ(insert(order("cu", kBuy, kOpen, cu + 10, 2)).order.status, kAllTraded);
    ASSERT_EQ(insert(order("m", kBuy, kOpen, m + 1, 2)).order.status, kAllTraded);
  }
  // Soybean meal's pre-settlement price, used like cu.
  double m = 0;
};

TEST_F(BrokerCloseRulesTest, ShfeClosesTodayAndYesterdaySeparately) {
  struct Case {
    char offset;
    int32_t lots;
    int error;
  };
  // On SHFE, close today draws only on today's 2 lots, and a plain close or close yesterday draws
  // only on yesterday's 3. Asking 3 today or 4 yesterday fails; then 2 today and 3 yesterday
  // succeed and freeze every lot.
  const Case cases[] = {
      {kCloseToday, 3, 50}, {kClose, 4, 51}, {kCloseYesterday, 4, 51},
      {kCloseToday, 2, 0},  {kClose, 3, 0},
  };
  for (const Case& c : cases) {
    // Resting closes (above the ask) so the lots stay frozen, not gone.
    const BrokerInsertResult r = insert(order("cu", kSell, c.offset, cu + 100, c.lots));
    EXPECT_EQ(r.error.id, c.error) << c.offset << " " << c.lots;
  }
  // Everything is frozen now: one more lot of either kind is refused.
  EXPECT_EQ(insert(order("cu", kSell, kCloseToday, cu + 100, 1)).error.id, 50);
  EXPECT_EQ(insert(order("cu", kSell, kClose, cu + 100, 1)).error.id, 51);
  // Frozen long lots are summed by position date: today's record holds 2, yesterday's holds 3.
  int32_t frozenToday = 0, frozenYesterday = 0;
  for (const BrokerPosition& p : engine->positions(account, idOf("cu"))) {
    (p.positionDate == kTodayPosition ? frozenToday : frozenYesterday) += p.longFrozen;
  }
  EXPECT_EQ(frozenToday, 2);
  EXPECT_EQ(frozenYesterday, 3);
}

TEST_F(BrokerCloseRulesTest, ElsewhereACloseTakesYesterdayFirstAndCloseTodayIsAPlainClose) {
  // 6 lots exceed the 5 held in all, so DCE refuses with 30.
  EXPECT_EQ(insert(order("m", kSell, kClose, m + 50, 6)).error.id, 30);
  // '3' on DCE closes like '1': yesterday's 3 lots, then 1 of today's.
  ASSERT_FALSE(insert(order("m", kSell, kCloseToday, m, 4)).error);
  // After closing 4 of 5 lots, 1 long lot remains, and it is counted as today's.
  EXPECT_EQ(lots("m", kLong), 1);
  EXPECT_EQ(lots("m", kLong, &BrokerPosition::todayPosition), 1);
  EXPECT_EQ(lots("m", kLong, &BrokerPosition::ydPosition), 3);  // as the day began
  // Only 1 lot is left, so closing 2 is refused.
  EXPECT_EQ(insert(order("m", kSell, kClose, m, 2)).error.id, 30);
}

// SHFE returns one record for today's lots and one for history, and the history record has
// todayPosition 0. DCE returns a single record with the total of 5, split into 2 today and 3
// yesterday.
TEST_F(BrokerCloseRulesTest, ShfeReportsTodayAndHistoryAsSeparateRecords) {
  const std::vector<BrokerPosition> shfe = engine->positions(account, idOf("cu"));
  ASSERT_EQ(shfe.size(), 2u);
  for (const BrokerPosition& p : shfe) {
    EXPECT_EQ(p.position, p.positionDate == kTodayPosition ? 2 : 3);
    EXPECT_EQ(p.todayPosition, p.positionDate == kTodayPosition ? 2 : 0);
  }
  const std::vector<BrokerPosition> dce = engine->positions(account, idOf("m"));
  ASSERT_EQ(dce.size(), 1u);
  EXPECT_EQ(dce[0].position, 5);
  EXPECT_EQ(dce[0].todayPosition, 2);
  EXPECT_EQ(dce[0].ydPosition, 3);
}

}  // namespace
}  // namespace qz
