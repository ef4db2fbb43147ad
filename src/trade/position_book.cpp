/*
 * Keeps each account's futures positions in memory and writes them to a day file. applyAnswer
 * rebuilds all of one account's records from a CTP position query answer; applyFill adds opened
 * lots or takes closed lots away in proportion. Both call the instrument resolver before taking
 * m_mutex, and every other read or write of records and margin rates holds that mutex. Each change
 * goes through changedLocked, which raises m_version and marks the file dirty. setDayFolder sets
 * the trading day and the file path, and the load, flush and save calls depend on both.
 */
#include "trade/position_book.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <tuple>

#include "market/futures_table.h"
#include "platform/gbk_text.h"
#include "trade/order_record.h"

namespace qz {

namespace {

// CTP PosiDirection values for long and short rows; applyAnswer skips rows with any other
// direction.
constexpr char kLongDirection = '2';
constexpr char kShortDirection = '3';
// PositionDate value of a row that holds today's lots; only such rows add to todayFrozen.
constexpr char kTodayPositionDate = '1';

// The whole field is cleared and at most size-1 bytes are copied, so the id always ends in NUL and
// a longer id is cut short.
void setInstrumentId(PositionRecord& r, std::string_view id) {
  std::memset(r.instrumentId, 0, sizeof r.instrumentId);
  std::memcpy(r.instrumentId, id.data(), std::min(id.size(), sizeof r.instrumentId - 1));
}

// The averages of a side from its cost sums.
void recomputeAverages(PositionSide& s, int32_t multiplier) {
  // Example: 3 lots at multiplier 10 are 30 units, so a holdCost of 120000 gives a holdPrice of
  // 4000. A multiplier of zero or less counts as 1.
  const double units = static_cast<double>(s.lots) * (multiplier > 0 ? multiplier : 1);
  // A side with no lots is reset whole, which also clears its costs, profit, margin and frozen
  // counts.
  if (s.lots <= 0) {
    s = PositionSide{};
    return;
  }
  s.holdPrice = s.holdCost / units;
  s.openPrice = s.openCost / units;
}

// A non-positive multiplier is stored as 1. The stored trading day decides whether snapshot writes
// the record.
PositionRecord newRecord(uint16_t serial, std::string_view id, uint8_t hedge, const PositionInstrument& ins,
                         int tradingDay) {
  PositionRecord r;
  r.code = ins.code;
  r.serial = serial;
  r.exchange = ins.exchange;
  setInstrumentId(r, id);
  r.hedge = hedge;
  r.multiplier = ins.multiplier > 0 ? ins.multiplier : 1;
  r.expiryDate = ins.expiryDate;
  r.tradingDay = tradingDay;
  return r;
}

// Uses the row's TradingDay only when it is exactly eight digits; an empty field, a non-digit or
// another length gives the fallback.
int tradingDayOf(const CThostFtdcInvestorPositionField& p, int fallback) {
  const std::string_view text = fixedField(p.TradingDay, sizeof p.TradingDay);
  int day = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return fallback;
    day = day * 10 + (c - '0');
  }
  return text.size() == 8 ? day : fallback;
}

// Days from one yyyymmdd to another.
int daysBetween(int fromYmd, int toYmd) {
  using namespace std::chrono;
  const auto days = [](int ymd) {
    return sys_days(year_month_day(year(ymd / 10000), month(static_cast<unsigned>(ymd / 100 % 100)),
                                   day(static_cast<unsigned>(ymd % 100))));
  };
  // Negative when toYmd lies before fromYmd; two days one apart give 1.
  return static_cast<int>((days(toYmd) - days(fromYmd)).count());
}

}  // namespace

// Any other flag gives nullopt, and applyAnswer then files the row as speculation.
std::optional<uint8_t> hedgeCodeOf(char ctpHedgeFlag) {
  switch (ctpHedgeFlag) {
    case '1': return kHedgeSpeculation;
    case '3': return kHedgeHedge;
    case '2': return kHedgeArbitrage;
    case '5': return kHedgeMarketMaking;
    default: return std::nullopt;
  }
}

// Unknown codes get an empty text, and isHedgeCode relies on that.
const char* hedgeText(uint8_t hedgeCode) {
  switch (hedgeCode) {
    case kHedgeSpeculation: return "投机";
    case kHedgeHedge: return "套保";
    case kHedgeArbitrage: return "套利";
    case kHedgeMarketMaking: return "做市";
    default: return "";
  }
}

