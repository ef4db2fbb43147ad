/*
 * Builds request packets by writing a 12-byte header, with view id and tag zero, and a body
 * through ByteWriter, and parses answers with ByteReader into RecordRun views over the packet.
 * Every counted section of an answer goes through takeRun, which checks the count against the
 * bytes left before taking the run, so a parser gives nullopt instead of a run past the end.
 * routeOf maps an arriving type to a PacketRoute by checking ranges first, then exact types, then
 * a cutoff. Answer structs hold views into the packet, so the packet must outlive them.
 */
#include "quote/packets.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

namespace {

// 65535, the largest value a 16-bit count or length field can carry; builders return an empty
// string above it rather than let 65536 items wrap to a count of 0.
constexpr uint32_t kMaxCount = std::numeric_limits<uint16_t>::max();

// A writer holding the 12-byte header; the view id and tag are left for the session.
ByteWriter startPacket(uint16_t type, uint16_t serial, uint16_t count) {
  ByteWriter w;
  w.u16(type);
  // Zero placeholders at 2 and 4 keep the same layout as QuotePacketHeader, so setPacketViewAndTag
  // can patch the view id and tag in place later.
  w.u16(0);
  w.u32(0);
  w.u16(serial);
  w.u16(count);
  return w;
}

void writeInstruments(ByteWriter& w, std::span<const WireInstrument> instruments) {
  // Records are written back to back with nothing between them, so n instruments add 7n bytes.
  for (const WireInstrument& instrument : instruments) writeRecord(w, instrument);
}

// The 19-byte form with two body bytes at 12 and 13 and the rest zero.
std::string buildTwoByteBodyRequest(uint16_t type, uint16_t serial, uint8_t byte12, uint8_t byte13) {
  ByteWriter w = startPacket(type, serial, 1);
  w.u8(byte12);
  w.u8(byte13);
  // 12 header bytes + 2 body bytes + 5 zeros makes 19 bytes, the same size as a single-instrument
  // request.
  w.zeros(5);
  return w.release();
}

// The 19-byte start-up request: the 32-bit data time at 13.
std::string buildInitRequest(uint16_t type, uint16_t serial, uint32_t dataTime) {
  ByteWriter w = startPacket(type, serial, 1);
  // The zero byte at 12 puts the data time at 13; 12 + 1 + 4 + 2 gives 19 bytes.
  w.u8(0);
  w.u32(dataTime);
  w.zeros(2);
  return w.release();
}

// Takes a run of `count` records of `recordSize` bytes from the reader's position.
bool takeRun(ByteReader& r, uint64_t count, size_t recordSize, RecordRun& out) {
  // The count is checked with fitsCount before the product count * recordSize is formed below. On
  // refusal the reader is marked failed, so a later r.ok() check by the caller sees it too.
  if (!r.fitsCount(count, recordSize)) {
    r.fail();
    return false;
  }
  out.count = static_cast<uint32_t>(count);
  out.recordSize = recordSize;
  out.bytes = r.bytes(static_cast<size_t>(count) * recordSize);
  // Returns the reader's state, so a failing bytes() read also rejects the run.
  return r.ok();
}

bool hasType(std::string_view packet, uint16_t type) {
  const auto t = readPacketType(packet);
  // False for a packet shorter than two bytes as well as for a different type.
  return t && *t == type;
}

}  // namespace

// ---- Routing ---------------------------------------------------------------------------------

