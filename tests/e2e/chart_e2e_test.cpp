// The technical chart against a real simulator: the day chart of a futures contract opened from the
// start-screen board, the 5-minute period chosen from the menu, zoom, the cursor and its data box,
// another indicator put into the lower pane, and the chart beside the board still painted while
// the board is the active pane. Screenshots go to $QZ_E2E_SHOTS when it is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "e2e/scripted_terminal.h"

namespace qz {
namespace {


struct ChartE2E : test::ScriptedTerminal {
  ChartE2E() : ScriptedTerminal("qz_charte2e_") {}
};
using test::dumps;
using test::lineStarting;
using test::Dump;

// A drawn text: "X Y #RRGGBB TEXT".
struct Drawn {
  int x = 0, y = 0;
  std::string text;
};

std::vector<Drawn> drawnTexts(const Dump& dump) {
  std::vector<Drawn> out;
  const std::regex pattern("^([0-9]+) ([0-9]+) #[0-9A-Fa-f]{6} (.*)$");
  for (const auto& line : dump) {
    std::smatch m;
    if (std::regex_match(line, m, pattern)) out.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3]});
  }
  return out;
}

std::optional<Drawn> findDrawn(const Dump& dump, const std::string& text, int minX = 0) {
  for (const Drawn& d : drawnTexts(dump))
    if (d.text == text && d.x >= minX) return d;
  return std::nullopt;
}

// The leftmost label of the time axis (the lowest row of texts).
std::string firstTimeLabel(const Dump& dump) {
  const auto texts = drawnTexts(dump);
  int bottom = -1;
  for (const Drawn& d : texts) bottom = std::max(bottom, d.y);
  const Drawn* first = nullptr;
  for (const Drawn& d : texts)
    if (d.y == bottom && (!first || d.x < first->x)) first = &d;
  return first ? first->text : std::string();
}

// The cursor's time in the data box: the text drawn right after "时间".
std::string cursorTime(const Dump& dump) {
  const auto texts = drawnTexts(dump);
  for (size_t i = 0; i + 1 < texts.size(); ++i)
    if (texts[i].text == "时间") return texts[i + 1].text;
  return {};
}

TEST_F(ChartE2E, DayChartFromTheBoardFiveMinutesZoomCursorIndicatorAndBesideTheBoard) {
  auto sim = startSimulator();
  const std::string out = runTerminal(
      "wait-connected 30\nsleep 4000\n"
      "key Down\nkey Enter\nsleep 1500\ndump\n" + shot("1-day.png") +
      "command 32984\nsleep 1500\ndump\n" + shot("2-5min.png") +
      "key Up\nsleep 200\ndump\n"
      "key Insert\nsleep 200\ndump\n"
      "key Left\nsleep 200\ndump\n"
      "click 100 650\ncommand 33018\nsleep 300\ndump\n" + shot("3-rsi.png") +
      "key Esc\nkey Esc\nsleep 1000\ncommand 36330\ntype rb2\nkey Enter\nsleep 500\nkey Enter\nsleep 1500\nclick 100 100\nsleep 500\n"
      "dump\n" +
      shot("4-beside.png") + "quit 0\n");
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 7u) << out;

  // 1: Enter on the board's row opened the contract's day chart with the futures default panes.
  EXPECT_NE(lineStarting(all[0], "navigation pane 1/1 type 32867 "), "") << out;
  std::smatch m;
  const std::string page = lineStarting(all[0], "page ");
  ASSERT_TRUE(std::regex_match(page, m, std::regex("page (\\S+) 日线"))) << out;
  const std::string name = m[1];
  bool titled = false;
  for (const Drawn& d : drawnTexts(all[0])) titled = titled || (d.text.starts_with(name + " ") && d.text.ends_with("日线"));
  EXPECT_TRUE(titled) << out;
  for (const char* indicator : {"MA(5,10,20,60)", "VOL(5,10)", "MACD(12,26,9)"})
    EXPECT_TRUE(findDrawn(all[0], indicator)) << indicator << "\n" << out;
  // The click of step 6 lands in the MACD pane, above the time axis.
  const auto macdTitle = findDrawn(all[0], "MACD(12,26,9)");
  ASSERT_TRUE(macdTitle);
  ASSERT_LT(macdTitle->y, 650);

  // 2: the period command: the same contract in 5-minute bars; the analysis period follows.
  EXPECT_EQ(lineStarting(all[1], "page "), "page " + name + " 5分钟") << out;
  EXPECT_NE(lineStarting(all[1], "navigation pane 1/1 type 32867 history 1 period 7 "), "") << out;
  EXPECT_TRUE(findDrawn(all[1], "MACD(12,26,9)")) << out;
  EXPECT_EQ(cursorTime(all[1]), "") << "no cursor yet";

  // 3: Up zooms in: fewer bars, so the window starts later.
  const std::string before = firstTimeLabel(all[1]), after = firstTimeLabel(all[2]);
  EXPECT_FALSE(before.empty()) << out;
  EXPECT_NE(after, before) << out;

  // 4, 5: Insert shows the cursor's data box; Left moves the cursor to the bar before.
  const std::string atInsert = cursorTime(all[3]);
  EXPECT_TRUE(std::regex_match(atInsert, std::regex("[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}"))) << out;
  const std::string afterLeft = cursorTime(all[4]);
  EXPECT_TRUE(std::regex_match(afterLeft, std::regex("[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}"))) << out;
  EXPECT_NE(afterLeft, atInsert) << out;

  // 6: the lower pane chosen by the click takes RSI in place of MACD; the others stay.
  EXPECT_TRUE(findDrawn(all[5], "RSI(6,12,24)")) << out;
  EXPECT_FALSE(findDrawn(all[5], "MACD(12,26,9)")) << out;
  EXPECT_TRUE(findDrawn(all[5], "VOL(5,10)")) << out;
  EXPECT_TRUE(findDrawn(all[5], "MA(5,10,20,60)")) << out;

  // 7: back on the board (Esc hides the cursor, the next one goes back), a chart of an rb contract in a second pane; with the board's
  // pane active the chart beside it is still in the painted page.
  EXPECT_NE(lineStarting(all[6], "navigation pane 1/2 type 114 "), "") << out;
  EXPECT_TRUE(findDrawn(all[6], "VOL(5,10)", 640)) << out;
  EXPECT_TRUE(findDrawn(all[6], "MACD(12,26,9)", 640)) << out;
  bool besideTitled = false;
  for (const Drawn& d : drawnTexts(all[6])) besideTitled = besideTitled || (d.x >= 640 && d.text.find(" rb2") != std::string::npos);
  EXPECT_TRUE(besideTitled) << out;

  for (const char* name : {"1-day.png", "2-5min.png", "3-rsi.png", "4-beside.png"}) {
    std::ifstream png(shots / name, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << name;
  }
}


