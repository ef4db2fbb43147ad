#pragma once
// The quote packet catalogue: packet type numbers, the 7-byte wire form of an instrument, builders
// of the requests the terminal sends and bounds-checked parsers of the answers it takes apart.
//
// Builders return the whole packet with type, serial and count filled in; the view id and the
// requester tag stay 0 because the session fills them when it sends (setPacketViewAndTag).
// A builder whose item count does not fit its 16-bit field returns an empty string.
//
// Parsers take the whole packet and return views into it (valid as long as the packet is), or
// nullopt when the type is not theirs or a count or length does not fit the bytes present. They
// never read out of bounds; bytes after the last section are allowed and ignored.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/packed.h"
#include "quote/packet_header.h"

namespace qz {

// ---- Packet types ----------------------------------------------------------------------------

constexpr uint16_t kPktBigOrderType = 0x0001;          // request: the server's big-order type
constexpr uint16_t kPktBigOrderDeals = 0x0010;         // request and answer: big-order deals
constexpr uint16_t kPktBigOrderDealsMore = 0x0011;     // answer: further big-order deals
constexpr uint16_t kPktBigOrderColumnsOn = 0x0020;     // request: report shows big-order columns
constexpr uint16_t kPktBigOrderColumnsOff = 0x0021;    // request: report hides them again
constexpr uint16_t kPktZqInitFull = 0x0101;            // request: full securities start-up data
constexpr uint16_t kPktZqInitData = 0x0102;            // answer: securities start-up data
constexpr uint16_t kPktZqInitIfChanged = 0x0111;       // request: securities data if changed
constexpr uint16_t kPktDealList = 0x0201;              // deal list and price-level table
constexpr uint16_t kPktMinuteTable = 0x0202;           // per-minute table
constexpr uint16_t kPktReportRows = 0x0300;            // report: quotes of the visible rows
constexpr uint16_t kPktReportAllRows = 0x03A0;         // report: quotes of all rows
constexpr uint16_t kPktReportRowsBigOrder = 0x0308;    // the same on a big-order page
constexpr uint16_t kPktReportAllRowsBigOrder = 0x03A8;
constexpr uint16_t kPktListInsert = 0x0310;            // report list: insert before a row
constexpr uint16_t kPktListAppend = 0x0311;            // report list: append at the end
constexpr uint16_t kPktPushSubscription = 0x0340;
constexpr uint16_t kPktPush = 0x0500;                  // real-time quote push
constexpr uint16_t kPktIndexTrend = 0x0600;            // market overview
constexpr uint16_t kPktLongShort = 0x0601;             // breadth: long-short
constexpr uint16_t kPktAdl = 0x0602;                   // breadth: advance-decline line
constexpr uint16_t kPktBuySellForce = 0x0603;          // breadth: buy and sell force
constexpr uint16_t kPktLeadingIndicator = 0x0700;
constexpr uint16_t kPktRankingFirst = 0x0801;          // single rankings 0x0801..0x0809
constexpr uint16_t kPktRankingLast = 0x0809;
constexpr uint16_t kPktNinePanelRanking = 0x080A;
constexpr uint16_t kPktNewsTitles = 0x0A01;
constexpr uint16_t kPktNewsTitlesMore = 0x0A02;
constexpr uint16_t kPktNewsText = 0x0A04;
constexpr uint16_t kPktNewsTextExt = 0x6A08;
constexpr uint16_t kPktCompanyInfoFirst = 0x0B10;
constexpr uint16_t kPktCompanyInfoLast = 0x0B1F;
constexpr uint16_t kPktNewsWindowFirst = 0x0B40;       // news text for the news text window
constexpr uint16_t kPktNewsWindowLast = 0x0B5F;
constexpr uint16_t kPktServerMessage = 0x0C00;
constexpr uint16_t kPktIgnored = 0x0CE0;
constexpr uint16_t kPktTwoIndex = 0x0D00;
constexpr uint16_t kPktPageIds = 0x5000;
constexpr uint16_t kPktSortedListDescending = 0x7000;  // server-sorted list; + 0x0200 big-order
constexpr uint16_t kPktSortedListAscending = 0x7100;   // page, low byte the sort column
constexpr uint16_t kPktQhInit = 0x8101;                // request and answer: futures start-up data
constexpr uint16_t kPktQhRecordUpdate = 0x8106;        // answer: replaced futures records
constexpr uint16_t kPktProgramUpdate = 0xDFFF;
// Types above this one are ignored, apart from the program-update transfer and the futures leg
// answers of the multi-contract chart (0xC900..0xC9FF), which go by their requester tag.
constexpr uint16_t kPktLastRouted = 0x9000;
constexpr uint16_t kPktLegAnswerFirst = 0xC900;
constexpr uint16_t kPktLegAnswerLast = 0xC9FF;

// ---- Routing ---------------------------------------------------------------------------------

// Where the session sends a packet that arrives, by its type.
enum class PacketRoute {
  CompanyInfo,     // 0x0B10..0x0B1F
  NewsTextWindow,  // 0x0B40..0x0B5F, only to the news text window that asked
  QuotePush,       // 0x0500
  NewsTitles,      // 0x0A01, 0x0A02
  NewsText,        // 0x0A04, 0x6A08
  ServerMessage,   // 0x0C00
  ProgramUpdate,   // 0xDFFF
  LegAnswer,       // 0xC900..0xC9FF: a futures leg's bars, only to the page whose tag they carry
  StartupAndPage,  // every other type up to 0x9000: start-up processor, then the requesting page
  Ignored,         // 0x0CE0 and the other types above 0x9000
};

PacketRoute routeOf(uint16_t type);
// True for the answers that go to the start-up processor and then to the page whose tag they carry.
inline bool isPageAnswerType(uint16_t type) { return routeOf(type) == PacketRoute::StartupAndPage; }
// Server-sorted list answers: the top five bits are 0x7000 (0x7000..0x77FF).
inline bool isSortedListAnswerType(uint16_t type) { return (type & 0xF800) == 0x7000; }

// ---- Wire form of an instrument --------------------------------------------------------------

// Seven bytes naming an instrument in requests and list answers: a securities instrument as its
// CodeKey (market byte, six code characters), a futures instrument as its market byte followed by
// its table index as a 32-bit value and two zero bytes. The server-sorted list's selector
// items share the shape: a byte and six characters.
struct QZ_PACKED WireInstrument {
  uint8_t market = 0;
  char tail[6] = {};

