// Local day files: paths, both record layouts, and the load / merge / save cycle of the long history.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "chart/day_file.h"
#include "chart/history_info_file.h"
#include "chart/long_history.h"
#include "chart/received_bars.h"
#include "chart_test_support.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::bar;

// Futures day bars carry their time plus this offset of 14400 seconds; the fixture's bars, file
// writes and instrument all use it.
constexpr int32_t kOffset = 4 * 3600;

// barFilePath picks the securities or futures root from the market byte, then adds a market
// folder, a period folder and an extension: .day, .wek and .mnt for days, weeks and months, and
// min with .nmn for minute periods. With flag 2, the file name is derived from the code and the
// series number rather than used as it stands, as the expected names show.
TEST(DayFilePath, MarketFolderPeriodFolderAndFileCode) {
  const DataRoots roots{"/d/zq", "/d/qh"};
  struct Case {
    uint8_t market;
    const char* code;
    uint8_t flags;
    int series;
    KLinePeriod period;
    const char* expected;
  };
  const Case cases[] = {
      {0x11, "600000", 0, 0, KLinePeriod::Day, "/d/zq/data/shase/day/600000.day"},
      {0x21, "000001", 0, 0, KLinePeriod::Week, "/d/zq/data/sznse/week/000001.wek"},
      {0x31, "000001", 0, 0, KLinePeriod::Month, "/d/qh/data/QhChn/month/000001.mnt"},
      {0x11, "600000", 0, 0, KLinePeriod::Minute5, "/d/zq/data/shase/min/600000.nmn"},
      {'0', "rb0510", 2, 0, KLinePeriod::Day, "/d/qh/data/QhChn/day/rb0010.day"},
      {'1', "282509", 2, 0, KLinePeriod::Day, "/d/qh/data/QhChn/day/282109.day"},   // odd year, listed prefix
      {'1', "282609", 2, 0, KLinePeriod::Day, "/d/qh/data/QhChn/day/282009.day"},   // even year
      {'0', "rb0510", 2, 7, KLinePeriod::Day, "/d/qh/data/QhChn/day/rb0A06.day"},  // main series
      {'0', "rb0510", 2, 1, KLinePeriod::Day, "/d/qh/data/QhChn/day/rb0A00.day"},  // C1
      {0x51, "HSI001", 0, 0, KLinePeriod::Day, "/d/qh/data/Hk/day/HSI001.day"},
      {0x60, "ABC", 0, 0, KLinePeriod::Day, "/d/qh/data/Qh/day/ABC.day"},
  };
  for (const Case& c : cases) {
    const auto p = barFilePath(roots, CodeKey::make(c.market, c.code), c.flags, c.series, c.period);
    ASSERT_TRUE(p) << c.code;
    EXPECT_EQ(p->generic_string(), c.expected) << c.code;
  }
  // Codes from the server that would leave the folder, and periods without files.
  EXPECT_FALSE(barFilePath(roots, CodeKey::make(0x11, ".."), 0, 0, KLinePeriod::Day));
  // Slashes of either kind, a bare "..", and an empty code all give no path, as does CustomDays,
  // which has no file.
  EXPECT_FALSE(barFilePath(roots, CodeKey::make(0x11, "a/b"), 0, 0, KLinePeriod::Day));
  EXPECT_FALSE(barFilePath(roots, CodeKey::make(0x11, "..\\x"), 0, 0, KLinePeriod::Day));
  EXPECT_FALSE(barFilePath(roots, CodeKey::make(0x11, ""), 0, 0, KLinePeriod::Day));
  EXPECT_FALSE(barFilePath(roots, CodeKey::make(0x11, "600000"), 0, 0, KLinePeriod::CustomDays));
}

