// The CTP session against the fake trader API and the manual clock: the login sequence, the
// settlement step, the initial queries, reconnection, passwords and the investor-service token.
#include "trade/ctp_trader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gbk_text.h"
#include "platform/message_loop.h"
#include "trade/account_records.h"
#include "trade/fake_trader_api.h"
#include "trade/trade_event.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

// Stands in for the trade manager: keeps every trade event it is sent.
class EventWindow final : public Window {
 public:
  using Window::Window;
  // Keeps only trade-event messages. Each delivered message must carry the event code in wparam
  // and the session's serial in lparam, so a post that packs these wrongly fails whichever test
  // delivers it. A copy of the payload is kept.
  int64_t onMessage(const Message& message) override {
    if (message.id != kTradeEventMessage) return 0;
    const TradeEvent* event = message.payloadAs<TradeEvent>();
    if (event != nullptr) {
      EXPECT_EQ(message.wparam, event->code);
      EXPECT_EQ(message.lparam, static_cast<int64_t>(event->serial));
      events.push_back(*event);
    }
    return 0;
  }
  std::vector<TradeEvent> events;
};

// Builds a response info with the given error id and passes the UTF-8 message through utf8ToGbk
// before it goes into ErrorMsg. The session has to turn it back, because the tests compare the
// UTF-8 texts they get from events, such as "错误: 代码63, 认证失败".
CThostFtdcRspInfoField rspInfo(int errorId, std::string_view utf8Message) {
  CThostFtdcRspInfoField info{};
  info.ErrorID = errorId;
  setText(info.ErrorMsg, utf8ToGbk(utf8Message));
  return info;
}

class CtpTraderTest : public ::testing::Test {
 protected:
  // Serial 7 and generation 3 come back in the login event, appId and userProductInfo in the
  // authentication request, and the fronts in the register calls. The factory comes from m_apis,
  // so api() reaches the fake that this trader created.
  CtpTraderSetup baseSetup() {
    CtpTraderSetup setup;
    setup.loop = &m_loop;
    setup.manager = m_window.handle();
    setup.serial = 7;
    setup.generation = 3;
    setup.brokerId = "9999";
    setup.userId = "100001";
    setup.password = "secret1";
    setup.fronts = {"tcp://127.0.0.1:41205"};
    setup.flowDir = m_dir.path / "7";
    setup.appId = "client_qz_3.80";
    setup.userProductInfo = "QZTERM";
    setup.clock = &m_clock;
    setup.sink = &m_records;
    setup.apiFactory = m_apis.factory();
    return setup;
  }
  // A failed start is recorded as a test failure, but the reference is still returned, so the test
  // goes on and its later checks show what happened.
  CtpTrader& start(CtpTraderSetup setup) {
    m_trader = std::make_unique<CtpTrader>(std::move(setup));
    std::string error;
    EXPECT_TRUE(m_trader->start(error)) << error;
    return *m_trader;
  }
  // The fake that the factory made last. Tests that reset m_trader and start again within a loop
  // therefore talk to the new session's fake.
  FakeTraderApi& api() { return *m_apis.last(); }

