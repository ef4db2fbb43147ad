/*
 * Tracks which instruments a terminal gets pushed: three index-bar slots, a watch list, and rows
 * per page view. refresh merges these into m_pushed, which maps each instrument to whether its
 * full snapshot has gone out. subscribe, requestRows and keepPages parse request packets, change
 * these sources and call refresh. fullSnapshots and step then build push packets: a full item for
 * every instrument not yet covered, and changed fields afterwards. Both return nothing while
 * m_started is false, and resendAll makes every instrument get a full item again.
 */
#include "sim/push_subscription.h"

#include <algorithm>
#include <bit>
#include <set>

#include "platform/byte_reader.h"
#include "quote/packet_header.h"
#include "sim/push_packet_builder.h"

namespace qz {

namespace {

constexpr size_t kInstrumentsOffset = 12;
constexpr size_t kWireSize = sizeof(WireInstrument);
// Fields a securities item never carries: the futures-only bits, and in incremental items the
// volume split the terminal makes itself.
constexpr uint32_t kSecuritiesOnlyFull = (1u << push::kOuter) | (1u << push::kInner) | (1u << push::kLastVolume);
constexpr uint32_t kFuturesOnly = (1u << push::kReference) | (1u << push::kInterestChange);

}  // namespace

PushSubscription::PushSubscription(const SimulatedMarket& market) : m_market(market) {
  const MarketUniverse& universe = market.universe();
  // These are the slots before any subscription. A code missing from the universe leaves its slot
  // empty.
  const std::pair<uint8_t, const char*> initial[kSlots] = {{0x10, "000001"}, {0x20, "399001"}, {0x10, "000300"}};
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (const auto found = universe.findSecurity(initial[slot].first, initial[slot].second)) {
      m_slots[slot] = InstrumentRef{false, static_cast<uint32_t>(*found)};
    }
  }
  // Puts the default slots into m_pushed with their full snapshot still owed.
  refresh();
}

std::vector<InstrumentRef> PushSubscription::resolveRun(std::string_view packet, size_t first, size_t count) const {
  std::vector<InstrumentRef> refs;
  for (size_t i = 0; i < count; ++i) {
    // Callers have checked that the records fit. Unreadable or unresolved records are skipped, so
    // the result can be shorter than count.
    const auto wire = WireInstrument::fromBytes(packet.substr(kInstrumentsOffset + (first + i) * kWireSize, kWireSize));
    if (!wire) continue;
    if (const auto ref = m_market.resolve(*wire)) refs.push_back(*ref);
  }
  return refs;
}

bool PushSubscription::subscribe(std::string_view packet, std::string& note) {
  const auto header = readPacketHeader(packet);
  if (!header) {
    note = "shorter than its header";
    return false;
  }
  // Byte 8 is the slot mask: bit s set means the next instrument record fills slot s.
  const uint8_t mask = static_cast<uint8_t>(packet[8]);
  const size_t count = header->count;
  ByteReader reader(packet);
  reader.seek(kInstrumentsOffset);
  if (!reader.fitsCount(count, kWireSize)) {
    note = std::to_string(count) + " instruments announced, " + std::to_string(packet.size()) + " bytes";
    return false;
  }
  // For example, mask 0b101 with five records: slots 0 and 2 take records 0 and 1, and records 2
  // to 4 form the watch list. A bit above slot 2, or more set bits than records, is refused before
  // anything changes.
  const size_t slots = static_cast<size_t>(std::popcount(mask));
  if ((mask >> kSlots) != 0 || slots > count) {
    note = "slot mask " + std::to_string(mask) + " does not fit " + std::to_string(count) + " instruments";
    return false;
  }
  size_t next = 0;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (!(mask & (1u << slot))) continue;
    const auto refs = resolveRun(packet, next++, 1);
    // An unresolved record empties its slot rather than keeping the old instrument.
    m_slots[slot] = refs.empty() ? std::nullopt : std::optional<InstrumentRef>(refs.front());
  }
  const size_t watch = count - slots;
  // When every record is a slot, the old watch list stays. Otherwise the list is replaced whole,
  // capped at kMaxWatchList records.
  if (watch > 0) {
    m_watchList = resolveRun(packet, slots, std::min(watch, kMaxWatchList));
  }
  refresh();
  note = std::to_string(slots) + " index-bar slots, " +
         (watch > 0 ? "watch list of " + std::to_string(m_watchList.size()) : std::string("watch list kept")) +
         ", " + std::to_string(m_pushed.size()) + " instruments pushed";
  return true;
}

