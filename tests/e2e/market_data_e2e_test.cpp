// The terminal against a real simulator: both code tables arrive, the subscription goes out, and
// the index bar of the status bar moves with the pushed quotes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/subprocess.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/stored_password.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Subprocess;

struct MarketE2E : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("qz_me2e_" + std::to_string(::getpid()));
  fs::path home = dir / "home";

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(dir); }
};

// The lines of a pane ("frame status ID TEXT") in the order the dumps printed them.
std::vector<std::string> paneTexts(const std::string& out, int pane) {
  std::vector<std::string> texts;
  std::istringstream in(out);
  const std::string prefix = "frame status " + std::to_string(pane) + " ";
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) texts.push_back(line.substr(prefix.size()));
  return texts;
}

TEST_F(MarketE2E, BuildsBothTablesSubscribesAndTheIndexBarMoves) {
  auto sim = std::make_unique<Subprocess>(test::binary("qzsim"), std::vector<std::string>{
                                                                      "--port", "0", "--control-port", "0", "--clock",
                                                                      "always-open", "--seed", "7"});
  ASSERT_TRUE(sim->waitForOutput("qzsim control on", 30s)) << sim->err();
  std::smatch m;
  const std::string simOut = sim->out();
  ASSERT_TRUE(std::regex_search(simOut, m, std::regex("listening on [0-9.]+:([0-9]+)"))) << simOut;
  const int port = std::stoi(m[1]);

  const std::string ini = "[行情主站]\r\n可选站数=1\r\nName0=模拟主站\r\nAddress0=127.0.0.1\r\nPort0=" +
                          std::to_string(port) + "\r\n当前站=0\r\nUID=demo\r\nManualPwd=0\r\n";
  ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
  ASSERT_TRUE(writeStoredPassword(home / "Enter.dat", "demo"));
  // The shipped index bar: 上证指数, 深证成指 and the rb main series.
  const fs::path script = dir / "script.txt";
  std::ofstream(script) << "wait-connected 30\nsleep 4000\ndump\nsleep 4000\ndump\nquit 0\n";
  Subprocess term(test::binary("qzterm"), {"--home", home.string(), "--script", script.string()},
                  {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(term.wait(90s), 0) << term.err();
  const std::string out = term.out();

  ASSERT_TRUE(std::regex_search(out, m, std::regex("market securities ([0-9]+) futures ([0-9]+) generation ([0-9]+)")))
      << out;
  EXPECT_GT(std::stoi(m[1]), 0) << out;
  EXPECT_GT(std::stoi(m[2]), 0) << out;
  EXPECT_TRUE(fs::exists(home / "QianDuan0.dat"));
  EXPECT_TRUE(fs::exists(home / "QianDuan1.dat"));

  // The first pane names 上证指数 with its values, and some pane changed between the dumps.
  const auto first = paneTexts(out, 59146);
  ASSERT_EQ(first.size(), 2u) << out;
  EXPECT_TRUE(first[0].starts_with("上证指数;")) << first[0];
  bool moved = false;
  for (int pane = 59146; pane <= 59148; ++pane) {
    const auto texts = paneTexts(out, pane);
    ASSERT_EQ(texts.size(), 2u) << out;
    moved = moved || texts[0] != texts[1];
  }
  EXPECT_TRUE(moved) << out;
}

}  // namespace
}  // namespace qz
