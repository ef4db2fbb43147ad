// The order book: what goes out for an order, what the broker's returns do to it, cancels,
// waiting for the open, the confirmation watch and the rules that keep one order from going out
// twice.
#include "trade/order_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "market/code_tables.h"
#include "market/market_packets.h"
#include "order_book_fixture.h"
#include "platform/gbk_text.h"

namespace qz::test {
namespace {

// ---- states ---------------------------------------------------------------------------------------

TEST(OrderStateTest, CodesHaveTheirTextsRanksAndFinality) {
  // Each state code with its display text, its rank and whether it is final. Every final state
  // ranks 80, code 0 is an unsent order, and an unknown code such as 'Z' gets 未知 and rank 0.
  struct Case {
    char code;
    const char* text;
    int rank;
    bool final;
  };
  const Case cases[] = {
      {0, "未发送", 0, false},      {'j', "等待开盘", 6, false},  {'g', "已经发送", 7, false},
      {'n', "等待报入", 9, false},  {'s', "正在申报", 10, false}, {'U', "未确认", 13, false},
      {'l', "报入未知", 20, false}, {'a', "在队列中", 25, false}, {'p', "部分成交", 30, false},
      {'f', "等待撤除", 35, false}, {'C', "错单未报", 80, true},  {'X', "错误单!", 80, true},
      {'b', "部成部撤", 80, true},  {'c', "全部成交", 80, true},  {'d', "已经撤消", 80, true},
      {'k', "撤待报单", 80, true},  {'m', "系统撤销", 80, true},  {'q', "场内拒绝", 80, true},
      {'Z', "未知", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(orderStateText(c.code), c.text);
    EXPECT_EQ(orderStateRank(c.code), c.rank);
    EXPECT_EQ(isFinalOrderState(c.code), c.final);
  }
  // Having a display text does not make 'Z' a known state.
  EXPECT_FALSE(isKnownOrderState('Z'));

  // A cancel waiting for the open shows as such until the order is final.
  OrderRecord r;
  r.state = 'a';
  // A cancel marked for the open replaces the display text only while the state is not final.
  r.cancelMark = kCancelAtOpen;
  EXPECT_STREQ(orderDisplayText(r), "待开盘撤");
  r.state = 'd';
  EXPECT_STREQ(orderDisplayText(r), "已经撤消");
}

TEST(OrderStateTest, LongBrokerIdsKeepTheirLastTenDigitsAsANumber) {
  // Leading spaces are skipped, and an empty id gives 0.
  EXPECT_EQ(systemNumberOf("      123456"), 123456u);
  // The last ten digits, 5678901234, do not fit in 32 bits, so the result is 5678901234 -
  // 4294967296 = 1383933938.
  EXPECT_EQ(systemNumberOf("12345678901234"), static_cast<uint32_t>(5678901234ull));  // modulo 2^32
  EXPECT_EQ(systemNumberOf(""), 0u);
}

TEST(OrderEventTextTest, FollowsTheLogLineFormat) {
  OrderRecord r;
  std::memcpy(r.instrumentId, "sc2606", 6);
  r.price = 512.3;
  r.decimals = 1;
  r.flags = kOrderSell | kOrderClose | kOrderCloseToday;
  r.lots = 3;
  r.orderNumber = 42;
  // The price uses the record's decimals, the fill count appears for a fill event, and the flags
  // become sell and close-today. Without kOrderHedge the order shows as speculation.
  EXPECT_EQ(orderEventText(kEventFill, r, 2, "全部成交"), "成交回报: sc2606 512.3 卖出 3手  成交2手 委托号42 平今仓 投机    全部成交");
  r.price = 3500;
  r.decimals = 0;
  r.flags = kOrderHedge;
  r.orderNumber = 0;
  // This order return has order number 0 and shows neither a fill count nor an order number;
  // kOrderHedge shows as hedging.
  EXPECT_EQ(orderEventText(kEventOrderReturn, r, 0, "已经发送"), "报单回报: sc2606 3500 买入 3手  开仓 保值    已经发送");
}

// ---- sending ---------------------------------------------------------------------------------------

TEST(OrderSendTest, FillsEveryInsertField) {
  // Each case names an order and the insert fields it must produce. Price type '2' is limit and
  // '1' is any price. Time condition '3' lasts the day and '1' is immediate. Volume condition '3'
  // asks for the whole amount. Offset '1' closes, '3' closes today, and hedge '3' is hedging.
  // Close-today is kept only for SHFE and INE. A TAS order goes out as the id plus TAS at limit 0.
  struct Case {
    const char* name;
    const char* instrument;
    char exchange;
    uint8_t flags;
    double price;
    uint8_t timeFlags;
    const char* sentId;
    const char* exchangeId;
    char priceType, timeCondition, volumeCondition, offset, hedge, direction;
    double limit;
  };
  const Case cases[] = {
      {"limit", "rb2605", kExchangeShfe, 0, 3500, 0, "rb2605", "SHFE", '2', '3', '1', '0', '1', '0', 3500},
      {"fak", "rb2605", kExchangeShfe, kOrderSell, 3500, kOrderFak, "rb2605", "SHFE", '2', '1', '1', '0', '1', '1', 3500},
      {"fok", "m2605", kExchangeDce, 0, 3100, kOrderFok, "m2605", "DCE", '2', '1', '3', '0', '1', '0', 3100},
      {"any price", "SR605", kExchangeCzce, kOrderClose, 0, 0, "SR605", "CZCE", '1', '1', '1', '1', '1', '0', 0},
      {"tas", "sc2606", kExchangeIne, kOrderHedge, 512.3, kOrderTas, "sc2606TAS", "INE", '2', '3', '1', '0', '3', '0', 0},
      {"close today, SHFE", "cu2605", kExchangeShfe, kOrderClose | kOrderCloseToday, 70000, 0, "cu2605", "SHFE", '2',
       '3', '1', '3', '1', '0', 70000},
      {"close today, INE", "sc2606", kExchangeIne, kOrderClose | kOrderCloseToday, 500, 0, "sc2606", "INE", '2', '3',
       '1', '3', '1', '0', 500},
      {"close today, DCE becomes close", "m2605", kExchangeDce, kOrderClose | kOrderCloseToday, 3100, 0, "m2605", "DCE",
       '2', '3', '1', '1', '1', '0', 3100},
      {"close today, CFFEX becomes close", "IF2606", kExchangeCffex, kOrderClose | kOrderCloseToday, 3900, 0, "IF2606",
       "CFFEX", '2', '3', '1', '1', '1', '0', 3900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so every case sends exactly one insert with reference 101.
    BookFixture f;
    OrderRecord r = f.order(c.instrument, c.exchange, c.flags, c.price);
    r.timeFlags = c.timeFlags;
    const OrderId id = f.book->add(r);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(f.route.inserts.size(), 1u);
    const CThostFtdcInputOrderField& in = f.route.inserts[0];
    EXPECT_STREQ(in.BrokerID, "9999");
    EXPECT_STREQ(in.InvestorID, "8001");
    EXPECT_STREQ(in.InstrumentID, c.sentId);
    EXPECT_STREQ(in.ExchangeID, c.exchangeId);
    EXPECT_STREQ(in.OrderRef, "101");
    EXPECT_EQ(in.OrderPriceType, c.priceType);
    EXPECT_EQ(in.TimeCondition, c.timeCondition);
    EXPECT_EQ(in.VolumeCondition, c.volumeCondition);
    EXPECT_EQ(in.CombOffsetFlag[0], c.offset);
    EXPECT_EQ(in.CombHedgeFlag[0], c.hedge);
    EXPECT_EQ(in.Direction, c.direction);
    // Unary plus turns each field into a plain value before gtest compares it, so it prints as a
    // number and no reference to the struct member is taken.
    EXPECT_EQ(+in.LimitPrice, c.limit);
    EXPECT_EQ(+in.VolumeTotalOriginal, 2);
    EXPECT_EQ(+in.MinVolume, 1);
    EXPECT_EQ(in.ContingentCondition, '1');
    EXPECT_EQ(in.ForceCloseReason, '0');
    EXPECT_EQ(+in.IsAutoSuspend, 0);
    EXPECT_EQ(+in.UserForceClose, 0);

    const BookOrder o = *f.book->order(id);
    // After a successful insert the order is in state 'g'. It carries the route's reference, front
    // and session, and the clock's seconds as its send time.
    EXPECT_EQ(o.record.state, 'g');
    EXPECT_EQ(+o.record.orderRef, 101u);
    EXPECT_EQ(+o.record.frontId, 3);
    EXPECT_EQ(+o.record.sessionId, 77);
    EXPECT_EQ(+o.record.sendTime, static_cast<uint32_t>(kBookNoon));
    // The book keeps what went out: a converted close-today is a plain close in the list too.
    EXPECT_EQ((o.record.flags & kOrderCloseToday) != 0, c.offset == '3');
  }
}

TEST(OrderSendTest, TheOrderIsInTheBookAndItsFileBeforeTheInsert) {
  TempDir dir;
  // With a folder the book writes its day file, and the route checks that file at each insert.
  BookFixture f(dir.path);
  // The route checks book, file and locks when the insert reaches it.
  f.book->add(f.order("rb2605", kExchangeShfe));
  f.book->add(f.order("m2605", kExchangeDce));
  ASSERT_EQ(f.route.inserts.size(), 2u);
  // A return that comes at once finds the order: still one entry.
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '3', 2, 0, 11, 1), false);
  EXPECT_EQ(f.book->orderCount(), 2u);
}

TEST(OrderSendTest, AnOrderWithoutExchangeGroupFailsWithoutEnteringTheBook) {
  BookFixture f;
  // Neither xx2605 nor '9' is in the instrument table. So add returns 0, nothing is sent, and the
  // failure is logged with the instrument.
  const OrderId id = f.book->add(f.order("xx2605", '9'));
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(f.book->orderCount(), 0u);
  EXPECT_TRUE(f.route.inserts.empty());
  EXPECT_TRUE(f.listener.logged("报单失败: xx2605"));
}

TEST(OrderSendTest, ARefusedInsertRemovesTheOrderAndReleasesItsLinks) {
  BookFixture f;
  // The route refuses the insert. The book then drops the order and reports its removal under the
  // id add returned.
  f.route.insertResult = -1;
  const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe));
  EXPECT_EQ(f.route.inserts.size(), 1u);
  EXPECT_EQ(f.book->orderCount(), 0u);
  EXPECT_EQ(f.listener.removed, std::vector<OrderId>{id});
  EXPECT_TRUE(f.listener.logged("报单失败: rb2605"));
}

