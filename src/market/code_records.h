#pragma once
// The records of the two code tables and of the varieties, as the quote server sends them and as
// "FutVarityCli.dat" keeps them. All are packed little-endian records of fixed size; their fields
// may be unaligned, so copy them into locals rather than binding references to them.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/packed.h"

namespace qz {

// Seven bytes naming an instrument: the market byte, then six code characters (NUL-padded).
// Market bytes below '0' are securities (high nibble 1 or 2 the exchange, low nibble the
// category), from '0' up futures ('0' Shanghai futures, '1' Dalian, '2' Zhengzhou, '3' Shanghai
// energy, '5' financial futures, above '5' other markets).
struct QZ_PACKED CodeKey {
  uint8_t market = 0;
  char code[6] = {};

  static CodeKey make(uint8_t market, std::string_view code) {
    CodeKey k;
    k.market = market;
    std::memcpy(k.code, code.data(), code.size() < 6 ? code.size() : 6);
    return k;
  }
  static CodeKey fromBytes(const char* bytes) {
    CodeKey k;
    std::memcpy(&k, bytes, sizeof k);
    return k;
  }
  bool isFutures() const { return market >= 0x30; }
  std::string_view bytes() const { return {reinterpret_cast<const char*>(this), sizeof(*this)}; }
  // The code characters up to the first NUL.
  std::string_view codeText() const { return std::string_view(code, ::strnlen(code, sizeof code)); }

  friend bool operator==(const CodeKey& a, const CodeKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
  // Bytewise, unsigned: the order of securities keys within a category.
  friend std::strong_ordering operator<=>(const CodeKey& a, const CodeKey& b) {
    const int c = std::memcmp(&a, &b, sizeof a);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }
};
static_assert(sizeof(CodeKey) == 7);

// Index value meaning "no entry" in CodeRefs, variety and FutVarity links.
constexpr uint16_t kNoIndex = 0xFFFF;

// How views, blocks and requests hold an instrument: its key and a hint where it sits in its
// table (checked against the key on every use).
struct QZ_PACKED CodeRef {
  CodeKey key;
  uint16_t index = kNoIndex;
  uint8_t zero = 0;

  static CodeRef of(const CodeKey& key, uint16_t index = kNoIndex) {
    CodeRef r;
    r.key = key;
    r.index = index;
    return r;
  }
};
static_assert(sizeof(CodeRef) == 10);

// One instrument of a table, in server order.
struct QZ_PACKED CodeEntry {
  CodeKey key;
  char name[8] = {};              // GBK short name
  uint16_t volumeUnit = 0;        // shares per lot (futures: 1)
  int32_t previousClose = 0;      // futures: reference value, updated by the push
  uint16_t financialIndex = 0;    // securities: 33-byte record in its exchange's run; futures: own index
  char abbreviation[4] = {};      // search letters (futures: record bytes 45..48)
  uint32_t volumeRatioBase = 0;   // futures: 0
};
static_assert(sizeof(CodeEntry) == 31);

// One securities category of an exchange.
struct QZ_PACKED CategoryRecord {
  uint16_t unused0 = 0;
  uint16_t count = 0;
  uint16_t firstIndex = 0;       // in the securities table
  uint16_t priceDivisor = 0;
  uint16_t tradingMinutes = 0;
  uint16_t unused10 = 0;
  uint16_t morningOpen = 0;      // minutes after midnight
  uint16_t morningClose = 0;
  uint16_t afternoonOpen = 0;
  uint16_t afternoonClose = 0;
};
static_assert(sizeof(CategoryRecord) == 20);

constexpr int kCategoryCount = 6;

// One securities exchange: the trade date (year*10000 + month*100 + day) and its categories.
struct QZ_PACKED MarketBlock {
  int32_t tradeDate = 0;
  CategoryRecord categories[kCategoryCount];
};
static_assert(sizeof(MarketBlock) == 124);

// MarketFlags bits (CodeEntryExt offset 31, futures record byte 32).
namespace MarketFlags {
constexpr uint8_t kVarietyMember = 0x02;  // a contract with open interest, member of a PzRecord
constexpr uint8_t kBidAsk = 0x04;         // quoted by bid and ask
constexpr uint8_t kSignedPrices = 0x08;   // prices may be zero or negative
constexpr uint8_t kPriceOnly = 0x10;      // a change of the last price counts as a trade
}  // namespace MarketFlags

// Kind flags (CodeEntryExt offset 32, futures record byte 35).
namespace KindFlags {
constexpr uint8_t kFutures = 0x01;
constexpr uint8_t kOption = 0x02;
constexpr uint8_t kCombination = 0x04;
constexpr uint8_t kEfp = 0x10;
constexpr uint8_t kExtended = 0x40;
constexpr uint8_t kNoPermission = 0x80;
}  // namespace KindFlags

// The side record of a futures entry.
struct QZ_PACKED CodeEntryExt {
  uint8_t recordByte7 = 0;
  char text[30] = {};            // exchange instrument id and long name
  uint8_t marketFlags = 0;
  uint8_t kind = 0;
  uint8_t decimals = 0;          // prices are scaled by 10^decimals (1..4; otherwise 1)
  uint16_t pzParamIndex = 0;     // options: record bytes 47..48
  uint16_t varietyIndex = kNoIndex;  // variety members: PzRecord; options: underlying entry
  uint16_t futVarityIndex = kNoIndex;
};
static_assert(sizeof(CodeEntryExt) == 40);

// The server's variety list entry: market byte and the first three code bytes.
struct QZ_PACKED PzRecord {
  char key[4] = {};
  uint8_t rest[6] = {};
};
static_assert(sizeof(PzRecord) == 10);

// The futures indices of a variety's members; when full, further members overwrite the last slot.
struct QZ_PACKED VarietyMembers {
  static constexpr int kCapacity = 24;
  uint16_t members[kCapacity] = {};
  uint8_t count = 0;
};
static_assert(sizeof(VarietyMembers) == 49);

// Product parameters; only some fields are read here, the rest is kept for trading.
struct QZ_PACKED PzParam {
  uint8_t raw[46] = {};

