// A CtpTrader with the real trader library against the broker front over loopback: the login,
// the statement and its confirmation, the initial queries whose funds and positions land in the
// account's records, and the session coming back by itself after the front dropped it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "broker_front_fixture.h"
#include "platform/message_loop.h"
#include "sim/push_packet_builder.h"
#include "trade/account_records.h"
#include "trade/api/trader_client.h"
#include "trade/ctp_trader.h"
#include "trade/trade_event.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;

class EventLog final : public Window {
 public:
  using Window::Window;
  int64_t onMessage(const Message& message) override {
    if (const TradeEvent* event = message.payloadAs<TradeEvent>()) events.push_back(*event);
    return 0;
  }
  int count(uint32_t code) const {
    int n = 0;
    for (const TradeEvent& event : events) n += event.code == code;
    return n;
  }
  std::vector<TradeEvent> events;
};

class CtpTraderBrokerTest : public BrokerFrontFixture {
 protected:
  CtpTraderBrokerTest() {
    m_options.clock.mode = SimClockMode::AlwaysOpen;
    TradeAccountList accounts;
    std::string error;
    accounts.add(*TradeAccountList::parseEntry("10001", "right,9999,500000", error));
    m_options.tradeUsers = accounts;
  }

  // A cu contract that does not expire at the next day's roll (the nearest may), and its upper
  // limit.
  std::pair<std::string, double> cuAtUpperLimit() {
    for (const VarietyInfo& v : m_market.universe().varieties()) {
      if (std::string(v.def->product) != "cu") continue;
      const auto i = static_cast<uint32_t>(v.contracts.at(v.contracts.size() > 1 ? 1 : 0));
      const FuturesInfo& info = m_market.universe().futures()[i];
      const double scale = std::pow(10.0, info.decimals);
      return {info.id, static_cast<int32_t>(m_market.quote(InstrumentRef{true, i}).field[push::kUpperLimit]) / scale};
    }
    return {};
  }

  // Delivers posted events until `done` holds, for at most a few seconds of wall time.
  bool waitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      m_loop.waitForPosted(20);
      m_loop.processPosted();
    }
    return true;
  }

  ManualClock m_sessionClock;
  MessageLoop m_loop{m_sessionClock};
  EventLog m_log{m_loop};
  TempDir m_dir;
  AccountRecords m_records;
};

TEST_F(CtpTraderBrokerTest, LogsInConfirmsTheStatementFillsTheRecordsAndComesBackAfterADrop) {
  startFront();
  // A position bought yesterday, so that there is a statement to confirm and a position to see.
  const auto [instrument, upper] = cuAtUpperLimit();
  ASSERT_FALSE(instrument.empty());
  const BrokerInsertResult bought = onIo([&, instrument = instrument, upper = upper] {
    BrokerOrderInsert insert;
    insert.account = "10001";
    insert.instrumentId = instrument;
    insert.orderRef = "1";
    insert.limitPrice = upper;
    insert.volume = 2;
    return m_front->engine().insertOrder(insert);
  });
  ASSERT_EQ(bought.error.id, 0) << bought.error.message;
  const std::string rolled = control("broker-next-day");
  ASSERT_EQ(rolled, "ok " + tradingDay());

  CtpTraderSetup setup;
  setup.loop = &m_loop;
  setup.manager = m_log.handle();
  setup.serial = 1;
  setup.generation = 1;
  setup.brokerId = "9999";
  setup.userId = "10001";
  setup.password = "right";
  setup.fronts = {"tcp://127.0.0.1:" + std::to_string(port())};
  setup.flowDir = m_dir.path / "1";
  setup.clock = &m_sessionClock;
  setup.sink = &m_records;
  setup.apiFactory = [](const std::string& flowDir) {
    TraderTiming timing;
    timing.reconnectFirst = 50ms;
    timing.queryInterval = 1ms;  // the session's own pacer is driven by the manual clock
    return createTraderApi(flowDir.c_str(), timing);
  };
  CtpTrader trader(std::move(setup));
  std::string error;
  ASSERT_TRUE(trader.start(error)) << error;

  ASSERT_TRUE(waitFor([&] { return m_log.count(kTradeEventSettlement) == 1; }));
  EXPECT_EQ(m_log.count(kTradeEventLoggedIn), 1);
  EXPECT_EQ(trader.tradingDay(), std::stoi(tradingDay()));
  std::string statement;
  for (const TradeEvent& event : m_log.events) {
    if (event.code == kTradeEventSettlement) statement = event.text;
  }
  EXPECT_NE(statement.find(instrument), std::string::npos) << statement;

  trader.confirmSettlement();
  ASSERT_TRUE(waitFor([&] { return trader.settlementConfirmed(); }));
  // The manager's one-second timer, on the session's clock.
  ASSERT_TRUE(waitFor([&] {
    m_sessionClock.advanceMs(1000);
    trader.pace();
    return m_log.count(kTradeEventFirstPositions) == 1;
  }));
  const auto funds = m_records.funds();
  ASSERT_TRUE(funds.has_value());
  EXPECT_GT(funds->Balance, 0);
  int held = 0;
  for (const auto& position : m_records.positions()) {
    if (std::string(position.InstrumentID) == instrument) held += position.Position;
  }
  EXPECT_EQ(held, 2);
  EXPECT_EQ(m_records.exchanges().empty(), false);

  // The front drops the session: the library reconnects and the session logs in again, without
  // a second statement.
  const size_t before = m_log.events.size();
  EXPECT_EQ(control("broker-drop 10001").rfind("ok", 0), 0u);
  ASSERT_TRUE(waitFor([&] {
    for (size_t i = before; i < m_log.events.size(); ++i) {
      const TradeEvent& event = m_log.events[i];
      if (event.code == kTradeEventLoggedIn && (event.flags & kTradeFlagReconnected)) return true;
    }
    return false;
  }));
  EXPECT_EQ(m_log.count(kTradeEventDisconnected), 1);
  EXPECT_EQ(m_log.count(kTradeEventSettlement), 1);
  trader.release();
}

}  // namespace
}  // namespace qz::test
