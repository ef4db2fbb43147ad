// The terminal against real simulator processes over loopback: connection and start-up, a
// refused login, the partner server taking over, and a server that breaks the framing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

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

const std::string kTerm = test::binary("qzterm");
const std::string kSim = test::binary("qzsim");

// A running qzsim on a free port, with its control port.
struct Sim {
  std::unique_ptr<Subprocess> process;
  int port = 0;
  int controlPort = 0;

  // Port 0 lets the system pick free ports; the real ones are read back from the simulator's
  // output once the control line has appeared. If it never appears within 30 seconds, both ports
  // stay 0, which each test's port assertion catches.
  explicit Sim(std::vector<std::string> extra = {}) {
    // Extra arguments are appended after these defaults.
    std::vector<std::string> args{"--port", "0", "--control-port", "0", "--clock", "always-open"};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<Subprocess>(kSim, args);
    if (!process->waitForOutput("qzsim control on", 30s)) return;
    std::smatch m;
    const std::string out = process->out();
    if (std::regex_search(out, m, std::regex("listening on [0-9.]+:([0-9]+)"))) port = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("control on [0-9.]+:([0-9]+)"))) controlPort = std::stoi(m[1]);
  }

  // Sends one control command and returns the reply line.
  std::string control(const std::string& command) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(controlPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // The reply is read one byte at a time up to the first newline or until the peer closes, so it
    // excludes the newline; it stays empty if the connection is refused.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string line = command + "\n";
      [[maybe_unused]] auto n = ::send(fd, line.data(), line.size(), 0);
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    }
    ::close(fd);
    return reply;
  }
};

