#pragma once
// The funds of one account as the trade window shows them: the fields of the broker's funds
// answer, the dynamic equity and the risk degree. An account whose funds answer is in US dollars
// fills the separate US-dollar block instead, shown in a text window of its own.
#include <cstdint>
#include <string>

#include "trade/api/trader_fields.h"

namespace qz {

// The "风险度算法" choices (TradeSwitches::riskFormula()).
inline constexpr int kRiskMarginOverEquity = 0;  // "保证金/权益*100% "
inline constexpr int kRiskEquityOverMargin = 1;  // "权益/保证金"

// The risk degree when the divisor is zero: margin over a zero equity shows 999 once the margin
// is at least 2 (a cent or two of rounding left on a closed account shows 0); equity over a zero
// margin shows 10.
inline constexpr float kRiskNoEquity = 999.0f;
inline constexpr double kRiskNoEquityMinMargin = 2.0;
inline constexpr float kRiskNoMargin = 10.0f;

// PreBalance + (Deposit − Withdraw) + CloseProfit + PositionProfit + premium flow − Commission.
double dynamicEquity(const CThostFtdcTradingAccountField& funds);
// The option premium flow of the day: the funds field right after CurrMargin.
double premiumFlow(const CThostFtdcTradingAccountField& funds);
// The risk degree of `equity` against `margin` (CurrMargin + DeliveryMargin) by `formula`
// (kRiskMarginOverEquity or kRiskEquityOverMargin), as the 32-bit value the lists show.
float riskDegree(double equity, double margin, int formula);
// True for a funds answer in US dollars (CurrencyID "USD").
bool isUsdFunds(const CThostFtdcTradingAccountField& funds);

struct FundRecord {
  std::string accountId;   // AccountID
  int tradingDay = 0;      // yyyymmdd of the answer (0 when the broker left it empty)
  double preBalance = 0;   // 上日结存
  double available = 0;    // 可用资金
  double closeProfit = 0;  // 平仓盈亏
  double positionProfit = 0;  // 持仓盈亏
  double margin = 0;          // 保证金 (CurrMargin)
  double deliveryMargin = 0;
  double frozenMargin = 0;    // 冻结
  double netDeposit = 0;      // 出入金: Deposit − Withdraw
  double commission = 0;      // 手续费
  double premiumFlow = 0;     // the field after CurrMargin
  double mortgageIn = 0;      // 货币质入 (FundMortgageIn)
  double mortgage = 0;        // 质押金 (Mortgage)
  double withdrawQuota = 0;   // WithdrawQuota
  double brokerBalance = 0;   // the broker's own Balance, for comparison with the equity
  double equity = 0;          // 动态权益, computed
  float risk = 0;             // 风险度, computed by the formula in force
  int riskFormula = kRiskMarginOverEquity;

  // The record of a funds answer, with equity and risk computed by `formula`.
  static FundRecord from(const CThostFtdcTradingAccountField& funds, int formula);
  // Recomputes the risk degree after the "风险度算法" setting changed.
  void setRiskFormula(int formula);
  // CurrMargin + DeliveryMargin: the margin the risk degree weighs.
  double riskMargin() const { return margin + deliveryMargin; }
};

// The US-dollar block of an account whose funds answer has CurrencyID "USD".
struct UsdFundBlock {
  double preDeposit = 0;             // 上次存款 (PreDeposit)
  double preMortgageOut = 0;         // 上次货币质出 (PreFundMortgageOut)
  double mortgageOut = 0;            // 货币质出 (FundMortgageOut)
  double deposit = 0;                // 今日入金 (Deposit)
  double withdraw = 0;               // 今日出金 (Withdraw)
  double available = 0;              // 可用资金 (Available)
  double withdrawQuota = 0;          // 可取资金 (WithdrawQuota)
  double preMortgageIn = 0;          // 上次货币质入 (PreFundMortgageIn)
  double mortgageIn = 0;             // 货币质入 (FundMortgageIn)
  double mortgageAvailable = 0;      // 货币质押余额 (FundMortgageAvailable)
  double mortgageable = 0;           // 可质押货币额 (MortgageableFund)

  static UsdFundBlock from(const CThostFtdcTradingAccountField& funds);
  // The text of the "美元帐户" window: the title line, then six lines of "<label>%16.2f" values,
  // two to a line after the first, each line ending "\r\n" (UTF-8).
  std::string text() const;
};

}  // namespace qz