  // ---- the broker's side, on the library's thread ----------------------------------------------
  void connected() {
    // Runs the callback as the library would. The ASSERT only leaves this helper, and callback
    // returns false once the fake has been released, as checked near the end of the release test.
    ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); }));
  }
  void disconnected() {
    ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontDisconnected(0x1001); }));
  }
  void loginAnswer(int errorId, std::string_view message, const std::string& day = kDay,
                   const std::string& maxOrderRef = "12") {
    // The fake reports a trading day only for a successful login; a failed one leaves it empty.
    api().setTradingDay(errorId == 0 ? day : std::string());
    ASSERT_TRUE(api().callback([&](CThostFtdcTraderSpi& spi) {
      CThostFtdcRspUserLoginField login{};
      setText(login.TradingDay, day);
      setText(login.BrokerID, "9999");
      setText(login.UserID, "100001");
      // FrontID 3 and SessionID 77 are what the order-reference and route tests read back as
      // frontId and sessionId.
      login.FrontID = 3;
      login.SessionID = 77;
      // The broker's maximum order reference, "12" by default, is an input to nextOrderRef in the
      // reference tests.
      setText(login.MaxOrderRef, maxOrderRef);
      CThostFtdcRspInfoField info = rspInfo(errorId, message);
      spi.OnRspUserLogin(&login, &info, 1, true);
    }));
  }
  // The statement in pieces; no pieces: an empty answer.
  void statementAnswer(const std::vector<std::string>& utf8Pieces) {
    ASSERT_TRUE(api().callback([&](CThostFtdcTraderSpi& spi) {
      // An empty statement is a single null piece marked last.
      if (utf8Pieces.empty()) {
        spi.OnRspQrySettlementInfo(nullptr, nullptr, 2, true);
        return;
      }
      for (size_t i = 0; i < utf8Pieces.size(); ++i) {
        CThostFtdcSettlementInfoField piece{};
        setText(piece.Content, utf8ToGbk(utf8Pieces[i]));
        // Only the last piece is marked last. Two pieces arrive as false then true, and the
        // session is expected to join them: "第一段\r\n" and "第二段" become "第一段\r\n第二段".
        spi.OnRspQrySettlementInfo(&piece, nullptr, 2, i + 1 == utf8Pieces.size());
      }
    }));
  }
  void confirmAnswer(int errorId = 0) {
    ASSERT_TRUE(api().callback([&](CThostFtdcTraderSpi& spi) {
      CThostFtdcSettlementInfoConfirmField confirm{};
      // A nonzero error id comes with a failure text; zero comes with an empty message.
      CThostFtdcRspInfoField info = rspInfo(errorId, errorId ? "确认失败" : "");
      spi.OnRspSettlementInfoConfirm(&confirm, &info, 3, true);
    }));
  }
  // Answers the query the session sent last with an empty answer (or one record where the
  // session needs one to go on).
  void answerLastQuery() {
    // The answer depends only on the name of the most recent call. This works because the pacer
    // sends one query per tick and tickAndAnswer answers right after it.
    const std::vector<std::string> names = api().names();
    ASSERT_FALSE(names.empty());
    const std::string last = names.back();
    ASSERT_TRUE(api().callback([&](CThostFtdcTraderSpi& spi) {
      if (last == "ReqQryInvestor") {
        CThostFtdcInvestorField investor{};
        // The name is longer than eight bytes in the encoded form, so the progress detail checked
        // later shows that it is cut.
        setText(investor.InvestorName, utf8ToGbk("张三丰测试员"));
        spi.OnRspQryInvestor(&investor, nullptr, 0, true);
      } else if (last == "ReqQryTradingCode") {
        CThostFtdcTradingCodeField code{};
        setText(code.ExchangeID, "SHFE");
        // Two trading codes, the first not marked last, so the session must gather several records
        // before it reports exchanges.
        spi.OnRspQryTradingCode(&code, nullptr, 0, false);
        setText(code.ExchangeID, "CFFEX");
        spi.OnRspQryTradingCode(&code, nullptr, 0, true);
      } else if (last == "ReqQryTradingAccount") {
        CThostFtdcTradingAccountField funds{};
        // This balance is checked after the initial queries and again after an error answer that
        // must not replace it.
        funds.Balance = 500000;
        spi.OnRspQryTradingAccount(&funds, nullptr, 0, true);
      } else if (last == "ReqQryInvestorPosition") {
        spi.OnRspQryInvestorPosition(nullptr, nullptr, 0, true);
      } else if (last == "ReqQryNotice") {
        spi.OnRspQryNotice(nullptr, nullptr, 0, true);
      } else if (last == "ReqQryTradingNotice") {
        spi.OnRspQryTradingNotice(nullptr, nullptr, 0, true);
      } else if (last == "ReqQueryCFMMCTradingAccountToken") {
        spi.OnRspQueryCFMMCTradingAccountToken(nullptr, nullptr, 0, true);
      } else if (last == "ReqQryContractBank") {
        spi.OnRspQryContractBank(nullptr, nullptr, 0, true);
      } else if (last == "ReqQrySettlementInfo") {
        spi.OnRspQrySettlementInfo(nullptr, nullptr, 0, true);
      } else {
        // An unexpected query fails the test at once instead of leaving the session waiting for an
        // answer.
        ADD_FAILURE() << "no answer for " << last;
      }
    }));
  }
  // One pacer tick a second for `seconds`, answering each query the tick sent; the queries and
  // the seconds (from the first tick) they went out at.
  std::vector<std::pair<std::string, int64_t>> tickAndAnswer(int seconds) {
    std::vector<std::pair<std::string, int64_t>> out;
    // Offsets are measured from the clock before the first tick. A query sent on tick 1 and the
    // next on tick 3 are recorded as 1 and 3, the spacing the pacing test checks.
    const int64_t first = m_clock.unixSeconds();
    for (int i = 0; i < seconds; ++i) {
      m_clock.advanceMs(1000);
      // namesFrom(before) gives only the calls made during this pace(). If one went out it is
      // answered at once, which frees the pacer for the next query.
      const size_t before = api().callCount();
      m_trader->pace();
      const auto sent = api().namesFrom(before);
      for (const std::string& name : sent) out.emplace_back(name, m_clock.unixSeconds() - first);
      if (!sent.empty()) answerLastQuery();
    }
    return out;
  }
  // Login answered, statement shown and confirmed by the user, confirmation answered.
  void loginThroughConfirmation(std::vector<std::string> statement = {"结算单第一段", "第二段"}) {
    // The order matters: the user's confirmSettlement comes after the statement and before the
    // broker's confirmation answer, which is what queues the initial queries.
    connected();
    loginAnswer(0, "欢迎");
    statementAnswer(statement);
    m_trader->confirmSettlement();
    confirmAnswer();
  }
  // The whole login and every initial query answered.
  void fullLogin() {
    loginThroughConfirmation();
    // Thirty ticks leave room for all eight initial queries at two seconds or more apart.
    tickAndAnswer(30);
    ASSERT_TRUE(m_trader->firstPositionsAnswered());
  }

  // The login day used throughout. accountDate cases compare against it: 20251215 counts as
  // already confirmed today, 20251212 does not.
  static inline const std::string kDay = "20251215";

  // Delivered events, in order.
  std::vector<TradeEvent> events() {
    // Drains the loop first, so events posted from the library's side reach the window before they
    // are read.
    m_loop.processPosted();
    return m_window.events;
  }
  std::vector<uint32_t> codes() {
    std::vector<uint32_t> out;
    for (const TradeEvent& event : events()) out.push_back(event.code);
    return out;
  }
  // Drains before clearing, so events posted before this point cannot show up in a later read.
  void clearEvents() {
    m_loop.processPosted();
    m_window.events.clear();
  }
  bool hasCode(uint32_t code) {
    for (uint32_t c : codes()) {
      if (c == code) return true;
    }
    return false;
  }

  // The clock is declared before the loop that takes it, and the loop before the window. m_trader
  // is declared last, so it is destroyed first, while the loop, the fake factory and the records
  // it points to still exist.
  ManualClock m_clock;
  MessageLoop m_loop{m_clock};
  EventWindow m_window{m_loop};
  TempDir m_dir;
  FakeTraderApiFactory m_apis;
  AccountRecords m_records;
  std::unique_ptr<CtpTrader> m_trader;
};

// With no authentication code, connecting sends the login at once; with one, only ReqAuthenticate.
// The exact vector also proves nothing else goes out on connect.
TEST_F(CtpTraderTest, AuthenticatesOnlyWithAnAuthenticationCode) {
  struct Case {
    std::string authCode;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {"ReqUserLogin"}},
      {"AUTH0000CODE", {"ReqAuthenticate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authCode);
    CtpTraderSetup setup = baseSetup();
    setup.authCode = c.authCode;
    start(std::move(setup));
    const size_t before = api().callCount();
    ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); }));
    EXPECT_EQ(api().namesFrom(before), c.expected);
    // Each case ends the session, so the next case gets a fresh fake and its own call list.
    m_trader.reset();
  }
}

