/*
 * Simulates a futures broker over the simulated market: accounts, orders, trades, positions,
 * funds, option exercise and self-close requests, bank transfers, trading statuses of exchange
 * groups and the daily settlement roll. Each public BrokerEngine method checks its request, writes
 * what it changes to the BrokerJournal through record() or recordAll(), and only then calls the
 * matching apply method of Impl, which changes the state and tells the listener. At start,
 * replay() feeds the journalled records to the same apply methods with replaying set, so state, id
 * counters and sequence numbers come back as they were. onMarketStep drives the timed work: the
 * day roll, settlement estimates, group statuses and fills of resting orders. After a failed
 * journal write, failed stays set and every change is refused.
 */
#include "sim/broker/broker_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstdio>
#include <deque>
#include <unordered_map>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "sim/broker/broker_journal.h"
#include "sim/broker/broker_model.h"
#include "sim/broker/broker_records.h"
#include "sim/broker/broker_statement.h"
#include "sim/push_packet_builder.h"
#include "sim/simulated_market.h"

namespace qz {

namespace {

using broker_record::getChar;
using broker_record::getInsert;
using broker_record::getAction;
using broker_record::getInstrument;
using broker_record::getStr;
using broker_record::putAction;
using broker_record::putChar;
using broker_record::putInsert;
using broker_record::putInstrument;
using broker_record::putStr;

// ---- error answers (README.md lists them) -----------------------------------------------------
BrokerError err(int id, const char* text) { return BrokerError{id, text}; }
// Ids are what clients receive; kOrderAllTraded, kOrderCanceled and kRequestFinal share id 26 and
// differ only by their text.
const BrokerError kJournalFailed{1, "CTP:系统内部错误"};
const BrokerError kBadLogin{3, "CTP:不合法的登录"};
const BrokerError kNoInvestor{13, "CTP:找不到投资者"};
const BrokerError kWrongOldPassword{14, "CTP:原口令不匹配"};
const BrokerError kBadField{15, "CTP:报单字段有误"};
const BrokerError kNoInstrument{16, "CTP:找不到合约"};
const BrokerError kNotTradable{17, "CTP:合约不能交易"};
const BrokerError kDuplicateOrder{22, "CTP:报单重复"};
const BrokerError kOrderNotFound{25, "CTP:撤单找不到相应报单"};
const BrokerError kOrderAllTraded{26, "CTP:报单已全成交"};
const BrokerError kOrderCanceled{26, "CTP:报单已撤销"};
const BrokerError kRequestFinal{26, "CTP:申请已撤销或已处理"};
const BrokerError kOverClose{30, "CTP:平仓量超过持仓量"};
const BrokerError kNoMoney{31, "CTP:资金不足"};
const BrokerError kOutsideLimits{36, "CTP:报单价格超出涨跌停板"};
const BrokerError kOffTick{37, "CTP:报单价格不是最小变动价位的整数倍"};
const BrokerError kOverCloseToday{50, "CTP:平今仓位不足"};
const BrokerError kOverCloseYesterday{51, "CTP:平昨仓位不足"};
const BrokerError kAuthFailed{63, "CTP:客户端认证失败"};
const BrokerError kNotTradingTime{75, "CTP:当前不是交易时间"};
const BrokerError kBankBalance{120, "CTP:银行账户余额不足"};
const BrokerError kWithdrawQuota{121, "CTP:可取资金不足"};
const BrokerError kFundsPassword{122, "CTP:资金密码错误"};
const BrokerError kNoBankAccount{123, "CTP:银行账户不存在"};
const BrokerError kBadAmount{124, "CTP:转账金额有误"};

// Turns an account's passwordState into the refusal login() returns; any state other than 131, 140
// and 141 gives an empty error, so the login succeeds.
BrokerError passwordStateError(int32_t state) {
  switch (state) {
    case 131: return err(131, "CTP:弱密码，请修改密码");
    case 140: return err(140, "CTP:首次登录必须修改密码，请修改密码后重新登录");
    case 141: return err(141, "CTP:您当前密码已过期，请修改后登录");
    default: return {};
  }
}

// Status texts of the order returns.
constexpr const char* kMsgSubmitted = "报单已提交";
// statusMsg texts for each stage of an order: submitted before acceptance, queued once accepted,
// part or all traded, canceled on request, canceled because an immediate order did not fill, and
// expired at the day's roll.
constexpr const char* kMsgQueued = "未成交";
constexpr const char* kMsgPartTraded = "部分成交";
constexpr const char* kMsgAllTraded = "全部成交";
constexpr const char* kMsgCanceled = "已撤单";
constexpr const char* kMsgImmediateCanceled = "即时成交剩余指令已撤销";
constexpr const char* kMsgExpired = "交易日结束，报单已过期";

// ---- fee table ---------------------------------------------------------------------------------
struct FeeRow {
  // Compared exactly with the variety's product code in describe(), so case matters.
  const char* product;
  BrokerFee fee;
};
// A few varieties charged as their exchanges do; the rest by kDefaultFee (per lot).
const FeeRow kFeeTable[] = {
    {"cu", {0, 0.00005, 0, 0.0001}},  {"al", {3, 0, 3, 0}},          {"zn", {3, 0, 0, 0}},
    {"ni", {3, 0, 3, 0}},             {"au", {10, 0, 0, 0}},         {"ag", {0, 0.00005, 0, 0.00005}},
    {"rb", {0, 0.0001, 0, 0.0001}},   {"hc", {0, 0.0001, 0, 0.0001}}, {"ru", {3, 0, 3, 0}},
    {"sc", {20, 0, 0, 0}},            {"i", {0, 0.0001, 0, 0.0001}},  {"j", {0, 0.0001, 0, 0.00014}},
    {"m", {1.5, 0, 1.5, 0}},          {"c", {1.2, 0, 1.2, 0}},       {"y", {2.5, 0, 2.5, 0}},
    {"SR", {3, 0, 3, 0}},             {"CF", {4.3, 0, 4.3, 0}},      {"MA", {2, 0, 6, 0}},
    {"IF", {0, 0.000023, 0, 0.00023}}, {"IH", {0, 0.000023, 0, 0.00023}},
    {"IC", {0, 0.000023, 0, 0.00023}}, {"IM", {0, 0.000023, 0, 0.00023}},
    {"T", {3, 0, 0, 0}},              {"TF", {3, 0, 0, 0}},          {"TS", {3, 0, 0, 0}},
};
// Used for any variety without a row in kFeeTable; options always get kOptionFee, which replaces
// any table row.
constexpr BrokerFee kDefaultFee{2, 0, 2, 0};
constexpr BrokerFee kOptionFee{1.5, 0, 1.5, 0};

// ---- exchange groups of the instrument status ---------------------------------------------------
struct GroupDef {
  // The ids reported in status returns for one group; the array index is the group number that
  // groupOf() gives and that journal status records carry.
  const char* exchangeId;
  const char* instrumentId;
};
// The order fixes the group numbers 0..5: CFFEX has two groups, 4 for its non-treasury contracts
// and 5 for treasury ones.
constexpr std::array<GroupDef, 6> kGroups = {{
    {"SHFE", "SHFE"}, {"DCE", "DCE"}, {"CZCE", "CZCE"}, {"INE", "INE"}, {"CFFEX", "IF"}, {"CFFEX", "T"},
}};

// An unknown market code gives an empty exchange id, which an order naming any exchange will then
// not match in checkInsert.
const char* exchangeIdOf(uint8_t market) {
  switch (market) {
    case '0': return "SHFE";
    case '1': return "DCE";
    case '2': return "CZCE";
    case '3': return "INE";
    case '5': return "CFFEX";
    default: return "";
  }
}

// Groups 0..3 follow the first four market codes; every other market goes to group 5 when it keeps
// treasury day hours, else to group 4.
uint8_t groupOf(const VarietyDef& def) {
  switch (def.market) {
    case '0': return 0;
    case '1': return 1;
    case '2': return 2;
    case '3': return 3;
    default: return def.dayHours == DayHours::Treasury ? 5 : 4;
  }
}

// Right-aligns a number in 12 columns, the form of order, trade and request ids: 7 becomes eleven
// blanks followed by 7. numberOf() reads it back.
std::string padded12(int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%12lld", static_cast<long long>(n));
  return text;
}
// Reads a decimal number, skipping leading blanks and stopping at the first other character: "
// 12" and "12a" give 12, while "", "   " and "a1" give -1. Once the value passes 2^50 the digits
// read so far are returned, so long input cannot overflow.
int64_t numberOf(std::string_view text) {
  int64_t n = 0;
  bool any = false;
  for (char c : text) {
    if (c == ' ' && !any) continue;
    if (c < '0' || c > '9') return any ? n : -1;
    any = true;
    if (n > (int64_t{1} << 50)) return n;
    n = n * 10 + (c - '0');
  }
  return any ? n : -1;
}
// Returns come in bursts within one second: the texts of the last second are kept.
const std::string& dateText(int64_t t) {
  // The cache is per thread, so threads don't share it; a repeated second returns the same string
  // without formatting again. The returned reference holds its text only until this thread calls
  // again with another second.
  thread_local int64_t second = INT64_MIN;
  thread_local std::string text;
  if (t != second) {
    second = t;
    text = std::to_string(chinaDateNumber(t));
  }
  return text;
}
// Same per-second cache as dateText, giving hh:mm:ss in China time.
const std::string& timeText(int64_t t) {
  thread_local int64_t second = INT64_MIN;
  thread_local std::string text;
  if (t != second) {
    second = t;
    const ChinaDateTime c = toChinaTime(t);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    text = buffer;
  }
  return text;
}
// Caches the last day's text; -1 matches no day, so the first call always formats.
const std::string& dayText(int32_t day) {
  thread_local int32_t last = -1;
  thread_local std::string text;
  if (day != last) {
    last = day;
    text = std::to_string(day);
  }
  return text;
}
// Steps back at least one day and skips Saturday and Sunday: (days + 4) % 7 is 0 on a Sunday and 6
// on a Saturday, counting from the Thursday that is day 0. A Monday therefore gives the Friday
// before it, and a Tuesday the Monday.
int32_t previousWeekday(int32_t day) {
  int y = day / 10000, m = day / 100 % 100, d = day % 100;
  int64_t days = daysFromCivil(y, m, d);
  do {
    --days;
  } while ((days + 4) % 7 == 0 || (days + 4) % 7 == 6);  // 1970-01-01 was a Thursday
  civilFromDays(days, y, m, d);
  return y * 10000 + m * 100 + d;
}
// Money is kept to the cent: sums of doubles must not drift in the statement or the JSON.
double cents(double v) { return std::round(v * 100.0) / 100.0; }

// Escapes quotes, backslashes and control characters for stateJson's hand-built JSON; bytes of
// 0x80 and above pass through unchanged, so UTF-8 text survives.
std::string jsonEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}
// %.10g keeps ten significant digits, which covers cent amounts up to 99,999,999.99, and drops
// trailing zeros: 12.5 is written as 12.5.
std::string jsonNumber(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

// =================================================================================================

struct BrokerEngine::Impl {
  // The journal is built from options after it has been moved in; this works because options is
  // declared before journal below.
  Impl(const SimulatedMarket& m, const Clock& c, BrokerEngineOptions o, BrokerEngineListener* l)
      : market(m), clock(c), options(std::move(o)), listener(l), journal(options.journalDir, options.syncEachRecord) {}

  // Held by reference: the market and the clock must outlive the engine.
  const SimulatedMarket& market;
  const Clock& clock;
  BrokerEngineOptions options;
  BrokerEngineListener* listener;
  BrokerJournal journal;
  std::string journalError;
  // Set by the first failed journal write, by an unreadable journal or by a record that replay
  // cannot apply; nothing clears it, so every later change answers kJournalFailed.
  bool failed = false;
  // True while start() applies journalled records: record() and recordAll() then write nothing,
  // and listeners are told the change is a replay.
  bool replaying = false;
  // The current trading day as a yyyymmdd number; roll() only moves it forward.
  int32_t tradingDay = 0;

  // An ordered map, so applyRoll settles accounts and emits their funds in id order on every run.
  std::map<std::string, BrokerAccountState> accounts;
  // Only instruments used today, each snapshotted when first needed; cleared and rebuilt at every
  // roll.
  std::unordered_map<std::string, BrokerInstrument> instruments;
  std::unordered_map<std::string, uint32_t> listing;  // the market's tradable ids -> index
  // The market trade date the listing was built for.
  int32_t listingDate = 0;
  std::unordered_map<std::string, double> daySettlement;  // the last step's settlement estimate

  // A deque, so the BrokerOrderState pointers kept in bySysId, byRef, resting and each account's
  // orders stay valid as orders are added.
  std::deque<BrokerOrderState> orders;
  // Keyed by the 12-column padded system id.
  std::unordered_map<std::string, BrokerOrderState*> bySysId;
  // Keyed by refKey(); checkInsert also uses it to refuse a reference already used today.
  std::unordered_map<std::string, BrokerOrderState*> byRef;
  // Accounts keep indices into this list, so it is only appended to until applyRoll clears both
  // together.
  std::deque<BrokerTrade> trades;
  std::deque<BrokerExecOrder> execOrders;
  std::deque<BrokerSelfClose> selfCloses;
  // Per instrument, the orders still waiting, in arrival order; an instrument without any has no
  // entry.
  std::unordered_map<std::string, std::vector<BrokerOrderState*>> resting;
  // Per instrument, the market's cumulative volume already used for fills; only volume above it
  // can fill resting orders.
  std::unordered_map<std::string, uint64_t> seenVolume;

  // Never journalled: replaying the records in order repeats every increment, so the same ids come
  // out.
  int64_t nextSysId = 0, nextLocalId = 0, nextTradeId = 0, nextOrderSeq = 0, nextExecId = 0, nextSerial = 0;
  // One sequence shared by order, trade and exercise returns.
  int32_t sequence = 0;

  struct Group {
    // The group's current status.
    char status = broker::kBeforeTrading;
    // The status the schedule last set; a manual status differs from it and holds until the
    // schedule moves on.
    char scheduled = 0;
    std::string enterTime;
    // Counts the status changes of the group.
    int32_t segment = 0;
    std::vector<uint32_t> representatives;  // one contract per variety of the group
  };
  std::array<Group, kGroups.size()> groups;
  // Minute number of the last scheduled check; -1 lets the first check run.
  int64_t statusMinute = -1;

  // ---- plumbing ----------------------------------------------------------------------------
  int64_t now() const { return clock.unixSeconds(); }

  // Records that go to the disk together; each writer fills one payload.
  template <class... Writers>
  bool recordAll(Writers&&... writers) {
    // Each writer fills its own payload and all go to journal.append in one call, so an order and
    // its immediate fill or cancel are stored or lost together. While replaying, or with a journal
    // that is not persistent, nothing is written and the change goes ahead.
    if (failed) return false;
    if (!journal.persistent() || replaying) return true;
    std::vector<std::string> payloads;
    (
        [&] {
          ByteWriter w;
          writers(w);
          payloads.push_back(w.release());
        }(),
        ...);
    if (!journal.append(payloads)) {
      failed = true;
      diagLog().error("broker journal: cannot append to " + journal.path().string() + "; changes are refused");
      return false;
    }
    return true;
  }

  // Cancelling an exercise or a self-close request: found by its system id, or by its reference
  // within its front and session, for the same account; only a waiting request can be cancelled,
  // and the cancel is journalled before it is applied.
  template <class Request, class SysIdOf, class RefOf, class Apply>
  BrokerError cancelRequest(std::deque<Request>& requests, const BrokerRequestAction& action, uint8_t recordKind,
                            SysIdOf sysIdOf, RefOf refOf, Apply apply) {
    // Ids are compared as numbers, so "7" finds the padded "           7"; when a system id is
    // given the reference is ignored. The first request of the same account that matches decides
    // the answer.
    if (failed) return kJournalFailed;
    for (Request& x : requests) {
      const bool byId = !action.sysId.empty() && numberOf(sysIdOf(x)) == numberOf(action.sysId);
      const bool byRef = action.sysId.empty() && refOf(x) == action.ref && x.insert.frontId == action.frontId &&
                         x.insert.sessionId == action.sessionId;
      if (x.insert.account != action.account || !(byId || byRef)) continue;
      // An executed, canceled or no-position request answers kRequestFinal.
      if (x.execResult != broker::kExecWaiting) return kRequestFinal;
      const int64_t t = now();
      if (!record([&](ByteWriter& w) {
            w.u8(recordKind);
            w.i64(t);
            putStr(w, sysIdOf(x));
          }))
        return kJournalFailed;
      apply(x, t);
      return {};
    }
    return kOrderNotFound;
  }

  template <class Write>
  bool record(Write&& write) {
    // The single-payload form of recordAll(), with the same rules for replay, non-persistent
    // journals and failures.
    if (failed) return false;
    if (!journal.persistent() || replaying) return true;
    ByteWriter w;
    write(w);
    if (!journal.append(w.data())) {
      failed = true;
      diagLog().error("broker journal: cannot append to " + journal.path().string() + "; changes are refused");
      return false;
    }
    return true;
  }

  void emitOrder(const BrokerOrderState& o) {
    if (listener) listener->onOrder(o.rtn, replaying);
  }
  void emitFunds(const std::string& account) {
    if (listener) listener->onFundsChanged(account, replaying);
  }

  // 0x1f separates the parts, so "1" and "23" cannot give the same key as "12" and "3", unless a
  // part itself contains 0x1f.
  static std::string refKey(const std::string& account, int32_t front, int32_t session, const std::string& ref) {
    return account + '\x1f' + std::to_string(front) + '\x1f' + std::to_string(session) + '\x1f' + ref;
  }

  // ---- the market's instruments --------------------------------------------------------------
  void refreshListing() {
    // Rebuilt once per market trade date; an empty listing is rebuilt on every call, so a call
    // made before the market has contracts doesn't stick.
    if (listingDate == market.tradeDate() && !listing.empty()) return;
    listingDate = market.tradeDate();
    listing.clear();
    const auto& futures = market.universe().futures();
    for (uint32_t i = 0; i < futures.size(); ++i) {
      // Only contracts and options are tradable; any other futures entry makes checkInsert answer
      // kNotTradable.
      if (futures[i].role == FuturesRole::Contract || futures[i].role == FuturesRole::Option) listing[futures[i].id] = i;
    }
    // Instruments already known are pointed at their new index, or marked unlisted so quoteOf()
    // gives null for them.
    for (auto& [id, ins] : instruments) {
      auto it = listing.find(id);
      ins.listed = it != listing.end();
      if (ins.listed) ins.index = it->second;
    }
    for (Group& g : groups) g.representatives.clear();
    const auto& varieties = market.universe().varieties();
    for (const VarietyInfo& v : varieties) {
      // The first contract of each variety stands for it when groupInSession() asks whether a
      // group trades.
      if (!v.contracts.empty()) groups[groupOf(*v.def)].representatives.push_back(static_cast<uint32_t>(v.contracts.front()));
    }
  }

  // Null for an unlisted instrument; ins.index refers to the market's futures list.
  const SimQuote* quoteOf(const BrokerInstrument& ins) const {
    if (!ins.listed) return nullptr;
    return &market.quote(InstrumentRef{true, ins.index});
  }
  // Quote fields carry scaled prices; the int32 cast keeps a negative value negative, and dividing
  // by scale() gives the price: 35005 with one decimal is 3500.5.
  static double priceField(const SimQuote& q, int bit, const BrokerInstrument& ins) {
    return static_cast<int32_t>(q.field[static_cast<size_t>(bit)]) / ins.scale();
  }

  // Builds the instrument snapshot from the market: prices are divided by scale(), margin is the
  // variety's permille of the previous settlement per lot, and the fee comes from kFeeTable by
  // product, else kDefaultFee.
  BrokerInstrument describe(uint32_t index) const {
    const MarketUniverse& u = market.universe();
    const FuturesInfo& f = u.futures()[index];
    const VarietyDef& def = *u.varieties()[f.variety].def;
    BrokerInstrument ins;
    ins.id = f.id;
    ins.market = f.market;
    ins.exchangeId = exchangeIdOf(f.market);
    ins.decimals = f.decimals;
    ins.tick = f.tick;
    ins.multiplier = static_cast<int32_t>(f.multiplier);
    ins.index = index;
    ins.listed = true;
    ins.group = groupOf(def);
    ins.preSettlement = f.previousSettlement / ins.scale();
    ins.marginRatio = def.marginPermille / 1000.0;
    ins.fee = kDefaultFee;
    for (const FeeRow& row : kFeeTable) {
      if (def.product == std::string_view(row.product)) ins.fee = row.fee;
    }
    // An option buyer posts no margin; a seller posts, per lot, the premium plus the underlying's
    // previous settlement times the margin ratio: premium 50, underlying 3000, 100 permille and
    // multiplier 10 give (50 + 300) × 10 = 3500.
    if (f.role == FuturesRole::Option) {
      ins.option = true;
      ins.fee = kOptionFee;
      const FuturesInfo& under = u.futures()[static_cast<size_t>(f.underlying)];
      ins.underlyingId = under.id;
      ins.strike = f.strike / ins.scale();
      ins.call = f.call;
      ins.marginRatio = 0;
      const double underlying = under.previousSettlement / std::pow(10.0, under.decimals);
      ins.marginLong = 0;
      ins.marginShort = cents((ins.preSettlement + underlying * def.marginPermille / 1000.0) * ins.multiplier);
    } else {
      // Futures margin per lot on either side: previous settlement 3000, multiplier 10 and ratio
      // 0.1 give 3000.
      ins.marginLong = ins.marginShort = cents(ins.preSettlement * ins.multiplier * ins.marginRatio);
    }
    return ins;
  }

  // The instrument for an order: known today, or taken from the market (and journalled).
  BrokerInstrument* instrument(const std::string& id, bool create) {
    // With create, an instrument first used today is described from the listing and journalled as
    // kInstrument, so replay restores the same snapshot even after the market has moved on. Null
    // when the id is unknown or the journal write fails.
    auto it = instruments.find(id);
    if (it != instruments.end()) return &it->second;
    if (!create) return nullptr;
    refreshListing();
    auto listed = listing.find(id);
    if (listed == listing.end()) return nullptr;
    BrokerInstrument ins = describe(listed->second);
    if (!record([&](ByteWriter& w) {
          w.u8(broker_record::kInstrument);
          putInstrument(w, ins);
        }))
      return nullptr;
    return &applyInstrument(std::move(ins));
  }
  // Finds the listing index again instead of keeping the journalled one, since replay may run on a
  // later market day, and seeds the day's settlement estimate from the current quote.
  BrokerInstrument& applyInstrument(BrokerInstrument ins) {
    refreshListing();
    auto listed = listing.find(ins.id);
    ins.listed = listed != listing.end();
    if (ins.listed) ins.index = listed->second;
    const std::string id = ins.id;
    BrokerInstrument& stored = instruments[id] = std::move(ins);
    if (const SimQuote* q = quoteOf(stored)) daySettlement[id] = settlementEstimate(stored, *q);
    return stored;
  }
  // The day's settlement as the market will fix it: the average price on the price step.
  static double settlementEstimate(const BrokerInstrument& ins, const SimQuote& q) {
    // The average price is rounded to the nearest tick: with tick 5, an average of 35007 gives
    // llround(7001.4) × 5 = 35005, then divided by scale. Before any volume it falls back to the
    // last price, then to the previous settlement.
    const int64_t average = static_cast<int32_t>(q.field[push::kAverage]);
    const int64_t last = static_cast<int32_t>(q.field[push::kLast]);
    if (q.field[push::kVolume] > 0 && average > 0) {
      return static_cast<double>(std::llround(static_cast<double>(average) / ins.tick) * ins.tick) / ins.scale();
    }
    return last > 0 ? last / ins.scale() : ins.preSettlement;
  }
  // With no quote or no trade yet, positions are valued at the previous settlement instead of at
  // 0.
  double lastPrice(const BrokerInstrument& ins) const {
    const SimQuote* q = quoteOf(ins);
    if (q == nullptr || static_cast<int32_t>(q->field[push::kLast]) <= 0) return ins.preSettlement;
    return priceField(*q, push::kLast, ins);
  }

  // ---- accounts ------------------------------------------------------------------------------
  BrokerAccountState* account(const std::string& id) {
    auto it = accounts.find(id);
    return it == accounts.end() ? nullptr : &it->second;
  }
  const BrokerAccountState* account(const std::string& id) const {
    auto it = accounts.find(id);
    return it == accounts.end() ? nullptr : &it->second;
  }
  // An account, created on first use when no list was configured.
  BrokerAccountState* accountForUse(const std::string& id, const std::string& password = {}) {
    // With a configured account list only listed accounts exist; otherwise any non-empty id
    // becomes an account with kDefaultFunds, journalled like a configured one, and the password
    // given at first use becomes its password.
    if (BrokerAccountState* a = account(id)) return a;
    if (options.accountsListed || id.empty()) return nullptr;
    BrokerAccountConfig config;
    config.account = id;
    config.password = password;
    config.brokerId = options.defaultBrokerId;
    config.initialFunds = BrokerEngine::kDefaultFunds;
    return createAccount(config);
  }
  BrokerAccountState* createAccount(const BrokerAccountConfig& c) {
    // Only digests of the passwords are journalled; an empty auth code is stored as an empty
    // string and means the client is not checked.
    const PasswordDigest password = PasswordDigest::make(c.password);
    std::optional<PasswordDigest> authCode;
    if (!c.authCode.empty()) authCode = PasswordDigest::make(c.authCode);
    if (!record([&](ByteWriter& w) {
          w.u8(broker_record::kAccount);
          putStr(w, c.account);
          putStr(w, c.brokerId);
          putStr(w, password.bytes());
          putStr(w, authCode ? authCode->bytes() : std::string());
          w.i32(c.passwordState);
          w.f64(c.initialFunds);
        }))
      return nullptr;
    return &applyAccount(c, password, authCode);
  }
  BrokerAccountState& applyAccount(const BrokerAccountConfig& c, const PasswordDigest& password,
                                   const std::optional<PasswordDigest>& authCode) {
    // Replay calls this for the same kAccount record, so everything set here must follow from the
    // config and the current trading day alone.
    BrokerAccountState& a = accounts[c.account];
    a.id = c.account;
    // An account without a broker id takes the configured default.
    a.brokerId = c.brokerId.empty() ? options.defaultBrokerId : c.brokerId;
    a.password = a.fundsPassword = password;
    a.authCode = authCode;
    a.passwordState = c.passwordState;
    a.initialFunds = a.preBalance = c.initialFunds;
    a.bank.bankId = "1";
    a.bank.bankBranchId = "0000";
    a.bank.bankName = "中国工商银行";
    // The bank account number comes from a hash of the account id, so it stays the same across
    // restarts without being journalled: a fixed prefix, then the hash modulo 10^12 in 12
    // zero-padded digits.
    uint64_t hash = 1469598103934665603ull;
    for (char ch : c.account) hash = (hash ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
    char number[32];
    std::snprintf(number, sizeof number, "6222%012llu", static_cast<unsigned long long>(hash % 1000000000000ull));
    a.bank.bankAccount = number;
    // Every account starts with this bank balance; transfer() moves money between it and the
    // futures account.
    a.bank.balance = 500000.0;
    // The opening statement stands for the day before the account's first.
    BrokerStatementInput in;
    in.account = a.id;
    in.name = investorName(a);
    in.tradingDay = previousWeekday(tradingDay);
    in.preBalance = in.balance = in.available = a.preBalance;
    a.statements[in.tradingDay] = makeBrokerStatement(in);
    return a;
  }
  static std::string investorName(const BrokerAccountState& a) { return "模拟客户" + a.id; }

  // ---- funds -----------------------------------------------------------------------------------
  struct Money {
    double margin = 0, positionProfit = 0;
  };
  // Margin counts every lot at its side's rate; floating profit is counted only for futures, since
  // option premium moves through cashIn. atSettlement values positions at the day's settlement
  // estimate for the roll, otherwise at the last price. Positions of instruments not known today
  // are skipped.
  Money positionMoney(const BrokerAccountState& a, bool atSettlement) const {
    Money m;
    for (const auto& [key, side] : a.positions) {
      const auto it = instruments.find(std::get<0>(key));
      if (it == instruments.end()) continue;
      const BrokerInstrument& ins = it->second;
      const char dir = std::get<2>(key);
      m.margin += side.lots() * ins.marginPerLot(dir);
      if (ins.option || side.lots() == 0) continue;
      m.positionProfit += sideProfit(ins, side, dir, atSettlement ? settlementOf(ins) : lastPrice(ins));
    }
    return m;
  }
  double settlementOf(const BrokerInstrument& ins) const {
    const auto it = daySettlement.find(ins.id);
    return it == daySettlement.end() ? ins.preSettlement : it->second;
  }
  // Yesterday's lots are carried at the previous settlement, today's at their opening value: 2
  // yesterday lots at 3000 × 10 plus a today cost of 30100 give 90100.
  static double positionCost(const BrokerInstrument& ins, const BrokerPositionSide& s) {
    return s.yd * ins.preSettlement * ins.multiplier + s.todayCost;
  }
  // A long gains when the price rises, a short is the negated value: long 3 lots, multiplier 10,
  // cost 90100 at price 3010 give 90300 − 90100 = 200.
  static double sideProfit(const BrokerInstrument& ins, const BrokerPositionSide& s, char dir, double price) {
    const double value = price * s.lots() * ins.multiplier - positionCost(ins, s);
    return dir == broker::kLong ? value : -value;
  }
  // Balance is preBalance + deposit − withdraw + closeProfit + floating profit + cashIn −
  // commission; available subtracts current and frozen margin, frozen commission and frozen cash.
  // The withdraw quota also holds back positive floating profit: available 80000 with floating
  // profit 1500 gives 78500, while a floating loss, already in the balance, holds back nothing
  // more.
  BrokerFunds fundsOf(const BrokerAccountState& a) const {
    const Money m = positionMoney(a, false);
    BrokerFunds f;
    f.account = a.id;
    f.brokerId = a.brokerId;
    f.tradingDay = dayText(tradingDay);
    f.preBalance = cents(a.preBalance);
    f.deposit = cents(a.deposit);
    f.withdraw = cents(a.withdraw);
    f.frozenMargin = cents(a.frozenMargin);
    f.frozenCash = cents(a.frozenCash);
    f.frozenCommission = cents(a.frozenCommission);
    f.currMargin = cents(m.margin);
    f.cashIn = cents(a.cashIn);
    f.commission = cents(a.commission);
    f.closeProfit = cents(a.closeProfit);
    f.positionProfit = cents(m.positionProfit);
    f.balance = cents(a.preBalance + a.deposit - a.withdraw + a.closeProfit + m.positionProfit + a.cashIn - a.commission);
    f.available = cents(f.balance - f.currMargin - f.frozenMargin - f.frozenCommission - f.frozenCash);
    f.withdrawQuota = cents(std::max(0.0, f.available - std::max(0.0, f.positionProfit)));
    return f;
  }

  // ---- orders: checks --------------------------------------------------------------------------
  static char sideOf(const BrokerOrderInsert& o) {
    // Opening buys and closing sells act on the long side; opening sells and closing buys on the
    // short side.
    const bool open = o.offset == broker::kOpen;
    const bool buy = o.direction == broker::kBuy;
    return open == buy ? broker::kLong : broker::kShort;
  }
  // Each code must be in its listed set, the volume within 1..1,000,000 and the reference 1..12
  // characters; a minimum-volume order also needs 0 < minVolume ≤ volume.
  static bool validCodes(const BrokerOrderInsert& o) {
    const auto in = [](char c, std::string_view set) { return set.find(c) != std::string_view::npos; };
    return in(o.direction, "01") && in(o.offset, "01234") && in(o.hedge, "123") && in(o.priceType, "12") &&
           in(o.timeCondition, "13") && in(o.volumeCondition, "123") && o.volume > 0 && o.volume <= 1000000 &&
           !o.orderRef.empty() && o.orderRef.size() <= 12 &&
           (o.volumeCondition != broker::kMinVolume || (o.minVolume > 0 && o.minVolume <= o.volume));
  }

  // With alwaysOpen every instrument counts as in session, listed or not.
  bool sessionOpen(const BrokerInstrument& ins, int64_t t) const {
    return options.alwaysOpen || (ins.listed && market.inSession(InstrumentRef{true, ins.index}, t));
  }
  // Orders are taken in continuous trading and while the opening auction collects them.
  bool ordersTaken(const BrokerInstrument& ins, int64_t t) const {
    const char status = groups[ins.group].status;
    if (status == broker::kAuctionOrdering) return true;
    return status == broker::kContinuous && sessionOpen(ins, t);
  }
  // Unlike ordersTaken(), the opening auction does not match: orders placed then rest, or cancel
  // at once when immediate.
  bool matching(const BrokerInstrument& ins, int64_t t) const {
    return groups[ins.group].status == broker::kContinuous && sessionOpen(ins, t);
  }

  // Where a closing order takes its lots from; sets the reservation or returns the refusal.
  static BrokerError closeReservation(const BrokerInstrument& ins, const BrokerPositionSide* side, char offset,
                                      int32_t volume, int32_t& fromYd, int32_t& fromToday) {
    // Where close-today is charged apart, a close-today order may use only today's free lots and
    // any other close only yesterday's. Otherwise yesterday's lots go first: free yesterday 3 and
    // today 5 for 4 lots give fromYd 3 and fromToday 1. Free lots leave out those already reserved
    // by resting closes.
    const int32_t freeYd = side ? side->yd - side->frozenYd : 0;
    const int32_t freeToday = side ? side->today - side->frozenToday : 0;
    fromYd = fromToday = 0;
    if (ins.closeTodayApart()) {
      if (offset == broker::kCloseToday) {
        if (freeToday < volume) return kOverCloseToday;
        fromToday = volume;
      } else {
        if (freeYd < volume) return kOverCloseYesterday;
        fromYd = volume;
      }
      return {};
    }
    if (freeYd + freeToday < volume) return kOverClose;
    fromYd = std::min(freeYd, volume);
    fromToday = volume - fromYd;
    return {};
  }

  // The price an order trades at now, or 0 when it does not cross.
  double crossingPrice(const BrokerInstrument& ins, const BrokerOrderInsert& o) const {
    // Any-price orders take the best opposite price, or the day's limit price when that side is
    // empty. Limit orders cross when the opposite best is at or better than the limit, with a
    // small tolerance for the scaling: a buy limited at 3500 with the ask at 3499 trades at 3499;
    // with no opposite price it doesn't cross.
    const SimQuote* q = quoteOf(ins);
    if (q == nullptr) return 0;
    const bool buy = o.direction == broker::kBuy;
    const int64_t opposite = static_cast<int32_t>(q->field[buy ? push::kAsk1 : push::kBid1]);
    const double limitScaled = o.limitPrice * ins.scale();
    if (o.priceType == broker::kAnyPrice) {
      if (opposite > 0) return opposite / ins.scale();
      return priceField(*q, buy ? push::kUpperLimit : push::kLowerLimit, ins);
    }
    if (opposite <= 0) return 0;
    if (buy ? opposite <= limitScaled + 1e-6 : opposite >= limitScaled - 1e-6) return opposite / ins.scale();
    return 0;
  }

  // Checks run in this order and the first failure is the answer; a and ins are set as far as the
  // checks got, and insertOrder uses a to decide whether the refusal is journalled.
  BrokerError checkInsert(const BrokerOrderInsert& o, BrokerAccountState*& a, BrokerInstrument*& ins,
                          double& refPrice) {
    if (failed) return kJournalFailed;
    a = accountForUse(o.account);
    if (a == nullptr) return failed ? kJournalFailed : kNoInvestor;
    if (!validCodes(o)) return kBadField;
    // A reference already used today in the same account, front and session is a duplicate, even
    // when that order has finished.
    if (byRef.count(refKey(o.account, o.frontId, o.sessionId, o.orderRef)) != 0) return kDuplicateOrder;
    refreshListing();
    const bool known = instruments.count(o.instrumentId) != 0 || listing.count(o.instrumentId) != 0;
    // An id the market knows that is not a contract or option is kNotTradable; an id it doesn't
    // know at all is kNoInstrument.
    if (!known) return market.universe().findFutures(o.instrumentId) ? kNotTradable : kNoInstrument;
    ins = instrument(o.instrumentId, true);
    if (ins == nullptr) return failed ? kJournalFailed : kNoInstrument;
    if (!o.exchangeId.empty() && o.exchangeId != ins->exchangeId) return kNoInstrument;
    const int64_t t = now();
    if (!ordersTaken(*ins, t)) return kNotTradingTime;
    const SimQuote* q = quoteOf(*ins);
    // A limit price must be positive, a whole number of scaled units and a multiple of the tick:
    // with one decimal and tick 5, 3500.5 (35005) passes and 3500.3 (35003) is off tick. It must
    // then lie within the quote's limits where those are known.
    if (o.priceType == broker::kLimitPrice) {
      const double scaled = o.limitPrice * ins->scale();
      const auto rounded = std::llround(scaled);
      if (!(o.limitPrice > 0) || std::fabs(scaled - static_cast<double>(rounded)) > 1e-6 || rounded % ins->tick != 0)
        return kOffTick;
      if (q != nullptr) {
        const int64_t upper = static_cast<int32_t>(q->field[push::kUpperLimit]);
        const int64_t lower = static_cast<int32_t>(q->field[push::kLowerLimit]);
        if ((upper > 0 && rounded > upper) || (lower > 0 && rounded < lower)) return kOutsideLimits;
      }
      refPrice = o.limitPrice;
    } else {
      // Any-price orders reserve at the price they would trade at now, else at the previous
      // settlement.
      refPrice = crossingPrice(*ins, o);
      if (refPrice <= 0) refPrice = ins->preSettlement;
    }
    const char dir = sideOf(o);
    // A close only needs enough free lots; no money is checked for its fee here.
    if (o.offset != broker::kOpen) {
      auto it = a->positions.find({o.instrumentId, o.hedge, dir});
      int32_t fromYd = 0, fromToday = 0;
      return closeReservation(*ins, it == a->positions.end() ? nullptr : &it->second, o.offset, o.volume, fromYd,
                              fromToday);
    }
    // An open needs margin plus the opening fee per lot, and an option buy the premium too: 2 lots
    // at margin 3000 and fee 3 need 6006.
    double need = o.volume * (ins->marginPerLot(dir) + ins->fee.open(refPrice, 1, ins->multiplier));
    if (ins->option && o.direction == broker::kBuy) need += o.volume * refPrice * ins->multiplier;
    if (need > fundsOf(*a).available + 1e-6) return kNoMoney;
    return {};
  }

  // ---- orders: changes ----------------------------------------------------------------------------
  BrokerOrderState& applyAccept(const BrokerOrderInsert& o, double refPrice, int64_t t) {
    // Runs for new orders and on replay and checks nothing, so the account and instrument must
    // already exist, which replay verifies. The listener sees the order twice: first submitted
    // without a system id, then accepted, queued and resting.
    BrokerAccountState& a = accounts.at(o.account);
    const BrokerInstrument& ins = instruments.at(o.instrumentId);
    BrokerOrderState& s = orders.emplace_back();
    s.accountKey = o.account;
    s.rtn.insert = o;
    s.rtn.insert.exchangeId = ins.exchangeId;
    s.rtn.brokerId = a.brokerId;
    s.rtn.tradingDay = dayText(tradingDay);
    s.rtn.insertDate = dateText(t);
    s.rtn.insertTime = s.rtn.updateTime = timeText(t);
    s.rtn.status = broker::kStatusUnknown;
    s.rtn.submitStatus = broker::kInsertSubmitted;
    s.rtn.statusMsg = kMsgSubmitted;
    s.rtn.volumeTotal = o.volume;
    s.rtn.brokerOrderSeq = static_cast<int32_t>(++nextOrderSeq);
    s.price = refPrice;
    s.priceScaled = std::llround(refPrice * ins.scale());
    s.posiDirection = sideOf(o);
    // maxOrderRef tracks the highest numeric reference used today, for maxOrderRef() to report.
    a.maxOrderRef = std::max(a.maxOrderRef, numberOf(o.orderRef));
    // Open orders freeze margin, fee and, for option buys, premium per lot; close orders reserve
    // lots of the position and freeze a fee at the opening rate.
    if (o.offset == broker::kOpen) {
      s.frozenMarginPerLot = ins.marginPerLot(s.posiDirection);
      s.frozenFeePerLot = ins.fee.open(refPrice, 1, ins.multiplier);
      if (ins.option && o.direction == broker::kBuy) s.frozenCashPerLot = refPrice * ins.multiplier;
    } else {
      BrokerPositionSide& side = a.positions[{o.instrumentId, o.hedge, s.posiDirection}];
      closeReservation(ins, &side, o.offset, o.volume, s.reservedYd, s.reservedToday);
      side.frozenYd += s.reservedYd;
      side.frozenToday += s.reservedToday;
      s.frozenFeePerLot = ins.fee.open(refPrice, 1, ins.multiplier);
    }
    a.frozenMargin += s.frozenMarginPerLot * o.volume;
    a.frozenCommission += s.frozenFeePerLot * o.volume;
    a.frozenCash += s.frozenCashPerLot * o.volume;
    a.orders.push_back(&s);
    byRef[refKey(o.account, o.frontId, o.sessionId, o.orderRef)] = &s;
    emitOrder(s);
    s.rtn.orderSysId = padded12(++nextSysId);
    s.rtn.orderLocalId = padded12(++nextLocalId);
    s.rtn.status = broker::kNoTradeQueueing;
    s.rtn.submitStatus = broker::kAccepted;
    s.rtn.statusMsg = kMsgQueued;
    s.rtn.sequenceNo = ++sequence;
    bySysId[s.rtn.orderSysId] = &s;
    s.resting = true;
    auto& queue = resting[o.instrumentId];
    queue.push_back(&s);
    // Only the first order in an instrument's queue sets the volume baseline, so fills come from
    // volume traded after it arrived; on replay start() sets the baselines once afterwards.
    if (queue.size() == 1 && !replaying) {
      const SimQuote* q = quoteOf(ins);
      seenVolume[o.instrumentId] = q ? q->field[push::kVolume] : 0;
    }
    emitOrder(s);
    emitFunds(o.account);
    return s;
  }

  // Undoes the freeze of lots lots; tiny float remainders are snapped to zero so a fully released
  // total shows 0.
  void release(BrokerAccountState& a, BrokerOrderState& s, int32_t lots) {
    a.frozenMargin -= s.frozenMarginPerLot * lots;
    a.frozenCommission -= s.frozenFeePerLot * lots;
    a.frozenCash -= s.frozenCashPerLot * lots;
    if (std::fabs(a.frozenMargin) < 1e-6) a.frozenMargin = 0;
    if (std::fabs(a.frozenCommission) < 1e-6) a.frozenCommission = 0;
    if (std::fabs(a.frozenCash) < 1e-6) a.frozenCash = 0;
  }
  // A second call does nothing because resting is cleared first; an emptied queue is removed so
  // matchResting() skips the instrument.
  void stopResting(BrokerOrderState& s) {
    if (!s.resting) return;
    s.resting = false;
    auto it = resting.find(s.rtn.insert.instrumentId);
    if (it == resting.end()) return;
    auto& queue = it->second;
    queue.erase(std::remove(queue.begin(), queue.end(), &s), queue.end());
    if (queue.empty()) resting.erase(it);
  }

  void applyTrade(BrokerOrderState& s, double price, int32_t volume, int64_t t) {
    // Releases the freeze of the traded lots, then moves the position: opens add to today's lots
    // and cost, closes take the reserved yesterday lots first, in step with closeReservation().
    BrokerAccountState& a = accounts.at(s.accountKey);
    const BrokerInstrument& ins = instruments.at(s.rtn.insert.instrumentId);
    const BrokerOrderInsert& o = s.rtn.insert;
    release(a, s, volume);
    BrokerPositionSide& side = a.positions[{o.instrumentId, o.hedge, s.posiDirection}];
    const double value = price * volume * ins.multiplier;
    const int sign = s.posiDirection == broker::kLong ? 1 : -1;
    double fee = 0, profit = 0;
    if (o.offset == broker::kOpen) {
      side.today += volume;
      side.todayCost += value;
      side.openVolume += volume;
      side.openAmount += value;
      fee = ins.fee.open(price, volume, ins.multiplier);
      // Option premium moves cash at once: a buy pays the value, a sell receives it.
      if (ins.option) a.cashIn += o.direction == broker::kBuy ? -value : value;
    } else {
      const int32_t fromYd = std::min(volume, s.reservedYd);
      const int32_t fromToday = volume - fromYd;
      s.reservedYd -= fromYd;
      s.reservedToday -= fromToday;
      side.frozenYd -= fromYd;
      side.frozenToday -= fromToday;
      const double ydAverage = side.yd > 0 ? side.ydOpenCost / side.yd : 0;
      const double todayAverage = side.today > 0 ? side.todayCost / side.today : 0;
      // Yesterday's lots profit against the previous settlement and today's against their average
      // opening cost: closing 2 yesterday lots of a long at 3010 with previous settlement 3000 and
      // multiplier 10 gives 200.
      if (!ins.option) {
        profit = sign * ((price - ins.preSettlement) * fromYd * ins.multiplier +
                         (price * fromToday * ins.multiplier - todayAverage * fromToday));
      } else {
        a.cashIn += o.direction == broker::kSell ? value : -value;
      }
      side.yd -= fromYd;
      side.today -= fromToday;
      // The remaining cost drops by the average cost of the lots taken; an emptied side is reset
      // to exactly 0.
      side.ydOpenCost = side.yd > 0 ? side.ydOpenCost - ydAverage * fromYd : 0;
      side.todayCost = side.today > 0 ? side.todayCost - todayAverage * fromToday : 0;
      side.closeVolume += volume;
      side.closeAmount += value;
      // Yesterday's lots pay the opening rate and today's the close-today rate.
      fee = ins.fee.open(price, fromYd, ins.multiplier) + ins.fee.closeToday(price, fromToday, ins.multiplier);
    }
    // Fee and profit are rounded to cents before they enter any total.
    fee = cents(fee);
    profit = cents(profit);
    side.commission += fee;
    side.closeProfit += profit;
    a.commission += fee;
    a.closeProfit += profit;

    s.rtn.volumeTraded += volume;
    s.rtn.volumeTotal -= volume;
    s.rtn.status = s.rtn.volumeTotal == 0 ? broker::kAllTraded : broker::kPartTradedQueueing;
    s.rtn.statusMsg = s.rtn.volumeTotal == 0 ? kMsgAllTraded : kMsgPartTraded;
    s.rtn.updateTime = timeText(t);
    s.rtn.sequenceNo = ++sequence;
    // A fully traded order leaves the resting queue; a partly traded one keeps resting with its
    // remaining volume.
    if (s.rtn.volumeTotal == 0) stopResting(s);
    emitOrder(s);

    BrokerTrade& trade = trades.emplace_back();
    trade.account = o.account;
    trade.brokerId = a.brokerId;
    trade.instrumentId = o.instrumentId;
    trade.exchangeId = ins.exchangeId;
    trade.orderRef = o.orderRef;
    trade.orderSysId = s.rtn.orderSysId;
    trade.orderLocalId = s.rtn.orderLocalId;
    trade.tradeId = padded12(++nextTradeId);
    trade.tradingDay = dayText(tradingDay);
    trade.tradeDate = dateText(t);
    trade.tradeTime = timeText(t);
    trade.direction = o.direction;
    trade.offset = o.offset;
    trade.hedge = o.hedge;
    trade.price = price;
    trade.volume = volume;
    trade.sequenceNo = ++sequence;
    trade.brokerOrderSeq = s.rtn.brokerOrderSeq;
    trade.closeProfit = profit;
    trade.commission = fee;
    // Accounts keep indices into trades rather than copies; applyRoll clears both together.
    a.trades.push_back(trades.size() - 1);
    if (listener) listener->onTrade(trade, replaying);
    emitFunds(o.account);
  }

  void applyCancel(BrokerOrderState& s, const std::string& message, int64_t t) {
    // Releases the freeze of the untraded volume and any reserved position lots; an order with
    // some fills ends as part traded and not queueing, one without as canceled.
    BrokerAccountState& a = accounts.at(s.accountKey);
    const BrokerOrderInsert& o = s.rtn.insert;
    release(a, s, s.rtn.volumeTotal);
    if (o.offset != broker::kOpen) {
      BrokerPositionSide& side = a.positions[{o.instrumentId, o.hedge, s.posiDirection}];
      side.frozenYd -= s.reservedYd;
      side.frozenToday -= s.reservedToday;
      s.reservedYd = s.reservedToday = 0;
    }
    stopResting(s);
    s.rtn.status = s.rtn.volumeTraded > 0 ? broker::kPartTradedNotQueueing : broker::kCanceled;
    s.rtn.statusMsg = message;
    s.rtn.cancelTime = s.rtn.updateTime = timeText(t);
    s.rtn.sequenceNo = ++sequence;
    emitOrder(s);
    emitFunds(o.account);
  }

  // sysId is captured by reference, so the writer must run while that string still exists, as it
  // does in trade() and insertOrder().
  static auto tradeRecord(int64_t t, const std::string& sysId, double price, int32_t volume) {
    return [=, &sysId](ByteWriter& w) {
      w.u8(broker_record::kTrade);
      w.i64(t);
      putStr(w, sysId);
      w.f64(price);
      w.i32(volume);
    };
  }
  static auto cancelRecord(int64_t t, const std::string& sysId, const std::string& message) {
    return [=, &sysId, &message](ByteWriter& w) {
      w.u8(broker_record::kCancel);
      w.i64(t);
      putStr(w, sysId);
      putStr(w, message);
    };
  }
  // Journal first, then apply; on a write failure nothing changes.
  bool trade(BrokerOrderState& s, double price, int32_t volume) {
    const int64_t t = now();
    if (!record(tradeRecord(t, s.rtn.orderSysId, price, volume))) return false;
    applyTrade(s, price, volume, t);
    return true;
  }
  bool cancel(BrokerOrderState& s, const std::string& message) {
    const int64_t t = now();
    if (!record(cancelRecord(t, s.rtn.orderSysId, message))) return false;
    applyCancel(s, message, t);
    return true;
  }

  // ---- market steps ------------------------------------------------------------------------------
  void matchResting() {
    // Ids are sorted because unordered_map order varies, and fills must come in the same order on
    // every run.
    if (resting.empty()) return;
    const int64_t t = now();
    std::vector<std::string> ids;
    ids.reserve(resting.size());
    for (const auto& [id, queue] : resting) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
      auto found = resting.find(id);
      if (found == resting.end()) continue;
      const BrokerInstrument& ins = instruments.at(id);
      const SimQuote* q = quoteOf(ins);
      if (q == nullptr) continue;
      const uint64_t volume = q->field[push::kVolume];
      uint64_t& seen = seenVolume[id];
      // A falling volume lowers the baseline; while not matching the baseline stays put, so volume
      // traded in the meantime still counts once matching resumes.
      if (volume <= seen || !matching(ins, t)) {
        seen = std::min(seen, volume);
        continue;
      }
      uint64_t traded = volume - seen;
      seen = volume;
      const int64_t last = static_cast<int32_t>(q->field[push::kLast]);
      // A copy, because trade() removes fully filled orders from the real queue.
      const std::vector<BrokerOrderState*> queue = found->second;
      for (BrokerOrderState* s : queue) {
        if (traded == 0) break;
        const bool buy = s->rtn.insert.direction == broker::kBuy;
        // An order fills only while the last price is strictly better than its limit, a buy when
        // last is below its price. Orders fill in arrival order at their own price, sharing the
        // new volume: seen 100 and volume 130 give 30 lots, so buys of 20 and 15 get 20 and 10.
        if (!(buy ? last < s->priceScaled : last > s->priceScaled)) continue;
        const auto lots = static_cast<int32_t>(std::min<uint64_t>(traded, static_cast<uint64_t>(s->rtn.volumeTotal)));
        // A journal failure stops all matching at once.
        if (!trade(*s, s->price, lots)) return;
        traded -= static_cast<uint64_t>(lots);
      }
    }
  }

  // Refreshes each known instrument's estimate from its quote; an unlisted one keeps its last
  // estimate.
  void cacheSettlements() {
    for (auto& [id, ins] : instruments) {
      if (const SimQuote* q = quoteOf(ins)) daySettlement[id] = settlementEstimate(ins, *q);
    }
  }

  // ---- instrument status -------------------------------------------------------------------------
  bool groupInSession(const Group& g, int64_t t) const {
    // A group trades when any of its representative contracts is in session.
    for (uint32_t index : g.representatives) {
      if (market.inSession(InstrumentRef{true, index}, t)) return true;
    }
    return false;
  }
  // A group in session is continuous; outside the day hours it is closed, except that the opening
  // auction takes orders five minutes before a session and matches in the last minute. With a
  // session opening at 09:00, 08:56 gives auction ordering and 08:59 auction match. Gaps within
  // the day hours are pauses.
  char scheduledStatus(size_t group, int64_t t) const {
    if (options.alwaysOpen) return broker::kContinuous;
    const Group& g = groups[group];
    if (groupInSession(g, t)) return broker::kContinuous;
    const ChinaDateTime c = toChinaTime(t);
    const int minute = c.hour * 60 + c.minute;
    // Closed from the day's last close until the next opening; breaks inside the day are pauses.
    const bool treasury = group == 5;
    const int dayOpen = group >= 4 ? 9 * 60 + 30 : 9 * 60;
    const int dayClose = treasury ? 15 * 60 + 15 : 15 * 60;
    const bool closed = minute >= dayClose || minute < dayOpen;
    if (closed) {
      if (groupInSession(g, t + 60)) return broker::kAuctionMatch;
      if (groupInSession(g, t + 300)) return broker::kAuctionOrdering;
      return broker::kClosed;
    }
    return broker::kNoTrading;
  }
  // Runs at most once per clock minute unless forced. A newly scheduled status is applied unless a
  // manual change already set it, in which case it is only noted as scheduled; a manual status
  // otherwise holds until the schedule changes.
  void updateStatuses(bool force) {
    const int64_t t = now();
    if (!force && t / 60 == statusMinute) return;
    statusMinute = t / 60;
    refreshListing();
    for (size_t g = 0; g < groups.size(); ++g) {
      const char s = scheduledStatus(g, t);
      if (s == groups[g].scheduled) continue;
      if (s == groups[g].status) {
        groups[g].scheduled = s;
        continue;
      }
      changeStatus(g, s, broker::kAutomatic, t);
    }
  }
  // Journal first, then apply; false leaves the group as it was.
  bool changeStatus(size_t g, char status, char reason, int64_t t) {
    if (!record([&](ByteWriter& w) {
          w.u8(broker_record::kStatus);
          w.i64(t);
          w.u8(static_cast<uint8_t>(g));
          putChar(w, status);
          putChar(w, reason);
        }))
      return false;
    applyStatus(g, status, reason, t);
    return true;
  }
  void applyStatus(size_t g, char status, char reason, int64_t t) {
    Group& group = groups[g];
    group.status = status;
    // Only automatic changes move scheduled, so statusOf() reports a manual status as manual.
    if (reason == broker::kAutomatic) group.scheduled = status;
    group.enterTime = timeText(t);
    ++group.segment;
    if (listener) listener->onInstrumentStatus(statusOf(g), replaying);
  }
  BrokerInstrumentStatus statusOf(size_t g) const {
    BrokerInstrumentStatus s;
    s.exchangeId = kGroups[g].exchangeId;
    s.instrumentId = kGroups[g].instrumentId;
    s.status = groups[g].status;
    s.enterTime = groups[g].enterTime;
    s.enterReason = groups[g].scheduled == groups[g].status ? broker::kAutomatic : broker::kManual;
    s.tradingSegmentSn = groups[g].segment;
    return s;
  }

  // ---- trade-date roll ----------------------------------------------------------------------------
  struct RollEntry {
    BrokerInstrument instrument;  // with the new pre-settlement and margins
    double settlement = 0;
    bool expired = false;
  };

  // Builds one entry per known instrument in id order and journals them all as one kRoll, so
  // replay needs nothing from the market. From the market, the listing already belongs to the new
  // day: listed instruments are described afresh and their new previous settlement is taken as the
  // closing settlement, the rest expire. By hand, the old listing is used and survivors get the
  // day's estimate as their previous settlement, with margins recomputed from it.
  void roll(int32_t newDay, bool fromMarket) {
    // Days only move forward; a day not after the current one is ignored.
    if (newDay <= tradingDay || failed) return;
    const int64_t t = now();
    if (fromMarket) refreshListing();
    std::vector<RollEntry> entries;
    std::vector<std::string> ids;
    for (const auto& [id, ins] : instruments) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
      const BrokerInstrument& ins = instruments.at(id);
      RollEntry e;
      e.settlement = settlementOf(ins);
      auto listed = listing.find(id);
      const bool stillListed = listed != listing.end();
      if (fromMarket) {
        e.expired = !stillListed;
        if (stillListed) {
          e.instrument = describe(listed->second);
          e.settlement = e.instrument.preSettlement;
        }
      } else {
        // By hand, an instrument expires once its expiry date is before the new day.
        e.expired = !stillListed || market.universe().futures()[listed->second].expiry < newDay;
        if (stillListed) {
          e.instrument = describe(listed->second);
          e.instrument.preSettlement = e.settlement;
          if (e.instrument.option) {
            // An option's short margin uses the underlying's settlement, described from the
            // listing when the underlying isn't known today.
            const double underlying = settlementOf(instruments.count(e.instrument.underlyingId)
                                                        ? instruments.at(e.instrument.underlyingId)
                                                        : describe(listing.at(e.instrument.underlyingId)));
            const VarietyDef& def =
                *market.universe().varieties()[market.universe().futures()[listed->second].variety].def;
            e.instrument.marginShort = cents((e.settlement + underlying * def.marginPermille / 1000.0) * ins.multiplier);
          } else {
            e.instrument.marginLong = e.instrument.marginShort =
                cents(e.settlement * ins.multiplier * e.instrument.marginRatio);
          }
        }
      }
      // An expired entry keeps today's snapshot so its positions can still be settled.
      if (e.expired) e.instrument = ins;
      entries.push_back(std::move(e));
    }
    if (!record([&](ByteWriter& w) {
          w.u8(broker_record::kRoll);
          w.i64(t);
          w.i32(newDay);
          w.u32(static_cast<uint32_t>(entries.size()));
          for (const RollEntry& e : entries) {
            putInstrument(w, e.instrument);
            w.f64(e.settlement);
            w.u8(e.expired ? 1 : 0);
          }
        }))
      return;
    applyRoll(newDay, entries, t);
  }

  // Closes the trading day in a fixed order: expire resting orders, fix settlements, carry out
  // waiting exercises, then write each account's statement and carry its positions into the new
  // day, and finally reset the day's state.
  void applyRoll(int32_t newDay, std::vector<RollEntry>& entries, int64_t t) {
    // Resting orders expire first, in the order they came.
    std::vector<BrokerOrderState*> live;
    // Orders are collected first because applyCancel() removes them from resting as it runs.
    for (auto& [id, queue] : resting) live.insert(live.end(), queue.begin(), queue.end());
    std::sort(live.begin(), live.end(), [](const BrokerOrderState* a, const BrokerOrderState* b) {
      return a->rtn.brokerOrderSeq < b->rtn.brokerOrderSeq;
    });
    for (BrokerOrderState* s : live) applyCancel(*s, kMsgExpired, t);
    for (auto& e : entries) daySettlement[e.instrument.id] = e.settlement;
    // Waiting exercise declarations are carried out at the settlement price.
    for (BrokerExecOrder& x : execOrders) {
      if (x.execResult != broker::kExecWaiting) continue;
      BrokerAccountState& a = accounts.at(x.insert.account);
      auto pos = a.positions.find({x.insert.instrumentId, x.insert.hedge, broker::kLong});
      // Only lots still held are taken, yesterday's first; an exercise is credited settlement ×
      // lots × multiplier, an abandon just removes the lots. Every waiting declaration ends as
      // succeeded, even when no lots remained.
      const int32_t lots = pos == a.positions.end() ? 0 : std::min(x.insert.volume, pos->second.lots());
      if (lots > 0) {
        BrokerPositionSide& side = pos->second;
        const BrokerInstrument& ins = instruments.at(x.insert.instrumentId);
        const int32_t fromYd = std::min(lots, side.yd);
        const double ydAverage = side.yd > 0 ? side.ydOpenCost / side.yd : 0;
        const double todayAverage = side.today > 0 ? side.todayCost / side.today : 0;
        side.yd -= fromYd;
        side.today -= lots - fromYd;
        side.ydOpenCost -= ydAverage * fromYd;
        side.todayCost -= todayAverage * (lots - fromYd);
        if (x.insert.actionType == broker::kExercise) a.cashIn += cents(settlementOf(ins) * lots * ins.multiplier);
      }
      x.execResult = broker::kExecSucceeded;
      x.statusMsg = "执行成功";
      x.sequenceNo = ++sequence;
      if (listener) listener->onExecOrder(x, replaying);
    }
    // Settle every account at the day's settlement prices and make its statement.
    for (auto& [id, a] : accounts) {
      BrokerStatementInput in;
      in.account = id;
      in.name = investorName(a);
      in.tradingDay = tradingDay;
      const Money m = positionMoney(a, true);
      in.preBalance = a.preBalance;
      in.deposit = a.deposit;
      in.withdraw = a.withdraw;
      in.closeProfit = a.closeProfit;
      in.positionProfit = cents(m.positionProfit);
      in.cashIn = a.cashIn;
      in.commission = a.commission;
      in.balance = cents(a.preBalance + a.deposit - a.withdraw + a.closeProfit + m.positionProfit + a.cashIn - a.commission);
      in.margin = cents(m.margin);
      in.available = cents(in.balance - in.margin);
      for (size_t i : a.trades) in.trades.push_back(trades[i]);
      // Rows are keyed by instrument and hedge, so a long and a short side share one statement
      // line.
      std::map<std::pair<std::string, char>, BrokerStatementPosition> rows;
      for (const auto& [key, side] : a.positions) {
        if (side.lots() == 0) continue;
        const auto it = instruments.find(std::get<0>(key));
        if (it == instruments.end()) continue;
        const BrokerInstrument& ins = it->second;
        BrokerStatementPosition& row = rows[{ins.id, std::get<1>(key)}];
        row.instrumentId = ins.id;
        row.exchangeId = ins.exchangeId;
        row.hedge = std::get<1>(key);
        row.preSettlement = ins.preSettlement;
        row.settlement = settlementOf(ins);
        // The average is the carried cost per unit of multiplier: cost 90100 over 3 lots × 10 is
        // about 3003.33.
        const double average = positionCost(ins, side) / (side.lots() * ins.multiplier);
        if (std::get<2>(key) == broker::kLong) {
          row.longLots = side.lots();
          row.longAverage = average;
        } else {
          row.shortLots = side.lots();
          row.shortAverage = average;
        }
        if (!ins.option) row.positionProfit += cents(sideProfit(ins, side, std::get<2>(key), row.settlement));
        row.margin += cents(side.lots() * ins.marginPerLot(std::get<2>(key)));
      }
      for (auto& [k, row] : rows) in.positions.push_back(row);
      a.statements[tradingDay] = makeBrokerStatement(in);

      // The statement's balance becomes the new preBalance, after adding the value of expired
      // options.
      double balance = in.balance;
      for (auto it = a.positions.begin(); it != a.positions.end();) {
        BrokerPositionSide& side = it->second;
        const std::string& instrumentId = std::get<0>(it->first);
        const RollEntry* entry = nullptr;
        for (const RollEntry& e : entries) {
          if (e.instrument.id == instrumentId) entry = &e;
        }
        if (entry != nullptr && entry->expired && side.lots() > 0) {
          // Expired options are settled at their last value; futures were marked to market.
          if (entry->instrument.option) {
            const double value = cents(entry->settlement * side.lots() * entry->instrument.multiplier);
            balance += std::get<2>(it->first) == broker::kLong ? value : -value;
          }
          side = BrokerPositionSide{};
        }
        // Today's lots become yesterday's and keep their cost; ydStart records the count so the
        // next day's closes of yesterday's lots can be told apart.
        side.yd += side.today;
        side.ydOpenCost += side.todayCost;
        side.today = 0;
        side.todayCost = 0;
        side.ydStart = side.yd;
        side.frozenYd = side.frozenToday = 0;
        side.openVolume = side.closeVolume = 0;
        side.openAmount = side.closeAmount = side.commission = side.closeProfit = 0;
        // Emptied sides are removed.
        if (side.yd == 0) {
          it = a.positions.erase(it);
        } else {
          ++it;
        }
      }
      a.preBalance = cents(balance);
      a.deposit = a.withdraw = a.closeProfit = a.commission = a.cashIn = 0;
      a.frozenMargin = a.frozenCommission = a.frozenCash = 0;
      a.confirmed = false;
      a.confirmDate.clear();
      a.confirmTime.clear();
      a.maxOrderRef = 0;
      a.orders.clear();
      a.trades.clear();
      a.transfers.clear();
      a.execOrders.clear();
      a.selfCloses.clear();
    }
    // Expired instruments drop out; the others are applied again, getting the new day's listing
    // index and settlement estimate.
    instruments.clear();
    for (RollEntry& e : entries) {
      if (!e.expired) applyInstrument(std::move(e.instrument));
    }
    // Day-level lists are emptied together with each account's indices into them, cleared above,
    // so no index outlives its list.
    orders.clear();
    bySysId.clear();
    byRef.clear();
    trades.clear();
    execOrders.clear();
    selfCloses.clear();
    resting.clear();
    seenVolume.clear();
    tradingDay = newDay;
    if (listener) listener->onTradingDay(newDay, replaying);
    for (auto& [id, a] : accounts) emitFunds(id);
  }

  // ---- exercise, self-close ------------------------------------------------------------------------
  BrokerExecOrder& applyExec(const BrokerExecOrderInsert& in, char result, int64_t t) {
    // The outcome was decided by insertExecOrder() and journalled; a no-position request is still
    // kept, in a final state.
    BrokerExecOrder& x = execOrders.emplace_back();
    x.insert = in;
    x.brokerId = accounts.at(in.account).brokerId;
    x.insert.exchangeId = instruments.count(in.instrumentId) ? instruments.at(in.instrumentId).exchangeId : in.exchangeId;
    // Exercise and self-close requests share nextExecId for their system ids, and every request
    // shares nextLocalId with orders.
    x.execOrderSysId = padded12(++nextExecId);
    x.execOrderLocalId = padded12(++nextLocalId);
    x.tradingDay = dayText(tradingDay);
    x.insertDate = dateText(t);
    x.insertTime = timeText(t);
    x.submitStatus = broker::kAccepted;
    x.execResult = result;
    x.statusMsg = result == broker::kExecWaiting ? "等待执行" : "期权持仓不够";
    x.sequenceNo = ++sequence;
    accounts.at(in.account).execOrders.push_back(execOrders.size() - 1);
    if (listener) listener->onExecOrder(x, replaying);
    return x;
  }
  void applyExecCancel(BrokerExecOrder& x, int64_t t) {
    x.execResult = broker::kExecCanceled;
    x.statusMsg = "已经撤消";
    x.cancelTime = timeText(t);
    x.sequenceNo = ++sequence;
    if (listener) listener->onExecOrder(x, replaying);
  }
  BrokerSelfClose& applySelfClose(const BrokerSelfCloseInsert& in, int64_t t) {
    BrokerSelfClose& x = selfCloses.emplace_back();
    x.insert = in;
    x.brokerId = accounts.at(in.account).brokerId;
    x.insert.exchangeId = instruments.count(in.instrumentId) ? instruments.at(in.instrumentId).exchangeId : in.exchangeId;
    x.optionSelfCloseSysId = padded12(++nextExecId);
    x.optionSelfCloseLocalId = padded12(++nextLocalId);
    x.tradingDay = dayText(tradingDay);
    x.insertDate = dateText(t);
    x.insertTime = timeText(t);
    x.submitStatus = broker::kAccepted;
    x.execResult = broker::kExecWaiting;
    x.statusMsg = "已经接受";
    x.sequenceNo = ++sequence;
    accounts.at(in.account).selfCloses.push_back(selfCloses.size() - 1);
    if (listener) listener->onSelfClose(x, replaying);
    return x;
  }
  void applySelfCloseCancel(BrokerSelfClose& x, int64_t t) {
    x.execResult = broker::kExecCanceled;
    x.statusMsg = "已经撤消";
    x.cancelTime = timeText(t);
    x.sequenceNo = ++sequence;
    if (listener) listener->onSelfClose(x, replaying);
  }

  // ---- transfers --------------------------------------------------------------------------------
  void applyTransfer(const std::string& id, bool bankToFutures, double amount, int32_t requestId, int64_t t) {
    // Moves the amount between the bank balance and deposit or withdraw; transfer() did the
    // checks. futureSerial numbers transfers across all accounts.
    BrokerAccountState& a = accounts.at(id);
    if (bankToFutures) {
      a.bank.balance -= amount;
      a.deposit += amount;
    } else {
      a.bank.balance += amount;
      a.withdraw += amount;
    }
    BrokerTransfer& x = a.transfers.emplace_back();
    x.account = id;
    x.brokerId = a.brokerId;
    x.tradeCode = bankToFutures ? broker::kBankToFutures : broker::kFuturesToBank;
    x.bankId = a.bank.bankId;
    x.bankBranchId = a.bank.bankBranchId;
    x.bankAccount = a.bank.bankAccount;
    x.tradeDate = dateText(t);
    x.tradeTime = timeText(t);
    x.tradingDay = dayText(tradingDay);
    x.amount = amount;
    x.futureSerial = static_cast<int32_t>(++nextSerial);
    x.requestId = requestId;
    x.errorMsg = "转账成功";
    if (listener) listener->onTransfer(x, replaying);
    emitFunds(id);
  }

  // ---- replay ----------------------------------------------------------------------------------
  // Applies one journalled record; false when it does not decode or names what does not exist.
  bool replay(std::string_view payload) {
    // Each case reads its fields, checks the reader and that what the record names exists, and
    // then calls the same apply method the live path used.
    ByteReader r(payload);
    const uint8_t kind = r.u8();
    switch (kind) {
      case broker_record::kGenesis: {
        const int32_t day = r.i32();
        if (!r.ok()) return false;
        tradingDay = day;
        return true;
      }
      case broker_record::kAccount: {
        BrokerAccountConfig c;
        c.account = getStr(r);
        c.brokerId = getStr(r);
        const auto password = PasswordDigest::fromBytes(getStr(r));
        const std::string authBytes = getStr(r);
        std::optional<PasswordDigest> authCode;
        if (!authBytes.empty()) authCode = PasswordDigest::fromBytes(authBytes);
        c.passwordState = r.i32();
        c.initialFunds = r.f64();
        if (!r.ok() || !password || (!authBytes.empty() && !authCode)) return false;
        applyAccount(c, *password, authCode);
        return true;
      }
      case broker_record::kInstrument: {
        BrokerInstrument ins = getInstrument(r);
        if (!r.ok()) return false;
        applyInstrument(std::move(ins));
        return true;
      }
      case broker_record::kAccept: {
        const int64_t t = r.i64();
        const BrokerOrderInsert o = getInsert(r);
        const double refPrice = r.f64();
        // An acceptance needs its account and instrument from earlier records.
        if (!r.ok() || !account(o.account) || !instruments.count(o.instrumentId)) return false;
        applyAccept(o, refPrice, t);
        return true;
      }
      case broker_record::kRefuse: {
        r.i64();
        const BrokerOrderInsert o = getInsert(r);
        BrokerError e;
        e.id = r.i32();
        e.message = getStr(r);
        if (!r.ok()) return false;
        applyRefuse(o, e);
        return true;
      }
      case broker_record::kTrade: {
        const int64_t t = r.i64();
        const std::string sysId = getStr(r);
        const double price = r.f64();
        const int32_t volume = r.i32();
        auto it = bySysId.find(sysId);
        // A trade must name a known order and not exceed its remaining volume.
        if (!r.ok() || it == bySysId.end() || volume <= 0 || volume > it->second->rtn.volumeTotal) return false;
        applyTrade(*it->second, price, volume, t);
        return true;
      }
      case broker_record::kCancel: {
        const int64_t t = r.i64();
        const std::string sysId = getStr(r);
        const std::string message = getStr(r);
        auto it = bySysId.find(sysId);
        // A cancel applies only to an order still resting.
        if (!r.ok() || it == bySysId.end() || !it->second->resting) return false;
        applyCancel(*it->second, message, t);
        return true;
      }
      case broker_record::kActionRefused: {
        r.i64();
        const BrokerOrderAction a = getAction(r);
        BrokerError e;
        e.id = r.i32();
        e.message = getStr(r);
        if (!r.ok()) return false;
        // Action refusals change no state; they are only passed to the listener again, flagged as
        // replayed.
        if (listener) listener->onOrderActionError(a, e, true);
        return true;
      }
      case broker_record::kStatus: {
        const int64_t t = r.i64();
        const uint8_t g = r.u8();
        const char status = getChar(r);
        const char reason = getChar(r);
        if (!r.ok() || g >= groups.size()) return false;
        applyStatus(g, status, reason, t);
        return true;
      }
      case broker_record::kRoll: {
        const int64_t t = r.i64();
        const int32_t day = r.i32();
        const uint32_t count = r.u32();
        // Each entry takes at least one byte, so a count above the payload size cannot be real;
        // this keeps a corrupt count from allocating a huge vector.
        if (!r.ok() || count > payload.size()) return false;
        std::vector<RollEntry> entries(count);
        for (RollEntry& e : entries) {
          e.instrument = getInstrument(r);
          e.settlement = r.f64();
          e.expired = r.u8() != 0;
        }
        if (!r.ok() || day <= tradingDay) return false;
        applyRoll(day, entries, t);
        return true;
      }
      case broker_record::kPassword: {
        const std::string id = getStr(r);
        const uint8_t which = r.u8();
        const auto password = PasswordDigest::fromBytes(getStr(r));
        BrokerAccountState* a = account(id);
        if (!r.ok() || !a || !password) return false;
        applyPassword(*a, which, *password);
        return true;
      }
      case broker_record::kConfirm: {
        const int64_t t = r.i64();
        BrokerAccountState* a = account(getStr(r));
        if (!r.ok() || !a) return false;
        applyConfirm(*a, t);
        return true;
      }
      case broker_record::kTransfer: {
        const int64_t t = r.i64();
        const std::string id = getStr(r);
        const bool bankToFutures = r.u8() != 0;
        const double amount = r.f64();
        const int32_t requestId = r.i32();
        if (!r.ok() || !account(id)) return false;
        applyTransfer(id, bankToFutures, amount, requestId, t);
        return true;
      }
      case broker_record::kExecInsert: {
        const int64_t t = r.i64();
        const BrokerExecOrderInsert in = broker_record::getExecInsert(r);
        const char result = getChar(r);
        if (!r.ok() || !account(in.account)) return false;
        applyExec(in, result, t);
        return true;
      }
      // Both cancel kinds carry only the system id, matched exactly as journalled.
      case broker_record::kExecCancel:
      case broker_record::kSelfCloseCancel: {
        const int64_t t = r.i64();
        const std::string sysId = getStr(r);
        if (!r.ok()) return false;
        if (kind == broker_record::kExecCancel) {
          for (BrokerExecOrder& x : execOrders) {
            if (x.execOrderSysId == sysId) {
              applyExecCancel(x, t);
              return true;
            }
          }
        } else {
          for (BrokerSelfClose& x : selfCloses) {
            if (x.optionSelfCloseSysId == sysId) {
              applySelfCloseCancel(x, t);
              return true;
            }
          }
        }
        return false;
      }
      case broker_record::kSelfCloseInsert: {
        const int64_t t = r.i64();
        const BrokerSelfCloseInsert in = broker_record::getSelfCloseInsert(r);
        if (!r.ok() || !account(in.account)) return false;
        applySelfClose(in, t);
        return true;
      }
      default:
        return false;
    }
  }

  // A refused order still uses up its reference number for maxOrderRef.
  void applyRefuse(const BrokerOrderInsert& o, const BrokerError& e) {
    if (BrokerAccountState* a = account(o.account)) a->maxOrderRef = std::max(a->maxOrderRef, numberOf(o.orderRef));
    if (listener) listener->onOrderInsertError(o, e, replaying);
  }
  // `which`: 1 the trading password, 2 the funds password.
  BrokerError changePassword(const std::string& id, uint8_t which, const std::string& oldPassword,
                             const std::string& newPassword) {
    // The old password must match and the new one be 1..40 bytes. A new trading password clears
    // passwordState, so a login refused for the password's state then succeeds.
    BrokerAccountState* a = account(id);
    if (a == nullptr) return kNoInvestor;
    if (!(which == 1 ? a->password : a->fundsPassword).matches(oldPassword)) return kWrongOldPassword;
    if (newPassword.empty() || newPassword.size() > 40) return kBadField;
    const PasswordDigest digest = PasswordDigest::make(newPassword);
    if (!record([&](ByteWriter& w) {
          w.u8(broker_record::kPassword);
          putStr(w, id);
          w.u8(which);
          putStr(w, digest.bytes());
        }))
      return kJournalFailed;
    applyPassword(*a, which, digest);
    return {};
  }
  void applyPassword(BrokerAccountState& a, uint8_t which, const PasswordDigest& password) {
    if (which == 1) {
      a.password = password;
      a.passwordState = 0;
    } else {
      a.fundsPassword = password;
    }
  }
  // Sets the confirmation and its date and time; applyRoll clears them at the next day.
  void applyConfirm(BrokerAccountState& a, int64_t t) {
    a.confirmed = true;
    a.confirmDate = dateText(t);
    a.confirmTime = timeText(t);
  }

  // ---- start -------------------------------------------------------------------------------------
  void start() {
    // The market's date is the starting day; a journal's genesis record then overwrites it during
    // replay.
    tradingDay = market.tradeDate();
    refreshListing();
    BrokerJournal::Contents contents = journal.open();
    if (!contents.error.empty()) {
      journalError = contents.error;
      failed = true;
      diagLog().error("broker journal: " + journalError);
      return;
    }
    // A record cut short at the end is dropped with a log line and the rest is used.
    if (contents.droppedTail > 0) {
      diagLog().error("broker journal: dropped " + std::to_string(contents.droppedTail) +
                      " bytes of a record cut short at the end of " + journal.path().string());
    }
    // A new journal starts with a genesis record holding the trading day.
    if (contents.records.empty()) {
      if (!record([&](ByteWriter& w) {
            w.u8(broker_record::kGenesis);
            w.i32(tradingDay);
          })) {
        journalError = "cannot write the journal";
        return;
      }
    } else {
      // A record that cannot be applied stops the start with failed set, leaving the state as far
      // as replay got.
      replaying = true;
      for (size_t i = 0; i < contents.records.size(); ++i) {
        if (!replay(contents.records[i])) {
          journalError = "broker journal " + journal.path().string() + ": record " + std::to_string(i + 1) + " of " +
                         std::to_string(contents.records.size()) + " cannot be applied";
          failed = true;
          replaying = false;
          diagLog().error(journalError);
          return;
        }
      }
      replaying = false;
      // Only trades after the restart can reach the orders still resting.
      std::vector<BrokerOrderState*> immediate;
      for (const auto& [id, queue] : resting) {
        const SimQuote* q = quoteOf(instruments.at(id));
        // The baseline is the current volume, so volume traded while the engine was down never
        // fills.
        seenVolume[id] = q ? q->field[push::kVolume] : 0;
        for (BrokerOrderState* s : queue) {
          if (s->rtn.insert.timeCondition == broker::kImmediateOrCancel || s->rtn.insert.priceType == broker::kAnyPrice)
            immediate.push_back(s);
        }
      }
      // A crash in the write of an immediate order's records may have kept only its acceptance.
      for (BrokerOrderState* s : immediate) cancel(*s, kMsgImmediateCanceled);
    }
    // Configured accounts missing from the journal are created after replay, so their records
    // follow the journalled history.
    for (const BrokerAccountConfig& c : options.accounts) {
      if (!account(c.account) && !c.account.empty()) createAccount(c);
    }
    cacheSettlements();
    // A market that moved to a later day while the engine was down is rolled once, straight to
    // that day.
    if (market.tradeDate() > tradingDay) roll(market.tradeDate(), true);
    updateStatuses(true);
  }
};

// Ten to the power decimals, capped at 6: decimals 2 gives 100.
double BrokerInstrument::scale() const {
  static constexpr std::array<double, 7> kPowers = {1, 10, 100, 1000, 1e4, 1e5, 1e6};
  return kPowers[std::min<size_t>(decimals, 6)];
}

// =================================================================================================

BrokerEngine::BrokerEngine(const SimulatedMarket& market, const Clock& clock, BrokerEngineOptions options,
                           BrokerEngineListener* listener)
    : m_impl(std::make_unique<Impl>(market, clock, std::move(options), listener)) {
  // The engine is ready, or failed with journalError() set, once the constructor returns.
  m_impl->start();
}
BrokerEngine::~BrokerEngine() = default;

void BrokerEngine::setListener(BrokerEngineListener* listener) { m_impl->listener = listener; }
const std::string& BrokerEngine::journalError() const { return m_impl->journalError; }
int32_t BrokerEngine::tradingDay() const { return m_impl->tradingDay; }

// With no account list any non-empty id counts, since accountForUse() creates it on first use.
bool BrokerEngine::hasAccount(const std::string& account) const {
  return m_impl->account(account) != nullptr || (!m_impl->options.accountsListed && !account.empty());
}

// Unknown accounts pass when no account list is configured; a known account needs a matching
// broker id when one is given and the auth code when one was configured.
BrokerError BrokerEngine::authenticate(const std::string& brokerId, const std::string& account,
                                       const std::string& authCode) {
  const BrokerAccountState* a = m_impl->account(account);
  if (a == nullptr) return m_impl->options.accountsListed ? kAuthFailed : BrokerError{};
  if (!brokerId.empty() && brokerId != a->brokerId) return kAuthFailed;
  if (a->authCode && !a->authCode->matches(authCode)) return kAuthFailed;
  return {};
}

// An unknown id with no account list is created with this password and logged in at once.
BrokerError BrokerEngine::login(const std::string& brokerId, const std::string& account, const std::string& password) {
  Impl& m = *m_impl;
  if (m.failed) return kJournalFailed;
  BrokerAccountState* a = m.account(account);
  if (a == nullptr) {
    if (m.options.accountsListed) return kBadLogin;
    a = m.accountForUse(account, password);
    if (a == nullptr) return m.failed ? kJournalFailed : kBadLogin;
    return {};
  }
  if (!brokerId.empty() && brokerId != a->brokerId) return kBadLogin;
  // An open demo broker (no account list) takes any password, as the quote server does.
  if (m.options.accountsListed && !a->password.matches(password)) return kBadLogin;
  // The login succeeds unless the password state demands a change.
  return passwordStateError(a->passwordState);
}

int64_t BrokerEngine::maxOrderRef(const std::string& account) const {
  const BrokerAccountState* a = m_impl->account(account);
  return a ? a->maxOrderRef : 0;
}

BrokerError BrokerEngine::changeUserPassword(const std::string& account, const std::string& oldPassword,
                                             const std::string& newPassword) {
  return m_impl->changePassword(account, 1, oldPassword, newPassword);
}

BrokerError BrokerEngine::changeFundsPassword(const std::string& account, const std::string& oldPassword,
                                              const std::string& newPassword) {
  return m_impl->changePassword(account, 2, oldPassword, newPassword);
}

// Confirmation is journalled only the first time in a trading day; later calls return the stored
// date and time.
BrokerError BrokerEngine::confirmSettlement(const std::string& account, std::string* confirmDate,
                                            std::string* confirmTime) {
  Impl& m = *m_impl;
  BrokerAccountState* a = m.accountForUse(account);
  if (a == nullptr) return m.failed ? kJournalFailed : kNoInvestor;
  if (!a->confirmed) {
    const int64_t t = m.now();
    if (!m.record([&](ByteWriter& w) {
          w.u8(broker_record::kConfirm);
          w.i64(t);
          putStr(w, account);
        }))
      return kJournalFailed;
    m.applyConfirm(*a, t);
  }
  if (confirmDate) *confirmDate = a->confirmDate;
  if (confirmTime) *confirmTime = a->confirmTime;
  return {};
}

bool BrokerEngine::settlementConfirmed(const std::string& account) const {
  const BrokerAccountState* a = m_impl->account(account);
  return a && a->confirmed;
}

// tradingDay 0 asks for the newest statement; a day without one gives an empty string.
std::string BrokerEngine::settlementText(const std::string& account, int32_t tradingDay) const {
  const BrokerAccountState* a = m_impl->account(account);
  if (a == nullptr || a->statements.empty()) return {};
  if (tradingDay == 0) return a->statements.rbegin()->second;
  auto it = a->statements.find(tradingDay);
  return it == a->statements.end() ? std::string() : it->second;
}

// Checks the order, decides its whole outcome, journals it and only then applies it.
BrokerInsertResult BrokerEngine::insertOrder(const BrokerOrderInsert& insert) {
  Impl& m = *m_impl;
  BrokerInsertResult result;
  BrokerAccountState* a = nullptr;
  BrokerInstrument* ins = nullptr;
  double refPrice = 0;
  const int64_t t = m.now();
  result.error = m.checkInsert(insert, a, ins, refPrice);
  // A refusal of a known account is journalled as kRefuse and passed to the listener; a journal
  // failure or an unknown account only gets the answer.
  if (result.error) {
    result.order.insert = insert;
    result.order.status = broker::kCanceled;
    result.order.submitStatus = broker::kInsertRejected;
    result.order.statusMsg = result.error.message;
    // Refusals of a known account belong to its flow; the rest only get the answer.
    if (a != nullptr && result.error.id != kJournalFailed.id &&
        m.record([&](ByteWriter& w) {
          w.u8(broker_record::kRefuse);
          w.i64(t);
          putInsert(w, insert);
          w.i32(result.error.id);
          putStr(w, result.error.message);
        })) {
      m.applyRefuse(insert, result.error);
    }
    return result;
  }
  // The whole outcome is decided first, so the order and its immediate fill or cancel reach the
  // disk with one flush. The best level is deep enough: a crossing order fills in full.
  const double price = m.matching(*ins, t) ? m.crossingPrice(*ins, insert) : 0;
  const bool fills = price > 0;
  const bool immediate = insert.timeCondition == broker::kImmediateOrCancel || insert.priceType == broker::kAnyPrice;
  // The system id applyAccept() is about to assign, needed in the trade or cancel record written
  // before the order exists.
  const std::string sysId = padded12(m.nextSysId + 1);
  const auto accept = [&](ByteWriter& w) {
    w.u8(broker_record::kAccept);
    w.i64(t);
    putInsert(w, insert);
    w.f64(refPrice);
  };
  // A fill takes precedence over the immediate cancel; a limit order that doesn't cross is
  // journalled alone and rests.
  const bool written = fills ? m.recordAll(accept, Impl::tradeRecord(t, sysId, price, insert.volume))
                       : immediate ? m.recordAll(accept, Impl::cancelRecord(t, sysId, kMsgImmediateCanceled))
                                   : m.recordAll(accept);
  if (!written) {
    result.error = kJournalFailed;
    return result;
  }
  BrokerOrderState& s = m.applyAccept(insert, refPrice, t);
  if (fills) {
    m.applyTrade(s, price, insert.volume, t);
  } else if (immediate) {
    m.applyCancel(s, kMsgImmediateCanceled, t);
  }
  result.order = s.rtn;
  return result;
}

// Looks up by system id when one is given, else by reference within the account, front and
// session.
BrokerError BrokerEngine::cancelOrder(const BrokerOrderAction& action) {
  Impl& m = *m_impl;
  if (m.failed) return kJournalFailed;
  BrokerOrderState* s = nullptr;
  if (!action.orderSysId.empty()) {
    auto it = m.bySysId.find(action.orderSysId);
    if (it == m.bySysId.end()) {
      // Ids may come without their leading blanks.
      const int64_t n = numberOf(action.orderSysId);
      if (n >= 0) it = m.bySysId.find(padded12(n));
    }
    if (it != m.bySysId.end() && (action.exchangeId.empty() || it->second->rtn.insert.exchangeId == action.exchangeId))
      s = it->second;
  } else {
    auto it = m.byRef.find(Impl::refKey(action.account, action.frontId, action.sessionId, action.orderRef));
    if (it == m.byRef.end()) {
      // The terminal may send the reference right-aligned in 12 columns.
      std::string ref = action.orderRef;
      ref.erase(0, ref.find_first_not_of(' '));
      it = m.byRef.find(Impl::refKey(action.account, action.frontId, action.sessionId, ref));
    }
    if (it != m.byRef.end()) s = it->second;
  }
  // An order of another account answers as not found.
  if (s != nullptr && !action.account.empty() && s->accountKey != action.account) s = nullptr;
  BrokerError error;
  if (s == nullptr) {
    error = kOrderNotFound;
  } else if (!s->resting) {
    // A finished order that was not fully traded answers as canceled, a part-traded then canceled
    // one included.
    error = s->rtn.status == broker::kAllTraded ? kOrderAllTraded : kOrderCanceled;
  }
  if (!error) {
    if (!m.cancel(*s, kMsgCanceled)) return kJournalFailed;
    return {};
  }
  // Refusals of known accounts are journalled and passed to the listener; others are only
  // answered.
  if (m.account(action.account) != nullptr) {
    const int64_t t = m.now();
    if (m.record([&](ByteWriter& w) {
          w.u8(broker_record::kActionRefused);
          w.i64(t);
          putAction(w, action);
          w.i32(error.id);
          putStr(w, error.message);
        })) {
      if (m.listener) m.listener->onOrderActionError(action, error, false);
    }
  }
  return error;
}

// Lots held exclude those reserved by resting closes, and waiting declarations on the same option
// and hedge count against them: held 5 with 3 declared leaves room for 2, so a request of 3 is
// stored as no-position rather than refused.
BrokerError BrokerEngine::insertExecOrder(const BrokerExecOrderInsert& insert, BrokerExecOrder* result) {
  Impl& m = *m_impl;
  if (m.failed) return kJournalFailed;
  BrokerAccountState* a = m.accountForUse(insert.account);
  if (a == nullptr) return kNoInvestor;
  if (insert.volume <= 0 || (insert.actionType != broker::kExercise && insert.actionType != broker::kAbandon))
    return kBadField;
  BrokerInstrument* ins = m.instrument(insert.instrumentId, true);
  if (ins == nullptr || !ins->option) return kNoInstrument;
  auto pos = a->positions.find({insert.instrumentId, insert.hedge, broker::kLong});
  const int32_t held = pos == a->positions.end() ? 0 : pos->second.lots() - pos->second.frozenYd - pos->second.frozenToday;
  int32_t declared = 0;
  for (size_t i : a->execOrders) {
    const BrokerExecOrder& x = m.execOrders[i];
    if (x.execResult == broker::kExecWaiting && x.insert.instrumentId == insert.instrumentId &&
        x.insert.hedge == insert.hedge)
      declared += x.insert.volume;
  }
  const char outcome = held - declared >= insert.volume ? broker::kExecWaiting : broker::kExecNoPosition;
  const int64_t t = m.now();
  if (!m.record([&](ByteWriter& w) {
        w.u8(broker_record::kExecInsert);
        w.i64(t);
        broker_record::putExecInsert(w, insert);
        putChar(w, outcome);
      }))
    return kJournalFailed;
  BrokerExecOrder& x = m.applyExec(insert, outcome, t);
  if (result) *result = x;
  return {};
}

BrokerError BrokerEngine::cancelExecOrder(const BrokerRequestAction& action) {
  Impl& m = *m_impl;
  return m.cancelRequest(
      m.execOrders, action, broker_record::kExecCancel,
      [](const BrokerExecOrder& x) -> const std::string& { return x.execOrderSysId; },
      [](const BrokerExecOrder& x) -> const std::string& { return x.insert.execOrderRef; },
      [&m](BrokerExecOrder& x, int64_t t) { m.applyExecCancel(x, t); });
}

BrokerError BrokerEngine::insertSelfClose(const BrokerSelfCloseInsert& insert, BrokerSelfClose* result) {
  Impl& m = *m_impl;
  if (m.failed) return kJournalFailed;
  if (m.accountForUse(insert.account) == nullptr) return kNoInvestor;
  // The self-close flag must be one of '1', '2' or '3'.
  if (insert.volume <= 0 || insert.optSelfCloseFlag < '1' || insert.optSelfCloseFlag > '3') return kBadField;
  BrokerInstrument* ins = m.instrument(insert.instrumentId, true);
  if (ins == nullptr || !ins->option) return kNoInstrument;
  const int64_t t = m.now();
  if (!m.record([&](ByteWriter& w) {
        w.u8(broker_record::kSelfCloseInsert);
        w.i64(t);
        broker_record::putSelfCloseInsert(w, insert);
      }))
    return kJournalFailed;
  BrokerSelfClose& x = m.applySelfClose(insert, t);
  if (result) *result = x;
  return {};
}

BrokerError BrokerEngine::cancelSelfClose(const BrokerRequestAction& action) {
  Impl& m = *m_impl;
  return m.cancelRequest(
      m.selfCloses, action, broker_record::kSelfCloseCancel,
      [](const BrokerSelfClose& x) -> const std::string& { return x.optionSelfCloseSysId; },
      [](const BrokerSelfClose& x) -> const std::string& { return x.insert.optionSelfCloseRef; },
      [&m](BrokerSelfClose& x, int64_t t) { m.applySelfCloseCancel(x, t); });
}

// Only checks the account and that the instrument is listed; nothing is stored.
BrokerError BrokerEngine::insertForQuote(const BrokerForQuoteInsert& insert) {
  Impl& m = *m_impl;
  if (m.failed) return kJournalFailed;
  if (m.accountForUse(insert.account) == nullptr) return kNoInvestor;
  m.refreshListing();
  if (m.listing.count(insert.instrumentId) == 0) return kNoInstrument;
  return {};
}

// A given bank account, bank id or currency must match, and the funds password too; the amount
// must be positive, at most 1e12 and whole cents, so 10.005 is kBadAmount. Money in is limited by
// the bank balance, money out by withdrawQuota.
BrokerError BrokerEngine::transfer(const BrokerTransferRequest& request, bool bankToFutures) {
  Impl& m = *m_impl;
  if (m.failed) return kJournalFailed;
  BrokerAccountState* a = m.accountForUse(request.account);
  if (a == nullptr) return kNoInvestor;
  if ((!request.bankAccount.empty() && request.bankAccount != a->bank.bankAccount) ||
      (!request.bankId.empty() && request.bankId != a->bank.bankId) ||
      (!request.currencyId.empty() && request.currencyId != "CNY"))
    return kNoBankAccount;
  if (!a->fundsPassword.matches(request.fundsPassword)) return kFundsPassword;
  if (!(request.amount > 0) || request.amount > 1e12 || std::fabs(request.amount * 100 - std::round(request.amount * 100)) > 1e-6)
    return kBadAmount;
  if (bankToFutures && request.amount > a->bank.balance + 1e-9) return kBankBalance;
  if (!bankToFutures && request.amount > m.fundsOf(*a).withdrawQuota + 1e-9) return kWithdrawQuota;
  const int64_t t = m.now();
  if (!m.record([&](ByteWriter& w) {
        w.u8(broker_record::kTransfer);
        w.i64(t);
        putStr(w, request.account);
        w.u8(bankToFutures ? 1 : 0);
        w.f64(request.amount);
        w.i32(request.requestId);
      }))
    return kJournalFailed;
  m.applyTransfer(request.account, bankToFutures, request.amount, request.requestId, t);
  return {};
}

// Same identity and password checks as transfer(), without the currency; both amounts report the
// bank balance.
BrokerError BrokerEngine::bankBalance(const BrokerTransferRequest& request, BrokerBankBalance* balance) {
  Impl& m = *m_impl;
  BrokerAccountState* a = m.accountForUse(request.account);
  if (a == nullptr) return m.failed ? kJournalFailed : kNoInvestor;
  if ((!request.bankAccount.empty() && request.bankAccount != a->bank.bankAccount) ||
      (!request.bankId.empty() && request.bankId != a->bank.bankId))
    return kNoBankAccount;
  if (!a->fundsPassword.matches(request.fundsPassword)) return kFundsPassword;
  if (balance) {
    balance->bankAccount = a->bank.bankAccount;
    balance->currencyId = a->bank.currencyId;
    balance->bankUseAmount = balance->bankFetchAmount = cents(a->bank.balance);
  }
  return {};
}

// Rolls first, so the old day's resting orders expire before new volume could fill them; then
// settlements, statuses and matching.
void BrokerEngine::onMarketStep(const MarketStep& step) {
  Impl& m = *m_impl;
  if (m.failed) return;
  if (step.newDay || m.market.tradeDate() > m.tradingDay) {
    m.refreshListing();
    if (m.market.tradeDate() > m.tradingDay) m.roll(m.market.tradeDate(), true);
  }
  m.cacheSettlements();
  m.updateStatuses(false);
  m.matchResting();
}

// A manual roll judges expiry by date rather than by the listing.
void BrokerEngine::rollTradingDay(int32_t tradingDay) {
  if (!isValidDateNumber(tradingDay)) return;
  m_impl->roll(tradingDay, false);
  m_impl->updateStatuses(true);
}

// group may be an instrument id or an exchange id, so "CFFEX" changes both of its groups. False
// for a status outside 0, 1, 2, 3, 5 and 6, for a name matching no group, or on a journal failure,
// which can leave earlier groups already changed.
bool BrokerEngine::setInstrumentStatus(const std::string& group, char status) {
  Impl& m = *m_impl;
  if (std::string_view("012356").find(status) == std::string_view::npos) return false;
  bool any = false;
  for (size_t g = 0; g < kGroups.size(); ++g) {
    const bool named = group == kGroups[g].instrumentId || group == kGroups[g].exchangeId;
    if (!named) continue;
    any = true;
    if (m.groups[g].status != status && !m.changeStatus(g, status, broker::kManual, m.now())) return false;
  }
  return any;
}

// Copies of today's order returns, in arrival order.
std::vector<BrokerOrder> BrokerEngine::orders(const std::string& account) const {
  std::vector<BrokerOrder> out;
  if (const BrokerAccountState* a = m_impl->account(account)) {
    for (const BrokerOrderState* s : a->orders) out.push_back(s->rtn);
  }
  return out;
}

std::vector<BrokerTrade> BrokerEngine::trades(const std::string& account) const {
  std::vector<BrokerTrade> out;
  if (const BrokerAccountState* a = m_impl->account(account)) {
    for (size_t i : a->trades) out.push_back(m_impl->trades[i]);
  }
  return out;
}

// Where close-today is charged apart, each side gives a history row for yesterday's lots and a
// today row; otherwise a single today row. Rows still appear when something happened today even if
// no lots remain.
std::vector<BrokerPosition> BrokerEngine::positions(const std::string& account, const std::string& instrumentId) const {
  const Impl& m = *m_impl;
  std::vector<BrokerPosition> out;
  const BrokerAccountState* a = m.account(account);
  if (a == nullptr) return out;
  for (const auto& [key, side] : a->positions) {
    const auto& [id, hedge, dir] = key;
    if (!instrumentId.empty() && id != instrumentId) continue;
    if (side.empty()) continue;
    const auto it = m.instruments.find(id);
    if (it == m.instruments.end()) continue;
    const BrokerInstrument& ins = it->second;
    const double last = m.lastPrice(ins);
    const double perLot = ins.marginPerLot(dir);
    BrokerPosition base;
    base.account = account;
    base.brokerId = a->brokerId;
    base.instrumentId = id;
    base.exchangeId = ins.exchangeId;
    base.tradingDay = std::to_string(m.tradingDay);
    base.hedge = hedge;
    base.posiDirection = dir;
    base.preSettlementPrice = ins.preSettlement;
    base.settlementPrice = last;
    base.marginRateByMoney = ins.marginRatio;
    base.multiplier = ins.multiplier;
    // Frozen margin and commission of resting opens on this side.
    double frozenMargin = 0, frozenCommission = 0;
    // Frozen margin and fee come from this side's resting orders, by remaining volume.
    for (const BrokerOrderState* s : a->orders) {
      if (!s->resting || s->rtn.insert.instrumentId != id || s->rtn.insert.hedge != hedge || s->posiDirection != dir) continue;
      frozenMargin += s->frozenMarginPerLot * s->rtn.volumeTotal;
      frozenCommission += s->frozenFeePerLot * s->rtn.volumeTotal;
    }
    const auto fill = [&](BrokerPosition& p, int32_t lots, int32_t today, int32_t frozen, double cost, double openCost) {
      p.position = lots;
      p.todayPosition = today;
      (dir == broker::kLong ? p.longFrozen : p.shortFrozen) = frozen;
      p.positionCost = cents(cost);
      p.openCost = cents(openCost);
      p.useMargin = cents(lots * perLot);
      if (!ins.option && lots > 0) {
        const double value = last * lots * ins.multiplier - cost;
        p.positionProfit = cents(dir == broker::kLong ? value : -value);
      }
    };
    // Yesterday's lots are costed at the previous settlement, as in positionCost().
    const double ydCost = side.yd * ins.preSettlement * ins.multiplier;
    if (ins.closeTodayApart()) {
      if (side.ydStart > 0 || side.yd > 0 || side.frozenYd > 0) {
        BrokerPosition p = base;
        p.positionDate = broker::kHistoryPosition;
        p.ydPosition = side.ydStart;
        fill(p, side.yd, 0, side.frozenYd, ydCost, side.ydOpenCost);
        p.closeVolume = side.ydStart - side.yd;
        out.push_back(p);
      }
      if (side.today > 0 || side.openVolume > 0 || side.frozenToday > 0 || frozenMargin > 0) {
        BrokerPosition p = base;
        p.positionDate = broker::kTodayPosition;
        fill(p, side.today, side.today, side.frozenToday, side.todayCost, side.todayCost);
        p.openVolume = side.openVolume;
        p.openAmount = cents(side.openAmount);
        // The today row's closes leave out yesterday's: closeVolume 5 with ydStart 4 and yd 1
        // gives 2.
        p.closeVolume = side.closeVolume - (side.ydStart - side.yd);
        p.closeAmount = cents(side.closeAmount);
        p.commission = cents(side.commission);
        p.closeProfit = cents(side.closeProfit);
        p.frozenMargin = cents(frozenMargin);
        p.frozenCommission = cents(frozenCommission);
        out.push_back(p);
      }
      continue;
    }
    BrokerPosition p = base;
    p.positionDate = broker::kTodayPosition;
    p.ydPosition = side.ydStart;
    fill(p, side.lots(), side.today, side.frozenYd + side.frozenToday, ydCost + side.todayCost,
         side.ydOpenCost + side.todayCost);
    p.openVolume = side.openVolume;
    p.closeVolume = side.closeVolume;
    p.openAmount = cents(side.openAmount);
    p.closeAmount = cents(side.closeAmount);
    p.commission = cents(side.commission);
    p.closeProfit = cents(side.closeProfit);
    p.frozenMargin = cents(frozenMargin);
    p.frozenCommission = cents(frozenCommission);
    out.push_back(p);
  }
  return out;
}

std::optional<BrokerFunds> BrokerEngine::funds(const std::string& account) const {
  const BrokerAccountState* a = m_impl->account(account);
  if (a == nullptr) return std::nullopt;
  return m_impl->fundsOf(*a);
}

// An instrument not used today is described from the listing without being journalled. Options
// report their short margin per lot by volume, with ratio 0.
std::optional<BrokerMarginRate> BrokerEngine::marginRate(const std::string& account,
                                                         const std::string& instrumentId) const {
  Impl& m = *m_impl;
  if (m.account(account) == nullptr) return std::nullopt;
  BrokerInstrument ins;
  if (auto it = m.instruments.find(instrumentId); it != m.instruments.end()) {
    ins = it->second;
  } else {
    m.refreshListing();
    auto listed = m.listing.find(instrumentId);
    if (listed == m.listing.end()) return std::nullopt;
    ins = m.describe(listed->second);
  }
  BrokerMarginRate rate;
  rate.instrumentId = ins.id;
  rate.exchangeId = ins.exchangeId;
  rate.longByMoney = rate.shortByMoney = ins.marginRatio;
  if (ins.option) rate.shortByVolume = ins.marginShort;
  return rate;
}

// One trading code per exchange, with the account id as the client id.
std::vector<BrokerTradingCode> BrokerEngine::tradingCodes(const std::string& account) const {
  std::vector<BrokerTradingCode> out;
  if (!hasAccount(account)) return out;
  for (const char* exchange : {"SHFE", "DCE", "CZCE", "INE", "CFFEX"}) out.push_back({exchange, account});
  return out;
}

// Fixed identity fields for every account.
std::optional<BrokerInvestor> BrokerEngine::investor(const std::string& account) const {
  const BrokerAccountState* a = m_impl->account(account);
  if (a == nullptr) return std::nullopt;
  BrokerInvestor i;
  i.account = account;
  i.brokerId = a->brokerId;
  i.name = Impl::investorName(*a);
  i.identifiedCardNo = "110101199001010000";
  i.mobile = "13800000000";
  i.openDate = "20200102";
  return i;
}

std::vector<BrokerNotice> BrokerEngine::notices() const {
  return {{"模拟经纪商：本系统为模拟交易环境，成交与资金均为模拟数据。", "08:30:00"}};
}

// Names the newest statement's day.
std::vector<BrokerNotice> BrokerEngine::tradingNotices(const std::string& account) const {
  std::vector<BrokerNotice> out;
  if (const BrokerAccountState* a = m_impl->account(account)) {
    if (!a->statements.empty()) {
      out.push_back({"交易日" + std::to_string(a->statements.rbegin()->first) + "的结算单已生成，请及时确认。", "08:30:00"});
    }
  }
  return out;
}

std::vector<BrokerBank> BrokerEngine::contractBanks() const {
  return {{"1", "0000", "中国工商银行"}, {"3", "0000", "中国建设银行"}, {"5", "0000", "交通银行(停用)"}};
}

// The account's single bank account, with the balance rounded to cents.
std::vector<BrokerBankAccount> BrokerEngine::bankAccounts(const std::string& account) const {
  const BrokerAccountState* a = m_impl->account(account);
  if (a == nullptr) return {};
  BrokerBankAccount b = a->bank;
  b.balance = cents(b.balance);
  return {b};
}

std::vector<BrokerTransfer> BrokerEngine::transfers(const std::string& account) const {
  const BrokerAccountState* a = m_impl->account(account);
  return a ? a->transfers : std::vector<BrokerTransfer>{};
}

std::vector<BrokerExecOrder> BrokerEngine::execOrders(const std::string& account) const {
  std::vector<BrokerExecOrder> out;
  if (const BrokerAccountState* a = m_impl->account(account)) {
    for (size_t i : a->execOrders) out.push_back(m_impl->execOrders[i]);
  }
  return out;
}

std::vector<BrokerSelfClose> BrokerEngine::selfCloses(const std::string& account) const {
  std::vector<BrokerSelfClose> out;
  if (const BrokerAccountState* a = m_impl->account(account)) {
    for (size_t i : a->selfCloses) out.push_back(m_impl->selfCloses[i]);
  }
  return out;
}

std::vector<BrokerInstrumentStatus> BrokerEngine::instrumentStatuses() const {
  std::vector<BrokerInstrumentStatus> out;
  for (size_t g = 0; g < kGroups.size(); ++g) out.push_back(m_impl->statusOf(g));
  return out;
}

// Hand-built JSON of funds, positions, orders and trades; an unknown account gives an error object
// instead.
std::string BrokerEngine::stateJson(const std::string& account) const {
  const auto f = funds(account);
  if (!f) return "{\"account\":\"" + jsonEscape(account) + "\",\"error\":\"unknown account\"}";
  std::string j = "{\"account\":\"" + jsonEscape(account) + "\",\"tradingDay\":" + std::to_string(tradingDay());
  j += ",\"funds\":{\"preBalance\":" + jsonNumber(f->preBalance) + ",\"deposit\":" + jsonNumber(f->deposit) +
       ",\"withdraw\":" + jsonNumber(f->withdraw) + ",\"currMargin\":" + jsonNumber(f->currMargin) +
       ",\"frozenMargin\":" + jsonNumber(f->frozenMargin) + ",\"frozenCommission\":" + jsonNumber(f->frozenCommission) +
       ",\"frozenCash\":" + jsonNumber(f->frozenCash) + ",\"cashIn\":" + jsonNumber(f->cashIn) +
       ",\"commission\":" + jsonNumber(f->commission) + ",\"closeProfit\":" + jsonNumber(f->closeProfit) +
       ",\"positionProfit\":" + jsonNumber(f->positionProfit) + ",\"balance\":" + jsonNumber(f->balance) +
       ",\"available\":" + jsonNumber(f->available) + ",\"withdrawQuota\":" + jsonNumber(f->withdrawQuota) + "}";
  j += ",\"positions\":[";
  bool first = true;
  for (const BrokerPosition& p : positions(account)) {
    j += first ? "" : ",";
    first = false;
    j += "{\"instrumentId\":\"" + jsonEscape(p.instrumentId) + "\",\"exchangeId\":\"" + p.exchangeId +
         "\",\"posiDirection\":\"" + std::string(1, p.posiDirection) + "\",\"hedge\":\"" + std::string(1, p.hedge) +
         "\",\"positionDate\":\"" + std::string(1, p.positionDate) + "\",\"position\":" + std::to_string(p.position) +
         ",\"todayPosition\":" + std::to_string(p.todayPosition) + ",\"ydPosition\":" + std::to_string(p.ydPosition) +
         ",\"frozen\":" + std::to_string(p.longFrozen + p.shortFrozen) + ",\"positionCost\":" +
         jsonNumber(p.positionCost) + ",\"openCost\":" + jsonNumber(p.openCost) + ",\"useMargin\":" +
         jsonNumber(p.useMargin) + ",\"positionProfit\":" + jsonNumber(p.positionProfit) + ",\"closeProfit\":" +
         jsonNumber(p.closeProfit) + "}";
  }
  j += "],\"orders\":[";
  first = true;
  for (const BrokerOrder& o : orders(account)) {
    j += first ? "" : ",";
    first = false;
    j += "{\"orderRef\":\"" + jsonEscape(o.insert.orderRef) + "\",\"frontId\":" + std::to_string(o.insert.frontId) +
         ",\"sessionId\":" + std::to_string(o.insert.sessionId) + ",\"orderSysId\":\"" + jsonEscape(o.orderSysId) +
         "\",\"instrumentId\":\"" + jsonEscape(o.insert.instrumentId) + "\",\"direction\":\"" +
         std::string(1, o.insert.direction) + "\",\"offset\":\"" + std::string(1, o.insert.offset) +
         "\",\"limitPrice\":" + jsonNumber(o.insert.limitPrice) + ",\"volume\":" + std::to_string(o.insert.volume) +
         ",\"volumeTraded\":" + std::to_string(o.volumeTraded) + ",\"status\":\"" + std::string(1, o.status) + "\"}";
  }
  j += "],\"trades\":[";
  first = true;
  for (const BrokerTrade& t : trades(account)) {
    j += first ? "" : ",";
    first = false;
    j += "{\"tradeId\":\"" + jsonEscape(t.tradeId) + "\",\"orderSysId\":\"" + jsonEscape(t.orderSysId) +
         "\",\"instrumentId\":\"" + jsonEscape(t.instrumentId) + "\",\"direction\":\"" + std::string(1, t.direction) +
         "\",\"offset\":\"" + std::string(1, t.offset) + "\",\"price\":" + jsonNumber(t.price) +
         ",\"volume\":" + std::to_string(t.volume) + ",\"commission\":" + jsonNumber(t.commission) +
         ",\"closeProfit\":" + jsonNumber(t.closeProfit) + "}";
  }
  j += "]}";
  return j;
}

}  // namespace qz
