// The trade manager against the fake trader API, the manual clock, the scripted host and scripted
// dialogs: the trade command's refusals, login refusals, the statement dialog, stale events,
// reconnection, password changes, logout and the investor-service page.
#include "tradeview/trade_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "app/main_frame.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/message_loop.h"
#include "platform/scripted_host.h"
#include "trade/fake_trader_api.h"
#include "tradeview/scripted_trade_dialogs.h"
#include "tradeview/trade_commands.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// The trading day every fake login answer carries; the day files and the statement key in the
// settings are built from it.
constexpr const char* kTradingDay = "20251215";
// Written into the settings as CfmmcUrl; the investor-service page must post its form to it.
constexpr const char* kInvestorUrl = "https://investor.example/login";

// Converts UTF-8 text to GBK and writes it into a fixed char array, using the array's size N.
template <size_t N>
void put(char (&field)[N], std::string_view utf8) {
  setFixedField(field, N, utf8ToGbk(utf8));
}

// ErrorID 0 with the default text is a successful answer; a nonzero ID makes the answer a failure.
CThostFtdcRspInfoField rspInfo(int errorId = 0, std::string_view utf8Message = "正确") {
  CThostFtdcRspInfoField info{};
  info.ErrorID = errorId;
  put(info.ErrorMsg, utf8Message);
  return info;
}

bool contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Answers every request the session made since the last call, as a broker that accepts all.
class AutoBroker {
 public:
  // Keeps a reference to the fake API, so the API must outlive the broker.
  explicit AutoBroker(FakeTraderApi& api) : m_api(api) {}

  // Set to make the login answer fail with this error.
  int loginError = 0;
  // Text of each settlement-statement answer; a test may change it between queries.
  std::string statement = "结算单内容 资金 1,000,000.00";
  std::string loginMessage = "欢迎";
  // When false, the statement, investor, account, position, other ReqQry and token queries stay
  // unanswered, while login and confirm requests are still answered.
  bool answerQueries = true;

  // Answers what is new; returns how many requests were answered.
  size_t answerNew() {
    // Requests are read by index from m_next on, so each one is answered exactly once across
    // calls.
    const auto calls = m_api.calls();
    size_t answered = 0;
    for (; m_next < calls.size(); ++m_next) {
      const auto& call = calls[m_next];
      const int id = call.requestId;
      if (call.name == "ReqUserLogin") {
        ++answered;
        // Copied now so the answer keeps the values set when the request was seen, even if the
        // test changes them before the callback runs.
        const int error = loginError;
        const std::string msg = loginMessage;
        m_api.callback([id, error, msg](CThostFtdcTraderSpi& spi) {
          CThostFtdcRspUserLoginField login{};
          put(login.TradingDay, kTradingDay);
          login.FrontID = 1;
          login.SessionID = 77;
          put(login.MaxOrderRef, "12");
          // A failed login carries no login field and the first-login message, which the password
          // tests expect to see logged.
          auto info = error ? rspInfo(error, "CTP:首次登陆必须修改密码") : rspInfo(0, msg);
          spi.OnRspUserLogin(error ? nullptr : &login, &info, id, true);
        });
      } else if (call.name == "ReqQrySettlementInfo" && answerQueries) {
        ++answered;
        const std::string text = statement;
        m_api.callback([id, text](CThostFtdcTraderSpi& spi) {
          CThostFtdcSettlementInfoField s{};
          put(s.Content, text);
          auto info = rspInfo();
          spi.OnRspQrySettlementInfo(&s, &info, id, true);
        });
      } else if (call.name == "ReqSettlementInfoConfirm") {
        ++answered;
        m_api.callback([id](CThostFtdcTraderSpi& spi) {
          CThostFtdcSettlementInfoConfirmField c{};
          auto info = rspInfo();
          spi.OnRspSettlementInfoConfirm(&c, &info, id, true);
        });
      } else if (call.name == "ReqQryInvestor" && answerQueries) {
        ++answered;
        m_api.callback([id](CThostFtdcTraderSpi& spi) {
          CThostFtdcInvestorField i{};
          put(i.InvestorName, "模拟客户甲");
          auto info = rspInfo();
          spi.OnRspQryInvestor(&i, &info, id, true);
        });
      } else if (call.name == "ReqQryTradingAccount" && answerQueries) {
        ++answered;
        m_api.callback([id](CThostFtdcTraderSpi& spi) {
          CThostFtdcTradingAccountField f{};
          f.Balance = 1000000.0;
          f.Available = 950000.0;
          f.CurrMargin = 50000.0;
          auto info = rspInfo();
          spi.OnRspQryTradingAccount(&f, &info, id, true);
        });
      } else if (call.name == "ReqQryInvestorPosition" && answerQueries) {
        ++answered;
        m_api.callback([id](CThostFtdcTraderSpi& spi) {
          CThostFtdcInvestorPositionField p{};
          put(p.InstrumentID, "cu2602");
          p.PosiDirection = '2';
          p.Position = 3;
          p.YdPosition = 1;
          auto info = rspInfo();
          spi.OnRspQryInvestorPosition(&p, &info, id, true);
        });
      } else if (call.name.rfind("ReqQry", 0) == 0 && answerQueries) {
        ++answered;
        const std::string name = call.name;
        m_api.callback([id, name](CThostFtdcTraderSpi& spi) {
          auto info = rspInfo();
          if (name == "ReqQryTradingCode") spi.OnRspQryTradingCode(nullptr, &info, id, true);
          else if (name == "ReqQryNotice") spi.OnRspQryNotice(nullptr, &info, id, true);
          else if (name == "ReqQryTradingNotice") spi.OnRspQryTradingNotice(nullptr, &info, id, true);
          else if (name == "ReqQryContractBank") spi.OnRspQryContractBank(nullptr, &info, id, true);
          else if (name == "ReqQryOrder") spi.OnRspQryOrder(nullptr, &info, id, true);
          else if (name == "ReqQryTrade") spi.OnRspQryTrade(nullptr, &info, id, true);
          else if (name == "ReqQryInstrumentMarginRate") spi.OnRspQryInstrumentMarginRate(nullptr, &info, id, true);
          else if (name == "ReqQryAccountregister") spi.OnRspQryAccountregister(nullptr, &info, id, true);
          else if (name == "ReqQryTransferSerial") spi.OnRspQryTransferSerial(nullptr, &info, id, true);
          else if (name == "ReqQryOptionSelfClose") spi.OnRspQryOptionSelfClose(nullptr, &info, id, true);
        });
      } else if (call.name == "ReqQueryCFMMCTradingAccountToken" && answerQueries) {
        ++answered;
        m_api.callback([id](CThostFtdcTraderSpi& spi) {
          CThostFtdcQueryCFMMCTradingAccountTokenField q{};
          auto info = rspInfo();
          spi.OnRspQueryCFMMCTradingAccountToken(&q, &info, id, true);
        });
      }
    }
    return answered;
  }

 private:
  FakeTraderApi& m_api;
  // Index of the first request not yet answered.
  size_t m_next = 0;
};

class TradeManagerTest : public ::testing::Test {
 protected:
  // A per-process folder keeps parallel test runs from sharing files.
  TradeManagerTest() : home(fs::temp_directory_path() / ("qz-trademan-" + std::to_string(::getpid()))) {}

