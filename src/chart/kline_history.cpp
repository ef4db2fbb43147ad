/*
 * Keeps the bars of one chart. It resolves an instrument from the code tables, builds the request
 * packets for the current period, matches answers by serial and merges them, and moves the last
 * bar with each quote. For day, week and month it can instead show a long history read from the
 * day file; it then asks the server only for missing or older days and derives week and month bars
 * from those days. setInstrument and setPeriod reset the request state (m_state, m_outstanding,
 * m_asked), which makeRequest, requestOlder and onAnswer then advance.
 */
#include "chart/kline_history.h"

#include <algorithm>
#include <cstring>

#include "chart/received_bars.h"
#include "market/code_tables.h"
#include "platform/diag_log.h"

namespace qz {

std::optional<KLineInstrument> KLineInstrument::resolve(const CodeTables& tables, const CodeKey& key) {
  KLineInstrument k;
  k.key = key;
  k.futures = key.isFutures();
  if (k.futures) {
    const FuturesTable& t = tables.futures();
    const auto i = t.search(key);
    // An instrument that is missing from its table cannot be charted or asked for.
    if (!i) return std::nullopt;
    const CodeEntry* e = t.entry(*i);
    const CodeEntryExt* ext = t.ext(*i);
    k.tableIndex = *i;
    k.previousClose = e->previousClose;
    k.volumeDivisor = BarInstrument::divisorOf(e->volumeUnit, true);
    if (ext) {
      k.marketFlags = ext->marketFlags;
      const auto& markets = t.marketDescriptors();
      // The day offset is copied from the market descriptor's bytes when the extension names a
      // descriptor; otherwise it keeps its default.
      if (ext->recordByte7 < markets.size()) {
        std::memcpy(&k.dayOffset, markets[ext->recordByte7].rest, sizeof k.dayOffset);
      }
    }
    return k;
  }
  const SecuritiesTable& t = tables.securities();
  const auto i = t.search(key);
  if (!i) return std::nullopt;
  const CodeEntry* e = t.entry(*i);
  k.tableIndex = *i;
  k.previousClose = e->previousClose;
  k.volumeDivisor = BarInstrument::divisorOf(e->volumeUnit, false);
  if (const CategoryRecord* c = t.categoryOf(key.market)) k.hours = *c;
  k.tradeDate = t.blockOf(key.market).tradeDate;
  return k;
}

BarInstrument KLineInstrument::barInstrument() const {
  BarInstrument b;
  b.futures = futures;
  b.marketFlags = marketFlags;
  b.dayOffset = dayOffset;
  b.volumeDivisor = volumeDivisor;
  b.hours = hours;
  b.tradeDate = tradeDate;
  return b;
}

LongHisInstrument KLineInstrument::longHisInstrument() const {
  LongHisInstrument l;
  l.futures = futures;
  l.dayOffset = dayOffset;
  l.previousClose = previousClose;
  return l;
}

KLineHistory::~KLineHistory() { m_longHis.saveAndRelease(); }

void KLineHistory::setInstrument(const KLineInstrument& instrument, int series) {
  // The previous instrument's long history is saved and released before the key changes, because
  // the day-file path follows m_instrument.
  m_longHis.saveAndRelease();
  m_instrument = instrument;
  m_seriesNumber = series;
  m_state = RequestState::NewInstrument;
  m_outstanding = false;
  m_asked = Asked::Series;
  m_daysExhausted = false;
  m_olderInVain = false;
  m_series.clear();
  m_derived.clear();
  m_updater.reset();
  m_lastDelivered = 0;
  // The history-information query belongs only to securities charts and is left out in leg form.
  m_historyInfoDue = !instrument.futures && !m_leg;
  m_historyInfo = HistoryInfoFile();
}

void KLineHistory::setLegForm(KLineLeg leg, std::string partner) {
  m_leg = leg;
  m_legPartner = std::move(partner);
  m_historyInfoDue = false;
}

uint16_t KLineHistory::requestType(uint8_t nibble, KLineVariant variant) const {
  return m_leg ? legRequestType(m_instrument->futures, nibble, variant)
               : klineRequestType(m_instrument->futures, nibble, variant);
}

uint16_t KLineHistory::nextSerial(uint16_t serial) const {
  // Leg B takes odd serials and every other form takes even ones, so serials of the two never
  // coincide.
  return m_leg == KLineLeg::B ? nextOddSerial(serial) : nextEvenSerial(serial);
}

void KLineHistory::setPeriod(KLinePeriod period, int customValue) {
  m_period = period;
  m_customValue = customValue;
  m_state = RequestState::NewPeriod;
  m_outstanding = false;
  m_asked = Asked::Series;
  m_series.clear();
  m_derived.clear();
  m_updater.reset();
  m_lastDelivered = 0;
  // The loaded day file stays across a period change; only the week or month bars are built again
  // from it.
  if (longHisShown()) rebuildDerived();
}

std::optional<std::filesystem::path> KLineHistory::dayFilePath() const {
  if (!m_instrument) return std::nullopt;
  return barFilePath(m_roots, m_instrument->key, m_instrument->marketFlags, m_seriesNumber, KLinePeriod::Day);
}

bool KLineHistory::dayFileBacked(KLinePeriod p) {
  return p == KLinePeriod::Day || p == KLinePeriod::Week || p == KLinePeriod::Month;
}

bool KLineHistory::longHisShown() const { return m_longHis.loaded() && dayFileBacked(m_period); }

const std::vector<KLineBar>& KLineHistory::bars() const {
  // The day period shows the file's days as they are, while week and month show the bars derived
  // from them.
  if (longHisShown()) return m_period == KLinePeriod::Day ? m_longHis.bars() : m_derived;
  return m_series;
}

void KLineHistory::rebuildDerived() {
  m_derived.clear();
  if (m_period != KLinePeriod::Week && m_period != KLinePeriod::Month) return;
  const auto& days = m_longHis.bars();
  auto built = buildWeekMonthBars(days.data(), days.size(), m_period == KLinePeriod::Month,
                                  !m_instrument->futures, m_now);
  if (built) m_derived = std::move(*built);
}

std::vector<std::string> KLineHistory::nextRequest(uint16_t& serial, int bars, int64_t now) {
  return makeRequest(serial, bars, now, false);
}

namespace {
// The count of a request travels as a signed 16-bit number.
constexpr int64_t kMaxDaysAsked = 30000;
}  // namespace

int KLineHistory::daysFor(int bars) const {
  // Trading days: five a week, at most twenty-three a month, and one group more for the first,
  // which the days rarely fill.
  int64_t days = bars;
  // Ten week bars ask for 55 days and ten month bars for 253; zero bars still ask for one day.
  if (m_period == KLinePeriod::Week) days = (static_cast<int64_t>(bars) + 1) * 5;
  if (m_period == KLinePeriod::Month) days = (static_cast<int64_t>(bars) + 1) * 23;
  return static_cast<int>(std::clamp<int64_t>(days, 1, kMaxDaysAsked));
}

bool KLineHistory::needsOlderDays(int bars) const {
  // After a page that brought nothing older the view stops asking by itself (a server that does
  // not page would be asked forever); Left at the left edge still asks.
  return m_instrument && longHisShown() && !m_outstanding && !m_daysExhausted && !m_olderInVain &&
         static_cast<int64_t>(this->bars().size()) < bars;
}

std::string KLineHistory::olderDaysPacket(uint16_t serial, int bars) {
  // The server pages back from the days it sent; the answer goes in front of the buffer.
  const int count = daysFor(bars);
  // Room is made before asking, so the older days can be put in front of the buffer when they
  // arrive.
  m_longHis.makeRoom(static_cast<size_t>(count));
  m_asked = Asked::OlderDays;
  // The day nibble 0x90 is used whatever the period, because the file holds days.
  return requestPacket(requestType(0x90, KLineVariant::More), serial, count);
}

std::vector<std::string> KLineHistory::requestOlder(uint16_t& serial, int bars, int64_t now) {
  if (m_instrument && longHisShown()) {
    // The day file's charts page back through days, whatever period they show, until the
    // server has none older.
    if (m_outstanding || m_daysExhausted) return {};
    m_now = now;
    serial = nextSerial(serial);
    m_serial = serial;
    return {olderDaysPacket(serial, bars)};
  }
  // Older bars are asked for only after an answer that filled the last request; a shorter answer
  // is taken to mean the server has no older bars.
  if (m_state != RequestState::Requested || m_lastDelivered < m_lastAsked) return {};
  return makeRequest(serial, bars, now, true);
}

std::string KLineHistory::requestPacket(uint16_t type, uint16_t serial, int count) {
  // A custom value that is not positive is sent as 0.
  const uint16_t custom = static_cast<uint16_t>(m_customValue > 0 ? m_customValue : 0);
  const KLineRequest r =
      m_instrument->futures
          ? makeFuturesKLineRequest(type, serial, count, m_instrument->key.market, m_instrument->tableIndex,
                                    static_cast<uint8_t>(m_seriesNumber), custom)
          : makeSecuritiesKLineRequest(type, serial, count, m_instrument->key.market, m_instrument->key.codeText(),
                                       custom);
  // The count is kept for onAnswer, which compares the delivered count with it.
  m_lastAsked = count;
  m_outstanding = true;
  if (m_leg) return legRequestBytes(r, *m_leg, m_legPartner);
  return r.bytes();
}

std::vector<std::string> KLineHistory::makeRequest(uint16_t& serial, int bars, int64_t now, bool older) {
  std::vector<std::string> out;
  // Nothing is sent while an answer is still awaited.
  if (!m_instrument || m_state == RequestState::Complete || m_outstanding) return out;
  m_now = now;
  const uint8_t nibble = requestNibble(m_period);
  if (nibble == 0) return out;
  KLineVariant variant = KLineVariant::More;
  // The first request after setInstrument or setPeriod announces the change; later requests and
  // older pages ask for more.
  if (!older && m_state == RequestState::NewInstrument) variant = KLineVariant::InstrumentChanged;
  if (!older && m_state == RequestState::NewPeriod) variant = KLineVariant::PeriodChanged;
  m_state = RequestState::Requested;
  uint16_t type = requestType(nibble, variant);
  serial = nextSerial(serial);
  m_serial = serial;
  int count = bars;
  m_asked = Asked::Series;

  if (dayFileBacked(m_period) && !older && m_roots.longHistoryEnabled()) {
    const auto path = dayFilePath();
    const LongHisInstrument lh = m_instrument->longHisInstrument();
    // The result of prepare picks the path: kComplete needs no series request, a positive count
    // asks for that many days, and anything else falls back to a normal request.
    const int n = path ? m_longHis.prepare(*path, &lh, now) : LongHistory::kNotUsed;
    if (n == LongHistory::kComplete) {
      rebuildDerived();
      m_state = RequestState::Complete;
      // Another period may need more days than the one that merged the answer: older ones.
      if (needsOlderDays(bars)) out.push_back(olderDaysPacket(serial, bars));
      return out;
    }
    if (n > 0) {
      rebuildDerived();
      // Week and month bars are built here from the days.
      if (nibble == 0xA0 || nibble == 0xB0) type = static_cast<uint16_t>((type & ~0x00F0) | 0x90);
      count = n;
      m_asked = Asked::Days;
    }
  }
  if (m_historyInfoDue && (m_period == KLinePeriod::Day || m_period == KLinePeriod::CustomDays)) {
    // Only what is newer than the file's newest record is asked for (all of it without a file).
    m_historyInfo = HistoryInfoFile();
    if (const auto path = HistoryInfoFile::pathFor(m_infoRoot, m_instrument->key)) m_historyInfo.load(*path);
    out.push_back(m_historyInfo.request(m_instrument->key));
  }
  // The flag is cleared whatever the period, so the query goes out at most once per instrument,
  // and not at all when the first request is for another period.
  m_historyInfoDue = false;
  out.push_back(requestPacket(type, serial, count));
  return out;
}

bool KLineHistory::onHistoryInfoAnswer(std::string_view packet) {
  const auto a = parseHistoryInfoAnswer(packet);
  // The answer must name the charted security, and a file path must be known; otherwise nothing is
  // merged.
  if (!a || !m_instrument || m_instrument->futures || a->key != m_instrument->key.bytes()) return false;
  if (m_historyInfo.path().empty()) return false;
  m_historyInfo.apply(*a);
  return m_historyInfo.save();
}

bool KLineHistory::onAnswer(std::string_view packet, int64_t now) {
  // The type is read from the packet's first two bytes, low byte first.
  if (packet.size() >= 2 && isHistoryInfoAnswerType(static_cast<uint16_t>(static_cast<uint8_t>(packet[0]) |
                                                                          static_cast<uint8_t>(packet[1]) << 8))) {
    return onHistoryInfoAnswer(packet);
  }
  const auto a = parseKLineAnswer(packet);
  // Only the answer to the latest request counts; an answer with an earlier serial is dropped.
  if (!a || !m_instrument || a->serial != m_serial) return false;
  m_now = now;
  m_outstanding = false;
  const bool dayClass = (a->type & 0xFF) >= 0x90;
  const size_t delivered = a->count();
  m_answer.resize(delivered);
  for (size_t i = 0; i < m_answer.size(); ++i) m_answer[i] = a->bar(i);
  ReceivedBarsContext c;
  c.futures = m_instrument->futures;
  c.dayClass = dayClass;
  c.dayOffset = m_instrument->dayOffset;
  c.marketFlags = m_instrument->marketFlags;
  c.now = now;
  // fixReceivedBars may drop bars, so the buffer is cut to the count it returns; m_lastDelivered
  // still uses the count the server sent.
  m_answer.resize(fixReceivedBars(m_answer.data(), m_answer.size(), c));
  if (a->hasTrailer) m_updater.setCounted(static_cast<uint32_t>(a->cumulativeVolume), static_cast<uint32_t>(a->cumulativeAmount));
  m_lastDelivered = static_cast<int>(delivered);
  if (a->noMoreBars) m_state = RequestState::Complete;
  if (m_asked != Asked::Series && m_longHis.loaded() && dayFileBacked(m_period)) {
    // Fewer days than asked: the server has no older ones.
    if (a->noMoreBars || m_lastDelivered < m_lastAsked) m_daysExhausted = true;
    if (m_asked == Asked::Days) {
      m_longHis.merge(m_answer.data(), m_answer.size(), m_instrument->futures);
      m_olderInVain = false;
    } else {
      // A page that added nothing stops needsOlderDays from asking again.
      m_olderInVain = m_longHis.mergeOlder(m_answer.data(), m_answer.size(), m_instrument->futures) == 0;
    }
    rebuildDerived();
    // Long-history answers always finish the request; the series path completes only when the
    // server reports no more bars.
    m_state = RequestState::Complete;
    return true;
  }
  return mergeAnswerIntoSeries(m_series, m_answer.data(), m_answer.size());
}

int KLineHistory::onQuote(const BarQuote& quote) {
  if (!m_instrument) return -1;
  const BarInstrument inst = m_instrument->barInstrument();
  if (m_longHis.loaded() && longHisShown()) {
    // The days follow the quotes; week and month bars are derived from them again.
    auto& days = m_longHis.bars();
    const auto r = m_updater.update(days, m_longHis.space(), KLinePeriod::Day, 0, inst, quote);
    // NoRoom is logged and then reported like a skipped quote.
    if (r.outcome == LastBarUpdater::Outcome::NoRoom) {
      m_longHis.notify("Error: LongHis, _nLocaSpace-_nLongHisCnt<1");
      return -1;
    }
    if (r.outcome == LastBarUpdater::Outcome::Skipped) return -1;
    if (m_period == KLinePeriod::Day) return r.index;
    rebuildDerived();
    // After the days move, the week and month bars are rebuilt and the index of the last one is
    // returned, or -1 when none could be built.
    return m_derived.empty() ? -1 : static_cast<int>(m_derived.size() - 1);
  }
  // Outside long history, the quote moves m_series for the current period and custom value.
  return m_updater.update(m_series, 0, m_period, m_customValue, inst, quote).index;
}

}  // namespace qz
