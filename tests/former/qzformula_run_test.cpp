// qzformula run, import, export and list as a user calls them.
#include "chart/kline_bar.h"
#include "platform/china_time.h"
#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace qz {
namespace {

namespace fs = std::filesystem;

// status remains -1 if the process cannot be started or does not exit normally.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the built tool through the shell with stderr discarded, so out holds stdout only.
ToolRun qzformula(const std::string& args) {
  ToolRun r;
  const std::string cmd = std::string(QZ_BIN_DIR) + "/qzformula " + args + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  // Only a normal exit yields an exit code; a signal death is reported as -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class QzFormula : public ::testing::Test {
protected:
  void SetUp() override {
    // The directory name includes the process id and the test name, so concurrent test processes
    // and different tests never share files. It is wiped first to clear leftovers.
    m_dir = fs::temp_directory_path() / ("qzformula_run_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Tests are skipped rather than failed when the binary has not been built.
    if (!fs::exists(fs::path(QZ_BIN_DIR) / "qzformula")) GTEST_SKIP() << "qzformula not built";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string file(const std::string& name, const std::string& text) {
    // Writes the file and returns its full path for use on a command line.
    writeFileAtomic(m_dir / name, text);
    return (m_dir / name).string();
  }
  fs::path m_dir;
};

TEST_F(QzFormula, RunPrintsOneRowPerBarWithShortestFloats) {
  const std::string bars = file("b.csv",
                                "time,open,high,low,close,volume\r\n2020-11-09,1,1,1,1,10\r\n2020-11-10,2,2,2,2,10\r\n"
                                "2020-11-11 09:30,3,3,3,3,10\r\n2020-11-11 09:31:05,4,4,4,4.1,10\r\n");
  // Traced values: A=MA(C,3) is empty until the third bar, then (1+2+3)/3=2 and
  // (2+3+4.1)/3=3.0333333. The unnamed second statement gets column "#2", and its last value is
  // 4.1*2=8.2. Input times echo unchanged, and CRLF input yields LF output.
  const ToolRun r = qzformula("run --source 'A:MA(C,N);C*2;' --param N=3 --bars " + bars);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "time,A,#2\n2020-11-09,,2\n2020-11-10,,4\n2020-11-11 09:30,2,6\n2020-11-11 09:31:05,3.0333333,8.2\n");
}

TEST_F(QzFormula, FormulaErrorsExitOneAndBadCsvExitTwo) {
  const std::string good = file("g.csv", "time,open,high,low,close,volume\n2020-11-09,1,1,1,1,10\n");
  // A compile error exits 1 and prints the report on stdout. An impossible month or missing price
  // columns in the CSV exit 2.
  const ToolRun bad = qzformula("run --source 'A:MA(C,;' --bars " + good);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("错误,行号 1"), std::string::npos);
  EXPECT_EQ(qzformula("run --source 'A:C;' --bars " + file("x.csv", "time,open,high,low,close,volume\n2020-13-09,1,1,1,1,1\n")).status, 2);
  EXPECT_EQ(qzformula("run --source 'A:C;' --bars " + file("y.csv", "time,open,close\n")).status, 2);
}

TEST_F(QzFormula, ImportListExportAndRunByName) {
  // Imports the system formula file into the temporary home; the summary line counts 38 successes
  // and no failures.
  const ToolRun imp = qzformula("import " + std::string(QZ_SOURCE_DIR) + "/data/former/sysformer.txt --system --home " + m_dir.string());
  EXPECT_EQ(imp.status, 0);
  EXPECT_EQ(imp.out, "Translate Finish, Ok:38 Err:0\n");
  const ToolRun list = qzformula("list --home " + m_dir.string());
  EXPECT_NE(list.out.find("1\tMACD\t1\t平滑异同平均\tsystem\n"), std::string::npos);
  const ToolRun exp = qzformula("export BOLL --home " + m_dir.string());
  // rfind with position 0 tests that the export starts with the block header.
  EXPECT_EQ(exp.out.rfind("#Former{ BOLL 1 ", 0), 0u);
  const std::string bars = file("b.csv", "time,open,high,low,close,volume\n2020-11-09,1,1,1,1,10\n2020-11-10,2,2,2,2,10\n");
  // P1=2 makes MA1 a two-bar average, so the second bar gives (1+2)/2=1.5.
  const ToolRun run = qzformula("run --name MA --param P1=2 --bars " + bars + " --home " + m_dir.string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "time,MA1,MA2,MA3,MA4");
  EXPECT_NE(run.out.find("2020-11-10,1.5,"), std::string::npos);
}

// "--home DIR" goes before the command as the usage shows; an import never overwrites a formula
// of the same name unless --replace says so.
TEST_F(QzFormula, HomeBeforeTheCommandAndImportOverAName) {
  const std::string home = " --home " + m_dir.string() + " ";
  // Builds a minimal import block around the given name and source, with the same header fields
  // for every formula.
  const auto block = [](const char* name, const char* source) {
    return std::string("#Former{ ") + name + " 30 d 0\n#Sr{\n" + source + "\n#Sr}\n#Former}\n";
  };
  const std::string first = file("a.txt", block("AA", "X:C;"));
  const std::string second = file("b.txt", block("AA", "X:O;"));
  // One system formula, then AA as a user formula.
  ASSERT_EQ(qzformula(home + "import --system " + file("s.txt", block("S1", "Y:C;"))).status, 0);
  ASSERT_EQ(qzformula(home + "import " + first).status, 0);
  // Importing the same name again is refused with exit 1, and the stored source stays "X:C;" as
  // the export below confirms.
  const ToolRun refused = qzformula(home + "import " + second);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "AA: 指标ID重复\nTranslate Finish, Ok:0 Err:0\n");
  EXPECT_NE(qzformula(home + "export AA").out.find("X:C;"), std::string::npos);
  const ToolRun replaced = qzformula(home + "import --replace " + second);
  EXPECT_EQ(replaced.status, 0);
  EXPECT_NE(qzformula(home + "export AA").out.find("X:O;"), std::string::npos);
  EXPECT_NE(qzformula(home + "list").out.find("\n1\tAA\t30\td\n"), std::string::npos);
  // A system formula is never replaced from here: the copy would not outlive the command.
  const ToolRun system = qzformula(home + "import --replace " + file("c.txt", block("S1", "Y:O;")));
  EXPECT_EQ(system.status, 1);
  EXPECT_EQ(system.out, "S1: 系统公式不能覆盖!\nTranslate Finish, Ok:0 Err:0\n");
}