bool isHedgeCode(uint8_t code) { return *hedgeText(code) != '\0'; }

// The brace lists follow PositionSide's field order (lots, today, frozen, todayFrozen, holdPrice,
// openPrice, profit, margin, holdCost, openCost), and setSide writes the fields back in the same
// order.
PositionSide PositionRecord::side(bool isShort) const {
  PositionSide s;
  if (isShort) {
    s = {shortLots, shortToday, shortFrozen, shortTodayFrozen, shortHoldPrice, shortOpenPrice,
         shortProfit, shortMargin, shortHoldCost, shortOpenCost};
  } else {
    s = {longLots, longToday, longFrozen, longTodayFrozen, longHoldPrice, longOpenPrice,
         longProfit, longMargin, longHoldCost, longOpenCost};
  }
  return s;
}

void PositionRecord::setSide(bool isShort, const PositionSide& s) {
  if (isShort) {
    shortLots = s.lots, shortToday = s.today, shortFrozen = s.frozen, shortTodayFrozen = s.todayFrozen;
    shortHoldPrice = s.holdPrice, shortOpenPrice = s.openPrice, shortProfit = s.profit, shortMargin = s.margin;
    shortHoldCost = s.holdCost, shortOpenCost = s.openCost;
  } else {
    longLots = s.lots, longToday = s.today, longFrozen = s.frozen, longTodayFrozen = s.todayFrozen;
    longHoldPrice = s.holdPrice, longOpenPrice = s.openPrice, longProfit = s.profit, longMargin = s.margin;
    longHoldCost = s.holdCost, longOpenCost = s.openCost;
  }
  // Recomputed on every write, so totalProfit stays the sum of both sides as long as sides change
  // only through setSide.
  totalProfit = static_cast<double>(longProfit) + static_cast<double>(shortProfit);
}

PositionInstrument resolveFuturesInstrument(const FuturesTable& table, std::string_view brokerInstrument) {
  PositionInstrument out;
  // An id missing from the table leaves out with its default values.
  const auto ref = table.findByExchangeId(brokerInstrument);
  if (!ref) return out;
  out.code = *ref;
  out.exchange = static_cast<char>(ref->key.market);
  // A variety matches when its key bytes equal the instrument's code key byte for byte.
  const auto hasVariety = [&](const CodeKey& key) {
    return std::any_of(table.futVarities().begin(), table.futVarities().end(),
                       [&](const FutVarity& v) { return std::memcmp(v.key, &key, sizeof v.key) == 0; });
  };
  bool known = hasVariety(ref->key);
  // An option trades under its underlying's variety.
  if (!known) {
    if (const auto underlying = table.underlyingOf(ref->index)) {
      if (const CodeEntry* e = table.entry(*underlying)) known = hasVariety(e->key);
    }
  }
  if (!known) {
    out.status = PositionInstrument::Status::NoVariety;
    return out;
  }
  out.status = PositionInstrument::Status::Found;
  // Without a parameter entry, multiplier and expiry keep their defaults; a non-positive
  // multiplier becomes 1.
  if (const PzParam* p = table.pzParamOf(ref->index)) {
    out.multiplier = p->value8() > 0 ? p->value8() : 1;
    out.expiryDate = p->i32At(14);
  }
  return out;
}

std::string noSystemCodeNotice(std::string_view instrument) {
  return "Sfit查询持仓有误: 合约" + std::string(instrument) + "找不到对应的朔衡代码!";
}

std::string noVarietyNotice(std::string_view instrument) {
  return "合约" + std::string(instrument) + "在交易品种代码表找不到相应记录, 可能需升级本软件!";
}

PositionBook::PositionBook(InstrumentResolver resolver) : m_resolver(std::move(resolver)) {}

// Linear search on account, hedge code and instrument id. The pointer points into m_records, so
// any push_back or erase invalidates it.
PositionRecord* PositionBook::findLocked(uint16_t serial, std::string_view instrument, uint8_t hedge) {
  for (PositionRecord& r : m_records)
    if (r.serial == serial && r.hedge == hedge && r.instrument() == instrument) return &r;
  return nullptr;
}

const PositionRecord* PositionBook::findLocked(uint16_t serial, std::string_view instrument, uint8_t hedge) const {
  // Shares the search with the non-const overload; the result is handed back only as a const
  // pointer.
  return const_cast<PositionBook*>(this)->findLocked(serial, instrument, hedge);
}

