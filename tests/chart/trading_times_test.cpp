/*
 * Checks how trading-time templates are read and derived: single template lines parsed into
 * breaks, a closing minute and point indexes; wall-clock minutes mapped to point indexes around
 * breaks and the close; and whole configuration texts built into a template list, its all-day and
 * night copies, and the night assignments. build takes the JyTime text as GBK, plus the night
 * assignment text, while load reads the shipped files from a folder. Minutes count from midnight,
 * so 570 is 9:30 and 899 is 14:59.
 */
#include "chart/trading_times.h"

#include <gtest/gtest.h>

#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz {
namespace {

// In the first case, 120 points run from minute 570 to 689 (indexes 0..119) and the break covers
// 690..779. The other 120 points start at 780, so the close is 780 + 120 - 1 = 899. In the second
// case, indexes 0..74 cover 540..614, 75..134 cover 630..689, and the last 90 points run from 810
// to 899.
TEST(TradingTimes, TemplateLinesDeriveBreaksClosingAndLastIndexes) {
  struct Case {
    const char* line;
    char kind;
    int closing;
    int break0First, break0Length, break0Last, break1Last;
  };
  const Case cases[] = {
      // Seven words: the break lies between 11:29 and 13:00.
      {"C 570 689 780 240 10 2F", 'C', 899, 690, 90, 119, 0},
      // Explicit breaks: 10:15 for 15 minutes, 11:30 for two hours.
      {"C 540 614 630 225 30 34 615 15 690 120 0 0", 'C', 899, 615, 15, 74, 134},
      // No breaks at all: closes at first minute + points - 1.
      {"S 0 0 0 1440 47 0 0 0 0 0 0 0", 'S', 1439, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto t = TradingTimes::parseTemplateLine(c.line);
    ASSERT_TRUE(t.has_value()) << c.line;
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->closingMinute, c.closing) << c.line;
    EXPECT_EQ(t->breaks[0].firstMinute, c.break0First) << c.line;
    EXPECT_EQ(t->breaks[0].length, c.break0Length) << c.line;
    EXPECT_EQ(t->breaks[0].lastIndex, c.break0Last) << c.line;
    EXPECT_EQ(t->breaks[1].lastIndex, c.break1Last) << c.line;
    // With no night session, the day's points are all of the template's points.
    EXPECT_EQ(t->dayPoints, t->pointsPerDay);
  }
  // A template with a word missing, and an empty line, both give no template.
  EXPECT_FALSE(TradingTimes::parseTemplateLine("C 570 689 780 240 10").has_value());
  EXPECT_FALSE(TradingTimes::parseTemplateLine("").has_value());
}

// A minute inside a break maps to the point before the break for its first five minutes and to the
// point after it later: 620 is five minutes into the 615 break and gives 74, while 621 gives 75.
// Minutes before the open clamp to 0, and minutes after the close clamp to 224. The edge flag is
// set for break and close minutes, including 899 itself, but not for 500 before the open.
TEST(TradingTimes, MinutesMapToPointsAroundBreaksAndTheClose) {
  const auto t = *TradingTimes::parseTemplateLine("C 540 614 630 225 30 34 615 15 690 120 0 0");
  struct Case {
    int minute, index;
    bool edge;
  };
  const Case cases[] = {
      {500, 0, false},  {540, 0, false},   {614, 74, false},  {615, 74, true},  {620, 74, true},
      {621, 75, true},  {630, 75, false},  {689, 134, false}, {700, 135, true}, {810, 135, false},
      {899, 224, true}, {1000, 224, true},
  };
  for (const auto& c : cases) {
    bool edge = false;
    EXPECT_EQ(pointIndexOfMinute(t, c.minute, &edge), c.index) << c.minute;
    EXPECT_EQ(edge, c.edge) << c.minute;
  }
}

// The file has two templates. build adds a third, the all-day 'S' template, at the end, and makes
// four night templates copied from template 1.
TEST(TradingTimes, FileTemplatesThenAllDayAndNightCopiesOfTemplateOne) {
  TradingTimes times;
  times.build(utf8ToGbk("[JyTime]\r\n0=C 570 689 780 240 10 2F\r\n1=C 540 614 630 225 30 34 615 15 690 120 0 0\r\n"
                        "[ImpTime]\r\n1=540 621 810 899\r\n7=600\r\n[CareTime]\r\n0=600 840\r\n"),
              "");
  ASSERT_EQ(times.templates().size(), 3u);
  const JyTimeTemplate& futures = times.templates()[1];
  // Each [ImpTime] minute becomes a point index: 540 gives 0, 621 gives 75, 810 gives 135 and 899
  // gives 224.
  ASSERT_EQ(futures.importantCount, 4);
  EXPECT_EQ(futures.importantIndexes[0], 0);
  EXPECT_EQ(futures.importantIndexes[1], 75);  // 10:21 lies in the break, more than 5 minutes in
  EXPECT_EQ(futures.importantIndexes[2], 135);
  EXPECT_EQ(futures.importantIndexes[3], 224);
  EXPECT_EQ(times.templates()[0].watchedCount, 2);
  EXPECT_EQ(times.templates()[0].watchedIndexes[1], 180);  // 14:00 = 120 + 60

  const JyTimeTemplate& allDay = times.templates().back();
  EXPECT_EQ(allDay.kind, 'S');
  EXPECT_EQ(allDay.firstMarket, 'G');
  EXPECT_EQ(allDay.pointsPerDay, 1440);
  EXPECT_EQ(allDay.baseSeconds, 28800);
  EXPECT_EQ(allDay.importantIndexes[6], 1440);

  ASSERT_EQ(times.nightTemplates().size(), 4u);
  // Night sessions start at 1260 (21:00) and points count to each end, wrapping past midnight.
  // From 1260 to 150 the next day is 180 + 150 = 330 points; to 60 is 240, to 1410 is 150 and to
  // 1380 is 120.
  const uint16_t nightPoints[4] = {330, 240, 150, 120};
  const uint16_t nightEnds[4] = {150, 60, 1410, 1380};
  for (int i = 0; i < 4; ++i) {
    const JyTimeTemplate& n = times.nightTemplates()[static_cast<size_t>(i)];
    EXPECT_EQ(n.kind, 'N');
    EXPECT_EQ(n.nightFirstMinute, 1260);
    EXPECT_EQ(n.nightEndMinute, nightEnds[i]);
    EXPECT_EQ(n.nightPoints, nightPoints[i]);
    EXPECT_EQ(n.pointsPerDay, 225 + nightPoints[i]);
    EXPECT_EQ(n.dayPoints, 225);
    EXPECT_EQ(n.nightStartHour, 20);
    EXPECT_EQ(n.dayEndHour, 16);
    // The last important time is the close: night points plus the day's points.
    EXPECT_EQ(n.importantIndexes[n.importantCount - 1], nightPoints[i] + 225) << i;
  }
}

// Of the fixed lines, the comment, the blank line, "rb" with a last word of 4 and "cu" with no
// last word are dropped, leaving au and jmx. Then 58 of the 70 generated lines fill the list to
// 60, so the last one kept is X57. The market word is read as hex: "30" becomes 0x30.
TEST(TradingTimes, NightAssignmentsSkipBadLinesAndStopAtSixty) {
  std::string night = "; comment\r\n\r\n30 au 0\r\n30 rb 4\r\n30 cu\r\n31 jmx 3\r\n";
  for (int i = 0; i < 70; ++i) night += "32 X" + std::to_string(i) + " 3\r\n";
  TradingTimes times;
  times.build("", night);
  ASSERT_EQ(times.nightAssignments().size(), 60u);
  EXPECT_EQ(times.nightAssignments()[0].market, 0x30);
  EXPECT_EQ(times.nightAssignments()[0].prefix, "au");
  EXPECT_EQ(times.nightAssignments()[1].prefix, "jmx");
  EXPECT_EQ(times.nightAssignments()[59].prefix, "X57");
  // Without JyTime.cfg: only the built-in all-day template, and no night templates to copy.
  EXPECT_EQ(times.templates().size(), 1u);
  EXPECT_TRUE(times.nightTemplates().empty());
}

// Loads the files kept under the source tree's data folder, so these counts follow those files.
TEST(TradingTimes, ShippedFilesDescribeTheExchanges) {
  TradingTimes times;
  times.load(std::string(QZ_SOURCE_DIR) + "/data");
  ASSERT_EQ(times.templates().size(), 5u);
  EXPECT_EQ(times.templates()[0].closingMinute, 899);
  EXPECT_EQ(times.templates()[1].closingMinute, 899);
  EXPECT_EQ(times.templates()[3].kind, 'P');
  EXPECT_EQ(times.nightTemplates().size(), 4u);
  EXPECT_GE(times.nightAssignments().size(), 40u);
  for (const auto& a : times.nightAssignments()) EXPECT_GE(a.market, 0x30);
}

}  // namespace
}  // namespace qz