PacketRoute routeOf(uint16_t type) {
  // The range checks come before the cutoff at the end, so a leg answer such as 0xC905 is routed
  // although it lies above kPktLastRouted.
  if (type >= kPktCompanyInfoFirst && type <= kPktCompanyInfoLast) return PacketRoute::CompanyInfo;
  if (type >= kPktNewsWindowFirst && type <= kPktNewsWindowLast) return PacketRoute::NewsTextWindow;
  if (type >= kPktLegAnswerFirst && type <= kPktLegAnswerLast) return PacketRoute::LegAnswer;
  switch (type) {
    case kPktPush:
      return PacketRoute::QuotePush;
    case kPktNewsTitles:
    case kPktNewsTitlesMore:
      return PacketRoute::NewsTitles;
    case kPktNewsText:
    case kPktNewsTextExt:
      return PacketRoute::NewsText;
    case kPktServerMessage:
      return PacketRoute::ServerMessage;
    // 0x0CE0 lies below the 0x9000 cutoff and would otherwise count as a page answer, so it needs
    // its own case; 0xDFFF likewise needs its case to escape the cutoff.
    case kPktIgnored:
      return PacketRoute::Ignored;
    case kPktProgramUpdate:
      return PacketRoute::ProgramUpdate;
    default:
      break;
  }
  // For example 0x0201 gives StartupAndPage, and 0x9001 gives Ignored.
  return type <= kPktLastRouted ? PacketRoute::StartupAndPage : PacketRoute::Ignored;
}

// ---- Wire form of an instrument --------------------------------------------------------------

WireInstrument WireInstrument::fromCodeKey(uint8_t market, std::string_view code) {
  WireInstrument out;
  out.market = market;
  // A code longer than six characters is cut; a shorter one leaves the rest of the
  // zero-initialised tail as NUL padding, so "AB" gives A, B and four zero bytes.
  const size_t n = std::min(code.size(), sizeof(out.tail));
  std::memcpy(out.tail, code.data(), n);
  return out;
}

WireInstrument WireInstrument::fromFuturesIndex(uint8_t market, uint32_t index) {
  WireInstrument out;
  out.market = market;
  // Little-endian in tail[0..3], with tail[4] and tail[5] left zero; index 0x01020304 gives tail
  // bytes 04 03 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.tail[i] = static_cast<char>((index >> (8 * i)) & 0xFF);
  return out;
}

std::optional<WireInstrument> WireInstrument::fromBytes(std::string_view bytes) {
  // The empty view that RecordRun::record returns for an index past the run also ends here as
  // nullopt.
  if (bytes.size() != sizeof(WireInstrument)) return std::nullopt;
  return recordAt<WireInstrument>(bytes, 0);
}

std::string_view WireInstrument::code() const {
  // strnlen is bounded by six, so a tail without any NUL yields all six characters.
  return std::string_view(tail, sizeof(tail)).substr(0, ::strnlen(tail, sizeof(tail)));
}

uint32_t WireInstrument::futuresIndex() const {
  uint32_t index = 0;
  // Walks from tail[3] down so that tail[0] ends as the low byte, undoing fromFuturesIndex.
  for (int i = 3; i >= 0; --i) index = (index << 8) | static_cast<unsigned char>(tail[i]);
  return index;
}

// ---- Requests --------------------------------------------------------------------------------

std::string buildSingleInstrumentRequest(uint16_t type, uint16_t serial, const WireInstrument& instrument) {
  ByteWriter w = startPacket(type, serial, 1);
  writeRecord(w, instrument);
  return w.release();
}

std::string buildBigOrderTypeRequest(uint16_t serial, uint8_t bigOrderType) {
  return buildTwoByteBodyRequest(kPktBigOrderType, serial, 0, bigOrderType);
}

std::string buildBigOrderDealsRequest(uint16_t serial, uint8_t bigOrderType) {
  return buildTwoByteBodyRequest(kPktBigOrderDeals, serial, 0, bigOrderType);
}

std::string buildBigOrderColumnsRequest(bool columnsOn, uint16_t serial, uint8_t bigOrderType) {
  return buildTwoByteBodyRequest(columnsOn ? kPktBigOrderColumnsOn : kPktBigOrderColumnsOff, serial, 0,
                                 bigOrderType);
}

std::string buildZqInitFullRequest(uint16_t serial) { return buildInitRequest(kPktZqInitFull, serial, 0); }

std::string buildZqInitIfChangedRequest(uint16_t serial, uint32_t zqDataTime) {
  return buildInitRequest(kPktZqInitIfChanged, serial, zqDataTime);
}

