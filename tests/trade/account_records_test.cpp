// The account's simple record keeper: whole position answers only, the latest funds, the
// investor name and the set of exchanges with a trading code.
#include "trade/account_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gbk_text.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

CThostFtdcInvestorPositionField position(const std::string& instrument, int32_t lots) {
  CThostFtdcInvestorPositionField p{};
  setText(p.InstrumentID, instrument);
  p.Position = lots;
  return p;
}

std::vector<std::string> instruments(const AccountRecords& records) {
  std::vector<std::string> out;
  for (const auto& p : records.positions()) out.emplace_back(p.InstrumentID);
  return out;
}

TEST(AccountRecordsTest, APositionAnswerReplacesTheListOnlyWhenItIsComplete) {
  AccountRecords records;
  const auto cu = position("cu2601", 2);
  const auto rb = position("rb2605", 1);
  records.onPosition(&cu, false);
  EXPECT_TRUE(records.positions().empty());  // half an answer is not shown
  records.onPosition(&rb, true);
  EXPECT_EQ(instruments(records), (std::vector<std::string>{"cu2601", "rb2605"}));

  // A new answer in progress leaves the last complete one in place.
  const auto ag = position("ag2606", 5);
  records.onPosition(&ag, false);
  EXPECT_EQ(instruments(records), (std::vector<std::string>{"cu2601", "rb2605"}));
  records.onPosition(nullptr, true);
  EXPECT_EQ(instruments(records), (std::vector<std::string>{"ag2606"}));

  // An empty answer empties the list.
  records.onPosition(nullptr, true);
  EXPECT_TRUE(records.positions().empty());
}

TEST(AccountRecordsTest, KeepsTheLatestFundsTheInvestorAndTheTradingExchanges) {
  AccountRecords records;
  EXPECT_FALSE(records.funds().has_value());
  CThostFtdcTradingAccountField funds{};
  funds.Balance = 10;
  records.onFunds(funds);
  funds.Balance = 20;
  records.onFunds(funds);
  EXPECT_EQ(records.funds()->Balance, 20);

  CThostFtdcInvestorField investor{};
  setText(investor.InvestorName, utf8ToGbk("模拟客户"));
  records.onInvestor(investor);
  EXPECT_EQ(records.investorName(), "模拟客户");

  CThostFtdcTradingCodeField code{};
  bool first = true;
  for (const char* exchange : {"SHFE", "SHFE", "NOPE", "DCE", "CZCE", "INE", "CFFEX"}) {
    setText(code.ExchangeID, exchange);
    records.onTradingCode(code, first);
    first = false;
  }
  EXPECT_EQ(records.exchanges(), "01235");
  // A new answer starts the set again.
  setText(code.ExchangeID, "DCE");
  records.onTradingCode(code, true);
  EXPECT_EQ(records.exchanges(), "1");
}

}  // namespace
}  // namespace qz::test
