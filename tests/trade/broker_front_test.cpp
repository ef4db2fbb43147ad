// The broker front's sessions over loopback: framing, login, the flows replayed by subscription,
// the fault switches and the control commands. Returns are injected where the engine would make
// them, so each case states exactly which returns exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker_front_fixture.h"
#include "broker_wire_client.h"
#include "platform/byte_writer.h"
#include "sim/broker/wire_records.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;

// Every order return is for 3 lots of rb2605 on SHFE, and volumeTotal is what remains after
// `traded`: traded 3 gives volumeTotal 0, and the default 0 gives 3.
BrokerOrder orderReturn(const std::string& account, const std::string& ref, char status, int32_t traded = 0) {
  BrokerOrder order;
  order.insert.account = account;
  order.insert.instrumentId = "rb2605";
  order.insert.exchangeId = "SHFE";
  order.insert.orderRef = ref;
  order.insert.volume = 3;
  order.status = status;
  order.volumeTraded = traded;
  order.volumeTotal = 3 - traded;
  return order;
}

// The trade always fills the whole 3 lots, and it is tied to its order only by `ref`.
BrokerTrade tradeReturn(const std::string& account, const std::string& ref, const std::string& tradeId) {
  BrokerTrade trade;
  trade.account = account;
  trade.instrumentId = "rb2605";
  trade.orderRef = ref;
  trade.tradeId = tradeId;
  trade.volume = 3;
  return trade;
}

// What a return on the wire is, in a word: "order 7 a" or "trade 7".
std::string describe(const TraderMessage& m) {
  // Order returns carry both reference and status, so two returns of one order can be told apart:
  // "order 3 a" then "order 3 3". Trades carry only the reference, and any other message falls
  // back to its wire name, so an unexpected heartbeat shows up as a mismatch.
  if (m.id == TraderMsg::RtnOrder) {
    const auto order = m.recordAs<CThostFtdcOrderField>();
    return "order " + getText(order->OrderRef) + " " + std::string(1, order->OrderStatus);
  }
  if (m.id == TraderMsg::RtnTrade) return "trade " + getText(m.recordAs<CThostFtdcTradeField>()->OrderRef);
  return traderMsgName(static_cast<uint16_t>(m.id));
}

// SetUp starts a front on each test's own journal directory, so no flow numbers or sessions carry
// over between cases.
class BrokerFrontTest : public BrokerFrontFixture {
 protected:
  void SetUp() override { startFront(); }

  // A client logged in as `account`, its login answer read.
  std::unique_ptr<WireClient> loggedIn(const std::string& account, uint8_t mode = THOST_TERT_QUICK,
                                       uint32_t sequence = 0, std::string day = {}) {
    auto client = std::make_unique<WireClient>(port());
    EXPECT_TRUE(client->connected());
    // The subscription goes out before the login and carries the replay mode and sequence. An
    // empty `day` means the front's current trading day, so a resume counts as the same day.
    client->subscribe(mode, sequence, day.empty() ? tradingDay() : day);
    client->login(account);
    const auto answer = client->nextOf(TraderMsg::RspUserLogin);
    // A missing or failed answer fails the expectation, but the client is still returned, so the
    // test can go on and report its own checks.
    EXPECT_TRUE(answer && (!answer->error || answer->error->ErrorID == 0)) << account;
    return client;
  }
  // Runs on the I/O thread and waits for it, so the return is already in the flow and sent before
  // the test's next step.
  void inject(const BrokerOrder& order) { onIo([&] { m_front->onOrder(order, false); }); }
  void inject(const BrokerTrade& trade) { onIo([&] { m_front->onTrade(trade, false); }); }
};

