// The trader API against a front played by the test over loopback.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_util.h"
#include "trade/api/flow_store.h"
#include "trade/trader_test_support.h"

namespace qz::test {
namespace {

std::string fileText(const std::filesystem::path& path) { return readWholeFile(path).value_or("<missing>"); }

CThostFtdcRspUserLoginField loginAnswer(const char* day) {
  CThostFtdcRspUserLoginField login{};
  setText(login.TradingDay, day);
  setText(login.BrokerID, "9999");
  setText(login.UserID, "000123");
  login.FrontID = 1;
  login.SessionID = 77;
  setText(login.MaxOrderRef, "100");
  return login;
}

TraderHeading flow(TraderTopic topic, uint32_t sequence) {
  return TraderHeading{.requestId = 0, .isLast = true, .topic = topic, .sequence = sequence};
}

std::string orderReturn(const char* ref, char status, uint32_t sequence) {
  CThostFtdcOrderField order{};
  setText(order.OrderRef, ref);
  order.OrderStatus = status;
  return encodeTrader<TraderMsg::RtnOrder>(flow(TraderTopic::Private, sequence), &order);
}

class TraderClientTest : public ::testing::Test {
 protected:
  // A new API on the flow directory, subscribed as given, registered with `front` and started.
  ApiPtr start(const std::string& front, THOST_TE_RESUME_TYPE mode = THOST_TERT_RESUME,
               TraderTiming timing = fastTiming()) {
    ApiPtr api(createTraderApi(dir.path.string().c_str(), timing));
    api->RegisterSpi(&spi);
    api->SubscribePrivateTopic(mode);
    api->SubscribePublicTopic(mode);
    api->RegisterFront(front.c_str());
    api->Init();
    return api;
  }

  // Accepts the client's connection and returns its subscription.
  std::optional<TraderSubscribeField> acceptAndSubscribe() {
    if (!front.accept()) return std::nullopt;
    const auto m = front.read();
    if (!m || m->id != TraderMsg::Subscribe) return std::nullopt;
    return m->recordAs<TraderSubscribeField>();
  }

  // Logs in from the test thread and answers with `day`.
  void login(CThostFtdcTraderApi& api, const char* day) {
    CThostFtdcReqUserLoginField request{};
    setText(request.UserID, "000123");
    ASSERT_EQ(api.ReqUserLogin(&request, 1), 0);
    const auto m = front.read();
    ASSERT_TRUE(m && m->id == TraderMsg::ReqUserLogin);
    const auto answer = loginAnswer(day);
    front.send(encodeTrader<TraderMsg::RspUserLogin>(TraderHeading{.requestId = m->requestId}, &answer));
    ASSERT_TRUE(spi.waitFor(std::string("login ") + day + " #1 last"));
  }

  void writeFlowFiles(const char* day, const char* privateSeq, const char* publicSeq) {
    ASSERT_TRUE(writeFileAtomic(dir.path / kFlowTradingDayFile, day));
    ASSERT_TRUE(writeFileAtomic(dir.path / kFlowPrivateFile, privateSeq));
    ASSERT_TRUE(writeFileAtomic(dir.path / kFlowPublicFile, publicSeq));
  }

