// End to end: a program on the trader library against a real qzsim process over loopback. It
// logs in, reads and confirms the statement, queries funds and positions one query at a time,
// opens 3 lots and sees 'a' -> '3' -> '0' with the trade, closes them while the connection is
// killed mid-order and gets exactly the missed returns once after reconnecting, finds the funds
// and positions the broker reports by control equal to what it queried, and after qzsim is
// killed and restarted on the same journal finds nothing lost.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/subprocess.h"
#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "sim/push_packet_builder.h"
#include "sim/simulated_market.h"
#include "trade/api/trader_api.h"
#include "trade/api/trader_client.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

// One line in, one line out on the control port.
class ControlLine {
 public:
  explicit ControlLine(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~ControlLine() {
    if (m_fd >= 0) ::close(m_fd);
  }
  std::string ask(const std::string& line) {
    const std::string out = line + "\n";
    if (m_fd < 0 || ::send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return {};
    std::string reply;
    char c = 0;
    while (::recv(m_fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    return reply;
  }

 private:
  int m_fd = -1;
};

// A qzsim with trade and control ports on a journal directory.
struct Simulator {
  explicit Simulator(const std::filesystem::path& journal)
      : process(binary("qzsim"), {"--port", "0", "--control-port", "0", "--trade-port", "0", "--trade-journal",
                                  journal.string(), "--clock", "always-open", "--seed", "1"}) {}
  bool ready() {
    if (!process.waitForOutput("qzsim trade on 127.0.0.1:", 60s)) return false;
    // The trade line is the last one: wait for its end.
    if (!process.waitForOutput("\n", 1s)) return false;
    std::smatch m;
    const std::string out = process.out();
    if (!std::regex_search(out, m, std::regex("control on 127\\.0\\.0\\.1:(\\d+)"))) return false;
    controlPort = static_cast<uint16_t>(std::stoi(m[1]));
    if (!std::regex_search(out, m, std::regex("trade on 127\\.0\\.0\\.1:(\\d+)\n"))) return false;
    tradePort = static_cast<uint16_t>(std::stoi(m[1]));
    return true;
  }
  std::string control(const std::string& line) { return ControlLine(controlPort).ask(line); }
  // The simulated time it started at, from its start-up log line.
  int64_t marketTime() {
    std::smatch m;
    const std::string err = process.err();
    if (!std::regex_search(err, m, std::regex("market time (\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})"))) return 0;
    return fromChinaTime(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                         std::stoi(m[6]));
  }

  Subprocess process;
  uint16_t controlPort = 0;
  uint16_t tradePort = 0;
};

// What the broker told the program, kept for the checks.
class TraderLog : public CThostFtdcTraderSpi {
 public:
  std::function<void()> onConnected;

  void OnFrontConnected() override {
    add("connected");
    if (onConnected) onConnected();
  }
  void OnFrontDisconnected(int) override { add("disconnected"); }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info, int, bool) override {
    std::lock_guard lock(m_mutex);
    if (login && (!info || info->ErrorID == 0)) {
      frontId = login->FrontID;
      sessionId = login->SessionID;
    }
    m_lines.push_back(info && info->ErrorID ? "login refused " + std::to_string(info->ErrorID) : "login");
    m_cv.notify_all();
  }
  void OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* info, CThostFtdcRspInfoField*, int, bool last) override {
    std::lock_guard lock(m_mutex);
    if (info) statement += gbkToUtf8(fixedField(info->Content, sizeof info->Content));
    if (last) m_lines.push_back("statement");
    m_cv.notify_all();
  }
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField*, CThostFtdcRspInfoField* info, int,
                                  bool) override {
    add(info && info->ErrorID ? "confirm refused" : "confirmed");
  }
  void OnRspQryTradingAccount(CThostFtdcTradingAccountField* account, CThostFtdcRspInfoField*, int,
                              bool last) override {
    std::lock_guard lock(m_mutex);
    if (account) funds = *account;
    if (last) m_lines.push_back("funds");
    m_cv.notify_all();
  }
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* position, CThostFtdcRspInfoField*, int,
                                bool last) override {
    std::lock_guard lock(m_mutex);
    if (position && position->Position > 0) positions.push_back(*position);
    if (last) m_lines.push_back("positions");
    m_cv.notify_all();
  }
  void OnRtnOrder(CThostFtdcOrderField* order) override {
    std::lock_guard lock(m_mutex);
    returns.push_back("order " + std::string(order->OrderRef) + " " + order->OrderStatus);
    m_cv.notify_all();
  }
  void OnRtnTrade(CThostFtdcTradeField* trade) override {
    std::lock_guard lock(m_mutex);
    returns.push_back("trade " + std::string(trade->OrderRef));
    m_cv.notify_all();
  }
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* order, CThostFtdcRspInfoField* info) override {
    add("insert refused " + std::string(order->OrderRef) + " " + std::to_string(info ? info->ErrorID : 0));
  }
  void OnRspOrderInsert(CThostFtdcInputOrderField* order, CThostFtdcRspInfoField* info, int, bool) override {
    add("insert answer " + std::string(order ? order->OrderRef : "") + " " + std::to_string(info ? info->ErrorID : 0));
  }

  bool waitFor(const std::string& line, int count = 1, std::chrono::milliseconds wait = 20s) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, wait, [&] { return std::count(m_lines.begin(), m_lines.end(), line) >= count; });
  }
  bool waitForReturn(const std::string& line, std::chrono::milliseconds wait = 20s) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, wait, [&] { return std::count(returns.begin(), returns.end(), line) >= 1; });
  }
  std::vector<std::string> returnsNow() {
    std::lock_guard lock(m_mutex);
    return returns;
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
  std::vector<std::string> returns;
  std::string statement;
  CThostFtdcTradingAccountField funds{};
  std::vector<CThostFtdcInvestorPositionField> positions;
  int32_t frontId = 0;
  int32_t sessionId = 0;

 private:
  void add(std::string line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
    m_cv.notify_all();
  }
};

