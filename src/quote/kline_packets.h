#pragma once
// The bar request and answer of the chart views and the history-information request.
//
// Request (21 bytes): type = base (0x0900 securities view, 0x8900 futures view) | period nibble |
// variant bits; view id and requester tag (filled when sent); serial at 8; the signed count at
// 10 (-n asks for n bars); the market byte at 12; at 13 the six code characters (securities) or
// the 32-bit futures table index followed by the continuous-series number (day class only);
// the custom minutes or days at 19.
//
// Answer: the request's type (top bit cleared before use; a bar answer when the second type
// byte is 9), serial at 8, a signed 16-bit count at 10, the bars from 12. Type bit 1: a 28-byte
// trailer follows (cumulative volume, and for securities cumulative amount, already in the
// bars). Type bits 3 (trailer and 2): after the trailer a 16-bit count and that many 18-byte deal
// records (deal_packets.h), the latest deals for the chart's deal panel; each region is read by
// its own count. Type bit 4: no older bars exist.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/packed.h"

namespace qz {

// One bar as the answer carries it (and as the charts keep it): seven signed 32-bit
// little-endian words. Time is seconds since 1970 (China local calendar); securities answers
// carry an integer date form there instead (YYYYMMDD or MMDDHHMM), converted on receipt. For
// minute periods the start of the bar's minute, for day bars midnight of the day plus the
// futures day offset, for week and month bars the time of the group's last day.
struct QZ_PACKED KLineBar {
  int32_t time = 0;
  int32_t open = 0;
  int32_t high = 0;
  int32_t low = 0;
  int32_t close = 0;
  int32_t volume = 0;  // lots, never negative
  int32_t extra = 0;   // securities: amount; futures with open interest: open interest

  friend bool operator==(const KLineBar&, const KLineBar&) = default;
};
static_assert(sizeof(KLineBar) == 28);

// One deal. The same size as KLineBar, so the panes and the formulas run over the series: the
// deal price lies where a bar's close does, the deal volume where its volume does.
struct QZ_PACKED TickRecord {
  int32_t time = 0;          // seconds since 1970 (securities: the trade date and the deal's minute)
  int32_t dayChange = 0;     // futures: open interest - previous day's; bid/ask instruments: the bid
  int32_t cumulative = 0;    // day volume in volume units
  int16_t dealChange = 0;    // futures: open-interest change of this deal
  uint8_t unused = 0;
  char direction = '-';      // 'B' at the bid, 'S' at the ask, '-'
  int32_t price = 0;
  int32_t volume = 0;        // deal volume in volume units
  int32_t interest = 0;      // futures: open interest after the deal; bid/ask instruments: the ask
};
static_assert(sizeof(TickRecord) == 28);
static_assert(sizeof(TickRecord) == sizeof(KLineBar));

constexpr uint16_t kPktTickSecurities = 0x09D0;
constexpr uint16_t kPktTickFutures = 0x89D0;

constexpr uint16_t kPktKLineSecurities = 0x0900;
constexpr uint16_t kPktKLineFutures = 0x8900;
// The legs of the multi-contract chart ask with their own types (see the leg request below).
constexpr uint16_t kPktLegKLineSecurities = 0x4908;
constexpr uint16_t kPktLegKLineFutures = 0xC908;
constexpr uint16_t kPktHistoryInfo = 0x0B20;
constexpr uint16_t kHistoryInfoSerial = 0x72F2;

// Variant bits of a request type.
enum class KLineVariant : uint8_t {
  More = 0,               // a repeated request: older bars
  PeriodChanged = 1,      // first request after the period changed
  InstrumentChanged = 3,  // first request after the instrument changed
};

// Answer type bits.
constexpr uint16_t kKLineAnswerTrailer = 0x0001;
constexpr uint16_t kKLineAnswerDeals = 0x0002;  // with the trailer: deal records follow it
constexpr size_t kDealRecordSize = 18;
constexpr uint16_t kKLineAnswerNoMore = 0x0004;

struct QZ_PACKED KLineRequest {
  uint16_t type = 0;
  uint16_t viewId = 0;
  uint32_t requesterTag = 0;
  uint16_t serial = 0;
  int16_t count = 0;
  uint8_t market = 0;
  uint8_t instrument[6] = {};  // securities: code; futures: 32-bit index, series number, 0
  uint16_t customValue = 0;

