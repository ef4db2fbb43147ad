/*
 * Shared test setup for the broker engine. BrokerFixture owns a SimulatedMarket and a ManualClock,
 * both set to the same morning, and an EventLog it hands to each engine it builds. Tests write
 * quotes into the market, build orders with rising references, and read funds and positions back
 * through the engine. makeEngine must run before any helper that reaches engine, and it drops the
 * previous engine first, so a test can restart the engine over the same market and journal folder.
 */
#pragma once
// A broker engine over a real simulated market whose quotes the test sets by hand, and a
// listener that writes down every event as one line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/china_time.h"
#include "platform/clock.h"
#include "sim/broker/broker_engine.h"
#include "sim/push_packet_builder.h"
#include "sim/simulated_market.h"

namespace qz {

// Every event as a line: "order a 0 <ref>", "trade <price> <lots>" ...
class EventLog final : public BrokerEngineListener {
 public:
  std::vector<std::string> lines;
  std::vector<BrokerOrder> orderReturns;
  std::vector<BrokerTrade> tradeReturns;
  // note() sets one of these per event; clear() leaves them as they are, so tests that need them
  // fresh assign a new EventLog.
  bool sawReplay = false;
  bool sawLive = false;

  void onOrder(const BrokerOrder& o, bool replay) override {
    note(replay);
    orderReturns.push_back(o);
    lines.push_back("order " + std::string(1, o.status) + " seq=" + std::to_string(o.sequenceNo) + " ref=" +
                    o.insert.orderRef + " sys=" + o.orderSysId + " traded=" + std::to_string(o.volumeTraded) +
                    " msg=" + o.statusMsg);
  }
  void onTrade(const BrokerTrade& t, bool replay) override {
    note(replay);
    tradeReturns.push_back(t);
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", t.price);
    lines.push_back("trade id=" + t.tradeId + " seq=" + std::to_string(t.sequenceNo) + " ref=" + t.orderRef +
                    " price=" + price + " lots=" + std::to_string(t.volume) + " offset=" + std::string(1, t.offset));
  }
  void onOrderInsertError(const BrokerOrderInsert& o, const BrokerError& e, bool replay) override {
    note(replay);
    lines.push_back("insert-error ref=" + o.orderRef + " " + std::to_string(e.id));
  }
  void onOrderActionError(const BrokerOrderAction& a, const BrokerError& e, bool replay) override {
    note(replay);
    lines.push_back("action-error ref=" + a.orderRef + " sys=" + a.orderSysId + " " + std::to_string(e.id));
  }
  void onInstrumentStatus(const BrokerInstrumentStatus& s, bool replay) override {
    note(replay);
    lines.push_back("status " + s.instrumentId + " " + std::string(1, s.status));
  }
  void onTransfer(const BrokerTransfer& t, bool replay) override {
    note(replay);
    lines.push_back("transfer " + t.tradeCode + " " + std::to_string(t.futureSerial));
  }
  void onExecOrder(const BrokerExecOrder& x, bool replay) override {
    note(replay);
    lines.push_back("exec " + std::string(1, x.execResult));
  }
  void onTradingDay(int32_t day, bool replay) override {
    note(replay);
    lines.push_back("day " + std::to_string(day));
  }

  // The lines of one kind ("order", "trade" ...), in order.
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      // rfind from position 0 can only match at the start, so this keeps the lines that begin with
      // prefix.
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  void clear() {
    lines.clear();
    orderReturns.clear();
    tradeReturns.clear();
  }

 private:
  void note(bool replay) { (replay ? sawReplay : sawLive) = true; }
};

class BrokerFixture : public ::testing::Test {
 protected:
  // Tuesday 14 January 2025, 10:00 China time: the day session trades.
  static constexpr int64_t kTuesdayMorning = 1736820000;

  BrokerFixture() : market(5, kTuesdayMorning), clock(kTuesdayMorning) {}

  BrokerEngineOptions options(bool alwaysOpen = true) const {
    BrokerEngineOptions o;
    o.alwaysOpen = alwaysOpen;
    // journalDir stays empty unless a test sets it before building the engine.
    o.journalDir = journalDir;
    o.syncEachRecord = false;
    return o;
  }
  void makeEngine(BrokerEngineOptions o) {
    // The old engine is destroyed before the new one is built, so the two never exist at the same
    // time.
    engine.reset();
    engine = std::make_unique<BrokerEngine>(market, clock, std::move(o), &events);
  }
  void makeEngine() { makeEngine(options()); }