  void SetUp() override {
    // Clears whatever a previous, aborted run left behind.
    fs::remove_all(home);
    fs::create_directories(home);
    writeSettings(true);
  }
  void TearDown() override {
    // The manager is destroyed first, while its home folder still exists, since it can write its
    // files on the way out.
    manager.reset();
    fs::remove_all(home);
  }

  // Passing false leaves out [TradeServers], giving the file no server for the no-server refusal
  // test.
  void writeSettings(bool withServer) {
    std::string ini = "[TradeBroke]\r\n模拟经纪=" + TradeSettings::brokerLine(0x80, "9999", "") + "\r\n";
    if (withServer) ini += "[TradeServers]\r\n模拟主站=0 127.0.0.1 41205\r\n[模拟主站]\r\nFront1=tcp://127.0.0.1:41205\r\n";
    ini += "[System]\r\nCurBroker=0\r\nCfmmcUrl=" + std::string(kInvestorUrl) + "\r\n";
    ASSERT_TRUE(writeFileAtomic(home / "TqTrade.ini", utf8ToGbk(ini)));
  }

  TradeManager& make() {
    TradeManagerEnv env;
    env.loop = &loop;
    env.host = &host;
    env.home = home;
    env.services.dialogs = &dialogs;
    // Counts beeps so the hidden-window failure test can check for exactly one.
    env.services.beep = [this] { ++beeps; };
    env.services.apiFactory = apis.factory();
    manager = std::make_unique<TradeManager>(std::move(env));
    // The instruments the fake broker trades, as the code tables would name them.
    for (const auto& [id, exchange, decimals] : {std::tuple{"cu2602", '0', 0}, std::tuple{"m2605", '1', 0}}) {
      TradeInstruments::Info info;
      info.position.status = PositionInstrument::Status::Found;
      info.position.code = CodeRef::of(CodeKey::make(static_cast<uint8_t>(exchange), id), 7);
      info.position.exchange = exchange;
      info.position.multiplier = exchange == '0' ? 5 : 10;
      info.decimals = static_cast<uint8_t>(decimals);
      manager->instruments().add(id, info);
    }
    return *manager;
  }

  void pump() {
    // Stops when nothing was processed or after 50 rounds, so handlers that keep posting cannot
    // hang the test.
    for (int i = 0; i < 50 && loop.processPosted() > 0; ++i) {
    }
  }
  // Moves the clock on in steps of `stepMs`, running due timers and posted messages.
  void advance(int64_t ms, int64_t stepMs = 1000) {
    // The last step is shortened: 2500 ms in steps of 1000 runs 1000, 1000 and 500.
    for (int64_t done = 0; done < ms; done += stepMs) {
      clock.advanceMs(std::min(stepMs, ms - done));
      loop.runDueTimers();
      pump();
    }
  }

  // Queues a login dialog answer for ACCOUNT (nothing remembered).
  void answerLogin(const std::string& account, const std::string& password) {
    dialogs.loginAnswers.push_back([account, password](TradeLoginModel& model) {
      model.account = account;
      model.password = password;
      model.remember = RememberMode::None;
      // Returning true answers the dialog with OK.
      return true;
    });
  }

  // Each login session gets a new fake API from the factory; this is the newest one.
  FakeTraderApi& api() { return *apis.last(); }

  // Connects the newest session and lets the broker answer until the login completes (or the
  // account failed); `broker` answers each request.
  void runBroker(AutoBroker& broker, int seconds = 40) {
    // The session sends its login only after the front reports connected.
    api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); });
    pump();
    for (int i = 0; i < seconds; ++i) {
      broker.answerNew();
      pump();
      std::string why;
      // nullopt while any login is still under way; a value, true or false, once all have settled,
      // which ends the loop.
      if (manager->allLoggedIn(why).has_value()) return;
      // Moving the clock lets timed work, such as queued queries, go out before the next round of
      // answers.
      advance(1000);
    }
  }

  // Opens the manager and logs ACCOUNT in completely, the statement confirmed.
  AutoBroker& loginFully(const std::string& account = "100001", const std::string& password = "pw-Secret-1") {
    if (!manager) make();
    answerLogin(account, password);
    dialogs.statementAnswers.push_back(true);
    // With an account logged in, opening shows the window only: the login dialog is asked for.
    if (manager->accountCount() == 0) EXPECT_TRUE(manager->open());
    else EXPECT_TRUE(manager->runLogin());
    // unique_ptr keeps each broker at a fixed address while the vector grows, so the returned
    // reference stays valid.
    brokers.push_back(std::make_unique<AutoBroker>(api()));
    runBroker(*brokers.back());
    return *brokers.back();
  }

  std::string logFile() const {
    const auto bytes = readWholeFile(home / "TqTrade2" / "TradeMsg.Log");
    // The log file is GBK; an absent file reads as empty.
    return bytes ? gbkToUtf8(*bytes) : std::string();
  }
  // Lines held by the manager, as opposed to the file on disk.
  std::vector<std::string> log() const { return manager->logLines(); }
  std::string iniText() const {
    const auto bytes = readWholeFile(home / "TqTrade.ini");
    return bytes ? gbkToUtf8(*bytes) : std::string();
  }

  fs::path home;
  // Declared before loop, which is built on it.
  ManualClock clock{1765760400};  // 2025-12-15 09:00 China
  MessageLoop loop{clock};
  ScriptedHost host;
  ScriptedTradeDialogs dialogs;
  FakeTraderApiFactory apis;
  int beeps = 0;
  std::vector<std::unique_ptr<AutoBroker>> brokers;
  // Declared last so it is destroyed first, before the loop, host and dialogs it points to.
  std::unique_ptr<TradeManager> manager;
};

// ---- the trade command -------------------------------------------------------------------------

struct QuoteState : FrameComponent {
  std::optional<bool> connected;
  // The frame reads this as the quote connection; nullopt and false both make the trade command
  // refuse.
  std::optional<bool> connectionState() const override { return connected; }
};

TEST_F(TradeManagerTest, TradeCommandRefusesWithoutQuoteLoginOrSettingsFile) {
  struct Case {
    std::optional<bool> quote;
    bool settingsFile;
    const char* refusal;  // nullptr: opens
  };
  const Case cases[] = {
      {std::nullopt, true, kNoQuoteLoginText},
      {false, true, kNoQuoteLoginText},
      {true, false, kNoTradeSettingsText},
      {true, true, nullptr},
  };
  // Each case builds its own frame, host and dialogs, so box texts and dialog state do not leak
  // between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.refusal ? c.refusal : "opens"));
    // The settings file is removed for the missing-file case and restored for every other case.
    if (!c.settingsFile) fs::remove(home / "TqTrade.ini");
    else writeSettings(true);
    ScriptedHost frameHost;
    CMainFrame frame(loop, frameHost, home);
    QuoteState quote;
    quote.connected = c.quote;
    ScriptedTradeDialogs frameDialogs;
    TradeManagerServices services;
    services.dialogs = &frameDialogs;
    services.apiFactory = apis.factory();
    TradeCommands trade(frame, services);
    frame.addComponent(&quote);
    frame.addComponent(&trade);
    // The command counts as handled whether it refused or opened the manager.
    EXPECT_TRUE(trade.onCommand(kCmdTradeManager));
    if (c.refusal) {
      EXPECT_EQ(frameHost.boxTexts(), std::vector<std::string>{c.refusal});
      EXPECT_EQ(trade.manager(), nullptr);
    } else {
      EXPECT_TRUE(frameHost.boxTexts().empty()) << ::testing::PrintToString(frameHost.boxTexts());
      ASSERT_NE(trade.manager(), nullptr);
      EXPECT_TRUE(frameDialogs.windowVisible);
    }
    // Refused or not, nothing connected: the login dialog was cancelled.
    EXPECT_EQ(apis.created(), 0u);
    trade.onClose();
  }
}

