#pragma once
// The terminal's one order book for all logged-in accounts: the orders (OrderRecord) and fills
// (TradeRecord) of the trading day, sending and cancelling, the broker's order and fill returns,
// insert failures, the exchange session status table, the 10-second confirmation watch and the
// day files "Wt" and "Cj".
//
// Locks: the order list under the order lock, the fill list under the fill lock, never both at
// once (the fill handler takes the fill lock, releases it, then takes the order lock). Nothing
// outside the book is called while either is held: routes, the listener, the instrument lookup
// and the questions of a cancel are called after the locks are released, from the thread that
// made the call into the book.
//
// Money path: an order is given its reference, FrontID and SessionID in the book and the "Wt"
// file is written (temporary file + rename) before the route's insert is called, so a return that
// comes first finds the order and a crash between the two leaves it in the file. An order is sent
// only from state 0 or 'j', and leaves that state before the insert is made: no path sends one
// order twice (an order found in 'g' after a restart waits as unconfirmed, the watch marks it 'U').
// Every other change of a list marks its file dirty; the manager's timer calls flushDayFiles().
//
// Threads: add, send, cancel, watch, releaseWaiting and the day-file calls come from the UI
// thread; returns, fills, insert failures and broker status changes from each account's library
// thread. Sends that a status change releases are made by releaseWaiting() (or the watch) on the
// UI thread, since a route belongs to its account's session which only the UI thread releases.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "trade/api/trader_fields.h"
#include "trade/day_file.h"
#include "trade/exchange_status.h"
#include "trade/order_record.h"
#include "trade/trade_message_log.h"

namespace qz {

// An order's handle in the book for this run (never reused; 0 = none).
using OrderId = uint64_t;

struct BookOrder {
  OrderId id = 0;
  OrderRecord record;
  std::string systemId;  // the broker's whole OrderSysID ("" not yet known)
};

struct BookFill {
  TradeRecord record;
  std::string tradeId;   // the broker's whole TradeID
  std::string systemId;  // the broker's whole OrderSysID
  uint32_t orderRef = 0; // OrderRef of the fill's order (memory only)
};

// Where the book reaches one account's session (the CTP route). Implemented by CtpTrader.
class OrderRoute {
 public:
  virtual ~OrderRoute() = default;
  virtual std::string routeBrokerId() const = 0;
  virtual std::string routeUserId() const = 0;
  virtual int routeFrontId() const = 0;
  virtual int routeSessionId() const = 0;
  // Takes the account's next order reference (never handed out twice in a trading day).
  virtual uint32_t takeOrderRef() = 0;
  // ReqOrderInsert / ReqOrderAction with a fresh request id: the library's result (0 accepted).
  virtual int insertOrder(CThostFtdcInputOrderField& field) = 0;
  virtual int cancelOrder(CThostFtdcInputOrderActionField& field) = 0;
};

// The route of an account serial, or null when the account is not logged in.
using OrderRouteLookup = std::function<OrderRoute*(uint32_t serial)>;

// The system instrument of a broker instrument id (without a "TAS" suffix) on a system exchange.
struct BookInstrument {
  char code[6] = {};
  uint16_t codeIndex = 0;
  uint8_t decimals = 0;
};
using InstrumentLookup = std::function<std::optional<BookInstrument>(char exchange, std::string_view instrumentId)>;

// The account a return belongs to.
struct BookAccount {
  uint32_t serial = 0;
  uint16_t slot = 0;
};

// What the book tells the manager. Called without any book lock held, on the thread that called
// the book; an implementation posts and returns (never blocks, never calls the book back
// synchronously with a lock of its own held).
class OrderBookListener {
 public:
  virtual ~OrderBookListener() = default;
  virtual void ordersChanged() = 0;
  virtual void fillsChanged() = 0;
  // A new live fill: positions of `fill.serial` change by it (once per fill, never for a query's).
  virtual void adjustPosition(const TradeRecord& fill) = 0;
  // An order is complete: the account's positions are to be queried again.
  virtual void queryPositions(uint32_t serial) = 0;
  // A message-log entry (kind kMessage*, text without the time prefix).
  virtual void logMessage(uint8_t kind, bool beep, const std::string& text) = 0;
  // A status change released orders or cancels of `group`: call releaseWaiting() on the UI thread.
  virtual void waitingReleased(int group) { (void)group; }
  // Hooks of the trigger, arbitrage and one-key logic.
  virtual void orderConfirmed(const BookOrder& order) { (void)order; }
  virtual void orderEvent(const BookOrder& order, int lots) { (void)order, (void)lots; }
  virtual void orderFilled(const BookOrder& order) { (void)order; }
  // An unconfirmed order was removed after an insert failure: links to it are to be released.
  virtual void orderRemoved(const BookOrder& order) { (void)order; }
};

// The cancel dialogs, answered by the manager (UI thread).
class CancelQuestions {
 public:
  virtual ~CancelQuestions() = default;
  // A dialog titled `title` with `text`: true when the user pressed `button`.
  virtual bool confirm(const std::string& title, const std::string& text, const std::string& button) = 0;
  // A refusal shown to the user.
  virtual void refuse(const std::string& text) = 0;
};

// Event names of the log lines.
inline constexpr const char* kEventOrderReturn = "报单回报";
inline constexpr const char* kEventInsertFailed = "报单失败";
inline constexpr const char* kEventConfirmed = "委托单已确认";
inline constexpr const char* kEventCancelConfirmed = "撤单已确认";
inline constexpr const char* kEventFill = "成交回报";
inline constexpr const char* kEventSystemCancel = "系统撤单";

// "%s: %s %s %s %d手%s %s %s %s %s": event, instrument id, price with the order's decimals, side,
// lots ordered, "  成交%d手" for `filledNow` > 0, "委托号%d" when the order number is known,
// "开仓"/"平仓"/"平今仓", "投机"/"保值", "   %s" with `tail` (state text or broker message).
std::string orderEventText(std::string_view event, const OrderRecord& order, int filledNow, std::string_view tail);

class OrderBook {
 public:
  static constexpr int64_t kConfirmSeconds = 10;
  static constexpr const char* kCancelTitle = "朔衡撤单确认";

