/*
 * Turns each logged-in account into one funds row keyed by its serial. The money columns and the
 * risk degree are filled only once the account has a funds record. The group, weight, name and
 * broker columns are filled in either case.
 */
#include "tradeview/fund_list_model.h"

#include <cstdio>

namespace qz {

std::vector<std::string_view> FundListModel::columns() const {
  return {"帐号", "上日结存", "可用资金", "平仓盈亏", "持仓盈亏", "保证金", "冻结", "出入金", "手续费",
          "动态权益", "质押金", "差额", "货币质入", "风险度", "组", "权数", "户名", "经纪平台"};
}

std::string FundListModel::riskText(const FundRecord& funds) {
  char buf[32];
  // riskFormula decides the form: with equity over margin, risk 8.1 shows as "8.10"; any other
  // formula, with risk 12.3, shows as "12.30%".
  if (funds.riskFormula == kRiskEquityOverMargin) std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(funds.risk));
  else std::snprintf(buf, sizeof buf, "%.2f%%", static_cast<double>(funds.risk));
  return buf;
}

void FundListModel::update(const std::vector<FundListAccount>& accounts) {
  std::vector<TradeListRow> rows;
  std::vector<uint64_t> keys;
  for (const FundListAccount& a : accounts) {
    TradeListRow row(kColumnCount);
    row[kAccount] = {a.account};
    if (a.funds) {
      const FundRecord& f = *a.funds;
      // Only the two profit columns pass coloured = true, so only they take a profit or loss
      // colour.
      auto money = [](double v, bool coloured = false) {
        return TradeListCell{tradeMoneyText(v), coloured ? tradeProfitColour(v) : kNoColour, true};
      };
      row[kPreBalance] = money(f.preBalance);
      row[kAvailable] = money(f.available);
      row[kCloseProfit] = money(f.closeProfit, true);
      row[kPositionProfit] = money(f.positionProfit, true);
      row[kMargin] = money(f.margin);
      row[kFrozen] = money(f.frozenMargin);
      row[kNetDeposit] = money(f.netDeposit);
      row[kCommission] = money(f.commission);
      row[kEquity] = money(f.equity);
      row[kMortgage] = money(f.mortgage);
      // What the equity computed here differs from the broker's own balance by.
      row[kDifference] = money(f.equity - f.brokerBalance);
      row[kMortgageIn] = money(f.mortgageIn);
      row[kRisk] = {riskText(f), kNoColour, true};
    }
    // Group 0 means no group and shows as an empty cell.
    row[kGroup] = {a.group > 0 ? std::to_string(a.group) : std::string(), kNoColour, true};
    row[kWeight] = {a.weight, kNoColour, true};
    row[kName] = {a.investorName};
    row[kBroker] = {a.broker};
    rows.push_back(std::move(row));
    // The key is the account serial, not the row's position.
    keys.push_back(a.serial);
  }
  setRows(std::move(rows), std::move(keys));
}

}  // namespace qz