TEST_F(CtpTraderTest, ConnectingPreparesTheFlowDirectoryRegistersAndInitsLast) {
  struct Case {
    const char* name;
    bool clearFlow;
    bool nameServer;
    ProxyKind proxy;
  };
  const Case cases[] = {
      {"fronts", false, false, ProxyKind::None},
      {"cleared flow through a socks5 proxy", true, false, ProxyKind::Socks5},
      {"name servers through a socks4 proxy", false, true, ProxyKind::Socks4},
      {"an http proxy is not for the trader", false, false, ProxyKind::HttpTunnel},
      {"a socks5 proxy without a user", false, false, ProxyKind::Socks5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtpTraderSetup setup = baseSetup();
    setup.fronts = {"tcp://127.0.0.1:41205", "tcp://127.0.0.1:41206"};
    setup.clearFlow = c.clearFlow;
    setup.nameServer = c.nameServer;
    // The case name decides whether the proxy carries a user and password. Only the "without a
    // user" case leaves both empty.
    const bool withUser = std::string(c.name).find("without a user") == std::string::npos;
    setup.proxy = {c.proxy, "10.0.0.9", 1080, withUser ? "pu" : "", withUser ? "pp" : ""};
    std::filesystem::create_directories(setup.flowDir);
    for (const char* file : kCtpFlowFiles) std::ofstream(setup.flowDir / file) << "x";
    std::ofstream(setup.flowDir / "keep.txt") << "x";
    const std::filesystem::path flowDir = setup.flowDir;

    start(std::move(setup));
    for (const char* file : kCtpFlowFiles) EXPECT_EQ(std::filesystem::exists(flowDir / file), !c.clearFlow) << file;
    EXPECT_TRUE(std::filesystem::exists(flowDir / "keep.txt"));

    const std::string credentials = withUser ? "pu:pp@" : "";
    const std::string suffix = c.proxy == ProxyKind::Socks5   ? " sock5://" + credentials + "10.0.0.9:1080"
                               : c.proxy == ProxyKind::Socks4 ? " sock4://" + credentials + "10.0.0.9:1080"
                                                              : "";
    const std::string reg = c.nameServer ? "RegisterNameServer" : "RegisterFront";
    std::vector<std::string> expected = {"RegisterSpi", "SubscribePublicTopic", "SubscribePrivateTopic"};
    if (c.nameServer) expected.push_back("RegisterFensUserInfo");
    expected.insert(expected.end(), {reg, reg, "Init"});
    EXPECT_EQ(api().names(), expected);
    // Both the private and the public topic are expected to subscribe with THOST_TERT_RESUME.
    EXPECT_EQ(api().privateResume(), THOST_TERT_RESUME);
    EXPECT_EQ(api().publicResume(), THOST_TERT_RESUME);
    std::vector<std::string> addresses;
    for (const auto& call : api().calls()) {
      if (call.name == reg) addresses.push_back(call.record);
    }
    // Both fronts carry the same suffix, in the order given in the setup.
    EXPECT_EQ(addresses, (std::vector<std::string>{"tcp://127.0.0.1:41205" + suffix, "tcp://127.0.0.1:41206" + suffix}));
    if (c.nameServer) {
      const auto fens = api().last<CThostFtdcFensUserInfoField>("RegisterFensUserInfo");
      EXPECT_STREQ(fens.BrokerID, "9999");
      EXPECT_STREQ(fens.UserID, "100001");
      EXPECT_EQ(fens.LoginMode, '0');
    }
    m_trader.reset();
    std::filesystem::remove_all(flowDir);
  }
}

// A refused authentication fails the login, with no login request and the "错误: 代码<id>, <message>"
// text. A later answer with no error info counts as success and sends exactly one login.
TEST_F(CtpTraderTest, AuthenticationAnswerLeadsToTheLoginOrFailsIt) {
  CtpTraderSetup setup = baseSetup();
  setup.authCode = "AUTH0000CODE";
  start(std::move(setup));
  connected();
  const auto auth = api().last<CThostFtdcReqAuthenticateField>("ReqAuthenticate");
  EXPECT_STREQ(auth.BrokerID, "9999");
  EXPECT_STREQ(auth.UserID, "100001");
  EXPECT_STREQ(auth.AuthCode, "AUTH0000CODE");
  EXPECT_STREQ(auth.AppID, "client_qz_3.80");
  EXPECT_STREQ(auth.UserProductInfo, "QZTERM");

  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) {
    CThostFtdcRspInfoField info = rspInfo(63, "认证失败");
    spi.OnRspAuthenticate(nullptr, &info, 1, true);
  }));
  EXPECT_EQ(api().count("ReqUserLogin"), 0);
  ASSERT_EQ(codes(), std::vector<uint32_t>{kTradeEventLoginFailed});
  EXPECT_EQ(events()[0].text, "错误: 代码63, 认证失败");

  // Null response info means no error, which is how the fake answers success throughout these
  // tests.
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnRspAuthenticate(nullptr, nullptr, 1, true); }));
  EXPECT_EQ(api().count("ReqUserLogin"), 1);
}

// The one-time password field is empty when none was entered and carries it otherwise. After the
// request is sent the session reports a login in progress.
TEST_F(CtpTraderTest, LoginCarriesThePasswordAndTheOneTimePasswordOnlyWhenEntered) {
  for (const std::string otp : {"", "654321"}) {
    SCOPED_TRACE(otp);
    CtpTraderSetup setup = baseSetup();
    setup.oneTimePassword = otp;
    start(std::move(setup));
    connected();
    const auto login = api().last<CThostFtdcReqUserLoginField>("ReqUserLogin");
    EXPECT_STREQ(login.BrokerID, "9999");
    EXPECT_STREQ(login.UserID, "100001");
    EXPECT_STREQ(login.Password, "secret1");
    EXPECT_STREQ(login.UserProductInfo, "QZTERM");
    EXPECT_EQ(std::string(login.OneTimePassword), otp);
    EXPECT_TRUE(m_trader->loginFlags() & kLoginInProgress);
    m_trader.reset();
  }
}

// A saved reference counts only when its day equals the login's day, 20251215. The same saved 500
// gives 600 on that day but 13 on another. When the broker's 40 is higher than the saved 5 the
// result is 41, and an empty maximum with nothing saved gives 1.
TEST_F(CtpTraderTest, OrderReferencesNeverRepeatWithinATradingDay) {
  struct Case {
    const char* name;
    int savedDay;
    uint32_t savedRef;
    std::string maxOrderRef;
    uint32_t expected;
  };
  const Case cases[] = {
      {"second login of the day continues above the saved reference", 20251215, 500, "12", 600},
      {"saved reference of another day is ignored", 20251212, 500, "12", 13},
      {"the broker's maximum is above the saved one", 20251215, 5, "40", 41},
      {"first login of all", 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtpTraderSetup setup = baseSetup();
    setup.savedTradingDay = c.savedDay;
    setup.savedOrderRef = c.savedRef;
    start(std::move(setup));
    connected();
    loginAnswer(0, "ok", kDay, c.maxOrderRef);
    EXPECT_EQ(m_trader->nextOrderRef(), c.expected);
    EXPECT_EQ(m_trader->tradingDay(), 20251215);
    EXPECT_EQ(m_trader->frontId(), 3);
    EXPECT_EQ(m_trader->sessionId(), 77);
    // A successful answer leaves no login flag set, in-progress included.
    EXPECT_EQ(m_trader->loginFlags(), 0u);
    m_trader.reset();
  }
}

// The first event is the login: it carries the setup's serial and generation, the trading day as a
// number in value, no reconnection flag, and the broker's message decoded back to UTF-8.
TEST_F(CtpTraderTest, LoginAnswerPostsTheDayAndTheBrokersMessage) {
  start(baseSetup());
  connected();
  loginAnswer(0, "正确");
  const auto all = events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].code, kTradeEventLoggedIn);
  EXPECT_EQ(all[0].serial, 7u);
  EXPECT_EQ(all[0].generation, 3u);
  EXPECT_EQ(all[0].value, 20251215);
  EXPECT_EQ(all[0].flags & kTradeFlagReconnected, 0u);
  EXPECT_EQ(all[0].text, "正确");
  EXPECT_EQ(m_trader->loginMessage(), "正确");
}

