/*
 * Builds and parses the chart bar request and answer, the multi-contract leg request and the
 * history-information request and answer. Requests are the packed KLineRequest sent as its raw 21
 * bytes, so the struct layout is the wire layout. Answers are read with ByteReader into
 * string_views of the packet, so a parsed KLineAnswer or HistoryInfoAnswer is only usable while
 * the packet's bytes stay alive. Each builder has a matching parser used on the server side.
 */
#include "quote/kline_packets.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "quote/packet_header.h"

namespace qz {

uint32_t KLineRequest::futuresIndex() const {
  uint32_t v;
  // memcpy reads the first four instrument bytes without an unaligned access into the packed
  // struct.
  std::memcpy(&v, instrument, sizeof v);
  return v;
}

std::string KLineRequest::bytes() const { return std::string(reinterpret_cast<const char*>(this), sizeof *this); }

uint16_t klineRequestType(bool futuresView, uint8_t nibble, KLineVariant variant) {
  // The nibble is masked to its high four bits so it cannot disturb the variant bits: futures
  // view, nibble 0x30 and InstrumentChanged give 0x8900|0x30|3 = 0x8933.
  return static_cast<uint16_t>((futuresView ? kPktKLineFutures : kPktKLineSecurities) | (nibble & 0xF0) |
                               static_cast<uint8_t>(variant));
}

// Adding 2 and clearing bit 0 gives the next even value: 4 gives 6, 5 gives 6, and 0xFFFE wraps to
// 0.
uint16_t nextEvenSerial(uint16_t current) { return static_cast<uint16_t>((current + 2) & ~1u); }

// 4 gives 5 and 5 gives 7 (6|1).
uint16_t nextOddSerial(uint16_t current) { return static_cast<uint16_t>((current + 1) | 1u); }

uint16_t legRequestType(bool futuresLeg, uint8_t nibble, KLineVariant variant) {
  return static_cast<uint16_t>((futuresLeg ? kPktLegKLineFutures : kPktLegKLineSecurities) | (nibble & 0xF0) |
                               static_cast<uint8_t>(variant));
}

std::string legRequestBytes(const KLineRequest& request, KLineLeg leg, std::string_view partner) {
  std::string out = request.bytes().substr(0, kLegRequestSize);
  // Variant bit 0 is set for both PeriodChanged (1) and InstrumentChanged (3), so leg A's first
  // requests carry the partner, cut or zero-padded to exactly 7 bytes.
  if (leg == KLineLeg::A && (request.type & 0x0001) != 0) {
    std::string field(partner.substr(0, 7));
    field.resize(7, '\0');
    out += field;
  }
  return out;
}

std::optional<LegKLineRequest> parseLegKLineRequest(std::string_view packet) {
  if (packet.size() < kLegRequestSize) return std::nullopt;
  std::string padded(packet.substr(0, kLegRequestSize));
  // Padding to 21 bytes lets recordAt read a whole KLineRequest, which leaves customValue 0.
  padded.resize(sizeof(KLineRequest), '\0');
  const auto r = recordAt<KLineRequest>(padded, 0);
  if (!r || !isLegKLineType(r->type)) return std::nullopt;
  LegKLineRequest l{*r, std::nullopt};
  if (packet.size() >= kLegPairRequestSize) l.partner = std::string(packet.substr(kLegRequestSize, 7));
  return l;
}

namespace {
// Clamps the bar count to 0..32767 and negates it: 100 bars gives -100, and -5 gives 0.
int16_t countField(int bars) {
  if (bars < 0) bars = 0;
  if (bars > 0x7FFF) bars = 0x7FFF;
  return static_cast<int16_t>(-bars);
}
}  // namespace

KLineRequest makeSecuritiesKLineRequest(uint16_t type, uint16_t serial, int bars, uint8_t market,
                                        std::string_view code, uint16_t customValue) {
  KLineRequest r;
  r.type = type;
  r.serial = serial;
  r.count = countField(bars);
  r.market = market;
  // At most six code bytes are copied; a shorter code leaves the rest zero from the default
  // initializer.
  std::memcpy(r.instrument, code.data(), code.size() < 6 ? code.size() : 6);
  r.customValue = customValue;
  return r;
}

KLineRequest makeFuturesKLineRequest(uint16_t type, uint16_t serial, int bars, uint8_t market, uint32_t index,
                                     uint8_t series, uint16_t customValue) {
  KLineRequest r;
  r.type = type;
  r.serial = serial;
  r.count = countField(bars);
  r.market = market;
  std::memcpy(r.instrument, &index, sizeof index);
  // Type 0x8990 carries the series number; 0x8930 gets 0 in that byte.
  r.instrument[4] = (type & 0xFF) >= 0x90 ? series : 0;
  r.customValue = customValue;
  return r;
}

std::optional<KLineRequest> parseKLineRequest(std::string_view packet) {
  const auto r = recordAt<KLineRequest>(packet, 0);
  // Accepts only view types (0x09xx or 0x89xx), not leg types.
  if (!r || !isKLineAnswerType(r->type)) return std::nullopt;
  return r;
}

KLineBar KLineAnswer::bar(size_t i) const {
  // An index past the bars gives a zeroed bar instead of failing.
  return recordAt<KLineBar>(bars, i * sizeof(KLineBar)).value_or(KLineBar{});
}

std::optional<KLineAnswer> parseKLineAnswer(std::string_view packet) {
  ByteReader r(packet);
  KLineAnswer a;
  // Clearing the top bit lets securities and futures answers share the same type tests.
  a.type = static_cast<uint16_t>(r.u16() & 0x7FFF);
  r.skip(6);
  a.serial = r.u16();
  const int16_t count = r.i16();
  if (!r.ok() || !isAnyKLineAnswerType(a.type) || count < 0) return std::nullopt;
  if (!r.fitsCount(static_cast<uint64_t>(count), sizeof(KLineBar))) return std::nullopt;
  a.bars = r.bytes(static_cast<size_t>(count) * sizeof(KLineBar));
  a.hasTrailer = (a.type & kKLineAnswerTrailer) != 0;
  a.noMoreBars = (a.type & kKLineAnswerNoMore) != 0;
  if (a.hasTrailer) {
    KLineBar trailer;
    if (!readRecord(r, trailer)) return std::nullopt;
    // The trailer reuses the bar layout: cumulative volume in the time word, cumulative amount in
    // the open word.
    a.cumulativeVolume = trailer.time;
    a.cumulativeAmount = trailer.open;
    if ((a.type & kKLineAnswerDeals) != 0) {
      const uint16_t deals = r.u16();
      // The deal count is unsigned, unlike the bar count, and is checked against the bytes left.
      if (!r.ok() || !r.fitsCount(deals, kDealRecordSize)) return std::nullopt;
      a.deals = r.bytes(deals * kDealRecordSize);
    }
  }
  if (!r.ok()) return std::nullopt;
  return a;
}

std::string buildKLineAnswer(const KLineRequest& request, const KLineBar* bars, size_t count, bool noMore,
                             std::optional<std::pair<int32_t, int32_t>> trailer, std::string_view deals) {
  if (count > 0x7FFF) count = 0x7FFF;
  // The request's own answer-flag bits are cleared so that only the arguments decide them.
  uint16_t type = static_cast<uint16_t>(request.type & ~(kKLineAnswerTrailer | kKLineAnswerNoMore | kKLineAnswerDeals));
  // Deals go out only with a trailer, and whole records only: 40 bytes give 2 deals, so 36 bytes
  // are written.
  const size_t dealCount = trailer ? std::min<size_t>(deals.size() / kDealRecordSize, 0xFFFF) : 0;
  if (trailer) type |= kKLineAnswerTrailer;
  if (dealCount > 0) type |= kKLineAnswerDeals;
  if (noMore) type |= kKLineAnswerNoMore;
  ByteWriter w;
  w.u16(type);
  w.u16(request.viewId);
  w.u32(request.requesterTag);
  w.u16(request.serial);
  w.i16(static_cast<int16_t>(count));
  for (size_t i = 0; i < count; ++i) writeRecord(w, bars[i]);
  if (trailer) {
    KLineBar t;
    t.time = trailer->first;
    t.open = trailer->second;
    writeRecord(w, t);
  }
  if (dealCount > 0) {
    w.u16(static_cast<uint16_t>(dealCount));
    w.bytes(deals.substr(0, dealCount * kDealRecordSize));
  }
  return w.release();
}

std::string buildHistoryInfoRequest(std::string_view codeKey7, int32_t newestDate, uint16_t newestKey) {
  ByteWriter w;
  w.u16(kPktHistoryInfo);
  w.zeros(6);
  w.u16(kHistoryInfoSerial);
  w.u16(1);
  std::string key(codeKey7.substr(0, 7));
  key.resize(7, '\0');
  w.bytes(key);
  w.i32(newestDate);
  w.u16(newestKey);
  w.u8(0);  // the request is 26 bytes
  return w.release();
}

std::optional<HistoryInfoRequest> parseHistoryInfoRequest(std::string_view packet) {
  ByteReader r(packet);
  const uint16_t type = r.u16();
  // Skips the serial and the fixed 1 at offset 10 without checking them; only the type is tested.
  r.seek(12);
  HistoryInfoRequest h;
  h.key = std::string(r.bytes(7));
  h.newestDate = r.i32();
  h.newestKey = r.u16();
  // Reads past the end of a short packet leave ok() false, so one check after all the reads covers
  // them.
  if (!r.ok() || type != kPktHistoryInfo) return std::nullopt;
  return h;
}

std::optional<HistoryInfoAnswer> parseHistoryInfoAnswer(std::string_view packet) {
  ByteReader r(packet);
  const uint16_t type = r.u16();
  if (!isHistoryInfoAnswerType(type)) return std::nullopt;
  r.seek(8);
  const uint16_t serial = r.u16();
  HistoryInfoAnswer a;
  a.key = r.bytes(7);
  const uint32_t count = r.u32();
  if (!r.ok() || serial != kHistoryInfoSerial) return std::nullopt;
  // Records start at 72 whatever the header holds; a successful seek there also means the 47
  // header bytes at 25 are present.
  if (!r.seek(HistoryInfoAnswer::kRecordsOffset) || !r.fitsCount(count, HistoryInfoAnswer::kRecordSize)) {
    return std::nullopt;
  }
  a.records = r.bytes(static_cast<size_t>(count) * HistoryInfoAnswer::kRecordSize);
  a.header = packet.substr(HistoryInfoAnswer::kHeaderOffset, HistoryInfoAnswer::kHeaderSize);
  // Takes the low bit of the first byte, which the builder sets by or-ing 1 into the type.
  a.complete = (static_cast<uint8_t>(packet[0]) & 0x01) != 0;
  if (!r.ok()) return std::nullopt;
  return a;
}

std::string buildHistoryInfoAnswer(std::string_view request, bool complete, std::string_view records,
                                   std::string_view header) {
  const auto req = parseHistoryInfoRequest(request);
  // A trailing partial record in `records` is not counted and not written.
  const uint32_t count = static_cast<uint32_t>(records.size() / HistoryInfoAnswer::kRecordSize);
  ByteWriter w;
  w.u16(static_cast<uint16_t>(kPktHistoryInfo | (complete ? 1 : 0)));
  // Copies the view id and requester tag (bytes 2..7) from the request; a request shorter than 8
  // bytes gives zeros.
  w.bytes(request.size() >= 8 ? request.substr(2, 6) : std::string_view("\0\0\0\0\0\0", 6));
  w.u16(kHistoryInfoSerial);
  w.bytes(req ? std::string_view(req->key) : std::string_view("\0\0\0\0\0\0\0", 7));
  w.u32(count);
  // Zero-pads to 25 before the header and to 72 before the records, so a short header leaves zeros
  // in between.
  w.zeros(HistoryInfoAnswer::kHeaderOffset - w.size());
  w.bytes(header.substr(0, HistoryInfoAnswer::kHeaderSize));
  w.zeros(HistoryInfoAnswer::kRecordsOffset - w.size());
  w.bytes(records.substr(0, count * HistoryInfoAnswer::kRecordSize));
  return w.release();
}

}  // namespace qz
