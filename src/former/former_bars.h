#pragma once
// What the interpreter reads: the bars of up to six legs as plain arrays, and the figures of the
// instrument that are not per bar. A chart fills this from its own bar records; prices and
// volumes stay the scaled integers of the bar records and are divided here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

struct FormerBars {
  std::vector<int64_t> time;  // seconds since 1970 (UTC); dates and times are China local time
  std::vector<int32_t> open, high, low, close, volume;
  // Open interest for futures, amount in units of 10000 for securities.
  std::vector<int32_t> extra;
  // Tick charts only: buy and sell price per record (may stay empty).
  std::vector<int32_t> buy, sell;
  uint16_t priceDivisor = 100;  // 0 is taken as 1
  uint16_t volumeDivisor = 1;   // 0 is taken as 1

  size_t size() const { return close.size(); }
  void push(int64_t t, int32_t o, int32_t h, int32_t l, int32_t c, int32_t v, int32_t x = 0) {
    time.push_back(t);
    open.push_back(o);
    high.push_back(h);
    low.push_back(l);
    close.push_back(c);
    volume.push_back(v);
    extra.push_back(x);
  }
  double priceScale() const { return priceDivisor == 0 ? 1.0 : priceDivisor; }
  double volumeScale() const { return volumeDivisor == 0 ? 1.0 : volumeDivisor; }
};

// The real-time quote of a leg, prices already divided (REAL_HQ and the auxiliary legs' fallback).
struct FormerQuote {
  double preClose = 0, open = 0, high = 0, low = 0, last = 0;
  double totalVolume = 0, volume = 0, amount = 0;  // amount in units of 10000
  double buy = 0, sell = 0, buyVolume = 0, sellVolume = 0;
};

// One calculation's inputs. Leg 0 of a formula means `defaultLeg`; legs 1 and 2 are the
// arbitrage legs, 3 the spread series, 4 and 5 the auxiliary contracts.
struct FormerInput {
  std::array<const FormerBars*, 6> legs{};
  std::array<FormerQuote, 6> quotes{};
  int defaultLeg = 0;
  double capital = 0;  // the instrument's capital figure (FINANCE 7, before × 10000)
  bool tickChart = false;
  int minutesPerDay = 240;  // minute records of one trading day (the minute-chart mode)

  const FormerBars* main() const { return legs[static_cast<size_t>(defaultLeg)]; }
};

}  // namespace qz
