/*
 * Builds the position-list rows. Each position record gives up to two rows, long then short, one
 * for each side that holds lots. Prices and decimals come from the optional quote lookup set by
 * setQuotes; with no lookup, or no last price, the floating-profit and last cells stay empty. Rows
 * and keys are collected in the same order and handed to setRows together, so key i always belongs
 * to row i.
 */
#include "tradeview/position_list_model.h"

#include <cstdio>

namespace qz {

std::vector<std::string_view> PositionListModel::columns() const {
  return {"合约", "买卖", "总仓", "今可用", "今仓", "可用", "盯市盈亏", "浮动盈亏", "持仓均价", "开仓均价",
          "最新价", "投保", "实值_均", "实值_新", "操作", "到期日", "止损价", "止盈价", "追踪止损"};
}

double PositionListModel::floatingProfit(double last, double openPrice, int32_t lots, int32_t multiplier,
                                         bool isShort) {
  // A multiplier of 0 or less counts as 1. Example: last 3510, open 3500, 2 lots, multiplier 10
  // gives 200, and a short side gets -200.
  const double profit = (last - openPrice) * lots * (multiplier > 0 ? multiplier : 1);
  return isShort ? -profit : profit;
}

void PositionListModel::update(const std::vector<PositionRecord>& records) {
  std::vector<TradeListRow> rows;
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < records.size(); ++i) {
    const PositionRecord& r = records[i];
    const std::optional<PositionQuote> quote = m_quotes ? m_quotes(r) : std::nullopt;
    // Without a quote, prices show 2 decimals.
    const int decimals = quote ? quote->decimals : 2;
    const char exchange = r.exchange;
    const int32_t multiplier = r.multiplier, expiry = r.expiryDate;
    const uint8_t hedge = r.hedge;
    // Close-today is its own instruction only on these two exchanges.
    const bool todayApart = exchange == '0' || exchange == '3';
    for (const bool isShort : {false, true}) {
      const PositionSide side = r.side(isShort);
      // A side without lots gives no row, so a record with both sides empty adds nothing, and its
      // two keys are skipped.
      if (side.lots <= 0) continue;
      TradeListRow row(kColumnCount);
      const uint8_t flags = isShort ? 1 : 0;
      row[kInstrument] = {std::string(r.instrument())};
      row[kSide] = {tradeSideText(flags), tradeSideColour(flags)};
      row[kLots] = {std::to_string(side.lots), kNoColour, true};
      // Elsewhere the cell is empty text but still flagged as a number, like the other numeric
      // cells.
      row[kTodayClosable] = {todayApart ? std::to_string(side.today - side.todayFrozen) : std::string(), kNoColour,
                             true};
      row[kToday] = {std::to_string(side.today), kNoColour, true};
      row[kClosable] = {std::to_string(side.lots - side.frozen), kNoColour, true};
      row[kMarkedProfit] = {tradeMoneyText(side.profit), tradeProfitColour(side.profit), true};
      if (quote && quote->last > 0) {
        const double floating = floatingProfit(quote->last, side.openPrice, side.lots, multiplier, isShort);
        row[kFloatingProfit] = {tradeMoneyText(floating), tradeProfitColour(floating), true};
        row[kLast] = {tradePriceText(quote->last, decimals), kNoColour, true};
      } else {
        // Empty text with the number flag keeps these cells laid out like filled numeric cells.
        row[kFloatingProfit].number = row[kLast].number = true;
      }
      // Averages get one decimal more than the quote's, e.g. 3 when the instrument shows 2.
      row[kHoldPrice] = {tradePriceText(side.holdPrice, decimals + 1), kNoColour, true};
      row[kOpenPrice] = {tradePriceText(side.openPrice, decimals + 1), kNoColour, true};
      row[kHedge] = {hedgeText(hedge)};
      row[kExpiry] = {expiry > 0 ? std::to_string(expiry) : std::string(), kNoColour, true};
      rows.push_back(std::move(row));
      // Example: record 3 gives key 6 for its long row and 7 for its short row, so keys never
      // collide across records.
      keys.push_back(i * 2 + (isShort ? 1 : 0));
    }
  }
  setRows(std::move(rows), std::move(keys));
}

}  // namespace qz
