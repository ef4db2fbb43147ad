/*
 * Helpers behind the trade window's lists: the base model keeps the rows, their keys and a version
 * counter. The free functions turn prices, money, times, flag bits and broker ids into the texts
 * and colours the derived lists put in their cells.
 */
#include "tradeview/trade_list_model.h"

#include <cmath>
#include <cstdio>

#include "platform/china_time.h"

namespace qz {

const TradeListCell& TradeListModel::cell(size_t row, size_t column) const {
  // One shared empty cell, so an out-of-range lookup can still return a reference.
  static const TradeListCell empty;
  if (row >= m_rows.size() || column >= m_rows[row].size()) return empty;
  return m_rows[row][column];
}

// Returns an empty string for a row outside the list; a row with one cell gets no separator.
std::string TradeListModel::rowText(size_t index, std::string_view separator) const {
  std::string out;
  if (index >= m_rows.size()) return out;
  for (size_t c = 0; c < m_rows[index].size(); ++c) {
    if (c) out += separator;
    out += m_rows[index][c].text;
  }
  return out;
}

void TradeListModel::setRows(std::vector<TradeListRow> rows, std::vector<uint64_t> keys) {
  // Keys are padded with 0 or cut to one per row, so key(row) lines up with the rows even when the
  // caller passes none.
  keys.resize(rows.size());
  // Equal rows and keys leave the version alone, so views that already drew this version skip the
  // redraw.
  if (rows == m_rows && keys == m_keys) return;
  m_rows = std::move(rows);
  m_keys = std::move(keys);
  ++m_version;
}

std::string tradePriceText(double price, int decimals) {
  // NaN and infinities show as an empty cell.
  if (!std::isfinite(price)) return {};
  // Decimals are clamped to 0..6, so the buffer always fits the text; e.g. 3678.456 with 9
  // decimals prints as "3678.456000" and with -1 as "3678".
  if (decimals < 0) decimals = 0;
  if (decimals > 6) decimals = 6;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, price);
  return buf;
}

std::string tradeMoneyText(double value) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  // Rounding a tiny negative amount must not show "-0.00".
  if (std::string_view(buf) == "-0.00") return "0.00";
  return buf;
}

std::string tradeTimeText(int64_t unixSeconds) {
  // Zero or a negative time stands for no time and shows as an empty cell.
  if (unixSeconds <= 0) return {};
  const ChinaDateTime t = toChinaTime(unixSeconds);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

const char* tradeSideText(uint8_t flags) { return (flags & 1) ? "卖" : "买"; }

const char* tradeOffsetText(uint8_t flags) {
  // Bit 3 wins over bit 1, so flags 0x0A read "平今仓" and not "平仓".
  if (flags & 8) return "平今仓";
  return (flags & 2) ? "平仓" : "开仓";
}

const char* tradeHedgeText(uint8_t flags) { return (flags & 4) ? "保值" : "投机"; }

Colour tradeSideColour(uint8_t flags) { return (flags & 1) ? kTradeSellColour : kTradeBuyColour; }

std::string tradeIdText(std::string_view id) {
  while (!id.empty() && id.front() == ' ') id.remove_prefix(1);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.remove_suffix(1);
  return std::string(id);
}

Colour tradeProfitColour(double value) {
  // Within ±0.005 a value rounds to 0.00 in money text, so it gets no colour; e.g. 0.004 shows in
  // the default colour.
  if (value > 0.005) return kTradeProfitColour;
  if (value < -0.005) return kTradeLossColour;
  return kNoColour;
}

}  // namespace qz