// fromProfile resolves relative roots against the directory passed in, reads backslashes as
// separators and keeps a trailing one. A missing QhDataDir falls back to DataDir, a missing
// ZqzxDir leaves the info root empty, and an empty profile leaves all three empty.
TEST(DayFilePath, RootsFromTheProfile) {
  struct Case {
    const char* profile;
    const char* securities;
    const char* futures;
    const char* info;
  };
  const Case cases[] = {
      {"[System]\r\nDataDir=.\\Data\\\r\n", "/home/u/Data/", "/home/u/Data/", ""},
      {"[System]\r\nDataDir=/a\r\nQhDataDir=/b\r\nZqzxDir=/c\r\n", "/a", "/b", "/c"},
      // A plain relative root is the program directory's too, not the working directory's.
      {"[System]\r\nDataDir=Data\r\nQhDataDir=QhData\r\nZqzxDir=.\\Zqzx\r\n", "/home/u/Data", "/home/u/QhData",
       "/home/u/Zqzx"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    ProfileFile p;
    p.loadFromBytes(c.profile);
    const DataRoots r = DataRoots::fromProfile(p, "/home/u");
    EXPECT_EQ(r.securities.generic_string(), c.securities) << c.profile;
    EXPECT_EQ(r.futures.generic_string(), c.futures) << c.profile;
    EXPECT_EQ(HistoryInfoFile::infoRoot(p, "/home/u").generic_string(), c.info) << c.profile;
  }
}

// A data root with an existing futures day file of `days` bars, one a day from `first`.
class LongHistoryFile : public ::testing::Test {
 protected:
  // Both roots point at the temporary folder, so the rb0510 day file lies inside it; its folders
  // are created here so the tests can write the file directly.
  void SetUp() override {
    roots.futures = temp.path();
    roots.securities = temp.path();
    path = *barFilePath(roots, CodeKey::make('0', "rb0510"), 0, 0, KLinePeriod::Day);
    fs::create_directories(path.parent_path());
  }
  // Bar i sits at first + i*step + kOffset with prices 100+i, 110+i, 90+i and 105+i, so every bar
  // differs and low ≤ open ≤ close ≤ high.
  std::vector<KLineBar> days(int count, int64_t first, int64_t step = 86400) {
    std::vector<KLineBar> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(bar(static_cast<int32_t>(first + i * step + kOffset), 100 + i, 110 + i, 90 + i, 105 + i, 10 + i,
                        1000 + i));
    }
    return out;
  }
  void writeFile(const std::vector<KLineBar>& bars) {
    ASSERT_TRUE(writeFileAtomic(path, dayFileBytes(bars.data(), bars.size(), true, kOffset)));
  }
  std::vector<KLineBar> readFile() {
    return barsOfDayFile(*readWholeFile(path), true, kOffset, 0);
  }
  // load returns the days still to request, or kNotUsed; a positive count also sets the room in
  // the buffer.
  int load(int64_t now) { return history.load(path, &instrument, now); }

  test::TempFolder temp;
  DataRoots roots;
  fs::path path;
  // A futures instrument with the day offset and 100 as its previous close.
  LongHisInstrument instrument{true, kOffset, 100};
  LongHistory history;
};

