/*
 * Checks CTradeConfigSheet against a temporary home directory holding a settings file with one
 * broker line and a variety file of three raw FutVarity records. Each test builds a sheet over the
 * fixture's TradeBaseConfig, TradeSettings and FuturesTable, then edits it through its setters. It
 * then checks what onOk or applyDefaults wrote to disk and what a fresh load reads back. The
 * fixture's order matters: the settings file is loaded before the config reads its profile, and
 * the variety file is written before the table is pointed at it.
 */
#include "tradeview/trade_config_sheet.h"

#include <cstring>

#include <gtest/gtest.h>

#include "market/futures_table.h"
#include "platform/file_util.h"
#include "trade/trade_settings.h"
#include "trade/trader_test_support.h"

namespace qz {
namespace {

// The key is copied as four raw bytes with no terminator. letter2 is 0 for a one-letter code such
// as "m".
FutVarity variety(const char key[4], char l1, char l2, double step) {
  FutVarity v;
  std::memcpy(v.key, key, 4);
  v.letter1 = l1;
  v.letter2 = l2;
  v.priceStep = step;
  return v;
}

class TradeConfigSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeFileAtomic(m_home.path / kTradeSettingsFileName, "[TradeBroke]\r\nA=80 1 - 0\r\n"));
    ASSERT_TRUE(m_settings.load());
    m_config.load(m_settings.profile());
    const FutVarity records[] = {variety("0117", 'c', 'u', 10), variety("1282", 'm', 0, 1), variety("5IF0", 'I', 'F', 0.2)};
    // The array is written as its raw bytes, so record i starts at byte i * sizeof(FutVarity). The
    // byte comparison further down relies on this.
    ASSERT_TRUE(writeFileAtomic(varietyPath(), std::string_view(reinterpret_cast<const char*>(records), sizeof records)));
    m_futures.setFutVarityFile(varietyPath());
  }
  std::filesystem::path varietyPath() const { return m_home.path / "FutVarityCli.dat"; }

  test::TempDir m_home;
  TradeSettings m_settings{m_home.path};
  TradeBaseConfig m_config{m_home.path};
  FuturesTable m_futures;
};

TEST_F(TradeConfigSheetTest, OkWritesTheSwitchFileOnlyOnChangeAndTheChangedKeys) {
  {
    CTradeConfigSheet sheet(m_config, m_settings, &m_futures);
    ASSERT_TRUE(sheet.onOk());
    EXPECT_FALSE(std::filesystem::exists(m_config.switchesPath()));
    EXPECT_FALSE(m_settings.profile().hasKey("System", "WtFocus"));
  }
  CTradeConfigSheet sheet(m_config, m_settings, &m_futures);
  sheet.switches.set(TradeSwitch::Simplest, true);
  ASSERT_TRUE(sheet.setNumber(TradeNumberField::OnekeyWtAutoDelSecs, "30"));
  ASSERT_TRUE(sheet.onOk());
  const auto bytes = readWholeFile(m_config.switchesPath());
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), TradeSwitches::kCount);
  // The switch file holds kCount bytes, one per switch. Turning on Simplest alone leaves bytes 16
  // and 23 to 26 at 1 after OK.
  for (size_t i : {16, 23, 24, 25, 26}) EXPECT_EQ((*bytes)[i], 1) << i;

  TradeSettings reread(m_home.path);
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(reread.profile().getString("System", "OnekeyWtAutoDelSecs"), "30");
  // Only changed keys are written, so an untouched field's key stays absent from the file.
  EXPECT_FALSE(reread.profile().hasKey("System", "PriceMaskDigtals"));
  TradeBaseConfig config(m_home.path);
  config.load(reread.profile());
  EXPECT_TRUE(config.switches().on(TradeSwitch::HidePriceLink));
  EXPECT_EQ(config.keys().onekeyWtAutoDelSecs, 30);
}

TEST_F(TradeConfigSheetTest, NumberFieldsRefuseOutOfRange) {
  CTradeConfigSheet sheet(m_config, m_settings, &m_futures);
  struct Case {
    TradeNumberField field;
    const char* text;
    bool ok;
  };
  // As the cases show, PriceMaskDigits accepts 9 but not 10, and OnekeyWtAutoDelSecs accepts 1 but
  // neither 0 nor 101. Negative and non-numeric text is refused.
  const Case cases[] = {
      {TradeNumberField::PriceMaskDigits, "9", true},     {TradeNumberField::PriceMaskDigits, "10", false},
      {TradeNumberField::OnekeyWtAutoDelSecs, "0", false}, {TradeNumberField::OnekeyWtAutoDelSecs, "101", false},
      {TradeNumberField::OnekeyWtAutoDelSecs, "1", true},  {TradeNumberField::PriceMoreDots, "100", true},
      {TradeNumberField::GuajiaMoreDots, "-1", false},    {TradeNumberField::GuajiaMoreDots, "x", false},
  };
  for (const Case& c : cases) {
    const std::string before = sheet.numberText(c.field);
    EXPECT_EQ(sheet.setNumber(c.field, c.text), c.ok) << c.text;
    // A refused value leaves the shown text as it was before.
    EXPECT_EQ(sheet.numberText(c.field), c.ok ? std::string(c.text) : before) << c.text;
  }
}

