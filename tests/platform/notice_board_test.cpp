/*
 * Tests NoticeBoard against a ScriptedHost that records the notice windows it opens and every text
 * it shows. At most three notices are open; a text already on show is refused; the oldest closes
 * to make room; and a notice the user closes, once reported through closed, frees its text to be
 * shown again.
 */
#include "platform/notice_board.h"

#include <gtest/gtest.h>

#include "platform/scripted_host.h"

namespace qz {
namespace {

TEST(NoticeBoard, AtMostThreeAndNoRepeatOfATextOnShow) {
  ScriptedHost host;
  NoticeBoard board(host);
  EXPECT_TRUE(board.show("甲"));
  EXPECT_FALSE(board.show("甲"));  // on show: not repeated
  EXPECT_TRUE(board.show("乙"));
  EXPECT_TRUE(board.show("丙"));
  EXPECT_EQ(host.openNotices.size(), 3u);
  EXPECT_TRUE(board.show("丁"));   // the oldest makes room
  EXPECT_EQ(host.openNotices.size(), 3u);
  EXPECT_FALSE(board.isShowing("甲"));
  EXPECT_TRUE(board.show("甲"));   // no longer on show: may come again
  EXPECT_EQ(host.noticeHistory, (std::vector<std::string>{"甲", "乙", "丙", "丁", "甲"}));
}

TEST(NoticeBoard, UserClosingANoticeFreesItsText) {
  ScriptedHost host;
  NoticeBoard board(host);
  board.show("断线");
  const int id = host.openNotices.begin()->first;
  host.closeNoticeWindow(id);
  // Closing the host window alone is not enough; the board forgets the text only when told through
  // closed with the window's id.
  board.closed(id);
  EXPECT_EQ(board.openCount(), 0u);
  EXPECT_TRUE(board.show("断线"));
  // closeAll closes every open notice window in the host.
  board.closeAll();
  EXPECT_TRUE(host.openNotices.empty());
}

}  // namespace
}  // namespace qz
