#pragma once
// What one terminal connection is pushed: the three index-bar slots (the initial instruments
// unless the terminal names others with 0x0340), its watch list (0x0340), and the rows each of
// its pages last asked for (0x0300, 0x03A0 and their big-order forms, by view id). Every
// instrument gets a full snapshot first, then incremental items whenever the market changes it.
// Requests are parsed here with every count checked against the packet; a malformed one
// changes nothing.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulated_market.h"

namespace qz {

class PushPacketBuilder;

class PushSubscription {
 public:
  static constexpr size_t kSlots = 3;
  // Bounds on what one connection may ask for, so a request cannot make the server's work grow
  // without end.
  static constexpr size_t kMaxWatchList = 1000;
  static constexpr size_t kMaxPageRows = 4000;
  static constexpr size_t kMaxPages = 64;
  static constexpr size_t kItemsPerPacket = 100;

  // The index-bar instruments the server pushes without being asked: 上证指数, 深证成指, 沪深300.
  explicit PushSubscription(const SimulatedMarket& market);

  // 0x0340: byte 8 the slot mask, count at 10, the slots' instruments then the watch list from
  // 12. A request that carries watch-list entries replaces the watch list; one with slots only
  // keeps it. Returns false (nothing changed) for a malformed request; `note` says what was done.
  bool subscribe(std::string_view packet, std::string& note);
  // 0x0300 / 0x03A0 (and 0x0308 / 0x03A8): the rows of page `viewId` (bytes 2..3), replacing
  // its earlier rows. Returns the full-snapshot packets of those rows, or nothing for a malformed
  // request.
  std::optional<std::vector<std::string>> requestRows(std::string_view packet, std::string& note);
  // 0x5000: the page ids still in use; rows of other pages stop being pushed.
  bool keepPages(std::string_view packet, std::string& note);

  // From now on the instruments are pushed: called once the terminal holds the tables.
  void start() { m_started = true; }
  bool started() const { return m_started; }
  // Everything pushed gets a full snapshot again (a new trade date).
  void resendAll();
  // Full snapshots of the instruments that have not had one yet (after a subscription).
  std::vector<std::string> fullSnapshots();
  // The packets of one market step: full snapshots for instruments not yet sent, incremental
  // items for the others that changed. Nothing before start().
  std::vector<std::string> step();

  // What is pushed now (the slots, the watch list and the page rows, without repeats).
  std::vector<InstrumentRef> instruments() const;

 private:
  void addFull(PushPacketBuilder& builder, const InstrumentRef& ref) const;
  void addIncremental(PushPacketBuilder& builder, const InstrumentRef& ref) const;
  std::vector<InstrumentRef> resolveRun(std::string_view packet, size_t first, size_t count) const;
  void refresh();

  const SimulatedMarket& m_market;
  bool m_started = false;
  std::array<std::optional<InstrumentRef>, kSlots> m_slots;
  std::vector<InstrumentRef> m_watchList;
  std::map<uint16_t, std::vector<InstrumentRef>> m_pages;
  // Every instrument pushed, and whether its full snapshot has gone out.
  std::map<InstrumentRef, bool> m_pushed;
};

}  // namespace qz
