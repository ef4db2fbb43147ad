// The drawing tools end to end: a segment drawn with the mouse on the day chart of a futures
// contract, gone on the week chart and back on the day chart, and still there after the terminal
// restarts. Screenshots go to $QZ_E2E_SHOTS when it is set.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/scripted_terminal.h"

namespace qz {
namespace {

struct DrawingE2E : test::ScriptedTerminal {
  DrawingE2E() : ScriptedTerminal("qz_drawe2e_") {}
};
using test::Dump;
using test::dumps;
using test::lineStarting;

std::vector<std::string> figureLines(const Dump& dump) {
  std::vector<std::string> out;
  for (const std::string& line : dump)
    if (line.starts_with("figure ")) out.push_back(line);
  return out;
}

// A figure line without the screen positions ("@X,Y"): what the files keep.
std::string storedPart(const std::string& line) { return std::regex_replace(line, std::regex("@-?[0-9]+,-?[0-9]+"), ""); }

TEST_F(DrawingE2E, ASegmentDrawnOnTheDayChartSurvivesARestartAndStaysOffTheWeekChart) {
  auto sim = startSimulator();
  const std::string open = "wait-connected 30\nsleep 4000\nkey Down\nkey Enter\nsleep 1500\n";
  const std::string first = runTerminal(open + "command 32921\ndrag 200 120 520 230\nsleep 200\ndump\n" + shot("draw-1-day.png") +
                                        "command 32990\nsleep 1500\ndump\n" + shot("draw-2-week.png") +
                                        "command 32989\nsleep 1500\ndump\n"
                                        "command 32926\ndrag 700 300 1000 80\nsleep 200\ndump\n" + shot("draw-4-golden.png") +
                                        "quit 0\n");
  const auto a = dumps(first);
  ASSERT_EQ(a.size(), 4u) << first;
  const std::string page = lineStarting(a[0], "page ");
  ASSERT_TRUE(page.ends_with(" 日线")) << first;
  const auto drawn = figureLines(a[0]);
  ASSERT_EQ(drawn.size(), 1u) << first;
  EXPECT_TRUE(drawn[0].starts_with("figure 0 0 32921 线段 shown ")) << drawn[0];
  EXPECT_NE(drawn[0].find("@200,"), std::string::npos) << "the first point where the press was\n" << drawn[0];
  EXPECT_EQ(lineStarting(a[0], "draw tool "), "draw tool 0 hidden 0 delete-all 0") << "the segment tool is done";
  // The week chart shows none of the day chart's figures.
  EXPECT_TRUE(lineStarting(a[1], "page ").ends_with(" 周线")) << first;
  EXPECT_TRUE(figureLines(a[1]).empty()) << first;
  EXPECT_EQ(figureLines(a[2]), drawn) << "back on the day chart\n" << first;
  // Golden-section levels: a second figure, its levels labelled at the left with their ratios.
  const auto both = figureLines(a[3]);
  ASSERT_EQ(both.size(), 2u) << first;
  EXPECT_TRUE(both[1].starts_with("figure 0 1 32926 黄金分割线 shown ")) << both[1];
  int ratioLabels = 0;
  for (const std::string& line : a[3])
    for (const char* ratio : {" 0.382", " 0.618", " 0.191", " 0.808", " 0.5"})
      if (std::regex_match(line, std::regex("^[0-9]+ [0-9]+ #[0-9A-F]{6} [0-9.]+" + std::string(ratio) + "$"))) ++ratioLabels;
  EXPECT_EQ(ratioLabels, 5) << first;

  // The terminal starts again on the same home: the same chart shows the same segment.
  const std::string second = runTerminal(open + "command 32989\nsleep 1500\ndump\n" + shot("draw-3-restarted.png") + "quit 0\n");
  const auto b = dumps(second);
  ASSERT_EQ(b.size(), 1u) << second;
  EXPECT_EQ(lineStarting(b[0], "page "), page) << second;
  const auto again = figureLines(b[0]);
  ASSERT_EQ(again.size(), 2u) << second;
  EXPECT_EQ(storedPart(again[0]), storedPart(drawn[0]));
  EXPECT_EQ(storedPart(again[1]), storedPart(both[1]));
  EXPECT_TRUE(std::filesystem::exists(home / "TechDraw.idx"));
  EXPECT_TRUE(std::filesystem::exists(home / "TechDraw.dat"));
}

}  // namespace
}  // namespace qz
