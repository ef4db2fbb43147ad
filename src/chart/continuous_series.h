#pragma once
// Continuous futures series: the series numbers a futures chart can show instead of one contract
// (1..6 "C1".."C6" relative months, 7 "主力" the main series, 8 "指数" the variety index), the
// row-menu commands that open them, and the choice of a variety's dominant contract.
#include <cstdint>
#include <optional>
#include <string>

#include "market/code_records.h"

namespace qz {

class FuturesTable;

constexpr int kContinuousCommandFirst = 32961;  // "C1连续图"
constexpr int kContinuousCommandLast = 32968;   // "该品种指数图"
constexpr int kMainSeries = 7;
constexpr int kIndexSeries = 8;

// The series number of a command (1..8), or 0 for any other command.
int seriesOfCommand(int command);
// The series a futures chart uses: the page parameter's value (above 8: 0), and 0 when the
// instrument is no variety member (only those have continuous series).
int resolveSeries(int requested, uint8_t marketFlags);
// "C1".."C6", "主力", "指数"; empty for 0.
std::string seriesName(int series);

// A contract's month number (12 x the year digit + the month), the current month number
// (12 x (year mod 10) + month), and the decade rule: a contract whose year digit is 0, 1 or 2
// counts 120 more when the current month number is above 108. nullopt for a code without
// digits at positions 4..6 (a series entry).
std::optional<int> contractMonthNumber(const CodeKey& key, int currentMonthNumber);
int currentMonthNumber(int64_t now);

// The dominant contract of `key`'s variety: among the entries of the same market byte and
// three-character prefix whose month has not passed, the one with the largest open interest
// (W23) or, when neither has any, the largest volume (W9); ties keep the earlier entry.
std::optional<uint16_t> dominantContract(const FuturesTable& table, const CodeKey& key, int64_t now);

// The instrument a futures chart shows for a page's instrument and series: for a variety member
// with the main (7) or index (8) series its variety's dominant contract, when there is one;
// otherwise the page's instrument.
CodeKey chartInstrumentOf(const FuturesTable& table, const CodeKey& key, uint8_t marketFlags, int series,
                          int64_t now);

}  // namespace qz
