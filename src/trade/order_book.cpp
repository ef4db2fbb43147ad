/*
 * Keeps the terminal's order and fill lists: orders are placed through a per-account route, held
 * while their exchange group's status forbids sending, and broker order and trade returns are
 * turned into records that are saved as day files with side files of the full ids. The order lock
 * and the fill lock are taken one after the other and never held together here, and no route or
 * listener is called under either. Each call gathers what it must tell the listener in a Pending,
 * and dispatch hands it out after the locks are released. Orders are found by id through a binary
 * search, and by OrderRef or order number through hash indexes holding positions in m_orders;
 * watch runs each second to flag unconfirmed orders and release waiting ones.
 */
#include "trade/order_book.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "market/futures_table.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

// The four day-file suffixes: orders, order side file, fills, fill side file; each is joined with
// the folder and trading day by dayFilePath.
constexpr std::string_view kOrderFileSuffix = "Wt";
constexpr std::string_view kOrderSideSuffix = "WtId";
constexpr std::string_view kFillFileSuffix = "Cj";
constexpr std::string_view kFillSideSuffix = "CjId";

// The side files: per order the system number again (to check that both files belong together)
// and the whole OrderSysID; per fill the trade number again, the whole TradeID and OrderSysID.
constexpr size_t kIdWidth = 21;
// An order side record is 4 + 21 = 25 bytes (system number, then OrderSysID); a fill side record
// is 4 + 42 = 46 bytes (trade number, TradeID, OrderSysID).
constexpr size_t kOrderSideRecord = 4 + kIdWidth;
constexpr size_t kFillSideRecord = 4 + 2 * kIdWidth;

// Copied into a std::string so the view need not end in NUL; non-numeric text gives 0.
int toInt(std::string_view text) { return std::atoi(std::string(text).c_str()); }

// "yyyymmdd" and "HH:MM:SS" as unix seconds; 0 when either is missing.
uint32_t timeOf(std::string_view date, std::string_view time) {
  // The time is read at fixed positions, so "21:05:30" adds 21*3600 + 5*60 + 30 = 75930 seconds to
  // the China start of the day; both strings must be exactly 8 characters and the date valid.
  if (date.size() != 8 || time.size() != 8) return 0;
  const int day = toInt(date);
  if (!isValidDateNumber(day)) return 0;
  const int64_t start = chinaDayStart(day);
  const int64_t seconds = toInt(time.substr(0, 2)) * 3600 + toInt(time.substr(3, 2)) * 60 + toInt(time.substr(6, 2));
  return static_cast<uint32_t>(start + seconds);
}

// An unknown status gives 0, which onOrderReturn reads as keeping the order's current state;
// status 'a' splits on whether the broker gave a sequence number.
char stateOfOrderStatus(char status, int sequenceNo) {
  switch (status) {
    case '0': return 'c';
    case '1': return 'p';
    case '2': return 'b';
    case '3': return 'a';
    case '4':
    case '5': return 'd';
    case 'a': return sequenceNo != 0 ? 'l' : 's';
    default: return 0;
  }
}

// Exchange combination instruments ("SP c2405&c2409", "SPD...", "STG...") are not system
// instruments and are dropped without a word.
bool isCombination(std::string_view id) {
  // "SP c2405&c2409" matches because its third character is a space; "SP" or "ST" followed by a
  // digit is taken as an ordinary instrument and looked up.
  return id.size() >= 2 && (id.starts_with("SP") || id.starts_with("ST")) && (id.size() == 2 || id[2] < '0' || id[2] > '9');
}

std::string idText(const char* field, size_t width) { return std::string(fixedField(field, width)); }

// At most 20 bytes are copied, so the 21st byte of a side-file field is always zero; a longer id
// is cut.
void setId(char* field, std::string_view text) {
  std::memset(field, 0, kIdWidth);
  std::memcpy(field, text.data(), std::min(text.size(), kIdWidth - 1));
}

// Only spaces are removed; OrderRef and OrderLocalID can arrive padded with leading spaces.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// A zero number gives an empty id; these are the ids used when a side file cannot be trusted.
std::string numberText(uint32_t number) { return number != 0 ? std::to_string(number) : std::string(); }

}  // namespace

// The price is printed with the record's decimals capped at 8 (decimals 2, price 3500 give
// "3500.00"); "平今仓" needs both close bits, the fill count appears only for filledNow > 0, and a
// zero order number leaves its field empty.
std::string orderEventText(std::string_view event, const OrderRecord& order, int filledNow, std::string_view tail) {
  char price[48];
  std::snprintf(price, sizeof price, "%.*f", static_cast<int>(std::min<uint8_t>(order.decimals, 8)), order.price);
  const char* side = (order.flags & kOrderSell) != 0 ? "卖出" : "买入";
  const char* offset =
      (order.flags & kOrderClose) == 0 ? "开仓" : (order.flags & kOrderCloseToday) != 0 ? "平今仓" : "平仓";
  const char* hedge = (order.flags & kOrderHedge) != 0 ? "保值" : "投机";
  std::string filled = filledNow > 0 ? "  成交" + std::to_string(filledNow) + "手" : std::string();
  std::string number = order.orderNumber != 0 ? "委托号" + std::to_string(order.orderNumber) : std::string();
  std::string out;
  out.reserve(128);
  out.append(event).append(": ").append(order.instrument()).append(" ").append(price).append(" ").append(side);
  out.append(" ").append(std::to_string(order.lots)).append("手").append(filled).append(" ").append(number);
  out.append(" ").append(offset).append(" ").append(hedge).append(" ").append("   ").append(tail);
  return out;
}

// The table is read once into a map shared by the returned lookup, so the lookup keeps no
// reference to the table; entries without entry, extension or text are skipped, and a found id
// whose market differs from the exchange asked for is not returned.
InstrumentLookup futuresInstrumentLookup(const FuturesTable& table) {
  auto byId = std::make_shared<std::unordered_map<std::string, std::pair<uint8_t, BookInstrument>>>();
  for (size_t i = 0; i < table.size(); ++i) {
    const CodeEntry* entry = table.entry(i);
    const CodeEntryExt* ext = table.ext(i);
    if (entry == nullptr || ext == nullptr || table.textOf(i).empty()) continue;
    BookInstrument instrument;
    std::memcpy(instrument.code, entry->key.code, sizeof instrument.code);
    instrument.codeIndex = static_cast<uint16_t>(i);
    instrument.decimals = ext->decimals;
    // A later entry with the same text under another market can therefore never be found.
    byId->emplace(std::string(table.textOf(i)), std::make_pair(entry->key.market, instrument));  // first one wins
  }
  return [byId](char exchange, std::string_view instrumentId) -> std::optional<BookInstrument> {
    const auto it = byId->find(std::string(instrumentId));
    if (it == byId->end() || it->second.first != static_cast<uint8_t>(exchange)) return std::nullopt;
    return it->second.second;
  };
}

// What a call collected under the locks, handed out after they are released.
struct OrderBook::Pending {
  bool ordersChanged = false;
  bool fillsChanged = false;
  // One log line: its kind, whether it beeps, and its text.
  struct Log {
    uint8_t kind;
    bool beep;
    std::string text;
  };
  std::vector<Log> logs;
  std::vector<BookOrder> confirmed;
  std::vector<std::pair<BookOrder, int>> events;
  std::vector<BookOrder> fullyFilled;
  std::vector<BookOrder> removed;
  std::vector<TradeRecord> adjustments;
  std::vector<uint32_t> positionQueries;
  std::vector<int> released;