TEST(OrderSendTest, TheBrokersInsertRefusalRemovesOnlyTheUnconfirmedOrderOfThatReference) {
  BookFixture f;
  const OrderId first = f.book->add(f.order("rb2605", kExchangeShfe));   // ref 101
  const OrderId second = f.book->add(f.order("rb2605", kExchangeShfe));  // ref 102
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '3', 2, 0, 11, 1), false);

  // The broker's refusal names the order by the fields of its insert. The first order has already
  // been confirmed by a return, so its refusal is ignored.
  CThostFtdcInputOrderField refused = f.route.inserts[0];
  CThostFtdcRspInfoField info{};
  info.ErrorID = 31;
  // The broker's message arrives in GBK; the log check below finds it in UTF-8.
  setText(info.ErrorMsg, utf8ToGbk("资金不足"));
  f.book->onInsertFailed(kAccount, refused, 0, 0, &info);  // confirmed already: stays
  EXPECT_EQ(f.book->orderCount(), 2u);

  refused = f.route.inserts[1];
  f.book->onInsertFailed(kAccount, refused, 0, 0, &info);
  // A second refusal for the same reference finds no order left, so it neither removes nor logs
  // anything again.
  f.book->onInsertFailed(kAccount, refused, 0, 0, &info);  // the error return after the answer
  EXPECT_EQ(f.book->orderCount(), 1u);
  EXPECT_TRUE(f.book->order(first).has_value());
  EXPECT_FALSE(f.book->order(second).has_value());
  EXPECT_EQ(f.listener.removed, std::vector<OrderId>{second});
  int failures = 0;
  for (const auto& [kind, text] : f.listener.logs) failures += text.find("报单失败") != std::string::npos;
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(f.listener.logged("资金不足"));
}