std::string buildQhInitRequest(uint16_t serial, uint32_t qhDataTime) {
  return buildInitRequest(kPktQhInit, serial, qhDataTime);
}

std::string buildReportRowsRequest(bool allRows, bool bigOrderPage, uint16_t serial,
                                   std::span<const WireInstrument> rows) {
  if (rows.size() > kMaxCount) return {};
  uint16_t type = allRows ? kPktReportAllRows : kPktReportRows;
  // Setting bit 3 turns 0x0300 into 0x0308 and 0x03A0 into 0x03A8, the big-order constants.
  if (bigOrderPage) type |= 0x0008;
  ByteWriter w = startPacket(type, serial, static_cast<uint16_t>(rows.size()));
  writeInstruments(w, rows);
  return w.release();
}

std::string buildListInsertRequest(uint16_t serial, int16_t rowCode, int16_t scrollOffset,
                                   const WireInstrument& instrument) {
  // Only the append code -2 selects 0x0311; any other row code inserts with 0x0310. The packet is
  // 12 + 2 + 2 + 7 = 23 bytes.
  const uint16_t type = rowCode == kListAppendRowCode ? kPktListAppend : kPktListInsert;
  ByteWriter w = startPacket(type, serial, 1);
  w.i16(rowCode);
  // Negated in 32 bits so the most negative offset wraps instead of overflowing.
  w.u16(static_cast<uint16_t>(-static_cast<int32_t>(scrollOffset)));
  writeRecord(w, instrument);
  return w.release();
}

std::string buildPushSubscription(uint8_t slotMask, std::span<const WireInstrument> slots,
                                  std::span<const WireInstrument> watchList) {
  // The mask's set bits must match the slot instruments one for one: a mask of 0x05 has two bits,
  // so exactly two slots are required.
  if (static_cast<size_t>(std::popcount(slotMask)) != slots.size()) return {};
  // Byte 9 counts the watch list (+ 3): a longer list would wrap it and misname the items.
  if (watchList.size() > kMaxPushWatchList) return {};
  const size_t count = slots.size() + watchList.size();
  ByteWriter w;
  // The header is written by hand because bytes 8 and 9 carry the mask and the list size where
  // other packets hold the serial.
  w.u16(kPktPushSubscription);
  w.u16(0);
  w.u32(0);
  w.u8(slotMask);
  w.u8(static_cast<uint8_t>(watchList.size() + 3));
  // At most 8 slots plus 252 watch-list entries, so the sum fits 16 bits.
  w.u16(static_cast<uint16_t>(count));
  writeInstruments(w, slots);
  writeInstruments(w, watchList);
  return w.release();
}

std::string buildServerMessageRequest(std::string_view text, std::string_view secondText) {
  if (text.size() > kMaxCount || secondText.size() > kMaxCount) return {};
  // The serial field carries the second text's length. With "hi" and "abc" the count is 2, the
  // serial 3, and the packet is 12 + 2 + 1 + 3 = 18 bytes.
  ByteWriter w = startPacket(kPktServerMessage, static_cast<uint16_t>(secondText.size()),
                             static_cast<uint16_t>(text.size()));
  w.bytes(text);
  w.u8(0);
  w.bytes(secondText);
  return w.release();
}

std::string buildTwoIndexRequest(uint16_t serial, const WireInstrument& slot0, const WireInstrument& slot1) {
  ByteWriter w = startPacket(kPktTwoIndex, serial, 2);
  writeRecord(w, slot0);
  writeRecord(w, slot1);
  return w.release();
}

std::string buildPageIdsRequest(uint16_t serial, std::span<const uint16_t> pageIds) {
  if (pageIds.size() > kMaxCount) return {};
  ByteWriter w = startPacket(kPktPageIds, serial, static_cast<uint16_t>(pageIds.size()));
  for (uint16_t id : pageIds) w.u16(id);
  return w.release();
}

// The marker is passed as the serial so it lands at byte 8; with no ids the count is 0 and the
// packet is only the 12-byte header.
std::string buildLayoutLoadedNotice() { return buildPageIdsRequest(kLayoutLoadedMarker, {}); }

