#pragma once
// The bar series of one chart and everything that feeds it: the requests for bars (the view's
// request states and serials, the local day file asked first), the answers merged in, the
// week and month bars derived from the day file, and the last bar followed from live quotes.
// The chart view that owns it draws `bars()`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/day_file.h"
#include "chart/history_info_file.h"
#include "quote/kline_packets.h"
#include "chart/kline_period.h"
#include "chart/long_history.h"
#include "chart/period_aggregation.h"
#include "market/code_records.h"

namespace qz {

class CodeTables;

// The instrument as the series needs it, resolved from the code tables.
struct KLineInstrument {
  CodeKey key;
  bool futures = false;
  uint32_t tableIndex = 0;
  uint8_t marketFlags = 0;
  int32_t dayOffset = 0;
  int32_t previousClose = 0;
  int32_t volumeDivisor = 1;
  CategoryRecord hours{};
  int32_t tradeDate = 0;

  // nullopt when the key is in neither table.
  static std::optional<KLineInstrument> resolve(const CodeTables& tables, const CodeKey& key);
  BarInstrument barInstrument() const;
  LongHisInstrument longHisInstrument() const;
};

class KLineHistory {
 public:
  // The view's request states.
  enum class RequestState : uint8_t { NewInstrument = 1, Requested = 2, Complete = 3, NewPeriod = 4 };

  explicit KLineHistory(DataRoots roots) : m_roots(std::move(roots)) {}
  ~KLineHistory();
  KLineHistory(const KLineHistory&) = delete;
  KLineHistory& operator=(const KLineHistory&) = delete;

  void setNotice(LongHistory::Notice notice) { m_longHis.setNotice(std::move(notice)); }
  // The securities information root ("ZqzxDir") that holds the history-information files; none
  // by default (the request then asks for everything and the answer is not kept).
  void setInfoRoot(std::filesystem::path root) { m_infoRoot = std::move(root); }

  // A leg of the multi-contract chart: requests take the leg form (kline_packets.h), leg A's
  // serials even, leg B's odd; `partner` is leg B's 7-byte instrument field, which leg A's first
  // request carries. No history-information request is made for a leg.
  void setLegForm(KLineLeg leg, std::string partner);

  // A new instrument: the old day file is saved, everything is reset, the next request is the
  // instrument-changed form. `series` is the continuous-series number (futures, day class).
  void setInstrument(const KLineInstrument& instrument, int series);
  // A new period (custom minutes or days for periods 4 and 15).
  void setPeriod(KLinePeriod period, int customValue = 0);

  // The packets of the next request (the history-information request first, for a securities
  // day chart of a new instrument), or nothing when none is due. `serial` is the program's
  // serial counter; `bars` the number of bars the panes need.
  std::vector<std::string> nextRequest(uint16_t& serial, int bars, int64_t now);
  // Left arrow at the left edge: a repeated request for older bars, only when the last answer
  // delivered at least as many bars as were asked. A chart on the day file asks for older days
  // and puts them in front of its buffer.
  std::vector<std::string> requestOlder(uint16_t& serial, int bars, int64_t now);

  // A bar answer: true when it was ours and the series changed. A history-information answer
  // (0x0B20..0x0B2F) for the instrument updates its ".HID" file instead (true when written).
  bool onAnswer(std::string_view packet, int64_t now);
  // A chart on the day file that shows fewer than `bars` bars while the server may have older
  // days (a short file, or week and month bars of a few months of days): the view then asks
  // for older days (requestOlder) until the panes have enough or the server has no more.
  bool needsOlderDays(int bars) const;
  // A quote of the instrument: the bar written, or -1.
  int onQuote(const BarQuote& quote);

  // Writes the new days into the day file (instrument change and destruction do it too).
  void save() { m_longHis.save(); }

  const std::vector<KLineBar>& bars() const;
  RequestState requestState() const { return m_state; }
  bool outstanding() const { return m_outstanding; }
  int lastDelivered() const { return m_lastDelivered; }
  const LongHistory& longHistory() const { return m_longHis; }
  KLinePeriod period() const { return m_period; }
  std::optional<std::filesystem::path> dayFilePath() const;
  // The securities instrument's history-information file as last read or written.
  const HistoryInfoFile& historyInfo() const { return m_historyInfo; }

 private:
  // What the outstanding request asked for, so that its answer goes to the right place.
  enum class Asked : uint8_t { Series, Days, OlderDays };

  std::vector<std::string> makeRequest(uint16_t& serial, int bars, int64_t now, bool older);
  std::string requestPacket(uint16_t type, uint16_t serial, int count);
  uint16_t requestType(uint8_t nibble, KLineVariant variant) const;
  uint16_t nextSerial(uint16_t serial) const;
  std::string olderDaysPacket(uint16_t serial, int bars);
  // The days a chart on the day file asks for to show `bars` more bars of its period.
  int daysFor(int bars) const;
  void rebuildDerived();
  bool longHisShown() const;
  // Day, week and month charts rest on the day file; N-day bars come from the server only, so
  // neither are they built from the days nor do they reach the file.
  static bool dayFileBacked(KLinePeriod p);
  bool onHistoryInfoAnswer(std::string_view packet);

  DataRoots m_roots;
  std::filesystem::path m_infoRoot;
  std::optional<KLineInstrument> m_instrument;
  int m_seriesNumber = 0;
  KLinePeriod m_period = KLinePeriod::Day;
  int m_customValue = 0;
  RequestState m_state = RequestState::NewInstrument;
  bool m_outstanding = false;
  Asked m_asked = Asked::Series;
  bool m_daysExhausted = false;  // the server has no days older than those it sent
  bool m_olderInVain = false;    // the last page of older days brought none
  bool m_historyInfoDue = false;
  HistoryInfoFile m_historyInfo;
  uint16_t m_serial = 0;
  int m_lastAsked = 0;
  int m_lastDelivered = 0;
  LongHistory m_longHis;
  std::vector<KLineBar> m_series;   // periods without a day file
  std::vector<KLineBar> m_derived;  // week or month bars of the day file
  std::vector<KLineBar> m_answer;   // reused buffer for received bars
  LastBarUpdater m_updater;
  int64_t m_now = 0;
  std::optional<KLineLeg> m_leg;
  std::string m_legPartner;
};

}  // namespace qz
