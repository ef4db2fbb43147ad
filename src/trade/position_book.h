#pragma once
// The positions of every logged-in account: one `PositionRecord` per account serial, instrument
// and hedge flag, holding both sides. Filled from the broker's position answers (an answer
// replaces the account's records), kept current between answers by the account's own fills, and
// stored as the day file "Cc" (the plain array of records).
//
// Threads: answers and fills arrive on the trader library's threads, the lists read on the UI
// thread. Everything is under the position lock, which is never held while calling out: the
// instrument resolver runs before the lock is taken, and what must go out (notices, instruments
// to ask a margin rate for) is handed back to the caller.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/code_records.h"
#include "platform/packed.h"
#include "trade/api/trader_fields.h"
#include "trade/day_file.h"

namespace qz {

class FuturesTable;
struct TradeRecord;

// PositionRecord::hedge codes (CTP HedgeFlag '1', '3', '2', '5').
inline constexpr uint8_t kHedgeSpeculation = 0;
inline constexpr uint8_t kHedgeHedge = 4;
inline constexpr uint8_t kHedgeArbitrage = 16;
inline constexpr uint8_t kHedgeMarketMaking = 32;

// The hedge code of a CTP HedgeFlag; nullopt for a flag the terminal does not know.
std::optional<uint8_t> hedgeCodeOf(char ctpHedgeFlag);
// "投机", "套保", "套利", "做市"; "" for an unknown code.
const char* hedgeText(uint8_t hedgeCode);
bool isHedgeCode(uint8_t code);

// One side of a position, copied out of the packed record.
struct PositionSide {
  int32_t lots = 0;
  int32_t today = 0;         // lots opened today
  int32_t frozen = 0;        // lots frozen for closing
  int32_t todayFrozen = 0;   // of those, today's
  double holdPrice = 0;      // average holding price
  double openPrice = 0;      // average open price
  double profit = 0;         // position profit
  double margin = 0;
  double holdCost = 0;       // sum of position cost (price × lots × multiplier)
  double openCost = 0;       // sum of open cost
};

// The day file "Cc" holds these as they lie in memory. Offsets 0..262 named in the asserts below
// are the shared layout; the bytes marked "ours" are this program's own (docs/trade-files.md).
struct QZ_PACKED PositionRecord {
  CodeRef code;                 // 0: system exchange code, instrument code, code-table index
  uint16_t unused10 = 0;        // 10
  uint16_t serial = 0;          // 12: account serial
  char exchange = 0;            // 14: system exchange code
  char instrumentId[31] = {};   // 15: broker instrument id, NUL-terminated
  int32_t longLots = 0;         // 46
  double longHoldPrice = 0;     // 50
  double longOpenPrice = 0;     // 58
  double longProfit = 0;        // 66
  int32_t longToday = 0;        // 74
  int32_t shortLots = 0;        // 78
  double shortHoldPrice = 0;    // 82
  double shortOpenPrice = 0;    // 90
  double shortProfit = 0;       // 98
  int32_t shortToday = 0;       // 106
  int32_t multiplier = 0;       // 110 ours: contract multiplier the averages were computed with
  int32_t expiryDate = 0;       // 114 ours: last trading day, yyyymmdd (0 unknown)
  uint8_t hedge = 0;            // 118: kHedge*
  double totalProfit = 0;       // 119: long + short position profit
  int32_t tradingDay = 0;       // 127 ours: trading day the record belongs to, yyyymmdd
  uint8_t reserved131[4] = {};  // 131 ours: zero
  int32_t longFrozen = 0;       // 135: long lots frozen for closing
  int32_t shortFrozen = 0;      // 139
  int32_t longTodayFrozen = 0;  // 143
  int32_t shortTodayFrozen = 0; // 147
  double longHoldCost = 0;      // 151 ours: sum of the long side's position cost
  double longOpenCost = 0;      // 159 ours: sum of the long side's open cost
  double shortHoldCost = 0;     // 167 ours
  double shortOpenCost = 0;     // 175 ours
  uint8_t reserved183[64] = {}; // 183 ours: zero (kept for the stop columns)
  double longMargin = 0;        // 247
  double shortMargin = 0;       // 255
  uint8_t reserved263[28] = {}; // 263 ours: zero

