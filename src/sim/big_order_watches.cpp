/*
 * Keeps the big-order pages of one terminal connection and turns the tape's deals into their
 * packets. request() answers a 0x0010 with the tape's latest big deals and starts watching the
 * page, storing its request header, its type and the tape's next sequence. step() then gives each
 * page only the deals from that sequence on and moves the sequence forward. setType() changes the
 * type of every watched page.
 */
#include "sim/big_order_watches.h"

#include <algorithm>

#include "quote/packet_header.h"
#include "quote/packets.h"

namespace qz {

namespace {
constexpr size_t kRequestSize = 19;
constexpr size_t kTypeOffset = 13;
}  // namespace

std::optional<std::string> BigOrderWatches::request(const BigOrderTape& tape, std::string_view packet,
                                                    std::string& note) {
  const auto head = readPacketHeader(packet);
  // The size check also stops packet[kTypeOffset] from reading past a short request.
  if (!head || packet.size() != kRequestSize) {
    note = "not a 19-byte request";
    return std::nullopt;
  }
  Watch watch;
  watch.viewId = head->viewId;
  watch.header = std::string(packet.substr(0, kPacketHeaderSize));
  watch.type = static_cast<uint8_t>(packet[kTypeOffset]);
  watch.next = tape.nextSequence();
  // A page that asks again replaces its old watch instead of adding a second one; at kMaxPages the
  // oldest page is dropped first.
  std::erase_if(m_watches, [&](const Watch& w) { return w.viewId == watch.viewId; });
  if (m_watches.size() >= kMaxPages) m_watches.erase(m_watches.begin());
  m_watches.push_back(watch);
  const std::vector<BigOrderDeal> deals = tape.since(0, watch.type, BigOrderTape::kMaxPerAnswer);
  note = std::to_string(deals.size()) + " big deals of type " + std::to_string(watch.type);
  return BigOrderTape::packet(kPktBigOrderDeals, packet, deals);
}

bool BigOrderWatches::setType(std::string_view packet, std::string& note) {
  if (packet.size() != kRequestSize) {
    note = "not a 19-byte request";
    return false;
  }
  const int type = static_cast<uint8_t>(packet[kTypeOffset]);
  for (Watch& w : m_watches) w.type = type;
  note = "big-order type " + std::to_string(type);
  return true;
}

std::vector<std::string> BigOrderWatches::step(const BigOrderTape& tape) {
  std::vector<std::string> out;
  for (Watch& w : m_watches) {
    const std::vector<BigOrderDeal> deals = tape.since(w.next, w.type, BigOrderTape::kMaxPerAnswer);
    // Moving to the tape's next sequence whether or not deals were found means each deal is
    // offered to a page at most once.
    w.next = tape.nextSequence();
    if (!deals.empty()) out.push_back(BigOrderTape::packet(kPktBigOrderDealsMore, w.header, deals));
  }
  return out;
}

}  // namespace qz