TEST_F(TradeConfigSheetTest, HotKeyFieldKeepsItsDigitOnAnythingElse) {
  CTradeConfigSheet sheet(m_config, m_settings, &m_futures);
  // Only a single digit replaces position 2; anything else shows the last digit again. After the
  // final "0", onekeyHot holds '0' at index 2.
  const std::pair<const char*, const char*> typed[] = {{"5", "5"}, {"a", "5"}, {"", "5"}, {"12", "5"}, {"0", "0"}, {"中", "0"}};
  for (const auto& [text, shown] : typed) EXPECT_EQ(sheet.typeHotKey(2, text), shown) << text;
  EXPECT_EQ(sheet.keys.onekeyHot, "120479");
}

TEST_F(TradeConfigSheetTest, KeypadVarietyIsLookedUpAndStored) {
  CTradeConfigSheet sheet(m_config, m_settings, &m_futures);
  // An unknown code and a three-letter code are refused, while "if" matches IF regardless of case.
  EXPECT_FALSE(sheet.setKeypadVariety("zz"));
  EXPECT_FALSE(sheet.setKeypadVariety("cuu"));
  ASSERT_TRUE(sheet.setKeypadVariety("cu"));
  EXPECT_EQ(sheet.keys.varitySmlKbdDefault, "30 cu 117");
  ASSERT_TRUE(sheet.setKeypadVariety("if"));
  EXPECT_EQ(sheet.keys.varitySmlKbdDefault, "35 IF IF0");
  EXPECT_EQ(sheet.keypadVarietyText(), "IF");
  ASSERT_TRUE(sheet.onOk());
  EXPECT_EQ(m_settings.profile().getString("System", "VaritySmlKbdDefault"), "35 IF IF0");
}

TEST_F(TradeConfigSheetTest, VarietyDefaultsChangeOnlyThatRecordAndSurviveAReload) {
  CTradeConfigSheet sheet(m_config, m_settings, &m_futures);
  CTradePzCfgPage& page = sheet.varieties();
  auto rows = page.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].code, "cu");
  EXPECT_EQ(rows[2].tickSize, "0.200");
  EXPECT_EQ(rows[1].lots, "1");
  EXPECT_EQ(page.editCaption(1), "合约代码: m");
  const auto before = readWholeFile(varietyPath());

  // Out-of-range values keep the record's.
  ASSERT_TRUE(page.applyDefaults(1, {5, 20, 5000, -1}));
  const auto after = readWholeFile(varietyPath());
  ASSERT_TRUE(after && before);
  ASSERT_EQ(after->size(), before->size());
  // Only the bytes of record 1, from sizeof(FutVarity) up to twice that, may change.
  for (size_t i = 0; i < after->size(); ++i) {
    const bool inRecord1 = i >= sizeof(FutVarity) && i < 2 * sizeof(FutVarity);
    if (!inRecord1) {
      EXPECT_EQ((*after)[i], (*before)[i]) << "byte " << i;
    }
  }
  FuturesTable reloaded;
  reloaded.setFutVarityFile(varietyPath());
  ASSERT_EQ(reloaded.futVarities().size(), 3u);
  const FutVarity& v = reloaded.futVarities()[1];
  EXPECT_EQ(v.defaultLots, 5);
  EXPECT_EQ(v.defaultStopLoss, 20);
  EXPECT_EQ(v.defaultTakeProfit, 0);
  EXPECT_EQ(v.defaultTrailingStop, 0);
  EXPECT_EQ(v.priceStep, 1.0);
  EXPECT_EQ(page.rows()[1].stopLoss, "20");
  EXPECT_EQ(CTradePzCfgPage(&reloaded).defaults(1).lots, 5);
  // Index 3 is past the three records, so it is refused.
  EXPECT_FALSE(page.applyDefaults(3, {}));

  // A file that cannot be replaced leaves the record as it was.
  std::filesystem::remove(varietyPath());
  // With a directory where the file was, the write fails. defaults(1).lots staying 5 shows the
  // in-memory record is not changed either.
  std::filesystem::create_directory(varietyPath());
  EXPECT_FALSE(page.applyDefaults(1, {7, 20, 0, 0}));
  EXPECT_EQ(page.defaults(1).lots, 5);
}

}  // namespace
}  // namespace qz
