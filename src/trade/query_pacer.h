#pragma once
// The broker answers one query at a time, and refuses one sent within a second of the last. The
// pacer keeps a CTP session's queries in line: a query goes out at once when nothing waits for an
// answer and more than a second has passed since the last; otherwise it is only marked pending,
// and the manager's one-second tick sends the pending ones one by one, at least 2 seconds apart,
// in a fixed order.
//
// The pacer only decides; the session sends. Both the UI thread (the tick, menu commands) and the
// trader library's thread (answers that queue follow-up queries) use it, so a decision reserves
// the query slot under the pacer's lock and the session sends after the lock is released, then
// reports the return code with sent().
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace qz {

// In the order the tick sends pending queries.
enum class TradeQuery : uint8_t {
  Settlement,  // always allowed
  // after the settlement confirmation:
  Investor,
  TradingCode,
  Funds,
  Positions,
  // after the first position answer:
  Orders,
  Fills,
  MarginRate,  // one instrument per query while the margin queue is not empty
  Notice,
  TradingNotice,
  InvestorServiceToken,
  ContractBank,
  BankAccountRegister,
  BankBalance,
  TransferSerial,
  BankToFuture,
  FutureToBank,
  OptionSelfClose,
  Count
};

class QueryPacer {
 public:
  // A query dropped after waiting this long for its answer, so the next ones can go.
  static constexpr int64_t kAnswerTimeoutSeconds = 120;
  // The tick sends only this long after the last query.
  static constexpr int64_t kTickSpacingSeconds = 2;

  struct Pick {
    TradeQuery query;
    std::string instrument;  // MarginRate: the instrument to ask about
  };

  // A sender asks to send `query` now. True: the slot is reserved for it and the caller must
  // send and then call sent(). False: the query is marked pending for the tick.
  bool tryDirect(TradeQuery query, int64_t now);
  // The one-second tick: the next pending query to send now, reserved like tryDirect, or nothing.
  std::optional<Pick> tick(int64_t now);
  // The return of the request the reservation was for: 0 the query now waits for its answer;
  // -2 or -3 (the library was busy) it stays pending for the next tick; anything else gives it up.
  void sent(const Pick& pick, int result, int64_t now);
  // The last record of a query answer arrived (bIsLast).
  void answered();

  void setPending(TradeQuery query);
  bool pending(TradeQuery query) const;
  uint32_t pendingSet() const;
  void setSettlementConfirmed(bool confirmed);
  void setFirstPositionsAnswered(bool answered);
  // Queue an instrument for a margin-rate query (and mark MarginRate pending).
  void queueMarginRate(const std::string& instrument);
  size_t marginQueueSize() const;

  bool waiting() const;
  int64_t waitingSince() const;
  int64_t lastSent() const;

 private:
  bool allowed(TradeQuery query) const;

  mutable std::mutex m_mutex;
  uint32_t m_pending = 0;
  int64_t m_lastSent = 0;      // 0: none yet
  int64_t m_waitingSince = 0;  // 0: none waiting
  bool m_settlementConfirmed = false;
  bool m_firstPositions = false;
  // The margin-rate queue has a lock of its own: answers fill it on the library's thread while
  // the tick takes from it.
  mutable std::mutex m_marginMutex;
  std::deque<std::string> m_marginQueue;
};

}  // namespace qz