  std::string_view instrument() const {
    return std::string_view(instrumentId, ::strnlen(instrumentId, sizeof instrumentId));
  }
  PositionSide side(bool isShort) const;
  void setSide(bool isShort, const PositionSide& side);
  bool empty() const { return longLots == 0 && shortLots == 0; }
};
static_assert(sizeof(PositionRecord) == 291);
static_assert(offsetof(PositionRecord, serial) == 12 && offsetof(PositionRecord, exchange) == 14 &&
              offsetof(PositionRecord, instrumentId) == 15);
static_assert(offsetof(PositionRecord, longLots) == 46 && offsetof(PositionRecord, longHoldPrice) == 50 &&
              offsetof(PositionRecord, longOpenPrice) == 58 && offsetof(PositionRecord, longProfit) == 66 &&
              offsetof(PositionRecord, longToday) == 74);
static_assert(offsetof(PositionRecord, shortLots) == 78 && offsetof(PositionRecord, shortHoldPrice) == 82 &&
              offsetof(PositionRecord, shortOpenPrice) == 90 && offsetof(PositionRecord, shortProfit) == 98 &&
              offsetof(PositionRecord, shortToday) == 106);
static_assert(offsetof(PositionRecord, multiplier) == 110 && offsetof(PositionRecord, expiryDate) == 114 &&
              offsetof(PositionRecord, hedge) == 118 && offsetof(PositionRecord, totalProfit) == 119 &&
              offsetof(PositionRecord, tradingDay) == 127);
static_assert(offsetof(PositionRecord, longFrozen) == 135 && offsetof(PositionRecord, shortFrozen) == 139 &&
              offsetof(PositionRecord, longTodayFrozen) == 143 && offsetof(PositionRecord, shortTodayFrozen) == 147);
static_assert(offsetof(PositionRecord, longHoldCost) == 151 && offsetof(PositionRecord, longOpenCost) == 159 &&
              offsetof(PositionRecord, shortHoldCost) == 167 && offsetof(PositionRecord, shortOpenCost) == 175 &&
              offsetof(PositionRecord, reserved183) == 183);
static_assert(offsetof(PositionRecord, longMargin) == 247 && offsetof(PositionRecord, shortMargin) == 255 &&
              offsetof(PositionRecord, reserved263) == 263);

// What the terminal knows of a broker instrument id.
struct PositionInstrument {
  enum class Status {
    Found,
    NoSystemCode,  // no instrument of the code table has this id
    NoVariety,     // in the code table, but its variety is not in the variety table
  };
  Status status = Status::NoSystemCode;
  CodeRef code;
  char exchange = 0;        // system exchange code (the key's market byte)
  int32_t multiplier = 1;   // contract multiplier
  int32_t expiryDate = 0;   // last trading day, yyyymmdd (0 unknown)
};

// Maps a broker instrument id. Called on the trader library's thread, never under the position
// lock; it must not block.
using InstrumentResolver = std::function<PositionInstrument(std::string_view brokerInstrument)>;

// A resolver over the futures table: the id mapped as brokers send it, the variety from the
// client's variety table, multiplier and last trading day from the product parameters (32-bit
// values at 8 and 14). The table must not change while it is used.
PositionInstrument resolveFuturesInstrument(const FuturesTable& table, std::string_view brokerInstrument);

// The notices of a position answer, exactly as the message log shows them.
std::string noSystemCodeNotice(std::string_view instrument);  // "Sfit查询持仓有误: ..."
std::string noVarietyNotice(std::string_view instrument);     // "合约%s在交易品种代码表..."

// Margin ratios by money of one instrument for one account.
struct MarginRate {
  double longByMoney = 0;
  double shortByMoney = 0;
};

// Lots that may be closed on each side of a position.
struct ClosableLots {
  int32_t longLots = 0;    // closable = lots − frozen for closing
  int32_t shortLots = 0;
  int32_t longToday = 0;   // closable today = today lots − today frozen
  int32_t shortToday = 0;
};

class PositionBook {
 public:
  static constexpr size_t kRecordSize = sizeof(PositionRecord);
  // The header of the expiring-positions text and the width of its dashes line.
  static constexpr const char* kExpiringHeader =
      "合约                           方向       总仓      可用     到期日 剩余天数\r\n";
  static constexpr const char* kExpiringTitle = "快到期持仓汇总";

  explicit PositionBook(InstrumentResolver resolver = {});

  // What a position answer leaves for the caller to do once the lock is released.
  struct AnswerOutcome {
    std::vector<std::string> notices;  // unknown instruments, for the message log
    // Instruments the account holds with no known margin rate (every one of them, in record
    // order; the caller queues them after the first answer of a session).
    std::vector<std::string> withoutMarginRate;
  };

