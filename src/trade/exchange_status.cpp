/*
 * Maps exchange identifiers and CTP instrument-status characters to this program's exchange groups
 * and status codes, and keeps one status entry per group. changeOf turns a broker's
 * instrument-status report into a Change. It drops unknown exchanges or statuses, and reports
 * whose EnterTime is too far from the current time of day. apply then decides whether the Change
 * replaces the group's status, using a night rule and quiet periods measured from the last
 * accepted change. status() and changedAt() read atomics without a lock, while apply serialises
 * writers with m_changeMutex.
 */
#include "trade/exchange_status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/china_time.h"
#include "platform/gbk_text.h"

namespace qz {

const char* exchangeStatusText(int status) {
  switch (status) {
    case kStatusInitialising: return "初始化";
    case kStatusAuctionOrdering: return "集合竞价报单开始";
    case kStatusAuctionEnded: return "集合竞价报单结束";
    case kStatusOpen: return "节开盘";
    case kStatusSegmentClosed: return "节收盘";
    case kStatusClosed: return "收市";
    default: return "";
  }
}

// Each name ends with a space, so logText can append the status text directly.
const char* exchangeGroupName(int group) {
  static constexpr const char* kNames[kExchangeGroups] = {"上期所 ",     "大商所 ", "郑商所 ",    "中金所TF等 ",
                                                          "沪能源 ", "中金所IF等 ", "中金所IO等 "};
  return group >= 0 && group < kExchangeGroups ? kNames[group] : "";
}

// The 'O' test comes first, so "IO" goes to the options group rather than the index group; "IF"
// goes to index, and "T" falls through to bond.
std::optional<int> exchangeGroupOf(char exchange, std::string_view instrumentId) {
  switch (exchange) {
    case kExchangeShfe: return kGroupShfe;
    case kExchangeDce: return kGroupDce;
    case kExchangeCzce: return kGroupCzce;
    case kExchangeIne: return kGroupIne;
    case kExchangeCffex:
      if (instrumentId.size() >= 2 && instrumentId[1] == 'O') return kGroupCffexOption;
      if (!instrumentId.empty() && instrumentId[0] == 'I') return kGroupCffexIndex;
      return kGroupCffexBond;
    default: return std::nullopt;
  }
}

// Both CZCE and CFFEX begin with 'C', so they are told apart by two letters. Any other id starting
// with 'C' gives 0, which exchangeGroupOf turns into no group.
char systemExchangeOf(std::string_view exchangeId) {
  if (exchangeId.starts_with("CZ")) return kExchangeCzce;
  if (exchangeId.starts_with("CF")) return kExchangeCffex;
  if (exchangeId.starts_with("S")) return kExchangeShfe;
  if (exchangeId.starts_with("D")) return kExchangeDce;
  if (exchangeId.starts_with("I")) return kExchangeIne;
  return 0;
}

const char* brokerExchangeIdOf(char exchange) {
  switch (exchange) {
    case kExchangeShfe: return "SHFE";
    case kExchangeDce: return "DCE";
    case kExchangeCzce: return "CZCE";
    case kExchangeIne: return "INE";
    case kExchangeCffex: return "CFFEX";
    default: return "";
  }
}

// '4' and any unlisted character give 0, which changeOf treats as no usable report.
int statusOfInstrumentStatus(char instrumentStatus) {
  switch (instrumentStatus) {
    case '0':
    case '1': return kStatusSegmentClosed;
    case '2': return kStatusOpen;
    case '3': return kStatusAuctionOrdering;
    case '5': return kStatusAuctionEnded;
    case '6': return kStatusClosed;
    default: return 0;
  }
}

bool statusHoldsOrders(int status) {
  return status == kStatusInitialising || status == kStatusAuctionEnded || status == kStatusSegmentClosed;
}
bool statusReleasesOrders(int status) { return status == kStatusAuctionOrdering || status == kStatusOpen; }

// A group out of range reads as 0 rather than indexing past the array.
int ExchangeStatusTable::status(int group) const {
  return group >= 0 && group < kExchangeGroups ? m_entries[static_cast<size_t>(group)].status.load() : 0;
}

int64_t ExchangeStatusTable::changedAt(int group) const {
  return group >= 0 && group < kExchangeGroups ? m_entries[static_cast<size_t>(group)].changedAt.load() : 0;
}

// Returns true only when the entry was changed.
bool ExchangeStatusTable::apply(const Change& change, int64_t now) {
  if (change.group < 0 || change.group >= kExchangeGroups) return false;
  if (!statusReleasesOrders(change.status)) {
    // Outside the day's hours only the openings count: stray reports at night are not trusted.
    const int hour = toChinaTime(now).hour;
    // A status other than auction-ordering or open is dropped from 22:00 to 04:59 China time;
    // opening reports pass this rule at any hour.
    if (hour < 5 || hour > 21) return false;
  }
  // The lock keeps the read, compare and write of both atomics together, so two concurrent calls
  // cannot both pass the quiet checks against the same old entry.
  std::lock_guard lock(m_changeMutex);
  Entry& entry = m_entries[static_cast<size_t>(change.group)];
  const int current = entry.status.load();
  // A repeated status is not a change and does not restart the quiet period.
  if (current == change.status) return false;
  const int64_t since = now - entry.changedAt.load();
  // changedAt of 0 means the group never changed, so its first change skips both quiet periods.
  const bool changedBefore = entry.changedAt.load() != 0;
  // A change inferred from quotes is ignored until kQuoteStoreQuietSeconds have passed since any
  // earlier change. Other sources cannot move a group out of an opening status until
  // kAfterOpenQuietSeconds have passed.
  if (changedBefore && change.source == Source::QuoteStore && since < kQuoteStoreQuietSeconds) return false;
  if (changedBefore && change.source != Source::QuoteStore && statusReleasesOrders(current) &&
      since < kAfterOpenQuietSeconds) {
    return false;
  }
  entry.status = change.status;
  entry.changedAt = now;
  return true;
}

std::optional<ExchangeStatusTable::Change> ExchangeStatusTable::changeOf(const CThostFtdcInstrumentStatusField& field,
                                                                         int64_t now) {
  const char exchange = systemExchangeOf(fixedField(field.ExchangeID, sizeof field.ExchangeID));
  const std::optional<int> group = exchangeGroupOf(exchange, fixedField(field.InstrumentID, sizeof field.InstrumentID));
  const int status = statusOfInstrumentStatus(field.InstrumentStatus);
  if (!group || status == 0) return std::nullopt;
  // "HH:MM:SS": a report whose time lies far from now is a replay of an older change.
  const std::string_view enter = fixedField(field.EnterTime, sizeof field.EnterTime);
  // Only exactly "HH:MM:SS" is accepted; any other shape rejects the report.
  if (enter.size() != 8 || enter[2] != ':' || enter[5] != ':') return std::nullopt;
  const int enterSeconds = std::atoi(std::string(enter.substr(0, 2)).c_str()) * 3600 +
                           std::atoi(std::string(enter.substr(3, 2)).c_str()) * 60 +
                           std::atoi(std::string(enter.substr(6, 2)).c_str());
  const ChinaDateTime t = toChinaTime(now);
  const int nowSeconds = t.hour * 3600 + t.minute * 60 + t.second;
  int64_t apart = std::llabs(static_cast<int64_t>(nowSeconds) - enterSeconds);
  // For example, now 23:59:50 (86390 s) and EnterTime 00:00:05 (5 s) differ by 86385, and the
  // distance across midnight is min(86385, 15) = 15.
  apart = std::min<int64_t>(apart, 86400 - apart);  // across midnight
  if (apart > kEnterTimeSlackSeconds) return std::nullopt;
  return Change{*group, status, Source::Broker};
}

std::string ExchangeStatusTable::logText(const Change& change) {
  std::string text = exchangeGroupName(change.group);
  text += exchangeStatusText(change.status);
  // This marks changes that came from quotes rather than from the broker's report.
  if (change.source == Source::QuoteStore) text += " 行情已变化!";
  return text;
}

}  // namespace qz
