#include "market/quote_store.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/diag_log.h"
#include "quote/packets.h"

namespace qz {

namespace {

constexpr size_t kItemsOffset = 6;
constexpr size_t kItemHeader = 8;
constexpr size_t kBigOrderBlock = sizeof(BigOrderStats);

constexpr uint8_t kItemFull = 0x01;
constexpr uint8_t kItemUp = 0x02;
constexpr uint8_t kItemDown = 0x04;
constexpr uint8_t kItemTradeSides = 0x30;  // 0x10 inner, 0x20 outer: the change flags' values
constexpr uint8_t kItemBigSell = 0x40;
constexpr uint8_t kItemBigBuy = 0x80;

// The word each mask bit sets (-1: none), so the value walk has no branch per bit. Securities:
// bits 1..26 set W5..W30, bit 31 W1, and bits 27..29 W2..W4 in full snapshots only.
constexpr auto kSecuritiesTarget = [] {
  std::array<std::array<int8_t, 32>, 2> t{};
  for (int full = 0; full < 2; ++full) {
    for (int b = 0; b < 32; ++b) {
      int8_t w = -1;
      if (b >= 1 && b <= 26) w = static_cast<int8_t>(b + 4);
      else if (b >= 27 && b <= 29 && full) w = static_cast<int8_t>(b - 25);
      else if (b == 31) w = 1;
      t[static_cast<size_t>(full)][static_cast<size_t>(b)] = w;
    }
  }
  return t;
}();
// Futures: bit 0 the entry's reference value (-2), bits 1..26 W5..W30, 27..30 W2, W3, W4, W31,
// bit 31 W1.
constexpr auto kFuturesTarget = [] {
  std::array<int8_t, 32> t{};
  for (int b = 0; b < 32; ++b) {
    int8_t w = -2;
    if (b >= 1 && b <= 26) w = static_cast<int8_t>(b + 4);
    else if (b >= 27 && b <= 29) w = static_cast<int8_t>(b - 25);
    else if (b == 30) w = 31;
    else if (b == 31) w = 1;
    t[static_cast<size_t>(b)] = w;
  }
  return t;
}();

// Types 0..4: the value a trade must exceed, in ten-thousands of yuan.
constexpr float kBigOrderThreshold[5] = {50.0f, 100.0f, 200.0f, 300.0f, 500.0f};

// Number of set bits by bytes: without a hardware popcount in the baseline target, the
// library call costs more than the table.
constexpr auto kBitsInByte = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(i)));
  return t;
}();
inline size_t maskValues(uint32_t mask) {
  return size_t{kBitsInByte[mask & 0xFF]} + kBitsInByte[(mask >> 8) & 0xFF] + kBitsInByte[(mask >> 16) & 0xFF] +
         kBitsInByte[mask >> 24];
}

inline uint32_t u32At(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint16_t u16At(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The up/down test of an incremental item on the change flags.
inline uint16_t upDown(uint16_t flags, int32_t oldLast, int32_t newLast) {
  if (oldLast == 0 || newLast == 0) return flags & ~(ChangeFlags::kUp | ChangeFlags::kDown);
  if (newLast > oldLast) return (flags | ChangeFlags::kUp) & ~ChangeFlags::kDown;
  if (newLast < oldLast) return (flags | ChangeFlags::kDown) & ~ChangeFlags::kUp;
  return flags;
}

inline uint16_t fullSnapshotDirection(uint8_t itemFlags) {
  return (itemFlags & kItemUp) ? ChangeFlags::kUp : (itemFlags & kItemDown) ? ChangeFlags::kDown : 0;
}

// Adds two 32-bit words as the server's counters do: wrapping, never undefined.
inline int32_t wrapAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<int64_t>(b)));
}

}  // namespace

QuoteStore::QuoteStore(CodeTables& tables, IndexBar& indexBar, QuoteStoreHost& host)
    : m_tables(tables), m_indexBar(indexBar), m_host(host) {}