  void log(uint8_t kind, bool beep, std::string text) { logs.push_back({kind, beep, std::move(text)}); }
};

OrderBook::OrderBook(Setup setup) : m_setup(std::move(setup)) {}

// Without a clock every stamp is 0, and the status table judges changes at time 0.
int64_t OrderBook::now() const { return m_setup.clock != nullptr ? m_setup.clock->unixSeconds() : 0; }

// No lock is held here, so a listener method may call the book's locking methods. Logs go first
// and the two list-changed notices last, after the per-order notices.
void OrderBook::dispatch(Pending& p) {
  OrderBookListener* l = m_setup.listener;
  if (l == nullptr) return;
  for (const Pending::Log& log : p.logs) l->logMessage(log.kind, log.beep, log.text);
  for (const BookOrder& o : p.removed) l->orderRemoved(o);
  for (const BookOrder& o : p.confirmed) l->orderConfirmed(o);
  for (const auto& [o, lots] : p.events) l->orderEvent(o, lots);
  for (const BookOrder& o : p.fullyFilled) l->orderFilled(o);
  for (const TradeRecord& fill : p.adjustments) l->adjustPosition(fill);
  for (uint32_t serial : p.positionQueries) l->queryPositions(serial);
  for (int group : p.released) l->waitingReleased(group);
  if (p.fillsChanged) l->fillsChanged();
  if (p.ordersChanged) l->ordersChanged();
}

// ---- indexes (under the order lock / fill lock) -------------------------------------------------

size_t OrderBook::OrderKeyHash::operator()(const OrderKey& k) const {
  // The hash mixes all four fields of the OrderRef key, since the same ref can recur under another
  // account, front or session.
  uint64_t h = (static_cast<uint64_t>(k.serial) << 32) ^ k.ref;
  h = h * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(static_cast<uint32_t>(k.front)) << 32 |
                                    static_cast<uint32_t>(k.session));
  return std::hash<uint64_t>()(h * 0xBF58476D1CE4E5B9ull);
}
size_t OrderBook::NumberKeyHash::operator()(const NumberKey& k) const {
  const uint64_t h = (static_cast<uint64_t>(k.serial) << 40) ^ (static_cast<uint64_t>(static_cast<uint8_t>(k.exchange))
                                                                 << 32) ^
                     static_cast<uint32_t>(k.orderNumber);
  return std::hash<uint64_t>()(h * 0x9E3779B97F4A7C15ull);
}

// An order enters m_byRef only once it has an OrderRef and m_byNumber only once it has an order
// number; both maps store positions in m_orders, so every erase must be followed by reindexOrders.
void OrderBook::indexOrder(size_t i) {
  const OrderRecord& r = m_orders[i].record;
  if (r.orderRef != 0) m_byRef[OrderKey{r.serial, r.orderRef, r.frontId, r.sessionId}] = i;
  if (r.orderNumber != 0) m_byNumber[NumberKey{r.serial, r.exchange, r.orderNumber}] = i;
}

void OrderBook::reindexOrders() {
  m_byRef.clear();
  m_byNumber.clear();
  for (size_t i = 0; i < m_orders.size(); ++i) indexOrder(i);
}

// The binary search relies on m_orders being sorted by id: ids come from m_nextId++, new orders
// are only appended, erasing keeps the order, and loadDayFiles renumbers in file order.
std::optional<size_t> OrderBook::findOrderById(OrderId id) const {
  const auto it = std::lower_bound(m_orders.begin(), m_orders.end(), id,
                                   [](const BookOrder& o, OrderId want) { return o.id < want; });
  if (it == m_orders.end() || it->id != id) return std::nullopt;
  return static_cast<size_t>(it - m_orders.begin());
}

// Example: serial 3, exchange '1', order 120, trade "45" give "3|1120|45"; the single exchange
// character keeps the number boundary unambiguous.
std::string OrderBook::fillKey(uint32_t serial, char exchange, int32_t orderNumber, std::string_view tradeId) {
  std::string key;
  key.reserve(16 + tradeId.size());
  key.append(std::to_string(serial)).push_back('|');
  key.push_back(exchange);
  key.append(std::to_string(orderNumber)).push_back('|');
  key.append(tradeId);
  return key;
}

// Called under the order lock; bumping the version and marking both files together lets the main
// and side file be written from the same list state.
void OrderBook::ordersChangedLocked() {
  ++m_ordersVersion;
  m_orderFile.markDirty();
  m_orderSideFile.markDirty();
}

// The same for the fill lists, called under the fill lock.
void OrderBook::fillsChangedLocked() {
  ++m_fillsVersion;
  m_fillFile.markDirty();
  m_fillSideFile.markDirty();
}

// ---- local order numbers ------------------------------------------------------------------------

void OrderBook::setLocalNumberBase(int taIndex) { m_localNumber = static_cast<uint32_t>(taIndex + 1000) & 0xFFFF; }
// The low 16 bits of the counter, which setLocalNumberBase seeds at taIndex + 1000 (taIndex 3
// gives 1003) and each send raises by one, wrapping after 65535 to 0.
int OrderBook::localNumber() const { return static_cast<int>(m_localNumber.load() & 0xFFFF); }

// ---- adding and sending -------------------------------------------------------------------------

OrderId OrderBook::add(const OrderRecord& order) {
  // Every field the broker fills in later is reset, so a copied record starts as a new unsent
  // order with all its lots remaining.
  OrderRecord r = order;
  r.state = 0;
  r.exchange2 = r.exchange;
  r.orderNumber = 0;
  r.filled = 0;
  r.remaining = r.lots;
  r.orderRef = 0;
  r.cancelMark = 0;
  // Checked before an id is taken, so such an order never enters the list and the caller gets id
  // 0.
  if (!exchangeGroupOf(r.exchange, r.instrument())) {
    // Not in the list: it fails as an order that could not be placed.
    r.state = 'C';
    Pending p;
    p.log(kMessageError, true, orderEventText(kEventInsertFailed, r, 0, "交易所不明"));
    dispatch(p);
    return 0;
  }
  OrderId id = 0;
  {
    std::lock_guard lock(m_orderMutex);
    id = m_nextId++;
    m_orders.push_back(BookOrder{id, r, {}});
    ordersChangedLocked();
  }
  // Sent outside the lock; send may instead leave the order waiting or remove it.
  send(id);
  return id;
}