TEST(OrderSendTest, AnOrderEnteredAfterTheAuctionWaitsAndGoesAtTheOpenOnce) {
  BookFixture f;
  // Once the opening auction has ended, an order is held as 等待开盘 instead of being sent.
  f.status(kGroupShfe, kStatusAuctionEnded);
  const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe));
  EXPECT_TRUE(f.route.inserts.empty());
  EXPECT_STREQ(orderDisplayText(f.book->order(id)->record), "等待开盘");
  // Another exchange's opening releases nothing of this one.
  f.status(kGroupDce, kStatusOpen);
  // Releasing another group returns 0 and sends nothing.
  EXPECT_EQ(f.book->releaseWaiting(kGroupDce), 0);
  EXPECT_TRUE(f.route.inserts.empty());

  f.status(kGroupShfe, kStatusOpen);
  // The open status only tells the listener which group opened. The send happens in
  // releaseWaiting, which returns how many orders it released.
  EXPECT_EQ(f.listener.released, std::vector<int>{kGroupShfe});
  EXPECT_EQ(f.book->releaseWaiting(kGroupShfe), 1);
  EXPECT_EQ(f.book->order(id)->record.state, 'g');
  // Nothing sends it again: a second release, the watch, a double click.
  f.book->releaseWaiting(kGroupShfe);
  f.book->watch();
  EXPECT_FALSE(f.book->send(id));
  EXPECT_EQ(f.route.inserts.size(), 1u);
}