PositionBook::AnswerOutcome PositionBook::applyAnswer(uint16_t serial,
                                                      std::span<const CThostFtdcInvestorPositionField> answer,
                                                      int tradingDay) {
  AnswerOutcome outcome;
  // Resolve every instrument before the lock is taken: the resolver is outside code.
  std::vector<std::optional<PositionInstrument>> resolved(answer.size());
  // Each instrument is resolved once per answer, so one held in several rows costs one resolver
  // call and gives at most one notice.
  std::map<std::string, PositionInstrument, std::less<>> seen;
  for (size_t i = 0; i < answer.size(); ++i) {
    const auto& p = answer[i];
    if (p.Position == 0 || (p.PosiDirection != kLongDirection && p.PosiDirection != kShortDirection)) continue;
    const std::string id(fixedField(p.InstrumentID, sizeof p.InstrumentID));
    auto it = seen.find(id);
    if (it == seen.end()) {
      // With no resolver, every instrument gets a default-built PositionInstrument.
      const PositionInstrument ins = m_resolver ? m_resolver(id) : PositionInstrument{};
      it = seen.emplace(id, ins).first;
      if (ins.status == PositionInstrument::Status::NoSystemCode) outcome.notices.push_back(noSystemCodeNotice(id));
      if (ins.status == PositionInstrument::Status::NoVariety) outcome.notices.push_back(noVarietyNotice(id));
    }
    if (it->second.status == PositionInstrument::Status::Found) resolved[i] = it->second;
  }

  std::lock_guard lock(m_mutex);
  // A zero tradingDay means the book's own day.
  if (tradingDay == 0) tradingDay = m_tradingDay;
  // The answer is the account's whole position, so all of its old records go first; an answer with
  // no usable rows leaves the account with none.
  std::erase_if(m_records, [serial](const PositionRecord& r) { return r.serial == serial; });
  changedLocked();
  for (size_t i = 0; i < answer.size(); ++i) {
    if (!resolved[i]) continue;
    const auto& p = answer[i];
    const std::string_view id = fixedField(p.InstrumentID, sizeof p.InstrumentID);
    const uint8_t hedge = hedgeCodeOf(p.HedgeFlag).value_or(kHedgeSpeculation);
    PositionRecord* r = findLocked(serial, id, hedge);
    if (r == nullptr) {
      // The record takes the row's trading day, or tradingDay when the row's field isn't eight
      // digits.
      m_records.push_back(newRecord(serial, id, hedge, *resolved[i], tradingDayOf(p, tradingDay)));
      r = &m_records.back();
    }
    // CTP may send one side as two records (earlier lots and today's): every record adds to it.
    const bool isShort = p.PosiDirection == kShortDirection;
    PositionSide s = r->side(isShort);
    const int32_t frozen = isShort ? p.ShortFrozen : p.LongFrozen;
    const int32_t today = p.TodayPosition;
    // Example: a row of 2 earlier lots and a today row of 3 lots, TodayPosition 3, add up to 5
    // lots with today 3.
    s.lots += p.Position;
    s.today += today;
    s.frozen += frozen;
    // Capped at today's lots: frozen 4 on a row with today 3 adds 3.
    if (p.PositionDate == kTodayPositionDate) s.todayFrozen += std::min(frozen, today);
    s.profit += p.PositionProfit;
    s.margin += p.UseMargin;
    s.holdCost += p.PositionCost;
    s.openCost += p.OpenCost;
    // Averages come from the summed costs, so prices are weighted by lots across the rows.
    recomputeAverages(s, r->multiplier);
    r->setSide(isShort, s);
  }
  // Lists each instrument this account holds that has no margin rate yet, once even if it is held
  // under several hedge codes. The views point into m_records, which this loop does not change.
  std::set<std::string_view> asked;
  for (const PositionRecord& r : m_records) {
    if (r.serial != serial || r.empty()) continue;
    const std::string_view id = r.instrument();
    if (!asked.insert(id).second) continue;
    if (m_marginRates.find(Key(serial, std::string(id))) == m_marginRates.end())
      outcome.withoutMarginRate.emplace_back(id);
  }
  return outcome;
}

