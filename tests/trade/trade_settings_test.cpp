/*
 * Checks TradeSettings, which reads the GBK, CRLF settings file in a home folder into brokers,
 * servers, per-server front lists, remembered accounts and [System] choices, and writes choices
 * back with save. Each test writes the file with writeFile, builds a TradeSettings on that home
 * and calls load before reading. A second object loading the same file checks the round trip. The
 * static helpers brokerLine, scramble and unscramble are checked without a file.
 */
#include "trade/trade_settings.h"

#include <gtest/gtest.h>

#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "trade/trader_test_support.h"

namespace qz {
namespace {

class TradeSettingsTest : public ::testing::Test {
 protected:
  // keepInMemory(100) keeps the latest diagnostic lines so diagnostics() can search what load
  // reported.
  TradeSettingsTest() : m_scope(m_log) { m_log.keepInMemory(100); }

  // Writes the settings file from UTF-8 lines (stored GBK, CRLF, as the shipped one).
  void writeFile(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    ASSERT_TRUE(writeFileAtomic(path(), utf8ToGbk(text)));
  }
  std::filesystem::path path() const { return m_home.path / kTradeSettingsFileName; }
  std::string diagnostics() const {
    std::string all;
    for (const auto& l : m_log.memoryLines()) all += l + "\n";
    return all;
  }

  test::TempDir m_home;
  DiagLog m_log;
  // This member is declared after m_log, so m_log is already built when the constructor hands it
  // to m_scope. Swapping the two declarations would pass an unconstructed log.
  ScopedDiagLog m_scope;
};

TEST_F(TradeSettingsTest, ReadsBrokersServersAndFrontsAndWritesChoicesBackInGbk) {
  const std::string line0 = TradeSettings::brokerLine(0x80, "9999", "AUTH0CODE123456");
  const std::string line1 = TradeSettings::brokerLine(0x01, "0088", "");
  ASSERT_FALSE(line0.empty());
  // Each server value starts with its broker index, as serversOf shows: two servers on broker 0
  // and one on broker 1. The [模拟主站] section lists that server's fronts.
  writeFile({"[TradeBroke]", "模拟经纪=" + line0, "网关经纪=" + line1, "[TradeServers]",
             "模拟主站=0 Fens 0 abc def", "备用站=0 127.0.0.1 7712", "网关站=1 10.0.0.1 9000 u1 u2", "[模拟主站]",
             "f1=tcp://127.0.0.1:7712", "f2=tcp://127.0.0.2:7712", "[System]", "CurBroker=1"});
  TradeSettings s(m_home.path);
  ASSERT_TRUE(s.load()) << s.error();
  ASSERT_EQ(s.brokers().size(), 2u);
  EXPECT_EQ(s.brokers()[0].name, "模拟经纪");
  EXPECT_TRUE(s.brokers()[0].isCtp());
  EXPECT_EQ(s.brokers()[0].brokerId, "9999");
  EXPECT_EQ(s.brokers()[0].authCode, "AUTH0CODE123456");
  EXPECT_FALSE(s.brokers()[1].isCtp());
  EXPECT_EQ(s.brokers()[1].authCode, "");
  ASSERT_EQ(s.servers().size(), 3u);
  // The first server has host Fens and port 0 and reads as a name server; its trailing words go to
  // text1 and text2.
  EXPECT_TRUE(s.servers()[0].isNameServer());
  EXPECT_EQ(s.servers()[0].text1, "abc");
  EXPECT_EQ(s.servers()[2].text2, "u2");
  EXPECT_EQ(s.servers()[2].port, 9000);
  EXPECT_EQ(s.serversOf(0), (std::vector<int>{0, 1}));
  EXPECT_EQ(s.serversOf(1), (std::vector<int>{2}));
  EXPECT_EQ(s.frontAddresses(s.servers()[0]), (std::vector<std::string>{"tcp://127.0.0.1:7712", "tcp://127.0.0.2:7712"}));
  EXPECT_EQ(s.curBroker(), 1);

  s.setCurBroker(0);
  s.setServerChoice(0, "备用站");
  s.setAccountChoice(0, "10001");
  ASSERT_TRUE(s.save());
  const auto bytes = readWholeFile(path());
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find(utf8ToGbk("备用站")), std::string::npos);
  // The raw bytes must hold the GBK encoding of the name, not its UTF-8 bytes.
  EXPECT_EQ(bytes->find("备用站"), std::string::npos) << "the file must be GBK, not UTF-8";

