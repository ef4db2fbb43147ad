/*
 * BookFixture builds the clock, route and listener first and hands the book pointers to them. It
 * then gives route and listener a pointer back to the book, which switches on their checks; until
 * then their book pointer is null and they only record. Tests add orders built by order(), feed
 * broker answers built by orderReturn and tradeReturn, move exchange status with status(), and
 * then read the recorded vectors. The book keeps pointers into the fixture, so a fixture must stay
 * where it was built.
 */
#pragma once
// A book over fakes: a route that records inserts and cancels (and checks, at each insert, that
// the order is already in the book and in its "Wt" file and that no list lock is held), a
// listener that records everything (checking the locks too), a small instrument table and a
// manual clock. Helpers build the broker's order and fill returns.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/china_time.h"
#include "platform/clock.h"
#include "platform/file_util.h"
#include "trade/day_file.h"
#include "trade/order_book.h"
#include "trader_test_support.h"

namespace qz::test {

// Reports fixed broker and user ids and the front and session set below. References count up from
// 101, so the first order of a fresh fixture always carries reference 101.
class FakeOrderRoute final : public OrderRoute {
 public:
  std::string routeBrokerId() const override { return "9999"; }
  std::string routeUserId() const override { return "8001"; }
  int routeFrontId() const override { return frontId; }
  int routeSessionId() const override { return sessionId; }
  uint32_t takeOrderRef() override { return nextRef++; }
  int insertOrder(CThostFtdcInputOrderField& field) override {
    // The insert is recorded before it is checked, so it is counted even when a check fails. The
    // return value is whatever insertResult holds; tests set -1 to make the route refuse.
    inserts.push_back(field);
    if (book != nullptr) checkOrderStoredBeforeInsert(field);
    return insertResult;
  }
  int cancelOrder(CThostFtdcInputOrderActionField& field) override {
    cancels.push_back(field);
    if (book != nullptr) {
      EXPECT_TRUE(book->listLocksFree()) << "cancel sent under a list lock";
    }
    // Cancels are always reported as accepted.
    return 0;
  }

  // Money path: the order the insert names is in the book with its reference and session, and in
  // the day file, before the broker hears of it.
  void checkOrderStoredBeforeInsert(const CThostFtdcInputOrderField& field) {
    EXPECT_TRUE(book->listLocksFree()) << "insert sent under a list lock";
    // atoi skips leading spaces, so a right-aligned reference parses the same as a plain one.
    const uint32_t ref = static_cast<uint32_t>(std::atoi(field.OrderRef));
    bool inBook = false;
    // Only an order in state 'g' with this route's front and session counts. The book must
    // therefore have marked the order sent before it calls insertOrder.
    for (const BookOrder& o : book->orders())
      inBook |= o.record.orderRef == ref && o.record.frontId == frontId && o.record.sessionId == sessionId &&
                o.record.state == 'g';
    EXPECT_TRUE(inBook) << "order " << ref << " not in the book at its insert";
    // With no day folder wtFile is empty and only the book is checked. A missing or unreadable
    // file counts as not stored.
    if (!wtFile.empty()) {
      const std::optional<std::string> bytes = readWholeFile(wtFile);
      bool inFile = false;
      if (bytes) {
        for (const OrderRecord& r : dayRecordsOf<OrderRecord>(*bytes))
          inFile |= r.orderRef == ref && r.frontId == frontId && r.sessionId == sessionId;
      }
      EXPECT_TRUE(inFile) << "order " << ref << " not in the day file at its insert";
    }
  }

