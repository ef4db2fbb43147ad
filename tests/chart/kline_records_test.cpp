// Bar record forms, periods, custom values and the bar request and answer packets.
#include <gtest/gtest.h>

#include "quote/kline_packets.h"
#include "chart/kline_period.h"
#include "chart_test_support.h"
#include "platform/byte_writer.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

using test::at;

// timeOfDateCode reads a value either as YYYYMMDD or as MMDDHHMM. In the short form the year comes
// from `now`, and it goes one year back when the month lies after now's month, so 3151030 with a
// February now gives March 15 of 2024. In both forms, a month or day field that is out of range
// becomes 1.
TEST(KLineDateCode, IntegerDatesBecomeTimesWithTheYearRule) {
  struct Case {
    int32_t value;
    int64_t now;
    int64_t expected;
  };
  const int64_t june2025 = at(2025, 6, 10, 12, 0);
  const int64_t feb2025 = at(2025, 2, 10, 12, 0);
  const Case cases[] = {
      {20240315, june2025, at(2024, 3, 15)},             // YYYYMMDD
      {3151030, june2025, at(2025, 3, 15, 10, 30)},      // MMDDHHMM, March is not after June
      {3151030, feb2025, at(2024, 3, 15, 10, 30)},       // March is after February: last year
      {12311500, feb2025, at(2024, 12, 31, 15, 0)},      // December, before January's year
      {20241340, june2025, at(2024, 1, 1)},              // month 13 and day 40 become 1
      {13451000, june2025, at(2025, 1, 1, 10, 0)},       // MMDD with month 13 and day 45
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeOfDateCode(c.value, c.now), c.expected) << c.value;
  }
  // dateCodeOfTime goes the other way: true gives the eight-digit date and drops the time, while
  // false gives MMDDHHMM without the year, so the 10:30 survives only in the short form.
  EXPECT_EQ(dateCodeOfTime(at(2024, 3, 15, 10, 30), true), 20240315);
  EXPECT_EQ(dateCodeOfTime(at(2024, 3, 15, 10, 30), false), 3151030);
}

// Number 4 is the custom-minute period, so its length and title come from the second argument: 7
// gives 420 seconds and 7分钟. Day-class periods report 0 seconds. Number 15 shares the nibble 0x90
// with number 12 but has an empty title.
TEST(KLinePeriods, NumbersTitlesNibblesAndLengths) {
  struct Case {
    int number;
    uint8_t nibble;
    int seconds;
    const char* title;
  };
  const Case cases[] = {
      {4, 0x30, 420, "7分钟"}, {5, 0x10, 60, "1分钟"},   {6, 0x20, 180, "3分钟"},   {7, 0x40, 300, "5分钟"},
      {8, 0x50, 900, "15分钟"}, {9, 0x60, 1800, "30分钟"}, {10, 0x70, 3600, "60分钟"}, {11, 0x80, 7200, "120分钟"},
      {12, 0x90, 0, "日线"},   {13, 0xA0, 0, "周线"},    {14, 0xB0, 0, "月线"},     {15, 0x90, 0, ""},
  };
  for (const Case& c : cases) {
    const auto p = periodFromNumber(c.number);
    ASSERT_TRUE(p) << c.number;
    EXPECT_EQ(requestNibble(*p), c.nibble) << c.number;
    EXPECT_EQ(barLengthSeconds(*p, 7), c.seconds) << c.number;
    EXPECT_EQ(periodTitle(*p, 7), c.title) << c.number;
    // Numbers 12 and above are day class and those below are intraday; this is checked for every
    // case.
    EXPECT_EQ(isDayClass(*p), c.number >= 12);
  }
  // 2, 3 and 16, which lie on either side of the accepted 4..15, give no period.
  EXPECT_FALSE(periodFromNumber(2));
  EXPECT_FALSE(periodFromNumber(3));
  EXPECT_FALSE(periodFromNumber(16));
  // nextPeriod wraps to Minute1 after Month, and the custom periods and Tick also lead back to
  // Minute1.
  EXPECT_EQ(nextPeriod(KLinePeriod::CustomMinutes), KLinePeriod::Minute1);
  EXPECT_EQ(nextPeriod(KLinePeriod::Week), KLinePeriod::Month);
  EXPECT_EQ(nextPeriod(KLinePeriod::Month), KLinePeriod::Minute1);
  EXPECT_EQ(nextPeriod(KLinePeriod::CustomDays), KLinePeriod::Minute1);
  EXPECT_EQ(nextPeriod(KLinePeriod::Tick), KLinePeriod::Minute1);
}