TEST(OrderSendTest, TheWatchReleasesWaitingOrdersOfAnOpenGroupBySelf) {
  BookFixture f;
  // A closed segment also holds the order back.
  f.status(kGroupCffexIndex, kStatusSegmentClosed);
  const OrderId id = f.book->add(f.order("IF2606", kExchangeCffex));
  f.status(kGroupCffexIndex, kStatusAuctionOrdering);
  // Auction ordering counts as open for waiting orders, and watch sends them by itself.
  f.book->watch();  // no releaseWaiting from the manager: the timer sends it
  EXPECT_EQ(f.route.inserts.size(), 1u);
  EXPECT_EQ(f.book->order(id)->record.state, 'g');
}

TEST(OrderSendTest, LocalNumbersContinueFromTheSavedIndexInSixteenBits) {
  BookFixture f;
  // Each add moves the local number on by one; after 65535 it wraps to 0, as a 16-bit counter.
  f.book->setLocalNumberBase(64534);  // 65534
  f.book->add(f.order("rb2605", kExchangeShfe));
  EXPECT_EQ(f.book->localNumber(), 65535);
  f.book->add(f.order("rb2605", kExchangeShfe));
  EXPECT_EQ(f.book->localNumber(), 0);
}

// ---- the confirmation watch --------------------------------------------------------------------

TEST(ConfirmationWatchTest, AnOrderUnconfirmedForTenSecondsIsMarkedAndReportedOnceAndNeverResent) {
  // Exactly 10 seconds is not enough; at 11 seconds the order becomes 'U'. A second watch must
  // neither report it again nor resend it, and send refuses a 'U' order, so only the broker's
  // return can move it.
  BookFixture f;
  const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe));
  f.clock.advanceMs(10'000);
  f.book->watch();
  EXPECT_EQ(f.book->order(id)->record.state, 'g');  // 10 s is not more than 10 s
  f.clock.advanceMs(1'000);
  f.book->watch();
  f.book->watch();
  EXPECT_EQ(f.book->order(id)->record.state, 'U');
  int reports = 0;
  for (const auto& [kind, text] : f.listener.logs) reports += text.find("委托超过10秒未确认") != std::string::npos;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(f.route.inserts.size(), 1u);
  EXPECT_FALSE(f.book->send(id));
  EXPECT_EQ(f.route.inserts.size(), 1u);
  // The late confirmation still reaches it.
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '3', 2, 0, 11, 1), false);
  // The late confirmation moves the order from 'U' to 'a', in the queue.
  EXPECT_EQ(f.book->order(id)->record.state, 'a');
}

// ---- order returns -----------------------------------------------------------------------------

TEST(OrderReturnTest, BrokerStatusesMapToStates) {
  struct Case {
    char status;
    int sequenceNo;
    char state;
  };
  // Broker status to book state: '0' (full fill) gives 'c', '1' (part fill) gives 'p', '2' (part
  // fill with the rest cancelled) gives 'b', and '3' (queued) gives 'a'. Both '4' and '5' give
  // 'd'. Status 'a' gives 'l' once the sequence number is set and 's' while it is 0. An unknown
  // status leaves the sent state 'g'.
  const Case cases[] = {{'0', 1, 'c'}, {'1', 1, 'p'}, {'2', 1, 'b'}, {'3', 1, 'a'}, {'4', 1, 'd'},
                        {'5', 1, 'd'}, {'a', 1, 'l'}, {'a', 0, 's'}, {'z', 1, 'g'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.status) + std::to_string(c.sequenceNo));
    BookFixture f;
    const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe));
    f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, c.status, 2, 0, 11, c.sequenceNo), false);
    EXPECT_EQ(f.book->order(id)->record.state, c.state);
    // A return always updates the order it names and never adds one.
    EXPECT_EQ(f.book->orderCount(), 1u);
  }
}