TEST_F(BrokerFrontTest, PeerThatBreaksTheFramingIsDropped) {
  // Builds a frame header by hand, so that a case can claim any id, length or flags while the rest
  // of the header stays well formed.
  const auto header = [](uint16_t id, uint32_t length, uint8_t flags) {
    ByteWriter w;
    w.u8('Q');
    w.u8('T');
    w.u8(kTraderVersion);
    w.u8(flags);
    w.u16(id);
    w.u8(0);
    w.u8(0);
    w.u32(length);
    w.u32(0);
    w.u32(0);
    return w.release();
  };
  CThostFtdcOrderField order{};
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"the quote framing", std::string("QZ\x01\x00\x00\x00\x00\x00", 8)},
      {"an unknown message id", header(0x7777, 0, kTraderFlagLast)},
      {"a length over the cap", header(static_cast<uint16_t>(TraderMsg::ReqOrderInsert), 5000, kTraderFlagRecord)},
      {"a return only brokers send", encodeTrader<TraderMsg::RtnOrder>({}, &order)},
  };
  // Each broken frame goes on a fresh connection, and the front must close that connection.
  for (const auto& c : cases) {
    WireClient client(port());
    ASSERT_TRUE(client.connected());
    client.sendBytes(c.bytes);
    EXPECT_TRUE(client.closedByPeer()) << c.what;
  }
  // The front still serves well-behaved clients.
  WireClient good(port());
  // An answered heartbeat shows the listener survived the dropped peers.
  good.sendBytes(encodeTrader<TraderMsg::Heartbeat>({}));
  EXPECT_TRUE(good.nextOf(TraderMsg::Heartbeat));
}

// Before login the front answers a query with an error instead of dropping it: ErrorID 4, with the
// request id echoed and marked last.
TEST_F(BrokerFrontTest, RequestsBeforeLoginAndNameServerQueries) {
  WireClient client(port());
  CThostFtdcQryTradingAccountField query{};
  client.send<TraderMsg::ReqQryTradingAccount>(query, 7);
  const auto refused = client.next();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->id, TraderMsg::RspQryTradingAccount);
  EXPECT_EQ(refused->requestId, 7);
  EXPECT_TRUE(refused->isLast);
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->ErrorID, 4);

  // The name server query is answered without a login, with one front: the loopback port this
  // front listens on.
  CThostFtdcFensUserInfoField fens{};
  client.send<TraderMsg::NameServerQuery>(fens, 8);
  const auto fronts = client.nextOf(TraderMsg::NameServerAnswer);
  ASSERT_TRUE(fronts);
  const auto list = fronts->recordAs<TraderFrontListField>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count, 1);
  EXPECT_EQ(std::string(list->Fronts[0]), "tcp://127.0.0.1:" + std::to_string(port()));
}

// Account A's flow is numbered 1 to 5 on its own. B's returns between them take none of A's
// numbers, which is why resuming after 5 replays nothing older.
TEST_F(BrokerFrontTest, LoginReplaysThePrivateFlowAsSubscribed) {
  // Five returns of account A, two of B between them.
  for (int i = 1; i <= 5; ++i) {
    inject(orderReturn("A", std::to_string(i), '3'));
    if (i == 2 || i == 4) inject(orderReturn("B", "b" + std::to_string(i), '3'));
  }
  // Each case's login is followed by one live return, which later cases find in the flow.
  const struct {
    const char* what;
    uint8_t mode;
    uint32_t sequence;
    bool sameDay;
    uint32_t firstReplayed;  // 0: nothing replayed
  } cases[] = {
      {"resume after 3", THOST_TERT_RESUME, 3, true, 4},
      {"resume after the first five", THOST_TERT_RESUME, 5, true, 6},
      {"resume from another day", THOST_TERT_RESUME, 3, false, 1},
      {"restart", THOST_TERT_RESTART, 4, true, 1},
      {"quick", THOST_TERT_QUICK, 0, true, 0},
  };
  // `last` is the highest sequence in A's flow, and each case's live return adds one. Case 1
  // replays 4 and 5, and its live return is 6. Case 2 (after 5) replays only 6 and gets live 7.
  // Case 3 replays 1 to 7, case 4 replays 1 to 8, and quick replays nothing.
  uint32_t last = 5;
  for (const auto& c : cases) {
    auto client = loggedIn("A", c.mode, c.sequence, c.sameDay ? tradingDay() : "19990101");
    // The live return after the login: whatever the replay sent comes before it.
    const std::string marker = "live" + std::to_string(last + 1);
    inject(orderReturn("A", marker, '3'));
    std::vector<uint32_t> seen;
    // Every RtnOrder before the marker is a replay, and its sequence is recorded in arrival order.
    while (auto message = client->nextOf(TraderMsg::RtnOrder)) {
      EXPECT_EQ(message->topic, TraderTopic::Private);
      const auto order = message->recordAs<CThostFtdcOrderField>();
      EXPECT_EQ(getText(order->InvestorID), "A") << c.what;
      if (getText(order->OrderRef) == marker) {
        EXPECT_EQ(message->sequence, last + 1) << c.what;
        break;
      }
      seen.push_back(message->sequence);
    }
    std::vector<uint32_t> expected;
    // A firstReplayed of 0 stops the loop at once, so the expected list stays empty.
    for (uint32_t s = c.firstReplayed; s != 0 && s <= last; ++s) expected.push_back(s);
    EXPECT_EQ(seen, expected) << c.what;
    ++last;
  }

  // Not subscribing the private topic: neither replay nor live returns.
  auto none = loggedIn("A", kTraderSubscribeNone, 0);
  inject(orderReturn("A", "unseen", '3'));
  // Absence can only be shown by a bounded wait, hence the short timeout.
  EXPECT_FALSE(none->nextOf(TraderMsg::RtnOrder, 300ms));
}

