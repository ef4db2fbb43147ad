// Money at the broker: margin, commission, close and position profit worked by hand, the
// trade-date roll, transfers, logins and the instrument status of the exchange groups.
#include <gtest/gtest.h>

#include "broker_fixture.h"
#include "platform/gbk_text.h"

namespace qz {
namespace {

using namespace broker;

class BrokerMoneyTest : public BrokerFixture {
 protected:
  // Every test here starts from the default options; those that need others rebuild the engine.
  void SetUp() override { makeEngine(); }
};

// Copper on SHFE: 5 tonnes a lot, margin 10% of the pre-settlement, commission 0.005% of the
// value to open and 0.01% to close today's lots.
TEST_F(BrokerMoneyTest, MarginCommissionAndProfitOfACopperDay) {
  const double p = preSettlement("cu");
  setQuote("cu", p + 90, p + 100, p + 100, 100);
  ASSERT_EQ(insert(order("cu", kBuy, kOpen, p + 100, 2)).order.status, kAllTraded);
  // Two lots at p + 100, 5 tonnes each, at 0.005%; if p + 100 were 70,000 this would be 35 yuan.
  // The tolerances allow for rounding to the cent.
  const double openFee = 2 * 0.00005 * (p + 100) * 5;
  setQuote("cu", p + 290, p + 300, p + 300, 120);
  BrokerFunds f = funds();
  EXPECT_NEAR(f.commission, openFee, 0.006);
  EXPECT_NEAR(f.currMargin, 2 * p * 5 * 0.1, 0.006);
  // Last went from p + 100 to p + 300: 200 yuan × 2 lots × 5 tonnes = 2,000 yuan of floating
  // profit, which the balance includes.
  EXPECT_NEAR(f.positionProfit, 200 * 2 * 5, 0.006);
  EXPECT_NEAR(f.balance, 1000000 + 2000 - openFee, 0.011);
  EXPECT_NEAR(f.available, f.balance - f.currMargin, 0.011);
  EXPECT_NEAR(f.withdrawQuota, f.available - 2000, 0.011);  // floating profit cannot be taken out

  // Close one of today's lots at the bid.
  ASSERT_EQ(insert(order("cu", kSell, kCloseToday, p + 290, 1)).order.status, kAllTraded);
  // One lot closed at the bid p + 290 at 0.01%; it made (p + 290) − (p + 100) = 190 yuan a tonne,
  // 950 on the lot.
  const double closeFee = 1 * 0.0001 * (p + 290) * 5;
  f = funds();
  EXPECT_NEAR(f.closeProfit, 190 * 5, 0.006);
  EXPECT_NEAR(f.commission, openFee + closeFee, 0.011);
  // The lot still held is marked at last p + 300, so 200 × 5 = 1,000, and the margin halves to one
  // lot's.
  EXPECT_NEAR(f.positionProfit, 200 * 5, 0.006);
  EXPECT_NEAR(f.currMargin, p * 5 * 0.1, 0.006);
  const BrokerTrade& t = events.tradeReturns.back();
  EXPECT_NEAR(t.closeProfit, 950, 0.006);
  EXPECT_EQ(t.offset, kCloseToday);
  const std::vector<BrokerPosition> positions = engine->positions(account, idOf("cu"));
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].position, 1);
  // Both costs are still the open price of the lot that is left, because it is a today position.
  EXPECT_NEAR(positions[0].openCost, (p + 100) * 5, 0.006);
  EXPECT_NEAR(positions[0].positionCost, (p + 100) * 5, 0.006);
}

