#pragma once
// The daily settlement statement of one account, as the broker makes it at the trade-date roll
// and as ReqQrySettlementInfo returns it: a futures statement in Chinese with the account
// summary, the day's fills and the positions at the settlement price. Lines end "\r\n" and
// stay short (at most 100 bytes in GBK), so the front may cut the text into records at any
// line end without splitting a double-byte character.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/broker/broker_types.h"

namespace qz {

struct BrokerStatementPosition {
  std::string instrumentId;
  std::string exchangeId;
  char hedge = '1';
  int32_t longLots = 0;
  double longAverage = 0;   // holding price of the long lots
  int32_t shortLots = 0;
  double shortAverage = 0;
  double preSettlement = 0;
  double settlement = 0;
  double positionProfit = 0;
  double margin = 0;
};

struct BrokerStatementInput {
  std::string account;
  std::string name;
  int32_t tradingDay = 0;
  double preBalance = 0;
  double deposit = 0;
  double withdraw = 0;
  double closeProfit = 0;
  double positionProfit = 0;
  double cashIn = 0;
  double commission = 0;
  double balance = 0;
  double margin = 0;
  double available = 0;
  std::vector<BrokerTrade> trades;
  std::vector<BrokerStatementPosition> positions;
};

// The statement text (UTF-8).
std::string makeBrokerStatement(const BrokerStatementInput& input);

}  // namespace qz
