/*
 * Collects each encoded item in a securities queue or a futures queue, then cuts both queues into
 * 0x0500 packets on finish.
 */
#include "sim/push_packet_builder.h"

#include <algorithm>

#include "platform/byte_writer.h"

namespace qz {

void PushPacketBuilder::add(bool futures, uint8_t flags, uint8_t market, uint16_t index, uint32_t mask,
                            const std::array<uint32_t, 32>& fields) {
  if (mask == 0) return;
  ByteWriter w;
  w.u8(flags);
  w.u8(market);
  w.u16(index);
  w.u32(mask);
  for (int bit = 0; bit < 32; ++bit) {
    // Only set bits cost four bytes. For example, mask 0x80000011 writes fields 0, 4 and 31,
    // giving an 8-byte head plus 12 bytes.
    if (mask & (1u << bit)) w.u32(fields[static_cast<size_t>(bit)]);
  }
  (futures ? m_futures : m_securities).push_back(w.release());
}

std::vector<std::string> PushPacketBuilder::finish() {
  std::vector<std::string> packets;
  size_t nextSecurities = 0, nextFutures = 0;
  while (nextSecurities < m_securities.size() || nextFutures < m_futures.size()) {
    // With 100 items per packet, 150 securities and 30 futures give 100 + 0, then 50 + 30. The
    // constructor keeps m_maxItems at least 1, so every pass consumes an item and the loop ends.
    const size_t securities = std::min(m_maxItems, m_securities.size() - nextSecurities);
    const size_t futures = std::min(m_maxItems - securities, m_futures.size() - nextFutures);
    ByteWriter w;
    w.u16(push::kPacketType);
    w.u16(static_cast<uint16_t>(securities));
    w.u16(static_cast<uint16_t>(futures));
    for (size_t i = 0; i < securities; ++i) w.bytes(m_securities[nextSecurities++]);
    for (size_t i = 0; i < futures; ++i) w.bytes(m_futures[nextFutures++]);
    packets.push_back(w.release());
  }
  m_securities.clear();
  m_futures.clear();
  return packets;
}

}  // namespace qz
