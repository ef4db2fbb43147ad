#pragma once
// The instruments the trading code may name, as a copy taken from the futures code table on the
// UI thread: the order book's and the position book's lookups run on the trader library's threads
// and must never read the code table itself while the quote session rebuilds it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trade/order_book.h"
#include "trade/position_book.h"

namespace qz {

class FuturesTable;

class TradeInstruments {
 public:
  struct Info {
    PositionInstrument position;  // status, code, exchange, multiplier, last trading day
    uint8_t decimals = 0;         // price decimals
  };

  // Takes every instrument of `table` (UI thread). Returns how many were taken.
  size_t rebuild(const FuturesTable& table);
  // By broker instrument id, exactly as brokers send it (a "TAS" suffix is the caller's to strip).
  std::optional<Info> find(std::string_view brokerInstrument) const;
  size_t size() const;
  // One instrument more (instruments known without a code table, and tests).
  void add(std::string brokerInstrument, const Info& info);

  // The order book's lookup: the instrument on system exchange `exchange`.
  std::optional<BookInstrument> bookInstrument(char exchange, std::string_view brokerInstrument) const;
  // The position book's resolver.
  PositionInstrument positionInstrument(std::string_view brokerInstrument) const;
  // The exchange group of each futures entry by code-table index (-1: none), for the UI thread.
  const std::vector<int8_t>& groupsByIndex() const { return m_groups; }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Info, std::less<>> m_byId;
  std::vector<int8_t> m_groups;  // UI thread only
};

}  // namespace qz