TEST_F(TradeManagerTest, TradeMenuStartsWithTheTradeCommandAndTheSettingsSheetIsInTheSystemMenu) {
  ScriptedHost frameHost;
  CMainFrame frame(loop, frameHost, home);
  ScriptedTradeDialogs frameDialogs;
  TradeManagerServices services;
  services.dialogs = &frameDialogs;
  TradeCommands trade(frame, services);
  MenuBarModel menus;
  // Both menus exist beforehand, so the trade popup can be placed between them.
  menus.menu("系统(&S)");
  menus.menu("窗口(&W)");
  trade.contributeMenus(menus);
  const MenuEntry* command = menus.findCommand(kCmdTradeManager);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text, "朔衡交易师");
  EXPECT_EQ(menus.menu("交易").children.front().command, kCmdTradeManager);
  ASSERT_NE(menus.findCommand(kCmdTradeSettings), nullptr);
  EXPECT_EQ(menus.menu("系统(&S)").children.back().text, "朔衡交易师设置");
  // The "交易" popup stands before "窗口(&W)".
  EXPECT_EQ(menus.menus()[1].text, "交易");
}

TEST_F(TradeManagerTest, SettingsWithoutABrokerLineShowTheError) {
  // A settings file with a [System] section but no broker line.
  ASSERT_TRUE(writeFileAtomic(home / "TqTrade.ini", "[System]\r\nCurBroker=0\r\n"));
  make();
  // open fails before any session is made, and the error goes to both a box and the log.
  EXPECT_FALSE(manager->open());
  EXPECT_EQ(host.boxTexts(), std::vector<std::string>{kTradeSettingsError});
  EXPECT_TRUE(contains(log(), kTradeSettingsError));
  EXPECT_EQ(apis.created(), 0u);
}

// ---- login refusals ----------------------------------------------------------------------------

TEST_F(TradeManagerTest, SecondLoginOfTheSameAccountIsRefused) {
  loginFully("100001");
  ASSERT_EQ(manager->accountCount(), 1u);
  // The window's login dialog asks the manager whether the account is in the list.
  answerLogin("100001", "x");
  // The dialog refusal is recorded by the scripted dialogs and the login returns false.
  EXPECT_FALSE(manager->runLogin());
  EXPECT_EQ(dialogs.loginRefusals, std::vector<std::string>{kDuplicateLoginText});
  // The script's login is refused the same way.
  EXPECT_EQ(manager->loginWithCurrentChoices("100001", "x"), kDuplicateLoginText);
  EXPECT_EQ(manager->accountCount(), 1u);
  // Still one API: the refusal comes before any session is created.
  EXPECT_EQ(apis.created(), 1u);
  // Another account is welcome.
  EXPECT_EQ(manager->loginWithCurrentChoices("100002", "y"), "");
  EXPECT_EQ(manager->accountCount(), 2u);
}

TEST_F(TradeManagerTest, LoginWithoutAServerIsRefused) {
  writeSettings(false);
  make();
  ASSERT_TRUE(manager->open(false));
  TradeLoginRequest request;
  request.account = "100001";
  request.password = "pw";
  // -1 is no server; the refusal is shown in a box and no session is started.
  request.serverIndex = -1;
  EXPECT_EQ(manager->login(request), kNoServerText);
  EXPECT_EQ(host.boxTexts(), std::vector<std::string>{kNoServerText});
  EXPECT_EQ(manager->accountCount(), 0u);
  EXPECT_EQ(apis.created(), 0u);
}

// ---- a whole login -----------------------------------------------------------------------------

TEST_F(TradeManagerTest, LoginShowsProgressConfirmsTheStatementAndFillsFundsAndPositions) {
  loginFully("100001");
  ASSERT_EQ(manager->accountCount(), 1u);
  const TradeAccount* a = manager->account(0);
  EXPECT_EQ(a->loginState, kAccountLoggedIn);
  EXPECT_EQ(a->tradingDay, 20251215);
  EXPECT_EQ(manager->accountRows()[0].state, "已登录");
  EXPECT_EQ(manager->accountRows()[0].broker, "模拟经纪");
  ASSERT_FALSE(dialogs.progressTexts.empty());
  EXPECT_EQ(dialogs.progressTexts.front(), kConnectingText);
  EXPECT_FALSE(dialogs.progressOpen);
  ASSERT_EQ(dialogs.statements.size(), 1u);
  EXPECT_EQ(dialogs.statements[0].kind, StatementKind::Confirm);
  EXPECT_NE(dialogs.statements[0].text.find("结算单内容"), std::string::npos);
  EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), 1);
  // The Js key for the account records the trading day whose statement was confirmed; the cancel
  // case below expects it absent.
  EXPECT_NE(iniText().find("Js100001_0=20251215"), std::string::npos) << iniText();
  EXPECT_TRUE(contains(log(), std::string("100001") + kLoginDoneText + "欢迎"));
  const AccountRecords* records = manager->records(0);
  ASSERT_NE(records, nullptr);
  ASSERT_TRUE(records->funds().has_value());
  EXPECT_DOUBLE_EQ(records->funds()->Available, 950000.0);
  ASSERT_EQ(records->positions().size(), 1u);
  std::vector<std::string> dump;
  manager->dumpState(dump);
  // dumpState writes one text line per account, funds block and position.
  EXPECT_TRUE(contains(dump, "trade account 100001 broker 模拟经纪 state 已登录 day 20251215"));
  EXPECT_TRUE(contains(dump, "trade funds 100001 balance 1000000.00 available 950000.00"));
  EXPECT_TRUE(contains(dump, "trade position 100001 cu2602 long 3 today 0 frozen 0 hedge 投机"))
      << ::testing::PrintToString(dump);
  // The flow folder is the account's serial under TqTrade2.
  EXPECT_EQ(fs::path(api().flowDir()).lexically_normal().string().rfind(
                (home / "TqTrade2" / std::to_string(a->serial)).string(), 0),
            0u)
      << api().flowDir();
}

TEST_F(TradeManagerTest, StatementOkConfirmsAndCancelFailsTheLogin) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    manager.reset();
    // Starts each pass without flow folders left from the previous one.
    fs::remove_all(home / "TqTrade2");
    // Rewriting the settings drops the statement key the OK pass saved, so the Cancel pass is
    // asked for the statement again.
    writeSettings(true);
    make();
    answerLogin("100001", "pw");
    dialogs.statementAnswers = {ok};
    ASSERT_TRUE(manager->open());
    AutoBroker broker(api());
    runBroker(broker);
    EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), ok ? 1 : 0);
    EXPECT_EQ(manager->account(0)->loginState, ok ? kAccountLoggedIn : kAccountLoginFailed);
    EXPECT_EQ(iniText().find("Js100001_0") != std::string::npos, ok);
    EXPECT_EQ(contains(log(), std::string("100001 -- ") + kLoginFailedText), !ok);
    // A failed login's session stops logging in by itself.
    EXPECT_EQ(api().released(), !ok);
    std::string why;
    // The login has settled either way, so allLoggedIn has a value, and it equals whether the
    // statement was accepted.
    EXPECT_EQ(manager->allLoggedIn(why), std::optional<bool>(ok));
  }
}