// If the account was confirmed on the login's own day, nothing is queried and the confirmation
// goes out at once. Otherwise the statement is queried with an empty TradingDay. An empty answer
// is confirmed without being shown, and pieces are joined into one settlement event that waits for
// confirmSettlement.
TEST_F(CtpTraderTest, StatementIsShownForConfirmationUnlessConfirmedEarlierToday) {
  struct Case {
    const char* name;
    int accountDate;
    std::vector<std::string> statement;
    bool queried;
    bool shown;
    bool confirmedAtOnce;
  };
  const Case cases[] = {
      {"confirmed earlier today: not shown, confirmed at once", 20251215, {}, false, false, true},
      {"confirmed another day: shown", 20251212, {"第一段\r\n", "第二段"}, true, true, false},
      {"an empty statement is confirmed at once", 20251212, {}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtpTraderSetup setup = baseSetup();
    setup.accountDate = c.accountDate;
    start(std::move(setup));
    // Dropped so that only events caused from connecting onward are counted.
    clearEvents();
    connected();
    loginAnswer(0, "ok");
    EXPECT_EQ(api().count("ReqQrySettlementInfo"), c.queried ? 1 : 0);
    if (c.queried) {
      const auto query = api().last<CThostFtdcQrySettlementInfoField>("ReqQrySettlementInfo");
      EXPECT_STREQ(query.BrokerID, "9999");
      EXPECT_STREQ(query.InvestorID, "100001");
      EXPECT_STREQ(query.TradingDay, "");
      statementAnswer(c.statement);
    }
    EXPECT_EQ(hasCode(kTradeEventSettlement), c.shown);
    EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), c.confirmedAtOnce ? 1 : 0);
    EXPECT_EQ(m_trader->confirmedEarlierToday(), c.accountDate == 20251215);
    if (c.shown) {
      for (const TradeEvent& event : events()) {
        if (event.code == kTradeEventSettlement) {
          EXPECT_EQ(event.text, "第一段\r\n第二段");
        }
      }
      m_trader->confirmSettlement();
      EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), 1);
    }
    const auto confirm = api().last<CThostFtdcSettlementInfoConfirmField>("ReqSettlementInfoConfirm");
    EXPECT_STREQ(confirm.BrokerID, "9999");
    EXPECT_STREQ(confirm.InvestorID, "100001");
    m_trader.reset();
  }
}

TEST_F(CtpTraderTest, PasswordAnswersOpenThePasswordCommandOtherErrorsFailTheLogin) {
  struct Case {
    int errorId;
    uint32_t code;
    int result;
  };
  // Errors 131, 140 and 141 open the password command with results 1, 2 and 4. Error 3 fails the
  // login with the prefixed error text. In every case the login is no longer in progress and no
  // statement is queried.
  for (const Case c : {Case{131, kTradeEventPasswordCommand, 1}, Case{140, kTradeEventPasswordCommand, 2},
                       Case{141, kTradeEventPasswordCommand, 4}, Case{3, kTradeEventLoginFailed, 0}}) {
    SCOPED_TRACE(c.errorId);
    start(baseSetup());
    clearEvents();
    connected();
    loginAnswer(c.errorId, "首次登录必须修改密码");
    ASSERT_EQ(codes(), std::vector<uint32_t>{c.code});
    const TradeEvent event = events()[0];
    if (c.result != 0) {
      EXPECT_EQ(event.value, c.result);
      EXPECT_EQ(event.text, "首次登录必须修改密码");
    } else {
      EXPECT_EQ(event.text, "错误: 代码3, 首次登录必须修改密码");
    }
    EXPECT_EQ(m_trader->passwordResult(), c.result);
    // Either way the in-progress bit is cleared, so a failed login does not block a later one.
    EXPECT_EQ(m_trader->loginFlags() & kLoginInProgress, 0u);
    EXPECT_EQ(api().count("ReqQrySettlementInfo"), 0);
    m_trader.reset();
  }
}

// After confirmation, the pacer sends the eight initial queries in this order, at least two
// seconds apart. The call-count check proves nothing else went out in those thirty ticks.
TEST_F(CtpTraderTest, ConfirmationQueuesTheInitialQueriesAndThePacerSendsThemOneByOne) {
  start(baseSetup());
  loginThroughConfirmation();
  EXPECT_TRUE(m_trader->settlementConfirmed());
  const size_t before = api().callCount();
  const auto sent = tickAndAnswer(30);
  std::vector<std::string> names;
  for (const auto& [name, at] : sent) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"ReqQryInvestor", "ReqQryTradingCode", "ReqQryTradingAccount",
                                             "ReqQryInvestorPosition", "ReqQryNotice", "ReqQryTradingNotice",
                                             "ReqQueryCFMMCTradingAccountToken", "ReqQryContractBank"}));
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].second - sent[i - 1].second, 2) << names[i];
  EXPECT_EQ(api().callCount() - before, names.size());  // nothing else went out

  // Progress texts, the change codes and the end of the login.
  std::vector<std::string> progress;
  std::string investorName, exchanges;
  int firstPositions = 0;
  for (const TradeEvent& event : events()) {
    if (event.code == kTradeEventProgress) {
      progress.push_back(event.text);
      // The progress text is the marker for which detail field holds the investor name and which
      // the exchange list.
      if (event.text == "查询投资者成功") investorName = event.detail;
      if (event.text == "查询交易编码成功") exchanges = event.detail;
    }
    firstPositions += event.code == kTradeEventFirstPositions;
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"查询投资者成功", "查询交易编码成功", "查询资金账户成功",
                                                "请求查询持仓......"}));
  // Each character here takes two bytes in the encoded name, so eight bytes keep four characters.
  EXPECT_EQ(investorName, "张三丰测");  // the first 8 bytes of the broker's name
  EXPECT_EQ(exchanges, "05");
  EXPECT_EQ(firstPositions, 1);
  // The exchange string reported in the event is the same one handed to the records.
  EXPECT_EQ(m_records.exchanges(), "05");
  ASSERT_TRUE(m_records.funds().has_value());
  EXPECT_EQ(m_records.funds()->Balance, 500000);

  // The login's own token query: its form is marked as not asked for by the user.
  clearEvents();
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) {
    CThostFtdcCFMMCTradingAccountTokenField token{};
    setText(token.ParticipantID, "0099");
    setText(token.AccountID, "100001");
    setText(token.Token, "T1");
    spi.OnRtnCFMMCTradingAccountToken(&token);
  }));
  ASSERT_EQ(codes(), std::vector<uint32_t>{kTradeEventInvestorServiceForm});
  EXPECT_EQ(events()[0].value, 0);
}

