#pragma once
// The big-order pages of one terminal connection: each page that asked with 0x0010 (by view id,
// at most kMaxPages, the oldest forgotten first) gets the tape's new big deals under its big-order
// type after every step of the market, as 0x0011 with the header of its request. A big-order type
// change (0x0001) applies to the deals after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/big_order_tape.h"

namespace qz {

class BigOrderWatches {
 public:
  static constexpr size_t kMaxPages = 64;

  // 0x0010 (19 bytes, the big-order type at 13): the answer with the latest big deals; the page
  // is watched from now on. nullopt (with `note`) for a malformed request.
  std::optional<std::string> request(const BigOrderTape& tape, std::string_view packet, std::string& note);
  // 0x0001 (the new big-order type at 13): false for a malformed request.
  bool setType(std::string_view packet, std::string& note);
  // The 0x0011 packets of the deals since the last step (none for a page without new ones).
  std::vector<std::string> step(const BigOrderTape& tape);
  size_t pages() const { return m_watches.size(); }

 private:
  struct Watch {
    uint16_t viewId = 0;
    std::string header;  // the request's 12 bytes
    int type = 0;
    uint64_t next = 0;
  };
  std::vector<Watch> m_watches;
};

}  // namespace qz