  // The nearest contract of a product and its quote.
  uint32_t contract(const std::string& product) const {
    for (const VarietyInfo& v : market.universe().varieties()) {
      // The first variety with this product name gives its first contract; a missing product fails
      // the test and returns index 0.
      if (v.def->product == product) return static_cast<uint32_t>(v.contracts.front());
    }
    ADD_FAILURE() << "no product " << product;
    return 0;
  }
  const FuturesInfo& info(uint32_t index) const { return market.universe().futures()[index]; }
  std::string idOf(const std::string& product) const { return info(contract(product)).id; }
  // Prices in FuturesInfo and in the quote are integers in units of 10^-decimals; with 2 decimals,
  // 123.45 yuan is stored as 12345.
  double scale(uint32_t index) const { return std::pow(10.0, info(index).decimals); }
  double preSettlement(const std::string& product) const {
    const uint32_t i = contract(product);
    return info(i).previousSettlement / scale(i);
  }

  // Sets the book and the last trade of a product's nearest contract (prices in yuan).
  // `volume` is the day's total, so raising it by N is a trade of N lots.
  void setQuote(const std::string& product, double bid, double ask, double last, uint32_t volume) {
    const uint32_t i = contract(product);
    SimQuote& q = market.quoteForTest(InstrumentRef{true, i});
    // Rounded to the nearest unit and passed through int32_t, so a negative price is stored as its
    // two's-complement bits; upperLimit and lowerLimit read them back the same way.
    const auto scaled = [&](double p) { return static_cast<uint32_t>(static_cast<int32_t>(std::llround(p * scale(i)))); };
    q.field[push::kBid1] = scaled(bid);
    q.field[push::kAsk1] = scaled(ask);
    q.field[push::kLast] = scaled(last);
    // The average is set to the last price; the money tests settle the day at it.
    q.field[push::kAverage] = scaled(last);
    // Raising volume from 100 to 103 between calls means 3 lots traded.
    q.field[push::kVolume] = volume;
  }
  double upperLimit(const std::string& product) {
    const uint32_t i = contract(product);
    return static_cast<int32_t>(market.quote(InstrumentRef{true, i}).field[push::kUpperLimit]) / scale(i);
  }
  double lowerLimit(const std::string& product) {
    const uint32_t i = contract(product);
    return static_cast<int32_t>(market.quote(InstrumentRef{true, i}).field[push::kLowerLimit]) / scale(i);
  }
  double tick(const std::string& product) const {
    const uint32_t i = contract(product);
    return info(i).tick / scale(i);
  }

  BrokerOrderInsert order(const std::string& product, char direction, char offset, double price, int32_t lots) {
    BrokerOrderInsert o;
    o.account = account;
    o.instrumentId = idOf(product);
    // Pre-increment: the first order of a test gets reference "1", the next "2"; front 1 and
    // session 7 are the same for every order.
    o.orderRef = std::to_string(++nextRef);
    o.frontId = 1;
    o.sessionId = 7;
    o.direction = direction;
    o.offset = offset;
    o.limitPrice = price;
    o.volume = lots;
    return o;
  }
  BrokerInsertResult insert(const BrokerOrderInsert& o) { return engine->insertOrder(o); }
  void step() { engine->onMarketStep(MarketStep{}); }
  // An unknown account yields a default BrokerFunds.
  BrokerFunds funds() { return engine->funds(account).value_or(BrokerFunds{}); }
  // Lots of one side of an instrument, over its records.
  int32_t lots(const std::string& product, char side, int32_t BrokerPosition::*field = &BrokerPosition::position) {
    int32_t n = 0;
    for (const BrokerPosition& p : engine->positions(account, idOf(product))) {
      if (p.posiDirection == side) n += p.*field;
    }
    return n;
  }

  SimulatedMarket market;
  ManualClock clock;
  EventLog events;
  std::filesystem::path journalDir;
  std::unique_ptr<BrokerEngine> engine;
  std::string account = "8001";
  int nextRef = 0;
};

}  // namespace qz