// A group member skips the investor, trading-code and token queries. With noBankQuery the bank
// query and the token query are absent. The expected lists fix exactly which queries go out and in
// what order.
TEST_F(CtpTraderTest, GroupMembersAndBanklessAccountsQueueFewerQueries) {
  struct Case {
    const char* name;
    bool inGroup;
    bool noBank;
    int accountDate;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"group member", true, false, 0,
       {"ReqQryTradingAccount", "ReqQryInvestorPosition", "ReqQryNotice", "ReqQryTradingNotice",
        "ReqQryContractBank"}},
      {"no bank query, confirmed earlier today", false, true, 20251215,
       {"ReqQryInvestor", "ReqQryTradingCode", "ReqQryTradingAccount", "ReqQryInvestorPosition", "ReqQryNotice",
        "ReqQryTradingNotice"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtpTraderSetup setup = baseSetup();
    setup.inGroup = c.inGroup;
    setup.noBankQuery = c.noBank;
    setup.accountDate = c.accountDate;
    start(std::move(setup));
    connected();
    loginAnswer(0, "ok");
    // Account date 0 is not the login day, so the statement must be answered and confirmed. With
    // 20251215 the confirmation was already sent from the login answer.
    if (c.accountDate == 0) {
      statementAnswer({"s"});
      m_trader->confirmSettlement();
    }
    const size_t before = api().callCount();
    // before is taken ahead of the confirmation answer, so namesFrom also includes a query that
    // goes out inside that answer.
    confirmAnswer();
    // With no statement query before it, the first query goes out with the confirmation answer.
    if (api().callCount() > before) answerLastQuery();
    tickAndAnswer(30);
    EXPECT_EQ(api().namesFrom(before), c.expected);
    m_trader.reset();
  }
}

// The fake refuses ReqQryInvestor twice (-2, then -3) and accepts the third try. The tries are
// expected two seconds apart, no tick may block, and ReqQryTradingCode must wait while the
// accepted query is unanswered.
TEST_F(CtpTraderTest, BusyLibraryIsRetriedFromTheNextTickWithoutWaiting) {
  start(baseSetup());
  loginThroughConfirmation();
  api().setResults("ReqQryInvestor", {-2, -3, 0});
  std::vector<int64_t> tries;
  // Eight ticks is an upper bound, so a pacer that stops retrying ends the loop and fails the size
  // check instead of hanging.
  for (int i = 0; i < 8 && api().count("ReqQryInvestor") < 3; ++i) {
    m_clock.advanceMs(1000);
    const int before = api().count("ReqQryInvestor");
    const auto started = std::chrono::steady_clock::now();
    m_trader->pace();
    // A busy library is no reason to wait: the tick returns at once.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    if (api().count("ReqQryInvestor") > before) tries.push_back(m_clock.unixSeconds());
  }
  ASSERT_EQ(tries.size(), 3u);
  EXPECT_EQ(tries[1] - tries[0], 2);
  EXPECT_EQ(tries[2] - tries[1], 2);
  EXPECT_TRUE(m_trader->pacer().waiting());  // the third was accepted
  EXPECT_EQ(api().count("ReqQryTradingCode"), 0);
}

// After two seconds the first query goes out. For the next 119 seconds nothing else may be sent.
// By 121 seconds the unanswered query has been dropped and ReqQryTradingCode follows.
TEST_F(CtpTraderTest, AQueryUnansweredFor120SecondsIsDroppedAndTheNextGoes) {
  start(baseSetup());
  loginThroughConfirmation();
  m_clock.advanceMs(2000);
  m_trader->pace();
  ASSERT_EQ(api().count("ReqQryInvestor"), 1);
  const int64_t sentAt = m_clock.unixSeconds();
  while (m_clock.unixSeconds() - sentAt < 121) {
    m_clock.advanceMs(1000);
    m_trader->pace();
    if (m_clock.unixSeconds() - sentAt < 120) {
      ASSERT_EQ(api().count("ReqQryTradingCode"), 0);
    }
  }
  EXPECT_EQ(api().count("ReqQryTradingCode"), 1);
}

// After a drop, the reconnection repeats only authentication and login: no statement, no
// confirmation and none of the initial queries, even over thirty ticks. The order-reference
// counter keeps its value, even though the new answer's maximum is "90".
TEST_F(CtpTraderTest, ReconnectionLogsInAgainWithoutStatementOrInitialQueries) {
  CtpTraderSetup setup = baseSetup();
  setup.authCode = "AUTH0000CODE";
  start(std::move(setup));
  connected();
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnRspAuthenticate(nullptr, nullptr, 1, true); }));
  loginAnswer(0, "欢迎");
  statementAnswer({"结算单"});
  m_trader->confirmSettlement();
  confirmAnswer();
  tickAndAnswer(30);
  ASSERT_TRUE(m_trader->firstPositionsAnswered());
  const uint32_t orderRef = m_trader->nextOrderRef();

  clearEvents();
  disconnected();
  EXPECT_EQ(codes(), std::vector<uint32_t>{kTradeEventDisconnected});
  const size_t before = api().callCount();
  connected();
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnRspAuthenticate(nullptr, nullptr, 1, true); }));
  loginAnswer(0, "重连欢迎", kDay, "90");
  tickAndAnswer(30);
  EXPECT_EQ(api().namesFrom(before), (std::vector<std::string>{"ReqAuthenticate", "ReqUserLogin"}));
  EXPECT_EQ(m_trader->nextOrderRef(), orderRef);  // the session's counter goes on

  const auto all = events();
  // Exactly two events, disconnected and reconnected login, so no progress or settlement event was
  // posted on the second login.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].code, kTradeEventLoggedIn);
  EXPECT_NE(all[1].flags & kTradeFlagReconnected, 0u);
  EXPECT_EQ(all[1].text, "重连欢迎");
}

