// The funds of an account: dynamic equity, both risk formulas, the US-dollar block and its text.
#include "trade/fund_record.h"

#include <gtest/gtest.h>

#include <string>

#include "trade/account_records.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

// Builds an otherwise zeroed account answer. The premium argument goes into CashIn, and every
// field the tests do not name stays zero.
CThostFtdcTradingAccountField funds(double preBalance, double deposit, double withdraw, double closeProfit,
                                    double positionProfit, double premium, double commission) {
  CThostFtdcTradingAccountField f{};
  f.PreBalance = preBalance;
  f.Deposit = deposit;
  f.Withdraw = withdraw;
  f.CloseProfit = closeProfit;
  f.PositionProfit = positionProfit;
  f.CashIn = premium;
  f.Commission = commission;
  return f;
}

TEST(FundRecordTest, DynamicEquityAddsDepositsProfitsAndPremiumAndTakesCommission) {
  struct Case {
    CThostFtdcTradingAccountField funds;
    double equity;
  } cases[] = {
      {funds(1000, 50, 0, 20, -30, 0, 2), 1038},
      {funds(1000, 50, 80, 20, -30, 0, 2), 958},
      {funds(1000, 0, 0, 0, 0, 12.5, 0), 1012.5},  // the premium flow counts
      {funds(0, 0, 0, 0, 0, -40, 1), -41},
  };
  // Equity is pre-balance plus deposit, minus withdraw, plus close and position profit, plus
  // premium, minus commission. For example 1000 + 50 - 0 + 20 - 30 + 0 - 2 = 1038, and with 80
  // withdrawn it is 958. The last case keeps a negative result: 0 - 40 - 1 = -41.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(dynamicEquity(c.funds), c.equity);
    // FundRecord::from must agree with dynamicEquity. Its netDeposit is deposit minus withdraw,
    // for example 50 - 80 = -30 in the second case.
    const FundRecord r = FundRecord::from(c.funds, kRiskMarginOverEquity);
    EXPECT_DOUBLE_EQ(r.equity, c.equity);
    EXPECT_DOUBLE_EQ(r.netDeposit, c.funds.Deposit - c.funds.Withdraw);
  }
}

TEST(FundRecordTest, PremiumFlowIsTheFieldAfterCurrMargin) {
  CThostFtdcTradingAccountField f{};
  const double flow = 77.25;
  // The value is written into the bytes right after CurrMargin rather than through a field name,
  // so premiumFlow is pinned to that position in the struct's layout.
  std::memcpy(reinterpret_cast<char*>(&f) + offsetof(CThostFtdcTradingAccountField, CurrMargin) + sizeof(double), &flow,
              sizeof flow);
  EXPECT_DOUBLE_EQ(FundRecord::from(f, 0).premiumFlow, 77.25);
}

// Margin over equity is margin / equity × 100, so 250 / 1000 gives 25. With equity 0 it shows 999
// once margin reaches 2, and 0 below that (1.99 gives 0). Equity over margin is equity / margin,
// so 1000 / 250 gives 4. It is 10 whenever margin is 0, even with equity 0.
TEST(FundRecordTest, RiskDegreeByBothFormulasWithTheirZeroRules) {
  struct Case {
    int formula;
    double equity, margin;
    float risk;
  } cases[] = {
      {kRiskMarginOverEquity, 0, 50000, 999.0f},
      {kRiskMarginOverEquity, 0, 2, 999.0f},
      {kRiskMarginOverEquity, 0, 1.99, 0.0f},
      {kRiskMarginOverEquity, 0, 0, 0.0f},
      {kRiskMarginOverEquity, 1000, 250, 25.0f},
      {kRiskMarginOverEquity, 3, 1, static_cast<float>(1.0 / 3.0 * 100.0)},
      {kRiskEquityOverMargin, 1000, 0, 10.0f},
      {kRiskEquityOverMargin, 0, 0, 10.0f},
      {kRiskEquityOverMargin, 1000, 250, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.formula << " " << c.equity << " " << c.margin);
    // Floats are compared exactly, so the 1/3 case is expected as the double quotient narrowed to
    // float.
    EXPECT_EQ(riskDegree(c.equity, c.margin, c.formula), c.risk);
  }
}

