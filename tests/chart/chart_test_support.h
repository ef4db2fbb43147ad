#pragma once
// Small helpers of the chart tests: China times, day bars, a temporary data root and an hour of
// simulated trading.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "chart/kline_bar.h"
#include "market/code_records.h"
#include "platform/china_time.h"
#include "sim/market_universe.h"
#include "sim/push_packet_builder.h"
#include "sim/simulated_market.h"

namespace qz::test {

inline int32_t at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return static_cast<int32_t>(fromChinaTime(y, mo, d, h, mi, s));
}

inline KLineBar bar(int32_t time, int32_t open, int32_t high, int32_t low, int32_t close, int32_t volume,
                    int32_t extra = 0) {
  KLineBar b;
  b.time = time;
  b.open = open;
  b.high = high;
  b.low = low;
  b.close = close;
  b.volume = volume;
  b.extra = extra;
  return b;
}

// A folder removed with everything in it when the test ends.
class TempFolder {
 public:
  TempFolder() {
    m_path = std::filesystem::temp_directory_path() /
             ("qz_chart_" + std::to_string(::getpid()) + "_" + std::to_string(s_counter++));
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  static inline int s_counter = 0;
  std::filesystem::path m_path;
};

// The chart view tests name it so.
using TempDir = TempFolder;

// A contract of a futures variety that traded in the simulated market.
struct TradedContract {
  InstrumentRef ref;
  CodeKey key;
};

// Runs the market for an hour (240 steps of 15 s from `now`, which moves on) and answers the
// first variety contract with volume; nullopt when none traded.
inline std::optional<TradedContract> tradeAnHour(SimulatedMarket& market, int64_t& now) {
  for (int i = 0; i < 240; ++i) market.advance(now + i * 15, false);
  now += 240 * 15;
  for (size_t i = 0; i < market.futuresCount(); ++i) {
    const FuturesInfo& f = market.universe().futures()[i];
    const InstrumentRef ref{true, static_cast<uint32_t>(i)};
    if (f.role == FuturesRole::Contract && (f.marketFlags & kFlagVarietyMember) &&
        market.quote(ref).field[push::kVolume] > 0)
      return TradedContract{ref, CodeKey::make(f.market, f.code)};
  }
  return std::nullopt;
}

}  // namespace qz::test
