/*
 * Checks how TradeBaseConfig reads and writes the trade switch bytes and the [System] keys.
 * TradeSwitches::fromBytes and readKeys are checked directly, on bytes from bytesWith or on
 * profile text. The file cases run against a fresh TempDir, and each one loads the config with a
 * profile before using switches(), keys() or a save. saveSwitches and saveKeys only write what
 * differs from the loaded values, and a second config on the same home reads the result back.
 */
#include "trade/trade_base_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/file_util.h"
#include "platform/profile_file.h"
#include "trade/trader_test_support.h"

namespace qz {
namespace {

// Builds a switch file image of size zero bytes and sets each listed index to its value. For
// example, bytesWith({{0, 1}}, 26) is 26 bytes with only byte 0 set to 1. Indices must be below
// size, since operator[] does no bounds check.
std::string bytesWith(std::initializer_list<std::pair<size_t, uint8_t>> set, size_t size = TradeSwitches::kCount) {
  std::string b(size, '\0');
  for (auto [i, v] : set) b[i] = static_cast<char>(v);
  return b;
}

TEST(TradeSwitches, ReadRules) {
  // A missing or short file is all off; extra bytes are ignored.
  EXPECT_EQ(TradeSwitches::fromBytes(""), TradeSwitches{});
  // Here 26 bytes counts as short: kCount must exceed 26, because index 26 is written with the
  // default size further down. So byte 0 is not read even though it is set.
  EXPECT_FALSE(TradeSwitches::fromBytes(bytesWith({{0, 1}}, 26)).on(TradeSwitch::ConfirmOneKey));
  EXPECT_TRUE(TradeSwitches::fromBytes(bytesWith({{0, 1}}, 40)).on(TradeSwitch::ConfirmOneKey));
  // Byte 15 feeds riskFormula and byte 21 feeds listFontSize. Each case gives the two stored bytes
  // and the two values the getters return.
  struct Case {
    uint8_t risk, font;
    int riskRead, fontRead;
  };
  // Any nonzero risk byte reads as 1, so both 2 and 200 give 1. Font sizes 0 to 2 read as stored,
  // while 3 or 255 fall back to 0.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 1, 1, 1}, Case{2, 2, 1, 2}, Case{200, 3, 1, 0}, Case{1, 255, 1, 0}}) {
    const auto s = TradeSwitches::fromBytes(bytesWith({{15, c.risk}, {21, c.font}}));
    EXPECT_EQ(s.riskFormula(), c.riskRead) << int(c.risk);
    EXPECT_EQ(s.listFontSize(), c.fontRead) << int(c.font);
  }
  // A set byte 18 turns performanceMode on.
  EXPECT_TRUE(TradeSwitches::fromBytes(bytesWith({{18, 1}})).performanceMode());
}

// Simplest is tied to four Hide switches: setting it sets all four, and clearing any one of them
// turns Simplest off.
TEST(TradeSwitches, SimplestSetsItsFourAndClearingOneClearsIt) {
  const TradeSwitch group[] = {TradeSwitch::HideLotButtons, TradeSwitch::HideFakFok, TradeSwitch::HidePriceLink,
                               TradeSwitch::HideOrderQuotes};
  for (TradeSwitch cleared : group) {
    TradeSwitches s;
    s.set(TradeSwitch::Simplest, true);
    for (TradeSwitch g : group) EXPECT_TRUE(s.on(g));
    s.set(cleared, false);
    EXPECT_FALSE(s.on(TradeSwitch::Simplest));
    // Only the cleared switch goes off; the other three stay set even though Simplest no longer
    // is.
    for (TradeSwitch g : group) EXPECT_EQ(s.on(g), g != cleared);
  }
  TradeSwitches s;
  s.set(TradeSwitch::Simplest, true);
  s.set(TradeSwitch::ConfirmCancel, false);  // not one of the four
  EXPECT_TRUE(s.on(TradeSwitch::Simplest));
  s.set(TradeSwitch::Simplest, false);
  // Turning Simplest off clears the whole group, not just its own flag.
  for (TradeSwitch g : group) EXPECT_FALSE(s.on(g));
}

// A fresh home has no switch file, so load gives defaults, and saving those same defaults must not
// create the file.
TEST(TradeBaseConfig, SwitchFileIsWrittenOnlyWhenAByteChanged) {
  test::TempDir home;
  TradeBaseConfig config(home.path);
  ProfileFile profile;
  config.load(profile);
  EXPECT_EQ(config.switches(), TradeSwitches{});

  TradeSwitches same = config.switches();
  ASSERT_TRUE(config.saveSwitches(same));
  EXPECT_FALSE(std::filesystem::exists(config.switchesPath())) << "nothing changed, nothing written";

  TradeSwitches changed = same;
  changed.set(TradeSwitch::Simplest, true);
  changed.setListFontSize(2);
  ASSERT_TRUE(config.saveSwitches(changed));
  const auto bytes = readWholeFile(config.switchesPath());
  ASSERT_TRUE(bytes);
  // Six bytes differ from the default. Byte 21 holds font size 2, and bytes 16 and 23 to 26 hold
  // Simplest and its four, each set to 1.
  EXPECT_EQ(*bytes, bytesWith({{16, 1}, {21, 2}, {23, 1}, {24, 1}, {25, 1}, {26, 1}}));

  // A second save of the same switches leaves the file alone (its time stamp is pushed back to
  // see that).
  const auto old = std::filesystem::last_write_time(config.switchesPath()) - std::chrono::hours(1);
  std::filesystem::last_write_time(config.switchesPath(), old);
  ASSERT_TRUE(config.saveSwitches(changed));
  // The pushed-back time stamp surviving shows the file was not rewritten.
  EXPECT_EQ(std::filesystem::last_write_time(config.switchesPath()), old);

  TradeBaseConfig again(home.path);
  again.load(profile);
  EXPECT_EQ(again.switches(), changed);
}

// readKeys replaces each [System] value that is out of range or unparsable with a fallback. Each
// case is one key line together with the field value expected after reading it.
TEST(TradeBaseConfig, SystemKeysAndTheirFallbacks) {
  // check gets the keys read from a profile holding only that line, so every other field stays at
  // its default.
  struct Case {
    const char* line;
    void (*check)(const TradeSystemKeys&);
  };
  // The pairs bracket each range. OnekeyWtAutoDelSecs becomes 9 at 0 and 150 but keeps 100.
  // TaHeigt 129 becomes 150 while 130 stays. OnekeyHot needs six digits or becomes "123479".
  // Cof2ListsTrade keeps 0.35 but reads 0.1, 0.9 and text as 0.
  const Case cases[] = {
      {"", [](const TradeSystemKeys& k) { EXPECT_EQ(k, TradeSystemKeys{}); }},
      {"OnekeyWtAutoDelSecs=150", [](const TradeSystemKeys& k) { EXPECT_EQ(k.onekeyWtAutoDelSecs, 9); }},
      {"OnekeyWtAutoDelSecs=0", [](const TradeSystemKeys& k) { EXPECT_EQ(k.onekeyWtAutoDelSecs, 9); }},
      {"OnekeyWtAutoDelSecs=100", [](const TradeSystemKeys& k) { EXPECT_EQ(k.onekeyWtAutoDelSecs, 100); }},
      {"PriceMaskDigtals=10", [](const TradeSystemKeys& k) { EXPECT_EQ(k.priceMaskDigits, 2); }},
      {"PriceMaskDigtals=9", [](const TradeSystemKeys& k) { EXPECT_EQ(k.priceMaskDigits, 9); }},
      {"PriceMaskDigtals=0", [](const TradeSystemKeys& k) { EXPECT_EQ(k.priceMaskDigits, 0); }},
      {"PriceMoreDots=101", [](const TradeSystemKeys& k) { EXPECT_EQ(k.priceMoreDots, 0); }},
      {"PriceMoreDots=100", [](const TradeSystemKeys& k) { EXPECT_EQ(k.priceMoreDots, 100); }},
      {"GuajiaMoreDots=-1", [](const TradeSystemKeys& k) { EXPECT_EQ(k.guajiaMoreDots, 0); }},
      {"GuajiaMoreDots=3", [](const TradeSystemKeys& k) { EXPECT_EQ(k.guajiaMoreDots, 3); }},
      {"WtFocus=8", [](const TradeSystemKeys& k) { EXPECT_EQ(k.wtFocus, 0); }},
      {"WtFocus=7", [](const TradeSystemKeys& k) { EXPECT_EQ(k.wtFocus, 7); }},
      {"TaHeigt=129", [](const TradeSystemKeys& k) { EXPECT_EQ(k.taHeight, 150); }},
      {"TaHeigt=130", [](const TradeSystemKeys& k) { EXPECT_EQ(k.taHeight, 130); }},
      {"OnekeyHot=12345", [](const TradeSystemKeys& k) { EXPECT_EQ(k.onekeyHot, "123479"); }},
      {"OnekeyHot=12345a", [](const TradeSystemKeys& k) { EXPECT_EQ(k.onekeyHot, "123479"); }},
      {"OnekeyHot=987654", [](const TradeSystemKeys& k) { EXPECT_EQ(k.onekeyHot, "987654"); }},
      {"Cof2ListsTrade=0.1", [](const TradeSystemKeys& k) { EXPECT_FALSE(k.cof2ListsTrade); }},
      {"Cof2ListsTrade=0.9", [](const TradeSystemKeys& k) { EXPECT_FALSE(k.cof2ListsTrade); }},
      {"Cof2ListsTrade=0.35", [](const TradeSystemKeys& k) { EXPECT_EQ(k.cof2ListsTrade, 0.35); }},
      {"Cof2ListsTrade=x", [](const TradeSystemKeys& k) { EXPECT_FALSE(k.cof2ListsTrade); }},
      {"TaIndex=65536", [](const TradeSystemKeys& k) { EXPECT_EQ(k.taIndex, 0); }},
      {"TaIndex=65535", [](const TradeSystemKeys& k) { EXPECT_EQ(k.taIndex, 65535); }},
      {"SelTradeWay=0", [](const TradeSystemKeys& k) { EXPECT_EQ(k.selTradeWay, 1); }},
      {"SelTradeWay=3", [](const TradeSystemKeys& k) { EXPECT_EQ(k.selTradeWay, 3); }},
      {"ExpiryWarnDays=", [](const TradeSystemKeys& k) { EXPECT_EQ(k.expiryWarnDays, 0); }},
      {"ExpiryWarnDays=10", [](const TradeSystemKeys& k) { EXPECT_EQ(k.expiryWarnDays, 10); }},
      {"ExpiryWarnDays=366", [](const TradeSystemKeys& k) { EXPECT_EQ(k.expiryWarnDays, 0); }},
      {"ExpiryWarnDays=-2", [](const TradeSystemKeys& k) { EXPECT_EQ(k.expiryWarnDays, 0); }},
      {"VaritySmlKbdDefault=30 cu 117", [](const TradeSystemKeys& k) { EXPECT_EQ(k.varitySmlKbdDefault, "30 cu 117"); }},
      {"TaBidAsk2WtPrice=1 2", [](const TradeSystemKeys& k) { EXPECT_EQ(k.taBidAsk2WtPrice, "1 2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ProfileFile p;
    p.loadFromBytes(std::string("[System]\r\n") + c.line + "\r\n");
    c.check(TradeBaseConfig::readKeys(p));
  }
}

// Only fields whose value differs from the loaded keys are written back to the profile.
TEST(TradeBaseConfig, OnlyChangedKeysAreWritten) {
  test::TempDir home;
  // The file holds the out-of-range 150, which load reads as 9.
  ASSERT_TRUE(writeFileAtomic(home.path / "TqTrade.ini", "[System]\r\nOnekeyWtAutoDelSecs=150\r\n"));
  ProfileFile profile(home.path / "TqTrade.ini");
  TradeBaseConfig config(home.path);
  config.load(profile);
  TradeSystemKeys keys = config.keys();
  // Equal old and new keys make writeChangedKeys return false and write nothing.
  EXPECT_FALSE(TradeBaseConfig::writeChangedKeys(profile, config.keys(), keys));
  // The out-of-range value stays in the file as long as the user does not change the field.
  EXPECT_EQ(profile.getString("System", "OnekeyWtAutoDelSecs"), "150");
  keys.wtFocus = 3;
  keys.cof2ListsTrade = 0.5;
  keys.onekeyHot = "111111";
  keys.expiryWarnDays = 7;
  ASSERT_TRUE(config.saveKeys(profile, keys));
  EXPECT_EQ(profile.getString("System", "ExpiryWarnDays"), "7");
  EXPECT_EQ(profile.getString("System", "WtFocus"), "3");
  EXPECT_EQ(profile.getString("System", "Cof2ListsTrade"), "0.5");
  EXPECT_EQ(profile.getString("System", "OnekeyHot"), "111111");
  // PriceMoreDots was never changed, so it is not added to the file even with its default value.
  EXPECT_FALSE(profile.hasKey("System", "PriceMoreDots"));
  EXPECT_EQ(profile.getString("System", "OnekeyWtAutoDelSecs"), "150");
  EXPECT_EQ(config.keys(), keys);
  ProfileFile reread(home.path / "TqTrade.ini");
  // The reread keys still match because OnekeyWtAutoDelSecs=150 again falls back to 9, the value
  // the saved set already held.
  EXPECT_EQ(TradeBaseConfig::readKeys(reread), keys);
}

}  // namespace
}  // namespace qz
