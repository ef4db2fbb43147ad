// Newsfl.cfg: items, submenus, separators, the category codes, the menu's command numbers and
// captions, and the supplement dialog's time checks (on real dates, also across a year end).
#include <gtest/gtest.h>

#include "info/news_categories.h"
#include "info/news_supplement.h"
#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "quote/news_packets.h"

namespace qz {
namespace {

// Lines with # are top-level entries, a * makes a submenu head, and lines without # are items of
// the submenu above them. With #-, a separator comes before the entry. Codes may be separated by
// spaces, commas or tabs. The blank line adds nothing, and the ; line adds no item either.
const char* kSample =
    "; categories\r\n"
    "#宏观经济 1,2\t3\r\n"
    "#期货 *\r\n"
    "金属 10 11\r\n"
    "农产品 12 x 99999 13\r\n"
    "#-股市 *\r\n"
    "评论 20\r\n"
    "\r\n"
    "#外汇 30\r\n";

TEST(NewsCategories, ParsesItemsSubmenusAndCodes) {
  NewsCategories c;
  c.parse(utf8ToGbk(kSample));
  ASSERT_EQ(c.items().size(), 5u);
  EXPECT_EQ(c.items()[0].codes, (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(c.items()[2].codes, (std::vector<int16_t>{12, 13})) << "words and numbers past 16 bits name no category";
  // Caption 0 is the whole list. An item inside a submenu is captioned as head-item.
  EXPECT_EQ(c.caption(0), "全部财经信息");
  EXPECT_EQ(c.caption(1), "宏观经济");
  EXPECT_EQ(c.caption(2), "期货-金属");
  EXPECT_EQ(c.caption(4), "股市-评论");
  // List 0 passes any category. List 2 is 金属, which passes only 10 and 11.
  EXPECT_TRUE(c.passes(0, 999));
  EXPECT_TRUE(c.passes(2, 11));
  EXPECT_FALSE(c.passes(2, 12));
  EXPECT_FALSE(c.passes(6, 30)) << "no such list";
  EXPECT_EQ(c.listOfCommand(kCmdNewsAll), 0u);
  // Command kCmdNewsItemFirst + i opens list i + 1. With five items, list 5 is the last, so + 5
  // opens no list.
  EXPECT_EQ(c.listOfCommand(kCmdNewsItemFirst + 4), 5u);
  EXPECT_FALSE(c.listOfCommand(kCmdNewsItemFirst + 5));

  const std::vector<MenuEntry> menu = c.menuEntries();
  std::vector<std::string> shape;
  for (const MenuEntry& e : menu) {
    std::string line = e.separator ? "-" : e.text + ":" + std::to_string(e.command);
    for (const MenuEntry& child : e.children) line += " [" + child.text + ":" + std::to_string(child.command) + "]";
    shape.push_back(line);
  }
  // Submenu heads carry command 0, and items are numbered in file order from 34000. A separator
  // and the supplement request close the menu.
  EXPECT_EQ(shape, (std::vector<std::string>{"全部财经信息:33999", "宏观经济:34000",
                                             "期货:0 [金属:34001] [农产品:34002]", "-", "股市:0 [评论:34003]",
                                             "外汇:34004", "-", "财经信息标题补充:33003"}));
}

TEST(NewsCategories, LongLinesAreCutAndItemsStopBelowTheListCommands) {
  std::string text = "#长 1";
  // In GBK, "#长 1" is 5 bytes, so the 100 " 2"s reach 205 bytes. The repeated 2s end up as a
  // single code.
  for (int i = 0; i < 100; ++i) text += " 2";  // past 200 bytes
  text += " 3\r\n";
  // 300 items are more than kMaxNewsItems; the items past that count are not kept.
  for (int i = 0; i < 300; ++i) text += "#i" + std::to_string(i) + " 5\r\n";
  NewsCategories c;
  c.parse(utf8ToGbk(text));
  EXPECT_EQ(c.items()[0].codes, (std::vector<int16_t>{1, 2})) << "the 3 lies beyond the line's 200 bytes";
  EXPECT_EQ(c.items().size(), kMaxNewsItems);
}

struct TimeCase {
  const char* name;
  int64_t now;  // China time of the dialog's opening
  NewsDate startDate;
  int startHour;
  NewsDate endDate;
  int endHour;
  bool accepted;
};

TEST(NewsSupplement, TimeWindows) {
  NewsCategories c;
  c.parse(utf8ToGbk(kSample));
  const int64_t dec14at10 = fromChinaTime(2026, 12, 14, 10);
  const int64_t jan1at2 = fromChinaTime(2027, 1, 1, 2);
  // With now at Dec 14 10:00, start may be at most 2 hours ahead and end less than 24 hours ahead.
  // Start may lie at most 60 days back: Oct 15 10:00 is exactly 60 days back, so 9:00 is too
  // early. Impossible dates and hours are refused.
  const TimeCase cases[] = {
      {"yesterday all day", dec14at10, {2026, 12, 13}, 0, {2026, 12, 13}, 23, true},
      {"start 2 hours ahead", dec14at10, {2026, 12, 14}, 12, {2026, 12, 14}, 23, true},
      {"start 3 hours ahead", dec14at10, {2026, 12, 14}, 13, {2026, 12, 14}, 23, false},
      {"end 23 hours ahead on the same day", fromChinaTime(2026, 12, 14, 0), {2026, 12, 14}, 0, {2026, 12, 14}, 23, true},
      {"end 24 hours ahead", dec14at10, {2026, 12, 14}, 0, {2026, 12, 15}, 10, false},
      {"across the year end", jan1at2, {2026, 12, 31}, 0, {2027, 1, 1}, 1, true},
      {"60 days back", dec14at10, {2026, 10, 15}, 10, {2026, 12, 13}, 0, true},
      {"more than 60 days back", dec14at10, {2026, 10, 15}, 9, {2026, 12, 13}, 0, false},
      {"no such day", dec14at10, {2026, 11, 31}, 0, {2026, 12, 13}, 0, false},
      {"no such hour", dec14at10, {2026, 12, 13}, 24, {2026, 12, 13}, 0, false},
  };
  for (const TimeCase& t : cases) {
    NewsSupplementModel model(c, t.now);
    model.list = 2;
    model.startDate = t.startDate;
    model.startHour = t.startHour;
    model.endDate = t.endDate;
    model.endHour = t.endHour;
    EXPECT_EQ(model.problem(), t.accepted ? "" : kNewsBadTimeText) << t.name;
  }
}

TEST(NewsSupplement, DefaultsAndRequests) {
  NewsCategories c;
  c.parse(utf8ToGbk(kSample));
  NewsSupplementModel model(c, fromChinaTime(2027, 1, 1, 9, 30));
  // Times are packed as YYMMDDHH with minutes dropped, so 2027-01-01 09:30 becomes 27010109. The
  // default window is all of the day before, which here falls in the old year.
  EXPECT_EQ(model.nowPacked(), 27010109u);
  EXPECT_EQ(model.startPacked(), 26123100u) << "yesterday, hour 0";
  EXPECT_EQ(model.endPacked(), 26123123u) << "yesterday, hour 23";
  // No list has been chosen yet, so the model reports a missing category and makes no requests.
  EXPECT_EQ(model.problem(), kNewsNoCategoryText);
  EXPECT_TRUE(model.requests().empty());
  model.list = 2;  // 期货-金属: categories 10 and 11
  // One request is made for each category code of the chosen list.
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto parsed = parseNewsSupplementRequest(requests[i]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->category, static_cast<int16_t>(10 + i));
    EXPECT_EQ(parsed->start, 26123100u);
    EXPECT_EQ(parsed->end, 26123123u);
  }
}

}  // namespace
}  // namespace qz
