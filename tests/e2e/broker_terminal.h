#pragma once
// A headless qzterm against qzsim with its broker front: the simulator runs with a control port,
// a trade port and a journal in the test's folder; the terminal home's quote server and
// TqTrade.ini point at it. controlCommand talks to the control port (one line, one reply).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/scripted_terminal.h"
#include "e2e/subprocess.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz::test {

// One control command of the simulator; its reply line without the newline (empty on failure).
inline std::string controlCommand(int port, const std::string& command) {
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

class BrokerTerminal : public ScriptedTerminal {
 protected:
  explicit BrokerTerminal(const std::string& prefix) : ScriptedTerminal(prefix) {}

  // qzsim with its broker front and control port, with `extra` options (fault switches); the
  // home's quote server and TqTrade.ini point at it.
  std::unique_ptr<Subprocess> startBroker(const std::vector<std::string>& extra = {}) {
    using namespace std::chrono_literals;
    std::vector<std::string> args{"--port", "0", "--control-port", "0", "--trade-port", "0",
                                  "--trade-journal", (dir / "journal").string(), "--clock", "always-open", "--seed", "5"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<Subprocess>(binary("qzsim"), args);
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
    const auto shipped = readWholeFile(std::filesystem::path(QZ_BIN_DIR) / "data" / "TqTrade.ini");
    EXPECT_TRUE(shipped.has_value());
    const std::string trade =
        std::regex_replace(shipped.value_or(""), std::regex("tcp://[0-9.]+:[0-9]+"), "tcp://127.0.0.1:" + tradePort);
    EXPECT_NE(trade.find("tcp://127.0.0.1:" + tradePort), std::string::npos) << "no front address in TqTrade.ini";
    EXPECT_TRUE(writeFileAtomic(home / "TqTrade.ini", trade));
    std::filesystem::create_directories(shots);
    return sim;
  }

  std::string control(const std::string& command) const { return controlCommand(controlPort, command); }

  int controlPort = 0;
};

}  // namespace qz::test
