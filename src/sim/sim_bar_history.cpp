/*
 * Builds deterministic bar history from a hash of the seed, the instrument and per-bar keys, so
 * any request reproduces the same bars. dayBars walks backwards from the reference price to make
 * the past days and appends today's bar from the live quote. minuteBars spreads the newest days
 * over their session minutes, shaped by each day's open, close, range and volume, and merges them
 * into longer bars. barsOfPeriod groups days into weeks, months or N-day bars, and ticks repacks
 * today's one-minute bars as tick records. answer picks one of these by the request's period
 * nibble and pages it from the newest end, using the caller's Paging state.
 */
#include "sim/sim_bar_history.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "sim/push_packet_builder.h"
#include "sim/sim_deal_answer.h"

namespace qz {

namespace {

constexpr int64_t kDay = 86400;

// Steps back at least one day and skips Saturday (6) and Sunday (0), so a Monday yields the
// previous Friday; holidays are not skipped.
int32_t previousWeekday(int32_t date) {
  int64_t t = chinaDayStart(date);
  do {
    t -= kDay;
  } while (toChinaTime(t).weekday == 0 || toChinaTime(t).weekday == 6);
  return chinaDateNumber(t);
}

// Saturates instead of wrapping, so an out-of-range sum or time becomes INT32_MIN or INT32_MAX.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Rounds to the nearest multiple of tick; e.g. 987.6 with tick 5: llround(197.52) = 198, giving
// 990. tick must be nonzero, which tickOf ensures.
int64_t roundTo(double v, int64_t tick) { return static_cast<int64_t>(std::llround(v / tick)) * tick; }

// The minutes of a period nibble (0: days).
int minutesOfNibble(uint8_t nibble, uint16_t custom) {
  // 0 marks a day-based period that barsOfPeriod builds by grouping; 0x30 takes the request's
  // custom minute count, or 10 when that is 0.
  switch (nibble) {
    case 0x10: return 1;
    case 0x20: return 3;
    case 0x30: return custom >= 1 ? custom : 10;
    case 0x40: return 5;
    case 0x50: return 15;
    case 0x60: return 30;
    case 0x70: return 60;
    case 0x80: return 120;
    default: return 0;
  }
}

// Groups consecutive day bars with the same key: time, close and (futures) extra of the last day.
template <class Key>
std::vector<KLineBar> groupDays(const std::vector<KLineBar>& days, bool sumExtra, Key key) {
  // Only runs of equal keys merge, so keys need not rise (the N-day keys fall with the index); a
  // group keeps its first day's open.
  std::vector<KLineBar> out;
  int64_t current = INT64_MIN;
  for (const KLineBar& d : days) {
    const int64_t k = key(d);
    if (out.empty() || k != current) {
      out.push_back(d);
      current = k;
      continue;
    }
    KLineBar& g = out.back();
    g.time = d.time;
    g.high = std::max(g.high, d.high);
    g.low = std::min(g.low, d.low);
    g.close = d.close;
    g.volume = clamp32(static_cast<int64_t>(g.volume) + d.volume);
    // Securities sum the amount; futures keep the last day's extra, which is an open interest
    // rather than a flow.
    g.extra = sumExtra ? clamp32(static_cast<int64_t>(g.extra) + d.extra) : d.extra;
  }
  return out;
}

}  // namespace

// Mixes the seed, instrument and two keys, then scrambles with shifts and multiplies; equal inputs
// always give equal output, which keeps repeated and paged requests consistent.
uint64_t SimBarHistory::hash(const InstrumentRef& ref, int64_t a, int64_t b) const {
  uint64_t z = m_seed ^ (static_cast<uint64_t>(ref.index) * 0x9E3779B97F4A7C15ull) ^ (ref.futures ? 0x5555ull : 0) ^
               (static_cast<uint64_t>(a) * 0xBF58476D1CE4E5B9ull) ^ (static_cast<uint64_t>(b) * 0x94D049BB133111EBull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int64_t SimBarHistory::tickOf(const InstrumentRef& ref) const {
  if (!ref.futures) return 1;
  // Guards a zero tick so rounding and tick offsets stay valid.
  return std::max<int64_t>(1, m_market.universe().futures()[ref.index].tick);
}

int64_t SimBarHistory::latestTime(const InstrumentRef& ref) const {
  const SimQuote& q = m_market.quote(ref);
  const int64_t today = chinaDayStart(m_market.tradeDate());
  const uint32_t time = q.field[push::kTime];
  // A futures quote time is already in seconds; before any quote, today's 15:00 is used.
  if (ref.futures) return time != 0 ? static_cast<int64_t>(time) : today + 15 * 3600;
  // Securities quote times count trading minutes from 09:30 (570): past 11:30 (690) the 90-minute
  // lunch is skipped, and 15:00 (900) caps it; e.g. 150 gives 720, then 810, which is 13:30.
  int clock = 570 + static_cast<int>(time);
  if (clock > 690) clock += 90;
  return today + std::min(clock, 900) * 60;
}

std::vector<int64_t> SimBarHistory::tradingMinutes(const InstrumentRef& ref, int32_t tradeDate) const {
  std::vector<int64_t> out;
  // Scans from 20:00 of the previous weekday to 16:00, so a night session belongs to the next
  // trade date; inSession decides which minutes count.
  const int64_t start = chinaDayStart(previousWeekday(tradeDate)) + 20 * 3600;
  const int64_t end = chinaDayStart(tradeDate) + 16 * 3600;
  for (int64_t t = start; t < end; t += 60) {
    if (m_market.inSession(ref, t)) out.push_back(t);
  }
  return out;
}

std::vector<KLineBar> SimBarHistory::dayBars(const InstrumentRef& ref) const {
  const SimQuote& q = m_market.quote(ref);
  const int32_t today = m_market.tradeDate();
  const int64_t tick = tickOf(ref);
  int64_t reference = 0;
  int64_t lot = 1;
  int64_t interest = 0;
  double divisor = 1;
  bool withInterest = false;
  if (ref.futures) {
    const FuturesInfo& f = m_market.universe().futures()[ref.index];
    reference = f.previousSettlement;
    interest = f.openInterest;
    withInterest = (f.marketFlags & kFlagVarietyMember) != 0;
  } else {
    const SecurityInfo& s = m_market.universe().securities()[ref.index];
    reference = s.previousClose;
    lot = std::max<int64_t>(1, s.lotUnit);
    divisor = std::max<uint32_t>(1, s.divisor);
  }
  // With a positive reference, prices are floored at one tick, so the backward walk never reaches
  // zero or below.
  const bool positive = reference > 0;
  std::vector<KLineBar> out(kMaxDays);
  int32_t date = today;
  int64_t close = reference;
  // Fills slots from newest to oldest: each slot's close is carried from the slot after, so the
  // day before today closes at the reference. The open is drawn within ±2% of that close, and the
  // older day's close within ±0.5% of it; e.g. close 1000 and h%41 = 30 give move 0.010 and open
  // 990, then h2%11 = 8 gives an older close of 987.
  for (int k = kMaxDays - 1; k >= 0; --k) {
    date = previousWeekday(date);
    const uint64_t h = hash(ref, date, 1);
    const double move = (static_cast<int>(h % 41) - 20) / 1000.0;
    // Floors the step base at ten ticks, so a zero or tiny price still moves.
    const double magnitude = std::max<double>(std::abs(static_cast<double>(close)), 10.0 * tick);
    int64_t open = roundTo(close - magnitude * move, tick);
    if (positive && open < tick) open = tick;
    KLineBar& b = out[static_cast<size_t>(k)];
    b.time = clamp32(chinaDayStart(date));
    b.open = clamp32(open);
    b.close = clamp32(close);
    // High and low extend 0..3 ticks beyond the open-close body, using separate bits of the hash.
    b.high = clamp32(std::max(open, close) + tick * static_cast<int64_t>((h >> 8) % 4));
    b.low = clamp32(std::min(open, close) - tick * static_cast<int64_t>((h >> 16) % 4));
    if (positive && b.low < tick) b.low = clamp32(tick);
    // Volume is 200..5199 lots. A security's amount is lots times the lot unit times the close
    // scaled by the divisor; a futures variety member gets an open interest within ±1000 of the
    // stored one, floored at 0.
    const int64_t lots = 200 + static_cast<int64_t>((h >> 24) % 5000);
    b.volume = clamp32(lots);
    if (withInterest) {
      b.extra = clamp32(std::max<int64_t>(0, interest + static_cast<int64_t>((h >> 40) % 2001) - 1000));
    } else if (!ref.futures) {
      b.extra = clamp32(static_cast<int64_t>(lots * lot * (close / divisor)));
    }
    const uint64_t h2 = hash(ref, date, 2);
    close = roundTo(open - magnitude * ((static_cast<int>(h2 % 11) - 5) / 1000.0), tick);
    if (positive && close < tick) close = tick;
  }
  const uint32_t volume = q.field[push::kVolume];
  // Today's bar comes from the live quote only once something has traded; its volume is divided by
  // the lot unit (1 for futures).
  if (volume > 0 && q.field[push::kLast] != 0) {
    KLineBar b;
    b.time = clamp32(chinaDayStart(today));
    b.open = static_cast<int32_t>(q.field[push::kOpen]);
    b.high = static_cast<int32_t>(q.field[push::kHigh]);
    b.low = static_cast<int32_t>(q.field[push::kLow]);
    b.close = static_cast<int32_t>(q.field[push::kLast]);
    b.volume = clamp32(volume / lot);
    if (withInterest) b.extra = static_cast<int32_t>(q.field[push::kOpenInterest]);
    if (!ref.futures) b.extra = clamp32(q.field[push::kAmount]);
    out.push_back(b);
  }
  return out;
}

std::vector<KLineBar> SimBarHistory::minuteBars(const InstrumentRef& ref, int minutes) const {
  const std::vector<KLineBar> days = dayBars(ref);
  const int64_t tick = tickOf(ref);
  const int64_t latest = latestTime(ref);
  const int64_t length = static_cast<int64_t>(std::max(1, minutes)) * 60;
  const bool withInterest = ref.futures && (m_market.universe().futures()[ref.index].marketFlags & kFlagVarietyMember);
  const int32_t today = m_market.tradeDate();
  std::vector<KLineBar> out;
  // Only the newest kMaxMinuteDays day bars, today's included when present, get minutes.
  const size_t first = days.size() > static_cast<size_t>(kMaxMinuteDays) ? days.size() - kMaxMinuteDays : 0;
  for (size_t d = first; d < days.size(); ++d) {
    const KLineBar& day = days[d];
    const int32_t date = chinaDateNumber(day.time);
    std::vector<int64_t> mins = tradingMinutes(ref, date);
    // Today stops at the quote's latest minute.
    if (date == today) {
      while (!mins.empty() && mins.back() > latest) mins.pop_back();
    }
    const size_t n = mins.size();
    // A day with no session minutes (or none yet today) gives no bars.
    if (n == 0) continue;
    // A walk from the day's open to its close that stays inside the day's range.
    std::vector<int64_t> walk(n);
    int64_t w = 0;
    for (size_t i = 0; i < n; ++i) {
      // Each step moves -1, 0 or +1 tick, using its own hash key per minute.
      w += (static_cast<int64_t>(hash(ref, date, 100 + static_cast<int64_t>(i)) % 3) - 1) * tick;
      walk[i] = w;
    }
    // The day's volume is shared out with more trade near the open and the close and a random
    // part per minute, so that the volume bars look like a market's; the shares add up to the day.
    std::vector<int64_t> weight(n);
    int64_t weightSum = 0;
    for (size_t i = 0; i < n; ++i) {
      // x runs 0..1 over the day; profile is 3.5 at both ends and 1 in the middle, and noise
      // ranges from about 0.35 to 1.6.
      const double x = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.5;
      const double profile = 1.0 + 2.5 * (x - 0.5) * (x - 0.5) * 4.0;
      const double noise = 0.35 + static_cast<double>(hash(ref, date, 20000 + static_cast<int64_t>(i)) % 1000) / 800.0;
      weight[i] = std::max<int64_t>(1, static_cast<int64_t>(profile * noise * 1000.0));
      weightSum += weight[i];
    }
    // Open interest moves from the previous day bar's value; only the very first day bar uses its
    // own.
    const int64_t previousInterest = d > 0 ? days[d - 1].extra : day.extra;
    int64_t before = day.open;
    int64_t volumeLeft = day.volume;
    int64_t amountLeft = day.extra;
    int64_t weightSeen = 0;
    for (size_t i = 0; i < n; ++i) {
      const double share = static_cast<double>(i + 1) / static_cast<double>(n);
      // A straight path from open to close plus the walk, minus the walk's end scaled by share, so
      // the drift is removed and the path lands on the close; the last minute is also forced to
      // it.
      int64_t price = roundTo(day.open + (day.close - day.open) * share + walk[i] - walk[n - 1] * share, tick);
      if (i + 1 == n) price = day.close;
      // Clamps into the day's range; the max guards a day whose high is below its low.
      price = std::clamp<int64_t>(price, day.low, std::max(day.low, day.high));
      weightSeen += weight[i];
      // Each minute takes the day's volume up to its cumulative weight, less what was already
      // given, and the last minute takes the rest, so the shares sum exactly to the day; e.g.
      // volume 10 with three equal weights gives 3, 3, then 4.
      const int64_t volume = i + 1 == n ? volumeLeft : day.volume * weightSeen / weightSum - (day.volume - volumeLeft);
      volumeLeft -= volume;
      KLineBar m;
      m.time = clamp32(mins[i]);
      m.open = clamp32(before);
      m.close = clamp32(price);
      // Short wicks inside the day's range.
      const uint64_t wick = hash(ref, date, 40000 + static_cast<int64_t>(i));
      // Adds a tick of wick on about a third of minutes (the low on a fifth), never past the day's
      // range unless the body itself lies outside it.
      m.high = clamp32(std::min<int64_t>(std::max(m.open, m.close) + static_cast<int64_t>(wick % 3 == 0) * tick,
                                         std::max<int64_t>(day.high, std::max(m.open, m.close))));
      m.low = clamp32(std::max<int64_t>(std::min(m.open, m.close) - static_cast<int64_t>(wick % 5 == 0) * tick,
                                        std::min<int64_t>(day.low, std::min(m.open, m.close))));
      m.volume = clamp32(volume);
      // Futures members carry open interest moved linearly toward the day's value; securities
      // split the amount the same way as the volume.
      if (withInterest) {
        m.extra = clamp32(previousInterest + (day.extra - previousInterest) * static_cast<int64_t>(i + 1) /
                                                 static_cast<int64_t>(n));
      } else if (!ref.futures) {
        const int64_t amount = i + 1 == n ? amountLeft : day.extra * weightSeen / weightSum - (day.extra - amountLeft);
        amountLeft -= amount;
        m.extra = clamp32(amount);
      }
      before = price;
      // Into the bar of its period: futures bars start at multiples of the length.
      const int64_t start = mins[i] - mins[i] % length;
      // Minutes with the same start merge into the last bar, which keeps its first open;
      // one-minute bars never merge. Starts are multiples of the length in seconds since 1970,
      // e.g. 300-second boundaries for 5 minutes.
      if (!out.empty() && static_cast<int64_t>(out.back().time) == start && length > 60) {
        KLineBar& b = out.back();
        b.high = std::max(b.high, m.high);
        b.low = std::min(b.low, m.low);
        b.close = m.close;
        b.volume = clamp32(static_cast<int64_t>(b.volume) + m.volume);
        b.extra = withInterest ? m.extra : clamp32(static_cast<int64_t>(b.extra) + m.extra);
        continue;
      }
      m.time = clamp32(start);
      out.push_back(m);
    }
  }
  return out;
}

std::vector<KLineBar> SimBarHistory::ticks(const InstrumentRef& ref) const {
  // Tick record: time, day open-interest change, cumulative volume, the deal's open-interest
  // change (16-bit) and its direction letter at 15, price, volume, open interest.
  const std::vector<KLineBar> minutes = minuteBars(ref, 1);
  // Only minutes from 20:00 of the previous weekday, the start of today's trade date, become
  // ticks.
  const int64_t todayStart = chinaDayStart(previousWeekday(m_market.tradeDate())) + 20 * 3600;
  const int32_t previousInterest =
      ref.futures ? static_cast<int32_t>(m_market.universe().futures()[ref.index].openInterest) : 0;
  // Securities deals count shares, as the quote records do (the minute bars count lots).
  const int32_t lot =
      ref.futures ? 1 : static_cast<int32_t>(std::max<uint16_t>(1, m_market.universe().securities()[ref.index].lotUnit));
  std::vector<KLineBar> out;
  int64_t cumulative = 0;
  // The first deal's open-interest change is measured from the contract's stored open interest.
  int32_t lastInterest = previousInterest;
  // Starting at 0 makes the first deal at a positive price count as a rise.
  int32_t lastPrice = 0;
  for (const KLineBar& minute : minutes) {
    if (minute.time < todayStart) continue;
    KLineBar m = minute;
    m.volume = clamp32(static_cast<int64_t>(m.volume) * lot);
    cumulative += m.volume;
    // The record is built byte by byte and copied into a KLineBar, which carries it; byte 14 stays
    // zero.
    unsigned char raw[28] = {};
    const int32_t interest = ref.futures ? m.extra : 0;
    const int32_t dayChange = interest - previousInterest;
    const int32_t cum = clamp32(cumulative);
    const int16_t dealChange = static_cast<int16_t>(std::clamp(interest - lastInterest, -32768, 32767));
    // A rise was bought at the ask ('S'), a fall sold at the bid ('B').
    const char direction = m.close > lastPrice ? 'S' : m.close < lastPrice ? 'B' : '-';
    std::memcpy(raw, &m.time, 4);
    std::memcpy(raw + 4, &dayChange, 4);
    std::memcpy(raw + 8, &cum, 4);
    std::memcpy(raw + 12, &dealChange, 2);
    raw[15] = static_cast<unsigned char>(direction);
    std::memcpy(raw + 16, &m.close, 4);
    std::memcpy(raw + 20, &m.volume, 4);
    std::memcpy(raw + 24, &interest, 4);
    KLineBar record;
    std::memcpy(static_cast<void*>(&record), raw, sizeof record);
    out.push_back(record);
    lastInterest = interest;
    lastPrice = m.close;
  }
  return out;
}

std::vector<KLineBar> SimBarHistory::barsOfPeriod(const InstrumentRef& ref, uint8_t nibble, uint16_t custom) const {
  // Minute periods go to minuteBars; every other nibble is built from the day bars.
  const int minutes = minutesOfNibble(nibble, custom);
  if (minutes > 0) return minuteBars(ref, minutes);
  std::vector<KLineBar> days = dayBars(ref);
  const bool sumExtra = !ref.futures;
  if (nibble == 0xA0) {
    // Weeks counted from a Monday.
    return groupDays(days, sumExtra, [](const KLineBar& b) {
      // Keys change where day + 3 crosses a multiple of 7, so days 4, 11, 18 and so on start new
      // weeks.
      const int64_t day = chinaDayIndex(b.time);
      return (day + 3) / 7;
    });
  }
  if (nibble == 0xB0) {
    return groupDays(days, sumExtra, [](const KLineBar& b) {
      const ChinaDateTime t = toChinaTime(b.time);
      // Year times 12 plus month gives one key per calendar month.
      return static_cast<int64_t>(t.year) * 12 + t.month;
    });
  }
  // A custom value of 0 or 1 leaves plain day bars.
  if (custom > 1) {
    // N-day bars counted back from today, so the newest group ends today.
    const size_t n = custom;
    const size_t total = days.size();
    return groupDays(days, sumExtra, [&days, n, total](const KLineBar& b) {
      // The bar's index comes from its address, so this relies on groupDays iterating this same
      // vector. Groups count back from the newest: with n = 5 and 12 days, indices 7..11 are key
      // 0, 2..6 are key 1, and 0..1 form an older partial group.
      const size_t i = static_cast<size_t>(&b - days.data());
      return static_cast<int64_t>((total - 1 - i) / n);
    });
  }
  return days;
}

std::optional<InstrumentRef> SimBarHistory::instrumentOf(const KLineRequest& r) const {
  WireInstrument wire;
  wire.market = r.market;
  std::memcpy(wire.tail, r.instrument, sizeof wire.tail);
  // Futures instruments use only the first four tail bytes.
  if (r.futures()) wire.tail[4] = wire.tail[5] = 0;
  const auto ref = m_market.resolve(wire);
  // Series numbers apply only to futures requests whose type's low byte is 0x90 or more; anything
  // else keeps the named instrument.
  if (!ref || !ref->futures || (r.type & 0xFF) < 0x90) return ref;
  // A continuous series of a variety member: 7 the main series, 8 the index, 1..6 the months.
  const int series = r.seriesNumber();
  // 0 and numbers above 8 name no series.
  if (series == 0 || series > 8) return ref;
  const FuturesInfo& f = m_market.universe().futures()[ref->index];
  if (f.role != FuturesRole::Contract || (f.marketFlags & kFlagVarietyMember) == 0) return ref;
  const VarietyInfo& v = m_market.universe().varieties()[f.variety];
  if (series == 7) return InstrumentRef{true, static_cast<uint32_t>(v.mainSeries)};
  if (series == 8) return InstrumentRef{true, static_cast<uint32_t>(v.indexSeries)};
  // Months beyond the variety's contract count fall back to the named contract.
  if (static_cast<size_t>(series) <= v.contracts.size()) {
    return InstrumentRef{true, static_cast<uint32_t>(v.contracts[static_cast<size_t>(series) - 1])};
  }
  return ref;
}

std::optional<std::string> SimBarHistory::answer(std::string_view request, Paging& paging, std::string& note) const {
  // A multi-contract chart's legs ask with the 19- or 26-byte leg form; the answer is the same.
  std::optional<KLineRequest> r = parseKLineRequest(request);
  uint8_t lane = 0;
  if (!r) {
    if (const auto leg = parseLegKLineRequest(request)) {
      r = leg->request;
      // Even serials are leg A (lane 1) and odd serials leg B (lane 2).
      lane = static_cast<uint8_t>(1 + (r->serial & 1));
    }
  }
  if (!r) {
    note = "malformed bar request";
    return std::nullopt;
  }
  const auto ref = instrumentOf(*r);
  if (!ref) {
    note = "unknown instrument";
    return std::nullopt;
  }
  const uint8_t nibble = r->nibble();
  // Zero, and anything from 0xC0 up except 0xD0, is refused.
  if (nibble == 0 || (nibble >= 0xC0 && nibble != 0xD0)) {
    note = "no such period";
    return std::nullopt;
  }
  const bool tickForm = nibble == 0xD0;
  const std::vector<KLineBar> all = tickForm ? ticks(*ref) : barsOfPeriod(*ref, nibble, r->customValue);
  // The instrument field and the custom value (a leg request has no custom value, and the partner
  // field of leg A's first request is not part of what it asks for).
  const std::string signature = std::string(1, static_cast<char>(nibble)) + std::string(request.substr(12, lane ? 7 : 9));
  auto& [held, delivered] = paging.delivered[std::make_tuple(uint32_t{r->requesterTag}, uint16_t{r->viewId}, lane)];
  // Bit value 8 belongs to the leg types, not to the variant.
  const uint8_t variant = r->variantBits() & 0x07;
  // Any nonzero variant, or a new period, instrument or custom value, starts again from the newest
  // bars.
  if (variant != 0 || held != signature) delivered = 0;
  held = signature;
  // A negative count asks for the same number; at most kMaxBarsPerAnswer are sent.
  const int asked = r->count < 0 ? -static_cast<int>(r->count) : r->count;
  const size_t n = static_cast<size_t>(std::min(asked, kMaxBarsPerAnswer));
  // Pages run backwards from the newest: e.g. with 1300 bars and 500 asked, answers cover
  // 800..1299, then 300..799, then 0..299 with the no-more flag. Once everything is delivered,
  // start and end are 0 and an empty no-more answer follows.
  const size_t end = all.size() - std::min(all.size(), delivered);
  const size_t start = end - std::min(end, n);
  const bool newest = delivered == 0;
  delivered += end - start;
  std::vector<KLineBar> bars(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(end));
  if (!ref->futures && !tickForm) {
    // Securities answers carry the integer date forms.
    for (KLineBar& b : bars) b.time = nibble >= 0x90 ? chinaDateNumber(b.time) : chinaMmddhhmm(b.time);
  }
  std::optional<std::pair<int32_t, int32_t>> trailer;
  // Only the newest page carries the quote's day volume and, for securities, its amount.
  if (newest) {
    const SimQuote& q = m_market.quote(*ref);
    trailer = std::make_pair(static_cast<int32_t>(q.field[push::kVolume]),
                             ref->futures ? 0 : static_cast<int32_t>(q.field[push::kAmount]));
  }
  // start 0 means the oldest bar has gone out.
  note = std::to_string(bars.size()) + " bars" + (start == 0 ? ", no more" : "");
  // A view's first request also gets the latest deals, for the deal panel beside the chart.
  const std::string deals = newest && lane == 0 && (variant & 3) == 3 ? latestDealRecords(*this, m_market, *ref, 11) : "";
  return buildKLineAnswer(*r, bars.data(), bars.size(), start == 0, trailer, deals);
}

std::optional<std::string> SimBarHistory::historyInfoAnswer(std::string_view request) {
  const auto r = parseHistoryInfoRequest(request);
  if (!r) return std::nullopt;
  // Every security has the same reports: the annual one in April and the half-year one in
  // August of each year. A terminal that holds some gets only the newer ones.
  std::string records;
  // The year bounds are constants, so the set is the same for every security and every call.
  for (int year = kHistoryInfoFirstYear; year <= kHistoryInfoLastYear; ++year) {
    const struct {
      int32_t date;
      int32_t key;
      const char* title;
    } reports[] = {{year * 10000 + 428, 153000, "年度报告"}, {year * 10000 + 828, 160000, "半年度报告"}};
    for (const auto& report : reports) {
      // The request key is compared against the report key in hundreds, so 153000 counts as 1530;
      // a request with date 0 gets every report.
      const bool newer = report.date > r->newestDate ||
                         (report.date == r->newestDate && report.key / 100 > r->newestKey);
      if (r->newestDate != 0 && !newer) continue;
      char record[HistoryInfoAnswer::kRecordSize] = {};
      std::memcpy(record, &report.date, 4);
      std::memcpy(record + 4, &report.key, 4);
      // The April report is titled with the previous year, the August one with its own.
      const int reportYear = report.date % 10000 == 428 ? year - 1 : year;
      // setFixedField fits the GBK title into the bytes after the date and key.
      setFixedField(record + 8, sizeof record - 8, utf8ToGbk(std::to_string(reportYear) + report.title));
      records.append(record, sizeof record);
    }
  }
  return buildHistoryInfoAnswer(request, r->newestDate == 0, records);
}

}  // namespace qz