  // The futures form of the instrument field.
  uint32_t futuresIndex() const;
  uint8_t seriesNumber() const { return instrument[4]; }
  bool futures() const { return (type & 0x8000) != 0; }
  uint8_t nibble() const { return static_cast<uint8_t>(type & 0xF0); }
  uint8_t variantBits() const { return static_cast<uint8_t>(type & 0x0F); }
  std::string bytes() const;
};
static_assert(sizeof(KLineRequest) == 21);

// The request type of a view.
uint16_t klineRequestType(bool futuresView, uint8_t nibble, KLineVariant variant);
// The next even value of the 16-bit request serial after `current`.
uint16_t nextEvenSerial(uint16_t current);
// The next odd value after `current` (the second leg of the multi-contract chart).
uint16_t nextOddSerial(uint16_t current);

// The leg request of the multi-contract chart: the first 19 bytes of KLineRequest (no custom
// value) with type 0x4908 (securities leg) or 0xC908 (futures leg) | period nibble | variant
// bits. Leg A asks with even serials, leg B with odd ones, so that each answer finds its leg.
// Leg A's request with variant bit value 1 (a first request or one after a period change) is 26
// bytes: leg B's 7-byte instrument field follows.
enum class KLineLeg : uint8_t { A = 0, B = 1 };
constexpr size_t kLegRequestSize = 19;
constexpr size_t kLegPairRequestSize = 26;
uint16_t legRequestType(bool futuresLeg, uint8_t nibble, KLineVariant variant);
// `request`'s type must already be a leg type; `partner` (7 bytes) is appended when the type
// asks for it (leg A only).
std::string legRequestBytes(const KLineRequest& request, KLineLeg leg, std::string_view partner);
// The server's reading: 19 or more bytes of a leg type; the partner field when 26 bytes came.
struct LegKLineRequest {
  KLineRequest request;  // custom value 0
  std::optional<std::string> partner;
};
std::optional<LegKLineRequest> parseLegKLineRequest(std::string_view packet);
inline bool isLegKLineType(uint16_t type) { return ((type & 0x7FFF) >> 8) == 0x49; }

// A securities request: the CodeKey's market byte and code.
KLineRequest makeSecuritiesKLineRequest(uint16_t type, uint16_t serial, int bars, uint8_t market,
                                        std::string_view code, uint16_t customValue);
// A futures request: the table index and, for day-class types (low byte 0x90 or above), the
// continuous-series number.
KLineRequest makeFuturesKLineRequest(uint16_t type, uint16_t serial, int bars, uint8_t market, uint32_t index,
                                     uint8_t series, uint16_t customValue);
// The server's reading of a request: nullopt when it is shorter than 21 bytes or no bar type.
std::optional<KLineRequest> parseKLineRequest(std::string_view packet);
// Whether a type (top bit cleared) names a bar answer.
inline bool isKLineAnswerType(uint16_t type) { return ((type & 0x7FFF) >> 8) == 0x09; }
// A bar answer of a view or of a multi-contract leg (the same layout).
inline bool isAnyKLineAnswerType(uint16_t type) { return isKLineAnswerType(type) || isLegKLineType(type); }

struct KLineAnswer {
  uint16_t type = 0;  // top bit cleared
  uint16_t serial = 0;
  std::string_view bars;  // count x 28 bytes
  bool hasTrailer = false;
  int32_t cumulativeVolume = 0;
  int32_t cumulativeAmount = 0;
  bool noMoreBars = false;
  std::string_view deals;  // dealCount() x 18 bytes

  size_t count() const { return bars.size() / sizeof(KLineBar); }
  size_t dealCount() const { return deals.size() / kDealRecordSize; }
  KLineBar bar(size_t i) const;
};
// Checked: a negative count, bars or a trailer that do not fit the packet reject it. Leg answers
// (0x49xx, 0xC9xx) are read the same way.
std::optional<KLineAnswer> parseKLineAnswer(std::string_view packet);
// The server's side: an answer mirroring `request`'s header with the given bars and flags.
// `deals` (whole 18-byte records) go after the trailer, only when there is one.
std::string buildKLineAnswer(const KLineRequest& request, const KLineBar* bars, size_t count, bool noMore,
                             std::optional<std::pair<int32_t, int32_t>> trailer, std::string_view deals = {});

// 0x0B20 (26 bytes): serial 0x72F2, 1 at 10, the instrument key at 12, the newest date at 19
// and the newest second key / 100 at 23 of the local history-information file.
std::string buildHistoryInfoRequest(std::string_view codeKey7, int32_t newestDate, uint16_t newestKey);
struct HistoryInfoRequest {
  std::string key;  // 7 bytes
  int32_t newestDate = 0;
  uint16_t newestKey = 0;
};
std::optional<HistoryInfoRequest> parseHistoryInfoRequest(std::string_view packet);

// Its answer: serial 0x72F2 at 8, the key at 10, the 32-bit number of records at 17, header
// material at 25..71 (44 bytes, 2 bytes and 1 byte, kept in the file's header), the 80-byte
// records from 72; bit 1 of the first byte: a complete set.
struct HistoryInfoAnswer {
  static constexpr size_t kRecordSize = 80;
  static constexpr size_t kHeaderOffset = 25;
  static constexpr size_t kHeaderSize = 47;
  static constexpr size_t kRecordsOffset = 72;
  std::string_view key;
  bool complete = false;
  std::string_view header;  // the 47 bytes at 25
  std::string_view records;
  size_t count() const { return records.size() / kRecordSize; }
};
std::optional<HistoryInfoAnswer> parseHistoryInfoAnswer(std::string_view packet);
// `header`: the material at 25 (at most 47 bytes; zeros after it).
std::string buildHistoryInfoAnswer(std::string_view request, bool complete, std::string_view records,
                                   std::string_view header = {});
// 0x0B20..0x0B2F update the history-information file; 0x0B30..0x0B3F the chart ignores.
inline bool isHistoryInfoAnswerType(uint16_t type) { return type >= 0x0B20 && type <= 0x0B2F; }

}  // namespace qz