// Days to request are the weekdays between the last record and now, plus ten, and never fewer than
// ten. A week gives 5 + 10 = 15, and 98 weeks give 490 + 10 = 500. The room is records + days +
// 10. Asking for 510 days after 100 weeks, or holding 50,001 records, is refused with a notice and
// kNotUsed.
TEST_F(LongHistoryFile, DaysToAskForAndTheLimits) {
  struct Case {
    const char* what;
    int records;
    int64_t ageSeconds;  // now minus the last record
    int expected;
    const char* notice;  // what the user is told, "" for nothing
  };
  const Case cases[] = {
      {"last record in the future", 5, -86400 * 3, 10, ""},
      {"a week old", 5, 604800, 15, ""},
      {"98 weeks old", 5, 98LL * 604800, 500, ""},
      {"100 weeks old", 5, 100LL * 604800, LongHistory::kNotUsed, "LongHis Error: LeftToReq:510 LocalRecCnt:5"},
      {"50,000 records", 50000, 86400, 10, ""},
      {"50,001 records", 50001, 86400, LongHistory::kNotUsed, "LongHis Error: LeftToReq:10 LocalRecCnt:50001"},
  };
  std::vector<std::string> notices;
  history.setNotice([&](const std::string& t) { notices.push_back(t); });
  for (const Case& c : cases) {
    // Big files are spaced closer than a day so that their times stay within 32 bits.
    const auto bars = days(c.records, at(1972, 1, 1), c.records > 1000 ? 40000 : 86400);
    writeFile(bars);
    const int64_t now = bars.back().time + c.ageSeconds;
    notices.clear();
    EXPECT_EQ(load(now), c.expected) << c.what;
    EXPECT_EQ(notices, *c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{}) << c.what;
    if (c.expected > 0) {
      EXPECT_EQ(history.localRecCnt(), static_cast<size_t>(c.records)) << c.what;
      EXPECT_EQ(history.space(), static_cast<size_t>(c.records + c.expected + 10)) << c.what;
      EXPECT_EQ(history.bars().back(), bars.back()) << c.what;
    }
  }
}

// The answer repeats the file's last five days unchanged and adds three. The file part stays at 10
// records, and the save appends the three new days to reach 13.
TEST_F(LongHistoryFile, RepeatedDaysAreKeptAndNewOnesSavedAfterTheFile) {
  const auto file = days(10, at(2024, 5, 1));
  writeFile(file);
  ASSERT_EQ(load(file.back().time + 3 * 86400), 12);  // three days: 2 weekdays' worth, plus ten
  std::vector<KLineBar> answer(file.end() - 5, file.end());
  for (const KLineBar& b : days(3, at(2024, 5, 11))) answer.push_back(b);
  ASSERT_TRUE(history.merge(answer.data(), answer.size(), true));
  EXPECT_EQ(history.localRecCnt(), 10u);
  EXPECT_EQ(history.longHisCount(), 13u);
  ASSERT_TRUE(history.save());
  const auto saved = readFile();
  ASSERT_EQ(saved.size(), 13u);
  EXPECT_EQ(saved, history.bars());
}

// Day 6 is revised, so only days 1..5 still match the file, which gives a localRecCnt of 5. The
// buffer ends at day 7, and the saved file must shrink from 10 records to 7 rather than keep days
// 8..10.
TEST_F(LongHistoryFile, ADifferingDayCutsTheFilePartAndAShorterSaveLeavesNothingBehind) {
  const auto file = days(10, at(2024, 5, 1));
  writeFile(file);
  ASSERT_GT(load(file.back().time + 86400), 0);
  // From day 5: day 5 as stored, day 6 revised, then day 7: three bars where the file had six.
  std::vector<KLineBar> answer(file.begin() + 4, file.begin() + 7);
  answer[1].close += 1;
  ASSERT_TRUE(history.merge(answer.data(), answer.size(), true));
  EXPECT_EQ(history.localRecCnt(), 5u);
  EXPECT_EQ(history.longHisCount(), 7u);
  ASSERT_TRUE(history.save());
  const auto saved = readFile();
  ASSERT_EQ(saved.size(), 7u) << "no stale records of the longer file";
  EXPECT_EQ(saved[5].close, file[5].close + 1);
  EXPECT_EQ(saved[4], file[4]);
}

// A bar pushed straight into the buffer lies beyond the file's ten records. An answer repeating it
// leaves localRecCnt at 10, so the save still writes the eleventh bar.
TEST_F(LongHistoryFile, LocalRecCntNeverCountsDaysTheFileDoesNotHold) {
  const auto file = days(10, at(2024, 5, 1));
  writeFile(file);
  ASSERT_GT(load(file.back().time + 86400), 0);
  // A day appended from quotes, then an answer that repeats it: it must still be written.
  const auto extra = days(11, at(2024, 5, 1));
  history.bars().push_back(extra[10]);
  std::vector<KLineBar> answer(extra.end() - 2, extra.end());
  ASSERT_TRUE(history.merge(answer.data(), answer.size(), true));
  EXPECT_EQ(history.localRecCnt(), 10u);
  EXPECT_EQ(history.longHisCount(), 11u);
  ASSERT_TRUE(history.save());
  EXPECT_EQ(readFile().size(), 11u);
}