  TempDir dir;
  FakeFront front;
  RecordingSpi spi;
};

TEST_F(TraderClientTest, CallbacksRunOnTheLibraryThreadAndAnswersReachTheirCallbacks) {
  ApiPtr api(createTraderApi(dir.path.string().c_str(), fastTiming()));
  CThostFtdcQryInvestorField query{};
  EXPECT_EQ(api->ReqQryInvestor(&query, 1), -1) << "before Init nothing is connected";
  EXPECT_STREQ(api->GetTradingDay(), "");
  api->RegisterSpi(&spi);
  api->RegisterFront(front.address().c_str());
  // Logging in from inside OnFrontConnected works: the request is accepted there.
  std::atomic<int> loginResult{99};
  spi.onConnected = [&] {
    CThostFtdcReqUserLoginField request{};
    loginResult = api->ReqUserLogin(&request, 5);
  };
  api->Init();

  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  EXPECT_EQ(loginResult, 0);
  const auto request = front.read();
  ASSERT_TRUE(request && request->id == TraderMsg::ReqUserLogin);
  EXPECT_EQ(request->requestId, 5);
  const auto answer = loginAnswer("20261214");
  front.send(encodeTrader<TraderMsg::RspUserLogin>(TraderHeading{.requestId = 5}, &answer));
  ASSERT_TRUE(spi.waitFor("login 20261214 #5 last"));
  EXPECT_STREQ(api->GetTradingDay(), "20261214");

  // A refused insert comes back with its error record.
  CThostFtdcInputOrderField refused{};
  setText(refused.OrderRef, "12");
  CThostFtdcRspInfoField error{};
  error.ErrorID = 31;
  front.send(encodeTrader<TraderMsg::ErrRtnOrderInsert>(flow(TraderTopic::Private, 1), &refused, &error));
  ASSERT_TRUE(spi.waitFor("insert refused 12 err 31"));

  for (const auto& thread : spi.threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(TraderClientTest, QueriesAreRefusedWhileOneWaitsAndWithinASecondOfTheLast) {
  ApiPtr api = start(front.address());
  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  CThostFtdcQryInvestorField query{};
  CThostFtdcInputOrderField order{};

  ASSERT_EQ(api->ReqQryInvestor(&query, 10), 0);
  EXPECT_EQ(api->ReqQryInvestor(&query, 11), -2);
  EXPECT_EQ(api->ReqOrderInsert(&order, 12), 0) << "orders are not limited by the query rules";
  ASSERT_TRUE(front.read());  // the query
  ASSERT_TRUE(front.read());  // the order

  // A record that is not the last keeps the query waiting; the last one releases it.
  CThostFtdcInvestorField investor{};
  setText(investor.InvestorID, "000123");
  front.send(encodeTrader<TraderMsg::RspQryInvestor>(TraderHeading{.requestId = 10, .isLast = false}, &investor));
  ASSERT_TRUE(spi.waitFor("investor 000123 #10"));
  EXPECT_EQ(api->ReqQryInvestor(&query, 13), -2);
  front.send(encodeTrader<TraderMsg::RspQryInvestor>(TraderHeading{.requestId = 10, .isLast = true}, nullptr));
  ASSERT_TRUE(spi.waitFor("investor null #10 last"));
  EXPECT_EQ(api->ReqQryInvestor(&query, 14), -3) << "the interval since the last query has not passed";

  std::this_thread::sleep_for(fastTiming().queryInterval + 50ms);
  ASSERT_EQ(api->ReqQryInvestor(&query, 15), 0);
  ASSERT_TRUE(front.read());
  // An error answer to the waiting query releases it too.
  CThostFtdcRspInfoField error{};
  error.ErrorID = 90;
  front.send(encodeTrader<TraderMsg::RspError>(TraderHeading{.requestId = 15}, &error));
  ASSERT_TRUE(spi.waitFor("error err 90 #15 last"));
  std::this_thread::sleep_for(fastTiming().queryInterval + 50ms);
  EXPECT_EQ(api->ReqQryInvestor(&query, 16), 0);
}

TEST_F(TraderClientTest, ReconnectsByItselfAfterABreakAndForgetsTheWaitingQuery) {
  ApiPtr api = start(front.address());
  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  CThostFtdcQryInvestorField query{};
  ASSERT_EQ(api->ReqQryInvestor(&query, 1), 0);
  ASSERT_TRUE(front.read());

  front.drop();
  ASSERT_TRUE(spi.waitFor("disconnected 0x1001"));
  EXPECT_EQ(api->ReqQryInvestor(&query, 2), -1) << "nothing is connected during the break";
  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected", 2));
  EXPECT_EQ(spi.count("disconnected 0x1001"), 1);
  std::this_thread::sleep_for(fastTiming().queryInterval + 50ms);
  EXPECT_EQ(api->ReqQryInvestor(&query, 3), 0) << "the query lost with the connection no longer blocks";
  const auto lines = spi.lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"connected", "disconnected 0x1001", "connected"}));
}

TEST_F(TraderClientTest, SubscriptionCarriesTheStoredSequencesAndTheFilesFollowTheReturns) {
  writeFlowFiles("20261214", "7\n", "3\n");
  ApiPtr api = start(front.address());
  auto subscribe = acceptAndSubscribe();
  ASSERT_TRUE(subscribe);
  EXPECT_STREQ(subscribe->TradingDay, "20261214");
  EXPECT_EQ(subscribe->PrivateMode, THOST_TERT_RESUME);
  EXPECT_EQ(uint32_t(subscribe->PrivateSequence), 7u);
  EXPECT_EQ(uint32_t(subscribe->PublicSequence), 3u);
  ASSERT_TRUE(spi.waitFor("connected"));
  login(*api, "20261214");

  front.send(orderReturn("1", 'a', 8) + orderReturn("1", '3', 9));
  CThostFtdcInstrumentStatusField status{};
  setText(status.InstrumentID, "rb");
  status.InstrumentStatus = '2';
  front.send(encodeTrader<TraderMsg::RtnInstrumentStatus>(flow(TraderTopic::Public, 4), &status));
  ASSERT_TRUE(spi.waitFor("status rb 2"));
  ASSERT_TRUE(spi.waitFor("order 1 3"));
  // The files are written after the callbacks of what was read; give the thread its moment.
  for (int i = 0; i < 100 && fileText(dir.path / kFlowPublicFile) != "4\n"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fileText(dir.path / kFlowPrivateFile), "9\n");
  EXPECT_EQ(fileText(dir.path / kFlowPublicFile), "4\n");

  // After a break the new subscription resumes after what was received.
  front.drop();
  subscribe = acceptAndSubscribe();
  ASSERT_TRUE(subscribe);
  EXPECT_EQ(uint32_t(subscribe->PrivateSequence), 9u);
  EXPECT_EQ(uint32_t(subscribe->PublicSequence), 4u);
  ASSERT_TRUE(spi.waitFor("connected", 2));

  // A login on a new trading day starts both flows again from 0.
  login(*api, "20261215");
  EXPECT_EQ(fileText(dir.path / kFlowTradingDayFile), "20261215\n");
  EXPECT_EQ(fileText(dir.path / kFlowPrivateFile), "0\n");
  front.drop();
  subscribe = acceptAndSubscribe();
  ASSERT_TRUE(subscribe);
  EXPECT_STREQ(subscribe->TradingDay, "20261215");
  EXPECT_EQ(uint32_t(subscribe->PrivateSequence), 0u);
}

TEST_F(TraderClientTest, WithoutFlowFilesOrWithRestartTheWholeDayIsAskedFor) {
  {
    ApiPtr api = start(front.address());
    const auto subscribe = acceptAndSubscribe();
    ASSERT_TRUE(subscribe);
    EXPECT_STREQ(subscribe->TradingDay, "");
    EXPECT_EQ(uint32_t(subscribe->PrivateSequence), 0u);
  }
  writeFlowFiles("20261214", "7\n", "3\n");
  ApiPtr api = start(front.address(), THOST_TERT_RESTART);
  const auto subscribe = acceptAndSubscribe();
  ASSERT_TRUE(subscribe);
  EXPECT_EQ(subscribe->PrivateMode, THOST_TERT_RESTART);
  EXPECT_EQ(uint32_t(subscribe->PrivateSequence), 0u);
  EXPECT_EQ(uint32_t(subscribe->PublicSequence), 0u);
}

// A sequence is stored only after its callback has run: a program that dies inside the callback
// gets the return again.
TEST_F(TraderClientTest, ASequenceIsStoredOnlyAfterItsCallback) {
  ApiPtr api = start(front.address());
  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  login(*api, "20261214");
  std::string seenInCallback;
  spi.onOrder = [&] { seenInCallback = fileText(dir.path / kFlowPrivateFile); };
  front.send(orderReturn("5", 'a', 1));
  ASSERT_TRUE(spi.waitFor("order 5 a"));
  EXPECT_EQ(seenInCallback, "0\n");
}

TEST_F(TraderClientTest, AFrontThatBreaksTheFramingIsDisconnected) {
  ApiPtr api = start(front.address());
  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  front.send(orderReturn("1", 'a', 1) + std::string("QZ\x10\x00\x0c\x00\x00\x00", 8));
  ASSERT_TRUE(spi.waitFor("disconnected 0x2003"));
  EXPECT_EQ(spi.count("order 1 a"), 1) << "the whole message before the bad header is still delivered";
  EXPECT_TRUE(front.closedByPeer());
  ASSERT_TRUE(acceptAndSubscribe()) << "and it reconnects";
}

TEST_F(TraderClientTest, AFrontThatFallsSilentIsDisconnected) {
  TraderTiming timing = fastTiming();
  timing.heartbeatInterval = 30ms;
  timing.silenceTimeout = 200ms;
  ApiPtr api = start(front.address(), THOST_TERT_RESUME, timing);
  ASSERT_TRUE(acceptAndSubscribe());
  const auto heartbeat = front.read(2s, true);
  ASSERT_TRUE(heartbeat);
  EXPECT_EQ(heartbeat->id, TraderMsg::Heartbeat);
  ASSERT_TRUE(spi.waitFor("disconnected 0x2001"));
}

TEST_F(TraderClientTest, ReachesTheFrontThroughASocks5ProxyWithCredentials) {
  FakeFront proxy;
  const std::string address = "tcp://127.0.0.1:7711 sock5://trader:p@ss:w@127.0.0.1:" + std::to_string(proxy.port());
  ApiPtr api = start(address);
  ASSERT_TRUE(proxy.accept());
  EXPECT_EQ(proxy.serveSocks5(), "trader:p@ss:w 127.0.0.1:7711");
  const auto m = proxy.read();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, TraderMsg::Subscribe) << "the tunnel carries the trade wire";
  ASSERT_TRUE(spi.waitFor("connected"));
}