TEST(OrderReturnTest, ALateReturnNeverLowersTheStateButAQueryDoes) {
  BookFixture f;
  const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe));
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '0', 2, 2, 11, 3), false);
  // Sequence 3 has already filled the order. The older sequence 2 arrives after it and is ignored,
  // because 'p' ranks 30, below 'c' at 80.
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '1', 2, 1, 11, 2), false);
  BookOrder o = *f.book->order(id);
  EXPECT_EQ(o.record.state, 'c');
  EXPECT_EQ(+o.record.filled, 2);
  EXPECT_EQ(+o.record.orderNumber, 11);
  // The system id keeps its leading spaces; the number drops them.
  EXPECT_EQ(o.systemId, "      900011");
  EXPECT_EQ(+o.record.systemNumber, 900011u);
  // A query answer is taken as it is.
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '1', 2, 1, 11, 2), true);
  EXPECT_EQ(f.book->order(id)->record.state, 'p');
}

TEST(OrderReturnTest, AnOrderPlacedElsewhereIsAddedAtItsFirstReturn) {
  BookFixture f;
  // An order the book has never seen, from front 9 and session 1234, with reference 7.
  CThostFtdcOrderField foreign = orderReturn("m2605", "DCE", 7, '3', 4, 0, 31, 5, 9, 1234);
  setText(foreign.OrderRef, "           7");  // right-aligned by the other program
  foreign.TimeCondition = '1';
  foreign.VolumeCondition = '3';
  foreign.Direction = '1';
  foreign.CombOffsetFlag[0] = '3';
  f.book->onOrderReturn(kAccount, foreign, false);
  // The repeated return finds the order the first one added.
  f.book->onOrderReturn(kAccount, foreign, false);
  ASSERT_EQ(f.book->orderCount(), 1u);
  const OrderRecord r = f.book->orders()[0].record;
  EXPECT_EQ(r.instrument(), "m2605");
  EXPECT_EQ(r.exchange, kExchangeDce);
  EXPECT_EQ(static_cast<uint32_t>(r.serial), kSerial);
  EXPECT_EQ(+r.orderRef, 7u);
  EXPECT_EQ(+r.frontId, 9);
  EXPECT_EQ(+r.sessionId, 1234);
  EXPECT_EQ(r.state, 'a');
  EXPECT_EQ(+r.lots, 4);
  // Direction '1' with offset '3' becomes sell, close and close-today; time condition '1' with
  // volume condition '3' becomes FOK.
  EXPECT_EQ(r.flags, kOrderSell | kOrderClose | kOrderCloseToday);
  EXPECT_EQ(r.timeFlags, kOrderFok);
  // The padded reference is remembered, so a cancel can send it back in the same form.
  EXPECT_EQ(r.keyFlags & kOrderRefRightAligned, kOrderRefRightAligned);
  // insertTime comes from the return's 10:00:01 on the fixture's day, one second after kBookNoon.
  EXPECT_EQ(+r.insertTime, static_cast<uint32_t>(kBookNoon + 1));

  // Its cancel names the reference right-aligned in 12 columns.
  EXPECT_EQ(f.book->cancel(f.book->orders()[0].id, true, nullptr, false), OrderBook::CancelResult::Sent);
  ASSERT_EQ(f.route.cancels.size(), 1u);
  EXPECT_STREQ(f.route.cancels[0].OrderRef, "           7");
  EXPECT_EQ(+f.route.cancels[0].FrontID, 9);
  EXPECT_EQ(+f.route.cancels[0].SessionID, 1234);
}

TEST(OrderReturnTest, UnknownInstrumentsAreLoggedButExchangeCombinationsSilently) {
  BookFixture f;
  // Ids starting "SP " or "STG " are exchange combinations. Their orders and fills are dropped
  // without a log line.
  f.book->onOrderReturn(kAccount, orderReturn("SP m2605&m2609", "DCE", 7, '3', 1, 0, 31, 5), false);
  f.book->onOrderReturn(kAccount, orderReturn("STG m2605", "DCE", 8, '3', 1, 0, 32, 5), false);
  f.book->onTradeReturn(kAccount, tradeReturn("SP m2605&m2609", "DCE", 7, "1", 1, 31, 6), false);
  EXPECT_TRUE(f.listener.logs.empty());
  f.book->onOrderReturn(kAccount, orderReturn("zz2605", "DCE", 9, '3', 1, 0, 33, 5), false);
  // SP followed directly by a digit is not a combination, so the instrument is logged as unknown.
  f.book->onTradeReturn(kAccount, tradeReturn("SP2605", "SHFE", 9, "2", 1, 33, 6), false);  // a digit after SP
  EXPECT_TRUE(f.listener.logged("SfitRtnOrder有误: 合约zz2605找不到对应的朔衡代码!"));
  EXPECT_TRUE(f.listener.logged("SfitRtnTrade: 合约SP2605找不到对应的朔衡代码!"));
  // Neither unknown nor combination instruments leave anything in the book.
  EXPECT_EQ(f.book->orderCount(), 0u);
  EXPECT_EQ(f.book->fillCount(), 0u);
}

