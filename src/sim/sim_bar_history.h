#pragma once
// Bar history of the simulated market: day and minute bars of every instrument, generated from
// the seed and consistent with the live quotes — the day before today closes at today's
// reference price, and today's bars run from the day's open to where the quote is now, with the
// day's cumulative volume. The answers to the chart's bar requests (0x0900 / 0x8900 with every
// period and variant), to the multi-contract chart's leg requests (0x4908 / 0xC908) and to the
// history-information request 0x0B20 are built here.
//
// Paging: a view's first request (variant 1 or 3) gets the newest bars; each repeated request
// (variant 0) for the same instrument and period gets the next older ones, until the oldest
// bar kept (kMaxDays days, kMaxMinuteDays days of minutes) is sent with the no-more flag.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quote/kline_packets.h"
#include "sim/simulated_market.h"

namespace qz {

class SimBarHistory {
 public:
  static constexpr int kMaxDays = 1200;
  static constexpr int kMaxMinuteDays = 10;
  static constexpr int kMaxBarsPerAnswer = 8000;

  SimBarHistory(const SimulatedMarket& market, uint64_t seed) : m_market(market), m_seed(seed) {}

  // Bars of an instrument, oldest first, ending with today's: `minutes` 0 for day bars, else the
  // bar length in minutes. Times are seconds since 1970 (day bars: midnight of the trade date).
  std::vector<KLineBar> dayBars(const InstrumentRef& ref) const;
  std::vector<KLineBar> minuteBars(const InstrumentRef& ref, int minutes) const;
  // The bars a request's period asks for (weeks, months and N-day groups built from the days).
  std::vector<KLineBar> barsOfPeriod(const InstrumentRef& ref, uint8_t nibble, uint16_t customValue) const;
  // Today's deals as 28-byte tick records (the tick chart's 0x09D0 / 0x89D0): one per minute of
  // today's one-minute bars, at its close, with the running day volume.
  std::vector<KLineBar> ticks(const InstrumentRef& ref) const;
  // Today's trade date and the time of the instrument's latest quote.
  int64_t latestTime(const InstrumentRef& ref) const;

  // What a view has received so far, by requester tag, view id and lane (0 a view's own
  // requests, 1 and 2 the legs A and B of a multi-contract chart, told apart by serial parity).
  struct Paging {
    std::map<std::tuple<uint32_t, uint16_t, uint8_t>, std::pair<std::string, size_t>> delivered;
  };
  // The answer to a bar request; nullopt (with a note) when it is malformed or names nothing.
  std::optional<std::string> answer(std::string_view request, Paging& paging, std::string& note) const;
  // The answer to 0x0B20: the reports of every year from kHistoryInfoFirstYear (an annual one dated
  // 28 April, a half-year one dated 28 August), as a complete set when the request carries no
  // date, else only those newer than its date and key.
  static constexpr int kHistoryInfoFirstYear = 2020;
  static constexpr int kHistoryInfoLastYear = 2024;
  static std::optional<std::string> historyInfoAnswer(std::string_view request);

 private:
  std::optional<InstrumentRef> instrumentOf(const KLineRequest& r) const;
  std::vector<int64_t> tradingMinutes(const InstrumentRef& ref, int32_t tradeDate) const;
  int64_t tickOf(const InstrumentRef& ref) const;
  uint64_t hash(const InstrumentRef& ref, int64_t a, int64_t b) const;

  const SimulatedMarket& m_market;
  uint64_t m_seed;
};

}  // namespace qz