struct QuoteE2E : ::testing::Test {
  // The process id and test name in the path give each run and each test its own directory.
  fs::path dir = fs::temp_directory_path() / ("qz_qe2e_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path home = dir / "home";

  void SetUp() override {
    // Clears leftovers from an earlier run that used the same path before the home is made.
    fs::remove_all(dir);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A home whose server list names the given ports, logging in with a stored password.
  void writeHome(const std::vector<int>& ports, bool partners) {
    // The server list is indexed from 0, has CRLF line ends and is converted to GBK before
    // writing. For ports {5000, 5001} it holds 可选站数=2, Port0=5000 and Port1=5001.
    std::string ini = "[行情主站]\r\n可选站数=" + std::to_string(ports.size()) + "\r\n";
    for (size_t i = 0; i < ports.size(); ++i) {
      ini += "Name" + std::to_string(i) + "=模拟主站" + std::to_string(i + 1) + "\r\n";
      ini += "Address" + std::to_string(i) + "=127.0.0.1\r\nPort" + std::to_string(i) + "=" +
             std::to_string(ports[i]) + "\r\n";
    }
    // 当前站=0 starts on the first listed server; the failover test reads this key back to see the
    // change to 1.
    ini += "当前站=0\r\nUID=demo\r\nManualPwd=0\r\n";
    // One relation that pairs server 0 with server 1, written only when partners is true.
    if (partners) ini += "[SvrRelate]\r\nRelateCnt=1\r\n0=0 1\r\n";
    ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
    ASSERT_TRUE(writeStoredPassword(home / "Enter.dat", "demo"));
  }
  // Writes the script to a file and starts qzterm on this home with the offscreen Qt platform, so
  // no display is needed.
  std::unique_ptr<Subprocess> terminal(const std::string& script) {
    const fs::path p = dir / "script.txt";
    std::ofstream(p) << script;
    return std::make_unique<Subprocess>(kTerm, std::vector<std::string>{"--home", home.string(), "--script", p.string()},
                                        std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
  }
};

TEST_F(QuoteE2E, ConnectsLogsInAndReceivesStartupData) {
  Sim sim;
  ASSERT_GT(sim.port, 0) << sim.process->err();
  writeHome({sim.port}, false);
  auto term = terminal("wait-connected 30\nsleep 1500\ndump\nquit 0\n");
  ASSERT_EQ(term->wait(90s), 0) << term->err();
  // The status field and the connection line show that login and both start-up phases finished
  // before the dump.
  EXPECT_NE(term->out().find("frame status 59150 已连接"), std::string::npos) << term->out();
  EXPECT_NE(term->out().find("connection connected server 0 securities-init done futures-init done"),
            std::string::npos)
      << term->out();
  // The start-up data was cached for the next start.
  EXPECT_TRUE(fs::exists(home / "QianDuan0.dat"));
  EXPECT_TRUE(fs::exists(home / "QianDuan1.dat"));
}

TEST_F(QuoteE2E, ARefusedLoginShowsTheServersText) {
  Sim sim({"--refuse-logins=主站暂停服务"});
  ASSERT_GT(sim.port, 0) << sim.process->err();
  writeHome({sim.port}, false);
  // No wait-connected here, because the refused login never connects; the dump after 3 seconds
  // captures the modal, and Enter is pressed before quitting.
  auto term = terminal("sleep 3000\ndump\nkey Enter\nquit 0\n");
  ASSERT_EQ(term->wait(90s), 0) << term->err();
  EXPECT_NE(term->out().find("modal 连接主站: 主站暂停服务"), std::string::npos) << term->out();
}

TEST_F(QuoteE2E, WhenTheServerGoesThePartnerTakesOver) {
  Sim first;
  Sim second;
  ASSERT_GT(first.port, 0);
  ASSERT_GT(second.port, 0);
  writeHome({first.port, second.port}, true);
  // The second wait-connected holds the script until the partner connection is up, so the second
  // dump shows it.
  auto term = terminal("wait-connected 30\ndump\nsleep 4000\nwait-connected 30\ndump\nquit 0\n");
  // The first simulator is stopped only after the terminal reports server 0, so the test exercises
  // a real takeover and not a failed first connect.
  ASSERT_TRUE(term->waitForOutput("connection connected server 0", 60s)) << term->err();
  first.process->terminate();
  ASSERT_EQ(term->wait(90s), 0) << term->err();
  EXPECT_NE(term->out().find("connection connected server 1"), std::string::npos) << term->out();
  // The profile now records server 1 as current, so the next start uses the partner.
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getInt("行情主站", "当前站"), 1);
}

TEST_F(QuoteE2E, MalformedAndTruncatedFramesDoNotCrashTheTerminal) {
  Sim sim;
  ASSERT_GT(sim.port, 0);
  writeHome({sim.port}, false);
  // One wait-connected and dump for each connection: the first connection, then the reconnects
  // after the malformed frame and after the truncated frame.
  auto term = terminal("wait-connected 30\ndump\nsleep 3000\nwait-connected 30\ndump\nsleep 3000\nwait-connected 30\ndump\nquit 0\n");
  ASSERT_TRUE(term->waitForOutput("connection connected", 60s)) << term->err();
  // rfind with position 0 tests whether the reply starts with "ok".
  EXPECT_EQ(sim.control("malformed").rfind("ok", 0), 0u);
  // Gives the terminal time to drop and reconnect before the second break.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(sim.control("truncated").rfind("ok", 0), 0u);
  ASSERT_EQ(term->wait(90s), 0) << term->err();
  // Connected again after each break (the terminal reconnects by itself).
  size_t count = 0;
  // Each search starts one character past the previous hit, so every occurrence is counted once; 3
  // means one first connection plus one reconnect per break.
  for (size_t p = term->out().find("connection connected"); p != std::string::npos;
       p = term->out().find("connection connected", p + 1))
    ++count;
  EXPECT_EQ(count, 3u) << term->out();
}

TEST_F(QuoteE2E, AServerMessageIsShownAsPlainText) {
  Sim sim;
  ASSERT_GT(sim.port, 0);
  writeHome({sim.port}, false);
  auto term = terminal("wait-connected 30\nsleep 500\ndump\nsleep 2000\ndump\nquit 0\n");
  ASSERT_TRUE(term->waitForOutput("connection connected", 60s)) << term->err();
  EXPECT_EQ(sim.control("message 今晚<b>21:00</b>夜盘照常").rfind("ok", 0), 0u);
  ASSERT_EQ(term->wait(90s), 0) << term->err();
  // The tags appear verbatim in the window line, which shows the message was not read as markup.
  EXPECT_NE(term->out().find("window 主站消息: 今晚<b>21:00</b>夜盘照常 | [确 认]"), std::string::npos) << term->out();
}

}  // namespace
}  // namespace qz