// The tables as one push packet sees them, taken once per packet so an item costs no lookups.
// Nothing in a packet changes the tables' sizes.
struct QuoteStore::PushTarget {
  // How the values of one field mask are placed: the quote word each value in turn goes to (-1
  // none, -2 the futures entry's reference value). The items of a packet share a few masks, so
  // the plan of the last mask of each kind is kept: an item then costs no walk over its bits.
  struct MaskPlan {
    uint32_t mask = 0;
    uint32_t count = 0;
    std::array<int8_t, 32> target{};
  };
  MaskPlan securitiesIncremental;
  MaskPlan securitiesFull;
  MaskPlan futuresPlan;

  QuoteRecord* securities = nullptr;
  uint32_t count1x = 0;
  uint32_t count2x = 0;
  QhQuoteRecord* futures = nullptr;
  CodeEntry* futuresEntries = nullptr;
  const CodeEntryExt* futuresExts = nullptr;
  uint32_t futuresCount = 0;
};

namespace {

// The plan of `mask` by the word each bit sets; kept when it is the mask the plan was made for.
inline const QuoteStore::PushTarget::MaskPlan& planOf(QuoteStore::PushTarget::MaskPlan& plan, uint32_t mask,
                                                     const std::array<int8_t, 32>& targets) {
  if (plan.mask == mask) return plan;
  plan.mask = mask;
  plan.count = 0;
  for (uint32_t bits = mask; bits != 0; bits &= bits - 1)
    plan.target[plan.count++] = targets[static_cast<size_t>(std::countr_zero(bits))];
  return plan;
}

// The bytes an item takes, from its header alone (`securities` for the securities section).
inline size_t itemSize(const unsigned char* p, bool securities) {
  size_t size = kItemHeader + 4 * maskValues(u32At(p + 4));
  if (securities && (p[0] & kItemFull))
    size += ((p[0] & kItemBigSell) ? kBigOrderBlock : 0) + ((p[0] & kItemBigBuy) ? kBigOrderBlock : 0);
  return size;
}

// Asks for the memory of every record the packet's items name before any of them is applied:
// the items of a push name records all over the tables, and waiting for each in turn costs far
// more than the walk over the item headers. Only the headers are read; the checks come later.
void prefetchRecords(const QuoteStore::PushTarget& t, const unsigned char* p, size_t length, uint32_t securitiesItems,
                     uint32_t futuresItems) {
  size_t pos = kItemsOffset;
  const uint32_t items = securitiesItems + futuresItems;
  for (uint32_t k = 0; k < items && pos + kItemHeader <= length; ++k) {
    const unsigned char* item = p + pos;
    const bool securities = k < securitiesItems;
    const uint8_t market = item[1];
    const uint16_t index = u16At(item + 2);
    const char* record = nullptr;
    if (securities) {
      const bool first = (market >> 4) == 1;
      if (index < (first ? t.count1x : t.count2x))
        record = reinterpret_cast<const char*>(t.securities + (first ? index : t.count1x + index));
    } else if (index < t.futuresCount) {
      record = reinterpret_cast<const char*>(t.futures + index);
      __builtin_prefetch(&t.futuresExts[index].marketFlags);
    }
    if (record) {
      // Incremental items touch the first two cache lines a record spans.
      __builtin_prefetch(record, 1);
      __builtin_prefetch(record + 64, 1);
    }
    pos += itemSize(item, securities);
  }
}

}  // namespace