TEST_F(BrokerMoneyTest, TheRollSettlesAtTheSettlementPriceAndMarksYesterdayToIt) {
  const double p = preSettlement("cu");
  // 2 lots are bought at p + 10, and a buy at p − 200 rests below the market.
  setQuote("cu", p, p + 10, p + 10, 100);
  ASSERT_EQ(insert(order("cu", kBuy, kOpen, p + 10, 2)).order.status, kAllTraded);
  const BrokerInsertResult resting = insert(order("cu", kBuy, kOpen, p - 200, 1));
  ASSERT_EQ(resting.order.status, kNoTradeQueueing);
  // The day settles at p + 50 (the average the quote carries).
  setQuote("cu", p + 40, p + 50, p + 50, 140);
  step();
  const double balanceAtSettlement = funds().balance;
  // Settling at p + 50 gains (p + 50) − (p + 10) = 40 yuan a tonne, so 40 × 2 × 5 = 400 over the
  // starting million less fees.
  EXPECT_NEAR(balanceAtSettlement - (1000000 - funds().commission), 40 * 2 * 5, 0.011);
  events.clear();
  engine->rollTradingDay(20250115);
  // The resting order expired before the new day was announced.
  ASSERT_GE(events.lines.size(), 2u);
  // The first line after the roll is an order return; the day line comes after it.
  EXPECT_EQ(events.lines[0].rfind("order 5", 0), 0u) << events.lines[0];
  EXPECT_EQ(events.only("day"), std::vector<std::string>{"day 20250115"});
  EXPECT_EQ(engine->tradingDay(), 20250115);

  const BrokerFunds f = funds();
  EXPECT_NEAR(f.preBalance, balanceAtSettlement, 0.011);
  EXPECT_EQ(f.commission, 0);
  EXPECT_EQ(f.closeProfit, 0);
  EXPECT_EQ(f.frozenMargin, 0);
  EXPECT_NEAR(f.positionProfit, 0, 0.006);  // marked to p + 50, the last price
  const std::vector<BrokerPosition> positions = engine->positions(account, idOf("cu"));
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].positionDate, kHistoryPosition);
  EXPECT_EQ(positions[0].position, 2);
  EXPECT_EQ(positions[0].ydPosition, 2);
  EXPECT_DOUBLE_EQ(positions[0].preSettlementPrice, p + 50);
  EXPECT_NEAR(positions[0].openCost, (p + 10) * 2 * 5, 0.006);
  EXPECT_TRUE(engine->orders(account).empty());
  EXPECT_TRUE(engine->trades(account).empty());

  // Yesterday's lots close against the settlement, not the open price.
  setQuote("cu", p + 80, p + 90, p + 80, 150);
  ASSERT_EQ(insert(order("cu", kSell, kClose, p + 80, 2)).order.status, kAllTraded);
  // Closing at p + 80 against yesterday's settlement p + 50, not the open p + 10: 30 × 2 × 5 =
  // 300.
  EXPECT_NEAR(funds().closeProfit, 30 * 2 * 5, 0.006);

  // The statement of the day before names the fill and the position.
  const std::string statement = engine->settlementText(account);
  // With no day given, settlementText returns the statement of the day before, 20250114 here; a
  // day it has no statement for gives an empty string.
  EXPECT_EQ(statement, engine->settlementText(account, 20250114));
  EXPECT_NE(statement.find("20250114"), std::string::npos);
  EXPECT_NE(statement.find(idOf("cu")), std::string::npos);
  EXPECT_NE(statement.find("交易结算单"), std::string::npos);
  EXPECT_NE(statement.find("共1笔"), std::string::npos);
  EXPECT_TRUE(engine->settlementText(account, 20250110).empty());
  // The front cuts the text into records at line ends: every line stays short in GBK.
  size_t start = 0, lines = 0;
  while (start < statement.size()) {
    const size_t end = statement.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the last line ends too";
    EXPECT_LE(utf8ToGbk(statement.substr(start, end - start)).size(), 100u) << statement.substr(start, end - start);
    start = end + 2;
    ++lines;
  }
  EXPECT_GT(lines, 15u);
}