  TradeSettings again(m_home.path);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.curBroker(), 0);
  EXPECT_EQ(again.serverChoice(0), "备用站");
  EXPECT_EQ(again.accountChoice(0), "10001");
  // No server was ever chosen for broker 1, so its choice reads as empty.
  EXPECT_EQ(again.serverChoice(1), "");
}

// A broken broker line still yields an entry in its place, so servers that name brokers by index
// keep pointing at the right one.
TEST_F(TradeSettingsTest, ABrokerLineKeepsItsIndexAndLosesOnlyWhatIsBroken) {
  std::string good = TradeSettings::brokerLine(0x80, "1010", "CODE777");
  std::string flipped = good;
  // The scrambled field is the third; change one of its digits.
  const size_t at = flipped.find(' ', flipped.find(' ') + 1) + 5;
  flipped[at] = flipped[at] == '0' ? '1' : '0';
  struct Case {
    std::string value;
    std::string brokerId;
    std::string authCode;
  };
  // BrokerID survives any damage to the code field. A bad type, a type above 0xFF, or a missing or
  // 11-character BrokerID leaves the entry without an ID.
  const Case cases[] = {
      {good, "1010", "CODE777"},
      {flipped, "1010", ""},                                   // checksum fails: no code
      {"80 1010 " + TradeSettings::scramble("CODE777") + " 0", "1010", ""},  // marker not 8
      {"80 1010", "1010", ""},                                 // no code field at all
      {"80 1010 zz 8", "1010", ""},                            // not hex
      {"zz 1010 - 0", "", ""},                                 // bad type: unusable
      {"180 1010 - 0", "", ""},                                // type beyond a byte
      {"80", "", ""},                                          // no BrokerID
      {"80 01234567890 - 0", "", ""},                          // BrokerID too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    writeFile({"[TradeBroke]", "A=" + c.value, "B=80 2020 - 0", "[TradeServers]", "S=1 Fens 0"});
    TradeSettings s(m_home.path);
    ASSERT_TRUE(s.load());
    ASSERT_EQ(s.brokers().size(), 2u);
    EXPECT_EQ(s.brokers()[0].brokerId, c.brokerId);
    EXPECT_EQ(s.brokers()[0].authCode, c.authCode);
    ASSERT_EQ(s.servers().size(), 1u);
    // S names broker 1, and that broker is still 2020 in every case.
    EXPECT_EQ(s.servers()[0].brokerIndex, 1);
    EXPECT_EQ(s.brokers()[1].brokerId, "2020");
  }
  EXPECT_NE(diagnostics().find("checksum"), std::string::npos);
}

// The cases show these limits: names up to 20 bytes (the 12-character name is 24 GBK bytes),
// addresses up to 40, text fields up to 20, and ports up to 65535. The broker index must also
// exist and not be negative. Any line breaking a limit is dropped whole.
TEST_F(TradeSettingsTest, ServerLinesOverTheirLimitsAreSkipped) {
  const std::string name21(21, 'n');
  const std::string address41(41, 'a');
  writeFile({"[TradeBroke]", "B=80 1 - 0", "[TradeServers]", "ok=0 127.0.0.1 1", name21 + "=0 h 1",
             "长名字长名字长名字长名字=0 h 1",  // 12 characters, 24 GBK bytes
             "addr=0 " + address41 + " 1", "text=0 h 1 " + std::string(21, 't'), "broker=1 h 1", "port=0 h 70000",
             "noport=0 h", "neg=-1 h 1", "last=0 " + std::string(40, 'a') + " 2"});
  TradeSettings s(m_home.path);
  ASSERT_TRUE(s.load());
  ASSERT_EQ(s.servers().size(), 2u);
  EXPECT_EQ(s.servers()[0].name, "ok");
  EXPECT_EQ(s.servers()[1].name, "last");
}

