#pragma once
// The smallest start-up tables a terminal accepts: both securities exchanges with their trade
// date, six categories each with real divisors and trading hours but no instruments, and an
// empty futures table. Built once, so the data time stays the same for the whole run.
#include <cstdint>
#include <string>

#include "sim/startup_data.h"

namespace qz {

class MinimalStartupData final : public StartupData {
 public:
  static constexpr size_t kSecuritiesPacketSize = 274;
  static constexpr size_t kFuturesPacketSize = 30;

  // `builtAt`: the simulated time (seconds since 1970) the tables are made at; it becomes the
  // data time of both packets and its China date the trade date of both exchanges, as the
  // terminal expects them to agree.
  explicit MinimalStartupData(int64_t builtAt);

  uint32_t securitiesDataTime() const override { return m_dataTime; }
  const std::string& securitiesPacket() const override { return m_securities; }
  const std::string& futuresPacket() const override { return m_futures; }

  // The price divisor of securities category 0..5 of an exchange (0x10 or 0x20): prices with
  // three decimals (the 0x12 funds and every category 3) divide by 1000, the others by 100.
  static uint16_t divisorOf(uint8_t exchange, int category);

 private:
  uint32_t m_dataTime;
  std::string m_securities;
  std::string m_futures;
};

}  // namespace qz