  // The market byte and up to six code characters, NUL-padded; longer text is cut at six.
  static WireInstrument fromCodeKey(uint8_t market, std::string_view code);
  static WireInstrument fromFuturesIndex(uint8_t market, uint32_t index);
  // Exactly seven bytes as they lie on the wire; nullopt for any other length.
  static std::optional<WireInstrument> fromBytes(std::string_view bytes);

  // Market bytes from '0' up name the futures table.
  bool isFutures() const { return market >= 0x30; }
  // The code characters up to the first NUL (the securities form).
  std::string_view code() const;
  // Bytes 1..4 as a 32-bit index (the futures form).
  uint32_t futuresIndex() const;
  std::string_view bytes() const { return {reinterpret_cast<const char*>(this), sizeof(*this)}; }

  friend bool operator==(const WireInstrument&, const WireInstrument&) = default;
};
static_assert(sizeof(WireInstrument) == 7);

// ---- Requests --------------------------------------------------------------------------------

// The 19-byte single-instrument request: count 1, the instrument at 12. Used with 0x0201, 0x0202,
// 0x0600..0x0603, 0x0700 and any other type of that form.
std::string buildSingleInstrumentRequest(uint16_t type, uint16_t serial, const WireInstrument& instrument);

// 0x0001: the new big-order type at 13, count 1; sent raw.
std::string buildBigOrderTypeRequest(uint16_t serial, uint8_t bigOrderType);
// 0x0010: byte 12 zero, the big-order type at 13, count 1.
std::string buildBigOrderDealsRequest(uint16_t serial, uint8_t bigOrderType);
// 0x0020 when the report's big-order columns are on, 0x0021 when switched off; the type at 13.
std::string buildBigOrderColumnsRequest(bool columnsOn, uint16_t serial, uint8_t bigOrderType);

// Start-up data requests (0x0101, 0x0111, 0x8101): 19 bytes, count 1, the 32-bit data time at 13
// (0 for the full securities data).
std::string buildZqInitFullRequest(uint16_t serial);
std::string buildZqInitIfChangedRequest(uint16_t serial, uint32_t zqDataTime);
std::string buildQhInitRequest(uint16_t serial, uint32_t qhDataTime);

// Report rows: 0x0300, or 0x03A0 for all rows; on a big-order page 0x0308 / 0x03A8. Count n, then
// n instruments.
std::string buildReportRowsRequest(bool allRows, bool bigOrderPage, uint16_t serial,
                                   std::span<const WireInstrument> rows);

// Report list insertion: the row code at 12, the negated scroll offset at 14, the instrument at
// 16; count 1. The append row code makes it 0x0311 (append at the end), any other 0x0310.
constexpr int16_t kListAppendRowCode = -2;
std::string buildListInsertRequest(uint16_t serial, int16_t rowCode, int16_t scrollOffset,
                                   const WireInstrument& instrument);

// Push subscription 0x0340: byte 8 the mask of the index-bar slots included (in place of the
// serial), byte 9 the number of watch-list entries + 3, count at 10, then the slots' instruments
// followed by the watch list. Empty when the mask's bit count differs from the number of slot
// instruments or the watch list is longer than byte 9 can count (kMaxPushWatchList).
constexpr size_t kMaxPushWatchList = 255 - 3;
std::string buildPushSubscription(uint8_t slotMask, std::span<const WireInstrument> slots,
                                  std::span<const WireInstrument> watchList);

// Server message 0x0C00 from the administrator's dialog: the count field holds the text's length
// a, the serial field the second text's length b; the text and its NUL at 12, then the b bytes of
// the second text (13 + a + b bytes). Both texts are GBK; empty when either is longer than 0xFFFF.
std::string buildServerMessageRequest(std::string_view text, std::string_view secondText);

// Two-index page 0x0D00: 26 bytes, count 2, slot 0's index at 12 and slot 1's at 19.
std::string buildTwoIndexRequest(uint16_t serial, const WireInstrument& slot0, const WireInstrument& slot1);

// 0x5000: count n, then n 16-bit page ids.
std::string buildPageIdsRequest(uint16_t serial, std::span<const uint16_t> pageIds);
// 0x5000 with no ids and this value at 8, sent when a screen layout is loaded.
constexpr uint16_t kLayoutLoadedMarker = 333;
std::string buildLayoutLoadedNotice();

// Server-sorted list: type 0x7000 (descending) or 0x7100 (ascending), + 0x0200 on a big-order
// page, the low byte the sort column; count = selector items + 1; a 7-byte parameter item
// at 12 (a zero byte, the first visible row, the number of rows, two zero bytes), then the items.
struct ServerSortRequest {
  bool ascending = false;
  bool bigOrderPage = false;
  uint8_t column = 0;
  uint16_t firstRow = 0;
  uint16_t rowCount = 0;
};
uint16_t serverSortedListType(const ServerSortRequest& sort);
std::string buildServerSortedListRequest(uint16_t serial, const ServerSortRequest& sort,
                                         std::span<const WireInstrument> selectorItems);

// Rankings. A single ranking page's kind code picks its type (0x40 -> 0x0801, 'A' -> 0x0802,
// 'B' -> 0x0804, 'C' -> 0x0803, 'H' -> 0x0808, 'I' -> 0x0809); other codes send nothing.
std::optional<uint16_t> rankingRequestType(uint8_t kindCode);
// Single ranking: count 1, the category's market byte at 12, the first rank at 13, the number of
// rows at 15.
std::string buildRankingRequest(uint16_t type, uint16_t serial, uint8_t market, uint16_t firstRank,
                                uint16_t rows);
// Nine-panel ranking 0x080A: count field 0xFFF7, the market byte at 12, six rows per panel at 13,
// the nine ranking bits (0x01FF) at 15.
std::string buildNinePanelRankingRequest(uint16_t serial, uint8_t market);

// ---- Answers ---------------------------------------------------------------------------------

// A run of fixed-size records inside a packet.
struct RecordRun {
  uint32_t count = 0;
  size_t recordSize = 0;
  std::string_view bytes;  // count * recordSize bytes

