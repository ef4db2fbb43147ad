#include "sim/minimal_startup_data.h"

#include "platform/byte_writer.h"
#include "platform/china_time.h"

namespace qz {

namespace {

constexpr uint16_t kSecuritiesStartupType = 0x0102;
constexpr uint16_t kFuturesStartupType = 0x8101;
constexpr int kCategories = 6;

// Trading hours of every securities category, in minutes after midnight.
constexpr uint16_t kMorningOpen = 9 * 60 + 30;
constexpr uint16_t kMorningClose = 11 * 60 + 30;
constexpr uint16_t kAfternoonOpen = 13 * 60;
constexpr uint16_t kAfternoonClose = 15 * 60;
constexpr uint16_t kTradingMinutes = (kMorningClose - kMorningOpen) + (kAfternoonClose - kAfternoonOpen);

// One 124-byte MarketBlock: the trade date, then a 20-byte record per category.
void writeMarketBlock(ByteWriter& w, uint8_t exchange, int32_t tradeDate) {
  w.i32(tradeDate);
  for (int category = 0; category < kCategories; ++category) {
    w.u16(0);  // not used
    w.u16(0);  // entries
    w.u16(0);  // first entry
    w.u16(MinimalStartupData::divisorOf(exchange, category));
    w.u16(kTradingMinutes);
    w.u16(0);  // not used
    w.u16(kMorningOpen);
    w.u16(kMorningClose);
    w.u16(kAfternoonOpen);
    w.u16(kAfternoonClose);
  }
}

}  // namespace

uint16_t MinimalStartupData::divisorOf(uint8_t exchange, int category) {
  const bool threeDecimals = category == 3 || (exchange == 0x10 && category == 2);
  return threeDecimals ? 1000 : 100;
}

MinimalStartupData::MinimalStartupData(int64_t builtAt)
    : m_dataTime(static_cast<uint32_t>(builtAt)) {
  const int32_t tradeDate = chinaDateNumber(builtAt);

  ByteWriter s;
  s.u16(kSecuritiesStartupType);
  s.zeros(8);  // view id, requester tag, serial: mirrored from the request
  s.u32(m_dataTime);
  writeMarketBlock(s, 0x20, tradeDate);
  writeMarketBlock(s, 0x10, tradeDate);
  s.u16(0);  // 33-byte records of exchange 0x1X
  s.u16(0);  // 33-byte records of exchange 0x2X
  s.u32(0);  // two values kept for the information subsystem
  s.u32(0);
  m_securities = s.release();

  ByteWriter f;
  f.u16(kFuturesStartupType);
  f.zeros(8);
  f.u32(m_dataTime);
  f.u16(0);  // futures records
  f.u16(0);  // market descriptors
  f.u16(0);  // varieties
  f.u16(0);  // not used
  f.zeros(8);  // p0..p3: no product parameters
  m_futures = f.release();
}

}  // namespace qz
