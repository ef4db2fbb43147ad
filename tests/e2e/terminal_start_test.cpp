// The terminal and the simulator as programs: start-up, script mode, one terminal per home.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/subprocess.h"
#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Subprocess;

// Both paths point into the build's binary directory and are built once for every test in this
// file.
const std::string kTerm = test::binary("qzterm");
const std::string kSim = test::binary("qzsim");

struct TerminalE2E : ::testing::Test {
  // The folder name joins the process id with the running test's name, so each test gets its own
  // folder.
  fs::path dir = fs::temp_directory_path() / ("qz_e2e_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    // Clears what an earlier run with the same process id and test name may have left before the
    // test starts.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The temporary stream is closed and flushed at the end of the statement, so the file is
  // complete before a terminal reads the returned path.
  std::string script(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p) << text;
    return p.string();
  }
  // The offscreen platform lets the terminal run and take screenshots without a display.
  std::vector<std::string> env() const { return {"QT_QPA_PLATFORM=offscreen"}; }
};

TEST_F(TerminalE2E, StartsOnAFreshHomeShowsTheFrameAndQuitsWithTheScriptsStatus) {
  const auto home = (dir / "home").string();
  Subprocess term(kTerm, {"--home", home, "--script", script("s", "dump\nscreenshot " + (dir / "shot.png").string() + "\nquit 5\n")},
                  env());
  ASSERT_TRUE(term.started());
  // The exit status is the one given to the script's `quit`, here 5.
  EXPECT_EQ(term.wait(60s), 5) << term.err();
  EXPECT_NE(term.out().find("frame caption qzterm 行情交易终端 - [空白页]"), std::string::npos) << term.out();
  EXPECT_NE(term.out().find("frame status 59150 未连接"), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(home) / "qzterm.ini"));  // filled from the shipped defaults
  // More than 1000 bytes means an image was drawn, not just an empty file written.
  EXPECT_GT(fs::file_size(dir / "shot.png"), 1000u);
}

TEST_F(TerminalE2E, ABadScriptIsRefusedBeforeAnythingRuns) {
  Subprocess term(kTerm, {"--home", (dir / "home").string(), "--script", script("s", "dump\nwarp 9\n")}, env());
  EXPECT_EQ(term.wait(30s), 2);
  EXPECT_NE(term.err().find("script: line 2: unknown command 'warp'"), std::string::npos) << term.err();
  EXPECT_TRUE(term.out().empty());
}

TEST_F(TerminalE2E, ASecondTerminalOnTheSameHomeRaisesTheFirstAndExits) {
  const auto home = (dir / "home").string();
  // The first terminal sleeps 20 s, so it still holds the home while the second one starts;
  // waiting for its frame caption makes sure it is up.
  Subprocess first(kTerm, {"--home", home, "--script", script("a", "dump\nsleep 20000\nquit 0\n")}, env());
  ASSERT_TRUE(first.waitForOutput("frame caption", 60s)) << first.err();

  Subprocess second(kTerm, {"--home", home, "--script", script("b", "quit 9\n")}, env());
  // The second terminal exits with 0, not its script's 9, because it never runs its script.
  EXPECT_EQ(second.wait(30s), 0) << second.err();
  EXPECT_NE(second.err().find("already running"), std::string::npos) << second.err();

  // Another home is another terminal.
  Subprocess other(kTerm, {"--home", (dir / "other").string(), "--script", script("c", "quit 4\n")}, env());
  EXPECT_EQ(other.wait(60s), 4) << other.err();

  // Once the first has gone, a terminal starts normally on its home again.
  first.terminate();
  // Waits for the exit so the home is free before the third terminal starts.
  first.wait(30s);
  Subprocess third(kTerm, {"--home", home, "--script", script("d", "quit 6\n")}, env());
  EXPECT_EQ(third.wait(60s), 6) << third.err();
}

TEST_F(TerminalE2E, HelpVersionAndBadOptions) {
  Subprocess help(kTerm, {"--help"}, env());
  EXPECT_EQ(help.wait(30s), 0);
  EXPECT_NE(help.out().find("--script FILE"), std::string::npos);
  Subprocess version(kTerm, {"--version"}, env());
  EXPECT_EQ(version.wait(30s), 0);
  EXPECT_NE(version.out().find("436"), std::string::npos);
  Subprocess bad(kTerm, {"--frobnicate"}, env());
  EXPECT_EQ(bad.wait(30s), 2);
  EXPECT_NE(bad.err().find("unknown option --frobnicate"), std::string::npos);
}

TEST_F(TerminalE2E, SimulatorReportsItsPortAndStopsOnTerm) {
  // Port 0 lets the simulator pick a free port, which it reports in its listening line.
  Subprocess sim(kSim, {"--port", "0", "--seed", "7"}, env());
  ASSERT_TRUE(sim.waitForOutput("qzsim listening on 127.0.0.1:", 30s)) << sim.err();
  sim.terminate();
  // `wait` gives -1 for death by signal, so 0 means the simulator handled SIGTERM and exited by
  // itself.
  EXPECT_EQ(sim.wait(30s), 0) << sim.err();
}

}  // namespace
}  // namespace qz