  const OrderBook* book = nullptr;
  std::filesystem::path wtFile;
  int frontId = 3;
  int sessionId = 77;
  uint32_t nextRef = 101;
  int insertResult = 0;
  std::vector<CThostFtdcInputOrderField> inserts;
  std::vector<CThostFtdcInputOrderActionField> cancels;
};

class RecordingListener final : public OrderBookListener {
 public:
  // Every callback first checks the locks and then records; the comma operator keeps both steps in
  // one statement.
  void ordersChanged() override { check(), ++orderChanges; }
  void fillsChanged() override { check(), ++fillChanges; }
  void adjustPosition(const TradeRecord& fill) override { check(), adjustments.push_back(fill); }
  void queryPositions(uint32_t serial) override { check(), queries.push_back(serial); }
  void logMessage(uint8_t kind, bool beep, const std::string& text) override {
    check();
    (void)beep;
    // beep is dropped; only the kind and the text are kept.
    logs.push_back({kind, text});
  }
  void waitingReleased(int group) override { check(), released.push_back(group); }
  void orderConfirmed(const BookOrder& order) override { check(), confirmed.push_back(order.id); }
  void orderEvent(const BookOrder& order, int lots) override { check(), events.emplace_back(order.id, lots); }
  void orderFilled(const BookOrder& order) override { check(), fullyFilled.push_back(order.id); }
  void orderRemoved(const BookOrder& order) override { check(), removed.push_back(order.id); }

  void check() const {
    if (book != nullptr) {
      EXPECT_TRUE(book->listLocksFree()) << "listener called under a list lock";
    }
  }
  bool logged(const std::string& part) const {
    // Searches every logged text whatever its kind, so a test can match part of a line, such as a
    // failure prefix together with the instrument.
    for (const auto& [kind, text] : logs)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  const OrderBook* book = nullptr;
  int orderChanges = 0;
  int fillChanges = 0;
  std::vector<TradeRecord> adjustments;
  std::vector<uint32_t> queries;
  std::vector<std::pair<uint8_t, std::string>> logs;
  std::vector<int> released;
  std::vector<OrderId> confirmed;
  std::vector<std::pair<OrderId, int>> events;
  std::vector<OrderId> fullyFilled;
  std::vector<OrderId> removed;
};

// Looks the id up in a fixed table and refuses an id listed under another exchange. codeIndex is
// the entry's place in the map's key order, where capitals sort before lower case: IF2606 is 0,
// rb2605 is 5 and sc2606 is 6.
inline std::optional<BookInstrument> testInstrument(char exchange, std::string_view id) {
  static const std::map<std::string, std::pair<char, uint8_t>> kTable = {
      {"rb2605", {kExchangeShfe, 0}}, {"cu2605", {kExchangeShfe, 0}}, {"m2605", {kExchangeDce, 0}},
      {"SR605", {kExchangeCzce, 0}},  {"sc2606", {kExchangeIne, 1}},  {"IF2606", {kExchangeCffex, 1}},
      {"T2606", {kExchangeCffex, 3}},
  };
  const auto it = kTable.find(std::string(id));
  if (it == kTable.end() || it->second.first != exchange) return std::nullopt;
  BookInstrument out;
  // At most six characters of the id are copied into code.
  std::memcpy(out.code, id.data(), std::min<size_t>(id.size(), 6));
  out.codeIndex = static_cast<uint16_t>(std::distance(kTable.begin(), it));
  // decimals comes from the table: 1 for sc2606 and IF2606, 3 for T2606, 0 for the rest.
  out.decimals = it->second.second;
  return out;
}

// 2026-03-05 10:00 China, a Thursday in the day session.
inline constexpr int64_t kBookNoon = 1772676000;
// The trading day used for the day folder and its file names.
inline constexpr int kBookDay = 20260305;
// The only serial for which the fixture's route lookup returns a route.
inline constexpr uint32_t kSerial = 5;

// The book with one logged-in account (serial kSerial).
struct BookFixture {
  explicit BookFixture(const std::filesystem::path& folder = {}) : clock(kBookNoon) {
    OrderBook::Setup setup;
    setup.clock = &clock;
    // The book asks for a route by serial. The lookup answers only for kSerial and only while
    // loggedIn is true, so a test can clear loggedIn to make the account unreachable.
    setup.routes = [this](uint32_t serial) -> OrderRoute* { return serial == kSerial && loggedIn ? &route : nullptr; };
    setup.instruments = testInstrument;
    setup.listener = &listener;
    book = std::make_unique<OrderBook>(std::move(setup));
    // Set after the book exists; from here on the route and the listener check locks, and the
    // route also checks storage.
    route.book = book.get();
    listener.book = book.get();
    if (!folder.empty()) {
      book->setDayFolder(folder, kBookDay);
      // The same day, folder and "Wt" name the book is given, so the route reads back the file the
      // book writes.
      route.wtFile = dayFilePath(folder, kBookDay, "Wt");
    }
  }

