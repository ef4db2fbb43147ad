#pragma once
// The simulated market: the instrument universe, the quotes that move, and the start-up tables
// made from them. Prices walk in whole price steps inside the daily limits, each trade adds to
// volume, amount and (futures) open interest, and the books follow the last trade. Everything
// is drawn from one generator seeded by --seed, so a seed and the same sequence of advance()
// calls give the same market.
//
// Quotes are kept as the values of the push's field mask bits (see push_packet_builder.h), so
// a full snapshot or an incremental item is a mask over `field`. Lives on the server's I/O thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quote/packets.h"
#include "sim/market_universe.h"
#include "sim/sim_random.h"
#include "sim/startup_data.h"

namespace qz {

// An instrument of either table: securities by their index in the securities table (exchange
// 0x1X first), futures by their table index.
struct InstrumentRef {
  bool futures = false;
  uint32_t index = 0;
  friend auto operator<=>(const InstrumentRef&, const InstrumentRef&) = default;
};

// One instrument's quote, by push field bit: bit b's value is field[b].
struct SimQuote {
  std::array<uint32_t, 32> field{};
  uint32_t changed = 0;   // bits whose value the last step changed
  uint8_t side = 0;       // 0x10 the last trade was at the bid, 0x20 at the ask
  uint8_t direction = 0;  // 0x02 the last price went up, 0x04 down
};

// What one advance() did besides moving prices.
struct MarketStep {
  bool newDay = false;                 // a new trade date began: start-up tables were rebuilt
  std::vector<size_t> replacedFutures;  // futures records replaced by new delivery months
};

class SimulatedMarket final : public StartupData {
 public:
  // The market of the trade date that `now` (seconds since 1970) falls in, as it opens.
  SimulatedMarket(uint64_t seed, int64_t now);

  // StartupData: tables of the current trade date, stamped with the time they were made.
  uint32_t securitiesDataTime() const override { return m_dataTime; }
  const std::string& securitiesPacket() const override { return m_securitiesPacket; }
  const std::string& futuresPacket() const override { return m_futuresPacket; }
  uint32_t futuresDataTime() const { return m_dataTime; }

  // One step of the market at `now`: first a new trade date when `now` has reached one, then a
  // move of every instrument whose session is open (every instrument when `alwaysMoving`).
  MarketStep advance(int64_t now, bool alwaysMoving);

  const MarketUniverse& universe() const { return m_universe; }
  int32_t tradeDate() const { return m_universe.tradeDate(); }
  const SimQuote& quote(const InstrumentRef& ref) const;
  // Tests put a quote where they need it (the broker's matching reads these fields).
  SimQuote& quoteForTest(const InstrumentRef& ref) { return ref.futures ? m_futures.at(ref.index) : m_securities.at(ref.index); }
  size_t securitiesCount() const { return m_securities.size(); }
  size_t futuresCount() const { return m_futures.size(); }

  // The instrument a wire instrument names (securities by key, futures by table index).
  std::optional<InstrumentRef> resolve(const WireInstrument& wire) const;
  // Control port "price ID PRICE": the next step trades the futures contract with exchange id
  // `id` at `price` (in its own unit, e.g. 3512 or 2805.5) and its walk goes on from there.
  // An error text when there is no such contract or the price is off its step or its limits.
  std::string orderPrice(std::string_view id, double price);
  // Market byte and the 16-bit index a push item carries (securities: within the exchange).
  uint8_t marketOf(const InstrumentRef& ref) const;
  uint16_t pushIndexOf(const InstrumentRef& ref) const;

  // 0x8106 for the given futures records, stamped with the futures data time.
  std::string recordUpdatePacket(const std::vector<size_t>& indices) const;

  // The trade date `unixSeconds` belongs to: the China date, moved to the next weekday from
  // 20:00 on (night sessions open the next trading day) and from a Saturday or Sunday.
  static int32_t tradeDateOf(int64_t unixSeconds);
  // Whether an instrument trades at `unixSeconds` by its exchange's hours.
  bool inSession(const InstrumentRef& ref, int64_t unixSeconds) const;

  // The securities time word of a clock time: the trading minute of the day (09:30-11:30,
  // 13:00-15:00; 0 before the open, 240 after the close).
  static uint32_t tradingMinute(int64_t unixSeconds);

 private:
  // Model state beside the quote fields.
  struct Walk {
    double fair = 0;          // where the price drifts to, in price units
    int64_t last = 0;
    int64_t upper = 0, lower = 0;
    uint64_t volume = 0;
    double amount = 0;        // yuan
    double turnover = 0;      // price x lots, for the average price
    int64_t openInterest = 0;
    double activity = 0.5;    // chance of a trade per step
    double volatility = 1.0;  // price steps per step
    double lotsPerTrade = 1.0;
  };

  void openDay(int64_t now);
  void rebuildTables(int64_t now);
  void openSecurity(size_t i);
  void openFutures(size_t i);
  void stepSecurity(size_t i, int64_t now);
  void stepIndices(int64_t now);
  void stepContract(size_t i, int64_t now);
  void stepOption(size_t i, int64_t now);
  void stepCombination(size_t i, int64_t now);
  void followSeries(size_t variety, int64_t now);
  // Sets one field, marking it changed when the value differs.
  static void set(SimQuote& q, int bit, uint32_t value);
  static void setPrice(SimQuote& q, int bit, int64_t price) { set(q, bit, static_cast<uint32_t>(static_cast<int32_t>(price))); }
  // Records a trade of `lots` at `price` in the walk and the quote.
  void trade(SimQuote& q, Walk& w, int64_t price, uint64_t lots, double lotValue, bool futures);
  void securitiesBook(size_t i, bool atAsk);
  void futuresBook(size_t i, bool atAsk);
  // Open interest, average price and the inner/outer side after a futures or option trade.
  void settleContractTrade(SimQuote& q, Walk& w, uint64_t lots, bool atAsk, double interestShare);
  int64_t optionValue(size_t i, int64_t underlyingPrice) const;

  SimRandom m_random;
  // Draws of the occasional block trade of a stock, apart from m_random so that adding them left
  // every other draw of a seed as it was.
  SimRandom m_blockRandom;
  MarketUniverse m_universe;
  std::vector<SimQuote> m_securities;
  std::vector<SimQuote> m_futures;
  std::vector<Walk> m_securitiesWalk;
  std::vector<Walk> m_futuresWalk;
  std::vector<size_t> m_mainContract;  // per variety, the contract its main series follows
  std::vector<std::pair<size_t, int64_t>> m_orderedPrices;  // "price" commands for the next step
  uint32_t m_dataTime = 0;
  std::string m_securitiesPacket;
  std::string m_futuresPacket;
};

}  // namespace qz