TEST_F(TradeManagerTest, ScriptLoginAnswersTheStatementWithOkAndRemembersNothing) {
  make();
  ASSERT_TRUE(manager->open(false));
  // A scripted login takes no dialog: the statement is confirmed without being shown.
  EXPECT_EQ(manager->loginWithCurrentChoices("100009", "pw"), "");
  AutoBroker broker(api());
  runBroker(broker);
  EXPECT_EQ(manager->account(0)->loginState, kAccountLoggedIn);
  EXPECT_TRUE(dialogs.statements.empty());
  EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), 1);
  EXPECT_EQ(iniText().find("100009 0"), std::string::npos) << "not remembered";
  // A serial for this run only: its flow folder is emptied before use.
  EXPECT_TRUE(TradeSettings::isRunSerial(static_cast<uint16_t>(manager->account(0)->serial)));
}

TEST_F(TradeManagerTest, FailureWhileTheWindowIsHiddenGoesToTheProgressDialogAndBeeps) {
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "visible" : "hidden");
    manager.reset();
    make();
    beeps = 0;
    dialogs.progressTexts.clear();
    answerLogin("100001", "pw");
    ASSERT_TRUE(manager->open());
    // Hides the window while the account stays in the list, so the failure must reach the user
    // through the progress dialog and a beep.
    if (!visible) manager->requestClose();
    AutoBroker broker(api());
    broker.loginError = 3;
    runBroker(broker);
    const std::string line = std::string("100001 -- ") + kLoginFailedText;
    EXPECT_TRUE(contains(log(), line));
    // The log shows the broker's error code, here 3.
    EXPECT_TRUE(contains(log(), "错误: 代码3"));
    EXPECT_EQ(beeps, visible ? 0 : 1);
    EXPECT_EQ(dialogs.progressOpen, !visible);
    EXPECT_EQ(contains(dialogs.progressTexts, line), !visible);
    // The failed account stays in the list until it is logged out.
    EXPECT_EQ(manager->accountRows().at(0).state, "登录失败");
  }
}

// ---- events --------------------------------------------------------------------------------------

TEST_F(TradeManagerTest, EventsOfGoneAccountsOrOlderSessionsAreDropped) {
  loginFully("100001");
  const TradeAccount* a = manager->account(0);
  const size_t before = manager->logLines().size();
  const uint32_t serial = a->serial;
  const uint32_t generation = a->generation;
  struct Case {
    uint32_t serial, generation;
    bool handled;
  };
  // Only an event with both the current serial and the current generation is handled. An unknown
  // serial, a newer generation and an older generation are each dropped.
  const Case cases[] = {
      {serial + 1000, generation, false},
      {serial, generation + 1, false},
      {serial, generation - 1, false},
      {serial, generation, true},
  };
  size_t expected = before;
  for (const Case& c : cases) {
    TradeEvent event;
    event.serial = c.serial;
    event.generation = c.generation;
    event.code = kTradeEventDisconnected;
    // The message carries the event code and serial, and the event itself rides as the payload.
    Message m(kTradeEventMessage, event.code, event.serial);
    m.payload = event;
    loop.post(manager->handle(), m);
    pump();
    // A handled disconnect event adds one log line and changes the row's state.
    if (c.handled) ++expected;
    EXPECT_EQ(manager->logLines().size(), expected) << c.serial << "/" << c.generation;
  }
  EXPECT_EQ(manager->accountRows()[0].state, "断线重连");
}

TEST_F(TradeManagerTest, ReconnectionLogsItsTextsAndAsksNoStatementAgain) {
  AutoBroker& broker = loginFully("100001");
  const int statementQueries = api().count("ReqQrySettlementInfo");
  const int confirms = api().count("ReqSettlementInfoConfirm");
  // The argument is the disconnect reason passed to the session.
  api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontDisconnected(0x1001); });
  pump();
  EXPECT_TRUE(contains(log(), std::string("100001 ") + kDisconnectedText));
  EXPECT_EQ(manager->accountRows()[0].state, "断线重连");
  // The second login answer carries a different message, so the log can be checked for the
  // reconnection text.
  broker.loginMessage = "再次欢迎";
  api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); });
  pump();
  // Six rounds of answering, each moving the clock a second, give the relogin time to finish.
  for (int i = 0; i < 6; ++i) {
    broker.answerNew();
    advance(1000);
  }
  EXPECT_TRUE(contains(log(), std::string("100001") + kReconnectedText + "再次欢迎"));
  EXPECT_EQ(manager->accountRows()[0].state, "已登录");
  EXPECT_EQ(api().count("ReqQrySettlementInfo"), statementQueries);
  EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), confirms);
  EXPECT_EQ(dialogs.statements.size(), 1u);
  // One login per connection: the reconnection logs in again but repeats no statement query or
  // confirm.
  EXPECT_EQ(api().count("ReqUserLogin"), 2);
}

// ---- passwords -----------------------------------------------------------------------------------

TEST_F(TradeManagerTest, FirstLoginAsksForANewPasswordAndEndsTheLoginEitherWay) {
  struct Case {
    const char* name;
    std::optional<PasswordDialogAnswer> answer;
    int changeError;  // the broker's answer to the change
    std::string logged;
    int requests;     // ReqUserPasswordUpdate sent
  };
  // Cancel sends nothing; changed and refused send the update, and the broker answers OK or error
  // 13. A wrong old password sends nothing. In every case the login ends failed.
  const Case cases[] = {
      {"cancel", std::nullopt, 0, std::string("100001 -- ") + kPasswordUnchangedText, 0},
      {"changed", PasswordDialogAnswer{"pw-Old-1", "pw-New-2"}, 0, std::string("100001 -- ") + kPasswordChangedReloginText,
       1},
      {"refused", PasswordDialogAnswer{"pw-Old-1", "pw-New-2"}, 13, "100001 -- CTP:首次登陆必须修改密码  请重新登录修改", 1},
      {"wrong old", PasswordDialogAnswer{"not-it", "pw-New-2"}, 0, "100001 -- CTP:首次登陆必须修改密码  请重新登录修改", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager.reset();
    make();
    dialogs.passwordTitles.clear();
    answerLogin("100001", "pw-Old-1");
    dialogs.passwordAnswers = {c.answer};
    ASSERT_TRUE(manager->open());
    AutoBroker broker(api());
    // This login error makes the session ask for a new password; the dialog title must carry the
    // first-login text.
    broker.loginError = 140;
    api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); });
    pump();
    broker.answerNew();
    pump();
    ASSERT_EQ(dialogs.passwordTitles.size(), 1u);
    EXPECT_EQ(dialogs.passwordTitles[0], "修改交易密码 CTP:首次登陆，请修改密码后重新登录");
    EXPECT_EQ(api().count("ReqUserPasswordUpdate"), c.requests);
    if (c.requests) {
      // Decodes the field struct of the last request of that name.
      const auto sent = api().last<CThostFtdcUserPasswordUpdateField>("ReqUserPasswordUpdate");
      EXPECT_STREQ(sent.NewPassword, "pw-New-2");
      // The answer carries the update request's id so the session can match it.
      const int id = api().calls().back().requestId;
      const int error = c.changeError;
      api().callback([id, error](CThostFtdcTraderSpi& spi) {
        CThostFtdcUserPasswordUpdateField u{};
        auto info = rspInfo(error, error ? "CTP:密码不符合要求" : "正确");
        spi.OnRspUserPasswordUpdate(&u, &info, id, true);
      });
      pump();
    }
    EXPECT_TRUE(contains(log(), c.logged)) << ::testing::PrintToString(log());
    EXPECT_EQ(manager->account(0)->loginState, kAccountLoginFailed);
    if (c.requests && !c.changeError) {
      EXPECT_TRUE(contains(log(), std::string("100001 ") + kTradingPasswordChangedText));
    }
    // Neither the old nor the new password may appear in the log file.
    EXPECT_EQ(logFile().find("pw-Old-1"), std::string::npos);
    EXPECT_EQ(logFile().find("pw-New-2"), std::string::npos);
  }
}

