/*
 * Tests the trade login model against a settings file that is rewritten for each case. It covers
 * the broker, account and server lists, and the choices the model starts with. It checks what onOk
 * writes back and what it hands over as a request, the refusals, the group-number range and the
 * focus order of the login fields. The fixture writes the file as GBK with CRLF line ends and
 * loads it into m_settings, the object every model is built on. The model's logged-in predicate
 * reads m_loggedIn, so a test marks an account as logged in by adding its (account, broker) pair.
 */
#include "tradeview/trade_login_model.h"

#include <gtest/gtest.h>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "trade/trader_test_support.h"

namespace qz {
namespace {

class TradeLoginModelTest : public ::testing::Test {
 protected:
  // Every test starts from the base file alone; tests that need more call write again, which
  // rebuilds the whole file from the base lines and drops any earlier extras.
  void SetUp() override { write({}); }
  void write(const std::vector<std::string>& extra) {
    // The base file holds one unusable broker line and two usable brokers, 1 and 2. The first two
    // servers belong to broker 1 and the third to broker 2. The a-accounts belong to broker 1 and
    // b1 to broker 2, and each account line ends in the serial that later expectations (4 for a1,
    // 7 as 6 + 1) rely on.
    std::vector<std::string> lines = {"[TradeBroke]", "坏行=zz",  // unusable: not offered, keeps index 0
                                      "模拟经纪=80 9999 - 0", "二号经纪=80 8888 - 0", "[TradeServers]",
                                      "主站甲=1 Fens 0", "主站乙=1 Fens 0", "乙经纪站=2 Fens 0",
                                      "[TradeAccount]", "a1_1=a1 1 4", "a2_1=a2 1 6", "b1_2=b1 2 2"};
    // Extras go after the base sections, so a test's [System] or selection sections are appended
    // rather than merged.
    lines.insert(lines.end(), extra.begin(), extra.end());
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    ASSERT_TRUE(writeFileAtomic(m_home.path / kTradeSettingsFileName, utf8ToGbk(text)));
    // The reload matters because every model reads m_settings; without it a model built after
    // write would still see the previous text.
    ASSERT_TRUE(m_settings.load());
  }
  // Reads the file from disk into a fresh object, so a check sees what onOk actually saved and not
  // the state held in m_settings.
  TradeSettings reread() {
    TradeSettings s(m_home.path);
    EXPECT_TRUE(s.load());
    return s;
  }

