#pragma once
// What one list of the trade window shows, without Qt: the column titles and, per row, each
// cell's text, colour and alignment. The order, fill, position and funds lists derive from it
// and fill their rows from a copy of the records taken on the UI thread; the Qt front end shows
// a list through an item model that only reads these cells (src/gui/trade_list_view).
//
// Each rebuild bumps `version`, so a view that saw the same version has nothing to redraw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace qz {

// Text colours of the lists (0x00BBGGRR). kNoColour: the view's own text colour.
inline constexpr Colour kTradeBuyColour = rgb(220, 0, 0);
inline constexpr Colour kTradeSellColour = rgb(0, 140, 0);
inline constexpr Colour kTradeWaitingColour = rgb(190, 110, 0);   // sent, not yet in the market
inline constexpr Colour kTradeFilledColour = rgb(0, 0, 220);
inline constexpr Colour kTradeCanceledColour = rgb(128, 128, 128);
inline constexpr Colour kTradeErrorColour = rgb(200, 0, 200);
inline constexpr Colour kTradeProfitColour = rgb(220, 0, 0);
inline constexpr Colour kTradeLossColour = rgb(0, 140, 0);

// The lists of the trade window, in the order of its tabs.
enum class TradeList : uint32_t { Orders, Cancellable, Fills, Positions, Funds };
inline constexpr size_t kTradeListCount = 5;
inline constexpr const char* kTradeListTitles[kTradeListCount] = {"委托", "可撤", "成交", "持仓", "资金"};
// Bits of the lists concerned by a change (TradeDialogs::tradeListsChanged).
inline constexpr uint32_t tradeListBit(TradeList list) { return 1u << static_cast<uint32_t>(list); }

struct TradeListCell {
  std::string text;  // UTF-8
  Colour colour = kNoColour;
  bool number = false;  // right-aligned

  bool operator==(const TradeListCell&) const = default;
};

using TradeListRow = std::vector<TradeListCell>;

class TradeListModel {
 public:
  virtual ~TradeListModel() = default;

  virtual std::vector<std::string_view> columns() const = 0;
  size_t columnCount() const { return columns().size(); }
  size_t rowCount() const { return m_rows.size(); }
  // The cell, or an empty one outside the list.
  const TradeListCell& cell(size_t row, size_t column) const;
  const TradeListRow& row(size_t index) const { return m_rows.at(index); }
  uint64_t version() const { return m_version; }
  // The texts of a row joined by `separator` (dump lines and tests).
  std::string rowText(size_t index, std::string_view separator = " ") const;
  // What a row stands for (an order's place in the book, an account serial ...), for the
  // commands on a row; 0 outside the list.
  uint64_t key(size_t row) const { return row < m_keys.size() ? m_keys[row] : 0; }

 protected:
  // A new set of rows and their keys; the version moves only when something differs.
  void setRows(std::vector<TradeListRow> rows, std::vector<uint64_t> keys = {});

 private:
  std::vector<TradeListRow> m_rows;
  std::vector<uint64_t> m_keys;
  uint64_t m_version = 0;
};

// ---- the texts the lists share ------------------------------------------------------------------

// A price with the instrument's decimals (an integer when it has none).
std::string tradePriceText(double price, int decimals);
// Money with two decimals.
std::string tradeMoneyText(double value);
// A seconds-clock time as China time "HH:MM:SS"; empty for 0.
std::string tradeTimeText(int64_t unixSeconds);
// The side and offset of the flags byte of orders, fills and their kin: bit 0 sell, bit 1 close,
// bit 2 hedge, bit 3 close today.
const char* tradeSideText(uint8_t flags);       // "买" / "卖"
const char* tradeOffsetText(uint8_t flags);     // "开仓" / "平仓" / "平今仓"
const char* tradeHedgeText(uint8_t flags);      // "投机" / "保值"
Colour tradeSideColour(uint8_t flags);
// A broker id (OrderSysID, TradeID) without the blanks brokers align it with.
std::string tradeIdText(std::string_view id);
// Red for a gain, green for a loss, the default colour for nothing.
Colour tradeProfitColour(double value);

}  // namespace qz