TEST_F(TradeManagerTest, PasswordMenuCommandsChangeTheirPassword) {
  struct Case {
    uint32_t command;
    const char* title;
    const char* request;
    const char* currency;  // funds only
    const char* logged;
  };
  // The two funds-password commands send the same request and differ only in the currency field.
  const Case cases[] = {
      {kCmdTradingPassword, "修改交易密码", "ReqUserPasswordUpdate", nullptr, kTradingPasswordChangedText},
      {kCmdFundsPassword, "修改资金密码", "ReqTradingAccountPasswordUpdate", "CNY", kFundsPasswordChangedText},
      {kCmdUsdFundsPassword, "修改美元资金密码", "ReqTradingAccountPasswordUpdate", "USD", kFundsPasswordChangedText},
  };
  loginFully("100001", "pw-Old-1");
  // Follows only the trading password, the one changed by the first case.
  std::string password = "pw-Old-1";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string next = "pw-New-" + std::to_string(++n);
    dialogs.passwordAnswers = {PasswordDialogAnswer{password, next}};
    const int before = api().count(c.request);
    ASSERT_TRUE(manager->commandState(c.command)->enabled);
    EXPECT_TRUE(manager->onCommand(c.command));
    EXPECT_EQ(dialogs.passwordTitles.back(), c.title);
    ASSERT_EQ(api().count(c.request), before + 1);
    const int id = api().calls().back().requestId;
    if (c.currency) {
      const auto sent = api().last<CThostFtdcTradingAccountPasswordUpdateField>(c.request);
      EXPECT_STREQ(sent.CurrencyID, c.currency);
      api().callback([id](CThostFtdcTraderSpi& spi) {
        CThostFtdcTradingAccountPasswordUpdateField u{};
        auto info = rspInfo();
        spi.OnRspTradingAccountPasswordUpdate(&u, &info, id, true);
      });
    } else {
      api().callback([id](CThostFtdcTraderSpi& spi) {
        CThostFtdcUserPasswordUpdateField u{};
        auto info = rspInfo();
        spi.OnRspUserPasswordUpdate(&u, &info, id, true);
      });
      // Only the trading password changes the password the next dialog is answered with.
      password = next;
    }
    pump();
    EXPECT_TRUE(contains(log(), std::string("100001 ") + c.logged));
    // Outside a login the account stays logged in.
    EXPECT_EQ(manager->account(0)->loginState, kAccountLoggedIn);
  }
  // The funds changes left the stored trading password at the first new value.
  EXPECT_EQ(manager->account(0)->tradingPassword, "pw-New-1");
  for (const std::string secret : {"pw-Old-1", "pw-New-1", "pw-New-2", "pw-New-3"})
    EXPECT_EQ(logFile().find(secret), std::string::npos) << secret;
}

// ---- account menu ------------------------------------------------------------------------------

TEST_F(TradeManagerTest, LaterFeaturesAreGreyedAndTheRestNeedALoggedInAccount) {
  make();
  ASSERT_TRUE(manager->open(false));
  const auto menu = manager->accountMenu();
  // The account menu has 13 entries, from 帐户退出 to the USD account entry.
  ASSERT_EQ(menu.size(), 13u);
  EXPECT_EQ(menu.front().text, "帐户退出");
  EXPECT_EQ(menu.back().text, "美元帐户(双击鼠标)");
  // Before any login, the later features and the USD account are greyed, and so are the statement
  // and logout commands.
  for (const uint32_t later : {kCmdGroupLogout, kCmdAccountSave, kCmdAccountWeight, kCmdBankTransfer, kCmdUsdAccount})
    EXPECT_FALSE(manager->commandState(later)->enabled) << later;
  EXPECT_FALSE(manager->commandState(kCmdShowStatement)->enabled);
  EXPECT_FALSE(manager->commandState(kCmdAccountLogout)->enabled);
  loginFully("100001");
  for (const uint32_t now : {kCmdAccountLogout, kCmdTradeExit, kCmdShowStatement, kCmdStatementByDate,
                             kCmdInvestorService, kCmdFundsPassword, kCmdUsdFundsPassword, kCmdTradingPassword,
                             kCmdUsdAccount})
    EXPECT_TRUE(manager->commandState(now)->enabled) << now;
  // After a login the USD account is enabled, while the four later features stay greyed.
  for (const uint32_t later : {kCmdGroupLogout, kCmdAccountSave, kCmdAccountWeight, kCmdBankTransfer})
    EXPECT_FALSE(manager->commandState(later)->enabled) << later;
}

TEST_F(TradeManagerTest, StatementsAreShownAgainWithoutConfirmation) {
  AutoBroker& broker = loginFully("100001");
  broker.statement = "再次查询的结算单";
  EXPECT_TRUE(manager->onCommand(kCmdShowStatement));
  for (int i = 0; i < 4; ++i) {
    broker.answerNew();
    advance(1000);
  }
  // The date dialog starts at the session's trading day and is answered with an earlier day, which
  // the query must carry.
  dialogs.dateAnswers = {20251212};
  EXPECT_TRUE(manager->onCommand(kCmdStatementByDate));
  EXPECT_EQ(dialogs.dateInitials, std::vector<int>{20251215});
  for (int i = 0; i < 4; ++i) {
    broker.answerNew();
    advance(1000);
  }
  const auto query = api().last<CThostFtdcQrySettlementInfoField>("ReqQrySettlementInfo");
  EXPECT_STREQ(query.TradingDay, "20251212");
  // Three statements: the one confirmed at login and the two shown by the commands, with still
  // only one confirm sent.
  ASSERT_EQ(dialogs.statements.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(dialogs.statements[i].kind, StatementKind::Show);
    EXPECT_EQ(dialogs.statements[i].text, "再次查询的结算单");
  }
  EXPECT_EQ(api().count("ReqSettlementInfoConfirm"), 1);
}

TEST_F(TradeManagerTest, LogoutReleasesAtOnceAndRemovesTheSlotAfterItsWait) {
  loginFully("100001");
  FakeTraderApi& first = api();
  const uint32_t serial = manager->account(0)->serial;
  const uint32_t generation = manager->account(0)->generation;
  EXPECT_TRUE(manager->onCommand(kCmdAccountLogout));
  // The session is released at once, but the row stays, marked as logging out.
  EXPECT_TRUE(first.released());
  ASSERT_EQ(manager->accountCount(), 1u);
  EXPECT_EQ(manager->accountRows()[0].state, "退出中");
  EXPECT_EQ(iniText().find("AccountState"), std::string::npos);
  // The slot is still there after 299 ms; one more millisecond, 300 in all, removes it.
  advance(299, 299);
  EXPECT_EQ(manager->accountCount(), 1u);
  advance(1, 1);
  EXPECT_EQ(manager->accountCount(), 0u);
  // Next order reference (MaxOrderRef 12 + 1, hex) and the trading day.
  EXPECT_TRUE(std::regex_search(iniText(), std::regex("\n100001_0=[dD] 20251215\r?\n"))) << iniText();
  // An event the session posted before it went is dropped.
  TradeEvent late;
  late.serial = serial;
  late.generation = generation;
  late.code = kTradeEventDisconnected;
  const size_t lines = manager->logLines().size();
  Message m(kTradeEventMessage, late.code, late.serial);
  m.payload = late;
  loop.post(manager->handle(), m);
  pump();
  EXPECT_EQ(manager->logLines().size(), lines);
}

