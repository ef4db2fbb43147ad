// The broker front with its real engine: logins of configured accounts, the order of an
// answer and the return of the same refusal, and the day's flows rebuilt with the same numbers
// when the front is made again on its journal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "broker_front_fixture.h"
#include "broker_wire_client.h"
#include "sim/broker/wire_records.h"
#include "sim/push_packet_builder.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;

class BrokerLoginTest : public BrokerFrontFixture {
 protected:
  BrokerLoginTest() {
    m_options.clock.mode = SimClockMode::AlwaysOpen;  // the engine matches at any hour
    TradeAccountList accounts;
    std::string error;
    for (const auto& [account, value] : std::vector<std::pair<std::string, std::string>>{
             {"10001", "right,9999,500000"}, {"10002", "right,9999,500000,,140"}, {"10003", "right,9999,500000,CODE"}}) {
      accounts.add(*TradeAccountList::parseEntry(account, value, error));
    }
    m_options.tradeUsers = accounts;
  }

  // The login answer's ErrorID (0 for success), or -1 without an answer.
  int loginError(WireClient& client, const std::string& account, const std::string& password) {
    client.login(account, password);
    const auto answer = client.nextOf(TraderMsg::RspUserLogin);
    if (!answer) return -1;
    return answer->error ? answer->error->ErrorID : 0;
  }
  int authenticate(WireClient& client, const std::string& account, const std::string& code) {
    CThostFtdcReqAuthenticateField request{};
    setField(request.BrokerID, "9999");
    setField(request.UserID, account);
    setField(request.AuthCode, code);
    client.send<TraderMsg::ReqAuthenticate>(request, 2);
    const auto answer = client.nextOf(TraderMsg::RspAuthenticate);
    if (!answer) return -1;
    return answer->error ? answer->error->ErrorID : 0;
  }

  // The nearest cu contract and its limits, from the market the engine matches against.
  struct Contract {
    std::string id;
    double lower = 0;
  };
  Contract cu() {
    for (const VarietyInfo& v : m_market.universe().varieties()) {
      if (std::string(v.def->product) != "cu") continue;
      const auto i = static_cast<uint32_t>(v.contracts.front());
      const FuturesInfo& info = m_market.universe().futures()[i];
      const double scale = std::pow(10.0, info.decimals);
      return {info.id, static_cast<int32_t>(m_market.quote(InstrumentRef{true, i}).field[push::kLowerLimit]) / scale};
    }
    return {};
  }
  CThostFtdcInputOrderField insert(const std::string& instrument, const std::string& ref, double price) {
    CThostFtdcInputOrderField o{};
    setField(o.BrokerID, "9999");
    setField(o.InvestorID, "10001");
    setField(o.InstrumentID, instrument);
    setField(o.OrderRef, ref);
    o.OrderPriceType = '2';
    o.Direction = '0';
    o.CombOffsetFlag[0] = '0';
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = price;
    o.VolumeTotalOriginal = 1;
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    o.MinVolume = 1;
    return o;
  }
};

TEST_F(BrokerLoginTest, ConfiguredAccountsPasswordStatesAndAuthentication) {
  startFront();
  const struct {
    const char* account;
    const char* password;
    int error;
  } cases[] = {
      {"10001", "wrong", 3},
      {"10001", "right", 0},
      {"10002", "right", 140},   // first login: the password must be changed
      {"99999", "right", 3},     // not in [TradeUsers]
      {"10003", "right", 63},    // has an auth code and did not authenticate
  };
  for (const auto& c : cases) {
    WireClient client(port());
    EXPECT_EQ(loginError(client, c.account, c.password), c.error) << c.account << " " << c.password;
  }
  WireClient wrongCode(port());
  EXPECT_EQ(authenticate(wrongCode, "10003", "OTHER"), 63);
  EXPECT_EQ(loginError(wrongCode, "10003", "right"), 63);
  WireClient rightCode(port());
  EXPECT_EQ(authenticate(rightCode, "10003", "CODE"), 0);
  EXPECT_EQ(loginError(rightCode, "10003", "right"), 0);
  // No password reaches the log.
  for (const std::string& line : m_log.memoryLines()) EXPECT_EQ(line.find("right"), std::string::npos) << line;
}

TEST_F(BrokerLoginTest, TheAnswerToARefusedInsertComesBeforeItsReturn) {
  startFront();
  WireClient client(port());
  client.subscribe(THOST_TERT_QUICK, 0, tradingDay());
  ASSERT_EQ(loginError(client, "10001", "right"), 0);
  client.send<TraderMsg::ReqOrderInsert>(insert("zz9999", "1", 100), 5);
  const auto first = client.next();
  const auto second = client.next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, TraderMsg::RspOrderInsert);
  EXPECT_EQ(second->id, TraderMsg::ErrRtnOrderInsert);
  ASSERT_TRUE(first->error && second->error);
  EXPECT_EQ(first->error->ErrorID, second->error->ErrorID);
  EXPECT_EQ(second->topic, TraderTopic::Private);
  EXPECT_EQ(second->requestId, 5);
}