  // The i-th record; empty when i is beyond the run.
  std::string_view record(size_t i) const;
};

// The common answer shape: a 16-bit count at `countOffset` and `recordSize`-byte records from
// `recordsOffset`. For page answers whose records their pages read (0x0010, 0x0201, 0x0202, ...).
std::optional<RecordRun> parseCountedRecords(std::string_view packet, size_t countOffset,
                                             size_t recordsOffset, size_t recordSize);

// 0x0C00 from the server: a 16-bit value at 8, the 32-bit text length at 10, the text from 14.
// The length is returned as given; one that reaches beyond the packet rejects it.
struct ServerMessageAnswer {
  uint16_t value = 0;
  uint32_t textLength = 0;
  std::string_view text;  // GBK
};
std::optional<ServerMessageAnswer> parseServerMessage(std::string_view packet);

// 0x7000..0x77FF: count at 10, 7-byte instruments from 12.
struct SortedListAnswer {
  RecordRun instruments;
  WireInstrument instrument(size_t i) const;
};
std::optional<SortedListAnswer> parseSortedListAnswer(std::string_view packet);

// 0x0D00: the index slot (0 or 1) at 10, the minute count at 12, 8-byte minutes from 14.
struct TwoIndexMinute {
  uint32_t price = 0;
  uint32_t cumulativeVolume = 0;
};
struct TwoIndexAnswer {
  uint16_t slot = 0;
  RecordRun minutes;
  TwoIndexMinute minute(size_t i) const;
};
std::optional<TwoIndexAnswer> parseTwoIndexAnswer(std::string_view packet);

// Single ranking answer (0x0800..0x08FF): count at 12, 130-byte records from 14, each starting
// with a securities CodeKey.
struct RankingAnswer {
  static constexpr size_t kRecordSize = 130;
  RecordRun records;
};
std::optional<RankingAnswer> parseRankingAnswer(std::string_view packet);

// Nine-panel ranking answer (0x080A): the ranking bit at 10, count at 16, 15-byte records from
// 18, each starting with a securities CodeKey.
struct NinePanelRankingAnswer {
  static constexpr size_t kRecordSize = 15;
  uint32_t rankingBit = 0;
  RecordRun records;
};
std::optional<NinePanelRankingAnswer> parseNinePanelRankingAnswer(std::string_view packet);

// Securities start-up data 0x0102, its sections located and checked against the packet size.
struct ZqInitLayout {
  static constexpr size_t kMarketBlockSize = 124;
  static constexpr size_t kCategoryRecordSize = 20;
  static constexpr size_t kCategoryCount = 6;
  static constexpr size_t kCodeEntrySize = 31;
  static constexpr size_t kSupplementarySize = 12;
  static constexpr size_t kFinancialRecordSize = 33;
  static constexpr size_t kCodeEntriesOffset = 274;

