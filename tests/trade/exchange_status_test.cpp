// The exchange session status table: groups, texts, and which reports change a group's status.
#include "trade/exchange_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/china_time.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

// For CFFEX the instrument prefix picks the group (T and TF for bonds, IF and IM for index, IO and
// MO for options); an unknown exchange code or 0 gives no group.
TEST(ExchangeStatusTest, GroupsFollowTheExchangeAndForFinancialFuturesTheInstrument) {
  struct Case {
    char exchange;
    const char* id;
    int group;  // -1: none
  };
  const Case cases[] = {
      {kExchangeShfe, "rb2605", kGroupShfe},         {kExchangeDce, "m2605", kGroupDce},
      {kExchangeCzce, "SR605", kGroupCzce},          {kExchangeIne, "sc2606", kGroupIne},
      {kExchangeCffex, "T2606", kGroupCffexBond},    {kExchangeCffex, "TF2606", kGroupCffexBond},
      {kExchangeCffex, "IF2606", kGroupCffexIndex},  {kExchangeCffex, "IM2606", kGroupCffexIndex},
      {kExchangeCffex, "IO2606-C-4000", kGroupCffexOption}, {kExchangeCffex, "MO2606-C-6000", kGroupCffexOption},
      {'4', "x", -1},                                 {0, "rb2605", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // No group comes back as an empty optional, shown as -1.
    const std::optional<int> g = exchangeGroupOf(c.exchange, c.id);
    EXPECT_EQ(g.value_or(-1), c.group);
  }
  EXPECT_EQ(systemExchangeOf("SHFE"), kExchangeShfe);
  EXPECT_EQ(systemExchangeOf("DCE"), kExchangeDce);
  EXPECT_EQ(systemExchangeOf("CZCE"), kExchangeCzce);
  EXPECT_EQ(systemExchangeOf("INE"), kExchangeIne);
  EXPECT_EQ(systemExchangeOf("CFFEX"), kExchangeCffex);
  // An exchange name outside the five maps to 0.
  EXPECT_EQ(systemExchangeOf("GFEX"), 0);
}

TEST(ExchangeStatusTest, InstrumentStatusesMapToStatusCodes) {
  const std::vector<std::pair<char, int>> cases = {{'0', 9}, {'1', 9}, {'2', 8}, {'3', 4},
                                                   {'4', 0}, {'5', 5}, {'6', 11}, {'x', 0}};
  // An unknown code such as 'x' gives the same result as '4'.
  for (const auto& [in, out] : cases) EXPECT_EQ(statusOfInstrumentStatus(in), out) << in;
}

// Unix seconds of 2026-03-05 at `hh:mm:ss` China time.
int64_t at(int hh, int mm, int ss = 0) { return fromChinaTime(2026, 3, 5, hh, mm, ss); }

// The steps share one table and run in order, so each verdict depends on what earlier steps
// stored, including changedAt.
TEST(ExchangeStatusTest, ChangeRulesOfTimeAndSource) {
  using Source = ExchangeStatusTable::Source;
  struct Step {
    const char* name;
    int group;
    int status;
    Source source;
    int64_t time;
    bool stored;
  };
  // Worked trace for SHFE: the opening stored at 01:00 makes 09:00 a repeat; the break at 10:15:00
  // is stored, QuoteStore is refused 19 s later and accepted at 20 s (changedAt becomes 10:15:20),
  // then a change 9 s after that opening is refused and one at 10 s is accepted.
  const Step steps[] = {
      {"group out of range", 7, kStatusOpen, Source::Broker, at(9, 0), false},
      {"closed at night is not trusted", kGroupShfe, kStatusSegmentClosed, Source::Broker, at(4, 59), false},
      {"but an opening counts at night", kGroupShfe, kStatusOpen, Source::Broker, at(1, 0), true},
      {"unchanged", kGroupShfe, kStatusOpen, Source::Broker, at(9, 0), false},
      {"break", kGroupShfe, kStatusSegmentClosed, Source::Broker, at(10, 15), true},
      {"quote store 19 s after the change", kGroupShfe, kStatusOpen, Source::QuoteStore, at(10, 15, 19), false},
      {"quote store 20 s after", kGroupShfe, kStatusOpen, Source::QuoteStore, at(10, 15, 20), true},
      {"9 s after an opening", kGroupShfe, kStatusSegmentClosed, Source::Broker, at(10, 15, 29), false},
      {"10 s after an opening", kGroupShfe, kStatusSegmentClosed, Source::Gateway, at(10, 15, 30), true},
      {"closing after 21", kGroupDce, kStatusClosed, Source::Broker, at(22, 0), false},
      {"hour 21 is inside", kGroupDce, kStatusSegmentClosed, Source::Broker, at(21, 59), true},
      {"soon after a change that is no opening", kGroupDce, kStatusAuctionEnded, Source::Broker, at(21, 59, 5), true},
  };
  ExchangeStatusTable table;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Captured so that a refused step can be checked to leave the status untouched.
    const int before = table.status(s.group);
    EXPECT_EQ(table.apply({s.group, s.status, s.source}, s.time), s.stored);
    if (s.stored) {
      EXPECT_EQ(table.status(s.group), s.status);
      // changedAt is the time passed to apply, not a clock reading.
      EXPECT_EQ(table.changedAt(s.group), s.time);
    } else {
      EXPECT_EQ(table.status(s.group), before);
    }
  }
}