TEST_F(BrokerLoginTest, FlowsKeepTheirNumbersAcrossARestartOnTheJournal) {
  startFront();
  const Contract contract = cu();
  ASSERT_FALSE(contract.id.empty());
  // Orders that rest at the lower limit, and one refused: their returns make the private flow.
  auto collect = [&](WireClient& client, size_t count) {
    std::vector<std::string> seen;
    while (seen.size() < count) {
      const auto m = client.next();
      if (!m) break;
      if (m->topic != TraderTopic::Private) continue;
      seen.push_back(std::to_string(m->sequence) + " " + traderMsgName(static_cast<uint16_t>(m->id)));
    }
    return seen;
  };
  std::vector<std::string> before;
  {
    WireClient client(port());
    client.subscribe(THOST_TERT_QUICK, 0, tradingDay());
    ASSERT_EQ(loginError(client, "10001", "right"), 0);
    client.send<TraderMsg::ReqOrderInsert>(insert(contract.id, "1", contract.lower), 1);
    client.send<TraderMsg::ReqOrderInsert>(insert("zz9999", "2", 100), 2);
    client.send<TraderMsg::ReqOrderInsert>(insert(contract.id, "3", contract.lower), 3);
    before = collect(client, 5);  // 'a' and '3' of two orders, one refusal
  }
  ASSERT_EQ(before.size(), 5u);

  stopFront();
  startFront();
  WireClient again(port());
  again.subscribe(THOST_TERT_RESTART, 0, tradingDay());
  ASSERT_EQ(loginError(again, "10001", "right"), 0);
  EXPECT_EQ(collect(again, 5), before);
}

TEST_F(BrokerLoginTest, StatusNextDayAndLogoutThenLoginAgain) {
  startFront();
  WireClient client(port());
  client.subscribe(THOST_TERT_QUICK, 0, tradingDay(), THOST_TERT_QUICK);
  ASSERT_EQ(loginError(client, "10001", "right"), 0);
  EXPECT_EQ(control("broker-status SHFE 6"), "ok");
  std::optional<TraderMessage> status;
  while ((status = client.nextOf(TraderMsg::RtnInstrumentStatus))) {
    const auto record = status->recordAs<CThostFtdcInstrumentStatusField>();
    if (getText(record->ExchangeID) == "SHFE" && record->InstrumentStatus == '6') break;
  }
  ASSERT_TRUE(status) << "the status return reached the session";
  EXPECT_EQ(status->topic, TraderTopic::Public);

  const std::string before = tradingDay();
  const std::string rolled = control("broker-next-day");
  EXPECT_EQ(rolled, "ok " + tradingDay());
  EXPECT_GT(tradingDay(), before);

  // A logout ends the returns on the connection; a new login there brings them back.
  CThostFtdcUserLogoutField logout{};
  client.send<TraderMsg::ReqUserLogout>(logout, 9);
  ASSERT_TRUE(client.nextOf(TraderMsg::RspUserLogout));
  ASSERT_EQ(loginError(client, "10001", "right"), 0);
  client.send<TraderMsg::ReqOrderInsert>(insert("zz9999", "1", 100), 10);
  EXPECT_TRUE(client.nextOf(TraderMsg::ErrRtnOrderInsert));
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// An order entered at the control port stands for one placed elsewhere: it trades for the
// account, its returns reach the account's sessions on the private flow with front 0, and a
// second one never repeats the first's reference.
TEST_F(BrokerLoginTest, ControlPortOrdersTradeForTheAccountOnItsFlow) {
  startFront();
  WireClient client(port());
  client.subscribe(THOST_TERT_QUICK, 0, tradingDay());
  ASSERT_EQ(loginError(client, "10001", "right"), 0);
  const std::string id = cu().id;
  ASSERT_FALSE(id.empty());
  const std::string first = control("broker-order 10001 " + id + " buy open 2");
  ASSERT_TRUE(first.starts_with("ok ")) << first;
  const auto trade = client.nextOf(TraderMsg::RtnTrade);
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->topic, TraderTopic::Private);
  const auto traded = trade->recordAs<CThostFtdcTradeField>();
  ASSERT_TRUE(traded);
  EXPECT_EQ(std::string(traded->InstrumentID), id);
  const int volume = traded->Volume;  // a packed field: copied, not bound
  EXPECT_EQ(volume, 2);
  const std::string state = control("broker-state 10001");
  EXPECT_NE(state.find("\"" + id + "\""), std::string::npos) << state;

  const std::string second = control("broker-order 10001 " + id + " sell closetoday 1");
  ASSERT_TRUE(second.starts_with("ok ")) << second;
  EXPECT_NE(second, first);
  // A product's letters name its second-nearest contract.
  std::string secondCu;
  for (const VarietyInfo& v : m_market.universe().varieties())
    if (std::string(v.def->product) == "cu") secondCu = m_market.universe().futures()[v.contracts.at(1)].id;
  EXPECT_TRUE(control("broker-order 10001 cu buy open 1").starts_with("ok "));
  EXPECT_FALSE(logged("of 10001: " + secondCu + " 1 lots").empty());
  EXPECT_TRUE(control("broker-order 10001 zz9999 buy open 1").starts_with("error: 16 "));
}

}  // namespace
}  // namespace qz::test