TEST(FundRecordTest, RiskWeighsCurrentAndDeliveryMarginAndFollowsTheSetting) {
  CThostFtdcTradingAccountField f = funds(1000, 0, 0, 0, 0, 0, 0);
  f.CurrMargin = 150;
  f.DeliveryMargin = 50;
  // Margin here is current plus delivery margin: (150 + 50) / 1000 × 100 = 20.
  FundRecord r = FundRecord::from(f, kRiskMarginOverEquity);
  EXPECT_EQ(r.risk, 20.0f);
  // Switching the formula recomputes risk on the stored record without a new answer: 1000 / 200 =
  // 5.
  r.setRiskFormula(kRiskEquityOverMargin);
  EXPECT_EQ(r.risk, 5.0f);

  // Equity 0 with the margin only in delivery margin still shows 999.
  CThostFtdcTradingAccountField closed{};
  closed.DeliveryMargin = 5;
  // Equity is 0 and the delivery margin of 5 is at least 2, so 999 shows even though CurrMargin is
  // 0.
  EXPECT_EQ(FundRecord::from(closed, kRiskMarginOverEquity).risk, 999.0f);
}

// A US-dollar answer with a different value in each field, so each can be found in the block's
// text. Available has three decimals to show the rounding.
CThostFtdcTradingAccountField usdFunds() {
  CThostFtdcTradingAccountField f{};
  setText(f.CurrencyID, "USD");
  f.PreDeposit = 1000;
  f.PreFundMortgageOut = 1.5;
  f.FundMortgageOut = 2.25;
  f.Deposit = 300;
  f.Withdraw = 40;
  f.Available = 1234567.891;
  f.WithdrawQuota = 99;
  f.PreFundMortgageIn = -3;
  f.FundMortgageIn = 4;
  f.FundMortgageAvailable = 5;
  f.MortgageableFund = 6;
  return f;
}

TEST(FundRecordTest, UsDollarBlockText) {
  // Each amount prints with two decimals, right-aligned in a fixed width. Pairs on one line are
  // split by a tab and every line ends in CRLF. 1234567.891 becomes 1234567.89 and -3 becomes
  // -3.00.
  EXPECT_EQ(UsdFundBlock::from(usdFunds()).text(),
            "\t\t\t\t\t\t美元帐户  币种：美元\r\n"
            "上次存款         1000.00\r\n"
            "上次货币质出            1.50\t货币质出            2.25\r\n"
            "今日入金          300.00\t今日出金           40.00\r\n"
            "可用资金      1234567.89\t可取资金           99.00\r\n"
            "上次货币质入           -3.00\t货币质入            4.00\r\n"
            "货币质押余额            5.00\t可质押货币额            6.00\r\n");
}

TEST(FundRecordTest, AUsDollarAnswerFillsTheBlockAndLeavesTheAccountsFunds) {
  AccountRecords records;
  CThostFtdcTradingAccountField cny = funds(1000, 50, 0, 20, -30, 0, 2);
  cny.CurrMargin = 519;
  setText(cny.CurrencyID, "CNY");
  // The CNY answer comes first and sets the account's funds; the USD answer after it must not
  // replace them.
  records.onFunds(cny);
  records.onFunds(usdFunds());
  ASSERT_TRUE(records.fundRecord().has_value());
  EXPECT_DOUBLE_EQ(records.fundRecord()->equity, 1038);
  // Margin over equity: 519 / 1038 × 100 = 50.
  EXPECT_EQ(records.fundRecord()->risk, 50.0f);
  ASSERT_TRUE(records.usdBlock().has_value());
  EXPECT_DOUBLE_EQ(records.usdBlock()->available, 1234567.891);
  // funds() still returns the CNY answer, whose PreBalance is 1000.
  EXPECT_DOUBLE_EQ(records.funds()->PreBalance, 1000);

  // The setting changes: the stored funds show the other formula at once.
  records.setRiskFormula(kRiskEquityOverMargin);
  // Equity over margin: 1038 / 519 = 2, narrowed to float.
  EXPECT_EQ(records.fundRecord()->risk, static_cast<float>(1038.0 / 519.0));
}

}  // namespace
}  // namespace qz::test