// A number in the broker-state JSON after `"key":` (the first one after `from`).
double jsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\":", from);
  if (at == std::string::npos) return NAN;
  return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Sends a query as the terminal's pacer does: again after a short wait while the library says
// -2 (one waiting) or -3 (too soon).
template <class Send>
int sendQuery(Send&& send) {
  for (int i = 0; i < 400; ++i) {
    const int r = send();
    if (r != -2 && r != -3) return r;
    std::this_thread::sleep_for(10ms);
  }
  return -3;
}

TEST(TradeEndToEnd, LoginOrdersReconnectionAndRestartAgainstQzsim) {
  TempDir journal;
  TempDir flows;
  const std::string account = "e2e";
  auto simulator = std::make_unique<Simulator>(journal.path / "broker");
  ASSERT_TRUE(simulator->ready()) << simulator->process.err();

  // The instrument and its limit price from the same market the simulator made.
  const SimulatedMarket market(1, simulator->marketTime());
  std::string instrument;
  double upper = 0, lower = 0;
  for (const VarietyInfo& v : market.universe().varieties()) {
    if (std::string(v.def->product) != "cu") continue;
    const uint32_t i = static_cast<uint32_t>(v.contracts.front());
    const FuturesInfo& info = market.universe().futures()[i];
    const double scale = std::pow(10.0, info.decimals);
    instrument = info.id;
    const SimQuote& q = market.quote(InstrumentRef{true, i});
    upper = static_cast<int32_t>(q.field[push::kUpperLimit]) / scale;
    lower = static_cast<int32_t>(q.field[push::kLowerLimit]) / scale;
  }
  ASSERT_FALSE(instrument.empty());

  TraderLog spi;
  TraderTiming timing;
  timing.reconnectFirst = 50ms;
  timing.reconnectMax = 200ms;
  timing.queryInterval = 100ms;
  ApiPtr api(createTraderApi((flows.path.string() + "/").c_str(), timing));
  int requestId = 0;
  auto login = [&] {
    CThostFtdcReqUserLoginField request{};
    setText(request.BrokerID, "9999");
    setText(request.UserID, account);
    setText(request.Password, "secret");
    api->ReqUserLogin(&request, ++requestId);
  };
  spi.onConnected = login;
  api->RegisterSpi(&spi);
  api->SubscribePrivateTopic(THOST_TERT_RESUME);
  api->SubscribePublicTopic(THOST_TERT_RESUME);
  api->RegisterFront(("tcp://127.0.0.1:" + std::to_string(simulator->tradePort)).c_str());
  api->Init();
  ASSERT_TRUE(spi.waitFor("login")) << simulator->process.err();

  // The statement, then the confirmation, then funds and positions one query at a time.
  CThostFtdcQrySettlementInfoField statement{};
  setText(statement.BrokerID, "9999");
  setText(statement.InvestorID, account);
  ASSERT_EQ(sendQuery([&] { return api->ReqQrySettlementInfo(&statement, ++requestId); }), 0);
  ASSERT_TRUE(spi.waitFor("statement"));
  CThostFtdcSettlementInfoConfirmField confirm{};
  setText(confirm.BrokerID, "9999");
  setText(confirm.InvestorID, account);
  ASSERT_EQ(api->ReqSettlementInfoConfirm(&confirm, ++requestId), 0);
  ASSERT_TRUE(spi.waitFor("confirmed"));
  CThostFtdcQryTradingAccountField fundsQuery{};
  setText(fundsQuery.BrokerID, "9999");
  setText(fundsQuery.InvestorID, account);
  CThostFtdcQryInvestorPositionField positionQuery{};
  setText(positionQuery.BrokerID, "9999");
  setText(positionQuery.InvestorID, account);
  ASSERT_EQ(sendQuery([&] { return api->ReqQryTradingAccount(&fundsQuery, ++requestId); }), 0);
  // A second query while the first waits is held back by the library itself.
  ASSERT_EQ(sendQuery([&] { return api->ReqQryInvestorPosition(&positionQuery, ++requestId); }), 0);
  ASSERT_TRUE(spi.waitFor("funds"));
  ASSERT_TRUE(spi.waitFor("positions"));
  EXPECT_DOUBLE_EQ(spi.funds.Available, 1000000.0);
  EXPECT_TRUE(spi.positions.empty());

  // Open 3 lots with a limit that crosses the ask.
  auto order = [&](const std::string& ref, char direction, char offset, double price) {
    CThostFtdcInputOrderField o{};
    setText(o.BrokerID, "9999");
    setText(o.InvestorID, account);
    setText(o.UserID, account);
    setText(o.InstrumentID, instrument);
    setText(o.ExchangeID, "SHFE");
    setText(o.OrderRef, ref);
    o.OrderPriceType = '2';
    o.Direction = direction;
    o.CombOffsetFlag[0] = offset;
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = price;
    o.VolumeTotalOriginal = 3;
    o.TimeCondition = '3';
    o.VolumeCondition = '1';
    o.MinVolume = 1;
    o.ContingentCondition = '1';
    o.ForceCloseReason = '0';
    return api->ReqOrderInsert(&o, ++requestId);
  };
  ASSERT_EQ(order("1", '0', '0', upper), 0);
  ASSERT_TRUE(spi.waitForReturn("trade 1")) << simulator->process.err();
  EXPECT_EQ(spi.returnsNow(), (std::vector<std::string>{"order 1 a", "order 1 3", "order 1 0", "trade 1"}));

  // Close them today (SHFE) while the connection is killed before the returns leave.
  ASSERT_EQ(simulator->control("broker-delay 500"), "ok");
  ASSERT_EQ(order("2", '1', '3', lower), 0);
  // The order reached the broker when its state shows it; then the session is dropped.
  for (int i = 0; i < 500 && simulator->control("broker-state " + account).find("\"orderRef\":\"2\"") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(simulator->control("broker-drop " + account), "ok 1");
  ASSERT_EQ(simulator->control("broker-delay 0"), "ok");
  ASSERT_TRUE(spi.waitFor("login", 2)) << "logged in again after the reconnection";
  ASSERT_TRUE(spi.waitForReturn("trade 2"));
  // Every return of the day exactly once: the missed ones replayed, none of the others again.
  EXPECT_EQ(spi.returnsNow(), (std::vector<std::string>{"order 1 a", "order 1 3", "order 1 0", "trade 1", "order 2 a",
                                                        "order 2 3", "order 2 0", "trade 2"}));

  // What the program queries is what the broker holds.
  ASSERT_EQ(sendQuery([&] { return api->ReqQryTradingAccount(&fundsQuery, ++requestId); }), 0);
  ASSERT_TRUE(spi.waitFor("funds", 2));
  {
    std::lock_guard lock(spi.m_mutex);
    spi.positions.clear();
  }
  ASSERT_EQ(sendQuery([&] { return api->ReqQryInvestorPosition(&positionQuery, ++requestId); }), 0);
  ASSERT_TRUE(spi.waitFor("positions", 2));
  const std::string state = simulator->control("broker-state " + account);
  ASSERT_TRUE(state.starts_with("ok {")) << state;
  const size_t funds = state.find("\"funds\":");
  EXPECT_NEAR(spi.funds.Available, jsonNumber(state, "available", funds), 0.005);
  EXPECT_NEAR(spi.funds.Balance, jsonNumber(state, "balance", funds), 0.005);
  EXPECT_NEAR(spi.funds.CloseProfit, jsonNumber(state, "closeProfit", funds), 0.005);
  EXPECT_NEAR(spi.funds.Commission, jsonNumber(state, "commission", funds), 0.005);
  EXPECT_GT(spi.funds.Commission, 0);
  // A closed position stays listed for the day with no lots, as brokers keep it.
  EXPECT_TRUE(spi.positions.empty());
  EXPECT_FALSE(std::regex_search(state, std::regex("\"position\":[1-9]"))) << state;
  api.reset();

  // Killed at once and started again on the same journal: the broker has lost nothing.
  simulator->process.killHard();
  simulator = std::make_unique<Simulator>(journal.path / "broker");
  ASSERT_TRUE(simulator->ready()) << simulator->process.err();
  EXPECT_EQ(simulator->control("broker-state " + account), state);
}

}  // namespace
}  // namespace qz::test
