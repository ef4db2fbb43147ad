#pragma once
// The instruments of the simulated market, made from the seed and the trade date: securities of
// the Shanghai (0x1X) and Shenzhen (0x2X) exchanges in six categories each, and futures of the
// five exchanges ('0' SHFE, '1' DCE, '2' CZCE, '3' INE, '5' CFFEX) with their delivery months,
// main and index series, options and combinations. Prices here are the reference prices of the
// day (previous close or settlement); the quotes that move are SimulatedMarket's.
//
// Table order is what the start-up data carries and what every wire index refers to:
//   securities: exchange 0x1X then 0x2X, category 0..5, ascending code within a category;
//   futures: the fixed range (per variety its contracts from the nearest month, then its main
//   and index series), then the extended range (options, then combinations).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

enum class SecurityKind : uint8_t { Index, Stock, Fund, Bond };

struct SecurityInfo {
  uint8_t market = 0;             // 0x10..0x15, 0x20..0x25: exchange nibble and category
  std::string code;               // six digits
  std::string name;               // GBK, exactly 8 bytes, padded with spaces
  std::string abbreviation;       // four letters for keyboard search
  SecurityKind kind = SecurityKind::Stock;
  uint16_t lotUnit = 100;         // shares (or bonds) per lot
  uint32_t divisor = 100;         // price divisor of its category
  uint32_t limitPermille = 0;     // daily price limit against the previous close; 0: none
  int16_t financialIndex = -1;    // its 33-byte record in its exchange's run; -1: none
  uint32_t previousClose = 0;     // scaled by the divisor
  uint32_t baseVolume = 0;        // lots per minute over the last days (volume ratio base)
  double activity = 0.5;          // chance of a trade in one step of the market
  // Financial figures of a stock.
  double shares = 0;              // issued shares
  float earningsPerShare = 0;
  float assetsPerShare = 0;
  float returnOnEquity = 0;
  float revenuePerShare = 0;
  uint8_t quarters = 0;           // quarters the earnings cover
};

enum class FuturesRole : uint8_t { Contract, MainSeries, IndexSeries, Option, Combination };

// Session hours of a futures variety.
enum class DayHours : uint8_t {
  Commodity,   // 09:00-10:15, 10:30-11:30, 13:30-15:00
  StockIndex,  // 09:30-11:30, 13:00-15:00
  Treasury,    // 09:30-11:30, 13:00-15:15
};

// One futures variety of the catalogue.
struct VarietyDef {
  char market;                 // '0', '1', '2', '3', '5'
  const char* product;         // the letters of its exchange instrument ids
  const char* name;            // UTF-8 short name (at most 2 CJK characters, or ASCII)
  const char* longName;        // UTF-8
  const char* pinyin;          // two letters for the search abbreviation
  uint8_t decimals;            // prices are scaled by 10^decimals
  uint32_t tick;               // minimum price step, scaled
  uint32_t multiplier;         // contract size
  uint32_t basePrice;          // a typical price, scaled
  uint16_t limitPermille;      // daily limit against the previous settlement
  uint16_t marginPermille;
  uint16_t monthMask;          // bit m-1 set: month m is listed
  uint8_t listedMonths;        // how many delivery months are listed at once
  DayHours dayHours;
  uint16_t nightEnd;           // minutes after midnight the night session ends; 0: no night
  double volatility;           // ticks per step, roughly
  bool quarterlyAfterTwo;      // stock index futures: two nearest months, then quarter months
};

struct VarietyInfo {
  const VarietyDef* def = nullptr;
  std::string key;              // market byte and the first three code characters
  std::vector<size_t> contracts;  // futures indices, nearest month first
  size_t mainSeries = 0;
  size_t indexSeries = 0;
};