// Only a new order (state 0) or a waiting one ('j') can be sent. The record is read under the
// lock, the route is asked with no lock held, and the lock is taken again to commit, checking that
// the state has not moved in between.
bool OrderBook::send(OrderId id) {
  std::optional<OrderRecord> found;
  {
    std::lock_guard lock(m_orderMutex);
    const std::optional<size_t> i = findOrderById(id);
    if (i && (m_orders[*i].record.state == 0 || m_orders[*i].record.state == 'j')) found = m_orders[*i].record;
  }
  if (!found) return false;
  OrderRecord r = *found;
  // Only the Shanghai exchanges know close-today; elsewhere it is a plain close.
  if ((r.flags & kOrderCloseToday) != 0 && r.exchange != kExchangeShfe && r.exchange != kExchangeIne)
    r.flags = static_cast<uint8_t>((r.flags & ~kOrderCloseToday) | kOrderClose);
  const uint32_t stamp = static_cast<uint32_t>(now());
  const std::optional<int> group = exchangeGroupOf(r.exchange, r.instrument());
  if (!group) {
    failSend(id, r, "交易所不明");
    return false;
  }
  // Held: the order is kept as 'j' with the new stamp; a listener notice goes out only when one of
  // state, flags or stamp changed.
  if (statusHoldsOrders(m_status.status(*group))) {
    bool changed = false;
    {
      std::lock_guard lock(m_orderMutex);
      const std::optional<size_t> i = findOrderById(id);
      // Unchanged state since the first read; otherwise another caller has already acted on the
      // order.
      if (i && m_orders[*i].record.state == r.state) {
        OrderRecord& o = m_orders[*i].record;
        changed = o.state != 'j' || o.flags != r.flags || o.sendTime != stamp;
        o.flags = r.flags;
        o.sendTime = stamp;
        o.state = 'j';
        if (changed) ordersChangedLocked();
      }
    }
    if (changed) {
      Pending p;
      p.ordersChanged = true;
      dispatch(p);
    }
    return false;
  }

  // A missing route function or a null route both fail the send and remove the order.
  OrderRoute* route = m_setup.routes ? m_setup.routes(r.serial) : nullptr;
  if (route == nullptr) {
    failSend(id, r, "交易账户未登录");
    return false;
  }
  // Asked of the route before the order lock is taken: nothing outside is called under it.
  const uint32_t ref = route->takeOrderRef();
  const int frontId = route->routeFrontId();
  const int sessionId = route->routeSessionId();
  const std::string brokerId = route->routeBrokerId();
  const std::string userId = route->routeUserId();
  {
    std::lock_guard lock(m_orderMutex);
    const std::optional<size_t> i = findOrderById(id);
    // Another caller sent it meanwhile (a double click, the status change and the watch at once).
    if (!i || m_orders[*i].record.state != found->state) return false;
    OrderRecord& o = m_orders[*i].record;
    o.flags = r.flags;
    // 'g' marks an order sent and awaiting its first return; watch turns it 'U' once
    // kConfirmSeconds pass without an order number.
    o.state = 'g';
    o.sendTime = stamp;
    o.lastSendTime = stamp;
    o.orderRef = ref;
    o.frontId = frontId;
    o.sessionId = sessionId;
    m_localNumber = (m_localNumber.load() + 1) & 0xFFFF;
    indexOrder(*i);
    ordersChangedLocked();
    // The committed record, with its ref, front and session, is what the field below is built
    // from.
    r = o;
  }
  // On disk before the broker can know of it: after a crash the order is found unconfirmed
  // instead of being unknown (and is never sent again).
  if (!writeOrderFilesNow()) {
    // The order leaves the list and nothing reaches the broker; the OrderRef already taken from
    // the route goes unused.
    failSend(id, r, "委托文件写入失败, 未发送");
    return false;
  }

  CThostFtdcInputOrderField field{};
  setFixedField(field.BrokerID, sizeof field.BrokerID, brokerId);
  setFixedField(field.InvestorID, sizeof field.InvestorID, userId);
  setFixedField(field.UserID, sizeof field.UserID, userId);
  std::string instrument(r.instrument());
  const bool tas = (r.timeFlags & kOrderTas) != 0;
  // Example: "sc2409" goes out as "sc2409TAS"; mapInstrument cuts a 9-character id ending in "TAS"
  // back to its first six.
  if (tas && instrument.size() < 9) instrument = instrument.substr(0, 6) + "TAS";
  setFixedField(field.InstrumentID, sizeof field.InstrumentID, instrument);
  setFixedField(field.OrderRef, sizeof field.OrderRef, std::to_string(ref));
  field.Direction = (r.flags & kOrderSell) != 0 ? '1' : '0';
  // The same direction, offset and hedge codes onOrderReturn and onTradeReturn read back into
  // flags.
  field.CombOffsetFlag[0] = (r.flags & kOrderClose) == 0 ? '0' : (r.flags & kOrderCloseToday) != 0 ? '3' : '1';
  field.CombHedgeFlag[0] = (r.flags & kOrderHedge) != 0 ? '3' : '1';
  field.VolumeTotalOriginal = r.lots;
  field.VolumeCondition = '1';
  // A TAS order is a limit with price 0; a priced order is a limit, FAK or FOK taking
  // TimeCondition '1' and FOK also VolumeCondition '3'; a zero price takes OrderPriceType '1' with
  // TimeCondition '1'.
  if (tas) {
    field.OrderPriceType = '2';
    field.LimitPrice = 0;
    field.TimeCondition = '3';
  } else if (r.price != 0) {
    field.OrderPriceType = '2';
    field.LimitPrice = r.price;
    if ((r.timeFlags & (kOrderFak | kOrderFok)) != 0) {
      field.TimeCondition = '1';
      if ((r.timeFlags & kOrderFok) != 0) field.VolumeCondition = '3';
    } else {
      field.TimeCondition = '3';
    }
  } else {
    field.OrderPriceType = '1';
    field.LimitPrice = 0;
    field.TimeCondition = '1';
  }
  field.MinVolume = 1;
  field.ContingentCondition = '1';
  field.ForceCloseReason = '0';
  field.IsAutoSuspend = 0;
  field.UserForceClose = 0;
  setFixedField(field.ExchangeID, sizeof field.ExchangeID, brokerExchangeIdOf(r.exchange));

  // A non-zero result fails the send and removes the order, as does a failed file write above.
  const int result = route->insertOrder(field);
  if (result != 0) {
    failSend(id, r, "发送失败(" + std::to_string(result) + ")");
    return false;
  }
  Pending p;
  p.ordersChanged = true;
  dispatch(p);
  return true;
}

// The order leaves the list; the log shows a copy of the given record with state 'C', so it works
// even when the id is already gone.
void OrderBook::failSend(OrderId id, const OrderRecord& record, const std::string& reason) {
  Pending p;
  {
    std::lock_guard lock(m_orderMutex);
    const std::optional<size_t> i = findOrderById(id);
    if (i) {
      p.removed.push_back(m_orders[*i]);
      m_orders.erase(m_orders.begin() + static_cast<std::ptrdiff_t>(*i));
      reindexOrders();
      ordersChangedLocked();
    }
  }
  OrderRecord shown = record;
  shown.state = 'C';
  p.log(kMessageError, true, orderEventText(kEventInsertFailed, shown, 0, reason));
  p.ordersChanged = true;
  dispatch(p);
}

void OrderBook::onInsertFailed(const BookAccount& account, const CThostFtdcInputOrderField& order, int frontId,
                               int sessionId, const CThostFtdcRspInfoField* info) {
  // Padded refs such as "   12" read as 12, matching the number stored at send.
  const uint32_t ref = static_cast<uint32_t>(toInt(trimmed(fixedField(order.OrderRef, sizeof order.OrderRef))));
  Pending p;
  {
    std::lock_guard lock(m_orderMutex);
    for (size_t i = 0; i < m_orders.size(); ++i) {
      const OrderRecord& o = m_orders[i].record;
      // Only an unnumbered order of the same account and ref can be the one refused; the first
      // match found is removed.
      if (o.serial != static_cast<uint16_t>(account.serial) || o.orderRef != ref || o.orderNumber != 0) continue;
      // A zero front or session in the answer matches any.
      if ((frontId != 0 && o.frontId != frontId) || (sessionId != 0 && o.sessionId != sessionId)) continue;
      p.removed.push_back(m_orders[i]);
      m_orders.erase(m_orders.begin() + static_cast<std::ptrdiff_t>(i));
      reindexOrders();
      ordersChangedLocked();
      break;
    }
  }
  // The broker answers a refusal twice (the answer and the error return): the second finds
  // nothing and says nothing.
  if (p.removed.empty()) return;
  // The broker's ErrorMsg is converted from GBK; without info the reason is empty.
  const std::string reason = info != nullptr ? gbkToUtf8(fixedField(info->ErrorMsg, sizeof info->ErrorMsg)) : "";
  OrderRecord shown = p.removed.front().record;
  shown.state = 'C';
  p.log(kMessageError, true, orderEventText(kEventInsertFailed, shown, 0, reason));
  p.ordersChanged = true;
  dispatch(p);
}