bool PositionBook::applyFill(uint16_t serial, std::string_view instrument, uint8_t orderFlags, int32_t lots,
                             double price, int tradingDay) {
  // A fill of zero or fewer lots changes nothing and reports false.
  if (lots <= 0) return false;
  const PositionInstrument ins = m_resolver ? m_resolver(instrument) : PositionInstrument{};
  // A fill can only be speculation or hedge, so it never matches a record held under arbitrage or
  // market-making.
  const uint8_t hedge = (orderFlags & kOrderHedge) ? kHedgeHedge : kHedgeSpeculation;
  const bool close = (orderFlags & kOrderClose) != 0;
  const bool sell = (orderFlags & kOrderSell) != 0;

  std::lock_guard lock(m_mutex);
  PositionRecord* r = findLocked(serial, instrument, hedge);
  if (r == nullptr) {
    // With no record, an unresolved instrument gives false, and a close gives true with no change.
    if (ins.status != PositionInstrument::Status::Found) return false;
    if (close) return true;  // nothing held to take the lots from; the next answer tells
    // A zero tradingDay takes the book's own day.
    m_records.push_back(newRecord(serial, instrument, hedge, ins, tradingDay != 0 ? tradingDay : m_tradingDay));
    r = &m_records.back();
  }
  // Marked changed before the close branch, which may still take no lots.
  changedLocked();
  // Money value of the fill: 2 lots at 4000 with multiplier 10 are 80000.
  const double value = price * lots * (r->multiplier > 0 ? r->multiplier : 1);
  if (!close) {
    // Buying opens the long side, selling the short side.
    const bool isShort = sell;
    PositionSide s = r->side(isShort);
    s.lots += lots;
    s.today += lots;
    s.holdCost += value;
    s.openCost += value;
    const auto rate = m_marginRates.find(Key(serial, std::string(instrument)));
    // Margin grows only when a by-money rate is known for the account and instrument; otherwise it
    // stays as it was until the next answer.
    if (rate != m_marginRates.end()) s.margin += value * (isShort ? rate->second.shortByMoney : rate->second.longByMoney);
    recomputeAverages(s, r->multiplier);
    r->setSide(isShort, s);
    return true;
  }
  // Selling closes the long side, buying the short side.
  const bool isShort = !sell;
  PositionSide s = r->side(isShort);
  const int32_t before = s.lots;
  // A close for more lots than are held takes only what is held.
  const int32_t taken = std::min(lots, s.lots);
  if (taken <= 0) return true;
  int32_t fromToday = 0;
  if (orderFlags & kOrderCloseToday) {
    // A close-today takes today's lots only. With today 1 and taken 3, lots still drop by 3 while
    // today drops by 1.
    fromToday = std::min(taken, s.today);
  } else {
    // A plain close takes the earlier lots first, then today's.
    fromToday = std::max(0, taken - (s.lots - s.today));
  }
  s.lots -= taken;
  s.today -= fromToday;
  // The closing order's lots were the frozen ones: its fill releases them.
  s.frozen = std::min(s.lots, s.frozen - std::min(s.frozen, taken));
  s.todayFrozen = std::min(s.today, s.todayFrozen - std::min(s.todayFrozen, fromToday));
  // before is positive here, because taken > 0 needs lots > 0. Closing 2 of 5 keeps 0.6 of the
  // costs, profit and margin, so the average prices stay as they were.
  const double kept = static_cast<double>(s.lots) / before;
  s.holdCost *= kept;
  s.openCost *= kept;
  s.profit *= kept;
  s.margin *= kept;
  recomputeAverages(s, r->multiplier);
  r->setSide(isShort, s);
  // When the record is empty it is erased, and r is no longer valid.
  if (r->empty()) {
    const auto at = m_records.begin() + (r - m_records.data());
    m_records.erase(at);
  }
  return true;
}

bool PositionBook::applyFill(const TradeRecord& fill) {
  // The order's flags pick the hedge code and the close-today rule; the trading day takes its
  // default.
  return applyFill(fill.serial, fill.instrument(), fill.flags, fill.lots, fill.price);
}

// Closable lots are held lots minus frozen ones, never below 0; with no record, every count is 0.
ClosableLots PositionBook::closable(uint16_t serial, std::string_view instrument, uint8_t hedge) const {
  std::lock_guard lock(m_mutex);
  ClosableLots out;
  const PositionRecord* r = findLocked(serial, instrument, hedge);
  if (r == nullptr) return out;
  out.longLots = std::max(0, r->longLots - r->longFrozen);
  out.shortLots = std::max(0, r->shortLots - r->shortFrozen);
  out.longToday = std::max(0, r->longToday - r->longTodayFrozen);
  out.shortToday = std::max(0, r->shortToday - r->shortTodayFrozen);
  return out;
}