  OrderRecord order(std::string_view instrument, char exchange, uint8_t flags = 0, double price = 3500,
                    int lots = 2) const {
    // Fills in what the book needs to send: account serial kSerial in slot 1, the instrument as
    // both code and id, and the given flags, price and lots. Everything else keeps OrderRecord's
    // defaults.
    OrderRecord r;
    r.exchange = exchange;
    std::memcpy(r.code, instrument.data(), std::min<size_t>(instrument.size(), 6));
    r.serial = kSerial;
    r.accountSlot = 1;
    std::memcpy(r.instrumentId, instrument.data(), instrument.size());
    r.flags = flags;
    r.price = price;
    r.lots = lots;
    return r;
  }

  // Sets a group's status as the broker reports it (time moves on, so no quiet rule applies).
  void status(int group, int status) {
    // Each call moves the shared clock 30 seconds, which also counts toward the send time of any
    // order already sent.
    clock.advanceMs(30'000);
    book->onExchangeStatus({group, status, ExchangeStatusTable::Source::Broker});
  }

  ManualClock clock;
  FakeOrderRoute route;
  RecordingListener listener;
  bool loggedIn = true;
  // Declared last so it is destroyed first, while the clock, route and listener it points to still
  // exist.
  std::unique_ptr<OrderBook> book;
};

// A broker order return for an order of reference `ref` in the route's session.
inline CThostFtdcOrderField orderReturn(std::string_view instrument, const char* exchangeId, uint32_t ref,
                                        char status, int lots, int traded, int orderNumber, int sequenceNo,
                                        int frontId = 3, int sessionId = 77) {
  // A buy-open speculation limit order at 3500. The unfilled lots are lots - traded.
  CThostFtdcOrderField o{};
  setText(o.InstrumentID, instrument);
  setText(o.ExchangeID, exchangeId);
  setText(o.OrderRef, std::to_string(ref));
  o.Direction = '0';
  o.CombOffsetFlag[0] = '0';
  o.CombHedgeFlag[0] = '1';
  o.LimitPrice = 3500;
  o.VolumeTotalOriginal = lots;
  o.VolumeTraded = traded;
  o.VolumeTotal = lots - traded;
  o.TimeCondition = '3';
  o.VolumeCondition = '1';
  // Order number 0 leaves the local and system ids empty. Otherwise the system id is six spaces
  // before orderNumber + 900000, so 11 gives "      900011".
  if (orderNumber != 0) setText(o.OrderLocalID, std::to_string(orderNumber));
  if (orderNumber != 0) setText(o.OrderSysID, "      " + std::to_string(orderNumber + 900000));
  o.OrderStatus = status;
  setText(o.InsertDate, "20260305");
  setText(o.InsertTime, "10:00:01");
  o.SequenceNo = sequenceNo;
  // The defaults 3 and 77 match FakeOrderRoute, so the answer falls in the route's own session.
  o.FrontID = frontId;
  o.SessionID = sessionId;
  return o;
}

inline CThostFtdcTradeField tradeReturn(std::string_view instrument, const char* exchangeId, uint32_t ref,
                                        std::string_view tradeId, int lots, int orderNumber, int sequenceNo) {
  // A buy-open fill of the given lots at 3501, with local and system ids in the same form as
  // orderReturn's.
  CThostFtdcTradeField t{};
  setText(t.InstrumentID, instrument);
  setText(t.ExchangeID, exchangeId);
  setText(t.OrderRef, std::to_string(ref));
  setText(t.TradeID, tradeId);
  t.Direction = '0';
  t.OffsetFlag = '0';
  t.HedgeFlag = '1';
  t.Price = 3501;
  t.Volume = lots;
  setText(t.TradeDate, "20260305");
  setText(t.TradeTime, "10:00:02");
  setText(t.OrderLocalID, std::to_string(orderNumber));
  setText(t.OrderSysID, "      " + std::to_string(orderNumber + 900000));
  t.SequenceNo = sequenceNo;
  return t;
}

// The account the book's answers are tagged with: serial kSerial in slot 1, the slot order() uses.
inline const BookAccount kAccount{kSerial, 1};

}  // namespace qz::test
