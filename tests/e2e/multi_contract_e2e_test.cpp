// The multi-contract chart in the real terminal against a real qzsim: two rb months picked on a
// board as legs A and B, the chart opened from the menu, its ratio and, after F5, its spread; the
// screen saved with it and loaded by a new run of the terminal brings the spread chart back.
#include <cstring>
#include <ctime>

#include "e2e/scripted_terminal.h"
#include "platform/china_time.h"
#include "sim/market_universe.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;

// The simulator runs "always open" on today's date with seed 5 (ScriptedTerminal).
constexpr uint64_t kSeed = 5;

class MultiContractE2E : public ScriptedTerminal {
 protected:
  MultiContractE2E() : ScriptedTerminal("qz_multi_e2e_"), universe(kSeed, chinaDateNumber(std::time(nullptr))) {}
  const VarietyInfo& variety(const char* product) const {
    for (const VarietyInfo& v : universe.varieties())
      if (std::strcmp(v.def->product, product) == 0) return v;
    throw std::runtime_error(product);
  }
  MarketUniverse universe;
};

// The texts a dump's page drew.
std::vector<std::string> drawn(const Dump& dump) {
  std::vector<std::string> texts;
  const std::regex text("^-?[0-9]+ -?[0-9]+ #[0-9A-Fa-f]{6} (.*)$");
  std::smatch m;
  for (const std::string& line : dump)
    if (std::regex_match(line, m, text)) texts.push_back(m[1]);
  return texts;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(MultiContractE2E, ASpreadOfTwoRebarMonthsOpensFromTheMenuAndComesBackWithItsScreen) {
  auto sim = startSimulator();
  const VarietyInfo& rb = variety("rb");
  ASSERT_GE(rb.contracts.size(), 2u);
  const FuturesInfo& first = universe.futures()[rb.contracts[0]];
  const FuturesInfo& second = universe.futures()[rb.contracts[1]];
  const std::string screen = (dir / "spread.scr").string();
  // The user block "自选股" (37000) gets the two months; its rows pick the legs.
  const std::string out = runTerminal(
      "wait-connected 60\nsleep 2000\ncommand 37000\nsleep 1000\n"
      "type " + first.code + "\nsleep 500\nkey Enter\nsleep 1000\n"
      "type " + second.code + "\nsleep 500\nkey Enter\nsleep 1000\ndump\n"
      "key Up\nsleep 200\ncommand 34998\nkey Down\nsleep 200\ncommand 34999\n"
      "command 32997\nsleep 500\n" + shot("1-setup.png") + "key Enter\nsleep 2500\ndump\n" + shot("2-ratio.png") +
      "key F5\nsleep 500\ndump\n" + shot("3-spread.png") + "save-screen " + screen + "\nquit 0\n");
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 3u) << out;
  EXPECT_NE(lineStarting(all[1], "navigation pane 1/1 type 32869 "), "") << out;  // 0x8065
  const auto ratio = drawn(all[1]);
  EXPECT_TRUE(anyContains(ratio, " 套利分析 虚拟合约C为比价")) << out;
  EXPECT_TRUE(anyContains(ratio, "RATIO")) << out;
  EXPECT_TRUE(anyContains(ratio, "C.MA")) << out;
  const auto spread = drawn(all[2]);
  EXPECT_TRUE(anyContains(spread, " 套利分析 虚拟合约C为差价")) << out;
  // C's close (C.MA's first line) is the SPREAD pane's A.CLOSE - B.CLOSE of the aligned legs.
  std::vector<std::string> closes;
  for (const std::string& t : spread)
    if (t.starts_with("SPREAD:")) closes.push_back(t);
  ASSERT_EQ(closes.size(), 2u) << out;
  EXPECT_EQ(closes[0], closes[1]) << out;
  // A new run in the same home: the saved screen opens the chart with both legs and the spread.
  const std::string again = runTerminal("wait-connected 60\nsleep 2000\nload-screen " + screen +
                                        "\nsleep 2500\ndump\n" + shot("4-loaded.png") + "quit 0\n");
  const auto loaded = dumps(again);
  ASSERT_EQ(loaded.size(), 1u) << again;
  EXPECT_NE(lineStarting(loaded[0], "navigation pane 1/1 type 32869 "), "") << again;
  const auto back = drawn(loaded[0]);
  EXPECT_TRUE(anyContains(back, " 套利分析 虚拟合约C为差价")) << again;
  std::vector<std::string> closesBack;
  for (const std::string& t : back)
    if (t.starts_with("SPREAD:")) closesBack.push_back(t);
  EXPECT_EQ(closesBack.size(), 2u) << "the legs asked again and paired: " << again;
  for (const char* name : {"1-setup.png", "2-ratio.png", "3-spread.png", "4-loaded.png"})
    EXPECT_TRUE(std::filesystem::exists(shots / name)) << name;
}

}  // namespace
}  // namespace qz::test
