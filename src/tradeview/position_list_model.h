#pragma once
// The position list of the trade window ("持仓"): one row per side of the current account's
// positions that holds lots, long before short. Closable lots, the broker's marked-to-market
// profit, the floating profit at the last price, the averages and the last price; the option
// and stop columns stay empty until options and attached stops are traded from this window.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "trade/position_book.h"
#include "tradeview/trade_list_model.h"

namespace qz {

// What the quotes say of an instrument: its last price (0: none yet) and price decimals.
struct PositionQuote {
  double last = 0;
  int decimals = 2;
};
using PositionQuoteLookup = std::function<std::optional<PositionQuote>(const PositionRecord& record)>;

class PositionListModel final : public TradeListModel {
 public:
  enum Column : size_t {
    kInstrument, kSide, kLots, kTodayClosable, kToday, kClosable, kMarkedProfit, kFloatingProfit, kHoldPrice,
    kOpenPrice, kLast, kHedge, kIntrinsicAverage, kIntrinsicLast, kCommand, kExpiry, kStopLoss, kTakeProfit,
    kTrailing, kColumnCount
  };

  std::vector<std::string_view> columns() const override;
  void setQuotes(PositionQuoteLookup quotes) { m_quotes = std::move(quotes); }
  // The rows of `records` (one account's); a row's key is the record's place * 2, plus 1 for the
  // short side.
  void update(const std::vector<PositionRecord>& records);

  // (last − average open price) × lots × multiplier, negated for a short side.
  static double floatingProfit(double last, double openPrice, int32_t lots, int32_t multiplier, bool isShort);

 private:
  PositionQuoteLookup m_quotes;
};

}  // namespace qz
