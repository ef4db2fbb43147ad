#pragma once
// The main window's pane tree: splitter windows (`CQzSplitWnd`) that divide the page area into
// rows or columns, down to the leaves, each of which holds one page. Leaves are numbered
// depth-first (the order a screen file lists them), and that number is the frame's pane number.
//
// The tree knows only geometry: sizes, rectangles, the bars between panes that the mouse drags,
// splitting and deleting, and the conversion to and from a screen file's nodes. The frame keeps
// the pages of the leaves in the same order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_file.h"
#include "platform/geometry.h"

namespace qz {

// One splitter window: a leaf (one by one, holding a page) or a node of one row and n columns or
// of n rows and one column.
struct CQzSplitWnd {
  enum class Kind : uint8_t { Leaf, Columns, Rows };

  uint32_t id = 0;     // window identifier, counted from 0xE900
  Kind kind = Kind::Leaf;
  std::vector<int> sizes;  // an inner node's pane widths (columns) or heights (rows), in pixels
  std::vector<std::unique_ptr<CQzSplitWnd>> panes;
  CQzSplitWnd* parent = nullptr;
  Rect rect;           // where the last layout put it
};

enum class SplitAxis { Columns, Rows };

class PaneTree {
 public:
  static constexpr uint32_t kFirstWindowId = 0xE900;
  // The bar between two panes, which the mouse drags.
  static constexpr int kBarSize = 4;
  // A dragged bar stops this close to the next one; a split halves a pane narrower than this.
  static constexpr int kMinPaneSize = 10;

  PaneTree();

  size_t leafCount() const;
  const CQzSplitWnd& root() const { return *m_root; }

  // Lays the tree out in `area`. The panes of a node keep their proportions: sizes that do not
  // fill the node (the window changed, a file from another window) are scaled to fill it.
  void layout(const Rect& area);
  Rect leafRect(size_t leaf) const;
  // The leaf whose rectangle holds a point.
  std::optional<size_t> leafAt(const Point& p) const;

  // Splits the leaf's pane: a column (row) more in the splitter of columns (rows) it lies in,
  // else in the one around that, else the leaf itself becomes two columns (rows). A splitter that
  // takes a pane adds it at its end and halves its last pane for it. Returns the new leaf's number.
  size_t split(size_t leaf, SplitAxis axis);

  // What a deletion removed: the leaves first..first+count-1 (before it), the leaf that took their
  // room (after it), or the error text when there is no such column (row) to delete.
  struct Removal {
    size_t first = 0;
    size_t count = 0;
    size_t neighbour = 0;
    std::string error;
  };
  // Deletes the column (row) the leaf lies in: the leaf when its splitter is one of columns
  // (rows), else the whole pane of the splitter around that. The last pane is never deleted
  // (count 0, no error). A splitter left with one pane gives way to it.
  Removal remove(size_t leaf, SplitAxis axis);
  // Closes the leaf alone, whichever way its splitter divides.
  Removal close(size_t leaf);

  // ---- the bars between panes
  struct Bar {
    const CQzSplitWnd* node = nullptr;
    size_t index = 0;  // between pane index and index + 1
    bool vertical() const { return node && node->kind == CQzSplitWnd::Kind::Columns; }
    friend bool operator==(const Bar&, const Bar&) = default;
  };
  std::optional<Bar> barAt(const Point& p) const;
  // Every bar's rectangle, as the last layout put them.
  std::vector<Rect> barRects() const;
  // Moves the bar so that its left (top) edge lies at `position` (x for columns, y for rows); the
  // two panes beside it share their room, each keeping at least kMinPaneSize. Lay out again after.
  void moveBar(const Bar& bar, int position);

  // ---- screen files
  // The tree as a screen file's nodes, with the current pane sizes; `leaf` gives each leaf's
  // record by its number.
  ScreenNode save(const std::function<ScreenLeaf(size_t leaf)>& leaf) const;
  // Replaces the tree by a screen file's arrangement. Widths are scaled by `xScale` (the current
  // width over the saved one) and heights by `yScale`. A splitter of one pane is its pane.
  void load(const ScreenNode& root, double xScale, double yScale);

  // The shape for diagnostics: "1" for one pane, "C(1,R(2,3))" for a column beside two rows.
  std::string describe() const;

 private:
  std::unique_ptr<CQzSplitWnd> makeNode(CQzSplitWnd::Kind kind);
  std::vector<CQzSplitWnd*> leaves() const;
  // Puts `node` in the place of `old` (in its parent, or as the root) and returns the old one.
  std::unique_ptr<CQzSplitWnd> replace(CQzSplitWnd* old, std::unique_ptr<CQzSplitWnd> node);
  void removePane(CQzSplitWnd* node, size_t index);

  uint32_t m_nextId = kFirstWindowId;
  std::unique_ptr<CQzSplitWnd> m_root;
};

}  // namespace qz
