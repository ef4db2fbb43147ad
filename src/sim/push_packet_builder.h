#pragma once
// The real-time push 0x0500 as the quote server writes it:
//
//   offset 0  16-bit type 0x0500
//          2  16-bit number of securities items
//          4  16-bit number of futures items
//          6  the items, securities first
//
// Item: byte 0 item flags, byte 1 market byte, bytes 2..3 the 16-bit index (securities: within
// the exchange's records, 0x1X or 0x2X; futures: the table index), bytes 4..7 the 32-bit field
// mask, then one 32-bit value per set mask bit in increasing bit order.
//
// Field bits (the quote record word each one sets):
//   0      futures: previous settlement kept in the code entry (reference value)
//   1..6   open, high, low, last, total volume, total amount (W5..W10)
//   7, 8   bid 1 price and volume (W11, W12); for an index the falling/rising issue counts and
//          the total issue count (16-bit halves)
//   9..26  securities: bid 2, bid 3, ask 1, ask 2, ask 3, bid 4, bid 5, ask 4, ask 5, each price
//          then volume (W13..W30). Futures: W13..W30, with average price 11 (W15), ask 1 at 13
//          and 14 (W17, W18), upper limit 15 (W19), lower limit 17 (W21), open interest 19
//          (W23), previous open interest 20 (W24), settlement 21 (W25), previous settlement 22
//          (W26)
//   27..29 outer volume, inner volume, volume of the last trade (W2..W4; securities: full
//          snapshots only, incremental items let the terminal split the volume itself)
//   30     futures: open-interest change of the last trade (W31)
//   31     time of the data (W1): securities the trading minute, futures seconds since 1970
//
// Item flags: 0x01 full snapshot (fields not in the mask become 0), 0x02 / 0x04 the price went
// up / down, 0x10 / 0x20 the last trade was at the bid / at the ask.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

namespace push {
inline constexpr int kReference = 0;
inline constexpr int kOpen = 1;
inline constexpr int kHigh = 2;
inline constexpr int kLow = 3;
inline constexpr int kLast = 4;
inline constexpr int kVolume = 5;
inline constexpr int kAmount = 6;
inline constexpr int kBid1 = 7;
inline constexpr int kBid1Volume = 8;
inline constexpr int kAsk1 = 13;
inline constexpr int kAsk1Volume = 14;
// Securities: price bits of bid levels 1..5 and ask levels 1..5; each volume is the next bit.
inline constexpr std::array<int, 5> kBidLevels = {7, 9, 11, 19, 21};
inline constexpr std::array<int, 5> kAskLevels = {13, 15, 17, 23, 25};
// Index instruments.
inline constexpr int kIssueCounts = 7;   // falling count low half, rising count high half
inline constexpr int kIssueTotals = 8;   // total number of issues in the high half
inline constexpr int kBuyOrders = 10;    // W14 total buy order volume
inline constexpr int kSellOrders = 11;   // W15 total sell order volume
// Futures.
inline constexpr int kAverage = 11;
inline constexpr int kUpperLimit = 15;
inline constexpr int kLowerLimit = 17;
inline constexpr int kOpenInterest = 19;
inline constexpr int kPreviousOpenInterest = 20;
inline constexpr int kSettlement = 21;
inline constexpr int kPreviousSettlement = 22;
inline constexpr int kOuter = 27;
inline constexpr int kInner = 28;
inline constexpr int kLastVolume = 29;
inline constexpr int kInterestChange = 30;
inline constexpr int kTime = 31;

inline constexpr uint8_t kFull = 0x01;
inline constexpr uint8_t kUp = 0x02;
inline constexpr uint8_t kDown = 0x04;
inline constexpr uint8_t kInnerTrade = 0x10;
inline constexpr uint8_t kOuterTrade = 0x20;

inline constexpr uint16_t kPacketType = 0x0500;
inline constexpr size_t kHeaderSize = 6;
}  // namespace push

class PushPacketBuilder {
 public:
  // At most `maxItems` items go into one packet.
  explicit PushPacketBuilder(size_t maxItems = 100) : m_maxItems(maxItems == 0 ? 1 : maxItems) {}

  // Adds an item carrying the fields of `mask`; an empty mask adds nothing.
  void add(bool futures, uint8_t flags, uint8_t market, uint16_t index, uint32_t mask,
           const std::array<uint32_t, 32>& fields);

  size_t itemCount() const { return m_securities.size() + m_futures.size(); }
  // The packets, securities items first in each; the builder is empty afterwards.
  std::vector<std::string> finish();

 private:
  size_t m_maxItems;
  std::vector<std::string> m_securities;
  std::vector<std::string> m_futures;
};

}  // namespace qz
