/*
 * Builds the order list rows from the book's orders, walking the vector from its end so the last
 * order comes first. Orders can be limited to one account serial, and the Cancellable filter keeps
 * only orders that can still be cancelled. Each row shows the state text coloured by its state
 * letter, and each is keyed by the order's book id.
 */
#include "tradeview/order_list_model.h"

namespace qz {

std::vector<std::string_view> OrderListModel::columns() const {
  return {"委托号", "合约", "买卖", "开平", "状态", "委托价", "委托量", "成交量", "未成交", "成交价",
          "委托时间", "撤单时间", "投保", "指令", "系统号"};
}

bool OrderListModel::cancellable(const OrderRecord& order) {
  // An order counts as cancellable only when its state is not final, is not 'f', and it still has
  // open lots.
  return !isFinalOrderState(order.state) && order.state != 'f' && order.open() > 0;
}

Colour OrderListModel::stateColour(char state) {
  // The state letters are grouped only by colour here. Any letter not listed gets the waiting
  // colour.
  switch (state) {
    case 'a': return kNoColour;
    case 'p':
    case 'c': return kTradeFilledColour;
    case 'b':
    case 'd':
    case 'k':
    case 'm': return kTradeCanceledColour;
    case 'C':
    case 'X':
    case 'q':
    case 'U': return kTradeErrorColour;
    default: return kTradeWaitingColour;  // not yet in the market, or a cancel under way
  }
}

void OrderListModel::update(const std::vector<BookOrder>& orders, uint32_t serial) {
  std::vector<TradeListRow> rows;
  std::vector<uint64_t> keys;
  // Reverse iteration puts the last order of the vector in the first row.
  for (auto it = orders.rbegin(); it != orders.rend(); ++it) {
    const OrderRecord& o = it->record;
    if (serial != 0 && o.serial != serial) continue;
    // The Cancellable filter applies the same test as cancellable(), so the list matches what a
    // cancel would accept.
    if (m_filter == Filter::Cancellable && !cancellable(o)) continue;
    // Packed fields are copied before use.
    const uint8_t flags = o.flags;
    const int decimals = o.decimals;
    const int32_t number = o.orderNumber, lots = o.lots, filled = o.filled, remaining = o.remaining;
    const double price = o.price, fillPrice = o.fillPrice;
    const uint32_t insertTime = o.insertTime, sendTime = o.sendTime, cancelTime = o.cancelTime;
    const uint8_t timeFlags = o.timeFlags;
    TradeListRow row(kColumnCount);
    row[kNumber] = {number > 0 ? std::to_string(number) : std::string(), kNoColour, true};
    row[kInstrument] = {std::string(o.instrument())};
    row[kSide] = {tradeSideText(flags), tradeSideColour(flags)};
    row[kOffset] = {tradeOffsetText(flags), tradeSideColour(flags)};
    row[kState] = {orderDisplayText(o), stateColour(o.state)};
    // A price of 0 is shown as a market order ("市价") rather than as a number.
    row[kPrice] = {price == 0 ? std::string("市价") : tradePriceText(price, decimals), kNoColour, true};
    row[kLots] = {std::to_string(lots), kNoColour, true};
    row[kFilled] = {std::to_string(filled), kNoColour, true};
    // Open lots are 0 once the state is final. Otherwise they are the remaining count when it is
    // positive, else lots minus filled. For example, lots 10, filled 3 and remaining 0 show 7.
    row[kOpen] = {std::to_string(isFinalOrderState(o.state) ? 0 : (remaining > 0 ? remaining : lots - filled)),
                  kNoColour, true};
    // The fill price stays blank until at least one lot has filled.
    row[kFillPrice] = {filled > 0 ? tradePriceText(fillPrice, decimals) : std::string(), kNoColour, true};
    // The send time is shown when the insert time is 0.
    row[kTime] = {tradeTimeText(insertTime ? insertTime : sendTime)};
    row[kCancelTime] = {tradeTimeText(cancelTime)};
    row[kHedge] = {tradeHedgeText(flags)};
    // When several condition bits are set, TAS wins over FOK and FOK wins over FAK.
    row[kCondition] = {(timeFlags & kOrderTas)   ? "TAS"
                       : (timeFlags & kOrderFok) ? "FOK"
                       : (timeFlags & kOrderFak) ? "FAK"
                                                 : ""};
    row[kSystemId] = {tradeIdText(it->systemId), kNoColour, true};
    rows.push_back(std::move(row));
    // The key is the book's order id, not the order's place in the vector.
    keys.push_back(it->id);
  }
  setRows(std::move(rows), std::move(keys));
}

}  // namespace qz