// WINNER and COST read the capital figure, which --capital gives (in units of 10000).
TEST_F(QzFormula, RunTakesTheCapitalForWinnerAndCost) {
  const std::string bars = file("w.csv", "time,open,high,low,close,volume\n2020-11-09,10,12,8,10,50\n"
                                          "2020-11-10,12,14,10,11,50\n");
  const ToolRun none = qzformula("run --source 'W:WINNER(C);' --bars " + bars);
  EXPECT_EQ(none.out, "time,W\n2020-11-09,0\n2020-11-10,0\n");
  // Capital 1 (10000 shares): bar 0 has half its range below 10. At bar 1, 11 lies 0.75 up bar 0's
  // range and 0.25 up its own, which turns over 65 % (50 x 130 / 10000): 0.35 x 0.75 + 0.65 x 0.25.
  const ToolRun given = qzformula("run --source 'W:WINNER(C);' --capital 1 --bars " + bars);
  EXPECT_EQ(given.status, 0);
  EXPECT_EQ(given.out, "time,W\n2020-11-09,0.5\n2020-11-10,0.425\n");
  // A non-numeric --capital is an argument error and exits 2.
  EXPECT_EQ(qzformula("run --source 'W:C;' --capital x --bars " + bars).status, 2);
}

TEST_F(QzFormula, DayFilesOfBothLayoutsGiveTheSameRowsAsCsv) {
  // Four daily bars; closes 10.00, 10.50, 11.00, 10.25 (scaled by 100), volumes 100..400.
  const int32_t closes[] = {1000, 1050, 1100, 1025};
  std::string csv = "time,open,high,low,close,volume\n";
  std::string securities, futures;
  for (int i = 0; i < 4; ++i) {
    const int day = 9 + i;
    char line[96];
    std::snprintf(line, sizeof(line), "2020-11-%02d,%.2f,%.2f,%.2f,%.2f,%d\n", day, closes[i] / 100.0,
                  (closes[i] + 20) / 100.0, (closes[i] - 30) / 100.0, closes[i] / 100.0, 100 * (i + 1));
    csv += line;
    DayFileRecord r;
    // The security layout stores the date as a YYYYMMDD integer, while the futures layout stores
    // the KLineBar time from fromChinaTime. Both take the prices scaled by 100, as the CSV divides
    // them.
    r.date = 20201100 + day;
    r.open = closes[i];
    r.high = closes[i] + 20;
    r.low = closes[i] - 30;
    r.close = closes[i];
    r.volume = 100 * (i + 1);
    securities.append(reinterpret_cast<const char*>(&r), sizeof(r));
    KLineBar b;
    b.time = static_cast<int32_t>(fromChinaTime(2020, 11, day));
    b.open = r.open;
    b.high = r.high;
    b.low = r.low;
    b.close = r.close;
    b.volume = r.volume;
    futures.append(reinterpret_cast<const char*>(&b), sizeof(b));
  }
  const std::string formula = "run --source 'A:MA(C,2);B:HHV(H,3)-LLV(L,3);VV:VOL;' --bars ";
  const ToolRun fromCsv = qzformula(formula + file("b.csv", csv));
  ASSERT_EQ(fromCsv.status, 0);
  EXPECT_EQ(fromCsv.out.substr(0, fromCsv.out.find('\n')), "time,A,B,VV");
  // On the second day, MA(C,2)=(10.00+10.50)/2=10.25. B is empty until three bars exist for HHV
  // and LLV, and VV is the volume, 200.
  EXPECT_NE(fromCsv.out.find("2020-11-10,10.25,,200\n"), std::string::npos) << fromCsv.out;
  const ToolRun fromSecurities = qzformula(formula + file("s.day", securities));
  EXPECT_EQ(fromSecurities.status, 0);
  EXPECT_EQ(fromSecurities.out, fromCsv.out);
  const ToolRun fromFutures = qzformula(formula + file("f.day", futures));
  EXPECT_EQ(fromFutures.status, 0);
  EXPECT_EQ(fromFutures.out, fromCsv.out);
  // A file that is neither names itself and exits 2.
  EXPECT_EQ(qzformula(formula + file("bad.day", std::string(41, '\x01'))).status, 2);
}

}  // namespace
}  // namespace qz