// EnterTime is compared with the time of day of `now`: 09:00:00 passes at 09:01:00 but not at
// 09:01:01, and 23:59:30 passes at 00:00:20 across midnight (50 s).
TEST(ExchangeStatusTest, BrokerReportsFarFromTheTimeOfDayAreOld) {
  CThostFtdcInstrumentStatusField f{};
  setText(f.ExchangeID, "SHFE");
  setText(f.InstrumentID, "rb");
  // Per the checks below, this code yields kStatusOpen for the SHFE group.
  f.InstrumentStatus = '2';
  struct Case {
    const char* enter;
    int64_t now;
    bool taken;
  };
  const Case cases[] = {
      {"09:00:00", at(9, 1, 0), true},     {"09:00:00", at(9, 1, 1), false}, {"09:00:00", at(8, 59, 0), true},
      {"23:59:30", at(0, 0, 20), true},    {"bad", at(9, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enter);
    setText(f.EnterTime, c.enter);
    const auto change = ExchangeStatusTable::changeOf(f, c.now);
    EXPECT_EQ(change.has_value(), c.taken);
    if (change) {
      EXPECT_EQ(change->group, kGroupShfe);
      EXPECT_EQ(change->status, kStatusOpen);
    }
  }
  setText(f.EnterTime, "09:00:00");
  // GFEX has no group, so even a fresh report gives no change.
  setText(f.ExchangeID, "GFEX");
  EXPECT_FALSE(ExchangeStatusTable::changeOf(f, at(9, 0)).has_value());
}

TEST(ExchangeStatusTest, LogTextNamesTheGroupAndTheQuoteStore) {
  using Source = ExchangeStatusTable::Source;
  // The text is the group name followed by the status text; a QuoteStore source adds a further
  // suffix, and Gateway adds nothing.
  EXPECT_EQ(ExchangeStatusTable::logText({kGroupShfe, kStatusAuctionOrdering, Source::Broker}), "上期所 集合竞价报单开始");
  EXPECT_EQ(ExchangeStatusTable::logText({kGroupCffexBond, kStatusOpen, Source::QuoteStore}), "中金所TF等 节开盘 行情已变化!");
  EXPECT_EQ(ExchangeStatusTable::logText({kGroupIne, kStatusClosed, Source::Gateway}), "沪能源 收市");
  EXPECT_STREQ(exchangeStatusText(kStatusInitialising), "初始化");
  EXPECT_STREQ(exchangeStatusText(kStatusAuctionEnded), "集合竞价报单结束");
  EXPECT_STREQ(exchangeStatusText(kStatusSegmentClosed), "节收盘");
}

}  // namespace
}  // namespace qz::test
