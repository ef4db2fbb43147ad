/*
 * Turns one instrument's tick history into the deal records the terminal asks for, and both entry
 * points read that history through tickRecords. dealTableAnswer parses a raw request and resolves
 * its instrument through the market. It then builds either a deal list, with repeated prices sent
 * as 0, or a per-minute table with a running amount. latestDealRecords returns the newest ticks as
 * whole records in the securities or the futures form.
 */
#include "sim/sim_deal_answer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "quote/deal_packets.h"
#include "quote/kline_packets.h"
#include "quote/packets.h"
#include "sim/push_packet_builder.h"

namespace qz {

namespace {

// Copies the bytes of the history bars into TickRecords, one record per bar. An empty history
// returns an empty vector and memcpy is never called.
std::vector<TickRecord> tickRecords(const SimBarHistory& history, const InstrumentRef& ref) {
  const std::vector<KLineBar> bars = history.ticks(ref);
  std::vector<TickRecord> out(bars.size());
  if (!bars.empty()) std::memcpy(static_cast<void*>(out.data()), bars.data(), bars.size() * sizeof(TickRecord));
  return out;
}

// Only 'S' and 'B' set a side bit; any other direction leaves the minute number bare.
uint16_t sideBits(char direction) {
  return direction == 'S' ? kDealAtAsk : direction == 'B' ? kDealAtBid : 0;
}

TickDeal securitiesDeal(const TickRecord& t, int32_t previousPrice) {
  TickDeal d;
  d.minute = static_cast<uint16_t>(SimulatedMarket::tradingMinute(t.time) | sideBits(t.direction));
  // An unchanged price travels as 0, as the deal list expects.
  d.price = t.price == previousPrice ? 0 : t.price;
  d.cumulative = t.cumulative;
  d.bid = t.price;
  d.ask = t.price;
  return d;
}

}  // namespace

std::string latestDealRecords(const SimBarHistory& history, const SimulatedMarket& market, const InstrumentRef& ref,
                              size_t count) {
  (void)market;
  const std::vector<TickRecord> ticks = tickRecords(history, ref);
  // Start index of the newest `count` ticks. With 30 ticks and a count of 11 it is 19, giving
  // ticks 19 to 29. A count above the tick total starts at 0 and returns every tick.
  const size_t first = ticks.size() - std::min(ticks.size(), count);
  std::string out;
  for (size_t i = first; i < ticks.size(); ++i) {
    const TickRecord& t = ticks[i];
    if (ref.futures) {
      FuturesDeal d;
      // Futures records mark the side with a sign character: '+' for 'S', '-' for 'B', and a space
      // otherwise.
      d.direction = t.direction == 'S' ? '+' : t.direction == 'B' ? '-' : ' ';
      d.price = t.price;
      d.volume = t.volume;
      d.time = t.time;
      d.interestChange = t.dealChange;
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else {
      // Panel records carry every price (only the deal list leaves repeats at 0).
      const TickDeal d = securitiesDeal(t, 0);
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
  }
  return out;
}

std::optional<std::string> dealTableAnswer(const SimBarHistory& history, const SimulatedMarket& market,
                                           std::string_view request, std::string& note) {
  if (request.size() < 19) {
    note = "malformed deal request";
    return std::nullopt;
  }
  // The type is the little-endian 16-bit value of the first two bytes. The instrument is the seven
  // bytes from offset 12, which is why anything under 19 bytes is refused.
  const uint16_t type = static_cast<uint16_t>(static_cast<uint8_t>(request[0]) | (static_cast<uint8_t>(request[1]) << 8));
  const auto wire = WireInstrument::fromBytes(request.substr(12, 7));
  const auto ref = wire ? market.resolve(*wire) : std::nullopt;
  if (!ref) {
    note = "unknown instrument";
    return std::nullopt;
  }
  const std::vector<TickRecord> ticks = tickRecords(history, *ref);
  // Only the deal-list type gets deals; every other type falls through to the per-minute table.
  if (type == kPktDealList) {
    std::vector<TickDeal> deals;
    // Because it starts at 0, the first tick always carries its price, and each later tick is
    // compared with the one just before it.
    int32_t before = 0;
    for (const TickRecord& t : ticks) {
      deals.push_back(securitiesDeal(t, before));
      before = t.price;
    }
    note = std::to_string(deals.size()) + " deals";
    return buildDealListAnswer(request, deals);
  }
  std::vector<MinuteDeal> minutes;
  int64_t amount = 0;
  for (const TickRecord& t : ticks) {
    MinuteDeal m;
    m.price = t.price;
    m.cumulative = t.cumulative;
    // Each tick adds price times volume divided by 100, truncated per tick, so a price of 1050 and
    // a volume of 200 add 2100. The 64-bit sum is clamped to INT32_MAX for the 32-bit field.
    amount += static_cast<int64_t>(t.price) * t.volume / 100;
    m.amount = static_cast<int32_t>(std::min<int64_t>(amount, INT32_MAX));
    minutes.push_back(m);
  }
  note = std::to_string(minutes.size()) + " minutes";
  return buildMinuteTableAnswer(request, minutes);
}

}  // namespace qz