// When the line breaks before the statement arrives, the next login does not send the query at
// once. The statement is asked again on a pacer tick two seconds later, and the answer is then
// shown for confirmation.
TEST_F(CtpTraderTest, ABreakBeforeTheStatementArrivedAsksForItAgainAfterTheReconnection) {
  start(baseSetup());
  connected();
  loginAnswer(0, "ok");
  ASSERT_EQ(api().count("ReqQrySettlementInfo"), 1);
  disconnected();  // the statement never came
  connected();
  loginAnswer(0, "ok");
  m_clock.advanceMs(2000);
  m_trader->pace();
  EXPECT_EQ(api().count("ReqQrySettlementInfo"), 2);
  statementAnswer({"结算单"});
  EXPECT_TRUE(hasCode(kTradeEventSettlement));
}

TEST_F(CtpTraderTest, NothingIsPostedOnceTheReleaseHasBegun) {
  start(baseSetup());
  fullLogin();
  clearEvents();

  // A funds answer is being handled on the library's thread when the manager releases the
  // session: it must not post after the account was marked logging out.
  std::atomic<bool> running{false};
  // A raw pointer is captured because m_trader itself is reset later, on the test's thread.
  CtpTrader* trader = m_trader.get();
  // On another thread, the callback waits up to five seconds for the release to mark the session
  // logging out, then delivers a funds answer and a disconnect. Neither may reach the window.
  ASSERT_TRUE(api().callbackAsync([&running, trader](CThostFtdcTraderSpi& spi) {
    running = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!trader->loggingOut() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    CThostFtdcTradingAccountField funds{};
    spi.OnRspQryTradingAccount(&funds, nullptr, 0, true);
    spi.OnFrontDisconnected(0x1001);
  }));
  while (!running) std::this_thread::yield();
  m_trader->release();
  EXPECT_TRUE(api().released());
  EXPECT_TRUE(events().empty());
  // After the release the library makes no callback, and the session sends nothing.
  EXPECT_FALSE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); }));
  const size_t calls = api().callCount();
  m_trader->pace();
  m_trader->querySettlement();
  EXPECT_EQ(api().callCount(), calls);
  m_trader.reset();
  // Release reaches the library exactly once, although the session was both released and
  // destroyed.
  EXPECT_EQ(api().count("Release"), 1);
}

// Statements asked from the menu go out with an empty TradingDay, or with the chosen day. Their
// answer sends no confirmation and posts StatementShown, whose value carries the asked-for day.
TEST_F(CtpTraderTest, StatementsAskedFromTheMenuAreShownWithoutConfirmation) {
  start(baseSetup());
  fullLogin();
  clearEvents();
  struct Case {
    int day;
    const char* expectedDay;
  };
  for (const Case c : {Case{0, ""}, Case{20251212, "20251212"}}) {
    SCOPED_TRACE(c.day);
    m_clock.advanceMs(3000);
    if (c.day == 0) {
      m_trader->querySettlement();
    } else {
      m_trader->querySettlementOf(c.day);
    }
    const auto query = api().last<CThostFtdcQrySettlementInfoField>("ReqQrySettlementInfo");
    EXPECT_STREQ(query.TradingDay, c.expectedDay);
    const int confirms = api().count("ReqSettlementInfoConfirm");
    statementAnswer({"旧结算单"});
    EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), confirms);
  }
  const auto all = events();
  ASSERT_EQ(all.size(), 2u);
  for (const TradeEvent& event : all) {
    EXPECT_EQ(event.code, kTradeEventStatementShown);
    EXPECT_EQ(event.text, "旧结算单");
  }
  EXPECT_EQ(all[1].value, 20251212);
}

// A token counts only if the user requested one no more than 600 seconds earlier. 600 seconds is
// still accepted, 601 is not, and a token never requested is ignored. Group membership keeps the
// login from sending its own token query.
TEST_F(CtpTraderTest, InvestorServiceTokenIsUsedOnlyWithin600SecondsOfTheRequest) {
  struct Case {
    const char* name;
    bool requested;
    int64_t after;
    bool used;
  };
  const Case cases[] = {
      {"at once", true, 5, true},
      {"at 600 seconds", true, 600, true},
      {"after 600 seconds", true, 601, false},
      {"never asked for", false, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtpTraderSetup setup = baseSetup();
    setup.inGroup = true;  // the login itself asks for no token
    start(std::move(setup));
    fullLogin();
    clearEvents();
    ASSERT_EQ(api().count("ReqQueryCFMMCTradingAccountToken"), 0);
    if (c.requested) {
      m_clock.advanceMs(3000);
      m_trader->requestInvestorServiceToken();
      ASSERT_EQ(api().count("ReqQueryCFMMCTradingAccountToken"), 1);
      const auto query = api().last<CThostFtdcQueryCFMMCTradingAccountTokenField>("ReqQueryCFMMCTradingAccountToken");
      EXPECT_STREQ(query.BrokerID, "9999");
      EXPECT_STREQ(query.InvestorID, "100001");
    }
    m_clock.advanceMs(c.after * 1000);
    ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) {
      CThostFtdcCFMMCTradingAccountTokenField token{};
      setText(token.BrokerID, "9999");
      setText(token.ParticipantID, "0099_a");
      setText(token.AccountID, "100001");
      token.KeyID = 17;
      setText(token.Token, "TOKENxyz");
      spi.OnRtnCFMMCTradingAccountToken(&token);
    }));
    std::vector<TradeEvent> forms;
    for (const TradeEvent& event : events()) {
      if (event.code == kTradeEventInvestorServiceForm) forms.push_back(event);
    }
    ASSERT_EQ(forms.size(), c.used ? 1u : 0u);
    if (c.used) {
      // In this expected text, ParticipantID "0099_a" appears as companyID=0099 and KeyID 17 as
      // keyid=17. The fixed product fields follow.
      EXPECT_EQ(forms[0].value, 1);  // asked for from the menu
      EXPECT_EQ(forms[0].text,
                "companyID=0099&userid=100001&keyid=17&passwd=TOKENxyz&pcompinfo=QZ&productinfo=TQ&"
                "productversion=V3.80.0");
    }
    m_trader.reset();
  }
}

