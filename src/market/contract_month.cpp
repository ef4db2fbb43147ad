/*
 * Derives a futures contract's delivery month from the last three code characters and decides
 * whether a contract is still current. For markets above '5', a contract is current when its month
 * is not before the market date; that date is shifted forward by the market descriptor's offset.
 * Other markets decide by the extended kind flag or by the product parameters.
 */
#include "market/contract_month.h"

#include <cstring>

#include "market/futures_table.h"
#include "platform/china_time.h"

namespace qz {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Descriptors with a day offset above this move the evening onto the next day.
constexpr int32_t kDayChangeOffset = 10800;

}  // namespace

std::optional<int> contractMonthIndex(const CodeKey& key, int currentYear) {
  const char* c = key.code;
  // Code characters 3..5 hold the year digit and a two-digit month.
  if (!digit(c[3]) || !digit(c[4]) || !digit(c[5])) return std::nullopt;
  const int month = (c[4] - '0') * 10 + (c[5] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  // The year ending in the digit within [currentYear - 5, currentYear + 4].
  const int first = currentYear - 5;
  // The outer `+ 10` and `% 10` correct C++'s negative remainder. For example, with `currentYear`
  // 2024 the window is 2019..2028: digit 3 gives 2023 and digit 9 gives 2019.
  const int year = first + (((c[3] - '0') - first) % 10 + 10) % 10;
  return monthIndexOf(year, month);
}

MarketDate futuresMarketDate(int64_t now, int32_t dayOffsetSeconds) {
  // Offsets up to 10800 seconds leave the time as it is; only larger ones move the date forward.
  const ChinaDateTime t = toChinaTime(dayOffsetSeconds > kDayChangeOffset ? now + dayOffsetSeconds : now);
  return MarketDate{t.year, t.month};
}

int32_t futuresDayOffset(const FuturesTable& table, uint16_t index) {
  const CodeEntryExt* x = table.ext(index);
  const auto& markets = table.marketDescriptors();
  // An out-of-range descriptor byte gives offset 0.
  if (!x || x->recordByte7 >= markets.size()) return 0;
  int32_t offset = 0;
  std::memcpy(&offset, markets[x->recordByte7].rest, sizeof offset);
  return offset;
}

bool isCurrentContract(const FuturesTable& table, uint16_t index, int64_t now) {
  const CodeEntry* e = table.entry(index);
  const CodeEntryExt* x = table.ext(index);
  if (!e || !x) return false;
  if (e->key.market > '5') {
    const MarketDate today = futuresMarketDate(now, futuresDayOffset(table, index));
    const auto month = contractMonthIndex(e->key, today.year);
    // The current month still counts as current: in May 2024, "405" qualifies and "404" does not.
    return month && *month >= monthIndexOf(today.year, today.month);
  }
  if ((x->kind & KindFlags::kExtended) != 0) return true;
  const PzParam* p = table.pzParamOf(index);
  // Without product parameters the contract is not current.
  return p && p->varietyAllowed() != 0;
}

}  // namespace qz