// ---- cancelling ---------------------------------------------------------------------------------

OrderBook::CancelResult OrderBook::cancel(OrderId id, bool silent, CancelQuestions* questions, bool confirmSetting,
                                          const std::string& accountText) {
  // Order and OrderSysID are copied under the lock; the questions are then asked with no lock
  // held.
  std::optional<OrderRecord> found;
  std::string systemId;
  {
    std::lock_guard lock(m_orderMutex);
    if (const std::optional<size_t> i = findOrderById(id)) {
      found = m_orders[*i].record;
      systemId = m_orders[*i].systemId;
    }
  }
  if (!found) return CancelResult::NotSent;
  const OrderRecord& r = *found;
  // Automatic cancels (silent or without questions) never ask and never show refusals.
  const bool ask = !silent && questions != nullptr;
  // Such an order has neither a session to name it by ref nor an exchange number.
  if (r.sessionId == 0 && r.orderNumber == 0) {
    if (ask) questions->refuse("委托号或系统号为零, 无法撤单!");
    return CancelResult::Refused;
  }
  if (r.lots - r.filled <= 0) {
    if (ask) questions->refuse("未成交手数为零, 无法撤单!");
    return CancelResult::Refused;
  }
  // An order in a final state or 'f', other than 'c' and 'k', is cancelled again only when the
  // user confirms.
  if ((isFinalOrderState(r.state) || r.state == 'f') && r.state != 'c' && r.state != 'k') {
    // Automatic cancels of such orders are not sent at all.
    if (!ask) return CancelResult::NotSent;
    const std::string text = "委托号: " + std::to_string(r.orderNumber) +
                             "\r\n\r\n该委托单已经撤销或等待撤消\r\n\r\n您希望重复发撤单指令?";
    if (!questions->confirm(kCancelTitle, text, "确认")) return CancelResult::Declined;
  }
  if (confirmSetting && ask) {
    const std::string text = "客户号: " + accountText + "\r\n委托号: " + std::to_string(r.orderNumber);
    if (!questions->confirm(kCancelTitle, text, "撤单")) return CancelResult::Declined;
  }
  const std::optional<int> group = exchangeGroupOf(r.exchange, r.instrument());
  const int status = group ? m_status.status(*group) : 0;
  // In status 5 or 9 the cancel is only marked; releaseWaiting sends it once the group reaches 4
  // or 8. An order of an unknown group has status 0 and goes out at once.
  if (status == kStatusAuctionEnded || status == kStatusSegmentClosed) {
    {
      std::lock_guard lock(m_orderMutex);
      if (const std::optional<size_t> i = findOrderById(id)) {
        m_orders[*i].record.cancelMark = kCancelAtOpen;
        ordersChangedLocked();
      }
    }
    Pending p;
    p.ordersChanged = true;
    dispatch(p);
    return CancelResult::MarkedForOpen;
  }
  return sendCancel(id, r, systemId, ask ? questions : nullptr);
}

OrderBook::CancelResult OrderBook::sendCancel(OrderId id, const OrderRecord& r, const std::string& systemId,
                                              CancelQuestions* questions) {
  OrderRoute* route = m_setup.routes ? m_setup.routes(r.serial) : nullptr;
  if (route == nullptr) {
    if (questions != nullptr) questions->refuse("交易账户未登录, 无法撤单!");
    return CancelResult::NoRoute;
  }
  CThostFtdcInputOrderActionField field{};
  const std::string userId = route->routeUserId();
  setFixedField(field.BrokerID, sizeof field.BrokerID, route->routeBrokerId());
  setFixedField(field.InvestorID, sizeof field.InvestorID, userId);
  setFixedField(field.UserID, sizeof field.UserID, userId);
  char ref[16];
  // The ref is sent back in the form the broker gave it: with the right-aligned flag set by
  // onOrderReturn, 45 becomes "          45".
  if ((r.keyFlags & kOrderRefRightAligned) != 0) {
    std::snprintf(ref, sizeof ref, "%12u", r.orderRef);
  } else {
    std::snprintf(ref, sizeof ref, "%u", r.orderRef);
  }
  setFixedField(field.OrderRef, sizeof field.OrderRef, ref);
  field.FrontID = r.frontId;
  field.SessionID = r.sessionId;
  setFixedField(field.ExchangeID, sizeof field.ExchangeID, brokerExchangeIdOf(r.exchange));
  // The exchange's id names the order too, for an order of an earlier session.
  setFixedField(field.OrderSysID, sizeof field.OrderSysID, systemId);
  field.ActionFlag = '0';
  std::string instrument(r.instrument());
  if ((r.timeFlags & kOrderTas) != 0 && instrument.size() < 9) instrument = instrument.substr(0, 6) + "TAS";
  setFixedField(field.InstrumentID, sizeof field.InstrumentID, instrument);
  const int result = route->cancelOrder(field);
  Pending p;
  p.ordersChanged = true;
  // A non-zero result logs the failure; the list-changed notice goes out on both paths.
  if (result != 0) {
    p.log(kMessageError, true, orderEventText("撤单失败", r, 0, "发送失败(" + std::to_string(result) + ")"));
    dispatch(p);
    return CancelResult::NotSent;
  }
  (void)id;
  dispatch(p);
  return CancelResult::Sent;
}

// ---- order returns ------------------------------------------------------------------------------

std::optional<OrderBook::Mapped> OrderBook::mapInstrument(std::string_view exchangeId, std::string_view instrumentId,
                                                          const char* unknownFormat, Pending& p) const {
  // A missing exchange, lookup or instrument is logged as an error without a beep, except for
  // combination instruments; the message names the id as received, with any "TAS".
  Mapped m;
  m.exchange = systemExchangeOf(exchangeId);
  m.tas = instrumentId.size() == 9 && instrumentId.ends_with("TAS");
  m.instrumentId = std::string(m.tas ? instrumentId.substr(0, 6) : instrumentId);
  std::optional<BookInstrument> found;
  if (m.exchange != 0 && m_setup.instruments) found = m_setup.instruments(m.exchange, m.instrumentId);
  if (!found) {
    if (!isCombination(instrumentId)) {
      char text[160];
      // snprintf cuts the message at 159 characters.
      std::snprintf(text, sizeof text, unknownFormat, std::string(instrumentId).c_str());
      p.log(kMessageError, false, text);
    }
    return std::nullopt;
  }
  m.instrument = *found;
  return m;
}

