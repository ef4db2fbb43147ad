// The security's history-information file: where it lies, the newest record the request carries,
// the merge of an answer and the rewrite of the file; and the chart asking for it and keeping it.
#include "chart/history_info_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chart/kline_history.h"
#include "chart_test_support.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "quote/kline_packets.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Market byte 0x11, which pathFor maps to the shase folder.
const CodeKey kStock = CodeKey::make(0x11, "600000");

// An 80-byte record: date, second key, then a filler byte that tells records apart.
std::string record(int32_t date, int32_t key, char fill) {
  // Date and key are copied in native byte order into the first 8 bytes. Byte 8 onward stays the
  // fill byte, which is what fills() reads back.
  std::string r(HistoryInfoFile::kRecordSize, fill);
  std::memcpy(r.data(), &date, 4);
  std::memcpy(r.data() + 4, &key, 4);
  return r;
}

// Header with the application's value in its first two bytes (low byte, then 0); every other byte
// is the fill.
std::string header(char appLow, char fill) {
  std::string h(HistoryInfoFile::kHeaderSize, fill);
  h[0] = appLow;
  h[1] = 0;
  return h;
}

// Builds an answer to a request for `key` whose newest date and key are zero, with an answer
// header made only of `headerFill` bytes.
std::string answerFor(const CodeKey& key, bool complete, const std::string& records, char headerFill) {
  const std::string request = buildHistoryInfoRequest(key.bytes(), 0, 0);
  return buildHistoryInfoAnswer(request, complete, records, std::string(HistoryInfoAnswer::kHeaderSize, headerFill));
}

// The fill bytes of the file's records, in order.
std::string fills(const HistoryInfoFile& f) {
  std::string out;
  for (size_t i = 0; i < f.count(); ++i) out += f.record(i)[8];
  return out;
}

class HistoryInfoFileTest : public ::testing::Test {
 protected:
  // pathFor returns an optional; it is taken as set because kStock is an shase stock under an
  // existing root.
  void SetUp() override { path = *HistoryInfoFile::pathFor(temp.path(), kStock); }
  void writeFile(const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Parent folders are made first so the atomic write has somewhere to land.
    ASSERT_TRUE(writeFileAtomic(path, bytes));
  }
  test::TempFolder temp;
  fs::path path;
};

TEST_F(HistoryInfoFileTest, PathStaysInsideTheExchangeFolder) {
  const fs::path root = temp.path();
  struct Case {
    CodeKey key;
    std::optional<fs::path> expected;
  };
  // Codes 0x11 and 0x12 map to shase, 0x21 to sznse, and any other market byte gets no path. Codes
  // containing dots, backslashes, or nothing at all are refused, so the path cannot leave the
  // exchange folder.
  const Case cases[] = {
      {CodeKey::make(0x11, "600000"), root / "shase" / "info1" / "600000.HID"},
      {CodeKey::make(0x12, "510050"), root / "shase" / "info1" / "510050.HID"},
      {CodeKey::make(0x21, "000001"), root / "sznse" / "info1" / "000001.HID"},
      {CodeKey::make(0x31, "rb0510"), std::nullopt},  // futures keep no such file
      {CodeKey::make(0x01, "600000"), std::nullopt},  // neither exchange
      {CodeKey::make(0x11, "../../"), std::nullopt},
      {CodeKey::make(0x11, "..\\a"), std::nullopt},
      {CodeKey::make(0x11, ""), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HistoryInfoFile::pathFor(root, c.key), c.expected) << c.key.codeText();
  }
  EXPECT_FALSE(HistoryInfoFile::pathFor({}, kStock)) << "no information root";
}

TEST_F(HistoryInfoFileTest, RequestCarriesTheNewestDateAndKey) {
  // Unsorted, equal dates with different keys, and a partial record at the end.
  writeFile(header(7, 'h') + record(20240315, 120000, 'a') + record(20240510, 93000, 'b') +
            record(20240510, 153099, 'c') + record(20231201, 999999, 'd') + "tail");
  HistoryInfoFile f;
  f.load(path);
  ASSERT_EQ(f.count(), 4u);
  // The newest record is chosen by date, then by key, wherever it sits in the file. At 20240510,
  // key 153099 beats 93000.
  EXPECT_EQ(f.newest(), (HistoryInfoFile::Stamp{20240510, 153099}));
  const auto request = parseHistoryInfoRequest(f.request(kStock));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->key, std::string(kStock.bytes()));
  EXPECT_EQ(request->newestDate, 20240510);
  // The request carries the key divided by 100: 153099 becomes 1530.
  EXPECT_EQ(request->newestKey, 1530);

  // A missing file loads as empty and requests from date 0, key 0.
  HistoryInfoFile missing;
  missing.load(temp.path() / "none.HID");
  const auto empty = parseHistoryInfoRequest(missing.request(kStock));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->newestDate, 0);
  EXPECT_EQ(empty->newestKey, 0);
}