  enum class CancelResult { Sent, MarkedForOpen, Refused, Declined, NotSent, NoRoute };

  struct Setup {
    const Clock* clock = nullptr;    // unix seconds of every stamp
    OrderRouteLookup routes;
    InstrumentLookup instruments;    // empty: every instrument unknown
    OrderBookListener* listener = nullptr;
  };

  explicit OrderBook(Setup setup);
  OrderBook(const OrderBook&) = delete;
  OrderBook& operator=(const OrderBook&) = delete;

  // ---- local order numbers ------------------------------------------------------------------
  // "TaIndex" of the settings: numbering continues at taIndex + 1000.
  void setLocalNumberBase(int taIndex);
  // The value to save back as "TaIndex" (low 16 bits of the counter).
  int localNumber() const;

  // ---- orders from this terminal ------------------------------------------------------------
  // Enters a filled-in order (state 0) and sends it. Returns its id; 0 when it could not enter
  // the book (its exchange has no group: logged as an insert failure, state 'C').
  OrderId add(const OrderRecord& order);
  // Sends an order in state 0 or 'j' (steps: close-today outside SHFE/INE becomes close, send
  // time, group check -> 'j', state 'g', local number, reference and session, "Wt" written, the
  // insert). False when the order was not sent now (waiting, failed, or not in a sendable state).
  bool send(OrderId id);
  // Cancels an order; `questions` may be null for silent cancels. `confirmSetting`: the
  // cancel-confirmation setting.
  CancelResult cancel(OrderId id, bool silent, CancelQuestions* questions, bool confirmSetting,
                      const std::string& accountText = {});

  // ---- the broker ----------------------------------------------------------------------------
  void onOrderReturn(const BookAccount& account, const CThostFtdcOrderField& order, bool fromQuery);
  void onTradeReturn(const BookAccount& account, const CThostFtdcTradeField& trade, bool fromQuery);
  // ReqOrderInsert refused after the fact (OnRspOrderInsert / OnErrRtnOrderInsert with an error):
  // the unconfirmed order with that reference, FrontID and SessionID leaves the book.
  void onInsertFailed(const BookAccount& account, const CThostFtdcInputOrderField& order, int frontId, int sessionId,
                      const CThostFtdcRspInfoField* info);

  // ---- exchange status -----------------------------------------------------------------------
  // Applies a status change (any source) under the table's rules and logs it; on 4 or 8 tells the
  // listener that waiting orders of the group are due. True when stored.
  bool onExchangeStatus(const ExchangeStatusTable::Change& change);
  bool onInstrumentStatus(const CThostFtdcInstrumentStatusField& field);
  const ExchangeStatusTable& statusTable() const { return m_status; }
  // Sends the orders of `group` in state 'j' and cancels the ones marked 'h' while the group is
  // at 4 or 8 (UI thread). Returns how many went out.
  int releaseWaiting(int group);

  // ---- the one-second timer ------------------------------------------------------------------
  // Confirmation watch ('g' without order number for more than 10 s -> 'U', reported once) and
  // releaseWaiting of every open group.
  void watch();

