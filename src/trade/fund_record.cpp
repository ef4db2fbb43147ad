/*
 * Turns a broker trading-account answer into the FundRecord the trade window lists, and a
 * US-dollar answer into the separate block and its window text. FundRecord::from copies the
 * fields, computes the dynamic equity from the answer and then the risk degree from that equity
 * and riskMargin(), so the equity must be set before setRiskFormula runs. setRiskFormula can be
 * called again alone when the formula setting changes; it recomputes only the risk from the stored
 * equity and margins.
 */
#include "trade/fund_record.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/gbk_text.h"

namespace qz {

// The premium flow is read as "the field after CurrMargin": keep the record that way.
static_assert(offsetof(CThostFtdcTradingAccountField, CashIn) ==
              offsetof(CThostFtdcTradingAccountField, CurrMargin) + sizeof(double));

// CashIn is the field the static_assert above pins directly after CurrMargin.
double premiumFlow(const CThostFtdcTradingAccountField& funds) { return funds.CashIn; }

// Example: PreBalance 100000, Deposit 5000, Withdraw 2000, CloseProfit 300, PositionProfit -500,
// premium 0, Commission 50 give 100000 + 3000 + 300 - 500 + 0 - 50 = 102750; the broker's own
// Balance takes no part.
double dynamicEquity(const CThostFtdcTradingAccountField& funds) {
  return funds.PreBalance + (funds.Deposit - funds.Withdraw) + funds.CloseProfit + funds.PositionProfit +
         premiumFlow(funds) - funds.Commission;
}

// Example with equity 100000 and margin 25000: formula 0 gives 25 (a percentage), formula 1 gives
// 4. Every formula other than kRiskEquityOverMargin takes the margin-over-equity path; a zero
// equity with margin 1.5 shows 0, with margin 2 shows 999.
float riskDegree(double equity, double margin, int formula) {
  if (formula == kRiskEquityOverMargin) {
    if (margin == 0) return kRiskNoMargin;
    return static_cast<float>(equity / margin);
  }
  if (equity == 0) return margin >= kRiskNoEquityMinMargin ? kRiskNoEquity : 0.0f;
  return static_cast<float>(margin / equity * 100.0);
}

bool isUsdFunds(const CThostFtdcTradingAccountField& funds) {
  // The fixed-width CurrencyID must read exactly "USD".
  return fixedField(funds.CurrencyID, sizeof funds.CurrencyID) == "USD";
}

FundRecord FundRecord::from(const CThostFtdcTradingAccountField& funds, int formula) {
  FundRecord r;
  r.accountId = fixedFieldUtf8(funds.AccountID, sizeof funds.AccountID);
  const std::string day(fixedField(funds.TradingDay, sizeof funds.TradingDay));
  // atoi of an empty or non-numeric day gives the 0 the header documents.
  r.tradingDay = std::atoi(day.c_str());
  r.preBalance = funds.PreBalance;
  r.available = funds.Available;
  r.closeProfit = funds.CloseProfit;
  r.positionProfit = funds.PositionProfit;
  r.margin = funds.CurrMargin;
  r.deliveryMargin = funds.DeliveryMargin;
  r.frozenMargin = funds.FrozenMargin;
  r.netDeposit = funds.Deposit - funds.Withdraw;
  r.commission = funds.Commission;
  r.premiumFlow = qz::premiumFlow(funds);
  r.mortgageIn = funds.FundMortgageIn;
  r.mortgage = funds.Mortgage;
  r.withdrawQuota = funds.WithdrawQuota;
  r.brokerBalance = funds.Balance;
  // Computed from the answer itself, and before setRiskFormula, which reads this equity.
  r.equity = dynamicEquity(funds);
  r.setRiskFormula(formula);
  return r;
}

void FundRecord::setRiskFormula(int formula) {
  // Any value other than kRiskEquityOverMargin is stored as margin over equity.
  riskFormula = formula == kRiskEquityOverMargin ? kRiskEquityOverMargin : kRiskMarginOverEquity;
  risk = riskDegree(equity, riskMargin(), riskFormula);
}

UsdFundBlock UsdFundBlock::from(const CThostFtdcTradingAccountField& funds) {
  UsdFundBlock b;
  b.preDeposit = funds.PreDeposit;
  b.preMortgageOut = funds.PreFundMortgageOut;
  b.mortgageOut = funds.FundMortgageOut;
  b.deposit = funds.Deposit;
  b.withdraw = funds.Withdraw;
  b.available = funds.Available;
  b.withdrawQuota = funds.WithdrawQuota;
  b.preMortgageIn = funds.PreFundMortgageIn;
  b.mortgageIn = funds.FundMortgageIn;
  b.mortgageAvailable = funds.FundMortgageAvailable;
  b.mortgageable = funds.MortgageableFund;
  return b;
}

namespace {

// The value is right-aligned in 16 columns with two decimals after its label, e.g. 1234.5 becomes
// "         1234.50".
void appendValue(std::string& out, std::string_view label, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%16.2f", value);
  out.append(label);
  out.append(buffer);
}

void appendLine(std::string& out, std::string_view label, double value) {
  appendValue(out, label, value);
  out.append("\r\n");
}

// The two values share one line, separated by a tab, with the "\r\n" coming from appendLine.
void appendPair(std::string& out, std::string_view label1, double value1, std::string_view label2, double value2) {
  appendValue(out, label1, value1);
  out.append("\t");
  appendLine(out, label2, value2);
}

}  // namespace

std::string UsdFundBlock::text() const {
  std::string out = "\t\t\t\t\t\t美元帐户  币种：美元\r\n";
  appendLine(out, "上次存款", preDeposit);
  appendPair(out, "上次货币质出", preMortgageOut, "货币质出", mortgageOut);
  appendPair(out, "今日入金", deposit, "今日出金", withdraw);
  appendPair(out, "可用资金", available, "可取资金", withdrawQuota);
  appendPair(out, "上次货币质入", preMortgageIn, "货币质入", mortgageIn);
  appendPair(out, "货币质押余额", mortgageAvailable, "可质押货币额", mortgageable);
  return out;
}

}  // namespace qz