void OrderBook::onOrderReturn(const BookAccount& account, const CThostFtdcOrderField& order, bool fromQuery) {
  Pending p;
  const std::string_view instrumentId = fixedField(order.InstrumentID, sizeof order.InstrumentID);
  const std::optional<Mapped> mapped = mapInstrument(fixedField(order.ExchangeID, sizeof order.ExchangeID),
                                                     instrumentId, "SfitRtnOrder有误: 合约%s找不到对应的朔衡代码!", p);
  if (!mapped) {
    dispatch(p);
    return;
  }
  // These flags are used only when the return creates a new order; a known order keeps its own
  // flags.
  uint8_t flags = 0;
  if (order.Direction == '1') flags |= kOrderSell;
  if (order.CombOffsetFlag[0] == '1') flags |= kOrderClose;
  if (order.CombOffsetFlag[0] == '3') flags |= kOrderClose | kOrderCloseToday;
  if (order.CombHedgeFlag[0] == '3') flags |= kOrderHedge;
  const char newState = stateOfOrderStatus(order.OrderStatus, order.SequenceNo);
  // The exchange's order number comes from OrderLocalID with its padding removed.
  const int32_t orderNumber = toInt(trimmed(fixedField(order.OrderLocalID, sizeof order.OrderLocalID)));
  const std::string systemId = idText(order.OrderSysID, sizeof order.OrderSysID);
  const std::string_view insertDate = fixedField(order.InsertDate, sizeof order.InsertDate);
  const uint32_t insertTime = timeOf(insertDate, fixedField(order.InsertTime, sizeof order.InsertTime));
  uint32_t cancelTime = timeOf(insertDate, fixedField(order.CancelTime, sizeof order.CancelTime));
  // Example: inserted at 23:58:00 and cancelled at 00:02:00 under the same InsertDate, the cancel
  // time is moved one day on.
  if (cancelTime != 0 && cancelTime < insertTime) cancelTime += 86400;  // cancelled after midnight
  // A live return reaching a final state without a CancelTime is stamped now; a query answer is
  // left at 0.
  if (cancelTime == 0 && !fromQuery && isFinalOrderState(newState)) cancelTime = static_cast<uint32_t>(now());
  const std::string refText(fixedField(order.OrderRef, sizeof order.OrderRef));
  const uint32_t ref = static_cast<uint32_t>(toInt(trimmed(refText)));
  // The same four fields send stored, so a return is matched to the order this terminal sent.
  const OrderKey key{static_cast<uint16_t>(account.serial), ref, order.FrontID, order.SessionID};

  bool stateChanged = false;
  bool newLots = false;
  BookOrder snapshot;
  {
    std::lock_guard lock(m_orderMutex);
    const auto it = m_byRef.find(key);
    if (it != m_byRef.end()) {
      BookOrder& entry = m_orders[it->second];
      OrderRecord& o = entry.record;
      // A late return never lowers an order: duplicates cannot reopen a final order.
      if (!fromQuery && newState != 0 && orderStateRank(newState) < orderStateRank(o.state)) return;
      const int32_t oldNumber = o.orderNumber;
      const char oldState = o.state;
      const int32_t oldFilled = o.filled;
      o.sequenceNo = order.SequenceNo;
      o.orderNumber = orderNumber;
      o.systemNumber = systemNumberOf(systemId);
      entry.systemId = systemId;
      // State 0 keeps the current state; a query answer may lower it, which the check above allows
      // only for queries.
      if (newState != 0) o.state = newState;
      if (insertTime != 0) {
        o.insertTime = insertTime;
        o.sendTime = insertTime;
      }
      // The first cancel time found is kept.
      if (o.cancelTime == 0) o.cancelTime = cancelTime;
      o.lots = order.VolumeTotalOriginal;
      o.filled = order.VolumeTraded;
      o.remaining = order.VolumeTotal;
      // A final order can no longer be cancelled at the open, so its mark is cleared before
      // releaseWaiting sees it.
      if (isFinalOrderState(o.state)) o.cancelMark = 0;
      // The order number moved: the old number's index entry goes, and indexOrder writes both
      // entries at the same position.
      if (oldNumber != o.orderNumber) {
        if (oldNumber != 0) m_byNumber.erase(NumberKey{o.serial, o.exchange, oldNumber});
        indexOrder(it->second);
      }
      stateChanged = o.state != oldState;
      newLots = o.filled != oldFilled;
      ordersChangedLocked();
      snapshot = entry;
      if (stateChanged || newLots) {
        // Confirmation goes out only for an order the exchange has numbered.
        if (o.orderNumber != 0) p.confirmed.push_back(snapshot);
        // Status 'a' returns are not logged; status '5' logs the broker's StatusMsg, any other the
        // state text.
        if (order.OrderStatus != 'a') {
          const std::string tail = order.OrderStatus == '5' ? gbkToUtf8(fixedField(order.StatusMsg, sizeof order.StatusMsg))
                                                            : std::string(orderStateText(o.state));
          p.log(kMessageNormal, false, orderEventText(kEventOrderReturn, o, 0, tail));
        }
      }
    } else {
      // A return with no matching ref (an order from elsewhere, or after a restart) becomes a new
      // order, appended so ids stay ascending.
      BookOrder entry;
      entry.id = m_nextId++;
      OrderRecord& o = entry.record;
      o.exchange = mapped->exchange;
      o.exchange2 = mapped->exchange;
      std::memcpy(o.code, mapped->instrument.code, sizeof o.code);
      o.codeIndex = mapped->instrument.codeIndex;
      o.decimals = mapped->instrument.decimals;
      o.accountSlot = account.slot;
      o.serial = static_cast<uint16_t>(account.serial);
      setFixedField(o.instrumentId, sizeof o.instrumentId, mapped->instrumentId);
      o.flags = flags;
      o.orderNumber = orderNumber;
      o.systemNumber = systemNumberOf(systemId);
      entry.systemId = systemId;
      o.state = newState;
      o.insertTime = insertTime;
      o.sendTime = insertTime;
      o.cancelTime = cancelTime;
      o.price = order.LimitPrice;
      o.lots = order.VolumeTotalOriginal;
      o.filled = order.VolumeTraded;
      o.remaining = order.VolumeTotal;
      o.orderRef = ref;
      o.frontId = order.FrontID;
      o.sessionId = order.SessionID;
      o.sequenceNo = order.SequenceNo;
      if (order.TimeCondition == '1') o.timeFlags |= order.VolumeCondition == '3' ? kOrderFok : kOrderFak;
      if (mapped->tas) o.timeFlags |= kOrderTas;
      // A leading space in OrderRef is remembered so sendCancel sends the ref back right-aligned.
      if (!refText.empty() && refText.front() == ' ') o.keyFlags |= kOrderRefRightAligned;
      m_orders.push_back(entry);
      indexOrder(m_orders.size() - 1);
      ordersChangedLocked();
      stateChanged = true;
      newLots = o.filled != 0;
      snapshot = entry;
    }
  }
  // A zero-lot event goes out only for a live return that changed state, carries a sequence number
  // and brought no new fill lots.
  if (!fromQuery && stateChanged && order.SequenceNo > 0 && !newLots) p.events.emplace_back(snapshot, 0);
  // Fills that came before their order are linked to it now.
  if (snapshot.record.orderNumber != 0) linkFills(snapshot.record, p);
  p.ordersChanged = true;
  dispatch(p);
}

// ---- fill returns -------------------------------------------------------------------------------

void OrderBook::linkFills(const OrderRecord& order, Pending& p) {
  std::lock_guard lock(m_fillMutex);
  const auto it = m_fillsByOrder.find(NumberKey{order.serial, order.exchange, order.orderNumber});
  if (it == m_fillsByOrder.end()) return;
  int32_t done = 0;
  bool changed = false;
  for (size_t i : it->second) {
    TradeRecord& f = m_fills[i].record;
    done += f.lots;
    const int32_t remaining = std::max(0, order.lots - done);
    if (f.orderRemaining != remaining) {
      f.orderRemaining = remaining;
      changed = true;
    }
  }
  if (changed) {
    fillsChangedLocked();
    p.fillsChanged = true;
  }
}