// The load leaves room for 30 bars. Ten days plus 40 new ones would make 50, so merge refuses,
// sends one notice and keeps the buffer as it was.
TEST_F(LongHistoryFile, AnswerBeyondTheRoomIsNotAppended) {
  const auto file = days(10, at(2024, 5, 1));
  writeFile(file);
  ASSERT_EQ(load(file.back().time + 86400), 10);  // room: 10 + 10 + 10
  const auto many = days(40, at(2024, 5, 11));
  std::vector<std::string> notices;
  history.setNotice([&](const std::string& t) { notices.push_back(t); });
  EXPECT_FALSE(history.merge(many.data(), many.size(), true));
  EXPECT_EQ(history.longHisCount(), 10u);
  EXPECT_EQ(notices, std::vector<std::string>{"Error:nLocaSpace is too small!"});

  // One that differs from day 5 on and does not fit either: the buffer keeps all ten days, and
  // the save leaves the file whole.
  const auto revised = days(40, at(2024, 5, 5));
  // The revised answer starts at day 5 with other values. Four kept days plus 40 is still more
  // than 30, so neither the buffer nor localRecCnt changes and the file is saved as it was.
  ASSERT_NE(revised[0], file[4]);
  EXPECT_FALSE(history.merge(revised.data(), revised.size(), true));
  EXPECT_EQ(history.bars(), file);
  EXPECT_EQ(history.localRecCnt(), 10u);
  ASSERT_TRUE(history.save());
  EXPECT_EQ(readFile(), file);
}

// The file holds days 13..20, and makeRoom(10) adds space for older days. The older page covers
// days 6..15; its last three clash with the file and lose, so seven days go in front. The file no
// longer starts the buffer, so localRecCnt drops to 0 and the save rewrites the whole file.
TEST_F(LongHistoryFile, OlderDaysGoInFrontAndTheWholeFileIsWrittenAgain) {
  const auto all = days(20, at(2024, 5, 1));
  const std::vector<KLineBar> file(all.begin() + 12, all.end());
  writeFile(file);
  ASSERT_GT(load(file.back().time + 86400), 0);
  history.makeRoom(10);
  // A page of older days whose last three the file already holds (with other values: the file's stay).
  std::vector<KLineBar> older(all.begin() + 5, all.begin() + 15);
  for (size_t i = 7; i < older.size(); ++i) older[i].close += 50;
  EXPECT_EQ(history.mergeOlder(older.data(), older.size(), true), 7u);
  EXPECT_EQ(history.localRecCnt(), 0u);
  const std::vector<KLineBar> expected(all.begin() + 5, all.end());
  EXPECT_EQ(history.bars(), expected);
  EXPECT_EQ(history.mergeOlder(older.data() + 7, 3, true), 0u) << "nothing older than the buffer";
  // No room for the next page: nothing goes in front.
  const auto oldest = days(40, at(2024, 3, 1));
  // Forty days from March 1 are more than the room left, and mergeOlder then inserts none of them.
  EXPECT_EQ(history.mergeOlder(oldest.data(), oldest.size(), true), 0u);
  EXPECT_EQ(history.bars(), expected);
  ASSERT_TRUE(history.save());
  EXPECT_EQ(readFile(), expected);
}