TEST_F(HistoryInfoFileTest, AnswersMergeIntoTheHeldRecords) {
  const std::string held = record(20240101, 100, 'a') + record(20240301, 100, 'b') + record(20240301, 300, 'c') +
                           record(20240501, 100, 'd');
  struct Case {
    const char* what;
    bool complete;
    std::string records;
    std::string expected;
  };
  // Held records are a(0101/100), b(0301/100), c(0301/300) and d(0501/100). A partial answer
  // starting at 0301/300 drops c and d and keeps a and b. A partial answer of 0301/50 drops every
  // record from date 0301 on, leaving only a.
  const Case cases[] = {
      {"complete set replaces", true, record(20200101, 1, 'x') + record(20200102, 1, 'y'), "xy"},
      {"complete empty set clears", true, "", ""},
      {"newer records are appended", false, record(20240601, 100, 'x'), "abcdx"},
      {"records from the same date and key on are dropped", false,
       record(20240301, 300, 'x') + record(20240601, 1, 'y'), "abxy"},
      {"a smaller key of the same date drops both of that date", false, record(20240301, 50, 'x'), "ax"},
      {"an empty partial set keeps all", false, "", "abcd"},
  };
  for (const Case& c : cases) {
    // The file is rewritten for each case, so no case sees another's merge.
    writeFile(header(9, 'h') + held);
    HistoryInfoFile f;
    f.load(path);
    const std::string bytes = answerFor(kStock, c.complete, c.records, 's');
    const auto answer = parseHistoryInfoAnswer(bytes);
    ASSERT_TRUE(answer) << c.what;
    f.apply(*answer);
    EXPECT_EQ(fills(f), c.expected) << c.what;
    ASSERT_TRUE(f.save()) << c.what;
    // The whole file is rewritten: a shorter set leaves nothing of the old one behind.
    const auto saved = readWholeFile(path);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), HistoryInfoFile::kHeaderSize + c.expected.size() * HistoryInfoFile::kRecordSize)
        << c.what;
    EXPECT_EQ(saved->substr(0, 2), std::string("\x09\x00", 2)) << "the application's value is kept";
    // The 47 header bytes after the first two come from the answer header.
    EXPECT_EQ(saved->substr(2), std::string(47, 's') + saved->substr(HistoryInfoFile::kHeaderSize)) << c.what;
  }
}

TEST_F(HistoryInfoFileTest, NewFileNeedsTheInformationRoot) {
  HistoryInfoFile f;
  f.load(path);
  const std::string bytes = answerFor(kStock, true, record(20240101, 1, 'x'), 's');
  f.apply(*parseHistoryInfoAnswer(bytes));
  // save creates the exchange and info1 folders when the root itself exists.
  ASSERT_TRUE(f.save()) << "the exchange and info1 folders are made below the root";
  EXPECT_EQ(readWholeFile(path)->size(), HistoryInfoFile::kHeaderSize + HistoryInfoFile::kRecordSize);

  HistoryInfoFile orphan;
  orphan.load(temp.path() / "gone" / "shase" / "info1" / "600000.HID");
  orphan.apply(*parseHistoryInfoAnswer(bytes));
  EXPECT_FALSE(orphan.save()) << "a missing root is not made";
  EXPECT_FALSE(fs::exists(temp.path() / "gone"));
}

TEST_F(HistoryInfoFileTest, ChartAsksFromItsFileAndKeepsTheAnswer) {
  writeFile(header(1, 'h') + record(20240410, 80000, 'a') + record(20240420, 90000, 'b'));
  KLineInstrument stock;
  stock.key = kStock;
  KLineHistory h(DataRoots{});
  h.setInfoRoot(temp.path());
  h.setPeriod(KLinePeriod::Day);
  h.setInstrument(stock, 0);
  uint16_t serial = 0;
  // A day chart sends two packets, and the first is the history-information request built from the
  // file's newest record.
  const auto packets = h.nextRequest(serial, 100, test::at(2024, 5, 6));
  ASSERT_EQ(packets.size(), 2u);
  const auto request = parseHistoryInfoRequest(packets[0]);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->newestDate, 20240420);
  // 90000 divided by 100 gives 900.
  EXPECT_EQ(request->newestKey, 900);

  // Another security's answer is not ours; ours is merged and written.
  EXPECT_FALSE(h.onAnswer(answerFor(CodeKey::make(0x11, "600001"), false, record(20240501, 1, 'x'), 's'), 0));
  EXPECT_EQ(h.historyInfo().count(), 2u);
  // An answer built from our own request is accepted. It is merged after a and b and written to
  // the file.
  EXPECT_TRUE(h.onAnswer(buildHistoryInfoAnswer(packets[0], false, record(20240501, 1, 'x')), 0));
  HistoryInfoFile reread;
  reread.load(path);
  EXPECT_EQ(fills(reread), "abx");
  EXPECT_EQ(h.requestState(), KLineHistory::RequestState::Requested) << "the bar request is still open";

  // A minute chart of a new instrument asks for no history information.
  h.setPeriod(KLinePeriod::Minute5);
  h.setInstrument(stock, 0);
  const auto minute = h.nextRequest(serial, 100, test::at(2024, 5, 6));
  ASSERT_EQ(minute.size(), 1u);
  EXPECT_TRUE(parseKLineRequest(minute[0]));
}

}  // namespace
}  // namespace qz
