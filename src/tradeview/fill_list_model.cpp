/*
 * Builds the fill list rows from the book's fills, walking the vector from its end so the last
 * fill comes first. Rows can be limited to one account serial, and each row is keyed by its fill's
 * index in the vector.
 */
#include "tradeview/fill_list_model.h"

namespace qz {

std::vector<std::string_view> FillListModel::columns() const {
  return {"成交时间", "合约", "买卖", "开平", "成交价", "成交量", "委托号", "成交号", "系统号", "投保"};
}

void FillListModel::update(const std::vector<BookFill>& fills, uint32_t serial) {
  std::vector<TradeListRow> rows;
  std::vector<uint64_t> keys;
  // The condition tests and then decrements, so for three fills the body sees 2, 1, 0, and an
  // empty vector runs no iteration.
  for (size_t i = fills.size(); i-- > 0;) {
    const BookFill& f = fills[i];
    const TradeRecord& t = f.record;
    // Serial 0 keeps the fills of every account.
    if (serial != 0 && t.serial != serial) continue;
    const uint8_t flags = t.flags;
    const double price = t.price;
    const int32_t lots = t.lots, number = t.orderNumber;
    const uint32_t time = t.time;
    // With no decimals callback set, prices use 2 decimals.
    const int decimals = m_decimals ? m_decimals(t.instrument()) : 2;
    TradeListRow row(kColumnCount);
    row[kTime] = {tradeTimeText(time)};
    row[kInstrument] = {std::string(t.instrument())};
    row[kSide] = {tradeSideText(flags), tradeSideColour(flags)};
    row[kOffset] = {tradeOffsetText(flags), tradeSideColour(flags)};
    row[kPrice] = {tradePriceText(price, decimals), kNoColour, true};
    row[kLots] = {std::to_string(lots), kNoColour, true};
    // An order number of 0 or below shows as an empty cell.
    row[kOrderNumber] = {number > 0 ? std::to_string(number) : std::string(), kNoColour, true};
    row[kTradeId] = {tradeIdText(f.tradeId), kNoColour, true};
    row[kSystemId] = {tradeIdText(f.systemId), kNoColour, true};
    row[kHedge] = {tradeHedgeText(flags)};
    rows.push_back(std::move(row));
    keys.push_back(i);
  }
  setRows(std::move(rows), std::move(keys));
}

}  // namespace qz
