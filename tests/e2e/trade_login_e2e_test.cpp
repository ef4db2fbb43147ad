// The terminal's trade login against a real qzsim: the script logs an account in through the
// broker front (statement confirmed, funds and positions queried), the simulator's control port
// drops the account's connection, and the account comes back by itself without a second
// statement.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/scripted_terminal.h"
#include "e2e/subprocess.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string controlCommand(int port, const std::string& command) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string line = command + "\n";
    [[maybe_unused]] auto n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
  }
  ::close(fd);
  return reply;
}

class TradeLoginE2E : public ScriptedTerminal {
 protected:
  TradeLoginE2E() : ScriptedTerminal("qz_trade_e2e_") {}

  // qzsim with its broker front and control port; the home's quote server and TqTrade.ini point
  // at it.
  std::unique_ptr<Subprocess> startBroker() {
    auto sim = std::make_unique<Subprocess>(
        binary("qzsim"), std::vector<std::string>{"--port", "0", "--control-port", "0", "--trade-port", "0",
                                                  "--trade-journal", (dir / "journal").string(), "--clock",
                                                  "always-open", "--seed", "5"});
    EXPECT_TRUE(sim->waitForOutput("qzsim trade on", 30s)) << sim->err();
    EXPECT_TRUE(sim->waitForOutput("\n", 1s));
    const std::string out = sim->out();
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex("listening on [0-9.]+:([0-9]+)")));
    const std::string quotePort = m[1];
    EXPECT_TRUE(std::regex_search(out, m, std::regex("control on [0-9.]+:([0-9]+)")));
    controlPort = std::stoi(m[1]);
    EXPECT_TRUE(std::regex_search(out, m, std::regex("trade on [0-9.]+:([0-9]+)\n")));
    const std::string tradePort = m[1];
    const std::string ini = "[行情主站]\r\n可选站数=1\r\nName0=模拟主站\r\nAddress0=127.0.0.1\r\nPort0=" + quotePort +
                            "\r\n当前站=0\r\nUID=demo\r\nManualPwd=0\r\n";
    EXPECT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
    EXPECT_TRUE(writeStoredPassword(home / "Enter.dat", "demo"));
    // The shipped TqTrade.ini with its front moved to this simulator's trade port.
    const auto shipped = readWholeFile(fs::path(QZ_BIN_DIR) / "data" / "TqTrade.ini");
    EXPECT_TRUE(shipped.has_value());
    const std::string trade =
        std::regex_replace(shipped.value_or(""), std::regex("tcp://[0-9.]+:[0-9]+"), "tcp://127.0.0.1:" + tradePort);
    EXPECT_NE(trade.find("tcp://127.0.0.1:" + tradePort), std::string::npos) << "no front address in TqTrade.ini";
    EXPECT_TRUE(writeFileAtomic(home / "TqTrade.ini", trade));
    std::filesystem::create_directories(shots);
    return sim;
  }

  int controlPort = 0;
};

TEST_F(TradeLoginE2E, LogsInAndComesBackAfterTheBrokerDropsIt) {
  auto sim = startBroker();
  const fs::path script = dir / "script.txt";
  std::ofstream(script) << "wait-connected 30\n"
                           "trade-login 8001 e2e-Secret-7\n"
                           "wait-trade-logged-in 60\n"
                           "dump\n"
                        << "screenshot " << (shots / "trade-login.png").string() << "\n"
                        << "sleep 8000\n"
                           "dump\n"
                           "quit 0\n";
  Subprocess term(binary("qzterm"), {"--home", home.string(), "--script", script.string()},
                  {"QT_QPA_PLATFORM=offscreen"});
  // The simulator's log is read all along: a full pipe would stop it.
  const auto deadline = std::chrono::steady_clock::now() + 150s;
  // `dump` flushes what the terminal printed: its first dump shows the account logged in.
  while (!term.waitForOutput("trade account 8001", 50ms) && std::chrono::steady_clock::now() < deadline)
    sim->wait(50ms);
  ASSERT_NE(term.out().find("trade account 8001"), std::string::npos) << term.err() << term.out();
  const std::string dropReply = controlCommand(controlPort, "broker-drop 8001");
  EXPECT_EQ(dropReply, "ok 1") << sim->err();
  int status = -1;
  for (const auto end = std::chrono::steady_clock::now() + 90s;
       (status = term.wait(50ms)) == -1 && std::chrono::steady_clock::now() < end;)
    sim->wait(50ms);
  ASSERT_EQ(status, 0) << term.err();
  sim->terminate();
  const auto all = dumps(term.out());
  ASSERT_EQ(all.size(), 2u) << term.out();

  const Dump& first = all[0];
  EXPECT_NE(lineStarting(first, "trade account 8001 ").find("state 已登录"), std::string::npos) << term.out();
  EXPECT_NE(lineStarting(first, "trade account 8001 ").find("statements 1"), std::string::npos);
  EXPECT_EQ(lineStarting(first, "trade funds 8001 ").rfind("trade funds 8001 balance 1000000.00", 0), 0u) << term.out();
  EXPECT_NE(lineStarting(first, "trade log ").size(), 0u);
  bool loginLogged = false;
  for (const auto& line : first) loginLogged |= line.find("8001 交易登录成功") != std::string::npos;
  EXPECT_TRUE(loginLogged) << term.out();

  const Dump& second = all[1];
  bool dropped = false, back = false;
  for (const auto& line : second) {
    dropped |= line.find("8001 交易断线, 正在重连.....") != std::string::npos;
    back |= line.find("8001 交易登录（重连）成功") != std::string::npos;
  }
  EXPECT_TRUE(dropped) << term.out();
  EXPECT_TRUE(back) << term.out();
  EXPECT_NE(lineStarting(second, "trade account 8001 ").find("state 已登录"), std::string::npos) << term.out();
  // The reconnection asked for no statement again.
  EXPECT_NE(lineStarting(second, "trade account 8001 ").find("statements 1"), std::string::npos) << term.out();
  // The password is nowhere: not in the output, not in the message log.
  EXPECT_EQ(term.out().find("e2e-Secret-7"), std::string::npos);
  EXPECT_EQ(readWholeFile(home / "TqTrade2" / "TradeMsg.Log").value_or("").find("e2e-Secret-7"), std::string::npos);
}

TEST_F(TradeLoginE2E, TradeLoginIsRefusedBeforeTheQuoteLogin) {
  auto sim = startBroker();
  // No wait for the quote connection: the trade command refuses at once.
  const fs::path script = dir / "script.txt";
  std::ofstream(script) << "trade-login 8001 pw\nquit 0\n";
  Subprocess term(binary("qzterm"), {"--home", home.string(), "--script", script.string()},
                  {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(term.wait(60s), 1) << term.err();
  EXPECT_NE(term.err().find("trade login refused: 您必须先登录行情, 然后才能登录交易!"), std::string::npos) << term.err();
}

}  // namespace
}  // namespace qz::test
