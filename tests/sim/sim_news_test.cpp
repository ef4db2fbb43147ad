// The simulator's news: the same seed gives the same titles and texts, titles appear every few
// seconds of simulated time, the catch-up and supplement answers keep to their bounds, texts come
// scrambled so that the terminal's unscrambling gives the Chinese text back; over the wire, live
// titles go only to clients that asked for the news they missed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "quote/news_cipher.h"
#include "sim/sim_news.h"

namespace qz {
namespace {

// Every market here starts at the same instant, 09:30 China time, so titles and their timestamps
// depend only on the seed and on how far each test advances the clock.
const int64_t kStart = fromChinaTime(2026, 12, 14, 9, 30);

// The wire title is a fixed-width field. The function takes its text up to the first NUL or the
// field width, trims trailing padding spaces, and runs the same scramble call keyed by sequence
// and category. That call unscrambles the text, so the result can be compared with plainTitle.
std::string plainOf(NewsTitleWire t) {
  const size_t n = strnlen(t.title, sizeof t.title);
  size_t end = n;
  while (end > 0 && t.title[end - 1] == ' ') --end;
  scrambleNewsTitle(defaultNewsCipher(), std::span<char>(t.title, end), t.sequence, t.category);
  return std::string(t.title, end);
}

TEST(SimNews, SameSeedSameNewsAndTitlesEveryFewSeconds) {
  SimNews a(7, kStart), b(7, kStart), other(8, kStart);
  EXPECT_EQ(a.newestSequence(), SimNews::kEarlierTitles);
  const auto first = a.advance(kStart + 60);
  const auto second = b.advance(kStart + 60);
  // Titles come 3 to 7 seconds apart, so 60 seconds give at least 60/7 = 8 titles and at most 60/3
  // + 1 = 21.
  ASSERT_GE(first.size(), 60u / 7);
  ASSERT_LE(first.size(), 60u / 3 + 1);
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof first[i]), 0);
    // Live titles carry on numbering right after the kEarlierTitles titles that exist from
    // construction.
    EXPECT_EQ(first[i].sequence, SimNews::kEarlierTitles + 1 + i);
    EXPECT_LE(first[i].time, kStart + 60);
    if (i > 0) {
      EXPECT_GE(first[i].time - first[i - 1].time, 3u);
      EXPECT_LE(first[i].time - first[i - 1].time, 7u);
    }
  }
  EXPECT_TRUE(a.advance(kStart + 60).empty()) << "nothing new until the clock moves";
  // A different seed gives a different title even for sequence 1.
  EXPECT_NE(a.plainTitle(1), other.plainTitle(1));
  EXPECT_EQ(plainOf(first[0]), a.plainTitle(first[0].sequence));
  EXPECT_GE(a.categoryOf(first[0].sequence), 1);
  EXPECT_LE(a.categoryOf(first[0].sequence), SimNews::kCategoryCount);
}

TEST(SimNews, CatchUpAndSupplementKeepToTheirBounds) {
  SimNews news(1, kStart);
  news.advance(kStart + 30);
  const uint32_t newest = news.newestSequence();
  auto titles = news.catchUp(590, 0);
  // catchUp(590, 0) returns every title after 590 up to the newest. A second argument of 600
  // instead stops before that sequence, leaving 591..599.
  ASSERT_EQ(titles.size(), newest - 590);
  EXPECT_EQ(titles.front().sequence, 591u);
  titles = news.catchUp(590, 600);
  ASSERT_EQ(titles.size(), 9u) << "only those before the first live title";
  EXPECT_EQ(titles.back().sequence, 599u);
  titles = news.catchUp(0, 0);
  // Starting from 0, the answer is cut to kMaxAnswerTitles and still ends at the newest title, so
  // it is the oldest titles that are dropped.
  EXPECT_EQ(titles.size(), std::min<size_t>(newest, SimNews::kMaxAnswerTitles));
  EXPECT_EQ(titles.back().sequence, newest);

  // Yesterday 12:00..13:59 (two whole hours): titles of one category in that window only.
  const uint32_t from = static_cast<uint32_t>(chinaYymmddhh(kStart - 86400 + 3600 * 3 - 1800));
  // The window is given as chinaYymmddhh hour numbers. to = from + 1 is the next hour, and the
  // checks below expect both hours to be included, up to but not including 14:00.
  const uint32_t to = from + 1;
  // The category is taken from an existing title, so it is one the news uses.
  const int16_t category = news.categoryOf(300);
  titles = news.supplement(category, from, to);
  ASSERT_FALSE(titles.empty());
  for (const NewsTitleWire& t : titles) {
    EXPECT_EQ(t.category, category);
    EXPECT_GE(static_cast<int64_t>(t.time), kStart - 86400 + 3600 * 3 - 1800);
    EXPECT_LT(static_cast<int64_t>(t.time), kStart - 86400 + 3600 * 5 - 1800);
  }
  EXPECT_TRUE(news.supplement(category, 26023000, 26023001).empty()) << "no 30 February";
}

TEST(SimNews, TextsComeScrambledAndUnscrambleToChineseParagraphs) {
  SimNews news(1, kStart);
  const uint32_t s = 123;
  const int16_t category = news.categoryOf(s);
  // A text is found only when the category matches the title's own. It comes back scrambled, and
  // the same call used in plainOf restores it.
  auto text = news.textBySequence(s, category);
  ASSERT_TRUE(text);
  EXPECT_NE(*text, news.plainText(s));
  scrambleNewsText(defaultNewsCipher(), *text, s);
  EXPECT_EQ(*text, news.plainText(s));
  const std::string utf8 = gbkToUtf8(*text);
  EXPECT_NE(utf8.find(gbkToUtf8(news.plainTitle(s))), std::string::npos);
  EXPECT_GE(std::count(utf8.begin(), utf8.end(), '\n'), 6) << "a few paragraphs";
  EXPECT_EQ(text->find('\0'), std::string::npos);

  // A wrong category, or a sequence past the newest, gives no text. The locator form is held to
  // the same category rule.
  EXPECT_FALSE(news.textBySequence(s, static_cast<int16_t>(category + 1)));
  EXPECT_FALSE(news.textBySequence(news.newestSequence() + 1, 1));
  EXPECT_TRUE(news.textByLocator(1000000 + s, static_cast<uint16_t>(category)));
  EXPECT_FALSE(news.textByLocator(1000000 + s, static_cast<uint16_t>(category + 1)));
}

}  // namespace
}  // namespace qz
