#pragma once
// The order list of the trade window ("委托", and "可撤" for the orders that can still be
// cancelled): one row per order of the current account, newest first. The state column shows
// "待开盘撤" while a cancel waits for the open; states and sides have their colours.
#include <cstdint>
#include <string_view>
#include <vector>

#include "trade/order_book.h"
#include "tradeview/trade_list_model.h"

namespace qz {

class OrderListModel final : public TradeListModel {
 public:
  enum class Filter { All, Cancellable };
  enum Column : size_t {
    kNumber, kInstrument, kSide, kOffset, kState, kPrice, kLots, kFilled, kOpen, kFillPrice, kTime, kCancelTime,
    kHedge, kCondition, kSystemId, kColumnCount
  };

  explicit OrderListModel(Filter filter = Filter::All) : m_filter(filter) {}

  std::vector<std::string_view> columns() const override;
  // The rows of account `serial`'s orders (every account's for 0); a row's key is the order's
  // OrderId.
  void update(const std::vector<BookOrder>& orders, uint32_t serial);

  // Not final, no cancel under way ('f'), and lots still open.
  static bool cancellable(const OrderRecord& order);
  static Colour stateColour(char state);

 private:
  Filter m_filter;
};

}  // namespace qz
