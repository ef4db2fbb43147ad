/*
 * Runs a simulated trading day for every security and futures instrument in the generated
 * universe. Each instrument has a SimQuote and a Walk. The SimQuote holds the 32-bit fields pushed
 * to clients, plus a mask of the fields changed in the current step. The Walk holds the hidden
 * state: fair value, last price, limits, totals and open interest. The constructor sizes both per
 * instrument and opens the first day. advance() is then called once per step: it clears the masks,
 * closes and reopens the day when the trade date moves, and moves stocks, indices, contracts,
 * options, combinations and series in that order. Indices sum their stocks, and options,
 * combinations and series read the contracts moved earlier in the same step.
 */
#include "sim/simulated_market.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/china_time.h"
#include "sim/push_packet_builder.h"
#include "sim/startup_packets.h"

namespace qz {

namespace {

// The chance that a stock trade is a block, and the smallest block in yuan.
constexpr double kBlockTradeChance = 1.0 / 400;
constexpr double kBlockTradeMinimum = 500000;


// Upper limit for securities without a price limit: the largest int32, so every price a signed
// 32-bit field can hold passes the ask check.
constexpr int64_t kNoUpperLimit = std::numeric_limits<int32_t>::max();
// Largest value a quote field holds; the saturated() helpers clamp to it so that casts never wrap.
constexpr uint32_t kFieldMax = std::numeric_limits<uint32_t>::max();
// Futures amounts are kept in ten thousands of yuan: a day of a busy contract passes 2^32 yuan.
constexpr double kFuturesAmountUnit = 1e4;
// Index amounts likewise: they add up a whole exchange.
constexpr double kIndexAmountUnit = 1e4;
// Yearly volatility for the option model, as a fraction of the underlying price; optionValue
// scales it by the square root of the years left.
constexpr double kOptionVolatility = 0.22;

// Zero, negative values and NaN give 0 (the negated comparison also catches NaN); values at or
// above the maximum give kFieldMax; anything else is truncated.
uint32_t saturated(double value) {
  if (!(value > 0)) return 0;
  return value >= static_cast<double>(kFieldMax) ? kFieldMax : static_cast<uint32_t>(value);
}
uint32_t saturated(uint64_t value) { return value > kFieldMax ? kFieldMax : static_cast<uint32_t>(value); }

// Rounds to the nearest multiple of tick, halves away from zero: 1237 with tick 5 gives 247.4,
// then 247, then 1235.
int64_t roundToTick(double price, int64_t tick) { return static_cast<int64_t>(std::llround(price / tick)) * tick; }
// Floors toward negative infinity rather than toward zero, so negative spread prices floor
// correctly: -7 with tick 5 gives -((7+4)/5)*5 = -10, while 7 gives 5.
int64_t floorToTick(int64_t price, int64_t tick) {
  return (price >= 0 ? price / tick : -((-price + tick - 1) / tick)) * tick;
}
// Ceiling by symmetry: ceilToTick(12, 5) = -floorToTick(-12, 5) = -(-15) = 15.
int64_t ceilToTick(int64_t price, int64_t tick) { return -floorToTick(-price, tick); }

// Minutes since midnight, China time.
int minuteOfDay(const ChinaDateTime& t) { return t.hour * 60 + t.minute; }
bool weekday(int wd) { return wd >= 1 && wd <= 5; }

// 570 is 09:30, 690 is 11:30, 780 is 13:00 and 900 is 15:00; every end is exclusive.
bool inSecuritiesHours(int m) { return (m >= 570 && m < 690) || (m >= 780 && m < 900); }

// Commodity day hours are 09:00 to 10:15, 10:30 to 11:30 and 13:30 to 15:00. Stock-index futures
// keep the securities hours, and treasuries run the afternoon on to 15:15.
bool inDayHours(DayHours hours, int m) {
  switch (hours) {
    case DayHours::Commodity:
      return (m >= 540 && m < 615) || (m >= 630 && m < 690) || (m >= 810 && m < 900);
    case DayHours::StockIndex:
      return inSecuritiesHours(m);
    case DayHours::Treasury:
      return (m >= 570 && m < 690) || (m >= 780 && m < 915);
  }
  return false;
}

}  // namespace

// The walk and the block-trade decisions draw from separate streams derived from the seed, so
// drawing for a block trade leaves the walk's own sequence of draws unchanged.
SimulatedMarket::SimulatedMarket(uint64_t seed, int64_t now)
    : m_random(SimRandom::derived(seed, 3)), m_blockRandom(SimRandom::derived(seed, 4)), m_universe(seed, tradeDateOf(now)) {
  const auto& securities = m_universe.securities();
  m_securities.resize(securities.size());
  m_securitiesWalk.resize(securities.size());
  for (size_t i = 0; i < securities.size(); ++i) {
    const SecurityInfo& s = securities[i];
    Walk& w = m_securitiesWalk[i];
    w.activity = s.activity;
    // Index volatility scales with the index level (0.00006 of the previous close per step);
    // stocks get 0.7 price units plus one unit draw.
    w.volatility = s.kind == SecurityKind::Index ? s.previousClose * 0.00006 : 0.7 + m_random.unit();
    // Spreads the base volume over 240 minutes at the stock's activity: base 48000 at activity 0.5
    // gives 48000/120 = 400 lots per trade. Activity below 0.1 counts as 0.1, and the result is at
    // least 1.
    w.lotsPerTrade = std::max(1.0, s.baseVolume / (240.0 * std::max(0.1, s.activity)));
  }
  const auto& futures = m_universe.futures();
  m_futures.resize(futures.size());
  m_futuresWalk.resize(futures.size());
  for (size_t i = 0; i < futures.size(); ++i) {
    const FuturesInfo& f = futures[i];
    const VarietyDef& def = *m_universe.varieties()[f.variety].def;
    Walk& w = m_futuresWalk[i];
    switch (f.role) {
      case FuturesRole::Contract:
        // Contracts with delivery order 3 or less trade in 75% of their steps, later months in
        // 30%.
        w.activity = f.deliveryOrder <= 3 ? 0.75 : 0.3;
        w.lotsPerTrade = 2.0 + m_random.unit() * 20.0;
        break;
      case FuturesRole::Option:
        w.activity = 0.35;
        w.lotsPerTrade = 1.0 + m_random.unit() * 5.0;
        break;
      case FuturesRole::Combination:
        w.activity = 0.1;
        w.lotsPerTrade = 1.0 + m_random.unit() * 3.0;
        break;
      default:
        break;
    }
    // For futures, volatility is the variety's own and is counted in ticks: stepContract
    // multiplies it by the tick.
    w.volatility = def.volatility;
  }
  // One entry per variety, filled by openDay with the contract the main series copies.
  m_mainContract.resize(m_universe.varieties().size());
  // openDay runs before rebuildTables because it writes the series' settlements and open interest
  // into the universe, which the startup tables are built from.
  openDay(now);
  rebuildTables(now);
}

// Returns a moment's trade date as yyyymmdd. From 20:00 China time the next day counts, and
// Saturday or Sunday move on to Monday. Friday 21:00 becomes Saturday and then Monday; Sunday
// 10:00 becomes Monday.
int32_t SimulatedMarket::tradeDateOf(int64_t unixSeconds) {
  const ChinaDateTime t = toChinaTime(unixSeconds);
  int64_t day = daysFromCivil(t.year, t.month, t.day);
  int wd = t.weekday;
  if (t.hour >= 20) {
    ++day;
    wd = (wd + 1) % 7;
  }
  if (wd == 6) day += 2;
  if (wd == 0) day += 1;
  int year = 0, month = 0, date = 0;
  civilFromDays(day, year, month, date);
  return year * 10000 + month * 100 + date;
}

// Securities trade in their hours on weekdays. Futures add their variety's day hours and an
// optional night session that starts at 21:00 and ends at nightEnd minutes; a nightEnd of 0 means
// no night session.
bool SimulatedMarket::inSession(const InstrumentRef& ref, int64_t unixSeconds) const {
  const ChinaDateTime t = toChinaTime(unixSeconds);
  const int m = minuteOfDay(t);
  if (!ref.futures) return weekday(t.weekday) && inSecuritiesHours(m);
  const VarietyDef& def = *m_universe.varieties()[m_universe.futures()[ref.index].variety].def;
  if (weekday(t.weekday) && inDayHours(def.dayHours, m)) return true;
  if (def.nightEnd == 0) return false;
  constexpr int kNightStart = 21 * 60;
  // A night ending before midnight, such as nightEnd 1380 for 23:00, runs only on weekday
  // evenings.
  if (def.nightEnd > kNightStart) return weekday(t.weekday) && m >= kNightStart && m < def.nightEnd;
  // A night past midnight: the evening of a weekday and the small hours of the day after.
  if (m >= kNightStart) return weekday(t.weekday);
  // Tuesday to Saturday mornings count because each continues the evening before: Saturday 01:00
  // carries on Friday night, Monday 01:00 belongs to no session.
  return m < def.nightEnd && t.weekday >= 2 && t.weekday <= 6;
}

// Gives the trading minute in 0 to 240. Before 09:30 is 0, the midday break holds at 120, and from
// 15:00 on it is 240. For example, 10:05 gives 35 and 13:10 gives 130.
uint32_t SimulatedMarket::tradingMinute(int64_t unixSeconds) {
  const int m = minuteOfDay(toChinaTime(unixSeconds));
  if (m < 570) return 0;
  if (m < 690) return static_cast<uint32_t>(m - 570);
  if (m < 780) return 120;
  if (m < 900) return static_cast<uint32_t>(120 + m - 780);
  return 240;
}

const SimQuote& SimulatedMarket::quote(const InstrumentRef& ref) const {
  // at() range-checks the index, so an unknown reference throws rather than reading past the end.
  return ref.futures ? m_futures.at(ref.index) : m_securities.at(ref.index);
}

// Futures come on the wire as an index, which must exist and sit on the same market byte;
// securities are looked up by market and code.
std::optional<InstrumentRef> SimulatedMarket::resolve(const WireInstrument& wire) const {
  if (wire.isFutures()) {
    const uint32_t index = wire.futuresIndex();
    if (index >= m_futures.size() || m_universe.futures()[index].market != wire.market) return std::nullopt;
    return InstrumentRef{true, index};
  }
  const auto found = m_universe.findSecurity(wire.market, wire.code());
  if (!found) return std::nullopt;
  return InstrumentRef{false, static_cast<uint32_t>(*found)};
}

uint8_t SimulatedMarket::marketOf(const InstrumentRef& ref) const {
  return ref.futures ? m_universe.futures()[ref.index].market : m_universe.securities()[ref.index].market;
}

uint16_t SimulatedMarket::pushIndexOf(const InstrumentRef& ref) const {
  // Securities past the first block are numbered from zero again; futures and the first block keep
  // their own index.
  if (ref.futures || ref.index < m_universe.securitiesCount1x()) return static_cast<uint16_t>(ref.index);
  return static_cast<uint16_t>(ref.index - m_universe.securitiesCount1x());
}

std::string SimulatedMarket::recordUpdatePacket(const std::vector<size_t>& indices) const {
  return buildFuturesRecordUpdate(m_universe, indices, m_dataTime);
}

void SimulatedMarket::rebuildTables(int64_t now) {
  // Kept so recordUpdatePacket stamps its updates with the same data time as the startup tables
  // built here.
  m_dataTime = static_cast<uint32_t>(now);
  m_securitiesPacket = buildSecuritiesStartup(m_universe, m_dataTime);
  m_futuresPacket = buildFuturesStartup(m_universe, m_dataTime);
}

// ---- fields and trades ---------------------------------------------------------------------

void SimulatedMarket::set(SimQuote& q, int bit, uint32_t value) {
  // A field is flagged only when its value differs, so an unchanged field is not resent; bit
  // indexes both the field array and the 32-bit change mask.
  auto& slot = q.field[static_cast<size_t>(bit)];
  if (slot != value) {
    slot = value;
    q.changed |= 1u << bit;
  }
}

// Records one trade. It adds to the walk's totals, sets open on the day's first trade, and widens
// high and low. It then sets last, volume and amount, and sets direction against the previous
// last. lotValue is the money per unit traded; futures amounts are divided into ten thousands of
// yuan.
void SimulatedMarket::trade(SimQuote& q, Walk& w, int64_t price, uint64_t lots, double lotValue, bool futures) {
  const int64_t before = w.last;
  w.last = price;
  w.volume += lots;
  w.amount += static_cast<double>(lots) * lotValue;
  w.turnover += static_cast<double>(lots) * static_cast<double>(price);
  // Only the day's first trade finds both open and volume still zero.
  if (q.field[push::kOpen] == 0 && q.field[push::kVolume] == 0) setPrice(q, push::kOpen, price);
  const auto high = static_cast<int32_t>(q.field[push::kHigh]);
  const auto low = static_cast<int32_t>(q.field[push::kLow]);
  // Read before kVolume is updated below, so the first trade sets high and low outright instead of
  // comparing with fields that still hold 0.
  const bool first = q.field[push::kVolume] == 0;
  if (first || price > high) setPrice(q, push::kHigh, price);
  if (first || price < low) setPrice(q, push::kLow, price);
  setPrice(q, push::kLast, price);
  set(q, push::kVolume, saturated(w.volume));
  set(q, push::kAmount, saturated(w.amount / (futures ? kFuturesAmountUnit : 1.0)));
  // With no earlier price, or an equal one, direction keeps its previous value.
  if (before != 0 && price > before) q.direction = push::kUp;
  if (before != 0 && price < before) q.direction = push::kDown;
  // The last trade's volume is sent with every trade, even when it equals the one before: a
  // futures item without it zeroes the terminal's value.
  q.field[push::kLastVolume] = saturated(lots);
  q.changed |= 1u << push::kLastVolume;
}

// Rebuilds five book levels around last, one price unit apart. After a trade at the ask, bid1 is
// last-1 and ask1 is last; otherwise bid1 is last or last-1 at random. With last 1000 at the ask,
// bids run 999 to 995 and asks 1000 to 1004.
void SimulatedMarket::securitiesBook(size_t i, bool atAsk) {
  const uint32_t unit = m_universe.securities()[i].lotUnit;
  SimQuote& q = m_securities[i];
  Walk& w = m_securitiesWalk[i];
  const int64_t last = w.last;
  const int64_t bid1 = atAsk ? last - 1 : (m_random.chance(0.5) ? last : last - 1);
  const int64_t ask1 = bid1 + 1;
  // Level sizes are 1 to 30 trades' worth of lots (at least 2), times lotUnit to give shares.
  const uint32_t depth = static_cast<uint32_t>(std::max(2.0, w.lotsPerTrade * 30.0));
  for (size_t level = 0; level < 5; ++level) {
    const int64_t bid = bid1 - static_cast<int64_t>(level);
    const int64_t ask = ask1 + static_cast<int64_t>(level);
    // Levels beyond the day's limits, and bids that are not positive, are sent as zero price and
    // zero size.
    const bool bidOk = bid >= w.lower && bid > 0;
    const bool askOk = ask <= w.upper;
    set(q, push::kBidLevels[level], bidOk ? static_cast<uint32_t>(bid) : 0);
    set(q, push::kBidLevels[level] + 1, bidOk ? (1 + m_random.below(depth)) * unit : 0);
    set(q, push::kAskLevels[level], askOk ? static_cast<uint32_t>(ask) : 0);
    set(q, push::kAskLevels[level] + 1, askOk ? (1 + m_random.below(depth)) * unit : 0);
  }
}

// Futures show one level, a tick apart around last; sizes are in lots, up to 15 trades' worth.
void SimulatedMarket::futuresBook(size_t i, bool atAsk) {
  SimQuote& q = m_futures[i];
  Walk& w = m_futuresWalk[i];
  const int64_t tick = m_universe.futures()[i].tick;
  const int64_t bid = atAsk ? w.last - tick : (m_random.chance(0.5) ? w.last : w.last - tick);
  const int64_t ask = bid + tick;
  const uint32_t depth = static_cast<uint32_t>(std::max(2.0, w.lotsPerTrade * 15.0));
  const bool bidOk = bid >= w.lower && bid > 0;
  const bool askOk = ask <= w.upper;
  setPrice(q, push::kBid1, bidOk ? bid : 0);
  set(q, push::kBid1Volume, bidOk ? 1 + m_random.below(depth) : 0);
  setPrice(q, push::kAsk1, askOk ? ask : 0);
  set(q, push::kAsk1Volume, askOk ? 1 + m_random.below(depth) : 0);
}

int64_t SimulatedMarket::optionValue(size_t i, int64_t underlyingPrice) const {
  const FuturesInfo& f = m_universe.futures()[i];
  const int64_t expiry = chinaDayStart(f.expiry);
  const int64_t today = chinaDayStart(m_universe.tradeDate());
  // At least one day is counted, so an option on its expiry day still has a spread.
  const double days = std::max(1.0, static_cast<double>(expiry - today) / 86400.0);
  const double s = static_cast<double>(underlyingPrice);
  const double k = static_cast<double>(f.strike);
  const double sigma = std::max(1.0, kOptionVolatility * std::sqrt(days / 365.0) * s);
  // A normal-model price: close enough for a simulation and defined for any strike.
  const double d = (f.call ? s - k : k - s) / sigma;
  const double cdf = 0.5 * std::erfc(-d / std::sqrt(2.0));
  const double pdf = std::exp(-0.5 * d * d) / std::sqrt(2.0 * std::numbers::pi);
  const double value = (f.call ? s - k : k - s) * cdf + sigma * pdf;
  return std::max<int64_t>(static_cast<int64_t>(f.tick), roundToTick(value, f.tick));
}

// ---- the day's opening ------------------------------------------------------------------------

void SimulatedMarket::openSecurity(size_t i) {
  // Resets the quote and the walk for a new day, keeping activity, volatility and lots per trade.
  // It then sets the limits from the previous close and opens with an auction trade.
  const SecurityInfo& s = m_universe.securities()[i];
  SimQuote& q = m_securities[i];
  Walk& w = m_securitiesWalk[i];
  q = SimQuote{};
  const double activity = w.activity, volatility = w.volatility, lots = w.lotsPerTrade;
  w = Walk{};
  w.activity = activity;
  w.volatility = volatility;
  w.lotsPerTrade = lots;
  const int64_t previous = s.previousClose;
  if (s.limitPermille > 0) {
    // Limits round half up in permille of the previous close: 1005 at 100‰ gives
    // (1005×1100+500)/1000 = 1106 and (1005×900+500)/1000 = 905. The lower limit is at least 1.
    w.upper = (previous * (1000 + s.limitPermille) + 500) / 1000;
    w.lower = std::max<int64_t>(1, (previous * (1000 - s.limitPermille) + 500) / 1000);
  } else {
    w.upper = kNoUpperLimit;
    w.lower = 1;
  }
  const double gap = s.kind == SecurityKind::Index ? 0.002 : 0.004;
  // The open gaps from the previous close by a normal draw with a spread of 0.2% for indices and
  // 0.4% for other securities, clamped into the limits.
  const int64_t open = std::clamp(roundToTick(previous * (1.0 + m_random.gauss() * gap), 1), w.lower, w.upper);
  w.fair = static_cast<double>(open);
  if (s.kind == SecurityKind::Index) {
    w.last = open;
    setPrice(q, push::kOpen, open);
    setPrice(q, push::kHigh, open);
    setPrice(q, push::kLow, open);
    setPrice(q, push::kLast, open);
    return;  // volume and breadth come from the exchange's stocks
  }
  // The auction trades at least one lot, about 20 trades' worth, scaled by 0.5 plus a unit draw.
  const auto auction = static_cast<uint64_t>(std::max(1.0, lots * 20.0 * (0.5 + m_random.unit())));
  // Securities records count shares; the terminal divides by the lot unit to show lots.
  trade(q, w, open, auction * s.lotUnit, static_cast<double>(open) / s.divisor, false);
  securitiesBook(i, m_random.chance(0.5));
}

// Limits depend on the role. Contracts take them from the previous settlement. Options take the
// underlying's limit move around their own settlement. Combinations cross their legs' limits.
void SimulatedMarket::openFutures(size_t i) {
  FuturesInfo& f = m_universe.futures()[i];
  SimQuote& q = m_futures[i];
  Walk& w = m_futuresWalk[i];
  q = SimQuote{};
  const double activity = w.activity, volatility = w.volatility, lots = w.lotsPerTrade;
  w = Walk{};
  w.activity = activity;
  w.volatility = volatility;
  w.lotsPerTrade = lots;
  const int64_t tick = f.tick;
  switch (f.role) {
    case FuturesRole::Contract: {
      const int64_t previous = f.previousSettlement;
      // Contract limits snap inward onto ticks: settlement 3997 at 40‰ with tick 2 gives
      // 3997×1040/1000 = 4156, which floors to 4156, and 3837, which ceils to 3838. The lower
      // limit is at least one tick.
      w.upper = floorToTick(previous * (1000 + f.limitPermille) / 1000, tick);
      w.lower = std::max(tick, ceilToTick(previous * (1000 - f.limitPermille) / 1000, tick));
      break;
    }
    case FuturesRole::Option: {
      const FuturesInfo& u = m_universe.futures()[static_cast<size_t>(f.underlying)];
      // An option without a settlement takes the model value at the underlying's settlement; this
      // writes into the universe, so later days keep it.
      if (f.previousSettlement <= 0) f.previousSettlement = static_cast<int32_t>(optionValue(i, u.previousSettlement));
      // The option may move as far as its underlying may: an underlying at 4000 with 50‰ and tick
      // 1 gives a reach of 200 on each side.
      const int64_t reach = ceilToTick(static_cast<int64_t>(u.previousSettlement) * u.limitPermille / 1000, tick);
      w.upper = f.previousSettlement + reach;
      w.lower = std::max(tick, f.previousSettlement - reach);
      break;
    }
    case FuturesRole::Combination: {
      const Walk& first = m_futuresWalk[static_cast<size_t>(f.underlying)];
      const Walk& second = m_futuresWalk[static_cast<size_t>(f.secondLeg)];
      // A spread is first minus second, so its highest price is the first's upper limit less the
      // second's lower limit; both legs' walks were opened earlier in openDay.
      w.upper = first.upper - second.lower;
      w.lower = first.lower - second.upper;
      break;
    }
    case FuturesRole::MainSeries:
    case FuturesRole::IndexSeries:
      break;  // they follow their contracts
  }
  w.openInterest = f.openInterest;
  set(q, push::kReference, static_cast<uint32_t>(f.previousSettlement));
  setPrice(q, push::kPreviousSettlement, f.previousSettlement);
  // Series get only their references here; followSeries fills everything else from their
  // contracts.
  if (f.role == FuturesRole::MainSeries || f.role == FuturesRole::IndexSeries) return;
  setPrice(q, push::kUpperLimit, w.upper);
  setPrice(q, push::kLowerLimit, w.lower);
  set(q, push::kPreviousOpenInterest, f.openInterest);
  set(q, push::kOpenInterest, f.openInterest);
  int64_t open = 0;
  if (f.role == FuturesRole::Contract) {
    // Contracts open within a normal 0.3% of their settlement.
    open = roundToTick(f.previousSettlement * (1.0 + m_random.gauss() * 0.003), tick);
  } else if (f.role == FuturesRole::Option) {
    // Options open at the model value of the underlying's opening price, which is set because
    // contracts open first.
    open = optionValue(i, m_futuresWalk[static_cast<size_t>(f.underlying)].last);
  } else {
    open = m_futuresWalk[static_cast<size_t>(f.underlying)].last - m_futuresWalk[static_cast<size_t>(f.secondLeg)].last;
  }
  open = std::clamp(open, w.lower, w.upper);
  w.fair = static_cast<double>(open);
  const auto auction = static_cast<uint64_t>(std::max(1.0, lots * 10.0 * (0.5 + m_random.unit())));
  trade(q, w, open, auction, static_cast<double>(f.multiplier) * open / std::pow(10.0, f.decimals), true);
  // Half the auction's lots count as new positions.
  w.openInterest += static_cast<int64_t>(auction / 2);
  set(q, push::kOpenInterest, static_cast<uint32_t>(w.openInterest));
  setPrice(q, push::kAverage, open);
  futuresBook(i, m_random.chance(0.5));
}

// Opens every security, then chooses each variety's main contract and sets the series' references.
// It opens futures by role, then fills the series and the indices from what has opened.
void SimulatedMarket::openDay(int64_t now) {
  for (size_t i = 0; i < m_securities.size(); ++i) openSecurity(i);
  auto& futures = m_universe.futures();
  // The main series follows the contract with the most open interest; its reference is that
  // contract's, the index series' the references weighted by open interest.
  for (size_t v = 0; v < m_universe.varieties().size(); ++v) {
    const VarietyInfo& variety = m_universe.varieties()[v];
    size_t best = variety.contracts.front();
    double weight = 0, weighted = 0;
    for (size_t c : variety.contracts) {
      // On a tie the earlier contract stays main. Interest counts as at least 1, so a variety with
      // no open interest still averages. Contracts at 4000 with interest 300 and at 4100 with 100
      // give an index series reference of 1,610,000/400 = 4025.
      if (futures[c].openInterest > futures[best].openInterest) best = c;
      const double interest = static_cast<double>(std::max<uint32_t>(1, futures[c].openInterest));
      weight += interest;
      weighted += interest * futures[c].previousSettlement;
    }
    m_mainContract[v] = best;
    futures[variety.mainSeries].previousSettlement = futures[best].previousSettlement;
    futures[variety.mainSeries].openInterest = futures[best].openInterest;
    futures[variety.mainSeries].expiry = futures[best].expiry;
    futures[variety.indexSeries].previousSettlement =
        static_cast<int32_t>(roundToTick(weighted / weight, futures[variety.indexSeries].tick));
  }
  // Contracts first: options and combinations open from them, series follow them.
  for (FuturesRole role : {FuturesRole::Contract, FuturesRole::Option, FuturesRole::Combination,
                           FuturesRole::MainSeries, FuturesRole::IndexSeries}) {
    for (size_t i = 0; i < futures.size(); ++i) {
      if (futures[i].role == role) openFutures(i);
    }
  }
  // Series and indices are filled last because they read the contracts and stocks just opened.
  for (size_t v = 0; v < m_universe.varieties().size(); ++v) followSeries(v, now);
  stepIndices(now);
  // Securities carry the trading minute as their time; futures carry unix seconds.
  for (SimQuote& q : m_securities) q.field[push::kTime] = tradingMinute(now);
  for (SimQuote& q : m_futures) q.field[push::kTime] = static_cast<uint32_t>(now);
}

// ---- steps ------------------------------------------------------------------------------------

MarketStep SimulatedMarket::advance(int64_t now, bool alwaysMoving) {
  // Reports, beyond prices, whether a new day opened and which futures the roll replaced.
  MarketStep step;
  // Change masks cover one step: clearing them first keeps old changes out of this step's pushes,
  // and options and series test them below.
  for (SimQuote& q : m_securities) q.changed = 0;
  for (SimQuote& q : m_futures) q.changed = 0;

  const int32_t date = tradeDateOf(now);
  // Runs once, on the first step whose trade date is later than the universe's, for example the
  // first step after 20:00 on a weekday.
  if (date > m_universe.tradeDate()) {
    // Close the day: today's prices become tomorrow's references.
    auto& securities = m_universe.securities();
    for (size_t i = 0; i < securities.size(); ++i) {
      // A security that never traded (last 0) keeps its previous close.
      if (m_securitiesWalk[i].last > 0) securities[i].previousClose = static_cast<uint32_t>(m_securitiesWalk[i].last);
    }
    auto& futures = m_universe.futures();
    for (size_t i = 0; i < futures.size(); ++i) {
      const Walk& w = m_futuresWalk[i];
      if (w.volume > 0) {
        // Settlement is the day's volume-weighted average on the tick: 2 lots at 4000 and 1 lot at
        // 4006 give 12006/3 = 4002.
        const double average = w.turnover / static_cast<double>(w.volume);
        futures[i].previousSettlement = static_cast<int32_t>(roundToTick(average, futures[i].tick));
      } else if (w.last != 0) {
        futures[i].previousSettlement = static_cast<int32_t>(w.last);
      }
      futures[i].openInterest = static_cast<uint32_t>(std::max<int64_t>(0, w.openInterest));
    }
    step.replacedFutures = m_universe.rollTo(date);
    for (size_t i : step.replacedFutures) {
      // A new month opens at the price of the month listed before it.
      const auto& contracts = m_universe.varieties()[futures[i].variety].contracts;
      // Each replaced contract takes the settlement of the contract second from the end of its
      // variety's list.
      futures[i].previousSettlement = futures[contracts[contracts.size() - 2]].previousSettlement;
    }
    openDay(now);
    // Rebuilt after the roll and the opening so the startup tables list the new contracts and the
    // new day's references.
    rebuildTables(now);
    step.newDay = true;
  }

  for (size_t i = 0; i < m_securities.size(); ++i) {
    // Indices have no walk of their own here; stepIndices moves them from their stocks.
    if (m_universe.securities()[i].kind == SecurityKind::Index) continue;
    if (alwaysMoving || inSession(InstrumentRef{false, static_cast<uint32_t>(i)}, now)) stepSecurity(i, now);
  }
  // All securities share one set of hours, so the session of security 0 stands for the indices.
  if (alwaysMoving || inSession(InstrumentRef{false, 0}, now)) stepIndices(now);
  const auto& futures = m_universe.futures();
  // Prices ordered on the control port trade first; those contracts sit out this step's walk.
  std::vector<size_t> ordered;
  // Each ordered price trades one lot on the ask side with no change in open interest (share 0).
  // It also moves fair there, so the walk carries on from the ordered price.
  for (const auto& [i, price] : m_orderedPrices) {
    if (i >= futures.size()) continue;
    SimQuote& q = m_futures[i];
    Walk& w = m_futuresWalk[i];
    w.fair = static_cast<double>(price);
    trade(q, w, price, 1, static_cast<double>(futures[i].multiplier) * static_cast<double>(price) / std::pow(10.0, futures[i].decimals), true);
    settleContractTrade(q, w, 1, true, 0.0);
    futuresBook(i, true);
    set(q, push::kTime, static_cast<uint32_t>(now));
    ordered.push_back(i);
  }
  // Cleared so each order trades exactly once.
  m_orderedPrices.clear();
  // Contracts move before options and combinations, which read their legs' new quotes and change
  // masks within the same step.
  for (FuturesRole role : {FuturesRole::Contract, FuturesRole::Option, FuturesRole::Combination}) {
    for (size_t i = 0; i < futures.size(); ++i) {
      if (futures[i].role != role) continue;
      if (std::find(ordered.begin(), ordered.end(), i) != ordered.end()) continue;
      if (!alwaysMoving && !inSession(InstrumentRef{true, static_cast<uint32_t>(i)}, now)) continue;
      if (role == FuturesRole::Contract) stepContract(i, now);
      if (role == FuturesRole::Option) stepOption(i, now);
      if (role == FuturesRole::Combination) stepCombination(i, now);
    }
  }
  // Series follow last so they copy this step's changes from every contract.
  for (size_t v = 0; v < m_universe.varieties().size(); ++v) followSeries(v, now);
  return step;
}

// Checks a price asked for on the control port and queues it for the next advance(). It returns an
// empty string on success, otherwise a reason. The price is in display units: with 1 decimal,
// 4002.5 becomes 40025, which must be a multiple of the tick and lie within today's limits.
std::string SimulatedMarket::orderPrice(std::string_view id, double price) {
  const auto index = m_universe.findFutures(id);
  if (!index || m_universe.futures()[*index].role != FuturesRole::Contract) return "no futures contract " + std::string(id);
  const FuturesInfo& f = m_universe.futures()[*index];
  const double scaled = price * std::pow(10.0, f.decimals);
  const auto value = static_cast<int64_t>(std::llround(scaled));
  const Walk& w = m_futuresWalk[*index];
  // The tolerance rejects prices with more decimals than the contract has: 4002.55 with 1 decimal
  // scales to 40025.5.
  if (std::abs(scaled - static_cast<double>(value)) > 1e-6 || value % static_cast<int64_t>(f.tick) != 0)
    return "the price is not a whole number of price steps";
  if (value < w.lower || value > w.upper) return "the price lies outside the daily limits";
  m_orderedPrices.emplace_back(*index, value);
  return {};
}

void SimulatedMarket::stepSecurity(size_t i, int64_t now) {
  const SecurityInfo& s = m_universe.securities()[i];
  SimQuote& q = m_securities[i];
  Walk& w = m_securitiesWalk[i];
  // A stock trades in a step with probability equal to its activity.
  if (!m_random.chance(w.activity)) {
    // No trade: now and then an order joins or leaves the book.
    if (m_random.chance(0.3)) {
      const size_t level = m_random.below(5);
      const int bit = m_random.chance(0.5) ? push::kBidLevels[level] : push::kAskLevels[level];
      if (q.field[static_cast<size_t>(bit)] != 0) {
        const auto depth = static_cast<uint32_t>(std::max(2.0, w.lotsPerTrade * 30.0));
        set(q, bit + 1, (1 + m_random.below(depth)) * s.lotUnit);
      }
    }
  } else {
    // Fair takes a normal step of volatility and reverts 0.2% of its distance from the previous
    // close each time.
    w.fair += m_random.gauss() * w.volatility + (static_cast<double>(s.previousClose) - w.fair) * 0.002;
    const int64_t target = std::clamp(roundToTick(w.fair, 1), w.lower, w.upper);
    // Last moves at most two units toward the target: last 1000 with target 1007 trades at 1002.
    // When last is already at the target, 30% of steps still move it one unit either way.
    int64_t delta = std::clamp<int64_t>(target - w.last, -2, 2);
    if (delta == 0 && m_random.chance(0.3)) delta = m_random.chance(0.5) ? 1 : -1;
    const int64_t price = std::clamp(w.last + delta, w.lower, w.upper);
    // Rising trades hit the ask; unchanged ones pick a side at random.
    const bool atAsk = delta > 0 || (delta == 0 && m_random.chance(0.5));
    // Lot sizes are log-normal around lotsPerTrade, at least 1.
    auto lots = static_cast<uint64_t>(std::max(1.0, std::round(w.lotsPerTrade * std::exp(0.9 * m_random.gauss()))));
    // Now and then a stock trades a block of 500,000 to 8,000,000 yuan: the big deals that the
    // big-order page lists.
    if (s.kind == SecurityKind::Stock && m_blockRandom.chance(kBlockTradeChance) && price > 0) {
      const double yuan = kBlockTradeMinimum * std::exp(m_blockRandom.unit() * std::log(16.0));
      // lotValue is yuan per lot: price 1250 with divisor 100 and 100 shares per lot is 1250 yuan,
      // so a 1,000,000-yuan block needs 800 lots.
      const double lotValue = static_cast<double>(price) / s.divisor * s.lotUnit;
      lots = std::max<uint64_t>(lots, static_cast<uint64_t>(std::ceil(yuan / lotValue)));
    }
    const uint64_t shares = lots * s.lotUnit;
    trade(q, w, price, shares, static_cast<double>(price) / s.divisor, false);
    q.side = atAsk ? push::kOuterTrade : push::kInnerTrade;
    set(q, atAsk ? push::kOuter : push::kInner, q.field[atAsk ? push::kOuter : push::kInner] + static_cast<uint32_t>(shares));
    securitiesBook(i, atAsk);
  }
  // The time moves only when something in the quote changed this step.
  if (q.changed != 0) set(q, push::kTime, tradingMinute(now));
}

// For each of the two exchanges, sums volume and amount over categories 1 to 5, counts rising and
// falling stocks and sums their book sizes. It then moves each index in category 0 by a random
// step tilted by the breadth.
void SimulatedMarket::stepIndices(int64_t now) {
  for (uint8_t exchange : {uint8_t{0x10}, uint8_t{0x20}}) {
    uint32_t rising = 0, falling = 0, total = 0;
    uint64_t volume = 0, buyOrders = 0, sellOrders = 0;
    double amount = 0;
    for (int category = 1; category < 6; ++category) {
      const auto [first, count] = m_universe.category(exchange, category);
      for (size_t i = first; i < first + count; ++i) {
        const Walk& w = m_securitiesWalk[i];
        const SimQuote& q = m_securities[i];
        volume += w.volume;
        amount += w.amount;
        if (m_universe.securities()[i].kind != SecurityKind::Stock) continue;
        ++total;
        const int64_t previous = m_universe.securities()[i].previousClose;
        if (w.last > previous) ++rising;
        // Stocks that have not traded (last 0) count in the total but as neither rising nor
        // falling.
        if (w.last != 0 && w.last < previous) ++falling;
        for (size_t level = 0; level < 5; ++level) {
          buyOrders += q.field[static_cast<size_t>(push::kBidLevels[level] + 1)];
          sellOrders += q.field[static_cast<size_t>(push::kAskLevels[level] + 1)];
        }
      }
    }
    // Breadth runs from -1 to 1: with 600 of 1000 stocks up and 300 down it is 0.3, which tilts
    // each step by 0.06 of the index's volatility.
    const double breadth = total == 0 ? 0.0 : (static_cast<double>(rising) - falling) / total;
    const auto [first, count] = m_universe.category(exchange, 0);
    for (size_t i = first; i < first + count; ++i) {
      SimQuote& q = m_securities[i];
      Walk& w = m_securitiesWalk[i];
      const int64_t previous = m_universe.securities()[i].previousClose;
      w.fair += m_random.gauss() * w.volatility + breadth * w.volatility * 0.2 +
                (static_cast<double>(previous) - w.fair) * 0.001;
      // Indices have no limits; their value stays at least 1.
      const int64_t price = std::max<int64_t>(1, roundToTick(w.fair, 1));
      if (price > w.last) q.direction = push::kUp;
      if (price < w.last) q.direction = push::kDown;
      w.last = price;
      setPrice(q, push::kLast, price);
      if (price > static_cast<int32_t>(q.field[push::kHigh])) setPrice(q, push::kHigh, price);
      if (price < static_cast<int32_t>(q.field[push::kLow])) setPrice(q, push::kLow, price);
      set(q, push::kVolume, saturated(volume));
      set(q, push::kAmount, saturated(amount / kIndexAmountUnit));
      set(q, push::kIssueCounts, (falling & 0xFFFF) | (rising << 16));
      set(q, push::kIssueTotals, total << 16);
      set(q, push::kBuyOrders, saturated(buyOrders));
      set(q, push::kSellOrders, saturated(sellOrders));
      if (q.changed != 0) set(q, push::kTime, tradingMinute(now));
    }
  }
}

// Moves a contract like a stock, but in ticks, reverting 0.1% toward the settlement and changing
// open interest with each trade.
void SimulatedMarket::stepContract(size_t i, int64_t now) {
  const FuturesInfo& f = m_universe.futures()[i];
  SimQuote& q = m_futures[i];
  Walk& w = m_futuresWalk[i];
  const int64_t tick = f.tick;
  if (!m_random.chance(w.activity)) {
    if (m_random.chance(0.3) && q.field[push::kBid1] != 0) {
      const auto depth = static_cast<uint32_t>(std::max(2.0, w.lotsPerTrade * 15.0));
      set(q, m_random.chance(0.5) ? push::kBid1Volume : push::kAsk1Volume, 1 + m_random.below(depth));
    }
  } else {
    w.fair += (m_random.gauss() * w.volatility) * static_cast<double>(tick) +
              (static_cast<double>(f.previousSettlement) - w.fair) * 0.001;
    const int64_t target = std::clamp(roundToTick(w.fair, tick), w.lower, w.upper);
    // Delta counts whole ticks, truncated toward zero, at most two: last 4000 with target 4007 and
    // tick 2 gives 3, clamped to 2, so the trade is at 4004.
    int64_t delta = std::clamp<int64_t>((target - w.last) / tick, -2, 2);
    if (delta == 0 && m_random.chance(0.25)) delta = m_random.chance(0.5) ? 1 : -1;
    const int64_t price = std::clamp(w.last + delta * tick, w.lower, w.upper);
    const bool atAsk = delta > 0 || (delta == 0 && m_random.chance(0.5));
    const auto lots = static_cast<uint64_t>(std::max(1.0, std::round(w.lotsPerTrade * std::exp(0.8 * m_random.gauss()))));
    trade(q, w, price, lots, static_cast<double>(f.multiplier) * price / std::pow(10.0, f.decimals), true);
    settleContractTrade(q, w, lots, atAsk, 0.4);
    futuresBook(i, atAsk);
  }
  if (q.changed != 0) set(q, push::kTime, static_cast<uint32_t>(now));
}

// The interest change is a normal draw times lots times share, clamped to plus or minus lots, and
// open interest never drops below zero. For example, 10 lots at share 0.4 with a draw of 1.5 give
// 6.
void SimulatedMarket::settleContractTrade(SimQuote& q, Walk& w, uint64_t lots, bool atAsk, double interestShare) {
  // Part of each trade opens or closes positions.
  const auto lotCount = static_cast<int64_t>(lots);
  const int64_t change =
      std::clamp<int64_t>(std::llround(m_random.gauss() * static_cast<double>(lots) * interestShare), -lotCount, lotCount);
  const int64_t interest = std::max<int64_t>(0, w.openInterest + change);
  // The change actually made is stored as signed 32 bits and flagged with every trade, even when
  // it repeats.
  q.field[push::kInterestChange] = static_cast<uint32_t>(static_cast<int32_t>(interest - w.openInterest));
  q.changed |= 1u << push::kInterestChange;
  w.openInterest = interest;
  set(q, push::kOpenInterest, static_cast<uint32_t>(interest));
  set(q, push::kAverage, static_cast<uint32_t>(std::llround(w.turnover / static_cast<double>(w.volume))));
  q.side = atAsk ? push::kOuterTrade : push::kInnerTrade;
  const int sideField = atAsk ? push::kOuter : push::kInner;
  set(q, sideField, q.field[sideField] + static_cast<uint32_t>(lots));
}

// Prices an option from the model on its underlying. It trades with probability equal to its
// activity; otherwise only its book moves.
void SimulatedMarket::stepOption(size_t i, int64_t now) {
  const FuturesInfo& f = m_universe.futures()[i];
  SimQuote& q = m_futures[i];
  Walk& w = m_futuresWalk[i];
  const int64_t tick = f.tick;
  const size_t underlying = static_cast<size_t>(f.underlying);
  // The option re-prices when its underlying's last changed this step, and otherwise in 15% of
  // steps.
  const bool moved = (m_futures[underlying].changed & (1u << push::kLast)) != 0;
  if (!moved && !m_random.chance(0.15)) return;
  int64_t value = optionValue(i, m_futuresWalk[underlying].last);
  // In 30% of re-pricings the value is one tick off the model, either way.
  if (m_random.chance(0.3)) value += m_random.chance(0.5) ? tick : -tick;
  value = std::clamp(value, w.lower, w.upper);
  if (m_random.chance(w.activity)) {
    const bool atAsk = value > w.last || (value == w.last && m_random.chance(0.5));
    const auto lots = static_cast<uint64_t>(std::max(1.0, std::round(w.lotsPerTrade * std::exp(0.7 * m_random.gauss()))));
    trade(q, w, value, lots, static_cast<double>(f.multiplier) * value / std::pow(10.0, f.decimals), true);
    settleContractTrade(q, w, lots, atAsk, 0.5);
    w.last = value;
    futuresBook(i, atAsk);
  } else {
    // Quotes move with the underlying even without a trade.
    const int64_t last = w.last;
    // futuresBook builds around w.last, so last is swapped to the model value for the book and
    // then restored, leaving no trade implied.
    w.last = value;
    futuresBook(i, m_random.chance(0.5));
    w.last = last;
  }
  if (q.changed != 0) set(q, push::kTime, static_cast<uint32_t>(now));
}

// Quotes a spread from its legs and, when it trades, adds volume and side totals.
void SimulatedMarket::stepCombination(size_t i, int64_t now) {
  const FuturesInfo& f = m_universe.futures()[i];
  SimQuote& q = m_futures[i];
  Walk& w = m_futuresWalk[i];
  const SimQuote& first = m_futures[static_cast<size_t>(f.underlying)];
  const SimQuote& second = m_futures[static_cast<size_t>(f.secondLeg)];
  // The spread's book is the legs' books crossed: buy the first, sell the second and back.
  const bool bidOk = first.field[push::kBid1] != 0 && second.field[push::kAsk1] != 0;
  const bool askOk = first.field[push::kAsk1] != 0 && second.field[push::kBid1] != 0;
  // With first at bid 4000 and ask 4002, and second at bid 3900 and ask 3903, the spread bids
  // 4000-3903 = 97 and asks 4002-3900 = 102.
  const int64_t bid = static_cast<int32_t>(first.field[push::kBid1]) - static_cast<int32_t>(second.field[push::kAsk1]);
  const int64_t ask = static_cast<int32_t>(first.field[push::kAsk1]) - static_cast<int32_t>(second.field[push::kBid1]);
  setPrice(q, push::kBid1, bidOk ? bid : 0);
  set(q, push::kBid1Volume, bidOk ? std::min(first.field[push::kBid1Volume], second.field[push::kAsk1Volume]) : 0);
  setPrice(q, push::kAsk1, askOk ? ask : 0);
  set(q, push::kAsk1Volume, askOk ? std::min(first.field[push::kAsk1Volume], second.field[push::kBid1Volume]) : 0);
  if ((bidOk || askOk) && m_random.chance(w.activity)) {
    // A trade takes the ask when only the ask exists, and half the time when both do.
    const bool atAsk = askOk && (!bidOk || m_random.chance(0.5));
    const int64_t price = std::clamp(atAsk ? ask : bid, w.lower, w.upper);
    const auto lots = static_cast<uint64_t>(1 + m_random.below(static_cast<uint32_t>(w.lotsPerTrade) + 1));
    // Spread trades add lots but no amount, and leave open interest as it was.
    trade(q, w, price, lots, 0.0, true);
    q.field[push::kInterestChange] = 0;
    q.changed |= 1u << push::kInterestChange;
    q.side = atAsk ? push::kOuterTrade : push::kInnerTrade;
    set(q, atAsk ? push::kOuter : push::kInner, q.field[atAsk ? push::kOuter : push::kInner] + static_cast<uint32_t>(lots));
  }
  if (q.changed != 0) set(q, push::kTime, static_cast<uint32_t>(now));
}

// Fills a variety's two series from its contracts: the main series copies the main contract, and
// the index series weights prices by open interest and adds up volumes.
void SimulatedMarket::followSeries(size_t v, int64_t now) {
  const VarietyInfo& variety = m_universe.varieties()[v];
  // The main series shows its contract as it is.
  {
    const SimQuote& main = m_futures[m_mainContract[v]];
    SimQuote& q = m_futures[variety.mainSeries];
    // Fields the main contract changed this step are copied and flagged even when equal, so the
    // series resends what the contract resends. Other fields go through set(), which still flags
    // any difference, such as after the main contract changes on a new day.
    for (int bit = 1; bit < 32; ++bit) {
      if (main.changed & (1u << bit)) {
        q.field[static_cast<size_t>(bit)] = main.field[static_cast<size_t>(bit)];
        q.changed |= 1u << bit;
      } else {
        set(q, bit, main.field[static_cast<size_t>(bit)]);
      }
    }
    q.side = main.side;
    q.direction = main.direction;
    m_futuresWalk[variety.mainSeries].last = m_futuresWalk[m_mainContract[v]].last;
  }
  // The index series: prices weighted by open interest, volumes added up.
  const auto& futures = m_universe.futures();
  const int64_t tick = futures[variety.indexSeries].tick;
  double weight = 0, price = 0, open = 0, upper = 0, lower = 0, amount = 0;
  uint64_t volume = 0, lastVolume = 0;
  bool traded = false;
  for (size_t c : variety.contracts) {
    const Walk& w = m_futuresWalk[c];
    const SimQuote& q = m_futures[c];
    // Interest counts as at least 1 and untraded contracts count at their settlement: 4000 with
    // interest 300 and 4100 with 100 weight to 4025.
    const double interest = static_cast<double>(std::max<int64_t>(1, w.openInterest));
    const double last = static_cast<double>(w.last != 0 ? w.last : futures[c].previousSettlement);
    weight += interest;
    price += interest * last;
    open += interest * static_cast<double>(static_cast<int32_t>(q.field[push::kOpen]));
    upper += interest * static_cast<double>(w.upper);
    lower += interest * static_cast<double>(w.lower);
    volume += w.volume;
    amount += w.amount;
    if (q.changed & (1u << push::kLastVolume)) {
      lastVolume += q.field[push::kLastVolume];
      traded = true;
    }
  }
  SimQuote& q = m_futures[variety.indexSeries];
  Walk& w = m_futuresWalk[variety.indexSeries];
  // openFutures resets the index series' last to 0 each day, so the first fill sets high and low
  // outright.
  const int64_t last = roundToTick(price / weight, tick);
  if (w.last != 0 && last > w.last) q.direction = push::kUp;
  if (w.last != 0 && last < w.last) q.direction = push::kDown;
  const bool first = w.last == 0;
  w.last = last;
  w.upper = roundToTick(upper / weight, tick);
  w.lower = roundToTick(lower / weight, tick);
  setPrice(q, push::kOpen, roundToTick(open / weight, tick));
  setPrice(q, push::kLast, last);
  if (first || last > static_cast<int32_t>(q.field[push::kHigh])) setPrice(q, push::kHigh, last);
  if (first || last < static_cast<int32_t>(q.field[push::kLow])) setPrice(q, push::kLow, last);
  setPrice(q, push::kUpperLimit, w.upper);
  setPrice(q, push::kLowerLimit, w.lower);
  set(q, push::kVolume, saturated(volume));
  set(q, push::kAmount, saturated(amount / kFuturesAmountUnit));
  // The last volume is the sum of the contracts that traded this step, sent only when at least one
  // did.
  if (traded) {
    q.field[push::kLastVolume] = saturated(lastVolume);
    q.changed |= 1u << push::kLastVolume;
  }
  if (q.changed != 0) set(q, push::kTime, static_cast<uint32_t>(now));
}

}  // namespace qz