std::optional<std::vector<std::string>> PushSubscription::requestRows(std::string_view packet, std::string& note) {
  const auto header = readPacketHeader(packet);
  if (!header) {
    note = "shorter than its header";
    return std::nullopt;
  }
  ByteReader reader(packet);
  reader.seek(kInstrumentsOffset);
  if (!reader.fitsCount(header->count, kWireSize)) {
    note = std::to_string(header->count) + " rows announced, " + std::to_string(packet.size()) + " bytes";
    return std::nullopt;
  }
  // Once kMaxPages pages are held, new view ids are refused, but an existing page can still be
  // replaced.
  if (!m_pages.contains(header->viewId) && m_pages.size() >= kMaxPages) {
    note = "too many pages";
    return std::nullopt;
  }
  std::vector<InstrumentRef> rows = resolveRun(packet, 0, std::min<size_t>(header->count, kMaxPageRows));
  note = std::to_string(rows.size()) + " of " + std::to_string(header->count) + " rows known";
  m_pages[header->viewId] = rows;
  refresh();
  // The page wants its values now, whether or not they were pushed before.
  PushPacketBuilder builder(kItemsPerPacket);
  // A row repeating an instrument gets no second item.
  std::set<InstrumentRef> done;
  for (const InstrumentRef& ref : rows) {
    if (!done.insert(ref).second) continue;
    addFull(builder, ref);
    // The full item just built means the next step sends only changes for this instrument.
    m_pushed[ref] = true;
  }
  return builder.finish();
}

bool PushSubscription::keepPages(std::string_view packet, std::string& note) {
  const auto header = readPacketHeader(packet);
  if (!header) return false;
  ByteReader reader(packet);
  reader.seek(kInstrumentsOffset);
  // Each page id is a 16-bit value.
  if (!reader.fitsCount(header->count, 2)) {
    note = std::to_string(header->count) + " page ids announced, " + std::to_string(packet.size()) + " bytes";
    return false;
  }
  std::set<uint16_t> inUse;
  for (size_t i = 0; i < header->count; ++i) inUse.insert(reader.u16());
  // Pages whose id is absent are dropped; listed ids with no page add nothing.
  std::erase_if(m_pages, [&](const auto& page) { return !inUse.contains(page.first); });
  refresh();
  note = std::to_string(m_pages.size()) + " pages keep their rows";
  return true;
}

void PushSubscription::refresh() {
  // Rebuilding from scratch drops instruments no source refers to any more. Instruments that
  // remain keep their flag, and new ones start with a full snapshot owed. Duplicates across slots,
  // watch list and pages collapse into one entry.
  std::map<InstrumentRef, bool> pushed;
  auto keep = [&](const InstrumentRef& ref) {
    const auto before = m_pushed.find(ref);
    pushed.emplace(ref, before != m_pushed.end() && before->second);
  };
  for (const auto& slot : m_slots) {
    if (slot) keep(*slot);
  }
  for (const InstrumentRef& ref : m_watchList) keep(ref);
  for (const auto& page : m_pages) {
    for (const InstrumentRef& ref : page.second) keep(ref);
  }
  m_pushed = std::move(pushed);
}

void PushSubscription::resendAll() {
  for (auto& entry : m_pushed) entry.second = false;
}

std::vector<InstrumentRef> PushSubscription::instruments() const {
  std::vector<InstrumentRef> refs;
  for (const auto& entry : m_pushed) refs.push_back(entry.first);
  return refs;
}

void PushSubscription::addFull(PushPacketBuilder& builder, const InstrumentRef& ref) const {
  const SimQuote& q = m_market.quote(ref);
  uint32_t mask = 0;
  for (int bit = 0; bit < 32; ++bit) {
    // Zero fields are left out, since a full item sets missing fields to 0 anyway.
    if (q.field[static_cast<size_t>(bit)] != 0) mask |= 1u << bit;
  }
  if (!ref.futures) mask &= ~kFuturesOnly;
  // A full item needs at least one value: the time is always known.
  mask |= 1u << push::kTime;
  // The flags combine kFull with the quote's direction and trade-side bits.
  builder.add(ref.futures, static_cast<uint8_t>(push::kFull | q.direction | q.side), m_market.marketOf(ref),
              m_market.pushIndexOf(ref), mask, q.field);
}

void PushSubscription::addIncremental(PushPacketBuilder& builder, const InstrumentRef& ref) const {
  const SimQuote& q = m_market.quote(ref);
  uint32_t mask = q.changed;
  // Securities items drop the futures-only bits and the volume split the terminal makes itself.
  if (!ref.futures) mask &= ~(kFuturesOnly | kSecuritiesOnlyFull);
  if (mask == 0) return;
  // Each item says when its values are from, even within the same second or minute.
  mask |= 1u << push::kTime;
  // Side flags go out only when a trade happened. The test reads q.changed before masking, so
  // securities trades count too.
  const bool traded = (q.changed & (1u << push::kLastVolume)) != 0;
  builder.add(ref.futures, traded ? q.side : 0, m_market.marketOf(ref), m_market.pushIndexOf(ref), mask, q.field);
}

std::vector<std::string> PushSubscription::fullSnapshots() {
  if (!m_started) return {};
  PushPacketBuilder builder(kItemsPerPacket);
  // Only instruments still owed a full item are sent, in map key order; already covered
  // instruments get nothing here.
  for (auto& [ref, fullSent] : m_pushed) {
    if (fullSent) continue;
    addFull(builder, ref);
    fullSent = true;
  }
  return builder.finish();
}

std::vector<std::string> PushSubscription::step() {
  if (!m_started) return {};
  PushPacketBuilder builder(kItemsPerPacket);
  for (auto& [ref, fullSent] : m_pushed) {
    // Instruments added since the last call get their full item here instead of an incremental
    // one.
    if (!fullSent) {
      addFull(builder, ref);
      fullSent = true;
    } else {
      addIncremental(builder, ref);
    }
  }
  return builder.finish();
}

}  // namespace qz