uint16_t serverSortedListType(const ServerSortRequest& sort) {
  uint16_t type = sort.ascending ? kPktSortedListAscending : kPktSortedListDescending;
  if (sort.bigOrderPage) type |= 0x0200;
  // Ascending on a big-order page, sorting by column 5, gives 0x7100 | 0x0200 | 0x05 = 0x7305,
  // which isSortedListAnswerType still accepts.
  return static_cast<uint16_t>(type | sort.column);
}

std::string buildServerSortedListRequest(uint16_t serial, const ServerSortRequest& sort,
                                         std::span<const WireInstrument> selectorItems) {
  // The parameter item counts as one of the items.
  if (selectorItems.size() + 1 > kMaxCount) return {};
  ByteWriter w = startPacket(serverSortedListType(sort), serial, static_cast<uint16_t>(selectorItems.size() + 1));
  // The parameter item is 1 + 2 + 2 + 2 = 7 bytes, the size of a WireInstrument, which is why the
  // count includes it.
  w.u8(0);
  w.u16(sort.firstRow);
  w.u16(sort.rowCount);
  w.zeros(2);
  writeInstruments(w, selectorItems);
  return w.release();
}

std::optional<uint16_t> rankingRequestType(uint8_t kindCode) {
  switch (kindCode) {
    case 0x40:
      return uint16_t{0x0801};
    case 'A':
      return uint16_t{0x0802};
    case 'B':
      return uint16_t{0x0804};
    case 'C':
      return uint16_t{0x0803};
    case 'H':
      return uint16_t{0x0808};
    case 'I':
      return uint16_t{0x0809};
    default:
      return std::nullopt;
  }
}

std::string buildRankingRequest(uint16_t type, uint16_t serial, uint8_t market, uint16_t firstRank,
                                uint16_t rows) {
  ByteWriter w = startPacket(type, serial, 1);
  w.u8(market);
  w.u16(firstRank);
  w.u16(rows);
  w.zeros(2);
  return w.release();
}

std::string buildNinePanelRankingRequest(uint16_t serial, uint8_t market) {
  constexpr uint16_t kNinePanelCountField = 0xFFF7;
  constexpr uint8_t kRowsPerPanel = 6;
  constexpr uint16_t kAllNineRankings = 0x01FF;
  // The count field carries the fixed 0xFFF7 here, not an item count; the 7-byte body again makes
  // the packet 19 bytes.
  ByteWriter w = startPacket(kPktNinePanelRanking, serial, kNinePanelCountField);
  w.u8(market);
  w.u8(kRowsPerPanel);
  w.u8(0);
  w.u16(kAllNineRankings);
  w.zeros(2);
  return w.release();
}

// ---- Answers ---------------------------------------------------------------------------------

std::string_view RecordRun::record(size_t i) const {
  // The empty view for an index past the run is what instrument() and minute() turn into default
  // values.
  if (i >= count) return {};
  return bytes.substr(i * recordSize, recordSize);
}

std::optional<RecordRun> parseCountedRecords(std::string_view packet, size_t countOffset,
                                             size_t recordsOffset, size_t recordSize) {
  ByteReader r(packet);
  // For a ranking answer, count 3 at 12 with 130-byte records from 14 needs 390 bytes after 14, so
  // the packet must hold at least 404.
  if (!r.seek(countOffset)) return std::nullopt;
  const uint16_t count = r.u16();
  if (!r.ok() || !r.seek(recordsOffset)) return std::nullopt;
  RecordRun run;
  if (!takeRun(r, count, recordSize, run)) return std::nullopt;
  return run;
}