  uint32_t dataTime = 0;
  std::string_view marketBlock2x;  // at 14
  std::string_view marketBlock1x;  // at 138
  uint16_t financialCount1x = 0;   // at 262
  uint16_t financialCount2x = 0;   // at 264
  uint32_t infoValue1 = 0;         // at 266, kept for the company information pages
  uint32_t infoValue2 = 0;         // at 270
  // Sums of the six category counts of each MarketBlock; the code entries hold 0x1X's first.
  uint32_t entryCount1x = 0;
  uint32_t entryCount2x = 0;
  RecordRun codeEntries;    // entryCount1x + entryCount2x CodeEntries from 274
  RecordRun supplementary;  // financialCount1x + financialCount2x 12-byte records
  RecordRun financial1x;    // 33-byte records of exchange 0x1X
  RecordRun financial2x;    // then those of exchange 0x2X
};
std::optional<ZqInitLayout> parseZqInitLayout(std::string_view packet);
// The sum of the six category entry counts of a 124-byte MarketBlock (0 for a shorter view).
uint32_t marketBlockEntryCount(std::string_view marketBlock);

// Futures start-up data 0x8101, its sections located and checked against the packet size.
struct QhInitLayout {
  static constexpr size_t kFuturesRecordSize = 49;
  static constexpr size_t kMarketDescriptorSize = 18;
  static constexpr size_t kPzRecordSize = 10;
  static constexpr size_t kPzParamSize = 46;
  static constexpr size_t kFuturesRecordsOffset = 22;

  uint32_t dataTime = 0;
  RecordRun futuresRecords;     // N (count at 14) records from 22
  RecordRun marketDescriptors;  // M (count at 16)
  RecordRun pzRecords;          // K (count at 18)
  // The product block after the PzRecords: p0..p3.
  uint16_t pzParamCount = 0;       // p0
  uint16_t firstRunSize = 0;       // p1
  uint16_t fixedRangeSize = 0;     // p2
  uint16_t extendedRangeSize = 0;  // p3
  RecordRun pzParams;              // p0 PzParams
};
std::optional<QhInitLayout> parseQhInitLayout(std::string_view packet);

// Replaced futures records 0x8106: the data time at 10, count at 14, 49-byte records from 22.
struct QhRecordUpdate {
  uint32_t dataTime = 0;
  RecordRun futuresRecords;
};
std::optional<QhRecordUpdate> parseQhRecordUpdate(std::string_view packet);

}  // namespace qz