bool QuoteStore::OnPush(std::string_view packet) {
  if (packet.size() < kItemsOffset) {
    diagLog().error("quote push rejected: shorter than its counts");
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(packet.data());
  const uint16_t securitiesItems = u16At(p + 2);
  const uint16_t futuresItems = u16At(p + 4);
  SecuritiesTable& securities = m_tables.securities();
  FuturesTable& futures = m_tables.futures();
  PushTarget target;
  target.securities = securities.quotes().data();
  target.count1x = securities.count1x();
  target.count2x = securities.count2x();
  target.futuresCount = static_cast<uint32_t>(futures.size());
  if (target.futuresCount != 0) {
    target.futures = futures.quote(0);
    target.futuresEntries = futures.entry(0);
    target.futuresExts = futures.ext(0);
  }
  prefetchRecords(target, p, packet.size(), securitiesItems, futuresItems);
  size_t pos = kItemsOffset;
  for (uint32_t k = 0; k < securitiesItems; ++k) {
    const size_t used = applySecurities(target, p + pos, packet.size() - pos);
    if (used == 0) {
      diagLog().error("quote push rejected: securities item " + std::to_string(k) + " is malformed");
      return false;
    }
    pos += used;
  }
  for (uint32_t k = 0; k < futuresItems; ++k) {
    const size_t used = applyFutures(target, p + pos, packet.size() - pos);
    if (used == 0) {
      diagLog().error("quote push rejected: futures item " + std::to_string(k) + " is malformed");
      return false;
    }
    pos += used;
  }
  m_host.pushApplied();
  m_generation = m_generation == 0xFFFF ? 1 : static_cast<uint16_t>(m_generation + 1);
  return true;
}

size_t QuoteStore::applySecurities(PushTarget& t, const unsigned char* p, size_t avail) {
  if (avail < kItemHeader) return 0;
  const uint8_t itemFlags = p[0];
  const uint8_t market = p[1];
  const uint16_t index = u16At(p + 2);
  const uint32_t mask = u32At(p + 4);
  const bool full = itemFlags & kItemFull;
  const PushTarget::MaskPlan& plan =
      full ? planOf(t.securitiesFull, mask, kSecuritiesTarget[1]) : planOf(t.securitiesIncremental, mask, kSecuritiesTarget[0]);
  const size_t size = itemSize(p, true);
  if (size > avail || market >= 0x30) return 0;
  uint32_t row;
  if ((market >> 4) == 1) {
    if (index >= t.count1x) return 0;
    row = index;
  } else {
    if (index >= t.count2x) return 0;
    row = t.count1x + index;
  }
  QuoteRecord& q = t.securities[row];
  const int32_t old1 = q.w[1], old8 = q.w[8], old9 = q.w[9], old10 = q.w[10], old11 = q.w[11], old17 = q.w[17];
  if (full) {
    for (int w = 1; w < QuoteRecord::kWords; ++w) q.w[w] = 0;
  }
  const unsigned char* v = p + kItemHeader;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const int target = plan.target[i];
    if (target >= 0) q.w[target] = static_cast<int32_t>(u32At(v + 4 * i));
  }
  v += 4 * size_t{plan.count};
  if (q.generation() == m_generation && q.w[1] == old1) return size;
  uint16_t flags = q.flags();
  if (full) {
    flags = fullSnapshotDirection(itemFlags);
    if (q.w[9] != old9) flags |= ChangeFlags::kTrade;
    flags |= itemFlags & kItemTradeSides;
    if (itemFlags & kItemBigSell) {
      std::memcpy(static_cast<void*>(&q.bigSell), v, kBigOrderBlock);
      v += kBigOrderBlock;
    }
    if (itemFlags & kItemBigBuy) std::memcpy(static_cast<void*>(&q.bigBuy), v, kBigOrderBlock);
    q.w[0] = quoteStamp(m_generation, flags);
    return size;
  }

  flags &= ~ChangeFlags::kTrade;
  const int64_t volume = int64_t{q.w[9]} - old9;
  if (volume == 0) {
    q.w[0] = quoteStamp(m_generation, flags);
    return size;
  }
  flags |= ChangeFlags::kTrade;
  const int32_t last = q.w[8];
  flags = upDown(flags, old8, last);
  flags &= ~(ChangeFlags::kInner | ChangeFlags::kOuter);
  q.w[4] = static_cast<int32_t>(volume);
  // The split by the best prices before the trade; an odd lot of a split goes to the outer side.
  if (old11 == old17 || (last > old11 && last < old17)) {
    q.w[3] = wrapAdd(q.w[3], volume / 2);
    q.w[2] = wrapAdd(q.w[2], volume - volume / 2);
  } else if (last >= old17 && old17 != 0) {
    q.w[2] = wrapAdd(q.w[2], volume);
    flags |= ChangeFlags::kOuter;
  } else {
    q.w[3] = wrapAdd(q.w[3], volume);
    flags |= ChangeFlags::kInner;
  }
  q.w[0] = quoteStamp(m_generation, flags);

  if ((flags & (ChangeFlags::kInner | ChangeFlags::kOuter)) && m_bigOrderType >= 0 && m_bigOrderType < kBigOrderTypes &&
      volume > 100) {
    float amount = 0.0f;
    bool big = false;
    if (m_bigOrderType == 5) {
      big = volume >= 500;
      amount = static_cast<float>(int64_t{q.w[10]} - old10);
    } else {
      // In double: price times volume overflows 32 bits.
      amount = static_cast<float>(static_cast<double>(last) * static_cast<double>(volume) * 0.00001);
      big = amount > kBigOrderThreshold[m_bigOrderType];
    }
    if (big) {
      BigOrderStats s = (flags & ChangeFlags::kOuter) ? q.bigBuy : q.bigSell;
      s.count = static_cast<uint16_t>(s.count + 1);
      s.amount += amount;
      s.volume += static_cast<float>(volume);
      ((flags & ChangeFlags::kOuter) ? q.bigBuy : q.bigSell) = s;
    }
  }
  return size;
}

