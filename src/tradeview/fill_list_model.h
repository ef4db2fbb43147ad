#pragma once
// The fill list of the trade window ("成交"): one row per fill of the current account, newest
// first, the side in its colour.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "trade/order_book.h"
#include "tradeview/trade_list_model.h"

namespace qz {

class FillListModel final : public TradeListModel {
 public:
  enum Column : size_t {
    kTime, kInstrument, kSide, kOffset, kPrice, kLots, kOrderNumber, kTradeId, kSystemId, kHedge, kColumnCount
  };

  std::vector<std::string_view> columns() const override;
  // The rows of account `serial`'s fills (every account's for 0); a row's key is its place in
  // `fills`.
  void update(const std::vector<BookFill>& fills, uint32_t serial);
  // Price decimals of an instrument for the fill prices (fills do not carry them): taken from the
  // orders of the book, 2 when unknown.
  void setDecimals(std::function<int(std::string_view instrument)> decimals) { m_decimals = std::move(decimals); }

 private:
  std::function<int(std::string_view)> m_decimals;
};

}  // namespace qz
