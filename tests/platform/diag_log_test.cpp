/*
 * Tests DiagLog, which stamps each line with China time and sends it to up to three sinks: a file
 * in GBK, a bounded in-memory list in UTF-8, and an optional listener. The fixture pins the clock
 * to one second and gives each test its own temporary folder, so every expected line is an exact
 * string. The cases cover each line form, appending to or creating a file, a file that cannot
 * open, trimming the memory list, logging from inside the listener, two threads writing at once,
 * and swapping the process-wide log for a scoped one.
 */
#include "platform/diag_log.h"

#include "platform/file_util.h"
#include "platform/gbk_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qz {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFixedSecond = 1797141903;  // 2026-12-13 06:05:03 UTC
// The stamp is the second above in China time, eight hours ahead of UTC, followed by the space
// that separates it from the text.
constexpr const char* kFixedStamp = "2026-12-13 14:05:03 ";

class DiagLogTest : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qz_diag_XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it must be given the string's own writable buffer;
    // null means no folder was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    // A fixed clock makes every line's stamp equal kFixedStamp.
    m_log.setClock([] { return kFixedSecond; });
    // A limit far above any test's line count keeps every line, so checks can compare the whole
    // list.
    m_log.keepInMemory(10000);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Splits the raw file bytes on '\n', keeping whatever encoding the file holds; an unreadable
  // file records a failure and yields no lines.
  std::vector<std::string> fileLines(const fs::path& path) {
    const auto bytes = readWholeFile(path);
    EXPECT_TRUE(bytes.has_value());
    std::vector<std::string> lines;
    std::istringstream in(bytes.value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path m_dir;
  DiagLog m_log;
};

TEST_F(DiagLogTest, WritesEachLineFormExactlyInGbkToTheFileAndUtf8ToMemory) {
  const fs::path path = m_dir / "diag.log";
  ASSERT_TRUE(m_log.openFile(path));
  struct Case {
    std::function<void(DiagLog&)> call;
    std::string text;
  };
  // kDiagError appears as 程度:200 and kDiagWarning as 程度:100. The last case shows that CR and LF
  // inside a message become spaces, so one call never produces two lines.
  const std::vector<Case> cases = {
      {[](DiagLog& l) { l.diag(kDiagError, 3, 17, "公式编译失败"); }, "程度:200, 位置:3/17, 公式编译失败"},
      {[](DiagLog& l) { l.diag(kDiagWarning, 300, 113); }, "程度:100, 位置:300/113"},
      {[](DiagLog& l) { l.diag(200, 2000, -1, "x"); }, "程度:200, 位置:2000/-1, x"},
      {[](DiagLog& l) { l.error("LB_ERR!"); }, "Error: LB_ERR!"},
      {[](DiagLog& l) { l.qzError("in SetPvInfo()"); }, "Qz Error : in SetPvInfo()"},
      {[](DiagLog& l) { l.write("Error:nLocaSpace is too small!"); }, "Error:nLocaSpace is too small!"},
      {[](DiagLog& l) { l.error("two\r\nlines"); }, "Error: two  lines"},
  };
  for (const auto& c : cases) c.call(m_log);

  const auto memory = m_log.memoryLines();
  const auto onDisk = fileLines(path);
  // One call must give exactly one line in each sink.
  ASSERT_EQ(memory.size(), cases.size());
  ASSERT_EQ(onDisk.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Memory keeps the UTF-8 text, while the file holds the same line converted to GBK.
    EXPECT_EQ(memory[i], kFixedStamp + cases[i].text);
    EXPECT_EQ(onDisk[i], utf8ToGbk(kFixedStamp + cases[i].text));
  }
  // "程度:200" in GBK, spelled out so a broken conversion cannot hide behind utf8ToGbk itself.
  EXPECT_EQ(onDisk[0].substr(20, 8), "\xB3\xCC\xB6\xC8:200");
}

TEST_F(DiagLogTest, AppendsToAnExistingFileAndCreatesAMissingOne) {
  const fs::path path = m_dir / "old.log";
  // The file already has content, so this checks that openFile appends rather than truncates.
  ASSERT_TRUE(writeFileAtomic(path, "earlier line\n"));
  ASSERT_TRUE(m_log.openFile(path));
  m_log.error("new");
  m_log.closeFile();
  EXPECT_EQ(fileLines(path), (std::vector<std::string>{"earlier line", std::string(kFixedStamp) + "Error: new"}));

  const fs::path fresh = m_dir / "fresh.log";
  ASSERT_TRUE(m_log.openFile(fresh));
  m_log.error("first");
  // The file is still open here, so the line must already be on disk after the call returns.
  EXPECT_EQ(fileLines(fresh).size(), 1u);
}

TEST_F(DiagLogTest, AFileThatCannotBeOpenedLeavesTheOtherSinksWorking) {
  // openFile does not create the missing parent folder, and the failure leaves no file sink
  // behind.
  EXPECT_FALSE(m_log.openFile(m_dir / "missing-folder" / "diag.log"));
  EXPECT_FALSE(m_log.hasFile());
  EXPECT_FALSE(m_log.openFile(m_dir));  // a folder is not a file
  std::vector<std::string> heard;
  m_log.setListener([&](const std::string& line) { heard.push_back(line); });
  m_log.error("still logged");
  // Memory and the listener still get the line even though no file is open.
  EXPECT_EQ(m_log.memoryLines(), (std::vector<std::string>{std::string(kFixedStamp) + "Error: still logged"}));
  EXPECT_EQ(heard, m_log.memoryLines());
}

TEST_F(DiagLogTest, MemoryKeepsOnlyTheLatestLines) {
  // With room for two, five lines at positions 1/0 to 1/4 leave only 1/3 and 1/4, oldest first.
  m_log.keepInMemory(2);
  for (int i = 0; i < 5; ++i) m_log.diag(100, 1, i);
  const auto lines = m_log.memoryLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(kFixedStamp) + "程度:100, 位置:1/3");
  EXPECT_EQ(lines[1], std::string(kFixedStamp) + "程度:100, 位置:1/4");
}

