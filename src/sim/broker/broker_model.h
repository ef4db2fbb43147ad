#pragma once
// The engine's inner records: an instrument's parameters for the day, an account, one side of
// a position and an order with what it holds frozen. Kept apart from broker_engine.cpp so the
// statement and the state dump read the same records.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sim/broker/broker_types.h"

namespace qz {

// Commission of one instrument: per lot plus a share of the traded value.
struct BrokerFee {
  double openPerLot = 0;
  double openByValue = 0;
  double closeTodayPerLot = 0;
  double closeTodayByValue = 0;

  double open(double price, int32_t lots, int32_t multiplier) const {
    return lots * (openPerLot + openByValue * price * multiplier);
  }
  double closeToday(double price, int32_t lots, int32_t multiplier) const {
    return lots * (closeTodayPerLot + closeTodayByValue * price * multiplier);
  }
};

// What the engine knows of a tradable instrument on the current trading day. Everything that
// money depends on is journalled with it, so a replay needs no market.
struct BrokerInstrument {
  std::string id;
  std::string exchangeId;
  uint8_t market = 0;           // '0' SHFE, '1' DCE, '2' CZCE, '3' INE, '5' CFFEX
  uint8_t decimals = 0;
  int64_t tick = 1;             // scaled by 10^decimals
  int32_t multiplier = 1;
  double preSettlement = 0;     // yuan
  double marginRatio = 0;       // by money, futures
  double marginLong = 0;        // per lot
  double marginShort = 0;
  BrokerFee fee;
  bool option = false;
  std::string underlyingId;
  double strike = 0;
  bool call = true;
  uint8_t group = 0;            // exchange group of the instrument status
  // Not journalled: where the market keeps it now (valid while `listed`).
  uint32_t index = 0;
  bool listed = false;

  double scale() const;
  bool closeTodayApart() const { return market == '0' || market == '3'; }
  double marginPerLot(char posiDirection) const { return posiDirection == broker::kLong ? marginLong : marginShort; }
};

// One side (long or short) of an account's position in one instrument and hedge flag.
struct BrokerPositionSide {
  int32_t ydStart = 0;          // lots held when the day began
  int32_t yd = 0;               // of those, still held
  int32_t today = 0;            // opened today and still held
  int32_t frozenYd = 0;         // reserved by resting closes
  int32_t frozenToday = 0;
  double ydOpenCost = 0;        // open price x lots x multiplier of the earlier lots
  double todayCost = 0;         // the same of today's lots
  int32_t openVolume = 0;
  int32_t closeVolume = 0;
  double openAmount = 0;
  double closeAmount = 0;
  double commission = 0;
  double closeProfit = 0;

  int32_t lots() const { return yd + today; }
  bool empty() const {
    return yd == 0 && today == 0 && ydStart == 0 && openVolume == 0 && frozenYd == 0 && frozenToday == 0;
  }
};

// (instrument id, hedge flag, PosiDirection)
using BrokerPositionKey = std::tuple<std::string, char, char>;

struct BrokerOrderState {
  BrokerOrder rtn;
  std::string accountKey;
  int64_t priceScaled = 0;
  double price = 0;             // the order's price in yuan (limit, or what any-price used)
  int32_t reservedYd = 0;       // closes: lots of the position still reserved
  int32_t reservedToday = 0;
  double frozenMarginPerLot = 0;
  double frozenFeePerLot = 0;
  double frozenCashPerLot = 0;
  bool resting = false;
  char posiDirection = broker::kLong;  // the side it opens or closes
};

struct BrokerAccountState {
  std::string id;
  std::string brokerId;
  std::string password;
  std::string fundsPassword;
  std::string authCode;
  int32_t passwordState = 0;
  double initialFunds = 0;
  double preBalance = 0;
  double deposit = 0;
  double withdraw = 0;
  double closeProfit = 0;
  double commission = 0;
  double cashIn = 0;
  double frozenMargin = 0;
  double frozenCommission = 0;
  double frozenCash = 0;
  bool confirmed = false;
  std::string confirmDate, confirmTime;
  int64_t maxOrderRef = 0;
  BrokerBankAccount bank;
  std::map<BrokerPositionKey, BrokerPositionSide> positions;
  std::vector<BrokerOrderState*> orders;
  std::vector<size_t> trades;            // into the engine's trades of the day
  std::vector<BrokerTransfer> transfers;
  std::vector<size_t> execOrders;
  std::vector<size_t> selfCloses;
  std::map<int32_t, std::string> statements;  // by trading day
};

}  // namespace qz
