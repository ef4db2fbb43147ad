#pragma once
// The big deals of the simulated securities market: after each step of the market, every stock
// trade of at least 500,000 yuan or 500 lots is kept (the most recent kKept of them), numbered in
// the order they happened. The server answers a big-order page's 0x0010 with the latest of them
// that count as big under the page's big-order type, newest first, and sends each step's new ones
// as 0x0011. Only stocks with a financial record take part: a deal names its stock by that record.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulated_market.h"

namespace qz {

struct BigOrderDeal {
  uint64_t sequence = 0;
  uint16_t stockNumber = 0;  // financial record in exchange 0x1X, or 10000 + that in 0x2X
  uint16_t minute = 0;       // trading minute
  int32_t price = 0;
  float lots = 0;
  uint8_t flags = 0;         // 0x20 at the ask (a buy), 0x10 at the bid (a sell)
  double amount = 0;         // yuan
};

class BigOrderTape {
 public:
  static constexpr size_t kKept = 2000;
  static constexpr size_t kMaxPerAnswer = 300;
  static constexpr int kTypes = 6;

  // Keeps the big deals of the step the market just made.
  void record(const SimulatedMarket& market);
  // Keeps one deal (tests, and record()).
  void add(BigOrderDeal deal);
  // The sequence number the next deal will get.
  uint64_t nextSequence() const { return m_next; }
  // Whether a deal is big under a big-order type: 0..4 an amount of at least 50, 100, 200, 300,
  // 500 ten-thousand yuan, 5 at least 500 lots; an unknown type counts as 0.
  static bool isBig(const BigOrderDeal& deal, int type);
  // The deals from sequence `from` on that are big under `type`, newest first, at most `limit`.
  std::vector<BigOrderDeal> since(uint64_t from, int type, size_t limit) const;

  // The 0x0010 / 0x0011 packet of `deals` (count at 10, 13-byte records from 12), mirroring the
  // request header `request`.
  static std::string packet(uint16_t type, std::string_view request, const std::vector<BigOrderDeal>& deals);

 private:
  std::deque<BigOrderDeal> m_deals;
  uint64_t m_next = 1;
};

}  // namespace qz
