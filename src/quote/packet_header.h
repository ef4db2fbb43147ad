#pragma once
// The 12-byte header every quote packet starts with, and the program-wide request serial.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/packed.h"

namespace qz {

struct QZ_PACKED QuotePacketHeader {
  uint16_t type;
  uint16_t viewId;        // page id of the requesting page; 0 for the connection's own requests
  uint32_t requesterTag;  // window handle of the page (or object) that will take the answer
  uint16_t serial;
  uint16_t count;         // item count, or a small parameter by type
};
static_assert(sizeof(QuotePacketHeader) == 12);

constexpr size_t kPacketHeaderSize = sizeof(QuotePacketHeader);
// A start-up packet replayed from its cache file carries this view id, so it is not written back.
constexpr uint16_t kReplayedViewId = 0xFFFF;

// The header of a packet; nullopt when fewer than 12 bytes are present.
std::optional<QuotePacketHeader> readPacketHeader(std::string_view packet);
// The 16-bit type, readable once two bytes are present.
std::optional<uint16_t> readPacketType(std::string_view packet);
// Writes the header fields into the first 12 bytes (the packet must hold them).
void writePacketHeader(std::string& packet, const QuotePacketHeader& header);
void setPacketViewAndTag(std::string& packet, uint16_t viewId, uint32_t requesterTag);

// One 16-bit counter for the whole program: every page request takes the next value, and a
// page ignores answers that carry any serial but its latest.
class RequestSerial {
 public:
  uint16_t next() { return ++m_value; }
  uint16_t current() const { return m_value; }

 private:
  uint16_t m_value = 0;
};

}  // namespace qz
