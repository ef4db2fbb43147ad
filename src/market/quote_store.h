#pragma once
// The real-time quote store: applies the server's pushes (0x0500) to the quote records of both
// code tables, keeps the update generation, the big-order type and its statistics, the watch
// list, and sends the push subscription (0x0340). Runs on the UI thread; only the watch list is
// shared with trading threads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/code_records.h"
#include "market/code_tables.h"
#include "market/index_bar.h"
#include "market/quote_record.h"
#include "quote/packets.h"

namespace qz {

// What the store needs of the frame.
class QuoteStoreHost {
 public:
  virtual ~QuoteStoreHost() = default;
  // SendRequest without a view; false when nothing went out.
  virtual bool sendRequest(std::string packet) = 0;
  virtual bool sendRaw(std::string packet) = 0;
  virtual uint16_t nextSerial() = 0;
  // After every push packet: redraw the index-bar panes, message 1152 to every page, alert
  // checks, the trading window.
  virtual void pushApplied() = 0;
  // After a subscription went out: redraw the index-bar panes.
  virtual void indexBarChanged() = 0;
  // After a big-order type change: message 1150 to every page.
  virtual void bigOrderTypeChanged() = 0;
  // The watch list could not hold every instrument it was given: some go without pushes, and
  // the user must be told. Called on the UI thread, with the subscription.
  virtual void watchListFull() {}
};

// What the user is told when the watch list is full.
inline constexpr const char* kWatchListFullText = "行情监视列表已满(最多252个合约)，其余合约收不到实时行情。";

// Big-order types 0..4 count a trade worth more than these many ten-thousands of yuan; type 5
// a trade of at least 500 lots.
constexpr int kBigOrderTypes = 6;
constexpr int kInitialBigOrderType = 1;
// The subscription's byte 9 holds the watch-list count + 3.
constexpr size_t kMaxWatchList = kMaxPushWatchList;

class QuoteStore {
 public:
  QuoteStore(CodeTables& tables, IndexBar& indexBar, QuoteStoreHost& host);

  // Applies a push packet. False when it is malformed: items before the bad one keep their
  // updates, but the post-push work does not run and the generation does not advance.
  bool OnPush(std::string_view packet);

  // The subscription: kind 1 also rebuilds the watch list from the trading data and resets the
  // index-bar slots of both tables; kind 0 resends after a reconnect; kind 2 sends only the
  // watch list. Nothing is sent when there is nothing to subscribe.
  void Subscribe(int kind);
  // The user's new instruments for the slots in `mask` (bit i = slot i): those slots only.
  void assignIndexBarSlots(uint8_t mask, const CodeRef (&refs)[IndexBar::kSlots]);

  // Thread-safe. False when the list is full (the subscription's count byte could not hold it).
  bool AddToWatchList(const CodeRef& ref);
  std::vector<CodeRef> watchList() const;
  // The trading data's instruments for Subscribe(1) (conditional orders and other records).
  void setWatchListSource(std::function<std::vector<CodeRef>()> source) { m_watchSource = std::move(source); }

  void SetBigOrderType(int type);
  int bigOrderType() const { return m_bigOrderType; }

  // Called for a futures trade when the trade-trigger watch is active.
  void setTradeTrigger(std::function<void(const CodeRef&)> trigger) { m_tradeTrigger = std::move(trigger); }

  uint16_t generation() const { return m_generation; }
  // The tables as one push packet sees them.
  struct PushTarget;
  QuoteRecordView QuoteRecordOf(CodeRef& ref) const { return m_tables.quoteRecordOf(ref); }
  std::optional<int32_t> ReferencePriceOf(CodeRef& ref) const { return m_tables.referencePriceOf(ref); }

 private:
  // Each returns the bytes the item took, or 0 when it is malformed.
  size_t applySecurities(PushTarget& t, const unsigned char* p, size_t avail);
  size_t applyFutures(PushTarget& t, const unsigned char* p, size_t avail);
  void sendSubscription(uint8_t mask, bool withWatchList);
  std::optional<WireInstrument> wireOf(CodeRef ref) const;

  CodeTables& m_tables;
  IndexBar& m_indexBar;
  QuoteStoreHost& m_host;
  uint16_t m_generation = 1;
  int m_bigOrderType = kInitialBigOrderType;
  mutable std::mutex m_watchMutex;
  std::vector<CodeRef> m_watchList;
  // An add was refused (possibly on a trading thread): the next subscription tells the user.
  std::atomic<bool> m_watchListOverflow{false};
  std::function<std::vector<CodeRef>()> m_watchSource;
  std::function<void(const CodeRef&)> m_tradeTrigger;
};

}  // namespace qz