// ---- fills --------------------------------------------------------------------------------------

TEST(FillReturnTest, TheSameFillFromQueryAndReturnIsStoredOnceAndMovesPositionsOnce) {
  struct Case {
    const char* name;
    std::vector<bool> fromQuery;  // the arrivals of one fill
    size_t adjustments;
  };
  // Each case feeds one fill, "  T1", several times, from returns or from the query. From a return
  // it adjusts positions exactly once. If the query brings it first, it never adjusts them.
  const Case cases[] = {
      {"return, then query", {false, true}, 1},
      {"query, then return", {true, false}, 0},  // the positions query already holds it
      {"return twice", {false, false}, 1},
      {"return, query, return", {false, true, false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookFixture f;
    f.book->add(f.order("rb2605", kExchangeShfe, 0, 3500, 5));
    // 5 lots with 2 traded leaves 3, which the stored fill keeps as orderRemaining.
    f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '1', 5, 2, 11, 2), false);
    for (bool query : c.fromQuery)
      f.book->onTradeReturn(kAccount, tradeReturn("rb2605", "SHFE", 101, "  T1", 2, 11, 4), query);
    EXPECT_EQ(f.book->fillCount(), 1u);
    EXPECT_EQ(f.listener.adjustments.size(), c.adjustments);
    // The order is not complete, so positions are never asked for again.
    EXPECT_TRUE(f.listener.queries.empty());
    EXPECT_EQ(f.book->fills()[0].tradeId, "  T1");
    EXPECT_EQ(+f.book->fills()[0].record.orderRemaining, 3);
  }
}

TEST(FillReturnTest, ALaterSequenceOverwritesTheStoredFill) {
  BookFixture f;
  f.book->onTradeReturn(kAccount, tradeReturn("rb2605", "SHFE", 101, "T1", 2, 11, 4), false);
  CThostFtdcTradeField again = tradeReturn("rb2605", "SHFE", 101, "T1", 2, 11, 4);
  again.Price = 3600;
  // A repeat with the same sequence number is a duplicate and changes nothing, even with a new
  // price.
  f.book->onTradeReturn(kAccount, again, false);  // same sequence: a duplicate
  EXPECT_EQ(+f.book->fills()[0].record.price, 3501);
  again.SequenceNo = 5;
  // A higher sequence number replaces the stored fill's values, but positions still move only
  // once.
  f.book->onTradeReturn(kAccount, again, false);
  EXPECT_EQ(+f.book->fills()[0].record.price, 3600);
  EXPECT_EQ(f.book->fillCount(), 1u);
  EXPECT_EQ(f.listener.adjustments.size(), 1u);
}

TEST(FillReturnTest, AFillBeforeItsOrderReturnLeavesOneOrderAndAsksForPositionsWhenComplete) {
  BookFixture f;
  const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe, 0, 3500, 2));
  // The fill comes before any return for its order. The later order return must find the order add
  // created rather than add one.
  f.book->onTradeReturn(kAccount, tradeReturn("rb2605", "SHFE", 101, "T1", 2, 11, 4), false);
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '0', 2, 2, 11, 3), false);
  ASSERT_EQ(f.book->orderCount(), 1u);
  const BookOrder o = *f.book->order(id);
  EXPECT_EQ(o.record.state, 'c');
  EXPECT_EQ(+o.record.fillPrice, 3501);
  EXPECT_EQ(+f.book->fills()[0].record.orderRemaining, 0);
  // Complete: positions are asked for again instead of being moved by the fill.
  EXPECT_EQ(f.listener.queries, std::vector<uint32_t>{kSerial});
  EXPECT_TRUE(f.listener.adjustments.empty());
  EXPECT_EQ(f.listener.fullyFilled, std::vector<OrderId>{id});
  // One fill event, of 2 lots.
  EXPECT_EQ(f.listener.events, (std::vector<std::pair<OrderId, int>>{{id, 2}}));
}