int32_t PositionBook::closableFor(uint16_t serial, std::string_view instrument, bool sell, bool today,
                                  uint8_t hedge) const {
  const ClosableLots c = closable(serial, instrument, hedge);
  // A sell closes the long side and a buy the short side; today picks today's lots only.
  if (sell) return today ? c.longToday : c.longLots;
  return today ? c.shortToday : c.shortLots;
}

void PositionBook::setMarginRate(uint16_t serial, const CThostFtdcInstrumentMarginRateField& rate) {
  const std::string id(fixedField(rate.InstrumentID, sizeof rate.InstrumentID));
  // A rate with an empty instrument id is ignored. Otherwise it replaces any earlier rate for the
  // same account and instrument; only the by-money ratios are kept.
  if (id.empty()) return;
  std::lock_guard lock(m_mutex);
  m_marginRates[Key(serial, id)] = MarginRate{rate.LongMarginRatioByMoney, rate.ShortMarginRatioByMoney};
}

std::optional<MarginRate> PositionBook::marginRate(uint16_t serial, std::string_view instrument) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_marginRates.find(Key(serial, std::string(instrument)));
  if (it == m_marginRates.end()) return std::nullopt;
  return it->second;
}

std::vector<PositionRecord> PositionBook::records(uint16_t serial) const {
  std::lock_guard lock(m_mutex);
  std::vector<PositionRecord> out;
  for (const PositionRecord& r : m_records)
    if (r.serial == serial) out.push_back(r);
  return out;
}

std::vector<PositionRecord> PositionBook::all() const {
  std::lock_guard lock(m_mutex);
  return m_records;
}

std::optional<PositionRecord> PositionBook::find(uint16_t serial, std::string_view instrument, uint8_t hedge) const {
  std::lock_guard lock(m_mutex);
  const PositionRecord* r = findLocked(serial, instrument, hedge);
  if (r == nullptr) return std::nullopt;
  return *r;
}

// Drops the account's records and all of its margin rates.
void PositionBook::removeAccount(uint16_t serial) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_records, [serial](const PositionRecord& r) { return r.serial == serial; });
  changedLocked();
  std::erase_if(m_marginRates, [serial](const auto& entry) { return entry.first.first == serial; });
}

// Lists each held side whose expiry is at most warningDays days away; past expiries give negative
// days and are listed too, and an expiry of 0 is skipped. The columns are lots, lots less frozen,
// expiry and days left.
std::string PositionBook::expiringText(uint16_t serial, int warningDays, int todayYmd) const {
  if (warningDays <= 0) return {};
  std::string lines;
  // records() copies under the lock, so this must not be called with m_mutex held.
  for (const PositionRecord& r : records(serial)) {
    const int32_t expiry = r.expiryDate;
    if (expiry <= 0) continue;
    const int days = daysBetween(todayYmd, expiry);
    if (days > warningDays) continue;
    for (const bool isShort : {false, true}) {
      const PositionSide s = r.side(isShort);
      if (s.lots <= 0) continue;
      // The id fills the first 31 columns, the direction the next two, then three blanks.
      std::string id(r.instrument());
      if (id.size() < 31) id.append(31 - id.size(), ' ');
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, "%9d %9d %10d %6d\r\n", s.lots, s.lots - s.frozen, expiry, days);
      lines += id + (isShort ? "卖" : "买") + "   " + numbers;
    }
  }
  if (lines.empty()) return {};
  // Empty when no side qualifies; otherwise the header constant, a rule of 76 dashes, then the
  // lines.
  return std::string(kExpiringHeader) + std::string(76, '-') + "\r\n" + lines;
}

std::string PositionBook::groupSummaryText(const std::map<uint16_t, int>& groups, const std::tm& now) const {
  char title[96];
  std::strftime(title, sizeof title, "持仓按组汇总            查询时间 %H:%M:%S ", &now);
  // group, instrument, hedge -> long lots, long today, short lots, short today
  std::map<std::tuple<int, std::string, uint8_t>, std::array<int64_t, 4>> sums;
  // Accounts with no group or a group of zero or less are left out. The map key sorts the lines by
  // group, then instrument, then hedge code.
  for (const PositionRecord& r : all()) {
    const auto g = groups.find(r.serial);
    if (g == groups.end() || g->second <= 0) continue;
    auto& sum = sums[{g->second, std::string(r.instrument()), r.hedge}];
    sum[0] += r.longLots;
    sum[1] += r.longToday;
    sum[2] += r.shortLots;
    sum[3] += r.shortToday;
  }
  std::string out = std::string(title) + "\r\n";
  out += "组  合约                            投保      买总仓    买今仓    卖总仓    卖今仓\r\n";
  for (const auto& [key, sum] : sums) {
    const auto& [group, id, hedge] = key;
    std::string name = id;
    // The instrument fills 32 columns before the hedge text.
    if (name.size() < 32) name.append(32 - name.size(), ' ');
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%10lld%10lld%10lld%10lld\r\n", static_cast<long long>(sum[0]),
                  static_cast<long long>(sum[1]), static_cast<long long>(sum[2]), static_cast<long long>(sum[3]));
    char groupText[16];
    std::snprintf(groupText, sizeof groupText, "%-4d", group);
    out += std::string(groupText) + name + hedgeText(hedge) + "  " + numbers;
  }
  return out;
}