size_t QuoteStore::applyFutures(PushTarget& t, const unsigned char* p, size_t avail) {
  if (avail < kItemHeader) return 0;
  const uint8_t itemFlags = p[0];
  const uint8_t market = p[1];
  const uint16_t index = u16At(p + 2);
  const uint32_t mask = u32At(p + 4);
  const PushTarget::MaskPlan& plan = planOf(t.futuresPlan, mask, kFuturesTarget);
  const size_t size = itemSize(p, false);
  if (size > avail || market < 0x30 || index >= t.futuresCount) return 0;
  const bool full = itemFlags & kItemFull;
  QhQuoteRecord& q = t.futures[index];
  CodeEntry& entry = t.futuresEntries[index];
  const int32_t old1 = q.w[1], old8 = q.w[8], old9 = q.w[9];
  if (full) {
    for (int w = 1; w < QhQuoteRecord::kWords; ++w) q.w[w] = 0;
    entry.previousClose = 0;
  }
  const unsigned char* v = p + kItemHeader;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const int target = plan.target[i];
    const auto value = static_cast<int32_t>(u32At(v + 4 * i));
    if (target >= 0) q.w[target] = value;
    else entry.previousClose = value;
  }
  // The last trade's volume and open-interest change belong to this push only.
  if (!(mask & (1u << 29))) q.w[4] = 0;
  if (!(mask & (1u << 30))) q.w[31] = 0;
  if (mask == 0) return size;
  if (q.generation() == m_generation && q.w[1] == old1) return size;
  uint16_t flags;
  if (full) {
    flags = fullSnapshotDirection(itemFlags);
  } else {
    flags = static_cast<uint16_t>(q.flags() & ~ChangeFlags::kTrade);
    flags = upDown(flags, old8, q.w[8]);
  }
  const CodeEntryExt& x = t.futuresExts[index];
  if (x.marketFlags & MarketFlags::kPriceOnly) {
    if (q.w[8] != old8) flags |= ChangeFlags::kTrade;
  } else {
    if (q.w[9] != old9) {
      flags |= ChangeFlags::kTrade;
      if (m_tradeTrigger && old9 != 0 && q.w[9] != 0 && market < 0x40) m_tradeTrigger(CodeRef::of(entry.key, index));
    }
    flags = static_cast<uint16_t>((flags & ~(ChangeFlags::kInner | ChangeFlags::kOuter)) | (itemFlags & kItemTradeSides));
  }
  q.w[0] = quoteStamp(m_generation, flags);
  return size;
}

// ---- Subscription ------------------------------------------------------------------------------

std::optional<WireInstrument> QuoteStore::wireOf(CodeRef ref) const {
  if (!m_tables.resolve(ref)) return std::nullopt;
  if (ref.key.isFutures()) return WireInstrument::fromFuturesIndex(ref.key.market, ref.index);
  WireInstrument w;
  std::memcpy(static_cast<void*>(&w), &ref.key, sizeof w);
  return w;
}