struct FuturesInfo {
  uint8_t market = 0;              // '0'..'5'
  std::string code;                // six key characters
  uint8_t descriptor = 0;          // index of its market descriptor
  std::string id;                  // exchange instrument id, ASCII
  std::string shortName;           // GBK, at most 8 bytes
  std::string abbreviation;        // at most 4 ASCII bytes (options 2: the link follows)
  uint8_t marketFlags = 0;
  uint8_t kindFlags = 0;
  uint8_t decimals = 0;
  FuturesRole role = FuturesRole::Contract;
  size_t variety = 0;              // into MarketUniverse::varieties()
  int year = 0, month = 0;         // delivery month of a contract or option
  int32_t expiry = 0;              // last trading day, YYYYMMDD
  uint8_t deliveryOrder = 0;       // 1 = nearest listed month; 0 for all but contracts
  int32_t underlying = -1;         // options: futures index of the underlying; combinations: first leg
  int32_t secondLeg = -1;          // combinations
  uint32_t strike = 0;             // options, scaled like the option's prices
  bool call = true;
  uint32_t tick = 1;
  uint32_t multiplier = 1;
  uint16_t limitPermille = 0;
  uint16_t marginPermille = 0;
  int32_t previousSettlement = 0;  // scaled; combinations may be negative
  uint32_t openInterest = 0;       // of the previous day
  uint16_t pzParam = 0;            // index of its PzParam within its run (fixed or extended range)
};

// The five markets in the order of the start-up data's market descriptors.
struct FuturesMarket {
  uint8_t market;
  const char* name;  // UTF-8, at most 4 CJK characters
};

// Kind flags and market flags of the futures records.
inline constexpr uint8_t kKindFutures = 0x01;
inline constexpr uint8_t kKindOption = 0x02;
inline constexpr uint8_t kKindCombination = 0x04;
inline constexpr uint8_t kKindExtended = 0x40;
inline constexpr uint8_t kFlagVarietyMember = 0x02;
inline constexpr uint8_t kFlagBidAsk = 0x04;
inline constexpr uint8_t kFlagSignedPrices = 0x08;

class MarketUniverse {
 public:
  // Everything listed on `tradeDate` (YYYYMMDD); names, codes and reference prices come from
  // the seed.
  MarketUniverse(uint64_t seed, int32_t tradeDate);

  int32_t tradeDate() const { return m_tradeDate; }

  const std::vector<SecurityInfo>& securities() const { return m_securities; }
  std::vector<SecurityInfo>& securities() { return m_securities; }
  // Entries of exchange 0x1X (they come first).
  size_t securitiesCount1x() const { return m_count1x; }
  // First index and count of a category (exchange 0x10 or 0x20, category 0..5) in the table.
  std::pair<size_t, size_t> category(uint8_t exchange, int category) const;
  // Financial records of exchange 0x1X and 0x2X: indices of the securities owning them.
  const std::vector<size_t>& financialOwners(uint8_t exchange) const {
    return exchange == 0x10 ? m_financial1x : m_financial2x;
  }
  std::optional<size_t> findSecurity(uint8_t market, std::string_view code) const;

  const std::vector<FuturesInfo>& futures() const { return m_futures; }
  std::vector<FuturesInfo>& futures() { return m_futures; }
  size_t fixedRangeSize() const { return m_fixedRange; }
  const std::vector<VarietyInfo>& varieties() const { return m_varieties; }
  std::optional<size_t> findFutures(std::string_view id) const;

  static const std::vector<VarietyDef>& catalogue();
  static const std::vector<FuturesMarket>& futuresMarkets();
  // The key's three-character prefix for a product ("cu" -> "117", "rb" -> "rb0").
  static std::string productPrefix(uint8_t market, std::string_view product);

  // Moves to a later trade date: every contract whose last trading day has passed is replaced in
  // its own slot by the next delivery month after the variety's last one, and delivery orders
  // are renumbered. Returns the replaced futures indices (ascending); the caller sets their
  // reference prices.
  std::vector<size_t> rollTo(int32_t tradeDate);

 private:
  void buildSecurities(uint64_t seed);
  void buildFutures(uint64_t seed);
  // Fills a contract slot with variety `v`'s delivery month (year, month).
  void makeContract(FuturesInfo& f, size_t v, int year, int month) const;

  int32_t m_tradeDate;
  std::vector<SecurityInfo> m_securities;
  size_t m_count1x = 0;
  std::array<std::pair<size_t, size_t>, 12> m_categories{};
  std::vector<size_t> m_financial1x, m_financial2x;
  std::vector<FuturesInfo> m_futures;
  size_t m_fixedRange = 0;
  std::vector<VarietyInfo> m_varieties;
};

// The last trading day of a delivery month: the 15th, or the weekday before it.
int32_t contractExpiry(int year, int month);

}  // namespace qz
