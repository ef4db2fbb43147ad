/*
 * Builds and parses the news packets for both sides with ByteWriter and ByteReader. Every request
 * starts with the same 12-byte head from startRequest followed by a zero byte, so its fields begin
 * at offset 13. The server-side parsers seek to those fixed offsets and return nullopt when the
 * reader ran past the end or the type is wrong. Answers copy bytes 2..9 of the request into their
 * own header. Parsed titles and texts are views into the packet, which must outlive them.
 */
#include "quote/news_packets.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "quote/packets.h"

namespace qz {

namespace {

// Bytes 0..11 hold the type, a 16-bit and a 32-bit zero, the serial at 8 and the count at 10.
ByteWriter startRequest(uint16_t type, uint16_t serial, uint16_t count) {
  ByteWriter w;
  w.u16(type);
  w.u16(0);
  w.u32(0);
  w.u16(serial);
  w.u16(count);
  return w;
}

// Header bytes 2..9 of a request, or zeros.
void writeMirroredHeader(ByteWriter& w, uint16_t type, std::string_view request) {
  w.u16(type);
  if (request.size() >= 10)
    w.bytes(request.substr(2, 8));
  else
    w.zeros(8);
}

// The size is checked before the type is read, so a short packet of the right type is refused; a
// 20-byte 0x6A10 fails the 26-byte check.
std::optional<uint16_t> typeOf(std::string_view packet, size_t size) {
  if (packet.size() < size) return std::nullopt;
  return readPacketType(packet);
}

}  // namespace

NewsTitleWire NewsTitleRun::at(size_t i) const {
  NewsTitleWire t;
  // The record is copied byte by byte out of the view into a separate struct; i must be below
  // count, since nothing here checks it.
  std::memcpy(&t, bytes.data() + i * sizeof(NewsTitleWire), sizeof t);
  return t;
}

std::optional<NewsTitleRun> parseNewsTitles(std::string_view packet) {
  const auto type = readPacketType(packet);
  if (!type || (*type != kPktNewsTitles && *type != kPktNewsTitlesMore)) return std::nullopt;
  ByteReader r(packet);
  r.seek(kNewsTitleCountOffset);
  const uint32_t count = r.u32();
  // The count is checked against the remaining bytes before the view is taken: 3 titles need 303
  // bytes after offset 14, so a packet shorter than 317 bytes is refused.
  if (!r.ok() || !r.fitsCount(count, sizeof(NewsTitleWire))) return std::nullopt;
  NewsTitleRun run;
  run.count = count;
  run.bytes = r.bytes(static_cast<size_t>(count) * sizeof(NewsTitleWire));
  if (!r.ok()) return std::nullopt;
  return run;
}

std::optional<NewsTextAnswer> parseNewsText(std::string_view packet) {
  const auto header = readPacketHeader(packet);
  if (!header || (header->type != kPktNewsText && header->type != kPktNewsTextExt)) return std::nullopt;
  ByteReader r(packet);
  r.seek(10);
  const uint16_t length = r.u16();
  const std::string_view text = r.bytes(length);
  // A length that passes the packet's end makes ok() false.
  if (!r.ok()) return std::nullopt;
  return NewsTextAnswer{header->type, header->serial, text};
}

std::string buildNewsTextRequest(uint16_t serial, uint32_t locator, uint16_t locator2) {
  ByteWriter w = startRequest(kPktNewsText, serial, 1);
  w.u8(0);
  w.u32(locator);
  w.u16(locator2);
  return w.release();
}

std::string buildNewsTextBySequenceRequest(uint16_t serial, uint32_t sequence, int16_t category) {
  ByteWriter w = startRequest(kPktNewsTextExt, serial, 1);
  w.u8(0);
  w.u32(sequence);
  w.i16(category);
  return w.release();
}

std::string buildNewsCatchUpRequest(uint16_t serial, uint32_t highestSeen, uint32_t firstLive) {
  ByteWriter w = startRequest(kPktNewsCatchUp, serial, 2);
  w.u8(0);
  w.u32(highestSeen);
  // Three zero bytes pad the packet so that firstLive lands at offset 20, where
  // parseNewsCatchUpRequest seeks.
  w.zeros(3);
  w.u32(firstLive);
  w.zeros(2);
  return w.release();
}

std::string buildNewsSupplementRequest(int16_t category, uint32_t start, uint32_t end) {
  // The supplement request always carries serial 0.
  ByteWriter w = startRequest(kPktNewsSupplement, 0, 2);
  w.u8(0);
  w.i16(category);
  w.u32(start);
  w.zeros(3);
  w.u32(end);
  return w.release();
}

std::optional<NewsTextRequest> parseNewsTextRequest(std::string_view packet) {
  const auto type = typeOf(packet, kNewsTextRequestSize);
  if (!type || (*type != kPktNewsText && *type != kPktNewsTextExt)) return std::nullopt;
  ByteReader r(packet);
  r.seek(13);
  NewsTextRequest out;
  out.type = *type;
  out.value = r.u32();
  out.value2 = r.u16();
  if (!r.ok()) return std::nullopt;
  return out;
}

std::optional<NewsCatchUpRequest> parseNewsCatchUpRequest(std::string_view packet) {
  const auto type = typeOf(packet, kNewsLongRequestSize);
  if (!type || *type != kPktNewsCatchUp) return std::nullopt;
  ByteReader r(packet);
  NewsCatchUpRequest out;
  r.seek(13);
  out.highestSeen = r.u32();
  r.seek(20);
  out.firstLive = r.u32();
  if (!r.ok()) return std::nullopt;
  return out;
}

std::optional<NewsSupplementRequest> parseNewsSupplementRequest(std::string_view packet) {
  const auto type = typeOf(packet, kNewsLongRequestSize);
  if (!type || *type != kPktNewsSupplement) return std::nullopt;
  ByteReader r(packet);
  NewsSupplementRequest out;
  r.seek(13);
  out.category = r.i16();
  out.start = r.u32();
  // Offset 22 follows the three zero bytes that come after start at 15..18.
  r.seek(22);
  out.end = r.u32();
  if (!r.ok()) return std::nullopt;
  return out;
}

std::string buildNewsTitlesPacket(uint16_t type, std::span<const NewsTitleWire> titles, std::string_view request) {
  ByteWriter w;
  writeMirroredHeader(w, type, request);
  // The 32-bit count sits at offset 10 and the records follow from 14, where parseNewsTitles reads
  // them.
  w.u32(static_cast<uint32_t>(titles.size()));
  for (const NewsTitleWire& t : titles) writeRecord(w, t);
  return w.release();
}

std::string buildNewsTextAnswer(std::string_view request, std::string_view scrambledText) {
  // An unreadable request type falls back to kPktNewsText.
  const uint16_t type = readPacketType(request).value_or(kPktNewsText);
  // Texts over 65535 bytes are cut to fit the 16-bit length, so the length field always matches
  // the bytes written.
  const size_t length = std::min<size_t>(scrambledText.size(), std::numeric_limits<uint16_t>::max());
  ByteWriter w;
  writeMirroredHeader(w, type, request);
  w.u16(static_cast<uint16_t>(length));
  w.bytes(scrambledText.substr(0, length));
  return w.release();
}

}  // namespace qz