// Parsing only checks the form, which is exactly three non-negative integers separated by any run
// of spaces. valid() checks the ranges, so a first value of 1 or a second of 367 parses but is
// invalid, while 1439 and 366 are still valid.
TEST(KLinePeriods, PeriodFlexTextAndRanges) {
  struct Case {
    const char* text;
    bool parses;
    bool valid;
  };
  const Case cases[] = {
      {"10 15 30", true, true}, {" 5  2   120", true, true}, {"1439 366 2", true, true},
      {"1 15 30", true, false}, {"10 367 30", true, false},  {"10 15", false, false},
      {"a b c", false, false},  {"-5 15 30", false, false},  {"", false, false},
  };
  for (const Case& c : cases) {
    const auto f = PeriodFlex::parse(c.text);
    EXPECT_EQ(f.has_value(), c.parses) << c.text;
    if (f) {
      EXPECT_EQ(f->valid(), c.valid) << c.text;
    }
  }
  // The other two defaults are 15 and 30, so setting only the minutes prints "7 15 30", and
  // parsing that text gives back an equal value.
  PeriodFlex f;
  f.minutes = 7;
  EXPECT_EQ(f.text(), "7 15 30");
  EXPECT_EQ(PeriodFlex::parse(f.text()), f);

  // A stored value that fails the range check loads as the default.
  ProfileFile profile;
  profile.loadFromBytes("[Setup]\r\nPeriodFlex=0 15 30\r\n");
  EXPECT_EQ(PeriodFlex::load(profile), PeriodFlex{}) << "a zero-minute bar would have no length";
  profile.loadFromBytes("[Setup]\r\nPeriodFlex=20 5 60\r\n");
  const PeriodFlex loaded = PeriodFlex::load(profile);
  EXPECT_EQ(loaded.minutes, 20);
  // saveIfChanged compares itself with the value passed in and writes, which marks the profile
  // dirty, only when the two differ.
  loaded.saveIfChanged(profile, loaded);
  EXPECT_FALSE(profile.dirty()) << "unchanged values are not written";
  PeriodFlex changed = loaded;
  changed.minutes = 25;
  changed.saveIfChanged(profile, loaded);
  EXPECT_EQ(profile.getString("Setup", "PeriodFlex"), "25 5 60");
}

// nextEvenSerial gives the next even value above its argument within 16 bits: 0x1233 gives 0x1234,
// 0x1234 skips to 0x1236, and 0xFFFF wraps to 0.
TEST(KLinePackets, RequestsCarryTypeVariantCountAndInstrument) {
  uint16_t serial = 0x1233;
  serial = nextEvenSerial(serial);
  EXPECT_EQ(serial, 0x1234);
  EXPECT_EQ(nextEvenSerial(0x1234), 0x1236);
  EXPECT_EQ(nextEvenSerial(0xFFFF), 0x0000);

  // The low byte of the type goes first on the wire, so 0x8993 is sent as 0x93, 0x89.
  const uint16_t dayType = klineRequestType(true, 0x90, KLineVariant::InstrumentChanged);
  EXPECT_EQ(dayType, 0x8993);
  // The count is stored negated as a little-endian int16 at byte 10: 120 becomes -120, which is
  // 0xFF88, giving 0x88 then 0xFF. The market byte, the instrument number in little-endian order
  // and the series byte follow it.
  const KLineRequest day = makeFuturesKLineRequest(dayType, serial, 120, '0', 0x01020304, 7, 0);
  const std::string bytes = day.bytes();
  ASSERT_EQ(bytes.size(), 21u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x93);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x89);
  EXPECT_EQ(static_cast<uint8_t>(bytes[10]), 0x88);  // -120
  EXPECT_EQ(static_cast<uint8_t>(bytes[11]), 0xFF);
  EXPECT_EQ(bytes[12], '0');
  EXPECT_EQ(bytes.substr(13, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes[17], 7);  // continuous series, day class only

  // The minute request passes series 7 as well, yet reads back series 0, while the last argument
  // lands in customValue.
  const KLineRequest minute =
      makeFuturesKLineRequest(klineRequestType(true, 0x30, KLineVariant::PeriodChanged), serial, 50, '0', 9, 7, 10);
  EXPECT_EQ(minute.type, 0x8931);
  EXPECT_EQ(minute.seriesNumber(), 0);
  EXPECT_EQ(minute.customValue, 10);

  // For securities, the market byte and the six-character code fill the bytes from 12 onward.
  // Parsing gives the count back as the stored -80, and 20 bytes are too short to parse at all.
  const KLineRequest stock =
      makeSecuritiesKLineRequest(klineRequestType(false, 0x40, KLineVariant::More), serial, 80, 0x11, "600000", 0);
  EXPECT_EQ(stock.bytes().substr(12, 7), std::string("\x11" "600000"));
  const auto parsed = parseKLineRequest(stock.bytes());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->count, -80);
  EXPECT_FALSE(parseKLineRequest(stock.bytes().substr(0, 20)));
}

