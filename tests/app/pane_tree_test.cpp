// The pane tree: where splits put the new pane, what deletions take away and who gets the room,
// the bars the mouse drags, and the arrangement going to a screen file's nodes and back.
#include "app/pane_tree.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

constexpr Rect kArea{0, 0, 1000, 600};

struct Step {
  enum Op { SplitColumn, SplitRow, DeleteColumn, DeleteRow } op;
  size_t pane;           // 0-based leaf the step acts on
  const char* shape;     // the tree after it
  size_t result = 0;     // the new leaf of a split, the neighbour of a deletion
  const char* error = "";
};

void run(PaneTree& tree, const Step& step) {
  tree.layout(kArea);
  switch (step.op) {
    case Step::SplitColumn:
    case Step::SplitRow:
      EXPECT_EQ(tree.split(step.pane, step.op == Step::SplitColumn ? SplitAxis::Columns : SplitAxis::Rows), step.result)
          << step.shape;
      break;
    case Step::DeleteColumn:
    case Step::DeleteRow: {
      const auto removal = tree.remove(step.pane, step.op == Step::DeleteColumn ? SplitAxis::Columns : SplitAxis::Rows);
      EXPECT_EQ(removal.error, step.error) << step.shape;
      if (removal.error.empty()) {
        EXPECT_EQ(removal.neighbour, step.result) << step.shape;
      }
      break;
    }
  }
  tree.layout(kArea);
  EXPECT_EQ(tree.describe(), step.shape);
}

TEST(PaneTreeTest, SplitsGoToTheSplitterOfTheirKindAroundThePane) {
  // One pane becomes two columns; the second pane, in a splitter of columns with none of rows
  // around it, becomes two rows.
  PaneTree tree;
  EXPECT_EQ(tree.describe(), "1");
  tree.layout(kArea);
  EXPECT_EQ(tree.split(0, SplitAxis::Columns), 1u);
  tree.layout(kArea);
  EXPECT_EQ(tree.describe(), "C(1,2)");
  EXPECT_EQ(tree.leafRect(0), (Rect{0, 0, 498, 600}));
  EXPECT_EQ(tree.leafRect(1), (Rect{502, 0, 1000, 600}));
  EXPECT_EQ(tree.split(1, SplitAxis::Rows), 2u);
  tree.layout(kArea);
  EXPECT_EQ(tree.describe(), "C(1,R(2,3))");
  EXPECT_EQ(tree.leafRect(1), (Rect{502, 0, 1000, 298}));
  EXPECT_EQ(tree.leafRect(2), (Rect{502, 302, 1000, 600}));
  // A column split of a pane in rows goes to the columns around them: a column more at the end,
  // which takes half of the last one.
  EXPECT_EQ(tree.split(1, SplitAxis::Columns), 3u);
  tree.layout(kArea);
  EXPECT_EQ(tree.describe(), "C(1,R(2,3),4)");
  EXPECT_EQ(tree.leafRect(0), (Rect{0, 0, 498, 600}));
  EXPECT_EQ(tree.leafRect(1), (Rect{502, 0, 749, 298}));
  EXPECT_EQ(tree.leafRect(3), (Rect{753, 0, 1000, 600}));
  // A row split of the first pane: its column becomes rows of its own.
  EXPECT_EQ(tree.split(0, SplitAxis::Rows), 1u);
  tree.layout(kArea);
  EXPECT_EQ(tree.describe(), "C(R(1,2),R(3,4),5)");
  EXPECT_EQ(tree.leafCount(), 5u);
}

