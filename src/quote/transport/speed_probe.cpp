/*
 * Encodes and decodes the speed-test probe and its reply with ByteWriter and ByteReader. Both
 * datagrams start with the same 14-byte head, written and read by one pair of helpers, so a reply
 * echoes the probe's fields unchanged. The complement of the tick comes first and acts as a check:
 * a head whose complement does not match its tick is rejected. Zero padding brings each datagram
 * to its fixed size.
 */
#include "quote/transport/speed_probe.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

namespace {

// The head is 4 + 4 + 2 + 4 = 14 bytes.
constexpr size_t kEchoedBytes = 14;
constexpr uint8_t kMark0 = 'Q';
constexpr uint8_t kMark1 = 'Z';

void writeProbeHead(ByteWriter& w, const SpeedProbe& probe) {
  w.u32(~probe.tick);
  w.u32(probe.index);
  w.u16(probe.pass);
  w.u32(probe.tick);
}

// Reads the 14 bytes both datagrams start with; nullopt when the complement does not match.
std::optional<SpeedProbe> readProbeHead(ByteReader& r) {
  const uint32_t complement = r.u32();
  SpeedProbe probe;
  probe.index = r.u32();
  probe.pass = r.u16();
  probe.tick = r.u32();
  // ok() catches a read past the end.
  if (!r.ok() || complement != static_cast<uint32_t>(~probe.tick)) return std::nullopt;
  return probe;
}

}  // namespace

std::string encodeProbe(const SpeedProbe& probe) {
  ByteWriter w;
  writeProbeHead(w, probe);
  // This adds 64 - 14 = 50 zero bytes.
  w.zeros(kProbeSize - kEchoedBytes);
  return w.release();
}

std::optional<SpeedProbe> decodeProbe(std::string_view bytes) {
  // A probe must be exactly 64 bytes. Any other length is rejected before any field is read.
  if (bytes.size() != kProbeSize) return std::nullopt;
  ByteReader r(bytes);
  return readProbeHead(r);
}

std::string encodeProbeReply(const SpeedProbeReply& reply) {
  ByteWriter w;
  writeProbeHead(w, reply.probe);
  w.u8(kMark0);
  w.u8(kMark1);
  w.u32(reply.capacity);
  w.u32(reply.load);
  // 14 head bytes, 2 mark bytes, 4 bytes of capacity and 4 of load make 24, the minimum size; 8
  // zero bytes pad the reply to 32.
  w.zeros(kProbeReplySize - kProbeReplyMinSize);
  return w.release();
}

std::optional<SpeedProbeReply> decodeProbeReply(std::string_view bytes) {
  // Longer replies are accepted; bytes past capacity and load are ignored.
  if (bytes.size() < kProbeReplyMinSize) return std::nullopt;
  ByteReader r(bytes);
  const auto probe = readProbeHead(r);
  if (!probe) return std::nullopt;
  if (r.u8() != kMark0 || r.u8() != kMark1) return std::nullopt;
  SpeedProbeReply reply;
  reply.probe = *probe;
  reply.capacity = r.u32();
  reply.load = r.u32();
  if (!r.ok()) return std::nullopt;
  return reply;
}

}  // namespace qz
