#pragma once
// The real-time quote records kept beside every code-table entry: 144 bytes for a security,
// 128 bytes for a futures instrument. Both are 32-bit words Wn (byte offset 4n); W0 holds the
// update generation (bytes 0..1) and the change flags (bytes 2..3).
#include <cstdint>
#include <cstring>

#include "platform/packed.h"

namespace qz {

// Change flags (bytes 2..3 of W0).
namespace ChangeFlags {
constexpr uint16_t kTrade = 0x01;  // changed in a way that counts as a new trade
constexpr uint16_t kUp = 0x02;     // the last price went up
constexpr uint16_t kDown = 0x04;   // the last price went down
constexpr uint16_t kInner = 0x10;  // the last trade was at the bid
constexpr uint16_t kOuter = 0x20;  // the last trade was at the ask
}  // namespace ChangeFlags

// Word numbers shared by both record forms.
namespace QuoteWord {
constexpr int kStamp = 0;
constexpr int kTime = 1;
constexpr int kOuterVolume = 2;
constexpr int kInnerVolume = 3;
constexpr int kLastVolume = 4;
constexpr int kOpen = 5;
constexpr int kHigh = 6;
constexpr int kLow = 7;
constexpr int kLast = 8;
constexpr int kVolume = 9;
constexpr int kAmount = 10;
constexpr int kBid1 = 11;
constexpr int kBid1Volume = 12;
constexpr int kAsk1 = 17;
constexpr int kAsk1Volume = 18;
// Futures only.
constexpr int kAveragePrice = 15;   // markets other than 'P'..'S'
constexpr int kUpperLimit = 19;
constexpr int kLowerLimit = 21;
constexpr int kOpenInterest = 23;
constexpr int kPreviousOpenInterest = 24;
constexpr int kPreviousSettlement = 26;
constexpr int kOpenInterestChange = 31;
}  // namespace QuoteWord

// Big-order statistics of one side.
struct QZ_PACKED BigOrderStats {
  uint16_t count = 0;
  float amount = 0.0f;
  float volume = 0.0f;
};
static_assert(sizeof(BigOrderStats) == 10);

// The QuoteRecord of a security.
struct QZ_PACKED QuoteRecord {
  static constexpr int kWords = 31;
  int32_t w[kWords] = {};
  BigOrderStats bigSell;
  BigOrderStats bigBuy;

  uint16_t generation() const { return static_cast<uint16_t>(static_cast<uint32_t>(w[0]) & 0xFFFF); }
  uint16_t flags() const { return static_cast<uint16_t>(static_cast<uint32_t>(w[0]) >> 16); }
};
static_assert(sizeof(QuoteRecord) == 144);

// The QuoteRecord of a futures instrument.
struct QZ_PACKED QhQuoteRecord {
  static constexpr int kWords = 32;
  int32_t w[kWords] = {};

  uint16_t generation() const { return static_cast<uint16_t>(static_cast<uint32_t>(w[0]) & 0xFFFF); }
  uint16_t flags() const { return static_cast<uint16_t>(static_cast<uint32_t>(w[0]) >> 16); }
};
static_assert(sizeof(QhQuoteRecord) == 128);

// W0 from a generation and change flags.
inline int32_t quoteStamp(uint16_t generation, uint16_t flags) {
  return static_cast<int32_t>((static_cast<uint32_t>(flags) << 16) | generation);
}

// Read access to either record form by word number; empty (null) when no record was found.
class QuoteRecordView {
 public:
  QuoteRecordView() = default;
  // The words start the record; they are read bytewise since packed records may be unaligned.
  explicit QuoteRecordView(const QuoteRecord* r)
      : m_words(r ? reinterpret_cast<const unsigned char*>(r) : nullptr), m_count(QuoteRecord::kWords), m_securities(r) {}
  explicit QuoteRecordView(const QhQuoteRecord* r)
      : m_words(r ? reinterpret_cast<const unsigned char*>(r) : nullptr), m_count(QhQuoteRecord::kWords) {}

  explicit operator bool() const { return m_words != nullptr; }
  bool isFutures() const { return m_words && !m_securities; }
  int wordCount() const { return m_count; }
  // Word n, or 0 beyond the record.
  int32_t word(int n) const {
    if (!m_words || n < 0 || n >= m_count) return 0;
    int32_t v;
    std::memcpy(&v, m_words + 4 * n, sizeof v);
    return v;
  }
  uint16_t generation() const { return static_cast<uint16_t>(static_cast<uint32_t>(word(0)) & 0xFFFF); }
  uint16_t flags() const { return static_cast<uint16_t>(static_cast<uint32_t>(word(0)) >> 16); }
  // The big-order statistics (securities only).
  const QuoteRecord* securities() const { return m_securities; }

 private:
  const unsigned char* m_words = nullptr;
  int m_count = 0;
  const QuoteRecord* m_securities = nullptr;
};

}  // namespace qz