// The fill is stored under the fill lock, its order looked up under the order lock, the remaining
// lots set under the fill lock again, and the notices collected afterwards.
void OrderBook::onTradeReturn(const BookAccount& account, const CThostFtdcTradeField& trade, bool fromQuery) {
  Pending p;
  const std::string_view instrumentId = fixedField(trade.InstrumentID, sizeof trade.InstrumentID);
  const std::optional<Mapped> mapped = mapInstrument(fixedField(trade.ExchangeID, sizeof trade.ExchangeID),
                                                     instrumentId, "SfitRtnTrade: 合约%s找不到对应的朔衡代码!", p);
  if (!mapped) {
    dispatch(p);
    return;
  }
  BookFill fill;
  TradeRecord& f = fill.record;
  f.exchange = mapped->exchange;
  f.exchange2 = mapped->exchange;
  std::memcpy(f.code, mapped->instrument.code, sizeof f.code);
  f.codeIndex = mapped->instrument.codeIndex;
  f.accountSlot = account.slot;
  f.serial = static_cast<uint16_t>(account.serial);
  setFixedField(f.instrumentId, sizeof f.instrumentId, mapped->instrumentId);
  if (trade.Direction == '1') f.flags |= kOrderSell;
  if (trade.OffsetFlag == '3') f.flags |= kOrderClose | kOrderCloseToday;
  if (trade.OffsetFlag == '1' || trade.OffsetFlag == '2' || trade.OffsetFlag == '4') f.flags |= kOrderClose;
  if (trade.HedgeFlag == '3') f.flags |= kOrderHedge;
  f.price = trade.Price;
  f.lots = trade.Volume;
  f.time = timeOf(fixedField(trade.TradeDate, sizeof trade.TradeDate), fixedField(trade.TradeTime, sizeof trade.TradeTime));
  fill.tradeId = idText(trade.TradeID, sizeof trade.TradeID);
  fill.systemId = idText(trade.OrderSysID, sizeof trade.OrderSysID);
  f.tradeNumber = systemNumberOf(fill.tradeId);
  f.systemNumber = systemNumberOf(fill.systemId);
  f.orderNumber = toInt(trimmed(fixedField(trade.OrderLocalID, sizeof trade.OrderLocalID)));
  // -1 stands until an order is found for the fill.
  f.orderRemaining = -1;
  f.tas = mapped->tas ? 1 : 0;
  f.sequenceNo = trade.SequenceNo;
  fill.orderRef = static_cast<uint32_t>(toInt(trimmed(fixedField(trade.OrderRef, sizeof trade.OrderRef))));

  bool appended = false;
  {
    std::lock_guard lock(m_fillMutex);
    // A fill is identified by account, exchange, order number and TradeID.
    const std::string key = fillKey(f.serial, f.exchange, f.orderNumber, fill.tradeId);
    const auto it = m_fillIndex.find(key);
    if (it != m_fillIndex.end()) {
      BookFill& stored = m_fills[it->second];
      // The same fill again (a replayed flow, or the query and the return): stored once.
      if (!fromQuery && f.sequenceNo <= stored.record.sequenceNo) return;
      // A query answer always replaces the stored fill, a live one only with a higher sequence
      // number; the remaining lots already worked out are kept.
      f.orderRemaining = stored.record.orderRemaining;
      stored = fill;
    } else {
      m_fills.push_back(fill);
      m_fillIndex.emplace(key, m_fills.size() - 1);
      m_fillsByOrder[NumberKey{f.serial, f.exchange, f.orderNumber}].push_back(m_fills.size() - 1);
      appended = true;
    }
    fillsChangedLocked();
  }
  p.fillsChanged = true;

  // Then, with the fill lock released, its order.
  std::optional<BookOrder> order;
  {
    std::lock_guard lock(m_orderMutex);
    std::optional<size_t> at;
    const auto it = m_byNumber.find(NumberKey{f.serial, f.exchange, f.orderNumber});
    // A number match counts only when the OrderRef agrees too; otherwise the newest unnumbered
    // order with the same ref, account, exchange and instrument is taken.
    if (it != m_byNumber.end() && m_orders[it->second].record.orderRef == fill.orderRef) at = it->second;
    if (!at) {
      // A fill ahead of its order's first return: the order this terminal sent, not yet confirmed.
      for (size_t i = m_orders.size(); i-- > 0;) {
        const OrderRecord& o = m_orders[i].record;
        if (o.orderNumber == 0 && o.orderRef == fill.orderRef && o.serial == f.serial && o.exchange == f.exchange &&
            o.instrument() == f.instrument()) {
          at = i;
          break;
        }
      }
    }
    if (at) {
      // The order keeps the price of its latest fill.
      m_orders[*at].record.fillPrice = f.price;
      ordersChangedLocked();
      order = m_orders[*at];
    }
  }
  int32_t remaining = -1;
  if (order) {
    // The lots still open follow from the order and all its fills, whichever came first.
    std::lock_guard lock(m_fillMutex);
    int32_t done = 0;
    // The remaining lots are counted through this fill in arrival order, as linkFills does.
    for (size_t i : m_fillsByOrder[NumberKey{f.serial, f.exchange, f.orderNumber}]) {
      done += m_fills[i].record.lots;
      if (m_fills[i].tradeId == fill.tradeId) {
        remaining = std::max(0, order->record.lots - done);
        m_fills[i].record.orderRemaining = remaining;
      }
    }
    f.orderRemaining = remaining;
    fillsChangedLocked();
    p.ordersChanged = true;
  }
  // The listener hears of an order filled in full whenever its remaining lots reach zero, query
  // answers included.
  if (order && remaining == 0) p.fullyFilled.push_back(*order);
  if (!fromQuery && appended) {
    if (order) p.events.emplace_back(*order, static_cast<int>(f.lots));
    // Positions move once per fill: a fill seen before (the query's) is already in them.
    if (order && remaining == 0) {
      // A completed order asks for the account's positions afresh; any other new fill, including
      // one with no order found, moves the positions by itself.
      p.positionQueries.push_back(account.serial);
    } else {
      p.adjustments.push_back(f);
    }
    // Without an order, the log line is built from the fill's own fields, price, lots and number.
    OrderRecord shown = order ? order->record : OrderRecord{};
    if (!order) {
      std::memcpy(static_cast<void*>(&shown), &f, offsetof(TradeRecord, price));  // the common leading fields
      shown.price = f.price;
      shown.lots = f.lots;
      shown.orderNumber = f.orderNumber;
      shown.decimals = mapped->instrument.decimals;
    }
    p.log(kMessageNormal, false, orderEventText(kEventFill, shown, f.lots, orderStateText(shown.state)));
  }
  dispatch(p);
}

// ---- exchange status ----------------------------------------------------------------------------

bool OrderBook::onExchangeStatus(const ExchangeStatusTable::Change& change) {
  // A change the table refuses is neither logged nor released.
  if (!m_status.apply(change, now())) return false;
  Pending p;
  p.log(kMessageExchangeStatus, false, ExchangeStatusTable::logText(change));
  // Release is only signalled to the listener, and only when the new status is 4 or 8 and the
  // group has something waiting.
  if (statusReleasesOrders(change.status) && hasWaiting(change.group)) p.released.push_back(change.group);
  dispatch(p);
  return true;
}

bool OrderBook::onInstrumentStatus(const CThostFtdcInstrumentStatusField& field) {
  const std::optional<ExchangeStatusTable::Change> change = ExchangeStatusTable::changeOf(field, now());
  return change && onExchangeStatus(*change);
}