// For futures, two times on one date count as one day even when they are 20 hours apart; without
// the futures flag the same pair counts as two days. Different dates never match, including 23:00
// and 01:00 across midnight.
TEST_F(LongHistoryFile, FuturesDaysWithinADayOnTheSameDateAreOneBar) {
  EXPECT_TRUE(LongHistory::sameDay(at(2024, 5, 6, 2, 0), at(2024, 5, 6, 22, 0), true));
  EXPECT_FALSE(LongHistory::sameDay(at(2024, 5, 6, 2, 0), at(2024, 5, 6, 22, 0), false));
  EXPECT_FALSE(LongHistory::sameDay(at(2024, 5, 6, 23, 0), at(2024, 5, 7, 1, 0), true));
  EXPECT_FALSE(LongHistory::sameDay(at(2024, 5, 6), at(2024, 6, 6), true));
}

TEST_F(LongHistoryFile, InvalidRecordsAreSkippedTheFileIsKeptAndTheSaveRepairsIt) {
  // Securities records by date; 0 is a record that names no day.
  struct Case {
    const char* what;
    std::vector<int32_t> dates;
    std::vector<int32_t> loaded;  // the dates of the bars loaded, empty: not used
    size_t localRecCnt;           // the records the save keeps as they are
  };
  const Case cases[] = {
      {"a bad last record", {20240506, 20240507, 0}, {20240506, 20240507}, 2},
      {"a bad record inside", {20240506, 0, 20240508}, {20240506, 20240508}, 1},
      {"no calendar day", {20240506, 20240231, 20240508}, {20240506, 20240508}, 1},
      {"a repeated day", {20240506, 20240507, 20240507, 20240508}, {20240506, 20240507, 20240508}, 2},
      {"a day going back", {20240506, 20240508, 20240507, 20240509}, {20240506, 20240508, 20240509}, 2},
      {"nothing valid", {0, 19000101}, {}, 0},
  };
  const fs::path stock = *barFilePath(roots, CodeKey::make(0x11, "600000"), 0, 0, KLinePeriod::Day);
  fs::create_directories(stock.parent_path());
  // A securities instrument with no offset and 999 as its previous close.
  const LongHisInstrument securities{false, 0, 999};
  // The diagnostic lines from these loads go to this local log while `scoped` is alive.
  DiagLog quiet;
  ScopedDiagLog scoped(quiet);
  // Each case writes raw records with rising prices, loads them at May 10, 2024, and expects one
  // notice giving the number skipped. For example, a day going back means four records with three
  // loaded, which gives 1.
  for (const Case& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < c.dates.size(); ++i) {
      DayFileRecord r;
      r.date = c.dates[i];
      r.open = r.high = r.low = r.close = 1000 + static_cast<int32_t>(i);
      bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    ASSERT_TRUE(writeFileAtomic(stock, bytes));
    std::vector<std::string> notices;
    LongHistory h;
    h.setNotice([&](const std::string& t) { notices.push_back(t); });
    const int left = h.load(stock, &securities, at(2024, 5, 10));
    EXPECT_EQ(*readWholeFile(stock), bytes) << "loading never deletes nor changes the file: " << c.what;
    ASSERT_EQ(notices.size(), 1u) << c.what;
    EXPECT_EQ(notices[0], "本地文件" + stock.string() + " 存在" + std::to_string(c.dates.size() - c.loaded.size()) +
                              "条无效记录,已跳过!")
        << c.what;
    if (c.loaded.empty()) {
      EXPECT_EQ(left, LongHistory::kNotUsed) << c.what;
      continue;
    }
    ASSERT_GT(left, 0) << c.what;
    std::vector<int32_t> dates;
    for (const KLineBar& b : h.bars()) dates.push_back(chinaDateNumber(b.time));
    EXPECT_EQ(dates, c.loaded) << c.what;
    // localRecCnt counts the records before the first skipped one: a bad record at index 1 leaves
    // 1, and a repeat at index 2 leaves 2.
    EXPECT_EQ(h.localRecCnt(), c.localRecCnt) << c.what;
    // The save writes the file again from its first bad record: the good ones stay, the bad go.
    ASSERT_TRUE(h.save()) << c.what;
    const std::string saved = *readWholeFile(stock);
    // The saved file holds only the loaded days, and its first localRecCnt records are byte for
    // byte as they were before.
    ASSERT_EQ(saved.size(), c.loaded.size() * sizeof(DayFileRecord)) << c.what;
    EXPECT_EQ(saved.substr(0, c.localRecCnt * sizeof(DayFileRecord)), bytes.substr(0, c.localRecCnt * sizeof(DayFileRecord)))
        << c.what;
    for (size_t i = 0; i < c.loaded.size(); ++i)
      EXPECT_EQ(recordAt<DayFileRecord>(saved, i * sizeof(DayFileRecord))->date, c.loaded[i]) << c.what;
  }
}

