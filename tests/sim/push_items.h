#pragma once
// Test-side reading of the push 0x0500, written from the packet's description and independent
// of the server's builder, so the tests check what goes on the wire.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"

namespace qz::test {

struct PushItem {
  bool futures = false;
  uint8_t flags = 0;
  uint8_t market = 0;
  uint16_t index = 0;
  uint32_t mask = 0;
  std::map<int, uint32_t> values;  // by mask bit
  bool full() const { return (flags & 0x01) != 0; }
};

// The items of a 0x0500 packet; nothing when it is not one or does not add up exactly.
inline std::optional<std::vector<PushItem>> readPushItems(std::string_view packet) {
  ByteReader r(packet);
  if (r.u16() != 0x0500) return std::nullopt;
  const uint16_t securities = r.u16();
  const uint16_t futures = r.u16();
  std::vector<PushItem> items;
  for (size_t i = 0; i < size_t{securities} + futures; ++i) {
    PushItem item;
    item.futures = i >= securities;
    item.flags = r.u8();
    item.market = r.u8();
    item.index = r.u16();
    item.mask = r.u32();
    for (int bit = 0; bit < 32; ++bit) {
      if (item.mask & (1u << bit)) item.values[bit] = r.u32();
    }
    if (!r.ok()) return std::nullopt;
    items.push_back(std::move(item));
  }
  if (r.remaining() != 0) return std::nullopt;
  return items;
}

}  // namespace qz::test