TEST_F(BrokerMoneyTest, TransfersMoveMoneyAndAreRefusedBeyondWhatIsThere) {
  // An open broker's account takes its first login's password, which is its funds password too.
  ASSERT_FALSE(engine->login("", account, "secret"));
  // The first bank account supplies the ids and the starting bank balance.
  const BrokerBankAccount bank = engine->bankAccounts(account).at(0);
  BrokerTransferRequest request;
  request.account = account;
  request.bankId = bank.bankId;
  request.bankAccount = bank.bankAccount;
  struct Case {
    const char* name;
    bool toFutures;
    double amount;
    std::string password;
    int error;
  };
  // Worked numbers: after 20,000 in, the balance is 1,020,000, so taking out 1,020,000.01 is a
  // cent too much; after 5,000 out it is 1,015,000 and the bank is down 15,000.
  const Case cases[] = {
      {"wrong funds password", true, 100, "nope", 122},
      {"no amount", true, 0, "secret", 124},
      {"more than the bank holds", true, bank.balance + 1, "secret", 120},
      {"into futures", true, 20000, "secret", 0},
      {"more than can be withdrawn", false, 1020000.01, "secret", 121},
      {"back to the bank", false, 5000, "secret", 0},
  };
  for (const Case& c : cases) {
    request.fundsPassword = c.password;
    request.amount = c.amount;
    events.clear();
    EXPECT_EQ(engine->transfer(request, c.toFutures).id, c.error) << c.name;
    // Only a transfer that succeeds raises an event.
    EXPECT_EQ(events.only("transfer").size(), c.error == 0 ? 1u : 0u) << c.name;
  }
  const BrokerFunds f = funds();
  EXPECT_DOUBLE_EQ(f.deposit, 20000);
  EXPECT_DOUBLE_EQ(f.withdraw, 5000);
  EXPECT_DOUBLE_EQ(f.balance, 1015000);
  EXPECT_DOUBLE_EQ(engine->bankAccounts(account).at(0).balance, bank.balance - 15000);
  EXPECT_EQ(engine->transfers(account).size(), 2u);
}

TEST_F(BrokerMoneyTest, ListedAccountsLogInWithTheirPasswordAndState) {
  BrokerEngineOptions o = options();
  o.accountsListed = true;
  // Two listed accounts with password pw and 50,000; the third field matches the first argument
  // given to login and authenticate, and 1002 also has AUTH and 140.
  o.accounts = {{"1001", "pw", "4500", 50000, "", 0}, {"1002", "pw", "4500", 50000, "AUTH", 140}};
  makeEngine(o);
  EXPECT_FALSE(engine->login("4500", "1001", "pw"));
  EXPECT_EQ(engine->login("4500", "1001", "bad").id, 3);
  EXPECT_EQ(engine->login("4500", "9999", "pw").id, 3);
  // A wrong authentication code gets 63, and the right one succeeds; after it, 1002's login
  // returns 140 even with the right password.
  EXPECT_EQ(engine->authenticate("4500", "1002", "WRONG").id, 63);
  EXPECT_FALSE(engine->authenticate("4500", "1002", "AUTH"));
  EXPECT_EQ(engine->login("4500", "1002", "pw").id, 140);
  EXPECT_EQ(engine->changeUserPassword("1002", "bad", "new").id, 14);
  // Only the current password changes it, and the new one then logs in.
  EXPECT_FALSE(engine->changeUserPassword("1002", "pw", "new"));
  EXPECT_FALSE(engine->login("4500", "1002", "new"));
  EXPECT_DOUBLE_EQ(engine->funds("1002")->balance, 50000);
  // An unlisted account does not trade.
  account = "9999";
  EXPECT_EQ(insert(order("cu", kBuy, kOpen, preSettlement("cu"), 1)).error.id, 13);
}

