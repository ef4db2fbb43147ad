/*
 * Maps the continuous-chart menu commands and page parameters to series numbers and names, and
 * picks the contract that a main or index chart actually shows. contractMonthNumber and
 * currentMonthNumber put a contract code and the clock on one month scale. dominantContract walks
 * the futures table using that scale and the quote words. chartInstrumentOf calls it only for
 * variety members on series 7 or 8.
 */
#include "chart/continuous_series.h"

#include <cstring>

#include "market/futures_table.h"
#include "platform/china_time.h"

namespace qz {

int seriesOfCommand(int command) {
  // The commands are consecutive, so the first command gives 1 and the last gives 8.
  return command >= kContinuousCommandFirst && command <= kContinuousCommandLast ? command - kContinuousCommandFirst + 1
                                                                                 : 0;
}

int resolveSeries(int requested, uint8_t marketFlags) {
  if (requested < 0 || requested > kIndexSeries) return 0;
  return (marketFlags & MarketFlags::kVarietyMember) != 0 ? requested : 0;
}

std::string seriesName(int series) {
  if (series >= 1 && series <= 6) return "C" + std::to_string(series);
  if (series == kMainSeries) return "主力";
  if (series == kIndexSeries) return "指数";
  return {};
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<int> contractMonthNumber(const CodeKey& key, int current) {
  const char* c = key.code;
  if (!isDigit(c[3]) || !isDigit(c[4]) || !isDigit(c[5])) return std::nullopt;
  // The year digit counts 12 and the two month digits are added: a code ending in "405" gives 48 +
  // 5 = 53, which is the number currentMonthNumber gives in May of a year ending in 4.
  int number = 12 * (c[3] - '0') + (c[4] - '0') * 10 + (c[5] - '0');
  // Above 108 the clock is in a year ending in 9, so years 0 to 2 belong to the next decade: in
  // March (111) a code ending in "001" counts 1 + 120 = 121 and has not passed.
  if ((c[3] == '0' || c[3] == '1' || c[3] == '2') && current > 108) number += 120;
  return number;
}

int currentMonthNumber(int64_t now) {
  const ChinaDateTime t = toChinaTime(now);
  return 12 * (t.year % 10) + t.month;
}

std::optional<uint16_t> dominantContract(const FuturesTable& table, const CodeKey& key, int64_t now) {
  const int current = currentMonthNumber(now);
  std::optional<uint16_t> best;
  int32_t bestInterest = 0;
  int32_t bestVolume = 0;
  for (size_t i = 0; i < table.size() && i < kNoIndex; ++i) {
    const CodeEntry* e = table.entry(i);
    if (e->key.market != key.market || std::memcmp(e->key.code, key.code, 3) != 0) continue;
    const auto month = contractMonthNumber(e->key, current);
    if (!month || *month < current) continue;
    const QhQuoteRecord* q = table.quote(i);
    const int32_t interest = q ? q->w[QuoteWord::kOpenInterest] : 0;
    const int32_t volume = q ? q->w[QuoteWord::kVolume] : 0;
    bool better = false;
    // Interest decides as soon as either side has some, so interest 10 with volume 5 beats
    // interest 0 with volume 500. An equal value never replaces the current best, so the earlier
    // entry stays.
    if (!best) {
      better = true;
    } else if (interest != 0 || bestInterest != 0) {
      better = interest > bestInterest;
    } else {
      better = volume > bestVolume;
    }
    if (better) {
      best = static_cast<uint16_t>(i);
      bestInterest = interest;
      bestVolume = volume;
    }
  }
  return best;
}

CodeKey chartInstrumentOf(const FuturesTable& table, const CodeKey& key, uint8_t marketFlags, int series,
                          int64_t now) {
  if ((marketFlags & MarketFlags::kVarietyMember) == 0 || (series != kMainSeries && series != kIndexSeries)) return key;
  const auto best = dominantContract(table, key, now);
  return best ? table.entry(*best)->key : key;
}

}  // namespace qz
