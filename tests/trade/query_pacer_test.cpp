// The query pacer alone, on made-up seconds: one query out at a time, the order of the pending
// queries and their gates, the 120-second drop and the busy returns that wait for the next tick.
#include "trade/query_pacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qz {
namespace {

constexpr int64_t kStart = 1765584000;

struct Sent {
  TradeQuery query;
  int64_t at;
  std::string instrument;
};
// Ticks once a second from `from` to `until`, every query accepted and answered at once; what
// went out and when.
std::vector<Sent> runTicks(QueryPacer& pacer, int64_t from, int64_t until) {
  std::vector<Sent> out;
  for (int64_t now = from; now <= until; ++now) {
    if (auto pick = pacer.tick(now)) {
      out.push_back({pick->query, now, pick->instrument});
      pacer.sent(*pick, 0, now);
      pacer.answered();
    }
  }
  return out;
}

TEST(QueryPacerTest, DirectSendNeedsNothingWaitingAndMoreThanASecond) {
  QueryPacer pacer;
  ASSERT_TRUE(pacer.tryDirect(TradeQuery::Settlement, kStart));
  pacer.sent({TradeQuery::Settlement, {}}, 0, kStart);
  EXPECT_TRUE(pacer.waiting());

  // While the statement is unanswered a second sender only marks its query.
  EXPECT_FALSE(pacer.tryDirect(TradeQuery::InvestorServiceToken, kStart + 5));
  EXPECT_TRUE(pacer.pending(TradeQuery::InvestorServiceToken));

  pacer.answered();
  EXPECT_FALSE(pacer.waiting());
  // Exactly one second after the last is not enough.
  QueryPacer fresh;
  ASSERT_TRUE(fresh.tryDirect(TradeQuery::Funds, kStart));
  fresh.sent({TradeQuery::Funds, {}}, 0, kStart);
  fresh.answered();
  EXPECT_FALSE(fresh.tryDirect(TradeQuery::Positions, kStart + 1));
  EXPECT_TRUE(fresh.tryDirect(TradeQuery::Orders, kStart + 2));
}

TEST(QueryPacerTest, AReservedSlotKeepsEveryOtherSenderOut) {
  // Between the decision and the send (the lock is let go to call the library) nothing else may
  // go out: not a direct send, not a tick.
  QueryPacer pacer;
  pacer.setSettlementConfirmed(true);
  pacer.setPending(TradeQuery::Funds);
  ASSERT_TRUE(pacer.tryDirect(TradeQuery::Settlement, kStart));
  EXPECT_FALSE(pacer.tryDirect(TradeQuery::Investor, kStart + 10));
  EXPECT_FALSE(pacer.tick(kStart + 10).has_value());
}

TEST(QueryPacerTest, TickSendsPendingQueriesInOrderTwoSecondsApartBehindTheirGates) {
  QueryPacer pacer;
  for (unsigned i = 0; i < static_cast<unsigned>(TradeQuery::Count); ++i) {
    pacer.setPending(static_cast<TradeQuery>(i));
  }
  pacer.queueMarginRate("cu2601");
  pacer.queueMarginRate("rb2605");

  // Before the confirmation only the statement may go.
  auto sent = runTicks(pacer, kStart, kStart + 20);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, TradeQuery::Settlement);

  // After it, the account queries up to the positions; the rest waits for the first position
  // answer.
  pacer.setSettlementConfirmed(true);
  sent = runTicks(pacer, kStart + 21, kStart + 60);
  std::vector<TradeQuery> order;
  for (const Sent& s : sent) order.push_back(s.query);
  EXPECT_EQ(order, (std::vector<TradeQuery>{TradeQuery::Investor, TradeQuery::TradingCode, TradeQuery::Funds,
                                            TradeQuery::Positions}));

  pacer.setFirstPositionsAnswered(true);
  sent = runTicks(pacer, kStart + 61, kStart + 120);
  order.clear();
  for (const Sent& s : sent) order.push_back(s.query);
  EXPECT_EQ(order, (std::vector<TradeQuery>{
                       TradeQuery::Orders, TradeQuery::Fills, TradeQuery::MarginRate, TradeQuery::MarginRate,
                       TradeQuery::Notice, TradeQuery::TradingNotice, TradeQuery::InvestorServiceToken,
                       TradeQuery::ContractBank, TradeQuery::BankAccountRegister, TradeQuery::BankBalance,
                       TradeQuery::TransferSerial, TradeQuery::BankToFuture, TradeQuery::FutureToBank,
                       TradeQuery::OptionSelfClose}));
  EXPECT_EQ(sent[2].instrument, "cu2601");
  EXPECT_EQ(sent[3].instrument, "rb2605");
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].at - sent[i - 1].at, 2) << i;
  EXPECT_EQ(pacer.pendingSet(), 0u);
}

TEST(QueryPacerTest, NothingGoesWhileOneWaitsUntilItIsDroppedAfter120Seconds) {
  QueryPacer pacer;
  pacer.setSettlementConfirmed(true);
  pacer.setPending(TradeQuery::Funds);
  pacer.setPending(TradeQuery::Positions);
  auto pick = pacer.tick(kStart);
  ASSERT_TRUE(pick.has_value());
  pacer.sent(*pick, 0, kStart);  // never answered

  for (int64_t now = kStart + 1; now < kStart + QueryPacer::kAnswerTimeoutSeconds; ++now) {
    ASSERT_FALSE(pacer.tick(now).has_value()) << now - kStart;
  }
  // At 120 seconds the silent query is forgotten; that tick sends nothing, the next one does.
  EXPECT_FALSE(pacer.tick(kStart + 120).has_value());
  EXPECT_FALSE(pacer.waiting());
  pick = pacer.tick(kStart + 121);
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(pick->query, TradeQuery::Positions);
}

TEST(QueryPacerTest, BusyReturnsKeepTheQueryForTheNextTickOtherFailuresGiveItUp) {
  struct Case {
    int result;
    bool retried;
  };
  for (const Case c : {Case{-2, true}, Case{-3, true}, Case{-1, false}, Case{-4, false}}) {
    SCOPED_TRACE(c.result);
    QueryPacer pacer;
    pacer.setSettlementConfirmed(true);
    pacer.setFirstPositionsAnswered(true);
    pacer.queueMarginRate("ag2606");
    auto pick = pacer.tick(kStart);
    ASSERT_TRUE(pick.has_value());
    EXPECT_EQ(pick->instrument, "ag2606");
    pacer.sent(*pick, c.result, kStart);
    // Nothing waits: a refused query is not an outstanding one.
    EXPECT_FALSE(pacer.waiting());
    EXPECT_EQ(pacer.pending(TradeQuery::MarginRate), c.retried);
    EXPECT_FALSE(pacer.tick(kStart + 1).has_value());  // still less than 2 s
    pick = pacer.tick(kStart + 2);
    EXPECT_EQ(pick.has_value(), c.retried);
    if (pick) {
      EXPECT_EQ(pick->instrument, "ag2606");
    }
  }
}

TEST(QueryPacerTest, AnEmptyMarginQueueLetsTheNextQueryGoInTheSameTick) {
  QueryPacer pacer;
  pacer.setSettlementConfirmed(true);
  pacer.setFirstPositionsAnswered(true);
  pacer.setPending(TradeQuery::MarginRate);  // pending, but nothing queued
  pacer.setPending(TradeQuery::Notice);
  auto pick = pacer.tick(kStart);
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(pick->query, TradeQuery::Notice);
  EXPECT_FALSE(pacer.pending(TradeQuery::MarginRate));
}

}  // namespace
}  // namespace qz