// Futures records are KLineBar-sized, so the third record starts at 2 * sizeof(KLineBar), and its
// first int32 is zeroed.
TEST_F(LongHistoryFile, FuturesRecordsWithoutATimeAreSkipped) {
  auto file = days(6, at(2024, 5, 1));
  std::string bytes = dayFileBytes(file.data(), file.size(), true, kOffset);
  // The third record's time is zeroed as a torn write leaves it.
  std::memset(bytes.data() + 2 * sizeof(KLineBar), 0, sizeof(int32_t));
  ASSERT_TRUE(writeFileAtomic(path, bytes));
  std::vector<std::string> notices;
  history.setNotice([&](const std::string& t) { notices.push_back(t); });
  ASSERT_GT(load(file.back().time + 86400), 0);
  file.erase(file.begin() + 2);
  EXPECT_EQ(history.bars(), file);
  // Two records come before the skipped one, so localRecCnt is 2, and the file stays in place.
  EXPECT_EQ(history.localRecCnt(), 2u);
  EXPECT_EQ(notices, std::vector<std::string>{"本地文件" + path.string() + " 存在1条无效记录,已跳过!"});
  EXPECT_TRUE(fs::exists(path));
}

// Loading swaps a high that lies below the low, so 91 and 111 come back as high 111 and low 91;
// bars that were not touched stay equal.
TEST_F(LongHistoryFile, LoadedBarsWithLowAboveHighAreRepaired) {
  auto file = days(3, at(2024, 5, 1));
  // Open 101 and close 106 between a high of 91 and a low of 111.
  file[1].low = 111;
  file[1].high = 91;
  writeFile(file);
  ASSERT_GT(load(file.back().time + 86400), 0);
  EXPECT_EQ(history.bars()[1].high, 111);
  EXPECT_EQ(history.bars()[1].low, 91);
  EXPECT_EQ(history.bars()[0], file[0]);
}

// Securities records are 40 bytes each, with the date as YYYYMMDD, so two bars make 80 bytes and
// the second begins at byte 40.
TEST_F(LongHistoryFile, SecuritiesRecordsAndTheRepairOfLoadedBars) {
  const fs::path stock = *barFilePath(roots, CodeKey::make(0x21, "000001"), 0, 0, KLinePeriod::Day);
  fs::create_directories(stock.parent_path());
  const KLineBar bars[2] = {bar(at(2024, 5, 6), 0, 0, 0, 0, -5, -1), bar(at(2024, 5, 7), 1010, 1030, 1000, 1020, 70, 7000)};
  const std::string bytes = dayFileBytes(bars, 2, false, 0);
  ASSERT_EQ(bytes.size(), 80u);
  const auto second = recordAt<DayFileRecord>(bytes, 40);
  EXPECT_EQ(second->date, 20240507);
  EXPECT_EQ(second->amount, 7000);
  EXPECT_EQ(second->volume, 70);
  ASSERT_TRUE(writeFileAtomic(stock, bytes));
  const LongHisInstrument securities{false, 0, 999};
  // A first bar with zero prices takes the previous close for all four prices, and its negative
  // volume and amount become 0.
  ASSERT_EQ(history.load(stock, &securities, at(2024, 5, 8)), 10);
  const KLineBar& first = history.bars()[0];
  EXPECT_EQ(first.time, at(2024, 5, 6));
  EXPECT_EQ(first.open, 999);  // the instrument's previous close
  EXPECT_EQ(first.high, 999);
  EXPECT_EQ(first.low, 999);
  EXPECT_EQ(first.close, 999);
  EXPECT_EQ(first.volume, 0);
  EXPECT_EQ(first.extra, 0);
  EXPECT_EQ(history.bars()[1], bars[1]);
  // A null instrument makes the load refuse.
  EXPECT_EQ(history.load(stock, nullptr, at(2024, 5, 8)), LongHistory::kNotUsed) << "unknown instrument";
}

