// Panes and screen files against a real simulator: the user splits the window into four panes (the
// start board, a contract's chart, its minute chart below, and a market page below that), saves
// the screen, starts the terminal again and loads it: the same pages in the same places.
// Screenshots go to $QZ_E2E_SHOTS when it is set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e/scripted_terminal.h"

namespace qz {
namespace {

struct PaneLayoutE2E : test::ScriptedTerminal {
  PaneLayoutE2E() : ScriptedTerminal("qz_panese2e_") {}
};
using test::Dump;
using test::dumps;
using test::lineStarting;

std::vector<std::string> paneLines(const Dump& dump) {
  std::vector<std::string> out;
  for (const auto& line : dump)
    if (line.starts_with("pane ") || line.starts_with("panes ")) out.push_back(line);
  return out;
}

TEST_F(PaneLayoutE2E, FourPanesSavedComeBackAfterARestart) {
  auto sim = startSimulator();
  const std::string screen = (dir / "four.scr").string();
  // Pane 2: a contract's chart beside the board; pane 3 below it: the minute chart ("分时走势"
  // on a chart); pane 4 below that: the two-market page.
  const std::string first = runTerminal(
      "wait-connected 30\nsleep 4000\n"
      "command 36330\ntype rb2\nkey Enter\nsleep 500\nkey Enter\nsleep 1000\n"
      "command 36331\ntype rb2\nkey Enter\nsleep 500\nkey Enter\nsleep 500\ncommand 32978\nsleep 1000\n"
      "command 36331\ncommand 36247\nsleep 1500\ndump\n" +
      shot("1-four-panes.png") + "save-screen " + screen + "\nquit 0\n");
  const auto before = dumps(first);
  ASSERT_EQ(before.size(), 1u) << first;
  const std::vector<std::string> panes = paneLines(before[0]);
  ASSERT_EQ(panes.size(), 5u) << first;
  EXPECT_EQ(panes[0], "panes C(1,R(2,3,4))") << first;
  const std::regex pane("pane ([0-9]) type ([0-9]+) rect ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) font 0 page (.+)");
  std::vector<std::string> types;
  for (size_t i = 1; i < panes.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(panes[i], m, pane)) << panes[i];
    types.push_back(m[2]);
  }
  EXPECT_EQ(types[0], "114") << first;    // the start board
  EXPECT_EQ(types[1], "32867") << first;  // the futures K-line chart
  EXPECT_EQ(types[2], "96") << first;     // the minute chart
  EXPECT_EQ(types[3], "47") << first;     // the two-market page
  EXPECT_TRUE(std::filesystem::exists(screen));

  // A new run of the terminal in the same home: the start board, then the saved screen.
  const std::string second = runTerminal("wait-connected 30\nsleep 4000\nload-screen " + screen +
                                         "\nsleep 2000\ndump\n" + shot("2-loaded.png") + "quit 0\n");
  const auto after = dumps(second);
  ASSERT_EQ(after.size(), 1u) << second;
  EXPECT_EQ(paneLines(after[0]), panes) << second;
  EXPECT_NE(lineStarting(after[0], "navigation pane 1/4 type 114 "), "") << second;

  for (const char* name : {"1-four-panes.png", "2-loaded.png"}) {
    std::ifstream png(shots / name, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << name;
  }
}

}  // namespace
}  // namespace qz