TEST_F(BrokerFrontTest, ReturnsReachEverySessionOfTheAccountOnly) {
  auto first = loggedIn("A");
  auto second = loggedIn("A");
  auto other = loggedIn("B");
  inject(orderReturn("A", "1", '3'));
  // Both sessions of A see the same flow number 1, so a return is numbered once per account, not
  // once per session.
  for (auto* client : {first.get(), second.get()}) {
    const auto message = client->nextOf(TraderMsg::RtnOrder);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->sequence, 1u);
  }
  EXPECT_FALSE(other->nextOf(TraderMsg::RtnOrder, 300ms));
}

TEST_F(BrokerFrontTest, FaultSwitchesShapeTheLiveReturns) {
  auto client = loggedIn("A");
  // Reads exactly as many messages as expected, of any kind. A missing message ends the read
  // early, and an extra one would be left for the next call to read.
  auto expectReturns = [&](const std::vector<std::string>& expected, const char* what) {
    std::vector<std::string> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
      const auto message = client->next();
      if (!message) break;
      seen.push_back(describe(*message));
    }
    EXPECT_EQ(seen, expected) << what;
  };

  EXPECT_EQ(control("broker-duplicate on"), "ok");
  inject(orderReturn("A", "1", '3'));
  // With the duplicate switch on, each return goes out twice.
  expectReturns({"order 1 3", "order 1 3"}, "duplicate");
  EXPECT_EQ(control("broker-duplicate off"), "ok");

  EXPECT_EQ(control("broker-fill-first on"), "ok");
  // The order arrives fully traded (3 of 3) before its trade. With fill-first on, the trade must
  // still be sent ahead of it.
  inject(orderReturn("A", "2", '0', 3));
  inject(tradeReturn("A", "2", "1"));
  expectReturns({"trade 2", "order 2 0"}, "fill first");
  EXPECT_EQ(control("broker-fill-first off"), "ok");

  EXPECT_EQ(control("broker-withhold on"), "ok");
  inject(orderReturn("A", "3", 'a'));
  inject(orderReturn("A", "3", '3'));
  // Both returns stay held while the switch is on, and they come out in injection order once it is
  // off.
  EXPECT_FALSE(client->next(300ms)) << "confirmations withheld";
  EXPECT_EQ(control("broker-withhold off"), "ok");
  expectReturns({"order 3 a", "order 3 3"}, "withheld confirmations released in order");

  // The delay is set only around order 4, yet order 5, made with no delay, must wait behind it.
  // The 100 ms check falls inside the 400 ms delay.
  EXPECT_EQ(control("broker-delay 400"), "ok");
  inject(orderReturn("A", "4", '3'));
  EXPECT_EQ(control("broker-delay 0"), "ok");
  inject(orderReturn("A", "5", '3'));  // a return made later never overtakes a delayed one
  EXPECT_FALSE(client->next(100ms)) << "returns delayed";
  expectReturns({"order 4 3", "order 5 3"}, "delayed returns in order");
}