// With no file, an empty section, only an unusable line, or no [TradeBroke] section, load fails
// with kTradeSettingsError.
TEST_F(TradeSettingsTest, NoUsableBrokerLineIsAnError) {
  for (const auto& lines : std::vector<std::vector<std::string>>{
           {}, {"[TradeBroke]"}, {"[TradeBroke]", "A=zz"}, {"[System]", "CurBroker=0"}}) {
    if (lines.empty()) {
      std::filesystem::remove(path());
    } else {
      writeFile(lines);
    }
    TradeSettings s(m_home.path);
    EXPECT_FALSE(s.load());
    EXPECT_EQ(s.error(), kTradeSettingsError);
  }
}

TEST_F(TradeSettingsTest, CurBrokerOutOfRangeIsZero) {
  // With two brokers, only 0 and 1 are valid; 2, -1, text and an empty value fall back to 0.
  const std::pair<std::string, int> cases[] = {{"1", 1}, {"2", 0}, {"-1", 0}, {"x", 0}, {"", 0}};
  for (const auto& [value, expected] : cases) {
    writeFile({"[TradeBroke]", "A=80 1 - 0", "B=80 2 - 0", "[System]", "CurBroker=" + value});
    TradeSettings s(m_home.path);
    ASSERT_TRUE(s.load());
    EXPECT_EQ(s.curBroker(), expected) << value;
  }
}

TEST_F(TradeSettingsTest, RememberModesAndSerials) {
  // a2's line carries a key of a hand editor's choosing.
  writeFile({"[TradeBroke]", "A=80 1 - 0", "B=80 2 - 0", "[TradeAccount]", "a1_0=a1 0 3", "second=a2 0 7",
             "b1_1=b1 1 5"});
  TradeSettings s(m_home.path);
  ASSERT_TRUE(s.load());
  EXPECT_EQ(s.accountsOf(0), (std::vector<std::string>{"a1", "a2"}));

  // 全记住: known accounts keep their serial; a new one takes the largest seen plus one.
  EXPECT_EQ(s.remember("a2", 0, RememberMode::All), 7);
  // The largest serial seen is 7, so the new account gets 8.
  EXPECT_EQ(s.remember("a3", 0, RememberMode::All), 8);
  EXPECT_EQ(s.accountsOf(0), (std::vector<std::string>{"a1", "a2", "a3"}));

  // 不记住: nothing written; a stranger gets a serial of its own for this run, distinct each time.
  const uint16_t r1 = s.remember("x", 0, RememberMode::None);
  // Serials for accounts that are not remembered come from a run range; each is checked against
  // every remembered serial.
  const uint16_t r2 = s.remember("y", 1, RememberMode::None);
  EXPECT_NE(r1, r2);
  for (uint16_t r : {r1, r2}) {
    EXPECT_TRUE(TradeSettings::isRunSerial(r));
    for (const auto& a : s.rememberedAccounts()) EXPECT_NE(a.serial, r);
  }
  // A remembered account keeps its stored serial even under None.
  EXPECT_EQ(s.remember("a1", 0, RememberMode::None), 3);
  EXPECT_FALSE(s.rememberedSerial("x", 0));

  // 记一个 with a new account: it becomes the broker's only one, on a new serial.
  const uint16_t n = s.remember("a4", 0, RememberMode::One);
  // The largest serial so far is 8, so a4 gets 9. One replaces broker 0's list but leaves broker
  // 1's list alone.
  EXPECT_EQ(n, 9);
  EXPECT_EQ(s.accountsOf(0), (std::vector<std::string>{"a4"}));
  EXPECT_EQ(s.accountsOf(1), (std::vector<std::string>{"b1"}));
  ASSERT_TRUE(s.save());

  TradeSettings again(m_home.path);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.accountsOf(0), (std::vector<std::string>{"a4"}));
  EXPECT_EQ(again.rememberedSerial("a4", 0), 9);
  EXPECT_EQ(again.rememberedSerial("b1", 1), 5);
  EXPECT_FALSE(again.rememberedSerial("x", 0));
  // 记一个 with an account already remembered keeps its serial.
  again.remember("b2", 1, RememberMode::All);
  // After the reload the largest serial is 9, so b2 got 10 under All. One keeps that serial and
  // drops b1.
  EXPECT_EQ(again.remember("b2", 1, RememberMode::One), 10);
  EXPECT_EQ(again.accountsOf(1), (std::vector<std::string>{"b2"}));
}