TEST_F(TraderClientTest, NameServerNamesTheFrontsWhichAreTriedInTurn) {
  FakeFront nameServer;
  uint16_t deadPort;
  {
    FakeFront closed;  // a port nobody listens on any more
    deadPort = closed.port();
  }
  ApiPtr api(createTraderApi(dir.path.string().c_str(), fastTiming()));
  api->RegisterSpi(&spi);
  CThostFtdcFensUserInfoField user{};
  setText(user.BrokerID, "9999");
  setText(user.UserID, "000123");
  user.LoginMode = '0';
  api->RegisterFensUserInfo(&user);
  api->RegisterNameServer(nameServer.address().c_str());
  api->Init();

  ASSERT_TRUE(nameServer.accept());
  const auto query = nameServer.read();
  ASSERT_TRUE(query && query->id == TraderMsg::NameServerQuery);
  const auto asked = query->recordAs<CThostFtdcFensUserInfoField>();
  ASSERT_TRUE(asked);
  EXPECT_STREQ(asked->BrokerID, "9999");
  EXPECT_STREQ(asked->UserID, "000123");
  TraderFrontListField list{};
  list.Count = 2;
  setText(list.Fronts[0], "tcp://127.0.0.1:" + std::to_string(deadPort));
  setText(list.Fronts[1], front.address());
  nameServer.send(encodeTrader<TraderMsg::NameServerAnswer>(TraderHeading{}, &list));

  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  EXPECT_TRUE(nameServer.closedByPeer()) << "the name server's connection ends with its answer";
  EXPECT_EQ(spi.count("disconnected 0x1001"), 0) << "a front that never answered is no disconnection";
}