TEST_F(BrokerMoneyTest, GroupStatusesFollowTheSessions) {
  struct Case {
    int hour, minute, second;
    char shfe;
    char cffexIndex;
  };
  // Each row is a China-time moment on the Tuesday with the SHFE group's status and the IF
  // group's; e.g. at 09:26 SHFE is continuous while IF is in its auction ordering phase.
  const Case cases[] = {
      {8, 50, 0, kClosed, kClosed},         {8, 56, 0, kAuctionOrdering, kClosed},
      {8, 59, 30, kAuctionMatch, kClosed},   {9, 0, 0, kContinuous, kClosed},
      {9, 26, 0, kContinuous, kAuctionOrdering}, {10, 20, 0, kNoTrading, kContinuous},
      {12, 0, 0, kNoTrading, kNoTrading},    {15, 5, 0, kClosed, kClosed},
      {20, 56, 0, kAuctionOrdering, kClosed}, {21, 30, 0, kContinuous, kClosed},
  };
  for (const Case& c : cases) {
    clock.setUnixSeconds(fromChinaTime(2025, 1, 14, c.hour, c.minute, c.second));
    // Built anew at each time with alwaysOpen false, so the statuses come from the session
    // schedule at that moment.
    makeEngine(options(false));
    const std::vector<BrokerInstrumentStatus> s = engine->instrumentStatuses();
    // Six groups, with SHFE first and IF fifth.
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].exchangeId, "SHFE");
    EXPECT_EQ(s[0].status, c.shfe) << c.hour << ":" << c.minute;
    EXPECT_EQ(s[4].instrumentId, "IF");
    EXPECT_EQ(s[4].status, c.cffexIndex) << c.hour << ":" << c.minute;
  }
}

TEST_F(BrokerMoneyTest, AStatusSetByHandStandsUntilTheScheduleMoves) {
  clock.setUnixSeconds(fromChinaTime(2025, 1, 14, 9, 10));
  makeEngine(options(false));
  events.clear();
  // An unknown group is refused and raises no event.
  EXPECT_FALSE(engine->setInstrumentStatus("XX", kClosed));
  ASSERT_TRUE(engine->setInstrumentStatus("SHFE", kNoTrading));
  EXPECT_EQ(events.only("status"), std::vector<std::string>{"status SHFE 1"});
  const double p = preSettlement("cu");
  setQuote("cu", p, p + 10, p, 100);
  // While SHFE is held at no trading, a copper order is refused with 75.
  EXPECT_EQ(insert(order("cu", kBuy, kOpen, p + 10, 1)).error.id, 75);
  clock.advanceMs(120000);  // 09:12: still continuous by the schedule, so the hand's status stays
  step();
  EXPECT_EQ(engine->instrumentStatuses()[0].status, kNoTrading);
  clock.setUnixSeconds(fromChinaTime(2025, 1, 14, 10, 16));  // the break: the schedule moves on
  step();
  EXPECT_EQ(engine->instrumentStatuses()[0].status, kNoTrading);
  clock.setUnixSeconds(fromChinaTime(2025, 1, 14, 10, 31));
  step();
  // At 10:31 the schedule moves to continuous and replaces the hand's status.
  EXPECT_EQ(engine->instrumentStatuses()[0].status, kContinuous);
}

TEST_F(BrokerMoneyTest, ADeclaredExerciseIsCarriedOutAtTheRoll) {
  const auto& futures = market.universe().futures();
  uint32_t option = 0;
  while (futures[option].role != FuturesRole::Option) ++option;
  // The search above has no bound, so the universe must list at least one option. Premium and tick
  // come out of the scaled integers the same way as for futures.
  const double scale = std::pow(10.0, futures[option].decimals);
  const double premium = futures[option].previousSettlement / scale;
  const double step = futures[option].tick / scale;
  SimQuote& q = market.quoteForTest(InstrumentRef{true, option});
  const auto scaled = [&](double p) { return static_cast<uint32_t>(std::llround(p * scale)); };
  q.field[push::kBid1] = scaled(premium);
  q.field[push::kAsk1] = scaled(premium + step);
  q.field[push::kLast] = q.field[push::kAverage] = scaled(premium);
  q.field[push::kVolume] = 10;
  // Built from a copper order for its account and reference, then pointed at the option.
  BrokerOrderInsert buy = order("cu", kBuy, kOpen, premium + step, 2);
  buy.instrumentId = futures[option].id;
  ASSERT_EQ(insert(buy).order.status, kAllTraded);
  // The full premium leaves the account as cash: buy price × 2 lots × multiplier.
  const double paid = (premium + step) * 2 * futures[option].multiplier;
  EXPECT_NEAR(funds().cashIn, -paid, 0.006);
  EXPECT_EQ(funds().currMargin, 0);  // a bought option needs no margin

  BrokerExecOrderInsert x;
  x.account = account;
  x.instrumentId = futures[option].id;
  x.volume = 1;
  BrokerExecOrder result;
  ASSERT_FALSE(engine->insertExecOrder(x, &result));
  EXPECT_EQ(result.execResult, kExecWaiting);
  // Two lots were bought and one is declared, so only one is free.
  x.volume = 2;  // one lot is declared already
  ASSERT_FALSE(engine->insertExecOrder(x, &result));
  EXPECT_EQ(result.execResult, kExecNoPosition);

  const double before = funds().balance;
  events.clear();
  engine->rollTradingDay(20250115);
  EXPECT_EQ(events.only("exec"), std::vector<std::string>{"exec 0"});
  const std::vector<BrokerPosition> left = engine->positions(account, futures[option].id);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].position, 1);
  // The exercised lot is paid its settlement value.
  EXPECT_NEAR(funds().preBalance, before + premium * futures[option].multiplier, 0.011);
}

