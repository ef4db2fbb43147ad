/*
 * Reads and writes the fixed 12-byte quote packet header through the platform byte reader and
 * writer, in the field order type, view id, requester tag, serial, count. setPacketViewAndTag
 * rewrites two of those fields by reading the header, changing them and writing it back.
 */
#include "quote/packet_header.h"

#include <cstring>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

std::optional<QuotePacketHeader> readPacketHeader(std::string_view packet) {
  if (packet.size() < kPacketHeaderSize) return std::nullopt;
  ByteReader r(packet);
  QuotePacketHeader h{};
  h.type = r.u16();
  h.viewId = r.u16();
  h.requesterTag = r.u32();
  h.serial = r.u16();
  h.count = r.u16();
  return h;
}

std::optional<uint16_t> readPacketType(std::string_view packet) {
  if (packet.size() < 2) return std::nullopt;
  ByteReader r(packet);
  return r.u16();
}

void writePacketHeader(std::string& packet, const QuotePacketHeader& header) {
  // Pads a short packet with zeros up to 12 bytes so the copy below has room; a longer packet
  // keeps its body untouched.
  if (packet.size() < kPacketHeaderSize) packet.resize(kPacketHeaderSize, '\0');
  ByteWriter w;
  w.u16(header.type);
  w.u16(header.viewId);
  w.u32(header.requesterTag);
  w.u16(header.serial);
  w.u16(header.count);
  const std::string bytes = w.release();
  std::memcpy(packet.data(), bytes.data(), kPacketHeaderSize);
}

void setPacketViewAndTag(std::string& packet, uint16_t viewId, uint32_t requesterTag) {
  if (packet.size() < kPacketHeaderSize) return;
  auto h = *readPacketHeader(packet);
  h.viewId = viewId;
  h.requesterTag = requesterTag;
  writePacketHeader(packet, h);
}

}  // namespace qz
