/*
 * Reads and writes the deal-list and minute-table answers through two templates that differ only
 * in the record type. Parsing skips the 10 header bytes, reads the signed count and checks it
 * against the bytes left before anything is allocated. Building copies the request's first 10
 * bytes, then writes the count and the records.
 */
#include "quote/deal_packets.h"

#include <string>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

namespace {

template <class Record>
std::optional<std::vector<Record>> parseRecords(std::string_view packet) {
  ByteReader r(packet);
  r.skip(10);
  const int16_t count = r.i16();
  // A count larger than the remaining bytes can hold is rejected here, before the vector is sized
  // from it.
  if (!r.ok() || count < 0 || !r.fitsCount(static_cast<uint64_t>(count), sizeof(Record))) return std::nullopt;
  std::vector<Record> out(static_cast<size_t>(count));
  for (Record& rec : out)
    if (!readRecord(r, rec)) return std::nullopt;
  return out;
}

template <class Record>
std::string buildRecords(std::string_view request, const std::vector<Record>& records) {
  ByteWriter w;
  w.bytes(request.substr(0, 10));
  // A short request is padded with zeros so the count always sits at offset 10.
  if (request.size() < 10) w.zeros(10 - request.size());
  // The count field is a signed 16-bit value, so at most 32767 records are written and any beyond
  // that are dropped.
  const size_t n = std::min<size_t>(records.size(), 0x7FFF);
  w.i16(static_cast<int16_t>(n));
  for (size_t i = 0; i < n; ++i) writeRecord(w, records[i]);
  return w.release();
}

}  // namespace

std::optional<std::vector<TickDeal>> parseDealListAnswer(std::string_view packet) {
  return parseRecords<TickDeal>(packet);
}

std::optional<std::vector<MinuteDeal>> parseMinuteTableAnswer(std::string_view packet) {
  return parseRecords<MinuteDeal>(packet);
}

std::string buildDealListAnswer(std::string_view request, const std::vector<TickDeal>& deals) {
  return buildRecords(request, deals);
}

std::string buildMinuteTableAnswer(std::string_view request, const std::vector<MinuteDeal>& minutes) {
  return buildRecords(request, minutes);
}

}  // namespace qz
