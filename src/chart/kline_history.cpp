#include "chart/kline_history.h"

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
    if (!i) return std::nullopt;
    const CodeEntry* e = t.entry(*i);
    const CodeEntryExt* ext = t.ext(*i);
    k.tableIndex = *i;
    k.previousClose = e->previousClose;
    k.volumeDivisor = BarInstrument::divisorOf(e->volumeUnit, true);
    if (ext) {
      k.marketFlags = ext->marketFlags;
      const auto& markets = t.marketDescriptors();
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
  m_longHis.saveAndRelease();
  m_instrument = instrument;
  m_seriesNumber = series;
  m_state = RequestState::NewInstrument;
  m_outstanding = false;
  m_series.clear();
  m_derived.clear();
  m_updater.reset();
  m_lastDelivered = 0;
  m_historyInfoDue = !instrument.futures;
  m_historyInfo = HistoryInfoFile();
}

void KLineHistory::setPeriod(KLinePeriod period, int customValue) {
  m_period = period;
  m_customValue = customValue;
  m_state = RequestState::NewPeriod;
  m_outstanding = false;
  m_series.clear();
  m_derived.clear();
  m_updater.reset();
  m_lastDelivered = 0;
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

std::vector<std::string> KLineHistory::requestOlder(uint16_t& serial, int bars, int64_t now) {
  if (m_state != RequestState::Requested || m_lastDelivered < m_lastAsked) return {};
  return makeRequest(serial, bars, now, true);
}

std::vector<std::string> KLineHistory::makeRequest(uint16_t& serial, int bars, int64_t now, bool older) {
  std::vector<std::string> out;
  if (!m_instrument || m_state == RequestState::Complete || m_outstanding) return out;
  m_now = now;
  const uint8_t nibble = requestNibble(m_period);
  if (nibble == 0) return out;
  KLineVariant variant = KLineVariant::More;
  if (!older && m_state == RequestState::NewInstrument) variant = KLineVariant::InstrumentChanged;
  if (!older && m_state == RequestState::NewPeriod) variant = KLineVariant::PeriodChanged;
  m_state = RequestState::Requested;
  uint16_t type = klineRequestType(m_instrument->futures, nibble, variant);
  serial = nextEvenSerial(serial);
  m_serial = serial;
  int count = bars;

  if (dayFileBacked(m_period) && !older && m_roots.longHistoryEnabled()) {
    const auto path = dayFilePath();
    const LongHisInstrument lh = m_instrument->longHisInstrument();
    const int n = path ? m_longHis.prepare(*path, &lh, now) : LongHistory::kNotUsed;
    if (n == LongHistory::kComplete) {
      rebuildDerived();
      m_state = RequestState::Complete;
      return out;
    }
    if (n > 0) {
      rebuildDerived();
      // Week and month bars are built here from the days.
      if (nibble == 0xA0 || nibble == 0xB0) type = static_cast<uint16_t>((type & ~0x00F0) | 0x90);
      count = n;
    }
  }
  if (m_historyInfoDue && (m_period == KLinePeriod::Day || m_period == KLinePeriod::CustomDays)) {
    // Only what is newer than the file's newest record is asked for (all of it without a file).
    m_historyInfo = HistoryInfoFile();
    if (const auto path = HistoryInfoFile::pathFor(m_infoRoot, m_instrument->key)) m_historyInfo.load(*path);
    out.push_back(m_historyInfo.request(m_instrument->key));
  }
  m_historyInfoDue = false;
  const uint16_t custom = static_cast<uint16_t>(m_customValue > 0 ? m_customValue : 0);
  const KLineRequest r =
      m_instrument->futures
          ? makeFuturesKLineRequest(type, serial, count, m_instrument->key.market, m_instrument->tableIndex,
                                    static_cast<uint8_t>(m_seriesNumber), custom)
          : makeSecuritiesKLineRequest(type, serial, count, m_instrument->key.market, m_instrument->key.codeText(),
                                       custom);
  m_lastAsked = count;
  m_outstanding = true;
  out.push_back(r.bytes());
  return out;
}

bool KLineHistory::onHistoryInfoAnswer(std::string_view packet) {
  const auto a = parseHistoryInfoAnswer(packet);
  if (!a || !m_instrument || m_instrument->futures || a->key != m_instrument->key.bytes()) return false;
  if (m_historyInfo.path().empty()) return false;
  m_historyInfo.apply(*a);
  return m_historyInfo.save();
}

bool KLineHistory::onAnswer(std::string_view packet, int64_t now) {
  if (packet.size() >= 2 && isHistoryInfoAnswerType(static_cast<uint16_t>(static_cast<uint8_t>(packet[0]) |
                                                                          static_cast<uint8_t>(packet[1]) << 8))) {
    return onHistoryInfoAnswer(packet);
  }
  const auto a = parseKLineAnswer(packet);
  if (!a || !m_instrument || a->serial != m_serial) return false;
  m_now = now;
  m_outstanding = false;
  const bool dayClass = (a->type & 0xFF) >= 0x90;
  m_answer.resize(a->count());
  for (size_t i = 0; i < m_answer.size(); ++i) m_answer[i] = a->bar(i);
  ReceivedBarsContext c;
  c.futures = m_instrument->futures;
  c.dayClass = dayClass;
  c.dayOffset = m_instrument->dayOffset;
  c.marketFlags = m_instrument->marketFlags;
  c.now = now;
  fixReceivedBars(m_answer.data(), m_answer.size(), c);
  if (a->hasTrailer) m_updater.setCounted(static_cast<uint32_t>(a->cumulativeVolume), static_cast<uint32_t>(a->cumulativeAmount));
  m_lastDelivered = static_cast<int>(m_answer.size());
  if (a->noMoreBars) m_state = RequestState::Complete;
  if (m_longHis.loaded() && dayFileBacked(m_period) && !m_longHis.merged()) {
    m_longHis.merge(m_answer.data(), m_answer.size(), m_instrument->futures);
    rebuildDerived();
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
    if (r.outcome == LastBarUpdater::Outcome::NoRoom) {
      m_longHis.notify("Error: LongHis, _nLocaSpace-_nLongHisCnt<1");
      return -1;
    }
    if (r.outcome == LastBarUpdater::Outcome::Skipped) return -1;
    if (m_period == KLinePeriod::Day) return r.index;
    rebuildDerived();
    return m_derived.empty() ? -1 : static_cast<int>(m_derived.size() - 1);
  }
  return m_updater.update(m_series, 0, m_period, m_customValue, inst, quote).index;
}

}  // namespace qz