TEST_F(TradeManagerTest, TradeExitLogsEveryAccountOutWithOneWait) {
  loginFully("100001");
  loginFully("100002");
  ASSERT_EQ(manager->accountCount(), 2u);
  EXPECT_TRUE(manager->onCommand(kCmdTradeExit));
  // No new sessions were made; the two existing ones are logged out.
  EXPECT_EQ(apis.created(), 2u);
  // One wait of 500 ms covers both accounts: still two at 499 ms, none at 500.
  advance(499, 499);
  EXPECT_EQ(manager->accountCount(), 2u);
  advance(1, 1);
  EXPECT_EQ(manager->accountCount(), 0u);
  EXPECT_NE(iniText().find("100001_0="), std::string::npos);
  EXPECT_NE(iniText().find("100002_0="), std::string::npos);
  // Closing the window now ends the manager.
  manager->requestClose();
  EXPECT_TRUE(manager->closed());
}

// ---- the investor-service page -------------------------------------------------------------------

TEST_F(TradeManagerTest, InvestorServicePageIsPrivatePostsTheFormAndGoesAway) {
  AutoBroker& broker = loginFully("100001");
  std::string page;
  unsigned pageMode = 0, folderMode = 0;
  // Reads the page and the permissions of it and its folder when the browser is opened, since the
  // page is deleted later.
  host.onBrowserOpened = [&](const std::string& path) {
    page = readWholeFile(path).value_or("");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) pageMode = st.st_mode & 0777;
    if (::stat(fs::path(path).parent_path().c_str(), &st) == 0) folderMode = st.st_mode & 0777;
  };
  // A form from the login's own daily token query opens nothing.
  TradeEvent daily;
  daily.serial = manager->account(0)->serial;
  daily.generation = manager->account(0)->generation;
  daily.code = kTradeEventInvestorServiceForm;
  // A value of 0 marks the answer to the token query made during login, which must open no page.
  daily.value = 0;
  daily.text = "companyID=0101&userid=100001&keyid=1&passwd=x";
  Message m(kTradeEventMessage, daily.code, daily.serial);
  m.payload = daily;
  loop.post(manager->handle(), m);
  pump();
  EXPECT_TRUE(host.browserOpened.empty());
  const int tokens = api().count("ReqQueryCFMMCTradingAccountToken");
  EXPECT_TRUE(manager->onCommand(kCmdInvestorService));
  // The request waits its turn behind the queries of the login.
  for (int i = 0; i < 30 && api().count("ReqQueryCFMMCTradingAccountToken") == tokens; ++i) {
    broker.answerNew();
    advance(1000);
  }
  ASSERT_EQ(api().count("ReqQueryCFMMCTradingAccountToken"), tokens + 1);
  api().callback([](CThostFtdcTraderSpi& spi) {
    CThostFtdcCFMMCTradingAccountTokenField t{};
    put(t.BrokerID, "9999");
    put(t.ParticipantID, "0101_XY");
    put(t.AccountID, "100001");
    t.KeyID = 42;
    put(t.Token, "T0kenSecret99");
    // companyID is the part of ParticipantID before the underscore: 0101_XY gives 0101. The key id
    // is 42 and the token goes in passwd.
    spi.OnRtnCFMMCTradingAccountToken(&t);
  });
  pump();
  ASSERT_EQ(host.browserOpened.size(), 1u);
  const fs::path path = host.browserOpened[0];
  EXPECT_EQ(pageMode, 0600u);
  EXPECT_EQ(folderMode, 0700u);
  EXPECT_NE(page.find("action=\"" + std::string(kInvestorUrl) + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("method=\"post\""), std::string::npos);
  for (const char* field : {"name=\"companyID\" value=\"0101\"", "name=\"userid\" value=\"100001\"",
                            "name=\"keyid\" value=\"42\"", "name=\"passwd\" value=\"T0kenSecret99\""})
    EXPECT_NE(page.find(field), std::string::npos) << field;
  EXPECT_NE(page.find("submit()"), std::string::npos);
  EXPECT_TRUE(fs::exists(path));
  // After its lifetime the page file is deleted.
  advance(kInvestorPageLifetimeMs);
  EXPECT_FALSE(fs::exists(path));
  // The token must not appear in the log file or in the manager's lines.
  EXPECT_EQ(logFile().find("T0kenSecret99"), std::string::npos);
  for (const auto& line : log()) EXPECT_EQ(line.find("T0kenSecret99"), std::string::npos);
}

TEST_F(TradeManagerTest, MessageLogIsKeptAsRecordsWithoutPasswordsAndComesBackAtTheNextStart) {
  loginFully("100001", "pw-Secret-1");
  manager->logMessage("第一行\r\n第二行");
  // The ring is written by the one-second timer, not only at exit.
  advance(1000);
  const auto bytes = readWholeFile(home / "TqTrade2" / "TradeMsg.Log");
  ASSERT_TRUE(bytes.has_value());
  // The file is whole records of kRecordSize bytes.
  EXPECT_EQ(bytes->size() % TradeMessageLog::kRecordSize, 0u);
  EXPECT_EQ(bytes->find("pw-Secret-1"), std::string::npos);
  TradeMessageLog file;
  file.decode(*bytes);
  std::vector<std::string> texts;
  for (const auto& m : file.entries()) texts.push_back(m.text);
  EXPECT_TRUE(contains(texts, std::string("100001") + kLoginDoneText)) << ::testing::PrintToString(texts);
  // One entry is one line.
  EXPECT_TRUE(contains(texts, "第一行  第二行")) << ::testing::PrintToString(texts);
  // A new manager on the same home reads the file back into its lines.
  manager.reset();
  make();
  EXPECT_TRUE(contains(log(), "第一行  第二行"));
}

// ---- the order book in the manager: lists, files, dialogs -------------------------------------

CThostFtdcOrderField orderReturn(const CThostFtdcInputOrderField& in, char status, int traded, const char* sysId,
                                 const char* localId, int sequence) {
  // The identity fields are copied from the input order, and front 1 and session 77 match the
  // login answer, so the book ties the return to the order it sent. VolumeTotal is what is left: 2
  // lots with 2 traded leaves 0.
  CThostFtdcOrderField o{};
  std::memcpy(o.BrokerID, in.BrokerID, sizeof o.BrokerID);
  std::memcpy(o.InvestorID, in.InvestorID, sizeof o.InvestorID);
  std::memcpy(o.InstrumentID, in.InstrumentID, sizeof o.InstrumentID);
  std::memcpy(o.OrderRef, in.OrderRef, sizeof o.OrderRef);
  o.OrderPriceType = in.OrderPriceType;
  o.Direction = in.Direction;
  std::memcpy(o.CombOffsetFlag, in.CombOffsetFlag, sizeof o.CombOffsetFlag);
  std::memcpy(o.CombHedgeFlag, in.CombHedgeFlag, sizeof o.CombHedgeFlag);
  o.LimitPrice = in.LimitPrice;
  o.VolumeTotalOriginal = in.VolumeTotalOriginal;
  o.TimeCondition = in.TimeCondition;
  o.VolumeCondition = in.VolumeCondition;
  put(o.ExchangeID, "SHFE");
  put(o.OrderSysID, sysId);
  put(o.OrderLocalID, localId);
  o.OrderStatus = status;
  o.VolumeTraded = traded;
  o.VolumeTotal = in.VolumeTotalOriginal - traded;
  put(o.InsertDate, kTradingDay);
  put(o.InsertTime, "09:00:05");
  o.FrontID = 1;
  o.SessionID = 77;
  o.SequenceNo = sequence;
  return o;
}