// An answer written byte by byte: type, header, count, `bars` 28-byte bars, optional trailer.
std::string answerBytes(uint16_t type, int16_t count, int bars, bool trailer) {
  // The header is 12 bytes: the type, six zero bytes, serial 0x0042 and the count. Bar i's seven
  // words are i*10+k, so bar 0's close, its fifth word, is 4.
  ByteWriter w;
  w.u16(type);
  w.zeros(6);
  w.u16(0x0042);
  w.i16(count);
  for (int i = 0; i < bars; ++i) {
    for (int k = 0; k < 7; ++k) w.i32(i * 10 + k);
  }
  // The trailer is 28 bytes: volume 5000, amount 777, then 20 zero bytes.
  if (trailer) {
    w.i32(5000);
    w.i32(777);
    w.zeros(20);
  }
  return w.release();
}

TEST(KLinePackets, AnswersAreCheckedAgainstTheirBytes) {
  struct Case {
    const char* what;
    uint16_t type;
    int16_t count;
    int bars;
    bool trailer;
    bool ok;
  };
  // A count larger than the bars present fails, while bytes beyond the counted bars are accepted.
  // A type with the trailer flag but without the 28 trailer bytes fails, and 0x0A40 is rejected
  // outright.
  const Case cases[] = {
      {"plain", 0x0940, 2, 2, false, true},
      {"futures top bit", 0x8995, 1, 1, true, true},
      {"negative count", 0x0940, -1, 1, false, false},
      {"count beyond bytes", 0x0940, 3, 2, false, false},
      {"trailer flag, no trailer", 0x0941, 2, 2, false, false},
      {"not a bar answer", 0x0A40, 1, 1, false, false},
      {"extra bytes after the bars", 0x0940, 1, 2, false, true},
  };
  for (const Case& c : cases) {
    const auto a = parseKLineAnswer(answerBytes(c.type, c.count, c.bars, c.trailer));
    EXPECT_EQ(a.has_value(), c.ok) << c.what;
  }
  const std::string bytes = answerBytes(0x8995, 1, 1, true);  // the answer views these bytes
  // `a` reads into `bytes`, so the string is held in a named variable that outlives it rather than
  // in a temporary.
  const auto a = parseKLineAnswer(bytes);
  ASSERT_TRUE(a);
  // The parsed type drops the top bit, so 0x8995 becomes 0x0995.
  EXPECT_EQ(a->type, 0x0995);
  EXPECT_EQ(a->serial, 0x42);
  EXPECT_TRUE(a->hasTrailer);
  EXPECT_TRUE(a->noMoreBars);
  EXPECT_EQ(a->cumulativeVolume, 5000);
  EXPECT_EQ(a->cumulativeAmount, 777);
  EXPECT_EQ(a->bar(0).close, 4);
  // Every cut shorter than the 12-byte header is rejected, down to the empty string.
  for (size_t cut = 0; cut < 12; ++cut) EXPECT_FALSE(parseKLineAnswer(answerBytes(0x0940, 0, 0, false).substr(0, cut)));
}