// fixReceivedBars turns integer date codes into times and fills zero prices from the previous
// bar's close. Bar 2 becomes 1234 throughout, with volume and amount 0. Bar 3 keeps its high of
// 1300, takes open and close 1234, and its low becomes 1300.
TEST(ReceivedBars, TimesConvertedAndMissingPricesCarried) {
  KLineBar bars[3] = {bar(20240506, 1200, 1250, 1190, 1234, 10), bar(20240507, 0, 0, 0, 0, -3, -9),
                      bar(20240508, 0, 1300, 0, 0, 5)};
  ReceivedBarsContext securities;
  securities.now = at(2024, 6, 1);
  fixReceivedBars(bars, 3, securities);
  EXPECT_EQ(bars[0].time, at(2024, 5, 6));
  EXPECT_EQ(bars[1], bar(at(2024, 5, 7), 1234, 1234, 1234, 1234, 0, 0));
  EXPECT_EQ(bars[2].open, 1234);
  EXPECT_EQ(bars[2].low, 1300);
  EXPECT_EQ(bars[2].close, 1234);

  // With futures, day class and market flag 0x08, a negative close is kept as it is, and the day
  // offset is added to the time.
  KLineBar kept[2] = {bar(at(2024, 5, 6), 5, 6, 4, 5, 1), bar(at(2024, 5, 7), 0, 0, 0, -2, 1)};
  ReceivedBarsContext signedPrices;
  signedPrices.futures = true;
  signedPrices.dayClass = true;
  signedPrices.dayOffset = kOffset;
  signedPrices.marketFlags = 0x08;
  fixReceivedBars(kept, 2, signedPrices);
  EXPECT_EQ(kept[1].close, -2);
  EXPECT_EQ(kept[1].time, at(2024, 5, 7) + kOffset);

  // The short MMDDHHMM code converts using the context's now of June 2024.
  KLineBar first = bar(3151030, 0, 1500, 0, 0, 1);
  fixReceivedBars(&first, 1, securities);
  EXPECT_EQ(first.time, at(2024, 3, 15, 10, 30));
  EXPECT_EQ(first.open, 1500) << "the first bar without open takes its own high";
}

