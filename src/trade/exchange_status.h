#pragma once
// The exchange session status table: one entry per exchange group (status code and time of its
// last change), fed by the broker's instrument-status returns, the gateway and the quote store.
// It decides whether an order may go out now or must wait for the open.
//
// Reads are lock-free (atomics); a change is applied under the table's own short lock, which
// never calls anything and is never held with another lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "trade/api/trader_fields.h"
#include "trade/order_record.h"

namespace qz {

// Exchange groups.
inline constexpr int kGroupShfe = 0;
inline constexpr int kGroupDce = 1;
inline constexpr int kGroupCzce = 2;
inline constexpr int kGroupCffexBond = 3;   // CFFEX bond futures
inline constexpr int kGroupIne = 4;
inline constexpr int kGroupCffexIndex = 5;  // CFFEX index futures
inline constexpr int kGroupCffexOption = 6; // CFFEX index options
inline constexpr int kExchangeGroups = 7;

// Status codes.
inline constexpr int kStatusInitialising = 1;  // "初始化"
inline constexpr int kStatusAuctionOrdering = 4;  // "集合竞价报单开始"
inline constexpr int kStatusAuctionEnded = 5;  // "集合竞价报单结束"
inline constexpr int kStatusOpen = 8;          // "节开盘"
inline constexpr int kStatusSegmentClosed = 9; // "节收盘"
inline constexpr int kStatusClosed = 11;       // "收市"

// The status text, "" for another code.
const char* exchangeStatusText(int status);
// The group's name in the log ("上期所 " ...), "" outside 0..6.
const char* exchangeGroupName(int group);
// The group of a system exchange code ('0'..'5') and broker instrument id; nullopt when the
// exchange has none. CFFEX: 6 when the id's second letter is 'O', 5 when its first is 'I', else 3.
std::optional<int> exchangeGroupOf(char exchange, std::string_view instrumentId);
// The system exchange code of a broker ExchangeID by its first letters ('S' SHFE, 'D' DCE, 'I'
// INE, "CZ" CZCE, "CF" CFFEX); 0 for another.
char systemExchangeOf(std::string_view exchangeId);
// The broker ExchangeID of a system exchange code ("SHFE", "DCE", "CZCE", "INE", "CFFEX"); "" else.
const char* brokerExchangeIdOf(char exchange);
// The status a broker InstrumentStatus gives: '0', '1' 9; '2' 8; '3' 4; '5' 5; '6' 11; else 0.
int statusOfInstrumentStatus(char instrumentStatus);
// Orders may not go out while the group's status is one of these (1, 5, 9).
bool statusHoldsOrders(int status);
// Waiting orders and cancels go out when the group reaches one of these (4, 8).
bool statusReleasesOrders(int status);

class ExchangeStatusTable {
 public:
  enum class Source { Broker, Gateway, QuoteStore };

  struct Change {
    int group = 0;
    int status = 0;
    Source source = Source::Broker;
  };

  // Seconds a quote-store report must keep from the group's previous change.
  static constexpr int64_t kQuoteStoreQuietSeconds = 20;
  // Seconds any other report must keep from a change to 4 or 8.
  static constexpr int64_t kAfterOpenQuietSeconds = 10;
  // A broker status whose EnterTime lies further than this from the time of day is old.
  static constexpr int64_t kEnterTimeSlackSeconds = 60;

  int status(int group) const;
  int64_t changedAt(int group) const;

  // Applies a change at unix seconds `now` when the rules allow it: group 0..6, a new status,
  // inside the local hours 5 to 21 unless the status is 4 or 8, a quote-store report at least
  // 20 s after the group's previous change, any other report at least 10 s after a change to 4
  // or 8. True when stored.
  bool apply(const Change& change, int64_t now);

  // The change a broker instrument-status return asks for, or nullopt (unknown exchange or
  // status, or an EnterTime more than 60 s from the China time of day of `now`).
  static std::optional<Change> changeOf(const CThostFtdcInstrumentStatusField& field, int64_t now);

  // The log text of a stored change: group name and status text, and " 行情已变化!" for a
  // quote-store report.
  static std::string logText(const Change& change);

 private:
  struct Entry {
    std::atomic<int> status{0};
    std::atomic<int64_t> changedAt{0};
  };
  std::mutex m_changeMutex;  // one change at a time; held for no call
  std::array<Entry, kExchangeGroups> m_entries;
};

}  // namespace qz