std::optional<ServerMessageAnswer> parseServerMessage(std::string_view packet) {
  if (!hasType(packet, kPktServerMessage)) return std::nullopt;
  ByteReader r(packet);
  ServerMessageAnswer out;
  r.seek(8);
  out.value = r.u16();
  out.textLength = r.u32();
  // The 32-bit length is checked against the remaining bytes before the text is taken; a length of
  // 100 with only 50 bytes after 14 rejects the packet.
  if (!r.ok() || !r.need(out.textLength)) return std::nullopt;
  out.text = r.bytes(out.textLength);
  if (!r.ok()) return std::nullopt;
  return out;
}

WireInstrument SortedListAnswer::instrument(size_t i) const {
  // An index past the run yields a default WireInstrument rather than nullopt.
  return WireInstrument::fromBytes(instruments.record(i)).value_or(WireInstrument{});
}

std::optional<SortedListAnswer> parseSortedListAnswer(std::string_view packet) {
  const auto type = readPacketType(packet);
  if (!type || !isSortedListAnswerType(*type)) return std::nullopt;
  // The count is the header's count field at 10, and the instruments start right after the header
  // at 12.
  auto run = parseCountedRecords(packet, 10, 12, sizeof(WireInstrument));
  if (!run) return std::nullopt;
  return SortedListAnswer{*run};
}

TwoIndexMinute TwoIndexAnswer::minute(size_t i) const {
  TwoIndexMinute out;
  ByteReader r(minutes.record(i));
  out.price = r.u32();
  out.cumulativeVolume = r.u32();
  // Gives zeros when the reader reports failure, as it does on the empty record view of an index
  // past the run.
  return r.ok() ? out : TwoIndexMinute{};
}

std::optional<TwoIndexAnswer> parseTwoIndexAnswer(std::string_view packet) {
  if (!hasType(packet, kPktTwoIndex)) return std::nullopt;
  ByteReader r(packet);
  // Offset 10 is the header's count field, read here as the slot; the minute count follows at 12,
  // and the 8-byte minutes start at 14.
  r.seek(10);
  TwoIndexAnswer out;
  out.slot = r.u16();
  const uint16_t count = r.u16();
  if (!r.ok() || !takeRun(r, count, 8, out.minutes)) return std::nullopt;
  return out;
}

std::optional<RankingAnswer> parseRankingAnswer(std::string_view packet) {
  const auto type = readPacketType(packet);
  // The mask accepts the whole 0x08xx range, 0x080A included, so nine-panel answers have to be
  // told apart by their type before this parser is chosen.
  if (!type || (*type & 0xFF00) != 0x0800) return std::nullopt;
  auto run = parseCountedRecords(packet, 12, 14, RankingAnswer::kRecordSize);
  if (!run) return std::nullopt;
  return RankingAnswer{*run};
}

std::optional<NinePanelRankingAnswer> parseNinePanelRankingAnswer(std::string_view packet) {
  if (!hasType(packet, kPktNinePanelRanking)) return std::nullopt;
  ByteReader r(packet);
  r.seek(10);
  NinePanelRankingAnswer out;
  out.rankingBit = r.u32();
  // The count and the records are read through a second reader, so the ranking-bit reader and the
  // run are both checked below.
  auto run = parseCountedRecords(packet, 16, 18, NinePanelRankingAnswer::kRecordSize);
  if (!r.ok() || !run) return std::nullopt;
  out.records = *run;
  return out;
}

uint32_t marketBlockEntryCount(std::string_view marketBlock) {
  if (marketBlock.size() < ZqInitLayout::kMarketBlockSize) return 0;
  ByteReader r(marketBlock);
  uint32_t total = 0;
  // After the 32-bit trade date, each 20-byte category record holds its entry count at +2.
  for (size_t category = 0; category < ZqInitLayout::kCategoryCount; ++category) {
    // For category 2 this seeks 4 + 40 + 2 = 46; the last category reads bytes 106..107, inside
    // the 124-byte block. Six 16-bit counts sum to at most 393210, so the total fits 32 bits.
    r.seek(4 + category * ZqInitLayout::kCategoryRecordSize + 2);
    total += r.u16();
  }
  return total;
}