TEST_F(BrokerMoneyTest, ExerciseNeedsTheOptionPosition) {
  // The first option listed, bought before it is declared.
  const auto& futures = market.universe().futures();
  size_t option = 0;
  while (futures[option].role != FuturesRole::Option) ++option;
  BrokerExecOrderInsert x;
  x.account = account;
  x.instrumentId = futures[option].id;
  x.volume = 1;
  BrokerExecOrder result;
  // No lot of the option is held, so the call returns without error but with kExecNoPosition.
  ASSERT_FALSE(engine->insertExecOrder(x, &result));
  EXPECT_EQ(result.execResult, kExecNoPosition);
  x.instrumentId = idOf("cu");
  // A futures contract cannot be exercised, so the call gets 16.
  EXPECT_EQ(engine->insertExecOrder(x, &result).id, 16);
  // A request that is no longer waiting cannot be cancelled.
  BrokerRequestAction cancel;
  cancel.account = account;
  cancel.sysId = result.execOrderSysId;
  // result still carries the system id of the request answered with no position; that request is
  // not waiting, so the cancel is refused with 26.
  EXPECT_EQ(engine->cancelExecOrder(cancel).id, 26);
}

// A self-close request is cancelled once, by its system id or by its reference within its own
// front and session, and only by its own account.
TEST_F(BrokerMoneyTest, SelfCloseRequestsAreCancelledOnceByIdOrReference) {
  const auto& futures = market.universe().futures();
  size_t option = 0;
  while (futures[option].role != FuturesRole::Option) ++option;
  BrokerSelfCloseInsert insert;
  insert.account = account;
  insert.instrumentId = futures[option].id;
  insert.optionSelfCloseRef = "7";
  insert.frontId = 1;
  insert.sessionId = 2;
  insert.volume = 1;
  BrokerSelfClose first;
  BrokerSelfClose second;
  // Two requests in front 1, session 2, with references 7 and 8.
  ASSERT_FALSE(engine->insertSelfClose(insert, &first));
  insert.optionSelfCloseRef = "8";
  ASSERT_FALSE(engine->insertSelfClose(insert, &second));

  BrokerRequestAction byRef;
  byRef.account = account;
  byRef.ref = "7";
  byRef.frontId = 1;
  byRef.sessionId = 3;  // another session's reference 7
  // Reference 7 from session 3 belongs to another session and matches nothing, so the call gets
  // 25.
  EXPECT_EQ(engine->cancelSelfClose(byRef).id, 25);
  byRef.sessionId = 2;
  BrokerRequestAction other = byRef;
  other.account = account + "9";
  EXPECT_EQ(engine->cancelSelfClose(other).id, 25);
  // The right account, front, session and reference cancel it once; a second try gets 26.
  EXPECT_EQ(engine->cancelSelfClose(byRef).id, 0);
  EXPECT_EQ(engine->cancelSelfClose(byRef).id, 26);

  BrokerRequestAction byId;
  byId.account = account;
  byId.sysId = second.optionSelfCloseSysId;
  // Cancelling by system id works the same way for the second request.
  EXPECT_EQ(engine->cancelSelfClose(byId).id, 0);
  EXPECT_EQ(engine->cancelSelfClose(byId).id, 26);
}

}  // namespace
}  // namespace qz