TEST(FillReturnTest, AFillOfAnOrderPlacedElsewhereIsLinkedWhenItsOrderArrives) {
  BookFixture f;
  // No order with reference 7 exists yet, so orderRemaining is -1, and positions still move by the
  // fill's one lot.
  f.book->onTradeReturn(kAccount, tradeReturn("m2605", "DCE", 7, "T9", 1, 31, 4), false);
  EXPECT_EQ(+f.book->fills()[0].record.orderRemaining, -1);
  ASSERT_EQ(f.listener.adjustments.size(), 1u);
  EXPECT_EQ(+f.listener.adjustments[0].lots, 1);
  f.book->onOrderReturn(kAccount, orderReturn("m2605", "DCE", 7, '1', 3, 1, 31, 3, 9, 1234), false);
  // The order arrives with 3 lots, 1 of them traded, and the fill now shows 3 - 1 = 2 remaining.
  EXPECT_EQ(+f.book->fills()[0].record.orderRemaining, 2);
}

// ---- cancels ------------------------------------------------------------------------------------

class ScriptedQuestions final : public CancelQuestions {
 public:
  // Records each question as title|text|button and gives the scripted answer.
  bool confirm(const std::string& title, const std::string& text, const std::string& button) override {
    asked.push_back(title + "|" + text + "|" + button);
    return answer;
  }
  void refuse(const std::string& text) override { refusals.push_back(text); }
  bool answer = true;
  std::vector<std::string> asked;
  std::vector<std::string> refusals;
};

TEST(CancelTest, RefusesOrdersThatCannotBeCancelled) {
  BookFixture f;
  ScriptedQuestions q;
  // Filled: nothing open.
  const OrderId filled = f.book->add(f.order("rb2605", kExchangeShfe));
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '0', 2, 2, 11, 3), false);
  // A fully filled order has no open lots to cancel.
  EXPECT_EQ(f.book->cancel(filled, false, &q, false), OrderBook::CancelResult::Refused);
  // Neither session nor order number: not on the broker's side at all.
  f.status(kGroupDce, kStatusAuctionEnded);
  // Held for the open, this order never reached the broker, so it has neither a session nor an
  // order number.
  const OrderId waiting = f.book->add(f.order("m2605", kExchangeDce));
  EXPECT_EQ(f.book->cancel(waiting, false, &q, false), OrderBook::CancelResult::Refused);
  EXPECT_EQ(q.refusals, (std::vector<std::string>{"未成交手数为零, 无法撤单!", "委托号或系统号为零, 无法撤单!"}));
  // Silent cancels say nothing.
  EXPECT_EQ(f.book->cancel(filled, true, &q, false), OrderBook::CancelResult::Refused);
  EXPECT_EQ(q.refusals.size(), 2u);
  EXPECT_TRUE(f.route.cancels.empty());
}

TEST(CancelTest, AsksBeforeRepeatingACancelAndBeforeEveryCancelWhenSetSo) {
  BookFixture f;
  ScriptedQuestions q;
  const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe));
  // Status '5' puts the order in 'd', so any further cancel is a repeat.
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '5', 2, 0, 11, 3), false);

  q.answer = false;
  EXPECT_EQ(f.book->cancel(id, false, &q, false), OrderBook::CancelResult::Declined);
  ASSERT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.asked[0], "朔衡撤单确认|委托号: 11\r\n\r\n该委托单已经撤销或等待撤消\r\n\r\n您希望重复发撤单指令?|确认");
  // Without questions, a silent repeat is not sent at all.
  EXPECT_EQ(f.book->cancel(id, true, nullptr, false), OrderBook::CancelResult::NotSent);  // silent: not at all
  EXPECT_TRUE(f.route.cancels.empty());

  q.answer = true;
  q.asked.clear();
  // A true fourth argument asks before every cancel. The repeat question comes first, then the
  // confirmation that names the customer id given as the last argument.
  EXPECT_EQ(f.book->cancel(id, false, &q, true, "8001"), OrderBook::CancelResult::Sent);
  ASSERT_EQ(q.asked.size(), 2u);
  EXPECT_EQ(q.asked[1], "朔衡撤单确认|客户号: 8001\r\n委托号: 11|撤单");
  ASSERT_EQ(f.route.cancels.size(), 1u);
  const CThostFtdcInputOrderActionField& a = f.route.cancels[0];
  EXPECT_STREQ(a.BrokerID, "9999");
  EXPECT_STREQ(a.InvestorID, "8001");
  EXPECT_STREQ(a.OrderRef, "101");
  EXPECT_EQ(+a.FrontID, 3);
  EXPECT_EQ(+a.SessionID, 77);
  EXPECT_STREQ(a.ExchangeID, "SHFE");
  EXPECT_STREQ(a.InstrumentID, "rb2605");
  // ActionFlag '0' is the cancel action.
  EXPECT_EQ(a.ActionFlag, '0');
  // The state is left to the returns.
  EXPECT_EQ(f.book->order(id)->record.state, 'd');
}