void QuoteStore::Subscribe(int kind) {
  if (kind == 1) {
    if (m_watchSource) {
      std::vector<CodeRef> fresh = m_watchSource();
      {
        std::lock_guard lock(m_watchMutex);
        m_watchList.clear();
      }
      for (const CodeRef& r : fresh) AddToWatchList(r);
    }
    m_indexBar.resolve(m_tables, false);
    m_indexBar.resolve(m_tables, true);
  }
  uint8_t mask = 0;
  if (kind != 2) {
    for (int i = 0; i < IndexBar::kSlots; ++i)
      if (m_indexBar.differsFromInitial(i)) mask |= static_cast<uint8_t>(1u << i);
  }
  sendSubscription(mask, true);
}

void QuoteStore::assignIndexBarSlots(uint8_t mask, const CodeRef (&refs)[IndexBar::kSlots]) {
  for (int i = 0; i < IndexBar::kSlots; ++i)
    if (mask & (1u << i)) m_indexBar.setCurrent(i, refs[i]);
  sendSubscription(mask & 0x07, false);
}

void QuoteStore::sendSubscription(uint8_t mask, bool withWatchList) {
  std::vector<WireInstrument> slots;
  uint8_t sentMask = 0;
  for (int i = 0; i < IndexBar::kSlots; ++i) {
    if (!(mask & (1u << i))) continue;
    // A slot whose instrument is not in the tables cannot be named on the wire.
    if (auto w = wireOf(m_indexBar.slot(i).current)) {
      slots.push_back(*w);
      sentMask |= static_cast<uint8_t>(1u << i);
    }
  }
  std::vector<WireInstrument> watch;
  if (withWatchList) {
    std::vector<CodeRef> refs = watchList();
    // An option brings its underlying contract, resolved here on the UI thread.
    const size_t n = refs.size();
    for (size_t k = 0; k < n; ++k) {
      CodeRef r = refs[k];
      if (!r.key.isFutures() || !m_tables.resolve(r)) continue;
      if (auto u = m_tables.futures().underlyingOf(r.index)) {
        const CodeRef ur = CodeRef::of(m_tables.futures().entry(*u)->key, *u);
        bool present = false;
        for (const CodeRef& e : refs) present = present || e.key == ur.key;
        if (!present) refs.push_back(ur);
      }
    }
    bool dropped = m_watchListOverflow.exchange(false);
    for (const CodeRef& r : refs) {
      if (watch.size() >= kMaxWatchList) {
        dropped = true;  // underlyings brought by options beyond what the count byte holds
        break;
      }
      if (auto w = wireOf(r)) watch.push_back(*w);
    }
    if (dropped) m_host.watchListFull();
  }
  if (slots.empty() && watch.empty()) return;
  std::string packet = buildPushSubscription(sentMask, slots, watch);
  if (packet.empty()) {
    diagLog().error("push subscription not sent: it does not fit its count fields");
    return;
  }
  m_host.sendRequest(std::move(packet));
  m_host.indexBarChanged();
}

bool QuoteStore::AddToWatchList(const CodeRef& ref) {
  std::lock_guard lock(m_watchMutex);
  for (const CodeRef& r : m_watchList)
    if (r.key == ref.key) return true;
  if (m_watchList.size() >= kMaxWatchList) {
    diagLog().error("watch list full: an instrument was not added");
    m_watchListOverflow = true;
    return false;
  }
  m_watchList.push_back(ref);
  return true;
}

std::vector<CodeRef> QuoteStore::watchList() const {
  std::lock_guard lock(m_watchMutex);
  return m_watchList;
}

// ---- Big orders --------------------------------------------------------------------------------

void QuoteStore::SetBigOrderType(int type) {
  if (type < 0 || type >= kBigOrderTypes || type == m_bigOrderType) return;
  m_bigOrderType = type;
  m_host.sendRaw(buildBigOrderTypeRequest(m_host.nextSerial(), static_cast<uint8_t>(type)));
  for (QuoteRecord& q : m_tables.securities().quotes()) {
    q.bigSell = BigOrderStats{};
    q.bigBuy = BigOrderStats{};
  }
  m_host.bigOrderTypeChanged();
}

}  // namespace qz
