#pragma once
// Delivery months of futures contracts. A contract's code carries one year digit (key byte 4)
// and two month digits (bytes 5 and 6); its month index is year × 12 + month − 1 with the year
// taken as the one of that last digit nearest the current year (five years back to four ahead),
// so the order of months holds across any turn of a decade.
#include <cstdint>
#include <optional>

#include "market/code_records.h"

namespace qz {

class FuturesTable;

// year × 12 + month − 1.
constexpr int monthIndexOf(int year, int month) { return year * 12 + month - 1; }

// The month index of a contract's key as seen in `currentYear`; nullopt for a code without a
// year digit and two month digits 01..12 at key bytes 4..6 (a series entry).
std::optional<int> contractMonthIndex(const CodeKey& key, int currentYear);

// The China date a futures market counts as today: with a day offset above 10800 seconds the
// evening after the day change already belongs to the next day.
struct MarketDate {
  int year = 1970;
  int month = 1;
};
MarketDate futuresMarketDate(int64_t now, int32_t dayOffsetSeconds);

// The day offset of the market descriptor that an entry's side record names (0 when none).
int32_t futuresDayOffset(const FuturesTable& table, uint16_t index);

// Whether a futures entry is a current contract: market bytes above '5' by their delivery month
// (not before the market's current month); '0'..'5' when the extended-range kind flag is set
// or the entry's product parameters mark it as listed (PzParam byte 30).
bool isCurrentContract(const FuturesTable& table, uint16_t index, int64_t now);

}  // namespace qz
