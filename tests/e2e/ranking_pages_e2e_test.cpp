// The ranking pages, the big-order detail page and the two-index page against a real simulator:
// each opens by its command, asks qzsim and shows what it answered. Screenshots of each page go
// to $QZ_E2E_SHOTS when it is set.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/scripted_terminal.h"

namespace qz {
namespace {

struct RankingPagesE2E : test::ScriptedTerminal {
  RankingPagesE2E() : ScriptedTerminal("qz_ranke2e_") {}
};
using test::dumps;
using test::lineStarting;

// How many drawn texts of a dump match `pattern`.
size_t countMatching(const test::Dump& dump, const std::regex& pattern) {
  size_t n = 0;
  for (const auto& line : dump) n += std::regex_search(line, pattern) ? 1 : 0;
  return n;
}

TEST_F(RankingPagesE2E, EachPageOpensAndShowsTheSimulatorsAnswer) {
  // A day well under way, so the indexes have a line and the big deals their times.
  auto sim = startSimulator({"replay", "20261214-1400"});
  const std::string out = runTerminal(
      "wait-connected 30\nsleep 3000\n"
      "command 36270\nsleep 1500\ndump\n" + shot("1-ranking.png") +
      "key Tab\nsleep 1500\ndump\n" +
      "key End\nsleep 1500\ndump\n" +
      "command 36276\nsleep 5000\ndump\n" + shot("2-nine.png") +
      "command 36264\nsleep 6000\ndump\n" + shot("3-big-orders.png") +
      "command 36247\nsleep 2500\ndump\n" + shot("4-two-index.png") + "quit 0\n");
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 6u) << out;

  // 1: the rise ranking of Shanghai A shares, a page of ranked rows with their prices.
  EXPECT_NE(lineStarting(all[0], "navigation pane 1/1 type 272 "), "") << out;
  EXPECT_EQ(lineStarting(all[0], "page "), "page 上证A股 今日涨幅排名") << out;
  EXPECT_EQ(countMatching(all[0], std::regex(" 上证A股 今日涨幅排名  第1-[0-9]+名 / [0-9]+$")), 1u) << out;
  // 2: Tab: the next category; 3: End: the next ranking letter.
  EXPECT_EQ(lineStarting(all[1], "page "), "page 上证B股 今日涨幅排名") << out;
  EXPECT_EQ(lineStarting(all[2], "page "), "page 上证B股 今日跌幅排名") << out;
  // 4: the nine rankings, each with its title and six names.
  EXPECT_EQ(lineStarting(all[3], "page "), "page 上证B股 综合排名") << out;
  for (const char* title : {"今日涨幅排名", "5分钟涨幅排名", "今日委比前六名", "今日跌幅排名", "5分钟跌幅排名",
                            "今日委比后六名", "今日震幅排名", "今日量比排名", "今日总金额排名"})
    EXPECT_EQ(countMatching(all[3], std::regex(std::string(" ") + title + "$")), 1u) << title << "\n" << out;
  EXPECT_GE(countMatching(all[3], std::regex(" [0-9]+\\.[0-9]+%$")), 9u * 3) << out;
  // 5: the big deals so far, each with its time, price and "+...B" / "-...S" volume.
  EXPECT_EQ(lineStarting(all[4], "page "), "page 主力大单成交明细") << out;
  EXPECT_GE(countMatching(all[4], std::regex(" [-+][0-9]+[BS]$")), 1u) << out;
  EXPECT_GE(countMatching(all[4], std::regex(" 14:0[0-9]$")), 1u) << out;
  // 6: both indexes with their line and volume panes and the time labels.
  EXPECT_EQ(lineStarting(all[5], "page "), "page 上证深证走势") << out;
  EXPECT_EQ(countMatching(all[5], std::regex(" \\[沪\\] ")), 1u) << out;
  EXPECT_EQ(countMatching(all[5], std::regex(" \\[深\\] ")), 1u) << out;
  EXPECT_EQ(countMatching(all[5], std::regex(" 15:00$")), 2u) << out;
  sim->terminate();
}

}  // namespace
}  // namespace qz