// A change is refused before sending when the old password differs from the stored one. An
// accepted change keeps the stored password until the broker answers without error, and only then
// replaces it. Both outcomes carry the during-login flag, and the next login sends the new
// password.
TEST_F(CtpTraderTest, TradingPasswordChangesOnlyFromTheStoredOneAndIsUsedAtTheNextLogin) {
  start(baseSetup());
  connected();
  loginAnswer(140, "首次登录必须修改密码");
  clearEvents();

  // A wrong old password sends nothing.
  EXPECT_FALSE(m_trader->changeTradingPassword("wrong", "newpass2"));
  EXPECT_EQ(api().count("ReqUserPasswordUpdate"), 0);
  ASSERT_EQ(codes(), std::vector<uint32_t>{kTradeEventPasswordChangeFailed});
  EXPECT_NE(events()[0].flags & kTradeFlagDuringLogin, 0u);
  clearEvents();

  ASSERT_TRUE(m_trader->changeTradingPassword("secret1", "newpass2"));
  const auto update = api().last<CThostFtdcUserPasswordUpdateField>("ReqUserPasswordUpdate");
  EXPECT_STREQ(update.BrokerID, "9999");
  EXPECT_STREQ(update.UserID, "100001");
  EXPECT_STREQ(update.OldPassword, "secret1");
  EXPECT_STREQ(update.NewPassword, "newpass2");
  EXPECT_EQ(m_trader->tradingPassword(), "secret1");  // not before the broker took it

  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnRspUserPasswordUpdate(nullptr, nullptr, 4, true); }));
  ASSERT_EQ(codes(), std::vector<uint32_t>{kTradeEventPasswordChanged});
  EXPECT_NE(events()[0].flags & kTradeFlagDuringLogin, 0u);
  EXPECT_NE(m_trader->loginFlags() & kLoginPasswordChanged, 0u);
  EXPECT_EQ(m_trader->tradingPassword(), "newpass2");

  // A disconnect and reconnect make the session send a fresh login, whose password field shows
  // what was stored.
  disconnected();
  connected();
  EXPECT_STREQ(api().last<CThostFtdcReqUserLoginField>("ReqUserLogin").Password, "newpass2");
}

// Each funds-password change sends the currency given. The answer's echoed currency becomes the
// event text, an error answer posts a password-change failure, and the stored trading password is
// left alone.
TEST_F(CtpTraderTest, FundsPasswordChangesCarryTheCurrency) {
  start(baseSetup());
  fullLogin();
  clearEvents();
  for (const std::string currency : {"CNY", "USD"}) {
    ASSERT_TRUE(m_trader->changeFundsPassword("f1", "f2", currency));
    const auto update = api().last<CThostFtdcTradingAccountPasswordUpdateField>("ReqTradingAccountPasswordUpdate");
    EXPECT_STREQ(update.AccountID, "100001");
    EXPECT_STREQ(update.OldPassword, "f1");
    EXPECT_STREQ(update.NewPassword, "f2");
    EXPECT_EQ(std::string(update.CurrencyID), currency);
    ASSERT_TRUE(api().callback([&](CThostFtdcTraderSpi& spi) {
      CThostFtdcTradingAccountPasswordUpdateField echo = update;
      spi.OnRspTradingAccountPasswordUpdate(&echo, nullptr, 5, true);
    }));
  }
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) {
    CThostFtdcRspInfoField info = rspInfo(50, "原资金密码错误");
    spi.OnRspTradingAccountPasswordUpdate(nullptr, &info, 6, true);
  }));
  const auto all = events();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].code, kTradeEventFundsPasswordChanged);
  EXPECT_EQ(all[0].text, "CNY");
  EXPECT_EQ(all[1].text, "USD");
  EXPECT_EQ(all[2].code, kTradeEventPasswordChangeFailed);
  EXPECT_EQ(all[2].text, "错误: 代码50, 原资金密码错误");
  EXPECT_EQ(m_trader->tradingPassword(), "secret1");  // a funds password is not the trading one
}

// An answer with an error id posts only an error event. Its funds record is not applied, so the
// balance stays at the 500000 from the initial queries.
TEST_F(CtpTraderTest, AnErrorAnswerGoesToTheLogAndStopsItsHandler) {
  start(baseSetup());
  fullLogin();
  clearEvents();
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) {
    CThostFtdcTradingAccountField funds{};
    funds.Balance = 1;
    CThostFtdcRspInfoField info = rspInfo(90, "查询过于频繁");
    spi.OnRspQryTradingAccount(&funds, &info, 9, true);
  }));
  ASSERT_EQ(codes(), std::vector<uint32_t>{kTradeEventError});
  EXPECT_EQ(events()[0].text, "错误: 代码90, 查询过于频繁");
  EXPECT_EQ(m_records.funds()->Balance, 500000);
}

// After the initial queries, a position answer posts Positions and then PositionsAgain instead of
// FirstPositions. The records then hold just the one position.
TEST_F(CtpTraderTest, LaterPositionAnswersPostTheOrdinaryCompletion) {
  start(baseSetup());
  fullLogin();
  clearEvents();
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) {
    CThostFtdcInvestorPositionField position{};
    setText(position.InstrumentID, "cu2601");
    position.Position = 3;
    spi.OnRspQryInvestorPosition(&position, nullptr, 0, true);
  }));
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kTradeEventPositions, kTradeEventPositionsAgain}));
  ASSERT_EQ(m_records.positions().size(), 1u);
  EXPECT_STREQ(m_records.positions()[0].InstrumentID, "cu2601");
}

// Runs every path that handles a secret: authentication, the one-time password, login,
// confirmation, the initial queries and a refused password change. No event text or detail may
// contain any of the secrets.
TEST_F(CtpTraderTest, NoEventCarriesThePasswordOrTheAuthenticationCode) {
  CtpTraderSetup setup = baseSetup();
  setup.authCode = "AUTH0000CODE";
  setup.oneTimePassword = "654321";
  start(std::move(setup));
  connected();
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnRspAuthenticate(nullptr, nullptr, 1, true); }));
  loginAnswer(0, "ok");
  statementAnswer({"s"});
  m_trader->confirmSettlement();
  confirmAnswer();
  tickAndAnswer(30);
  m_trader->changeTradingPassword("bad", "newpass2");
  ASSERT_FALSE(events().empty());
  for (const TradeEvent& event : events()) {
    for (const char* secret : {"secret1", "AUTH0000CODE", "654321", "newpass2"}) {
      EXPECT_EQ(event.text.find(secret), std::string::npos) << event.code;
      EXPECT_EQ(event.detail.find(secret), std::string::npos) << event.code;
    }
  }
}