CThostFtdcTradeField tradeReturn(const CThostFtdcInputOrderField& in, const char* tradeId, const char* sysId,
                                 const char* localId, int lots, double price, int sequence) {
  // Copies the order's identity fields the same way; offset and hedge come from the first flag of
  // each combined field.
  CThostFtdcTradeField t{};
  std::memcpy(t.BrokerID, in.BrokerID, sizeof t.BrokerID);
  std::memcpy(t.InvestorID, in.InvestorID, sizeof t.InvestorID);
  std::memcpy(t.InstrumentID, in.InstrumentID, sizeof t.InstrumentID);
  std::memcpy(t.OrderRef, in.OrderRef, sizeof t.OrderRef);
  put(t.ExchangeID, "SHFE");
  put(t.TradeID, tradeId);
  put(t.OrderSysID, sysId);
  put(t.OrderLocalID, localId);
  t.Direction = in.Direction;
  t.OffsetFlag = in.CombOffsetFlag[0];
  t.HedgeFlag = in.CombHedgeFlag[0];
  t.Price = price;
  t.Volume = lots;
  put(t.TradeDate, kTradingDay);
  put(t.TradeTime, "09:00:06");
  t.SequenceNo = sequence;
  return t;
}

class TradeBookInManagerTest : public TradeManagerTest {
 protected:
  // Logs in, places a buy of 2 cu2602 at 70000 and hands back what went to the broker.
  CThostFtdcInputOrderField placeOne(AutoBroker*& broker) {
    broker = &loginFully("100001");
    // An empty result means the order was accepted for sending.
    EXPECT_EQ(manager->placeOrder("100001", {"cu2602", false, '0', 2, 70000, 0}), "");
    pump();
    EXPECT_EQ(api().count("ReqOrderInsert"), 1);
    // The input order as sent, which the return builders copy from.
    return api().last<CThostFtdcInputOrderField>("ReqOrderInsert");
  }
  void deliver(const std::function<void(CThostFtdcTraderSpi&)>& call) {
    // Queues the callback on the fake API and pumps so the manager handles it at once.
    api().callback(call);
    pump();
  }
  size_t rows(TradeList list) const { return manager->list(list).rowCount(); }
  std::string cell(TradeList list, size_t row, size_t column) const {
    return manager->list(list).cell(row, column).text;
  }
};

