// The trade window's message log: the ring of 100, the time prefix, what the pane still shows,
// and "TradeMsg.Log" record by record.
#include "trade/trade_message_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

// Base time that the prefix shows as 09:05:07; the tests offset it by whole seconds.
const int64_t kNine = fromChinaTime(2026, 3, 5, 9, 5, 7);

TEST(TradeMessageLogTest, KeepsTheLastHundredWithTheirTimePrefix) {
  TradeMessageLog log;
  // 101 entries one second apart overflow the ring of 100 by one, so the oldest drops out.
  for (int i = 0; i < 101; ++i) log.add(kMessageNormal, false, "entry " + std::to_string(i), kNine + i);
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front().text, " 09:05:08 entry 1");  // the first one dropped out
  // kNine + 100 is 100 seconds past 09:05:07, printed as 09:06:47, with a space before the time.
  EXPECT_EQ(entries.back().text, " 09:06:47 entry 100");
  EXPECT_EQ(entries.back().time, static_cast<uint32_t>(kNine + 100));
}

TEST(TradeMessageLogTest, ThePaneSkipsEntriesOlderThanFiveSeconds) {
  TradeMessageLog log;
  log.add(kMessageNormal, false, "old", kNine);
  log.add(kMessageError, true, "recent", kNine + 3);
  // At kNine + 8 the first entry is 8 seconds old and is skipped. The second is exactly 5 seconds
  // old and is still returned.
  auto shown = log.takeUnshown(kNine + 8);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, " 09:05:10 recent");
  EXPECT_TRUE(shown[0].beep);
  EXPECT_TRUE(log.takeUnshown(kNine + 8).empty());  // each entry goes to the pane once
  log.add(kMessageExchangeStatus, false, "next", kNine + 9);
  shown = log.takeUnshown(kNine + 9);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, kMessageExchangeStatus);
}

// A record is 206 bytes: kind at byte 0, beep at byte 1, the 4-byte time at bytes 2 to 5, and 200
// bytes of GBK text from byte 6.
TEST(TradeMessageLogTest, RecordsAre206BytesAndReadBackTheSame) {
  TradeMessageLog log;
  log.add(kMessageError, true, "报单失败: rb2605 <b>资金不足</b>", kNine);
  log.add(kMessageNormal, false, std::string(300, 'x'), kNine + 1);  // longer than a record holds
  const std::string bytes = log.encode();
  ASSERT_EQ(bytes.size(), 2 * TradeMessageLog::kRecordSize);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), kMessageError);
  EXPECT_EQ(bytes[1], 1);
  uint32_t time = 0;
  std::memcpy(&time, bytes.data() + 2, 4);
  EXPECT_EQ(time, static_cast<uint32_t>(kNine));
  EXPECT_EQ(fixedField(bytes.data() + 6, 200), utf8ToGbk(" 09:05:07 报单失败: rb2605 <b>资金不足</b>"));
  EXPECT_EQ(bytes[TradeMessageLog::kRecordSize + 6 + 199], '\0');  // always terminated

  TempDir dir;
  const auto file = dir.path / "TqTrade2" / TradeMessageLog::kFileName;
  // TqTrade2 does not exist in the fresh directory, so save creates the folder.
  ASSERT_TRUE(log.save(file));
  TradeMessageLog back;
  ASSERT_TRUE(back.load(file));
  const auto entries = back.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, kMessageError);
  EXPECT_TRUE(entries[0].beep);
  EXPECT_EQ(entries[0].time, static_cast<uint32_t>(kNine));
  EXPECT_EQ(entries[0].text, " 09:05:07 报单失败: rb2605 <b>资金不足</b>");
  // The 300 x's are cut to 199 bytes including the 10-byte prefix, which leaves 189 x's and room
  // for the terminator.
  EXPECT_EQ(entries[1].text, " 09:05:08 " + std::string(199 - 10, 'x'));
  EXPECT_EQ(back.encode(), bytes);
  // What was read back is history, not news for the pane.
  EXPECT_TRUE(back.takeUnshown(kNine + 1).empty());
}

TEST(TradeMessageLogTest, ReadsBackAtMostTheLastHundredRecords) {
  TradeMessageLog big;
  std::string bytes;
  for (int i = 0; i < 150; ++i) {
    TradeMessageLog one;
    one.add(kMessageNormal, false, std::to_string(i), kNine);
    bytes += one.encode();
  }
  bytes += "partial";
  // 150 whole records are followed by a 7-byte tail. The tail is dropped and only records 50 to
  // 149 remain.
  big.decode(bytes);
  const auto entries = big.entries();
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front().text, " 09:05:07 50");
  EXPECT_EQ(entries.back().text, " 09:05:07 149");
}

TEST(TradeMessageLogTest, BrokerTextIsShownAsPlainText) {
  // The characters <, >, & and " become entities, and CRLF becomes <br>.
  EXPECT_EQ(TradeMessageLog::plainTextToHtml("a<b>&\"c\"\r\nd"), "a&lt;b&gt;&amp;&quot;c&quot;<br>d");
}

}  // namespace
}  // namespace qz::test
