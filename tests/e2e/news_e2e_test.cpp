// The financial news against a real simulator: the list of every title fills from the catch-up,
// new titles arrive on top while the terminal runs, Enter opens the selected title's text, and
// closing keeps the titles in news.dat and the highest sequence number in the profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "e2e/scripted_terminal.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

class NewsE2E : public test::ScriptedTerminal {
 protected:
  NewsE2E() : ScriptedTerminal("qz_news_e2e_") {}
};

// The texts the page drew after its header row, in drawing order (time, title, time, title ...).
std::vector<std::string> rowTexts(const test::Dump& dump) {
  static const std::regex text("^-?[0-9]+ (-?[0-9]+) #[0-9A-Fa-f]{6} (.*)$");
  std::vector<std::string> out;
  for (const std::string& line : dump) {
    std::smatch m;
    if (std::regex_match(line, m, text) && std::stoi(m[1]) > 10) out.push_back(m[2]);
  }
  return out;
}

uint64_t newestOf(const test::Dump& dump) {
  std::smatch m;
  const std::string line = test::lineStarting(dump, "news titles");
  if (!std::regex_search(line, m, std::regex("newest ([0-9]+)"))) return 0;
  return std::stoull(m[1]);
}

TEST_F(NewsE2E, TitlesArriveWhileTheTerminalRunsAndEnterOpensTheText) {
  auto sim = startSimulator();
  // 33999: every title. Titles come every 3 to 7 seconds of the simulator's clock.
  const std::string out = runTerminal("wait-connected 30\nsleep 1500\ncommand 33999\nsleep 500\ndump\n" +
                                      shot("news-list.png") + "sleep 8000\ndump\nkey Enter\nsleep 1500\ndump\n" +
                                      shot("news-text.png") + "quit 0\n");
  const auto all = test::dumps(out);
  ASSERT_EQ(all.size(), 3u) << out;
  EXPECT_EQ(test::lineStarting(all[0], "page "), "page 全部财经信息");
  const uint64_t first = newestOf(all[0]);
  EXPECT_GE(first, 600u) << "the catch-up brought the titles before the start";
  EXPECT_GT(newestOf(all[1]), first) << "new titles while the terminal runs";

  const auto before = rowTexts(all[0]);
  const auto after = rowTexts(all[1]);
  ASSERT_GE(before.size(), 20u) << out;
  ASSERT_GE(after.size(), 20u);
  EXPECT_TRUE(std::regex_match(before[0], std::regex("[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"))) << before[0];
  // The rows shown before moved down by the titles that came (a time and a title per row).
  bool shifted = false;
  for (size_t k = 1; k <= 5 && !shifted; ++k)
    shifted = std::equal(before.begin(), before.begin() + 10, after.begin() + static_cast<std::ptrdiff_t>(2 * k));
  EXPECT_TRUE(shifted) << "new titles come in on top";
  // The news line of the status bar shows the newest title of every category.
  EXPECT_EQ(test::lineStarting(all[1], "frame status 59140"), "frame status 59140 " + after[1]);

  // Enter opens the selected title. (Window lines come
  // before the frame's lines of their dump.)
  std::string window;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("window 财经信息: ")) window = line;
  ASSERT_FALSE(window.empty()) << out;
  const std::string prefix = "window 财经信息: ";
  const std::string title = window.substr(prefix.size(), window.find(" | ") - prefix.size());
  // The list selected its newest title when it opened; a title or two may have come in on top of
  // it before the first dump.
  bool amongTheNewest = false;
  for (size_t row = 0; row < 4; ++row) amongTheNewest = amongTheNewest || before[2 * row + 1] == title;
  EXPECT_TRUE(amongTheNewest) << title;
  EXPECT_NE(window.find("讯 " + title + "。"), std::string::npos) << "the text names its title";
  EXPECT_NE(window.find("投资建议"), std::string::npos) << "the whole text, unscrambled";

  ProfileFile profile;
  ASSERT_TRUE(profile.load(home / "qzterm.ini"));
  EXPECT_GE(std::stoull(profile.getString("System", "NewsNum", "0")), newestOf(all[2]));
  const auto size = std::filesystem::file_size(home / "news.dat");
  EXPECT_EQ(size % 103, 0u);
  EXPECT_GE(size / 103, first);
}

}  // namespace
}  // namespace qz
