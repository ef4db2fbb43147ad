// "找最快主站" for real: the terminal's login dialog probes two simulator processes over UDP on
// loopback at its first opening and selects the one whose reported load leaves room.
#include <gtest/gtest.h>
#include <unistd.h>


#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e/subprocess.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/stored_password.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Subprocess;

// A qzsim on a free port with the given speed-test figures; its quote port, 0 when it did not start.
struct SimProcess {
  std::unique_ptr<Subprocess> process;
  int port = 0;
  SimProcess(int capacity, int load) {
    process = std::make_unique<Subprocess>(
        test::binary("qzsim"), std::vector<std::string>{"--port", "0", "--clock", "always-open", "--capacity",
                                                        std::to_string(capacity), "--load", std::to_string(load)});
    if (!process->waitForOutput("qzsim listening on", 30s)) return;
    std::smatch m;
    const std::string out = process->out();
    if (std::regex_search(out, m, std::regex("listening on [0-9.]+:([0-9]+)"))) port = std::stoi(m[1]);
  }
};

TEST(SpeedTestE2E, TheFirstLoginDialogPicksTheLessLoadedServer) {
  const fs::path dir = fs::temp_directory_path() / ("qz_speed_e2e_" + std::to_string(::getpid()));
  const fs::path home = dir / "home";
  fs::remove_all(dir);
  fs::create_directories(home);

  // Round trips on loopback are well under a millisecond and, on a busy machine, whatever the
  // scheduler makes them; so the busy server is full, which no timing can outweigh. The rule for
  // servers about as fast as each other is tested from a table (BestServer).
  SimProcess busy(1000, 1000);
  SimProcess quiet(1000, 10);
  ASSERT_GT(busy.port, 0) << busy.process->err();
  ASSERT_GT(quiet.port, 0) << quiet.process->err();
  // The busy server comes first and is the current one; no "TestSpeed" yet, so the dialog tests
  // by itself when it opens.
  std::string ini = "[行情主站]\r\n可选站数=2\r\n";
  ini += "Name0=繁忙主站\r\nAddress0=127.0.0.1\r\nPort0=" + std::to_string(busy.port) + "\r\n";
  ini += "Name1=空闲主站\r\nAddress1=127.0.0.1\r\nPort1=" + std::to_string(quiet.port) + "\r\n";
  ini += "当前站=0\r\nUID=demo\r\nManualPwd=1\r\n";
  ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
  ASSERT_TRUE(writeStoredPassword(home / "Enter.dat", "demo"));

  const fs::path script = dir / "script.txt";
  // The test takes 10 passes x 2 servers x 10 ms and waits 100 ms more; the dialog is dumped well
  // after, then "连接主站" connects to the server it chose.
  std::ofstream(script) << "sleep 3000\ndump\nkey Enter\nwait-connected 30\ndump\nquit 0\n";
  Subprocess term(test::binary("qzterm"), {"--home", home.string(), "--script", script.string()},
                  {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(term.wait(90s), 0) << term.err();

  const std::string out = term.out();
  EXPECT_NE(out.find("*" + std::string(" 2    空闲主站")), std::string::npos) << out;
  EXPECT_NE(out.find("[找最快主站]"), std::string::npos) << out;  // enabled
  EXPECT_NE(out.find("connection connected server 1"), std::string::npos) << out;
  const ProfileFile profile(home / "qzterm.ini");
  EXPECT_EQ(profile.getInt("行情主站", "TestSpeed", 0), 1);
  EXPECT_EQ(profile.getInt("行情主站", "当前站", 0), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qz