TEST(KLinePackets, ServerAnswerMirrorsTheRequestAndFlags) {
  KLineRequest r = makeFuturesKLineRequest(0x8973, 0x10, 3, '1', 5, 0, 0);
  r.viewId = 9;
  r.requesterTag = 0xABCDEF01;
  const KLineBar bars[2] = {test::bar(100, 1, 2, 1, 2, 3), test::bar(160, 2, 3, 2, 3, 4)};
  // The answer is built from the request, two bars, the flag and the cumulative pair of volume 900
  // and amount 0, and it parses back bar for bar.
  const std::string bytes = buildKLineAnswer(r, bars, 2, true, std::make_pair(900, 0));
  const auto a = parseKLineAnswer(bytes);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, 0x0975);  // variant bits replaced by the trailer and no-more bits
  EXPECT_EQ(a->count(), 2u);
  EXPECT_EQ(a->bar(1), bars[1]);
  EXPECT_EQ(a->cumulativeVolume, 900);
}

TEST(KLinePackets, HistoryInformationRequestAndAnswer) {
  // The key is the market byte followed by the code, seven bytes in all; the explicit length keeps
  // all seven.
  const std::string key("\x11" "600000", 7);
  const std::string req = buildHistoryInfoRequest(key, 20240510, 123);
  // The request is 26 bytes with fixed bytes at offsets 8 to 10. It round-trips the key, the
  // newest date and the newest key.
  ASSERT_EQ(req.size(), 26u);
  EXPECT_EQ(static_cast<uint8_t>(req[8]), 0xF2);
  EXPECT_EQ(static_cast<uint8_t>(req[9]), 0x72);
  EXPECT_EQ(req[10], 1);
  const auto parsed = parseHistoryInfoRequest(req);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key, key);
  EXPECT_EQ(parsed->newestDate, 20240510);
  EXPECT_EQ(parsed->newestKey, 123);

  // 160 bytes of records read as a count of 2, so each record is 80 bytes. Dropping the last byte
  // leaves the second record short, and the whole answer is rejected.
  const std::string records(160, 'r');
  std::string answer = buildHistoryInfoAnswer(req, true, records);
  const auto a = parseHistoryInfoAnswer(answer);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->complete);
  EXPECT_EQ(a->key, key);
  EXPECT_EQ(a->count(), 2u);
  answer.resize(answer.size() - 1);  // the second record cut short
  EXPECT_FALSE(parseHistoryInfoAnswer(answer));
  // 0x0B2F is accepted as an answer type, and the next value, 0x0B30, is not.
  EXPECT_TRUE(isHistoryInfoAnswerType(0x0B2F));
  EXPECT_FALSE(isHistoryInfoAnswerType(0x0B30));
}


TEST(KLinePackets, DealRecordsAfterTheTrailerAreReadByTheirOwnCount) {
  // The answer carries one bar, the trailer and three deal records. The first and last records are
  // marked so that their placement can be checked.
  KLineRequest r = makeFuturesKLineRequest(0x89D3, 0x10, 3, '1', 5, 0, 0);
  const KLineBar bars[1] = {test::bar(100, 1, 2, 1, 2, 3)};
  std::string deals(3 * kDealRecordSize, '\0');
  deals[0] = '+';
  deals[2 * kDealRecordSize] = '-';
  const std::string bytes = buildKLineAnswer(r, bars, 1, false, std::make_pair(900, 0), deals);
  const auto a = parseKLineAnswer(bytes);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type & 3, 3);
  EXPECT_EQ(a->count(), 1u);
  EXPECT_EQ(a->cumulativeVolume, 900);
  ASSERT_EQ(a->dealCount(), 3u);
  // The size is the 12-byte header, one 28-byte bar, the 28-byte trailer, a two-byte deal count
  // and then the records. Any cut from byte 68 on therefore leaves the count pointing past the
  // end.
  EXPECT_EQ(a->deals[2 * kDealRecordSize], '-');
  // The region starts after the whole trailer, so the trailer's words stay its own.
  EXPECT_EQ(bytes.size(), 12 + 2 * 28 + 2 + deals.size());
  // A deal count beyond the bytes present rejects the answer; every shorter cut too.
  for (size_t cut = 12 + 2 * 28; cut < bytes.size(); ++cut) EXPECT_FALSE(parseKLineAnswer(bytes.substr(0, cut))) << cut;
  // Without a trailer no deals are sent.
  const auto plain = parseKLineAnswer(buildKLineAnswer(r, bars, 1, false, std::nullopt, deals));
  // With no trailer pair, the deal records passed in are left out of the answer.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->dealCount(), 0u);
}

}  // namespace
}  // namespace qz