TEST(PaneTreeTest, DeletionsTakeTheColumnOrRowAndGiveTheRoomToTheNeighbour) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a column of a column splitter",
       {{Step::SplitColumn, 0, "C(1,2)", 1}, {Step::SplitColumn, 1, "C(1,2,3)", 2}, {Step::DeleteColumn, 1, "C(1,2)", 0}}},
      {"the first column gives its room to the next",
       {{Step::SplitColumn, 0, "C(1,2)", 1}, {Step::DeleteColumn, 0, "1", 0}}},
      {"a column holding rows goes whole",
       {{Step::SplitColumn, 0, "C(1,2)", 1},
        {Step::SplitRow, 1, "C(1,R(2,3))", 2},
        {Step::SplitColumn, 1, "C(1,R(2,3),4)", 3},
        {Step::DeleteColumn, 2, "C(1,2)", 0}}},
      {"a row splitter left with one pane gives way to it",
       {{Step::SplitColumn, 0, "C(1,2)", 1},
        {Step::SplitRow, 1, "C(1,R(2,3))", 2},
        {Step::SplitColumn, 2, "C(1,R(2,3),4)", 3},
        {Step::DeleteRow, 1, "C(1,2,3)", 1}}},
      {"the last column gives its room to the one before",
       {{Step::SplitColumn, 0, "C(1,2)", 1},
        {Step::SplitRow, 1, "C(1,R(2,3))", 2},
        {Step::SplitColumn, 1, "C(1,R(2,3),4)", 3},
        {Step::DeleteColumn, 3, "C(1,R(2,3))", 2}}},
      {"no column around rows: refused with the message",
       {{Step::SplitRow, 0, "R(1,2)", 1},
        {Step::DeleteColumn, 0, "R(1,2)", 0, "意外错误:m_nRows>1 && DeleteColumn!"}}},
      {"no row around columns: refused with the message",
       {{Step::SplitColumn, 0, "C(1,2)", 1}, {Step::DeleteRow, 1, "C(1,2)", 0, "意外错误:m_nCols>1 && DeleteRow!"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PaneTree tree;
    for (const Step& step : c.steps) run(tree, step);
  }
}

TEST(PaneTreeTest, TheRoomOfADeletedPaneGoesToItsNeighbourAndTheLastPaneStays) {
  PaneTree tree;
  tree.layout(kArea);
  tree.split(0, SplitAxis::Columns);
  tree.layout(kArea);
  tree.split(1, SplitAxis::Columns);  // 498 | 247 | 247
  tree.layout(kArea);
  const auto removal = tree.remove(1, SplitAxis::Columns);
  EXPECT_EQ(removal.first, 1u);
  EXPECT_EQ(removal.count, 1u);
  EXPECT_EQ(removal.neighbour, 0u);
  tree.layout(kArea);
  EXPECT_EQ(tree.leafRect(0), (Rect{0, 0, 749, 600}));
  EXPECT_EQ(tree.leafRect(1), (Rect{753, 0, 1000, 600}));

  PaneTree single;
  single.layout(kArea);
  const auto none = single.remove(0, SplitAxis::Columns);
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(single.leafCount(), 1u);
}

TEST(PaneTreeTest, ABarDraggedMovesOnlyThePanesBesideItAndStopsShortOfTheNext) {
  PaneTree tree;
  tree.layout(kArea);
  tree.split(0, SplitAxis::Columns);
  tree.layout(kArea);
  tree.split(1, SplitAxis::Columns);  // 0..498 | 502..749 | 753..1000
  tree.layout(kArea);
  EXPECT_FALSE(tree.barAt({300, 300}));
  const auto bar = tree.barAt({500, 300});
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->vertical());
  EXPECT_EQ(tree.barAt({750, 10})->index, 1u);
  EXPECT_EQ(tree.barRects(), (std::vector<Rect>{{498, 0, 502, 600}, {749, 0, 753, 600}}));

  const struct {
    int to;
    Rect first, second;
  } moves[] = {
      {300, {0, 0, 300, 600}, {304, 0, 749, 600}},
      {900, {0, 0, 735, 600}, {739, 0, 749, 600}},  // the second keeps its least width
      {-50, {0, 0, 10, 600}, {14, 0, 749, 600}},
  };
  for (const auto& m : moves) {
    tree.moveBar(*bar, m.to);
    tree.layout(kArea);
    EXPECT_EQ(tree.leafRect(0), m.first) << m.to;
    EXPECT_EQ(tree.leafRect(1), m.second) << m.to;
    EXPECT_EQ(tree.leafRect(2), (Rect{753, 0, 1000, 600})) << m.to;
  }
}

TEST(PaneTreeTest, PanesKeepTheirProportionsWhenTheWindowChanges) {
  PaneTree tree;
  tree.layout(kArea);
  tree.split(0, SplitAxis::Rows);  // 298 + 4 + 298
  tree.layout(Rect{0, 0, 1000, 0});  // minimised: nothing to lay out, nothing forgotten
  tree.layout(Rect{0, 0, 500, 1204});
  EXPECT_EQ(tree.leafRect(0), (Rect{0, 0, 500, 600}));
  EXPECT_EQ(tree.leafRect(1), (Rect{0, 604, 500, 1204}));
}

