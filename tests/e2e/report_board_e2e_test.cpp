// The quote board against a real simulator: the start screen opens the futures main-contract
// board, its rows fill from the answers to its row request and follow the pushes, and an
// exchange board sorted by the server shows the ranked rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <algorithm>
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

struct BoardE2E : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("qz_be2e_" + std::to_string(::getpid()));
  fs::path home = dir / "home";

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(dir); }
};

// The texts each dump drew on its page, one set per dump.
std::vector<std::vector<std::string>> pageTexts(const std::string& out) {
  std::vector<std::vector<std::string>> dumps;
  std::istringstream in(out);
  static const std::regex text("^-?[0-9]+ -?[0-9]+ #[0-9A-Fa-f]{6} (.*)$");
  bool inPage = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("frame caption")) inPage = false;
    if (line.starts_with("page ")) {
      dumps.emplace_back();
      inPage = true;
      continue;
    }
    std::smatch m;
    if (inPage && std::regex_match(line, m, text)) dumps.back().push_back(m[1]);
  }
  return dumps;
}

size_t numberCount(const std::vector<std::string>& texts) {
  static const std::regex number("^[↑↓]?-?[0-9]+(\\.[0-9]+)?$");
  size_t n = 0;
  for (const auto& t : texts) n += std::regex_match(t, number) ? 1 : 0;
  return n;
}

TEST_F(BoardE2E, StartScreenBoardFillsAndFollowsPushes) {
  auto sim = std::make_unique<Subprocess>(test::binary("qzsim"), std::vector<std::string>{
                                                                      "--port", "0", "--clock", "always-open", "--seed", "3"});
  ASSERT_TRUE(sim->waitForOutput("qzsim listening on", 30s)) << sim->err();
  std::smatch m;
  const std::string simOut = sim->out();
  ASSERT_TRUE(std::regex_search(simOut, m, std::regex("listening on [0-9.]+:([0-9]+)"))) << simOut;
  const std::string ini = "[行情主站]\r\n可选站数=1\r\nName0=模拟主站\r\nAddress0=127.0.0.1\r\nPort0=" +
                          std::string(m[1]) + "\r\n当前站=0\r\nUID=demo\r\nManualPwd=0\r\n";
  ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
  ASSERT_TRUE(writeStoredPassword(home / "Enter.dat", "demo"));
  const fs::path script = dir / "script.txt";
  // 36101: the Shanghai futures exchange board; a click on the header of 涨幅% opens its menu,
  // whose first entry "排序↓" ranks the board.
  std::ofstream(script) << "wait-connected 30\nsleep 4000\ndump\nsleep 3000\ndump\n"
                           "command 36101\nsleep 2000\nclick 370 12\nsleep 500\nkey Down\nkey Enter\n"
                           "sleep 3000\ndump\nquit 0\n";
  Subprocess term(test::binary("qzterm"), {"--home", home.string(), "--script", script.string()},
                  {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(term.wait(120s), 0) << term.err();
  const std::string out = term.out();
  EXPECT_NE(out.find("page 期货主力合约"), std::string::npos) << out;
  const auto dumps = pageTexts(out);
  ASSERT_EQ(dumps.size(), 3u) << out;
  // Rows filled: many number cells (prices, volumes) rather than " －" placeholders.
  EXPECT_GT(numberCount(dumps[0]), 100u) << out;
  // And they follow the pushes: the cells differ between the two dumps.
  EXPECT_NE(dumps[0], dumps[1]);
  EXPECT_NE(out.find("page 上期所"), std::string::npos) << out;
  EXPECT_GT(numberCount(dumps[2]), 50u) << out;
  // The header click ranked the board by change ratio, descending.
  EXPECT_NE(std::find(dumps[2].begin(), dumps[2].end(), "涨幅%↓"), dumps[2].end()) << out;
}

}  // namespace
}  // namespace qz