  // A whole position answer of an account (the records between two ends of an answer): the
  // account's records are replaced by the answer's, merged one by one. Records with Position 0
  // and net positions are skipped; so are instruments the resolver does not know (noticed).
  AnswerOutcome applyAnswer(uint16_t serial, std::span<const CThostFtdcInvestorPositionField> answer,
                            int tradingDay = 0);

  // A fill of the account's order (OrderRecord flags: sell, close, hedge, close today): opens
  // add lots and today lots, closes remove them (close today from today's lots; a plain close
  // from yesterday's first, then today's). The record is created when there is none. False when
  // the instrument is unknown or the fill carries no lots.
  bool applyFill(uint16_t serial, std::string_view instrument, uint8_t orderFlags, int32_t lots, double price,
                 int tradingDay = 0);
  // The same for a fill record of the order book (its serial, instrument, flags, lots and price).
  bool applyFill(const TradeRecord& fill);

  // Closable lots of the account's position (zeros when it holds none).
  ClosableLots closable(uint16_t serial, std::string_view instrument, uint8_t hedge = kHedgeSpeculation) const;
  // The lots an order on `sell` side may close: buying closes the short side, selling the long.
  int32_t closableFor(uint16_t serial, std::string_view instrument, bool sell, bool today,
                      uint8_t hedge = kHedgeSpeculation) const;

  // The margin-rate table.
  void setMarginRate(uint16_t serial, const CThostFtdcInstrumentMarginRateField& rate);
  std::optional<MarginRate> marginRate(uint16_t serial, std::string_view instrument) const;

  // Copies for the lists.
  std::vector<PositionRecord> records(uint16_t serial) const;
  std::vector<PositionRecord> all() const;
  std::optional<PositionRecord> find(uint16_t serial, std::string_view instrument,
                                     uint8_t hedge = kHedgeSpeculation) const;
  // Drops an account's records and margin rates (it logged out).
  void removeAccount(uint16_t serial);

  // The expiring-positions text of an account: every side with lots whose instrument's last
  // trading day is at most `warningDays` days after `todayYmd`; empty when there is none or when
  // `warningDays` is 0 or less.
  std::string expiringText(uint16_t serial, int warningDays, int todayYmd) const;
  // "持仓按组汇总            查询时间 %H:%M:%S " and the positions of all grouped accounts added
  // up per group and instrument; `groups` names each serial's group (0 or missing: none).
  std::string groupSummaryText(const std::map<uint16_t, int>& groups, const std::tm& now) const;

  // ---- the day file "Cc" ----
  // Where "<day>Cc" lives; empty folder: no file. Records that carry no trading day of their own
  // are stamped with this one.
  void setDayFolder(const std::filesystem::path& folder, int tradingDay);
  // Loads the day's file into the book, replacing it (at login, before answers arrive). A file
  // that fails the checks is set aside as "<name>.bad" and nothing of it is loaded; the result
  // carries the notice for the message log.
  DayFileLoad loadDayFile();
  // Writes the file when the book changed since the last write (the manager's timer). False
  // when a write failed (tried again at the next call).
  bool flushDayFile();
  // Writes the file now (at window close). An empty book deletes it.
  bool saveDayFile();

  // The records of the book's trading day as one array (what the file holds).
  std::string dayFileBytes() const;
  // Why a record cannot be loaded for `tradingDay` ("" when it can): another trading day, an
  // unknown hedge code, negative lots, an instrument id that is empty or not terminated.
  static std::string checkDayRecord(std::string_view record, int tradingDay);
  // The records of file bytes, or nullopt when the size or any record fails the checks.
  static std::optional<std::vector<PositionRecord>> parseDayFile(std::string_view bytes, int tradingDay);
  void restore(std::vector<PositionRecord> records);

 private:
  using Key = std::pair<uint16_t, std::string>;
  PositionRecord* findLocked(uint16_t serial, std::string_view instrument, uint8_t hedge);
  const PositionRecord* findLocked(uint16_t serial, std::string_view instrument, uint8_t hedge) const;

  void changedLocked();
  DayFileWriter::Snapshot snapshot() const;

  InstrumentResolver m_resolver;
  mutable std::mutex m_mutex;  // the position lock
  std::vector<PositionRecord> m_records;
  std::map<Key, MarginRate, std::less<>> m_marginRates;
  uint64_t m_version = 0;      // bumped by every change of the records
  int m_tradingDay = 0;
  DayFileWriter m_file;
};

}  // namespace qz