TEST_F(TradeBookInManagerTest, ReturnsEarlyLateOrTwiceLeaveOneOrderRowAndOneFillRow) {
  // Each letter is one return of the broker: a 'a' (unknown), 3 '3' (queued with its numbers),
  // t the fill, c '0' (all traded).
  const struct {
    const char* name;
    const char* sequence;
  } cases[] = {
      {"in order", "a3tc"},
      {"fill first", "ta3c"},
      {"every return twice", "aa33ttcc"},
      {"stale returns after the last", "3tca3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager.reset();
    fs::remove_all(home / "TqTrade");  // each case starts a trading day of its own
    AutoBroker* broker = nullptr;
    const CThostFtdcInputOrderField in = placeOne(broker);
    int sequence = 0;
    for (const char* step = c.sequence; *step; ++step) {
      switch (*step) {
        case 'a':
          // The order return with status 'a' has no system or local id yet.
          deliver([&](CThostFtdcTraderSpi& spi) {
            auto o = orderReturn(in, 'a', 0, "", "", 0);
            spi.OnRtnOrder(&o);
          });
          break;
        case '3':
          deliver([&](CThostFtdcTraderSpi& spi) {
            // The system and local ids arrive padded with spaces; the list cells show them
            // trimmed, 90001 and 5.
            auto o = orderReturn(in, '3', 0, "       90001", "        5", 1);
            spi.OnRtnOrder(&o);
          });
          break;
        case 't':
          deliver([&](CThostFtdcTraderSpi& spi) {
            auto t = tradeReturn(in, "      7001", "       90001", "        5", 2, 70010, 2);
            spi.OnRtnTrade(&t);
          });
          break;
        case 'c':
          deliver([&](CThostFtdcTraderSpi& spi) {
            auto o = orderReturn(in, '0', 2, "       90001", "        5", 3);
            spi.OnRtnOrder(&o);
          });
          break;
      }
      ++sequence;
    }
    broker->answerNew();
    pump();
    // Whatever the order, duplicates or late stale returns, the book ends with one fully traded
    // order and one fill.
    ASSERT_EQ(rows(TradeList::Orders), 1u);
    EXPECT_EQ(cell(TradeList::Orders, 0, OrderListModel::kState), "全部成交");
    EXPECT_EQ(cell(TradeList::Orders, 0, OrderListModel::kFilled), "2");
    EXPECT_EQ(cell(TradeList::Orders, 0, OrderListModel::kNumber), "5");
    EXPECT_EQ(cell(TradeList::Orders, 0, OrderListModel::kSystemId), "90001");
    EXPECT_EQ(manager->list(TradeList::Orders).cell(0, OrderListModel::kState).colour, kTradeFilledColour);
    // A fully traded order leaves no row in the cancellable list.
    EXPECT_EQ(rows(TradeList::Cancellable), 0u);
    ASSERT_EQ(rows(TradeList::Fills), 1u);
    EXPECT_EQ(cell(TradeList::Fills, 0, FillListModel::kTradeId), "7001");
    EXPECT_EQ(cell(TradeList::Fills, 0, FillListModel::kLots), "2");
    EXPECT_EQ(cell(TradeList::Fills, 0, FillListModel::kPrice), "70010");
    // One intent, one insert, whatever the broker sent back.
    EXPECT_EQ(api().count("ReqOrderInsert"), 1);
  }
}

TEST_F(TradeBookInManagerTest, TheOrderIsInItsDayFileBeforeTheInsertAndNotSentAgainAfterARestart) {
  const fs::path wt = home / "TqTrade" / (std::string(kTradingDay) + "Wt");
  AutoBroker& broker = loginFully("100001");
  (void)broker;
  std::string seenAtInsert;
  // The hook runs as the insert is sent and reads the day file at that moment.
  api().setRequestHook([&](const std::string& name, const void*) {
    if (name == "ReqOrderInsert") seenAtInsert = readWholeFile(wt).value_or("");
  });
  ASSERT_EQ(manager->placeOrder("100001", {"cu2602", false, '0', 2, 70000, 0}), "");
  pump();
  // Cleared so later requests do not read the file through the hook.
  api().setRequestHook({});
  const auto sent = api().last<CThostFtdcInputOrderField>("ReqOrderInsert");
  // The file already held the order, state 'g', with the reference the insert carries.
  ASSERT_EQ(seenAtInsert.size(), sizeof(OrderRecord));
  OrderRecord stored;
  // The day file holds exactly one binary OrderRecord.
  std::memcpy(&stored, seenAtInsert.data(), sizeof stored);
  EXPECT_EQ(stored.state, 'g');
  // The stored reference is the one the insert carries, and front 1 and session 77 come from the
  // login answer.
  EXPECT_EQ(std::to_string(stored.orderRef), std::string(sent.OrderRef));
  EXPECT_EQ(stored.frontId, 1);
  EXPECT_EQ(stored.sessionId, 77);

  // The terminal goes (as if it crashed before any return) and comes back the same day.
  manager.reset();
  loginFully("100001");
  // After the restart the order is read back from the day file and is not inserted again.
  EXPECT_EQ(api().count("ReqOrderInsert"), 0);
  ASSERT_EQ(rows(TradeList::Orders), 1u);
  // Still without an answer after ten seconds: unconfirmed, reported once, never sent again.
  advance(11000);
  EXPECT_EQ(cell(TradeList::Orders, 0, OrderListModel::kState), "未确认");
  EXPECT_TRUE(contains(log(), "委托超过10秒未确认")) << ::testing::PrintToString(log());
  EXPECT_EQ(api().count("ReqOrderInsert"), 0);
}

TEST_F(TradeBookInManagerTest, ListsAreToldOfChangesOnlyWhileTheyAreOnScreen) {
  AutoBroker* broker = nullptr;
  dialogs.listsShown = false;
  const CThostFtdcInputOrderField in = placeOne(broker);
  deliver([&](CThostFtdcTraderSpi& spi) {
    auto o = orderReturn(in, '3', 0, "       90001", "        5", 1);
    spi.OnRtnOrder(&o);
  });
  dialogs.listChanges.clear();
  // While the lists are off screen, two seconds of ticks tell the window nothing and leave the
  // order list empty.
  advance(2000);
  EXPECT_TRUE(dialogs.listChanges.empty());
  EXPECT_EQ(rows(TradeList::Orders), 0u);
  // Back on screen: the next tick fills the lists that changed and tells the window once.
  dialogs.listsShown = true;
  advance(1000);
  ASSERT_FALSE(dialogs.listChanges.empty());
  // The change mask has one bit per list; the Orders bit must be set.
  EXPECT_NE(dialogs.listChanges.back() & tradeListBit(TradeList::Orders), 0u);
  ASSERT_EQ(rows(TradeList::Orders), 1u);
  EXPECT_EQ(cell(TradeList::Orders, 0, OrderListModel::kState), "在队列中");
  EXPECT_EQ(rows(TradeList::Cancellable), 1u);
}

TEST_F(TradeBookInManagerTest, CancelDialogsAskWithTheirTextsAndOnlyTheirButtonSendsTheCancel) {
  // "撤单需确认" on.
  std::string switches(TradeSwitches::kCount, '\0');
  switches[static_cast<size_t>(TradeSwitch::ConfirmCancel)] = 1;
  ASSERT_TRUE(writeFileAtomic(home / kTradeBaseConfigFileName, switches));
  AutoBroker* broker = nullptr;
  const CThostFtdcInputOrderField in = placeOne(broker);
  deliver([&](CThostFtdcTraderSpi& spi) {
    auto o = orderReturn(in, '3', 0, "       90001", "        5", 1);
    spi.OnRtnOrder(&o);
  });
  dialogs.confirmAnswers = {false};
  // Declining the confirmation returns this text and sends no cancel.
  EXPECT_EQ(manager->cancelOrder("100001", 5), "撤单未确认");
  ASSERT_EQ(dialogs.confirms.size(), 1u);
  EXPECT_EQ(dialogs.confirms[0].caption, "朔衡撤单确认");
  EXPECT_EQ(dialogs.confirms[0].text, "客户号: 100001\r\n委托号: 5");
  EXPECT_EQ(dialogs.confirms[0].button, "撤单");
  EXPECT_EQ(api().count("ReqOrderAction"), 0);
  dialogs.confirmAnswers = {true};
  // With -1 as the order number and the dialog accepted, the cancel goes out for the one queued
  // order.
  EXPECT_EQ(manager->cancelOrder("100001", -1), "");
  EXPECT_EQ(api().count("ReqOrderAction"), 1);

  // Canceled meanwhile: asked whether to send the cancel again, with "确认".
  deliver([&](CThostFtdcTraderSpi& spi) {
    auto o = orderReturn(in, '5', 0, "       90001", "        5", 2);
    spi.OnRtnOrder(&o);
  });
  dialogs.confirmAnswers = {false};
  // After a canceled return the dialog asks whether to cancel again; declining sends nothing more.
  manager->cancelOrder("100001", 5);
  EXPECT_EQ(dialogs.confirms.back().text, "委托号: 5\r\n\r\n该委托单已经撤销或等待撤消\r\n\r\n您希望重复发撤单指令?");
  EXPECT_EQ(dialogs.confirms.back().button, "确认");
  EXPECT_EQ(api().count("ReqOrderAction"), 1);
}

TEST_F(TradeBookInManagerTest, CancellingAFilledOrderIsRefusedWithItsText) {
  AutoBroker* broker = nullptr;
  const CThostFtdcInputOrderField in = placeOne(broker);
  deliver([&](CThostFtdcTraderSpi& spi) {
    auto t = tradeReturn(in, "      7001", "       90001", "        5", 2, 70010, 1);
    spi.OnRtnTrade(&t);
    auto o = orderReturn(in, '0', 2, "       90001", "        5", 2);
    spi.OnRtnOrder(&o);
  });
  // An order with no lots left is refused before any dialog: the text is returned, shown in a box
  // and no cancel is sent.
  EXPECT_EQ(manager->cancelOrder("100001", 5), "未成交手数为零, 无法撤单!");
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back().text, "未成交手数为零, 无法撤单!");
  EXPECT_EQ(api().count("ReqOrderAction"), 0);
}

TEST_F(TradeBookInManagerTest, UsdAccountShowsTheDollarBlockOrSaysThereIsNone) {
  loginFully("100001");
  host.boxes.clear();
  // Without a USD funds block the command shows a box.
  EXPECT_TRUE(manager->onCommand(kCmdUsdAccount));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, kNoUsdFundsText);
  deliver([](CThostFtdcTraderSpi& spi) {
    CThostFtdcTradingAccountField f{};
    put(f.CurrencyID, "USD");
    f.Available = 1234.5;
    f.WithdrawQuota = 1000;
    auto info = rspInfo();
    // Request id 0: the dollar block arrives as an answer to no request the test made.
    spi.OnRspQryTradingAccount(&f, &info, 0, true);
  });
  EXPECT_TRUE(manager->onCommand(kCmdUsdAccount));
  ASSERT_EQ(dialogs.textWindows.size(), 1u);
  EXPECT_EQ(dialogs.textWindows[0].caption, "美元帐户");
  EXPECT_EQ(dialogs.textWindows[0].text.rfind("\t\t\t\t\t\t美元帐户  币种：美元\r\n", 0), 0u) << dialogs.textWindows[0].text;
  // The available amount is right-aligned in 16 characters: nine spaces and 1234.50.
  EXPECT_NE(dialogs.textWindows[0].text.find("         1234.50"), std::string::npos) << dialogs.textWindows[0].text;
}

}  // namespace
}  // namespace qz::test
