#include "sim/server_packets.h"

#include "platform/byte_writer.h"
#include "quote/packet_header.h"
#include "quote/transport/frame_codec.h"

namespace qz {

std::string serverMessagePacket(std::string_view gbkText) {
  ByteWriter w;
  w.u16(kServerMessageType);
  w.u16(0);  // view id
  w.u32(0);  // requester tag
  w.u16(0);  // the 16-bit value at 8
  w.u32(static_cast<uint32_t>(gbkText.size()));
  w.bytes(gbkText);
  return w.release();
}

void mirrorRequest(std::string& answer, std::string_view request) {
  const auto from = readPacketHeader(request);
  auto to = readPacketHeader(answer);
  if (!from || !to) return;
  to->viewId = from->viewId;
  to->requesterTag = from->requesterTag;
  to->serial = from->serial;
  writePacketHeader(answer, *to);  // bytes 10..11 keep the answer's own value
}

std::string malformedFrame() {
  std::string frame = encodeFrame(FrameType::Packet, serverMessagePacket(""));
  frame[0] = 'X';
  return frame;
}

std::string truncatedFrame() {
  // A server message announced with 1000 text bytes, cut after its 14-byte packet header.
  std::string frame = encodeFrame(FrameType::Packet, serverMessagePacket(std::string(1000, ' ')));
  frame.resize(kFrameHeaderSize + 14);
  return frame;
}

}  // namespace qz
