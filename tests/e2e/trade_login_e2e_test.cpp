// The terminal's trade login against a real qzsim: the script logs an account in through the
// broker front (statement confirmed, funds and positions queried), the simulator's control port
// drops the account's connection, and the account comes back by itself without a second
// statement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/broker_terminal.h"
#include "e2e/subprocess.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TradeLoginE2E : public BrokerTerminal {
 protected:
  TradeLoginE2E() : BrokerTerminal("qz_trade_e2e_") {}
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
  const std::string dropReply = control("broker-drop 8001");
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
