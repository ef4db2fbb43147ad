/*
 * Checks that indexPaneSegments splits a semicolon-separated line into one segment per field. Sign
 * markers are stripped from values, and each value gets a colour id. A lone dash is kept, empty
 * input gives no segments, and a single name gives one.
 */
#include "app/index_pane_text.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

TEST(IndexPaneText, ValuesLoseTheirMarkersAndTakeTheirColours) {
  const auto s = indexPaneSegments("上证指数;-3281.02;-3.77;-0.11%; 1250");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].text, "上证指数");
  EXPECT_EQ(s[1].text, "3281.02");
  EXPECT_EQ(s[1].colourId, 18u);
  EXPECT_EQ(s[4].text, "1250");
  EXPECT_EQ(s[4].colourId, 17u);
  const auto up = indexPaneSegments("螺纹主力;+3150;+2; －");
  ASSERT_EQ(up.size(), 4u);
  EXPECT_EQ(up[1].colourId, 16u);
  EXPECT_EQ(up[3].text, "－");  // a zero value keeps its dash
  EXPECT_TRUE(indexPaneSegments("").empty());
  EXPECT_EQ(indexPaneSegments("名称").size(), 1u);
}

}  // namespace
}  // namespace qz