TEST(PaneTreeTest, SavedArrangementLoadsBackScaledWidthsByWidthAndHeightsByHeight) {
  PaneTree tree;
  tree.layout(kArea);
  tree.split(0, SplitAxis::Columns);
  tree.layout(kArea);
  tree.split(1, SplitAxis::Rows);
  tree.layout(kArea);
  tree.moveBar(*tree.barAt({500, 10}), 296);  // columns 296 | 700
  tree.layout(kArea);
  std::vector<size_t> asked;
  const ScreenNode saved = tree.save([&](size_t leaf) {
    asked.push_back(leaf);
    ScreenLeaf l;
    l.fontNumber = static_cast<uint16_t>(16 + leaf);
    return l;
  });
  EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2}));
  ASSERT_EQ(saved.kind, ScreenNode::kColumns);
  EXPECT_EQ(saved.sizes, (std::vector<int32_t>{296, 700}));
  ASSERT_EQ(saved.children.size(), 2u);
  EXPECT_EQ(saved.children[1].kind, ScreenNode::kRows);
  EXPECT_EQ(saved.children[1].sizes, (std::vector<int32_t>{298, 298}));
  EXPECT_EQ(saved.children[1].children[1].leaf.fontNumber, 18);

  // Twice as wide, half as high: the columns double, the rows halve.
  PaneTree loaded;
  loaded.load(saved, 2.0, 0.5);
  EXPECT_EQ(loaded.describe(), "C(1,R(2,3))");
  loaded.layout(Rect{0, 0, 1996, 302});
  EXPECT_EQ(loaded.leafRect(0), (Rect{0, 0, 592, 302}));
  EXPECT_EQ(loaded.leafRect(1), (Rect{596, 0, 1996, 149}));
  EXPECT_EQ(loaded.leafRect(2), (Rect{596, 153, 1996, 302}));
  // At the size it was saved it saves the same again.
  PaneTree same;
  same.load(saved, 1.0, 1.0);
  same.layout(kArea);
  const ScreenNode again = same.save([](size_t leaf) {
    ScreenLeaf l;
    l.fontNumber = static_cast<uint16_t>(16 + leaf);
    return l;
  });
  EXPECT_EQ(again.sizes, saved.sizes);
  EXPECT_EQ(again.children[1].sizes, saved.children[1].sizes);
}

TEST(PaneTreeTest, ASplitterLeftInsideOneOfItsKindHandsItsPanesUp) {
  // Rows: a pane above columns, whose second pane holds rows (as a screen file may nest them).
  const auto leaf = [] { return ScreenNode{}; };
  ScreenNode innerRows;
  innerRows.kind = ScreenNode::kRows;
  innerRows.sizes = {200, 196};
  innerRows.children = {leaf(), leaf()};
  ScreenNode columns;
  columns.kind = ScreenNode::kColumns;
  columns.sizes = {500, 496};
  columns.children = {leaf(), innerRows};
  ScreenNode root;
  root.kind = ScreenNode::kRows;
  root.sizes = {196, 400};
  root.children = {leaf(), columns};
  PaneTree tree;
  tree.load(root, 1.0, 1.0);
  tree.layout(kArea);
  EXPECT_EQ(tree.describe(), "R(1,C(2,R(3,4)))");
  const auto removal = tree.remove(1, SplitAxis::Columns);
  EXPECT_EQ(removal.neighbour, 1u);
  tree.layout(kArea);
  EXPECT_EQ(tree.describe(), "R(1,2,3)");
  EXPECT_EQ(tree.leafRect(1), (Rect{0, 200, 1000, 400}));
  EXPECT_EQ(tree.leafRect(2), (Rect{0, 404, 1000, 600}));
  // A splitter of one pane in a file is that pane.
  ScreenNode lonely;
  lonely.kind = ScreenNode::kColumns;
  lonely.sizes = {1000};
  lonely.children = {root};
  tree.load(lonely, 1.0, 1.0);
  EXPECT_EQ(tree.describe(), "R(1,C(2,R(3,4)))");
}

}  // namespace
}  // namespace qz