// Called with m_mutex held; each change raises the version that the next snapshot carries.
void PositionBook::changedLocked() {
  ++m_version;
  m_file.markDirty();
}

std::string PositionBook::dayFileBytes() const { return snapshot().bytes; }

DayFileWriter::Snapshot PositionBook::snapshot() const {
  std::lock_guard lock(m_mutex);
  DayFileWriter::Snapshot out;
  out.version = m_version;
  std::vector<PositionRecord> today;
  for (const PositionRecord& r : m_records)
    if (m_tradingDay == 0 || r.tradingDay == m_tradingDay) today.push_back(r);
  out.bytes = dayBytesOf(today);
  return out;
}

// An empty result means the record passed; otherwise the text names the first failed check:
// length, trading day, hedge code, terminated non-empty id, non-negative lots.
std::string PositionBook::checkDayRecord(std::string_view record, int tradingDay) {
  const auto r = recordAt<PositionRecord>(record, 0);
  if (!r) return "长度不对";
  if (r->tradingDay != tradingDay) return "交易日 " + std::to_string(r->tradingDay) + " 不是 " + std::to_string(tradingDay);
  if (!isHedgeCode(r->hedge)) return "投保代码 " + std::to_string(r->hedge) + " 不明";
  if (r->instrumentId[sizeof r->instrumentId - 1] != '\0' || r->instrument().empty()) return "合约代码不对";
  if (r->longLots < 0 || r->shortLots < 0 || r->longToday < 0 || r->shortToday < 0) return "持仓手数为负";
  return {};
}

std::optional<std::vector<PositionRecord>> PositionBook::parseDayFile(std::string_view bytes, int tradingDay) {
  // All or nothing: one bad record, or a size that isn't a whole number of records, rejects the
  // whole file.
  if (bytes.size() % sizeof(PositionRecord) != 0) return std::nullopt;
  for (size_t at = 0; at < bytes.size(); at += sizeof(PositionRecord)) {
    if (!checkDayRecord(bytes.substr(at, sizeof(PositionRecord)), tradingDay).empty()) return std::nullopt;
  }
  return dayRecordsOf<PositionRecord>(bytes);
}

void PositionBook::restore(std::vector<PositionRecord> records) {
  std::lock_guard lock(m_mutex);
  m_records = std::move(records);
  // Replaces every record and raises the version without marking the file dirty.
  ++m_version;
}

void PositionBook::setDayFolder(const std::filesystem::path& folder, int tradingDay) {
  {
    std::lock_guard lock(m_mutex);
    m_tradingDay = tradingDay;
  }
  // The day is set under the lock before the file changes; an empty folder leaves the file path
  // empty.
  m_file.setFile(folder.empty() ? std::filesystem::path() : dayFilePath(folder, tradingDay, "Cc"));
}

DayFileLoad PositionBook::loadDayFile() {
  std::filesystem::path file = m_file.file();
  int tradingDay = 0;
  {
    std::lock_guard lock(m_mutex);
    tradingDay = m_tradingDay;
  }
  // With no file set, returns a default-built result and leaves the records as they are.
  if (file.empty()) return {};
  DayFileLoad load = qz::loadDayFile(file, sizeof(PositionRecord), [tradingDay](std::string_view record, size_t) {
    return checkDayRecord(record, tradingDay);
  });
  // The book's records are replaced only when the status is Loaded.
  if (load.status == DayFileLoad::Status::Loaded) restore(dayRecordsOf<PositionRecord>(load.bytes));
  return load;
}

bool PositionBook::flushDayFile() {
  // flushDayFile and saveDayFile both hand m_file a callback that takes a fresh snapshot under the
  // lock.
  return m_file.flush([this] { return snapshot(); });
}

bool PositionBook::saveDayFile() {
  return m_file.saveNow([this] { return snapshot(); });
}

}  // namespace qz