  // ---- reading -------------------------------------------------------------------------------
  std::vector<BookOrder> orders() const;
  std::vector<BookFill> fills() const;
  std::optional<BookOrder> order(OrderId id) const;
  size_t orderCount() const;
  size_t fillCount() const;

  // ---- day files -----------------------------------------------------------------------------
  // Where "<day>Wt", "<day>Cj" and their side files live; empty folder: no files.
  void setDayFolder(const std::filesystem::path& folder, int tradingDay);
  // Loads the day's files into an empty book (UI thread, before returns arrive). Notices of files
  // set aside go to the log. False when a file was set aside or unreadable.
  bool loadDayFiles();
  // Writes the files whose list changed since the last write. False when a write failed.
  bool flushDayFiles();
  // Writes both files now (at window close).
  bool saveDayFiles();

 private:
  struct Pending;
  struct OrderKey {
    uint32_t serial;
    uint32_t ref;
    int32_t front;
    int32_t session;
    bool operator==(const OrderKey&) const = default;
  };
  struct OrderKeyHash {
    size_t operator()(const OrderKey& k) const;
  };
  struct NumberKey {
    uint32_t serial;
    char exchange;
    int32_t orderNumber;
    bool operator==(const NumberKey&) const = default;
  };
  struct NumberKeyHash {
    size_t operator()(const NumberKey& k) const;
  };
  struct Mapped {
    char exchange = 0;
    bool tas = false;
    std::string instrumentId;  // without a "TAS" suffix
    BookInstrument instrument;
  };

  int64_t now() const;
  void dispatch(Pending& pending);
  // Under the order lock.
  void indexOrder(size_t i);
  void reindexOrders();
  std::optional<size_t> findOrderById(OrderId id) const;
  void ordersChangedLocked();
  // Under the fill lock.
  void fillsChangedLocked();
  static std::string fillKey(uint32_t serial, char exchange, int32_t orderNumber, std::string_view tradeId);
  void linkFills(const OrderRecord& order, Pending& pending);  // takes the fill lock

  void failSend(OrderId id, const OrderRecord& record, const std::string& reason);
  CancelResult sendCancel(OrderId id, const OrderRecord& record, const std::string& systemId,
                          CancelQuestions* questions);
  std::optional<Mapped> mapInstrument(std::string_view exchangeId, std::string_view instrumentId,
                                      const char* unknownFormat, Pending& pending) const;
  bool hasWaiting(int group) const;

  DayFileWriter::Snapshot orderSnapshot() const;
  DayFileWriter::Snapshot orderSideSnapshot() const;
  DayFileWriter::Snapshot fillSnapshot() const;
  DayFileWriter::Snapshot fillSideSnapshot() const;
  bool writeOrderFilesNow();

 public:
  // The load checks of one record of "Wt" / "Cj" ("" accepted, else the reason), and whether a
  // stored time belongs to the trading day (its night session lies up to a week back).
  static std::string checkOrderRecord(std::string_view record, int tradingDay);
  static std::string checkFillRecord(std::string_view record, int tradingDay);
  static bool dayTimeFits(uint32_t time, int tradingDay);

 private:
  static std::optional<std::string> readWholeFileIfSized(const std::filesystem::path& file, size_t size);
  static bool sideMatches(std::string_view side, size_t recordSize, const std::function<uint32_t(size_t)>& numberAt);

  Setup m_setup;
  ExchangeStatusTable m_status;
  std::atomic<uint32_t> m_localNumber{1000};

  mutable std::mutex m_orderMutex;  // the order lock: everything down to m_byNumber
  OrderId m_nextId = 1;
  std::vector<BookOrder> m_orders;  // in id order
  uint64_t m_ordersVersion = 0;
  std::unordered_map<OrderKey, size_t, OrderKeyHash> m_byRef;
  std::unordered_map<NumberKey, size_t, NumberKeyHash> m_byNumber;

  mutable std::mutex m_fillMutex;  // the fill lock: everything down to m_fillsByOrder
  std::vector<BookFill> m_fills;
  uint64_t m_fillsVersion = 0;
  std::unordered_map<std::string, size_t> m_fillIndex;  // fillKey -> index
  std::unordered_map<NumberKey, std::vector<size_t>, NumberKeyHash> m_fillsByOrder;

  std::filesystem::path m_folder;
  int m_tradingDay = 0;
  DayFileWriter m_orderFile;
  DayFileWriter m_orderSideFile;
  DayFileWriter m_fillFile;
  DayFileWriter m_fillSideFile;
};

}  // namespace qz
