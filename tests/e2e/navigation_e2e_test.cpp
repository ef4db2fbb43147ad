// Navigation against a real simulator: on the start-screen board the user pages down the list,
// types the start of a futures code, picks the first match with Enter and lands on the contract's
// chart page; Page Down steps to the board's next instrument; Esc comes back to the board on the
// same rows. Screenshots of each step go to $QZ_E2E_SHOTS when it is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/scripted_terminal.h"

namespace qz {
namespace {


struct NavigationE2E : test::ScriptedTerminal {
  NavigationE2E() : ScriptedTerminal("qz_nave2e_") {}
};
using test::dumps;
using test::lineStarting;
using test::Dump;

// The text of the first drawn text line matching `pattern` (group 1), or empty.
std::string firstMatch(const std::vector<std::string>& dump, const std::regex& pattern) {
  std::smatch m;
  for (const auto& line : dump)
    if (std::regex_search(line, m, pattern)) return m[1];
  return {};
}

TEST_F(NavigationE2E, TypeACodeOpenItsChartStepThroughTheBoardAndGoBackToTheSameRows) {
  auto sim = startSimulator();
  const std::string out = runTerminal(
      "wait-connected 30\nsleep 4000\n"
      "key PgDn\nkey Down\nkey Down\nkey Down\nsleep 500\ndump\n" + shot("1-board.png") +
      "type rb2\nsleep 300\ndump\n" + shot("2-finder.png") +
      "key Enter\nsleep 1000\ndump\n" + shot("3-chart.png") +
      "key PgDn\nsleep 500\ndump\n" + shot("4-next.png") +
      "key Esc\nsleep 2000\ndump\n" + shot("5-back.png") + "quit 0\n");
  std::smatch m;
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 5u) << out;

  // 1: the start-screen board on its second page, the fourth row of it selected.
  EXPECT_NE(lineStarting(all[0], "navigation pane 1/1 type 114 "), "") << out;
  const std::string boardRows = lineStarting(all[0], "board first ");
  ASSERT_TRUE(std::regex_match(boardRows, m, std::regex("board first ([0-9]+) selected ([0-9]+)"))) << out;
  EXPECT_GT(std::stoi(m[1]), 0) << out;
  EXPECT_EQ(std::stoi(m[2]), std::stoi(m[1]) + 3) << out;

  // 2: the finder lists the rb contracts by their exchange ids, earliest first, with their names.
  EXPECT_EQ(lineStarting(all[1], "finder "), "finder rb2") << out;
  std::string contract, contractName;
  for (const auto& line : all[1]) {
    std::smatch f;
    if (std::regex_search(line, f, std::regex("#[0-9A-Fa-f]{6} (rb2[0-9]{3})  (\\S+)"))) {
      contract = f[1];
      contractName = f[2];
      break;
    }
  }
  ASSERT_FALSE(contract.empty()) << out;

  // 3: Enter opened the futures K-line chart page of that contract.
  EXPECT_NE(lineStarting(all[2], "navigation pane 1/1 type 32867 history 1 "), "") << out;
  const std::string chartLine = lineStarting(all[2], "page ");
  EXPECT_EQ(chartLine, "page " + contractName + " 日线") << out;
  EXPECT_EQ(lineStarting(all[2], "finder "), "") << out;

  // 4: Page Down shows another instrument of the board on the same kind of page.
  const std::string nextLine = lineStarting(all[3], "page ");
  EXPECT_TRUE(nextLine.ends_with(" 日线")) << out;
  EXPECT_NE(nextLine, chartLine) << out;
  EXPECT_NE(lineStarting(all[3], "navigation pane 1/1 type 32867 "), "") << out;

  // 5: Esc: the board again, on the rows it was left at.
  EXPECT_NE(lineStarting(all[4], "navigation pane 1/1 type 114 history 0 "), "") << out;
  EXPECT_EQ(lineStarting(all[4], "board first "), boardRows) << out;
  EXPECT_NE(out.find("page 期货主力合约"), std::string::npos) << out;

  for (const char* shot : {"1-board.png", "3-chart.png", "5-back.png"}) {
    std::ifstream png(shots / shot, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << shot;
  }
}

TEST_F(NavigationE2E, ALinkedChartBesideTheBoardFollowsItsSelection) {
  auto sim = startSimulator();
  // A second pane: typed code on its empty page gives the one-row board, Enter its chart. Back in
  // the board's pane with linking on, Enter sends the selected row to the chart; F11 then shows
  // the board alone.
  const std::string out = runTerminal(
      "wait-connected 30\nsleep 4000\n"
      "command 36330\ntype rb2\nkey Enter\nsleep 500\nkey Enter\nsleep 500\ndump\n"
      "click 100 100\ncommand 36251\nkey Down\nkey Down\nkey Enter\nsleep 1000\ndump\n" +
      shot("6-linked.png") + "click 900 300\nsleep 300\ndump\nclick 100 100\nkey F11\nsleep 300\ndump\n" +
      shot("7-maximised.png") + "quit 0\n");
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 4u) << out;
  const std::regex chartPage("^page (\\S+) 日线$");

  EXPECT_NE(lineStarting(all[0], "navigation pane 2/2 type 32867 "), "") << out;
  const std::string before = firstMatch(all[0], chartPage);
  EXPECT_TRUE(before.starts_with("螺纹")) << out;

  // The board stays active while the chart beside it takes the board's selected contract.
  EXPECT_TRUE(lineStarting(all[1], "navigation pane 1/2 type 114 ").ends_with(" linking on")) << out;
  EXPECT_NE(lineStarting(all[2], "navigation pane 2/2 type 32867 "), "") << out;
  const std::string chartName = firstMatch(all[2], chartPage);
  ASSERT_FALSE(chartName.empty()) << out;
  EXPECT_NE(chartName, before) << out;
  size_t onBoard = 0;
  for (const auto& line : all[1])
    if (line.ends_with(" " + chartName)) ++onBoard;
  EXPECT_EQ(onBoard, 1u) << out;

  // Maximised: the board takes the whole width (its columns reach beyond the half).
  EXPECT_NE(lineStarting(all[3], "navigation pane 1/2 type 114 "), "") << out;
  int widest = 0;
  for (const auto& line : all[3]) {
    std::smatch t;
    if (std::regex_match(line, t, std::regex("^([0-9]+) 8 #[0-9A-Fa-f]{6} .*"))) widest = std::max(widest, std::stoi(t[1]));
  }
  EXPECT_GT(widest, 700) << out;
}

}  // namespace
}  // namespace qz