// The texts of the deal panel: everything drawn right of its "时间" header.
std::vector<std::string> panelTexts(const Dump& dump) {
  int left = -1;
  for (const Drawn& d : drawnTexts(dump))
    if (d.text == "时间" && d.x > 600) left = d.x;
  std::vector<std::string> out;
  if (left < 0) return out;
  for (const Drawn& d : drawnTexts(dump))
    if (d.x >= left) out.push_back(d.text);
  return out;
}

TEST_F(ChartE2E, F5OnTheChartGivesTheMinuteChartWithItsDealPanelFollowingTrades) {
  auto sim = startSimulator();
  const std::string out = runTerminal("wait-connected 30\nsleep 4000\nkey Down\nkey Enter\nsleep 1500\nkey F5\nsleep 3000\n"
                                      "dump\n" + shot("5-minute.png") + "sleep 4000\ndump\n" + shot("6-minute-later.png") +
                                      "quit 0\n");
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 2u) << out;
  EXPECT_NE(lineStarting(all[0], "navigation pane 1/1 type 96 "), "") << out;
  EXPECT_TRUE(std::regex_match(lineStarting(all[0], "page "), std::regex("page \\S+ 分时图"))) << out;
  bool priceTitle = false, volumeTitle = false;
  for (const Drawn& d : drawnTexts(all[0])) {
    priceTitle = priceTitle || d.text.starts_with("FenShiTu");
    volumeTitle = volumeTitle || d.text.starts_with("VOLFS");
  }
  EXPECT_TRUE(priceTitle) << out;
  EXPECT_TRUE(volumeTitle) << out;
  EXPECT_TRUE(findDrawn(all[0], "MACD(12,26,9)")) << out;
  // The deal panel: its header and rows of "HH:MM" deals, and new trades between the two dumps.
  const auto first = panelTexts(all[0]), later = panelTexts(all[1]);
  ASSERT_GT(first.size(), 4u) << out;
  int times = 0;
  for (const std::string& t : first) times += std::regex_match(t, std::regex("[0-9]{2}:[0-9]{2}")) ? 1 : 0;
  EXPECT_GT(times, 1) << out;
  EXPECT_NE(first, later) << "the panel follows the pushed trades\n" << out;
}

}  // namespace
}  // namespace qz