TEST_F(BrokerFrontTest, RefusalSwitches) {
  auto client = loggedIn("A");
  EXPECT_EQ(control("broker-refuse-queries on"), "ok");
  CThostFtdcQryTradingAccountField query{};
  // With the switch on, a logged-in query gets the "not ready" error, echoing request id 11.
  client->send<TraderMsg::ReqQryTradingAccount>(query, 11);
  const auto refused = client->nextOf(TraderMsg::RspQryTradingAccount);
  ASSERT_TRUE(refused);
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->ErrorID, kQueryNotReadyErrorId);
  EXPECT_EQ(getText(refused->error->ErrorMsg), kQueryNotReadyText);
  EXPECT_TRUE(refused->isLast);
  EXPECT_EQ(refused->requestId, 11);
  EXPECT_EQ(control("broker-refuse-queries off"), "ok");
  client->send<TraderMsg::ReqQryTradingAccount>(query, 12);
  const auto answered = client->nextOf(TraderMsg::RspQryTradingAccount);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(!answered->error || answered->error->ErrorID == 0);

  // The count of 1 refuses exactly one insert, with ErrorID 91. The switch then stands at zero, so
  // insert 2 goes through.
  EXPECT_EQ(control("broker-refuse-inserts 1"), "ok");
  CThostFtdcInputOrderField insert{};
  setField(insert.InstrumentID, "rb2605");
  setField(insert.OrderRef, "1");
  insert.Direction = '0';
  insert.CombOffsetFlag[0] = '0';
  insert.OrderPriceType = '2';
  insert.LimitPrice = 1;
  insert.VolumeTotalOriginal = 1;
  insert.TimeCondition = '3';
  client->send<TraderMsg::ReqOrderInsert>(insert, 13);
  const auto insertRefused = client->nextOf(TraderMsg::RspOrderInsert);
  ASSERT_TRUE(insertRefused);
  ASSERT_TRUE(insertRefused->error);
  EXPECT_EQ(insertRefused->error->ErrorID, 91);
  EXPECT_EQ(insertRefused->requestId, 13);
  // Counted down: the next insert reaches the engine. The heartbeat's answer shows the insert
  // before it was handled.
  setField(insert.OrderRef, "2");
  client->send<TraderMsg::ReqOrderInsert>(insert, 14);
  client->sendBytes(encodeTrader<TraderMsg::Heartbeat>({}));
  // The log is checked only after the heartbeat's answer, so both inserts have been handled by
  // then.
  ASSERT_TRUE(client->nextOf(TraderMsg::Heartbeat));
  EXPECT_NE(logged("insert 1 refused (fault switch)"), "");
  const std::string second = logged("insert 2 rb2605");
  EXPECT_NE(second, "");
  EXPECT_EQ(second.find("fault switch"), std::string::npos) << second;
}

TEST_F(BrokerFrontTest, DropAndSessionsControlCommands) {
  auto a = loggedIn("A");
  auto b = loggedIn("B");
  const std::string sessions = control("broker-sessions");
  EXPECT_TRUE(sessions.starts_with("ok ["));
  EXPECT_NE(sessions.find("\"account\":\"A\""), std::string::npos);
  EXPECT_NE(sessions.find("\"account\":\"B\""), std::string::npos);

  // The answer counts the sessions dropped. Dropping A leaves B served and removes A from the
  // session list.
  EXPECT_EQ(control("broker-drop A"), "ok 1");
  EXPECT_TRUE(a->closedByPeer());
  b->sendBytes(encodeTrader<TraderMsg::Heartbeat>({}));
  EXPECT_TRUE(b->nextOf(TraderMsg::Heartbeat));
  EXPECT_EQ(control("broker-sessions").find("\"account\":\"A\""), std::string::npos);
  // With no account given, every remaining session is dropped; only B is left, hence 1.
  EXPECT_EQ(control("broker-drop"), "ok 1");
  EXPECT_TRUE(b->closedByPeer());
}

TEST_F(BrokerFrontTest, ASecondFrontOnTheSameJournalIsRefused) {
  asio::io_context io;
  // The second front shares the running front's options, so it points at the same journal. Its
  // open fails, so its io_context is never run.
  BrokerFront second(io, m_options, m_market, m_clock, m_log);
  std::string error;
  EXPECT_FALSE(second.open(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0), error));
  EXPECT_NE(error.find("is in use by another qzsim"), std::string::npos) << error;
}

}  // namespace
}  // namespace qz::test