// A bar whose time does not pass the last kept time is dropped. A call that drops or repairs
// anything writes one log line, even when two bars are repaired.
TEST(ReceivedBars, TimesThatDoNotAdvanceAreDroppedAndLowAboveHighRepairedWithALogLine) {
  struct Case {
    const char* what;
    std::vector<KLineBar> received;  // futures minute bars
    std::vector<KLineBar> kept;
    bool logged;
  };
  const int32_t t = at(2024, 5, 6, 10, 0);
  // In the low-above-high case, the second bar's high 6 and low 8 come back as 8 and 3: swapping
  // gives 8 and 6, and the close of 3 below that low then lowers it.
  const Case cases[] = {
      {"in order", {bar(t, 5, 6, 4, 5, 1), bar(t + 60, 5, 7, 5, 6, 1)}, {bar(t, 5, 6, 4, 5, 1), bar(t + 60, 5, 7, 5, 6, 1)}, false},
      {"a repeated time", {bar(t, 5, 6, 4, 5, 1), bar(t, 9, 9, 9, 9, 1), bar(t + 60, 5, 7, 5, 6, 1)},
       {bar(t, 5, 6, 4, 5, 1), bar(t + 60, 5, 7, 5, 6, 1)}, true},
      {"a time going back", {bar(t, 5, 6, 4, 5, 1), bar(t + 120, 6, 6, 6, 6, 1), bar(t + 60, 9, 9, 9, 9, 1)},
       {bar(t, 5, 6, 4, 5, 1), bar(t + 120, 6, 6, 6, 6, 1)}, true},
      {"low above high", {bar(t, 5, 4, 6, 5, 1), bar(t + 60, 7, 6, 8, 3, 1)},
       {bar(t, 5, 6, 4, 5, 1), bar(t + 60, 7, 8, 3, 3, 1)}, true},
      {"the zero repair after a dropped bar takes the close of the bar kept",
       {bar(t, 5, 6, 4, 5, 1), bar(t - 60, 9, 9, 9, 9, 1), bar(t + 60, 0, 0, 0, 0, 0)},
       {bar(t, 5, 6, 4, 5, 1), bar(t + 60, 5, 5, 5, 5, 0)}, true},
  };
  ReceivedBarsContext futures;
  futures.futures = true;
  for (const Case& c : cases) {
    DiagLog log;
    // Up to 10 lines are kept in memory, so the lines written by this call can be counted.
    log.keepInMemory(10);
    ScopedDiagLog scoped(log);
    std::vector<KLineBar> bars = c.received;
    bars.resize(fixReceivedBars(bars.data(), bars.size(), futures));
    EXPECT_EQ(bars, c.kept) << c.what;
    EXPECT_EQ(log.memoryLines().size(), c.logged ? 1u : 0u) << c.what;
  }
}

// The answer is placed by time: bars past the end are appended, bars before the start go in front,
// and any minute that overlaps takes the answer's bar. For example, 10:19..10:21 over 10:10..10:19
// gives 12 bars ending with close 2.
TEST(ReceivedBars, MergeWithoutAFileAppendsPrependsOrReplaces) {
  auto minutes = [](int from, int count, int32_t close) {
    std::vector<KLineBar> out;
    for (int i = 0; i < count; ++i) out.push_back(bar(at(2024, 5, 6, 10, from + i), 1, 1, 1, close, 1));
    return out;
  };
  struct Case {
    const char* what;
    int from, count;
    size_t size;
    int32_t firstClose, lastClose;
  };
  // The series holds 10:10..10:19 with close 1.
  const Case cases[] = {
      {"after the end", 20, 3, 13, 1, 2},
      {"overlapping the last bar", 19, 3, 12, 1, 2},
      {"before the start", 5, 3, 13, 2, 1},
      {"inside", 12, 3, 10, 1, 1},
      {"covering all", 8, 15, 15, 2, 2},
  };
  for (const Case& c : cases) {
    auto series = minutes(10, 10, 1);
    const auto answer = minutes(c.from, c.count, 2);
    EXPECT_TRUE(mergeAnswerIntoSeries(series, answer.data(), answer.size())) << c.what;
    EXPECT_EQ(series.size(), c.size) << c.what;
    EXPECT_EQ(series.front().close, c.firstClose) << c.what;
    EXPECT_EQ(series.back().close, c.lastClose) << c.what;
    for (size_t i = 1; i < series.size(); ++i) EXPECT_LT(series[i - 1].time, series[i].time) << c.what;
  }
  // An empty series takes the answer as it is.
  std::vector<KLineBar> empty;
  const auto answer = minutes(0, 2, 3);
  EXPECT_TRUE(mergeAnswerIntoSeries(empty, answer.data(), answer.size()));
  EXPECT_EQ(empty.size(), 2u);
}

}  // namespace
}  // namespace qz