// Keeps what the session hands over about orders.
class OrderSink final : public TradeRecordSink {
 public:
  // Funds, positions, investor and trading codes are ignored here; only failures and statuses are
  // recorded.
  void onFunds(const CThostFtdcTradingAccountField&) override {}
  void onPosition(const CThostFtdcInvestorPositionField*, bool) override {}
  void onInvestor(const CThostFtdcInvestorField&) override {}
  void onTradingCode(const CThostFtdcTradingCodeField&, bool) override {}
  void onInsertFailed(const CThostFtdcInputOrderField& order, const CThostFtdcRspInfoField* info) override {
    // Recorded as "<OrderRef>:<ErrorID>", with 0 when no info is given.
    insertFailures.push_back(std::string(order.OrderRef) + ":" + std::to_string(info != nullptr ? info->ErrorID : 0));
  }
  void onActionFailed(const CThostFtdcInputOrderActionField* request, const CThostFtdcOrderActionField* action,
                      const CThostFtdcRspInfoField* info) override {
    // "request <ref>" comes from a refused cancel request and "action <ref>" from an error return,
    // so the two callbacks can be told apart in one list.
    actionFailures.push_back(std::string(request != nullptr ? "request " + std::string(request->OrderRef) : "") +
                             (action != nullptr ? "action " + std::string(action->OrderRef) : "") + ":" +
                             std::to_string(info != nullptr ? info->ErrorID : 0));
  }
  void onInstrumentStatus(const CThostFtdcInstrumentStatusField& status) override {
    statuses.push_back(status.InstrumentStatus);
  }
  std::vector<std::string> insertFailures;
  std::vector<std::string> actionFailures;
  // One status character per call, appended in arrival order.
  std::string statuses;
};

// With the broker's maximum 40, references are taken as 41 and 42, leaving 43 for the manager to
// save. Each insert or cancel gets a RequestID larger than the one before. The library's result is
// returned without a retry, and -1 is returned once the session is released.
TEST_F(CtpTraderTest, OrdersAndCancelsGoOutWithTheirOwnRequestIdsAndReferencesMoveOn) {
  start(baseSetup());
  connected();
  loginAnswer(0, "ok", kDay, "40");
  OrderRoute& route = *m_trader;
  EXPECT_EQ(route.routeBrokerId(), "9999");
  EXPECT_EQ(route.routeUserId(), "100001");
  EXPECT_EQ(route.routeFrontId(), 3);
  EXPECT_EQ(route.routeSessionId(), 77);
  EXPECT_EQ(route.takeOrderRef(), 41u);
  EXPECT_EQ(route.takeOrderRef(), 42u);
  EXPECT_EQ(m_trader->nextOrderRef(), 43u);  // what the manager saves as the account's state

  CThostFtdcInputOrderField order{};
  setText(order.OrderRef, "41");
  api().setResults("ReqOrderInsert", {0, -2});
  EXPECT_EQ(m_trader->insertOrder(order), 0);
  const int firstId = order.RequestID;
  // The second insert reuses the same order struct, so RequestID being rewritten shows a new id is
  // assigned on each call.
  EXPECT_EQ(m_trader->insertOrder(order), -2);  // the library's answer, passed on, not repeated
  EXPECT_GT(+order.RequestID, firstId);
  CThostFtdcInputOrderActionField cancel{};
  EXPECT_EQ(m_trader->cancelOrder(cancel), 0);
  EXPECT_GT(+cancel.RequestID, +order.RequestID);
  EXPECT_EQ(api().count("ReqOrderInsert"), 2);
  EXPECT_EQ(api().count("ReqOrderAction"), 1);
  EXPECT_EQ(+api().last<CThostFtdcInputOrderField>("ReqOrderInsert").RequestID, +order.RequestID);

  m_trader->release();
  EXPECT_EQ(m_trader->insertOrder(order), -1);
  EXPECT_EQ(m_trader->cancelOrder(cancel), -1);
}

// An accepted insert answer (null info) does not reach the sink. Refused inserts, by answer or
// error return, reach onInsertFailed and post Orders. Refused cancels reach onActionFailed and
// post Error. A null status is skipped.
TEST_F(CtpTraderTest, RefusedOrdersAndCancelsAndExchangeStatusesReachTheSink) {
  OrderSink sink;
  CtpTraderSetup setup = baseSetup();
  setup.sink = &sink;
  start(std::move(setup));
  connected();
  loginAnswer(0, "ok", kDay, "40");
  clearEvents();
  ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) {
    CThostFtdcInputOrderField order{};
    setText(order.OrderRef, "41");
    CThostFtdcRspInfoField refused = rspInfo(31, "资金不足");
    spi.OnRspOrderInsert(&order, nullptr, 5, true);  // accepted: answered by the order return
    spi.OnRspOrderInsert(&order, &refused, 5, true);
    setText(order.OrderRef, "42");
    spi.OnErrRtnOrderInsert(&order, &refused);
    CThostFtdcInputOrderActionField request{};
    setText(request.OrderRef, "41");
    CThostFtdcRspInfoField tooLate = rspInfo(26, "报单已全部成交");
    spi.OnRspOrderAction(&request, &tooLate, 6, true);
    CThostFtdcOrderActionField action{};
    setText(action.OrderRef, "43");
    spi.OnErrRtnOrderAction(&action, &tooLate);
    CThostFtdcInstrumentStatusField status{};
    status.InstrumentStatus = '2';
    spi.OnRtnInstrumentStatus(&status);
    // A null status pointer must neither crash nor add a status, as the single "2" below shows.
    spi.OnRtnInstrumentStatus(nullptr);
  }));
  EXPECT_EQ(sink.insertFailures, (std::vector<std::string>{"41:31", "42:31"}));
  EXPECT_EQ(sink.actionFailures, (std::vector<std::string>{"request 41:26", "action 43:26"}));
  EXPECT_EQ(sink.statuses, "2");
  // Refused inserts change the order list; refused cancels go to the log.
  const std::vector<uint32_t> expected = {kTradeEventOrders, kTradeEventOrders, kTradeEventError, kTradeEventError};
  EXPECT_EQ(codes(), expected);
  EXPECT_EQ(events()[2].text, "错误: 代码26, 报单已全部成交");
}

}  // namespace
}  // namespace qz::test
