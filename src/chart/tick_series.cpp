/*
 * Holds one instrument's ticks in time order. Answers put older ticks in front, and each accepted
 * quote appends one at the end. The counted cumulative volume ties the two together: it comes from
 * an answer's trailer or from the first quote after it. Without the price-tick flag, a quote adds
 * a tick only when its cumulative volume passes that count. setInstrument clears all of this
 * state, so it must come before a new instrument's answers.
 */
#include "chart/tick_series.h"

#include <algorithm>
#include <cstring>

namespace qz {

void TickSeries::setInstrument(const Instrument& instrument) {
  m_instrument = instrument;
  // The counted volume and the last generation belong to the old instrument, so they must not
  // carry over.
  clear();
}

void TickSeries::clear() {
  m_ticks.clear();
  m_counted.reset();
  m_lastGeneration = 0;
  m_previousInterest = 0;
}

int32_t TickSeries::volumeUnit() const {
  if (m_instrument.volumeUnit > 0) return m_instrument.volumeUnit;
  // This is the same default as BarInstrument::divisorOf.
  return m_instrument.futures ? 1 : 100;
}

uint16_t TickSeries::requestType(KLineVariant variant) const {
  return static_cast<uint16_t>((m_instrument.futures ? kPktTickFutures : kPktTickSecurities) |
                               static_cast<uint16_t>(variant));
}

bool TickSeries::onAnswer(std::string_view packet, size_t* received) {
  if (received) *received = 0;
  const auto a = parseKLineAnswer(packet);
  // The low byte's high nibble must be 0xD0, as in both tick answer types.
  if (!a || (a->type & 0xF0) != 0xD0) return false;
  // Without a trailer, the earlier count is kept.
  if (a->hasTrailer) m_counted = a->cumulativeVolume;
  std::vector<TickRecord> in(a->count());
  for (size_t i = 0; i < in.size(); ++i) std::memcpy(&in[i], a->bars.data() + i * sizeof(TickRecord), sizeof(TickRecord));
  // The server may send a last tick from before the one ahead of it: it is dropped.
  if (in.size() >= 3 && in.back().time < in[in.size() - 2].time) in.pop_back();
  if (!m_instrument.futures) {
    const int32_t unit = volumeUnit();
    for (TickRecord& t : in) {
      // Integer division: 2550 with unit 100 gives 25.
      t.volume /= unit;
      t.cumulative /= unit;
    }
  }
  // Answers bring older ticks, so they go in front of those already held.
  m_ticks.insert(m_ticks.begin(), in.begin(), in.end());
  if (received) *received = in.size();
  return true;
}

bool TickSeries::onQuote(const QuoteRecordView& record) {
  if (!record) return false;
  const uint8_t flags = m_instrument.marketFlags;
  const bool withInterest = m_instrument.futures && (flags & kMarketFlagOpenInterest) != 0;
  // This is read before the generation check, so even a repeated quote updates it.
  if (withInterest) m_previousInterest = record.word(QuoteWord::kPreviousOpenInterest);
  const uint16_t generation = record.generation();
  // Generation 0 never counts as a repeat.
  if (generation != 0 && generation == m_lastGeneration) return false;
  m_lastGeneration = generation;
  if ((record.flags() & 0x01) == 0) return false;
  const int32_t last = record.word(QuoteWord::kLast);
  if (last < 1) return false;
  const int64_t cumulative = static_cast<uint32_t>(record.word(QuoteWord::kVolume));
  // The first quote after the answer only says what the series already holds.
  if (!m_counted && cumulative != 0) {
    m_counted = cumulative;
    return false;
  }
  const bool bidAsk = (flags & kMarketFlagBidAsk) != 0;
  if (bidAsk && (record.word(QuoteWord::kBid1) == 0 || record.word(QuoteWord::kAsk1) == 0)) return false;
  // With a count of 1000, a cumulative of 1000 is skipped and 1040 appends a tick. Price-tick
  // markets instead skip a price equal to the last tick's.
  if ((flags & kMarketFlagPriceTicks) == 0) {
    if (cumulative != 0 && cumulative <= m_counted.value_or(0)) return false;
  } else if (!m_ticks.empty() && m_ticks.back().price == last) {
    return false;
  }
  const int32_t unit = volumeUnit();
  BarQuote q = BarQuote::from(record);
  TickRecord t;
  t.time = static_cast<int32_t>(quoteBarTime(q, m_instrument.bar, KLinePeriod::Minute1));
  t.cumulative = static_cast<int32_t>(cumulative / unit);
  t.price = last;
  if (bidAsk) {
    // Bid-ask markets keep bid and ask in these two fields and leave the count unchanged.
    t.dayChange = record.word(QuoteWord::kBid1);
    t.interest = record.word(QuoteWord::kAsk1);
  } else {
    t.volume = record.word(QuoteWord::kLastVolume) / unit;
    m_counted = cumulative;
    // The flags must equal the open-interest flag exactly; no other bit may be set.
    if (m_instrument.futures && flags == kMarketFlagOpenInterest) {
      t.interest = record.word(QuoteWord::kOpenInterest);
      t.dayChange = t.interest - record.word(QuoteWord::kPreviousOpenInterest);
      // The change is clamped to the int16 range, so 40000 is stored as 32767.
      t.dealChange = static_cast<int16_t>(std::clamp(record.word(QuoteWord::kOpenInterestChange), -32768, 32767));
    }
  }
  const uint16_t change = record.flags();
  t.direction = (change & 0x10) ? 'B' : (change & 0x20) ? 'S' : '-';
  m_ticks.push_back(t);
  return true;
}

std::vector<KLineBar> TickSeries::asBars() const {
  std::vector<KLineBar> out(m_ticks.size());
  // This copies raw bytes, which depends on a KLineBar being exactly as large as a TickRecord.
  if (!m_ticks.empty()) std::memcpy(static_cast<void*>(out.data()), m_ticks.data(), m_ticks.size() * sizeof(TickRecord));
  return out;
}

// B and S swap places; any other character is returned as it is.
char shownSide(char direction) { return direction == 'B' ? 'S' : direction == 'S' ? 'B' : direction; }

}  // namespace qz