  test::TempDir m_home;
  // Declared after m_home, so it is built from a directory that already exists.
  TradeSettings m_settings{m_home.path};
  std::vector<std::pair<std::string, int>> m_loggedIn;
  // Matches the exact (account, broker) pair, so the same account number under another broker is
  // not reported as logged in.
  TradeLoginModel::LoggedInPredicate m_predicate = [this](std::string_view account, int broker) {
    return std::find(m_loggedIn.begin(), m_loggedIn.end(), std::make_pair(std::string(account), broker)) != m_loggedIn.end();
  };
};

TEST_F(TradeLoginModelTest, ListsAndInitialChoicesFollowTheSettings) {
  // CurBroker=2 starts on the second usable broker, TaRememberMode=1 gives RememberMode::One, and
  // TaAccountSel keeps broker 1's last account for when that broker is picked.
  write({"[System]", "CurBroker=2", "TaRememberMode=1", "[TaAccountSel]", "1=a2"});
  {
    TradeLoginModel m(m_settings, m_predicate);
    EXPECT_EQ(m.brokerRows(), (std::vector<std::string>{"模拟经纪", "二号经纪"}));
    EXPECT_EQ(m.broker(), 2);
    // brokerRow counts rows of the offered list, broker() counts settings lines; with the unusable
    // line left out, broker 2 is row 1.
    EXPECT_EQ(m.brokerRow(), 1);
    EXPECT_EQ(m.accountRows(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(m.account, "b1");
    // Server rows are a space, the 1-based number, a tab and the server name; only broker 2's
    // server is offered here.
    EXPECT_EQ(m.serverRows(), (std::vector<std::string>{" 1\t乙经纪站"}));
    EXPECT_EQ(m.remember, RememberMode::One);
    // Changing broker refills the account and server lists for the new broker and applies that
    // broker's saved account choice.
    m.selectBrokerRow(0);
    EXPECT_EQ(m.broker(), 1);
    EXPECT_EQ(m.accountRows(), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(m.account, "a2");  // TaAccountSel
    EXPECT_EQ(m.serverRows(), (std::vector<std::string>{" 1\t主站甲", " 2\t主站乙"}));
    // Without a TaSvrSel entry the first server row is chosen.
    EXPECT_EQ(m.server(), 0);
    EXPECT_FALSE(m.oneTimePasswordEnabled());
  }
  // CurBroker naming the unusable line falls to the first usable broker; TaSvrSel picks the row.
  write({"[System]", "CurBroker=0", "DynamicPassword=1", "[TaSvrSel]", "1=主站乙"});
  TradeLoginModel m(m_settings, m_predicate);
  EXPECT_EQ(m.broker(), 1);
  EXPECT_EQ(m.server(), 1);
  EXPECT_TRUE(m.oneTimePasswordEnabled());
}

TEST_F(TradeLoginModelTest, OkWritesOnlyChangedChoicesAndHandsOverTheRequest) {
  write({"[System]", "CurBroker=1", "[TaSvrSel]", "1=主站甲", "[TaAccountSel]", "1=a1"});
  // Snapshot of the bytes, compared after an onOk whose choices all equal the saved ones.
  const auto before = readWholeFile(m_settings.path());
  TradeLoginModel same(m_settings, m_predicate);
  same.password = "secret";
  same.remember = RememberMode::All;
  ASSERT_TRUE(same.onOk());
  EXPECT_EQ(readWholeFile(m_settings.path()), before) << "nothing changed: the file is not rewritten";

  TradeLoginModel m(m_settings, m_predicate);
  // Server row 1 is 主站乙; the reread below expects that name saved for broker 1.
  m.selectServer(1);
  m.account = "new1";
  m.password = "pw";
  m.oneTimePassword = "123456";  // not enabled: not passed on
  // Returns false and keeps the old group on bad text, so the ASSERT guards the request's group
  // check.
  ASSERT_TRUE(m.setGroupText("12"));
  m.clearFlow = true;
  const auto r = m.onOk();
  // On a refusal the model's refusal() holds the text, printed here if the request is missing.
  ASSERT_TRUE(r) << m.refusal();
  EXPECT_EQ(r->brokerIndex, 1);
  EXPECT_EQ(r->account, "new1");
  EXPECT_EQ(r->password, "pw");
  EXPECT_EQ(r->oneTimePassword, "");
  EXPECT_EQ(r->serverIndex, 1);
  EXPECT_EQ(r->group, 12);
  EXPECT_TRUE(r->clearFlow);
  EXPECT_EQ(r->serial, 7);  // 全记住: largest (6) + 1
  EXPECT_EQ(m.password, "") << "only the request keeps the password";
  ASSERT_TRUE(m.request());
  // takeRequest hands the request out once; afterwards request() is empty.
  EXPECT_EQ(m.takeRequest()->account, "new1");
  EXPECT_FALSE(m.request());

  TradeSettings s = reread();
  EXPECT_EQ(s.serverChoice(1), "主站乙");
  EXPECT_EQ(s.accountChoice(1), "new1");
  EXPECT_EQ(s.rememberedSerial("new1", 1), 7);
  const std::string text = gbkToUtf8(*readWholeFile(m_settings.path()));
  // The file is converted back from GBK so the search sees the same text the model wrote.
  EXPECT_EQ(text.find("pw"), std::string::npos) << "passwords never reach the file";
}

TEST_F(TradeLoginModelTest, NotRememberedAccountsGetARunSerialAndAnEmptiedFlow) {
  TradeLoginModel m(m_settings, m_predicate);
  m.account = "stranger";
  // With None the account is not remembered: the request gets a serial for this run only and
  // clearFlow is forced on.
  m.remember = RememberMode::None;
  const auto r = m.onOk();
  ASSERT_TRUE(r);
  EXPECT_TRUE(TradeSettings::isRunSerial(r->serial));
  EXPECT_TRUE(r->clearFlow);
  EXPECT_FALSE(reread().rememberedSerial("stranger", 1));

  // The same model is reused; a1 already has serial 4 in the file, so that serial is used, nothing
  // is forced, and clearFlow stays at its default.
  m.account = "a1";
  const auto known = m.onOk();
  ASSERT_TRUE(known);
  EXPECT_EQ(known->serial, 4);
  EXPECT_FALSE(known->clearFlow);
}

TEST_F(TradeLoginModelTest, Refusals) {
  struct Case {
    const char* name;
    std::string account;
    bool loggedIn;
    int server;
    const char* refusal;
  };
  // The "duplicate first" case has both a duplicate and no server and expects the duplicate text,
  // so the duplicate check comes before the server check.
  const Case cases[] = {
      {"duplicate", "a1", true, 0, kDuplicateLoginText},
      {"no server", "a1", false, -1, kNoServerText},
      {"duplicate first", "a1", true, -1, kDuplicateLoginText},
      {"no account", "", false, 0, kNoAccountText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_loggedIn.clear();
    // Broker 1 is the broker the model starts on when the file has no CurBroker.
    if (c.loggedIn) m_loggedIn.emplace_back(c.account, 1);
    TradeLoginModel m(m_settings, m_predicate);
    m.account = c.account;
    // A server of -1 clears the server choice.
    m.selectServer(c.server);
    EXPECT_FALSE(m.onOk());
    EXPECT_EQ(m.refusal(), c.refusal);
    EXPECT_FALSE(m.request());
  }
  // Another broker's account of the same number is not a duplicate.
  m_loggedIn = {{"b1", 1}};
  TradeLoginModel m(m_settings, m_predicate);
  m.selectBroker(2);
  m.account = "b1";
  EXPECT_TRUE(m.onOk()) << m.refusal();
}

TEST_F(TradeLoginModelTest, GroupNumberRange) {
  TradeLoginModel m(m_settings, m_predicate);
  // Accepted: whole numbers 0 to 99; anything out of range or with trailing characters is refused.
  const std::pair<const char*, bool> cases[] = {{"0", true}, {"99", true}, {"100", false}, {"-1", false}, {"1a", false}};
  for (const auto& [text, ok] : cases) {
    // Reset before each case so a refused text can be seen to leave the group untouched.
    m.group = 5;
    EXPECT_EQ(m.setGroupText(text), ok) << text;
    EXPECT_EQ(m.group, ok ? std::atoi(text) : 5) << text;
  }
}

TEST(TradeLoginFocus, EnterActsAsTabOnlyWhereItShouldAndArrowsMove) {
  using F = TradeLoginField;
  using K = TradeLoginKey;
  struct Case {
    F field;
    K key;
    bool otp;
    std::optional<F> next;
  };
  // A next of nullopt means the key does not move focus, as where Enter presses OK. The otp flag
  // decides whether the one-time password box takes part in the order, and arrows wrap between
  // Cancel and Broker.
  const Case cases[] = {
      {F::Broker, K::Enter, false, F::Account},
      {F::Account, K::Enter, false, F::Password},
      {F::Password, K::Enter, false, std::nullopt},  // Enter presses OK
      {F::Password, K::Enter, true, F::OneTimePassword},
      {F::OneTimePassword, K::Enter, true, std::nullopt},
      {F::Server, K::Enter, false, std::nullopt},
      {F::Password, K::Down, false, F::Server},  // the disabled box is skipped
      {F::Password, K::Down, true, F::OneTimePassword},
      {F::Server, K::Up, false, F::Password},
      {F::Server, K::Up, true, F::OneTimePassword},
      {F::Account, K::Up, false, F::Broker},
      {F::Cancel, K::Down, false, F::Broker},
      {F::Broker, K::Up, false, F::Cancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tradeLoginFocusAfter(c.field, c.key, c.otp), c.next)
        << static_cast<int>(c.field) << " key " << static_cast<int>(c.key) << " otp " << c.otp;
  }
}

}  // namespace
}  // namespace qz