// Waiting means state 'j', or a cancel-at-open mark on an order not yet final, in that group.
bool OrderBook::hasWaiting(int group) const {
  std::lock_guard lock(m_orderMutex);
  for (const BookOrder& o : m_orders) {
    const OrderRecord& r = o.record;
    if (r.state != 'j' && !(r.cancelMark == kCancelAtOpen && !isFinalOrderState(r.state))) continue;
    if (exchangeGroupOf(r.exchange, r.instrument()) == group) return true;
  }
  return false;
}

int OrderBook::releaseWaiting(int group) {
  // Status checked again: it may have changed since the release was signalled.
  if (!statusReleasesOrders(m_status.status(group))) return 0;
  std::vector<OrderId> toSend;
  std::vector<OrderId> toCancel;
  {
    std::lock_guard lock(m_orderMutex);
    for (BookOrder& o : m_orders) {
      OrderRecord& r = o.record;
      const bool waiting = r.state == 'j';
      const bool cancelAtOpen = r.cancelMark == kCancelAtOpen && !isFinalOrderState(r.state);
      if (!waiting && !cancelAtOpen) continue;
      if (exchangeGroupOf(r.exchange, r.instrument()) != group) continue;
      // Ids are collected under the lock and sent after it is released, since send and cancel take
      // the lock themselves.
      if (waiting) toSend.push_back(o.id);
      if (cancelAtOpen) {
        // Cleared before the cancel goes: a second release cannot send it again.
        r.cancelMark = 0;
        toCancel.push_back(o.id);
        ordersChangedLocked();
      }
    }
  }
  int sent = 0;
  for (OrderId id : toSend) sent += send(id) ? 1 : 0;
  // A silent cancel with no questions; should the group's status meanwhile fall back to 5 or 9,
  // cancel marks it again instead of sending.
  for (OrderId id : toCancel) sent += cancel(id, true, nullptr, false) == CancelResult::Sent ? 1 : 0;
  return sent;
}

// ---- the one-second timer -----------------------------------------------------------------------

void OrderBook::watch() {
  const int64_t t = now();
  Pending p;
  {
    std::lock_guard lock(m_orderMutex);
    for (BookOrder& o : m_orders) {
      OrderRecord& r = o.record;
      // Only sent orders still without an order number, once more than kConfirmSeconds have passed
      // since sendTime.
      if (r.state != 'g' || r.orderNumber != 0 || t - static_cast<int64_t>(r.sendTime) <= kConfirmSeconds) continue;
      // Reported once and kept: it may still reach the exchange, so it is never sent again.
      r.state = 'U';
      ordersChangedLocked();
      p.log(kMessageError, true, orderEventText("委托超过10秒未确认", r, 0, orderStateText(r.state)));
      p.ordersChanged = true;
    }
  }
  dispatch(p);
  // Waiting orders and marked cancels go out here each second for every group whose status allows
  // them.
  for (int group = 0; group < kExchangeGroups; ++group) {
    if (statusReleasesOrders(m_status.status(group)) && hasWaiting(group)) releaseWaiting(group);
  }
}

// ---- reading ------------------------------------------------------------------------------------

std::vector<BookOrder> OrderBook::orders() const {
  // Copies, so callers read without holding the lock.
  std::lock_guard lock(m_orderMutex);
  return m_orders;
}
std::vector<BookFill> OrderBook::fills() const {
  std::lock_guard lock(m_fillMutex);
  return m_fills;
}
std::optional<BookOrder> OrderBook::order(OrderId id) const {
  std::lock_guard lock(m_orderMutex);
  const std::optional<size_t> i = findOrderById(id);
  return i ? std::optional<BookOrder>(m_orders[*i]) : std::nullopt;
}
size_t OrderBook::orderCount() const {
  std::lock_guard lock(m_orderMutex);
  return m_orders.size();
}
size_t OrderBook::fillCount() const {
  std::lock_guard lock(m_fillMutex);
  return m_fills.size();
}

bool OrderBook::listLocksFree() const {
  bool free = false;
  // try_lock on a mutex the calling thread holds is undefined: ask from a thread of its own.
  std::thread probe([&] {
    bool orders = false;
    if (m_orderMutex.try_lock()) {
      orders = true;
      m_orderMutex.unlock();
    }
    bool fills = false;
    if (m_fillMutex.try_lock()) {
      fills = true;
      m_fillMutex.unlock();
    }
    free = orders && fills;
  });
  // The result may be out of date as soon as it is returned.
  probe.join();
  return free;
}

// ---- day files ----------------------------------------------------------------------------------

void OrderBook::setDayFolder(const std::filesystem::path& folder, int tradingDay) {
  m_folder = folder;
  m_tradingDay = tradingDay;
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  auto pathOf = [&](std::string_view suffix) {
    // An empty folder gives empty paths for all four writers.
    return folder.empty() ? std::filesystem::path() : dayFilePath(folder, tradingDay, suffix);
  };
  m_orderFile.setFile(pathOf(kOrderFileSuffix));
  m_orderSideFile.setFile(pathOf(kOrderSideSuffix));
  m_fillFile.setFile(pathOf(kFillFileSuffix));
  m_fillSideFile.setFile(pathOf(kFillSideSuffix));
}

namespace {

// The day file's bytes: the records of the list, one after the other.
template <class Entry>
DayFileWriter::Snapshot recordsSnapshot(const std::vector<Entry>& entries, uint64_t version) {
  // Records are copied byte for byte, so a file is its record count times the record size.
  constexpr size_t kSize = sizeof(Entry::record);
  DayFileWriter::Snapshot s;
  s.version = version;
  s.bytes.resize(entries.size() * kSize);
  for (size_t i = 0; i < entries.size(); ++i) std::memcpy(s.bytes.data() + i * kSize, &entries[i].record, kSize);
  return s;
}

}  // namespace

DayFileWriter::Snapshot OrderBook::orderSnapshot() const {
  std::lock_guard lock(m_orderMutex);
  return recordsSnapshot(m_orders, m_ordersVersion);
}

DayFileWriter::Snapshot OrderBook::orderSideSnapshot() const {
  std::lock_guard lock(m_orderMutex);
  DayFileWriter::Snapshot s;
  s.version = m_ordersVersion;
  // Zero-filled, so an empty id is all zero bytes.
  s.bytes.assign(m_orders.size() * kOrderSideRecord, '\0');
  for (size_t i = 0; i < m_orders.size(); ++i) {
    char* at = s.bytes.data() + i * kOrderSideRecord;
    const uint32_t number = m_orders[i].record.systemNumber;
    std::memcpy(at, &number, 4);
    setId(at + 4, m_orders[i].systemId);
  }
  return s;
}

DayFileWriter::Snapshot OrderBook::fillSnapshot() const {
  std::lock_guard lock(m_fillMutex);
  return recordsSnapshot(m_fills, m_fillsVersion);
}

DayFileWriter::Snapshot OrderBook::fillSideSnapshot() const {
  std::lock_guard lock(m_fillMutex);
  DayFileWriter::Snapshot s;
  s.version = m_fillsVersion;
  s.bytes.assign(m_fills.size() * kFillSideRecord, '\0');
  for (size_t i = 0; i < m_fills.size(); ++i) {
    char* at = s.bytes.data() + i * kFillSideRecord;
    const uint32_t number = m_fills[i].record.tradeNumber;
    std::memcpy(at, &number, 4);
    setId(at + 4, m_fills[i].tradeId);
    setId(at + 4 + kIdWidth, m_fills[i].systemId);
  }
  return s;
}

bool OrderBook::writeOrderFilesNow() {
  // The side file first: should the process stop between the two, the order file still matches
  // its older side file or is found not to and the ids fall back to the numbers.
  const bool side = m_orderSideFile.saveNow([this] { return orderSideSnapshot(); }, true);
  const bool main = m_orderFile.saveNow([this] { return orderSnapshot(); }, true);
  return side && main;
}

