#pragma once
// The funds list of the trade window ("资金"): one row per logged-in account, with the funds of
// its latest answer, the dynamic equity and the risk degree, its group, weight, name and broker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trade/fund_record.h"
#include "tradeview/trade_list_model.h"

namespace qz {

struct FundListAccount {
  uint32_t serial = 0;
  std::string account;
  std::optional<FundRecord> funds;  // none before the first funds answer
  int group = 0;                    // 0: none
  std::string weight;               // "权数" of a group member (empty: none)
  std::string investorName;
  std::string broker;               // the broker's display name
};

class FundListModel final : public TradeListModel {
 public:
  enum Column : size_t {
    kAccount, kPreBalance, kAvailable, kCloseProfit, kPositionProfit, kMargin, kFrozen, kNetDeposit, kCommission,
    kEquity, kMortgage, kDifference, kMortgageIn, kRisk, kGroup, kWeight, kName, kBroker, kColumnCount
  };

  std::vector<std::string_view> columns() const override;
  // A row's key is the account serial.
  void update(const std::vector<FundListAccount>& accounts);

  // The risk degree as shown: "12.34%" for margin over equity, "8.10" for equity over margin.
  static std::string riskText(const FundRecord& funds);
};

}  // namespace qz