TEST(CancelTest, ACancelWhileTheExchangeIsClosedWaitsForTheOpen) {
  BookFixture f;
  const OrderId id = f.book->add(f.order("rb2605", kExchangeShfe));
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '3', 2, 0, 11, 3), false);
  f.status(kGroupShfe, kStatusSegmentClosed);
  // While the segment is closed, the cancel is not sent but marked to go at the open.
  EXPECT_EQ(f.book->cancel(id, false, nullptr, false), OrderBook::CancelResult::MarkedForOpen);
  EXPECT_STREQ(orderDisplayText(f.book->order(id)->record), "待开盘撤");
  EXPECT_TRUE(f.route.cancels.empty());
  f.status(kGroupShfe, kStatusAuctionOrdering);
  // Auction ordering releases the marked cancel, counted as one; the later release and the watch
  // must not send it again.
  EXPECT_EQ(f.book->releaseWaiting(kGroupShfe), 1);
  f.book->releaseWaiting(kGroupShfe);
  f.book->watch();
  EXPECT_EQ(f.route.cancels.size(), 1u);
  // Once the cancel is sent the mark no longer shows, and the display returns to the order's own
  // state.
  EXPECT_STREQ(orderDisplayText(f.book->order(id)->record), "在队列中");
}

// ---- exchange status through the book ------------------------------------------------------------

TEST(BookStatusTest, TheBrokersInstrumentStatusIsLoggedWithTheGroupName) {
  BookFixture f;
  CThostFtdcInstrumentStatusField s{};
  setText(s.ExchangeID, "CFFEX");
  setText(s.InstrumentID, "IO");
  s.InstrumentStatus = '2';
  setText(s.EnterTime, "10:00:30");
  // Status '2' for CFFEX IO sets the option group to open.
  EXPECT_TRUE(f.book->onInstrumentStatus(s));
  EXPECT_EQ(f.book->statusTable().status(kGroupCffexOption), kStatusOpen);
  ASSERT_EQ(f.listener.logs.size(), 1u);
  EXPECT_EQ(f.listener.logs[0].first, kMessageExchangeStatus);
  // Logged under the exchange-status message kind, with text naming the group.
  EXPECT_EQ(f.listener.logs[0].second, "中金所IO等 节开盘");
}

// ---- the code table as instrument lookup -----------------------------------------------------------

TEST(FuturesInstrumentLookupTest, NamesTheEntryOfTheBrokersIdOnTheSameExchange) {
  CodeTables tables;
  tables.ProcQhInitData(qhPacket(smallFutures()));
  const InstrumentLookup lookup = futuresInstrumentLookup(tables.futures());
  // The broker's id is looked up on the given exchange, and the entry's six-character code is
  // returned: rb2505 gives rb0505 at index 0.
  const std::optional<BookInstrument> rb = lookup(kExchangeShfe, "rb2505");
  ASSERT_TRUE(rb.has_value());
  EXPECT_EQ(std::string(rb->code, 6), "rb0505");
  EXPECT_EQ(+rb->codeIndex, 0);
  const std::optional<BookInstrument> option = lookup(kExchangeDce, "m2501-C-2800");
  ASSERT_TRUE(option.has_value());
  EXPECT_EQ(+option->codeIndex, 6);
  // The option entry carries its own decimals, 1.
  EXPECT_EQ(+option->decimals, 1);
  // The same id on another exchange, or a month not in the table, gives nothing.
  EXPECT_FALSE(lookup(kExchangeDce, "rb2505").has_value());  // another exchange
  EXPECT_FALSE(lookup(kExchangeShfe, "rb2509").has_value());
}

}  // namespace
}  // namespace qz::test