TEST_F(DiagLogTest, ALineLoggedFromTheListenerIsDroppedInsteadOfDeadlocking) {
  int calls = 0;
  m_log.setListener([&](const std::string&) {
    ++calls;
    // This nested call happens while the outer line is still being delivered; the test expects it
    // to be dropped rather than wait on the log's own lock.
    m_log.error("from the listener");
  });
  m_log.error("outer");
  m_log.error("second");
  // Two calls and two lines mean only the outer lines were logged, and the nested ones never
  // reached memory or the listener.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(m_log.memoryLines().size(), 2u);
}

TEST_F(DiagLogTest, TwoThreadsLogWholeLinesInTheirOwnOrder) {
  const fs::path path = m_dir / "threads.log";
  ASSERT_TRUE(m_log.openFile(path));
  constexpr int kPerThread = 1000;
  // Long texts give a torn write plenty of room to show.
  const std::string padA(300, 'a');
  const std::string padB(300, 'b');
  // Each thread logs under its own module number with counting positions, so any line shows which
  // thread wrote it and in what order.
  auto worker = [&](int module, const std::string& pad) {
    for (int i = 0; i < kPerThread; ++i) m_log.diag(100, module, i, pad);
  };
  std::thread a(worker, 1, std::cref(padA));
  std::thread b(worker, 2, std::cref(padB));
  a.join();
  b.join();

  // The same check runs first over the file (GBK) and then over memory (UTF-8).
  for (const auto& lines : {fileLines(path), m_log.memoryLines()}) {
    ASSERT_EQ(lines.size(), 2u * kPerThread);
    // next[m] is the position expected next from module m, and slot 0 is unused; a line must equal
    // exactly the next line of one thread, so a torn, mixed or reordered line fails.
    int next[3] = {0, 0, 0};
    for (const auto& line : lines) {
      const std::string fromA = std::string(kFixedStamp) + "程度:100, 位置:1/" + std::to_string(next[1]) + ", " + padA;
      const std::string fromB = std::string(kFixedStamp) + "程度:100, 位置:2/" + std::to_string(next[2]) + ", " + padB;
      if (line == fromA || line == utf8ToGbk(fromA)) {
        ++next[1];
      } else if (line == fromB || line == utf8ToGbk(fromB)) {
        ++next[2];
      } else {
        FAIL() << "torn or out-of-order line: " << line.substr(0, 60);
      }
    }
    EXPECT_EQ(next[1], kPerThread);
    EXPECT_EQ(next[2], kPerThread);
  }
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    // A missing TZ is remembered as an empty optional, so the destructor removes TZ instead of
    // setting it to an empty value.
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (m_old)
      ::setenv("TZ", m_old->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

private:
  std::optional<std::string> m_old;
};

// The same UTC seconds must give the same China stamps under four very different machine zones.
TEST_F(DiagLogTest, StampsAreChinaTimeWhateverTheMachineZone) {
  struct Case {
    int64_t utc;
    const char* stamp;
  };
  const Case cases[] = {
      {kFixedSecond, "2026-12-13 14:05:03"},
      {1709222399, "2024-02-29 23:59:59"},  // 15:59:59 UTC, the last second of a leap day
      {946656000, "2000-01-01 00:00:00"},   // 1999-12-31 16:00:00 UTC: the next day in China
      {0, "1970-01-01 08:00:00"},
      {-28801, "1969-12-31 23:59:59"},
  };
  for (const char* zone : {"America/New_York", "Europe/London", "UTC", "Asia/Shanghai"}) {
    ScopedTimeZone tz(zone);
    for (const auto& c : cases) {
      // The trace names the zone and the second, so a failure shows which pairing went wrong.
      SCOPED_TRACE(testing::Message() << zone << " " << c.utc);
      EXPECT_EQ(chinaTimeStamp(c.utc), c.stamp);
    }
  }

  // A summer second in New York, where local time and China time differ by twelve hours.
  ScopedTimeZone tz("America/New_York");
  // Plus eight hours, 13:46:40 UTC becomes 21:46:40 in China, the stamp expected below.
  m_log.setClock([] { return int64_t{1783000000}; });  // 2026-07-02 13:46:40 UTC
  m_log.error("x");
  EXPECT_EQ(m_log.memoryLines().back(), "2026-07-02 21:46:40 Error: x");
}

TEST_F(DiagLogTest, ScopedRedirectionPointsTheProcessLogElsewhereAndBack) {
  // The process log is kept before redirecting so the test can check that the same object comes
  // back when the scope ends.
  DiagLog& original = diagLog();
  {
    // While redirect lives, diagLog() returns m_log, so process-wide calls land in the test's
    // memory list.
    ScopedDiagLog redirect(m_log);
    EXPECT_EQ(&diagLog(), &m_log);
    diagLog().qzError("redirected");
  }
  EXPECT_EQ(&diagLog(), &original);
  EXPECT_EQ(m_log.memoryLines(), (std::vector<std::string>{std::string(kFixedStamp) + "Qz Error : redirected"}));
}

}  // namespace
}  // namespace qz