TEST_F(TraderClientTest, ReleaseFromInsideACallbackEndsWithoutFurtherCallbacks) {
  CThostFtdcTraderApi* api = createTraderApi(dir.path.string().c_str(), fastTiming());
  api->RegisterSpi(&spi);
  api->RegisterFront(front.address().c_str());
  api->SubscribePrivateTopic(THOST_TERT_RESUME);
  spi.onOrder = [&] { api->Release(); };
  api->Init();
  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  front.send(orderReturn("1", 'a', 1) + orderReturn("1", '3', 2));
  ASSERT_TRUE(spi.waitFor("order 1 a"));
  EXPECT_TRUE(front.closedByPeer());
  EXPECT_EQ(spi.count("order 1 3"), 0);
  EXPECT_EQ(spi.count("disconnected 0x1001"), 0);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

TEST_F(TraderClientTest, JoinWaitsUntilTheInstanceIsReleasedElsewhere) {
  CThostFtdcTraderApi* api = createTraderApi(dir.path.string().c_str(), fastTiming());
  EXPECT_EQ(api->Join(), -1) << "before Init there is no thread to wait for";
  api->RegisterSpi(&spi);
  api->RegisterFront(front.address().c_str());
  std::atomic<int> joinedInCallback{99};
  spi.onConnected = [&] { joinedInCallback = api->Join(); };
  api->Init();
  ASSERT_TRUE(acceptAndSubscribe());
  ASSERT_TRUE(spi.waitFor("connected"));
  EXPECT_EQ(joinedInCallback, -1) << "the callback thread cannot wait for itself";

  std::atomic<bool> joined{false};
  std::thread waiter([&] {
    EXPECT_EQ(api->Join(), 0);
    joined = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(joined) << "Join returned while the instance still runs";
  api->Release();
  waiter.join();
  EXPECT_TRUE(joined);
}

}  // namespace
}  // namespace qz::test