TEST_F(TradeSettingsTest, RunSerialsNeverMeetRememberedOnesAndSurviveReloads) {
  // A hand-edited file may hold a serial in the run range.
  writeFile({"[TradeBroke]", "A=80 1 - 0", "[TradeAccount]", "a_0=a 0 32768", "dup_0=dup 0 32768"});
  TradeSettings s(m_home.path);
  ASSERT_TRUE(s.load());
  // Two accounts on one serial would share a flow folder: the later one is given another.
  ASSERT_EQ(s.rememberedAccounts().size(), 2u);
  EXPECT_NE(s.rememberedAccounts()[0].serial, s.rememberedAccounts()[1].serial);
  const uint16_t r1 = s.remember("x", 0, RememberMode::None);
  EXPECT_NE(r1, 32768);
  // Reloading must not restart run serials: y still gets one that differs from x's and from 32768.
  ASSERT_TRUE(s.load());
  const uint16_t r2 = s.remember("y", 0, RememberMode::None);
  EXPECT_NE(r2, r1);
  EXPECT_NE(r2, 32768);
}

TEST_F(TradeSettingsTest, AccountDateAndStateRoundTrip) {
  // Malformed state and date values read as absent instead of failing the load.
  writeFile({"[TradeBroke]", "A=80 1 - 0", "[AccountState]", "bad_0=zz 1", "[AccountDate]", "Jsbad_0=x"});
  TradeSettings s(m_home.path);
  ASSERT_TRUE(s.load());
  EXPECT_FALSE(s.accountDate("10001", 0));
  EXPECT_FALSE(s.accountState("10001", 0));
  EXPECT_FALSE(s.accountState("bad", 0));
  EXPECT_FALSE(s.accountDate("bad", 0));
  s.setAccountDate("10001", 0, 20261214);
  s.setAccountState("10001", 0, {0x1A2B, 20261214});
  s.setAccountState("10001", 1, {7, 20261213});
  ASSERT_TRUE(s.save());
  const std::string text = gbkToUtf8(*readWholeFile(path()));
  EXPECT_NE(text.find("Js10001_0=20261214"), std::string::npos) << text;
  // Dates are stored under the Js-prefixed account_broker key; states are stored as uppercase hex,
  // a space and the date.
  EXPECT_NE(text.find("10001_0=1A2B 20261214"), std::string::npos) << text;

  TradeSettings again(m_home.path);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.accountDate("10001", 0), 20261214);
  EXPECT_EQ(again.accountState("10001", 0), (SavedAccountState{0x1A2B, 20261214}));
  EXPECT_EQ(again.accountState("10001", 1), (SavedAccountState{7, 20261213}));
}