std::string OrderBook::checkOrderRecord(std::string_view bytes, int tradingDay) {
  // Only the record at the start of the given bytes is checked.
  const OrderRecord r = *recordAt<OrderRecord>(bytes, 0);
  if (!isKnownOrderState(r.state)) return " 状态码未知";
  if (!dayTimeFits(r.sendTime, tradingDay) || !dayTimeFits(r.insertTime, tradingDay) ||
      !dayTimeFits(r.cancelTime, tradingDay)) {
    return " 不是本交易日的委托";
  }
  return {};
}

std::string OrderBook::checkFillRecord(std::string_view bytes, int tradingDay) {
  const TradeRecord r = *recordAt<TradeRecord>(bytes, 0);
  if (!dayTimeFits(r.time, tradingDay)) return " 不是本交易日的成交";
  return {};
}

// Example: for a Monday trading day, a Friday night-session time lies three days before its start
// and fits; a time 0 and an invalid day always fit.
bool OrderBook::dayTimeFits(uint32_t time, int tradingDay) {
  if (time == 0) return true;
  const int64_t dayStart = chinaDayStart(tradingDay);
  if (dayStart < 0) return true;
  // A trading day's night session lies on an earlier calendar day (after a weekend three days
  // earlier); a week back covers every holiday without taking yesterday's file for today's.
  return static_cast<int64_t>(time) >= dayStart - 7 * 86400 && static_cast<int64_t>(time) < dayStart + 86400;
}

// Files that were set aside or unreadable are logged and make the result false; a loaded list
// replaces the one in memory, and an empty folder loads nothing and returns true.
bool OrderBook::loadDayFiles() {
  if (m_folder.empty()) return true;
  Pending p;
  bool ok = true;
  const int day = m_tradingDay;
  const DayFileLoad orders = loadDayFile(
      dayFilePath(m_folder, day, kOrderFileSuffix), sizeof(OrderRecord),
      [day](std::string_view record, size_t) { return checkOrderRecord(record, day); });
  const DayFileLoad fills = loadDayFile(
      dayFilePath(m_folder, day, kFillFileSuffix), sizeof(TradeRecord),
      [day](std::string_view record, size_t) { return checkFillRecord(record, day); });
  for (const DayFileLoad* load : {&orders, &fills}) {
    if (load->status == DayFileLoad::Status::SetAside || load->status == DayFileLoad::Status::Unreadable) {
      p.log(kMessageError, true, load->notice);
      ok = false;
    }
  }

  if (orders.status == DayFileLoad::Status::Loaded) {
    std::vector<BookOrder> loaded;
    const std::vector<OrderRecord> records = dayRecordsOf<OrderRecord>(orders.bytes);
    // The side file is used only when its size is exactly the record count times 25.
    const std::optional<std::string> side = readWholeFileIfSized(dayFilePath(m_folder, day, kOrderSideSuffix),
                                                                 records.size() * kOrderSideRecord);
    for (size_t i = 0; i < records.size(); ++i) {
      BookOrder o;
      o.record = records[i];
      o.systemId = numberText(records[i].systemNumber);
      loaded.push_back(std::move(o));
    }
    // Full ids are taken from the side file only when every number in it matches its main record;
    // otherwise the ids stay the number text.
    if (side && sideMatches(*side, kOrderSideRecord, [&](size_t i) { return records[i].systemNumber; })) {
      for (size_t i = 0; i < records.size(); ++i)
        loaded[i].systemId = std::string(fixedField(side->data() + i * kOrderSideRecord + 4, kIdWidth));
    }
    std::lock_guard lock(m_orderMutex);
    // Fresh ids in file order, continuing m_nextId, keep the list sorted as findOrderById
    // requires.
    for (BookOrder& o : loaded) o.id = m_nextId++;
    m_orders = std::move(loaded);
    reindexOrders();
    ordersChangedLocked();
  }
  if (fills.status == DayFileLoad::Status::Loaded) {
    std::vector<BookFill> loaded;
    const std::vector<TradeRecord> records = dayRecordsOf<TradeRecord>(fills.bytes);
    const std::optional<std::string> side = readWholeFileIfSized(dayFilePath(m_folder, day, kFillSideSuffix),
                                                                 records.size() * kFillSideRecord);
    for (const TradeRecord& r : records) {
      BookFill f;
      f.record = r;
      f.tradeId = numberText(r.tradeNumber);
      f.systemId = numberText(r.systemNumber);
      loaded.push_back(std::move(f));
    }
    // The same check on the trade numbers before the TradeID and OrderSysID are taken from the
    // fill side file.
    if (side && sideMatches(*side, kFillSideRecord, [&](size_t i) { return records[i].tradeNumber; })) {
      for (size_t i = 0; i < records.size(); ++i) {
        loaded[i].tradeId = std::string(fixedField(side->data() + i * kFillSideRecord + 4, kIdWidth));
        loaded[i].systemId = std::string(fixedField(side->data() + i * kFillSideRecord + 4 + kIdWidth, kIdWidth));
      }
    }
    std::lock_guard lock(m_fillMutex);
    m_fills = std::move(loaded);
    m_fillIndex.clear();
    m_fillsByOrder.clear();
    // The fill indexes are rebuilt so later returns find the loaded fills as duplicates.
    for (size_t i = 0; i < m_fills.size(); ++i) {
      const TradeRecord& r = m_fills[i].record;
      m_fillIndex.emplace(fillKey(r.serial, r.exchange, r.orderNumber, m_fills[i].tradeId), i);
      m_fillsByOrder[NumberKey{r.serial, r.exchange, r.orderNumber}].push_back(i);
    }
    fillsChangedLocked();
  }
  p.ordersChanged = orders.status == DayFileLoad::Status::Loaded;
  p.fillsChanged = fills.status == DayFileLoad::Status::Loaded;
  dispatch(p);
  return ok;
}

std::optional<std::string> OrderBook::readWholeFileIfSized(const std::filesystem::path& file, size_t size) {
  std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// Only the leading 4-byte number of each side record is compared; the caller has already checked
// the size.
bool OrderBook::sideMatches(std::string_view side, size_t recordSize, const std::function<uint32_t(size_t)>& numberAt) {
  for (size_t i = 0; i * recordSize < side.size(); ++i) {
    uint32_t number = 0;
    std::memcpy(&number, side.data() + i * recordSize, 4);
    if (number != numberAt(i)) return false;
  }
  return true;
}

// Side file before main file for each list, as in writeOrderFilesNow; every file is tried even
// after a failure, and any failure makes the result false.
bool OrderBook::flushDayFiles() {
  bool ok = m_orderSideFile.flush([this] { return orderSideSnapshot(); });
  ok = m_orderFile.flush([this] { return orderSnapshot(); }) && ok;
  ok = m_fillSideFile.flush([this] { return fillSideSnapshot(); }) && ok;
  ok = m_fillFile.flush([this] { return fillSnapshot(); }) && ok;
  return ok;
}

bool OrderBook::saveDayFiles() {
  // The same order as flushDayFiles, each call given true as well.
  bool ok = m_orderSideFile.flush([this] { return orderSideSnapshot(); }, true);
  ok = m_orderFile.flush([this] { return orderSnapshot(); }, true) && ok;
  ok = m_fillSideFile.flush([this] { return fillSideSnapshot(); }, true) && ok;
  ok = m_fillFile.flush([this] { return fillSnapshot(); }, true) && ok;
  return ok;
}

}  // namespace qz