  int32_t i32At(size_t offset) const {
    int32_t v;
    std::memcpy(&v, raw + offset, sizeof v);
    return v;
  }
  int32_t stepNumerator() const { return i32At(0); }
  int32_t stepDenominator() const { return i32At(26); }
  int32_t value8() const { return i32At(8); }
  uint8_t varietyAllowed() const { return raw[30]; }  // nonzero: a FutVarity may be created
  // The minimum price step; 0 when the denominator is 0.
  double priceStep() const {
    const int32_t d = stepDenominator();
    return d == 0 ? 0.0 : static_cast<double>(stepNumerator()) / d;
  }
};
static_assert(sizeof(PzParam) == 46);

// The client's own variety record ("FutVarityCli.dat" is a plain array of them).
struct QZ_PACKED FutVarity {
  char key[4] = {};
  char letter1 = 0;          // first letter of the exchange instrument id
  char letter2 = 0;          // second letter, or 0 when it is a digit
  uint8_t zero6[9] = {};
  double priceStep = 0.0;
  int32_t value8 = 0;        // PzParam value at 8
  // The trade configuration's defaults of the variety (0..4999 each); a new record orders one lot.
  int32_t defaultLots = 1;
  uint16_t defaultStopLoss = 0;      // points
  uint16_t defaultTrailingStop = 0;  // points
  uint16_t defaultTakeProfit = 0;    // points
  uint8_t zero37[2] = {};
};
static_assert(sizeof(FutVarity) == 39);
static_assert(offsetof(FutVarity, defaultLots) == 27 && offsetof(FutVarity, defaultStopLoss) == 31 &&
              offsetof(FutVarity, defaultTrailingStop) == 33 && offsetof(FutVarity, defaultTakeProfit) == 35);

// A futures record of 0x8101 and 0x8106.
struct QZ_PACKED FuturesRecord {
  CodeKey key;
  uint8_t byte7 = 0;
  char text[24] = {};        // bytes 8..31
  uint8_t marketFlags = 0;   // 32
  uint16_t index = 0;        // 33
  uint8_t kind = 0;          // 35
  uint8_t decimals = 0;      // 36
  int32_t referenceValue = 0;  // 37
  char value41[4] = {};      // open interest, or a combination's leg text
  char value45[4] = {};      // abbreviation; bytes 47..48 a link for options

  int32_t openInterest() const {
    int32_t v;
    std::memcpy(&v, value41, sizeof v);
    return v;
  }
  // Record bytes 22..23.
  uint16_t u16At22() const {
    uint16_t v;
    std::memcpy(&v, text + 14, sizeof v);
    return v;
  }
  // A combination's leg text: the zero-terminated text from byte 41, which may run on into the
  // abbreviation bytes up to the end of the record (at most 8 bytes, without the terminator).
  std::string_view legText() const {
    const char* start = reinterpret_cast<const char*>(this) + offsetof(FuturesRecord, value41);
    const size_t room = sizeof(FuturesRecord) - offsetof(FuturesRecord, value41);
    return std::string_view(start, ::strnlen(start, room));
  }
  // Record bytes 47..48.
  uint16_t optionLink() const {
    uint16_t v;
    std::memcpy(&v, value45 + 2, sizeof v);
    return v;
  }
};
static_assert(sizeof(FuturesRecord) == 49);

// A market of the futures packet: market byte and display name.
struct QZ_PACKED MarketDescriptor {
  uint8_t market = 0;
  char name[8] = {};
  uint8_t rest[9] = {};
};
static_assert(sizeof(MarketDescriptor) == 18);

// A stock's financial record (shares at 8, earnings at 16, net assets at 20, ...).
struct QZ_PACKED FinancialRecord {
  uint8_t raw[33] = {};
};
static_assert(sizeof(FinancialRecord) == 33);

// The supplementary 12-byte records, carried unchanged for the chart pages.
struct QZ_PACKED SupplementaryRecord {
  uint8_t raw[12] = {};
};
static_assert(sizeof(SupplementaryRecord) == 12);

}  // namespace qz