std::optional<ZqInitLayout> parseZqInitLayout(std::string_view packet) {
  if (!hasType(packet, kPktZqInitData)) return std::nullopt;
  ByteReader r(packet);
  ZqInitLayout out;
  // The reads below run from 10 to 274, ending exactly at kCodeEntriesOffset, so the code entries
  // follow without a seek.
  r.seek(10);
  out.dataTime = r.u32();
  out.marketBlock2x = r.bytes(ZqInitLayout::kMarketBlockSize);
  out.marketBlock1x = r.bytes(ZqInitLayout::kMarketBlockSize);
  out.financialCount1x = r.u16();
  out.financialCount2x = r.u16();
  out.infoValue1 = r.u32();
  out.infoValue2 = r.u32();
  if (!r.ok()) return std::nullopt;

  // The 2x block comes first in the packet, but both counts are added into one run of code
  // entries.
  out.entryCount1x = marketBlockEntryCount(out.marketBlock1x);
  out.entryCount2x = marketBlockEntryCount(out.marketBlock2x);
  // Counts from outside: sizes are computed in 64 bits and each run checked before it is taken.
  const uint64_t entries = uint64_t{out.entryCount1x} + out.entryCount2x;
  const uint64_t financial = uint64_t{out.financialCount1x} + out.financialCount2x;
  // The four runs lie back to back in this order; short-circuiting stops at the first one that
  // does not fit the bytes left.
  if (!takeRun(r, entries, ZqInitLayout::kCodeEntrySize, out.codeEntries) ||
      !takeRun(r, financial, ZqInitLayout::kSupplementarySize, out.supplementary) ||
      !takeRun(r, out.financialCount1x, ZqInitLayout::kFinancialRecordSize, out.financial1x) ||
      !takeRun(r, out.financialCount2x, ZqInitLayout::kFinancialRecordSize, out.financial2x)) {
    return std::nullopt;
  }
  return out;
}

std::optional<QhInitLayout> parseQhInitLayout(std::string_view packet) {
  if (!hasType(packet, kPktQhInit)) return std::nullopt;
  ByteReader r(packet);
  QhInitLayout out;
  r.seek(10);
  out.dataTime = r.u32();
  const uint16_t n = r.u16();
  const uint16_t m = r.u16();
  const uint16_t k = r.u16();
  // The three counts sit at 14, 16 and 18; the seek skips bytes 20 and 21 to reach the records at
  // 22.
  if (!r.ok() || !r.seek(QhInitLayout::kFuturesRecordsOffset)) return std::nullopt;
  if (!takeRun(r, n, QhInitLayout::kFuturesRecordSize, out.futuresRecords) ||
      !takeRun(r, m, QhInitLayout::kMarketDescriptorSize, out.marketDescriptors) ||
      !takeRun(r, k, QhInitLayout::kPzRecordSize, out.pzRecords)) {
    return std::nullopt;
  }
  // The product block follows the PzRecords directly. With N 2, M 1 and K 3 it starts at 22 + 98 +
  // 18 + 30 = 168, and the PzParams follow from 176.
  out.pzParamCount = r.u16();
  out.firstRunSize = r.u16();
  out.fixedRangeSize = r.u16();
  out.extendedRangeSize = r.u16();
  if (!r.ok() || !takeRun(r, out.pzParamCount, QhInitLayout::kPzParamSize, out.pzParams)) return std::nullopt;
  return out;
}

std::optional<QhRecordUpdate> parseQhRecordUpdate(std::string_view packet) {
  if (!hasType(packet, kPktQhRecordUpdate)) return std::nullopt;
  ByteReader r(packet);
  QhRecordUpdate out;
  r.seek(10);
  out.dataTime = r.u32();
  const uint16_t count = r.u16();
  // The same offsets as the start-up data: the count at 14 and the 49-byte records from 22.
  if (!r.ok() || !r.seek(QhInitLayout::kFuturesRecordsOffset)) return std::nullopt;
  if (!takeRun(r, count, QhInitLayout::kFuturesRecordSize, out.futuresRecords)) return std::nullopt;
  return out;
}

}  // namespace qz