// Without [System] keys, appId and userProductInfo take built-in values of fixed length, and
// one-time passwords are off.
TEST_F(TradeSettingsTest, ProductIdentityAndSwitches) {
  writeFile({"[TradeBroke]", "A=80 1 - 0"});
  TradeSettings s(m_home.path);
  ASSERT_TRUE(s.load());
  EXPECT_EQ(s.appId().size(), TradeSettings::kAppIdLength);
  EXPECT_EQ(s.userProductInfo().size(), TradeSettings::kUserProductInfoLength);
  EXPECT_FALSE(s.oneTimePasswordEnabled());

  writeFile({"[TradeBroke]", "A=80 1 - 0", "[System]", "AppID=my_app", "UserProductInfo=has blank", "DynamicPassword=1",
             "CfmmcUrl=http://127.0.0.1/x"});
  ASSERT_TRUE(s.load());
  EXPECT_EQ(s.appId(), "my_app");
  EXPECT_EQ(s.userProductInfo().size(), TradeSettings::kUserProductInfoLength);  // unusable: built-in
  EXPECT_TRUE(s.oneTimePasswordEnabled());
  EXPECT_EQ(s.investorServiceAddress(), "http://127.0.0.1/x");
}

// The shipped file: GBK on disk, qzsim's broker on the CTP route with one server and its front.
TEST(TradeSettingsShipped, NamesTheSimulatorsBroker) {
  test::TempDir home;
  // Copies the shipped data file from the source tree so load reads the real file.
  std::filesystem::copy_file(std::filesystem::path(QZ_SOURCE_DIR) / "data" / kTradeSettingsFileName,
                             home.path / kTradeSettingsFileName);
  TradeSettings s(home.path);
  ASSERT_TRUE(s.load()) << s.error();
  ASSERT_EQ(s.brokers().size(), 1u);
  EXPECT_EQ(s.brokers()[0].name, "模拟经纪");
  EXPECT_TRUE(s.brokers()[0].isCtp());
  EXPECT_EQ(s.brokers()[0].brokerId, "9999");
  EXPECT_EQ(s.brokers()[0].authCode, "");
  ASSERT_EQ(s.servers().size(), 1u);
  EXPECT_EQ(s.servers()[0].name, "模拟主站");
  EXPECT_EQ(s.frontAddresses(s.servers()[0]), (std::vector<std::string>{"tcp://127.0.0.1:7712"}));
  EXPECT_FALSE(s.oneTimePasswordEnabled());
}

TEST(TradeSettingsScramble, RoundTripsAndRejectsDamage) {
  for (std::string_view clear : {"A", "0123456789ABCDEF", "abcdefghijklmnopqrstuvwxyz0123"}) {
    const std::string s = TradeSettings::scramble(clear);
    // A scrambled text has 4 hex digits plus two per clear character, and for these inputs it does
    // not contain the clear text.
    EXPECT_EQ(s.size(), 4 + 2 * clear.size());
    EXPECT_EQ(s.find(clear), std::string::npos);
    EXPECT_EQ(TradeSettings::unscramble(s), std::string(clear));
    for (size_t i = 0; i < s.size(); ++i) {
      std::string damaged = s;
      // Changing any single digit, or dropping the last two, makes unscramble fail.
      damaged[i] = damaged[i] == 'F' ? 'E' : 'F';
      EXPECT_FALSE(TradeSettings::unscramble(damaged)) << clear << " digit " << i;
    }
    EXPECT_FALSE(TradeSettings::unscramble(s.substr(0, s.size() - 2)));
  }
  EXPECT_EQ(TradeSettings::unscramble("0041E4"), "A");  // the example of docs/trade-settings.md
  // Lowercase hex is accepted as well.
  EXPECT_EQ(TradeSettings::unscramble("0041e4"), "A");
  // brokerLine returns empty for a code with a blank or for an empty BrokerID. An empty code is
  // written as - with marker 0.
  EXPECT_EQ(TradeSettings::brokerLine(0x80, "9999", "has blank"), "");
  EXPECT_EQ(TradeSettings::brokerLine(0x80, "", "X"), "");
  EXPECT_EQ(TradeSettings::brokerLine(0x80, "9999", ""), "80 9999 - 0");
}

}  // namespace
}  // namespace qz
