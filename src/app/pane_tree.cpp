/*
 * Holds the pane tree as owned CQzSplitWnd nodes, each inner node with its child panes and a
 * parallel sizes vector; a leaf's number is its position in a depth-first walk that is redone on
 * every call rather than stored. Layout walks top-down, writing each node's rect and first scaling
 * its sizes to fill the room left after the bars. split and remove change structure and sizes and
 * then lay out the part they touched, while moveBar changes sizes only and leaves the next layout
 * to the caller. Bars are derived from the panes' last rects, and save and load convert to and
 * from ScreenNode.
 */
#include "app/pane_tree.h"

#include <algorithm>
#include <cmath>

namespace qz {

namespace {

using Kind = CQzSplitWnd::Kind;

Kind kindOf(SplitAxis axis) { return axis == SplitAxis::Columns ? Kind::Columns : Kind::Rows; }

// Sizes that do not fill `room` are scaled to fill it, keeping their proportions; the last pane
// takes what rounding leaves. Nothing changes while there is no room (a window not laid out yet),
// so the proportions survive until there is.
void fitSizes(std::vector<int>& sizes, size_t count, int room) {
  // New panes start at 0 and negative sizes count as 0. Example: sizes {100,300} in room 200 sum
  // to 400, so the first becomes 100*200/400 = 50 and the last takes 200-50 = 150; all-zero sizes
  // of three panes in 100 give 33, 33, 34.
  sizes.resize(count, 0);
  for (int& s : sizes) s = std::max(s, 0);
  if (room <= 0 || count == 0) return;
  int64_t sum = 0;
  for (int s : sizes) sum += s;
  if (sum == room) return;
  int64_t given = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    // The product is taken in 64 bits so that size times room cannot overflow int.
    sizes[i] = static_cast<int>(sum > 0 ? static_cast<int64_t>(sizes[i]) * room / sum
                                        : static_cast<int64_t>(room) / static_cast<int64_t>(count));
    given += sizes[i];
  }
  sizes[count - 1] = static_cast<int>(room - given);
}

void layoutNode(CQzSplitWnd& node, const Rect& area) {
  node.rect = area;
  if (node.kind == Kind::Leaf) return;
  const bool columns = node.kind == Kind::Columns;
  const size_t count = node.panes.size();
  const int extent = columns ? area.width() : area.height();
  // count panes have count-1 bars between them: three columns in 400 px share 400 - 2*4 = 392.
  fitSizes(node.sizes, count, std::max(0, extent - PaneTree::kBarSize * static_cast<int>(count - 1)));
  int pos = columns ? area.left : area.top;
  for (size_t i = 0; i < count; ++i) {
    const int size = node.sizes[i];
    // The far edge is clamped to the area, so a pane never reaches past its node even when sizes
    // were left unscaled for lack of room.
    const Rect r = columns ? Rect{pos, area.top, std::min(pos + size, area.right), area.bottom}
                           : Rect{area.left, pos, area.right, std::min(pos + size, area.bottom)};
    layoutNode(*node.panes[i], r);
    // The next pane starts after this one's size plus one bar, which is where barRect expects the
    // bar.
    pos += size + PaneTree::kBarSize;
  }
}

void collectLeaves(CQzSplitWnd& node, std::vector<CQzSplitWnd*>& out) {
  if (node.kind == Kind::Leaf) {
    out.push_back(&node);
    return;
  }
  for (auto& pane : node.panes) collectLeaves(*pane, out);
}

// firstLeaf and lastLeaf bound the contiguous run of leaf numbers a subtree covers, because the
// depth-first numbering keeps a subtree's leaves together.
CQzSplitWnd* firstLeaf(CQzSplitWnd* node) {
  while (node->kind != Kind::Leaf) node = node->panes.front().get();
  return node;
}

CQzSplitWnd* lastLeaf(CQzSplitWnd* node) {
  while (node->kind != Kind::Leaf) node = node->panes.back().get();
  return node;
}

size_t indexIn(const CQzSplitWnd& parent, const CQzSplitWnd* child) {
  for (size_t i = 0; i < parent.panes.size(); ++i)
    if (parent.panes[i].get() == child) return i;
  return parent.panes.size();
}

// Matches by address, so moveBar ignores a Bar whose node is no longer found in the tree.
bool holds(const CQzSplitWnd& node, const CQzSplitWnd* wanted) {
  if (&node == wanted) return true;
  return std::any_of(node.panes.begin(), node.panes.end(), [&](const auto& p) { return holds(*p, wanted); });
}

// Bar i lies just past pane i's far edge, across the node's whole width or height, kBarSize thick.
Rect barRect(const CQzSplitWnd& node, size_t i) {
  const Rect& pane = node.panes[i]->rect;
  return node.kind == Kind::Columns ? Rect{pane.right, node.rect.top, pane.right + PaneTree::kBarSize, node.rect.bottom}
                                    : Rect{node.rect.left, pane.bottom, node.rect.right, pane.bottom + PaneTree::kBarSize};
}

void collectBars(const CQzSplitWnd& node, std::vector<Rect>& out) {
  for (size_t i = 0; i + 1 < node.panes.size(); ++i) out.push_back(barRect(node, i));
  for (const auto& pane : node.panes) collectBars(*pane, out);
}

std::optional<PaneTree::Bar> barIn(const CQzSplitWnd& node, const Point& p) {
  if (node.kind == Kind::Leaf || !node.rect.contains(p)) return std::nullopt;
  for (size_t i = 0; i + 1 < node.panes.size(); ++i)
    if (barRect(node, i).contains(p)) return PaneTree::Bar{&node, i};
  for (const auto& pane : node.panes)
    if (auto bar = barIn(*pane, p)) return bar;
  return std::nullopt;
}

// Numbers leaves from 1, e.g. "C(1,R(2,3))", while the rest of the class counts them from 0.
void describeNode(const CQzSplitWnd& node, size_t& next, std::string& out) {
  if (node.kind == Kind::Leaf) {
    out += std::to_string(++next);
    return;
  }
  out += node.kind == Kind::Columns ? "C(" : "R(";
  for (size_t i = 0; i < node.panes.size(); ++i) {
    if (i) out += ',';
    describeNode(*node.panes[i], next, out);
  }
  out += ')';
}

// next counts leaves from 0 in the same depth-first order as leaves(), so the callback's argument
// is the frame's pane number; a pane without a size is saved as 0.
ScreenNode saveNode(const CQzSplitWnd& node, size_t& next, const std::function<ScreenLeaf(size_t)>& leaf) {
  ScreenNode out;
  if (node.kind == Kind::Leaf) {
    out.kind = ScreenNode::kLeaf;
    out.leaf = leaf(next++);
    return out;
  }
  out.kind = node.kind == Kind::Rows ? ScreenNode::kRows : ScreenNode::kColumns;
  for (size_t i = 0; i < node.panes.size(); ++i) {
    out.sizes.push_back(i < node.sizes.size() ? node.sizes[i] : 0);
    out.children.push_back(saveNode(*node.panes[i], next, leaf));
  }
  return out;
}

}  // namespace

// A tree always has a root, so leaves() is never empty; a fresh tree is one leaf with an empty
// rect until layout.
PaneTree::PaneTree() : m_root(makeNode(Kind::Leaf)) {}

std::unique_ptr<CQzSplitWnd> PaneTree::makeNode(Kind kind) {
  auto node = std::make_unique<CQzSplitWnd>();
  // Every node made takes the next id, including nodes rebuilt by load; ids are not reused.
  node->id = m_nextId++;
  node->kind = kind;
  return node;
}

std::vector<CQzSplitWnd*> PaneTree::leaves() const {
  std::vector<CQzSplitWnd*> out;
  collectLeaves(*m_root, out);
  return out;
}

size_t PaneTree::leafCount() const { return leaves().size(); }

void PaneTree::layout(const Rect& area) { layoutNode(*m_root, area); }

Rect PaneTree::leafRect(size_t leaf) const {
  const auto all = leaves();
  return leaf < all.size() ? all[leaf]->rect : Rect{};
}

std::optional<size_t> PaneTree::leafAt(const Point& p) const {
  const auto all = leaves();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i]->rect.contains(p)) return i;
  return std::nullopt;
}

std::unique_ptr<CQzSplitWnd> PaneTree::replace(CQzSplitWnd* old, std::unique_ptr<CQzSplitWnd> node) {
  CQzSplitWnd* parent = old->parent;
  node->parent = parent;
  // The slot is the parent's entry for old, or the root; the old node comes back detached with its
  // parent cleared, and the caller decides whether it lives on.
  std::unique_ptr<CQzSplitWnd>& slot = parent ? parent->panes[indexIn(*parent, old)] : m_root;
  std::unique_ptr<CQzSplitWnd> taken = std::exchange(slot, std::move(node));
  taken->parent = nullptr;
  return taken;
}

size_t PaneTree::split(size_t leaf, SplitAxis axis) {
  const auto all = leaves();
  // A leaf number past the end selects the last leaf.
  CQzSplitWnd* pane = all.at(std::min(leaf, all.size() - 1));
  const Kind want = kindOf(axis);
  CQzSplitWnd* parent = pane->parent;
  CQzSplitWnd* target = nullptr;
  // Example: splitting columns in a leaf of a Rows node that lies in a Columns node adds a column
  // to that outer node.
  if (parent && parent->kind == want) target = parent;
  else if (parent && parent->parent && parent->parent->kind == want) target = parent->parent;

  CQzSplitWnd* added = nullptr;
  if (target) {
    // The panes always fill their splitter, so there is no free room after the last one: the
    // last pane gives half of itself.
    const int room = std::max(0, target->sizes.back() - kBarSize);
    target->sizes.back() = room / 2;
    target->sizes.push_back(room - room / 2);
    auto fresh = makeNode(Kind::Leaf);
    fresh->parent = target;
    added = fresh.get();
    target->panes.push_back(std::move(fresh));
  } else {
    // No splitter of that kind around it: the pane itself becomes two.
    const Rect area = pane->rect;
    auto node = makeNode(want);
    CQzSplitWnd* split = node.get();
    auto old = replace(pane, std::move(node));
    auto fresh = makeNode(Kind::Leaf);
    added = fresh.get();
    split->rect = area;
    const int room = std::max(0, (want == Kind::Columns ? area.width() : area.height()) - kBarSize);
    split->sizes = {room / 2, room - room / 2};
    // The old pane becomes the first half and the fresh leaf the second, both in the rect the old
    // pane had.
    old->parent = split;
    fresh->parent = split;
    split->panes.push_back(std::move(old));
    split->panes.push_back(std::move(fresh));
  }
  // Only the grown splitter, or the new one, is laid out again, in its existing rect.
  CQzSplitWnd* relaid = target ? target : added->parent;
  layoutNode(*relaid, relaid->rect);
  const auto after = leaves();
  return static_cast<size_t>(std::find(after.begin(), after.end(), added) - after.begin());
}

void PaneTree::removePane(CQzSplitWnd* node, size_t index) {
  // The pane's room and its bar go to the pane before it, or after it for the first.
  const int room = node->sizes[index] + kBarSize;
  node->sizes[index > 0 ? index - 1 : index + 1] += room;
  node->panes.erase(node->panes.begin() + static_cast<std::ptrdiff_t>(index));
  node->sizes.erase(node->sizes.begin() + static_cast<std::ptrdiff_t>(index));
  if (node->panes.size() != 1) return;
  // A splitter of one pane gives way to the pane; a splitter of the same kind as the one it then
  // lies in hands its panes to that one.
  CQzSplitWnd* only = node->panes.front().get();
  std::unique_ptr<CQzSplitWnd> child = std::move(node->panes.front());
  // The returned splitter is dropped here and freed, which is why only the surviving child is used
  // from here on.
  replace(node, std::move(child));
  CQzSplitWnd* parent = only->parent;
  // Example: C(A,R(B,C(D,E))) with B removed: the Rows node gives way to C(D,E), which then lies
  // in a Columns node and is merged into it as C(A,D,E).
  if (!parent || only->kind == Kind::Leaf || only->kind != parent->kind) return;
  const size_t at = indexIn(*parent, only);
  std::unique_ptr<CQzSplitWnd> owned = std::move(parent->panes[at]);
  parent->panes.erase(parent->panes.begin() + static_cast<std::ptrdiff_t>(at));
  parent->sizes.erase(parent->sizes.begin() + static_cast<std::ptrdiff_t>(at));
  for (size_t k = 0; k < owned->panes.size(); ++k) {
    owned->panes[k]->parent = parent;
    parent->panes.insert(parent->panes.begin() + static_cast<std::ptrdiff_t>(at + k), std::move(owned->panes[k]));
    // The merged sizes were fitted to the inner splitter's room, so they no longer fill the outer
    // one until the next layout rescales them.
    parent->sizes.insert(parent->sizes.begin() + static_cast<std::ptrdiff_t>(at + k), owned->sizes[k]);
  }
}

PaneTree::Removal PaneTree::remove(size_t leaf, SplitAxis axis) {
  Removal result;
  const auto all = leaves();
  CQzSplitWnd* pane = all.at(std::min(leaf, all.size() - 1));
  CQzSplitWnd* parent = pane->parent;
  // The root leaf has no splitter, so nothing is removed: count 0 and no error.
  if (!parent) return result;
  const Kind want = kindOf(axis);
  CQzSplitWnd* node = nullptr;
  if (parent->kind == want) {
    node = parent;
  } else if (parent->parent && parent->parent->kind == want) {
    node = parent->parent;
    // The whole sub-splitter is removed as one pane of the outer splitter.
    pane = parent;
  } else {
    result.error = axis == SplitAxis::Columns ? "意外错误:m_nRows>1 && DeleteColumn!" : "意外错误:m_nCols>1 && DeleteRow!";
    return result;
  }
  const size_t index = indexIn(*node, pane);
  CQzSplitWnd* first = firstLeaf(pane);
  CQzSplitWnd* last = lastLeaf(pane);
  // Numbers before the removal. Example: in C(1,R(2,3)), deleting the column of leaf 1 (counting
  // from 0) removes the Rows pane, so first is 1 and count is 2.
  result.first = static_cast<size_t>(std::find(all.begin(), all.end(), first) - all.begin());
  result.count = static_cast<size_t>(std::find(all.begin(), all.end(), last) - all.begin()) + 1 - result.first;
  // The leaf beside the removed run, in the pane that takes its room, is picked before the tree
  // changes; its number after the change is found at the end.
  CQzSplitWnd* taker = index > 0 ? lastLeaf(node->panes[index - 1].get()) : firstLeaf(node->panes[index + 1].get());
  // Taken before removePane because the node may be freed when it gives way.
  const Rect area = node->rect;
  CQzSplitWnd* around = node->parent;
  removePane(node, index);
  // The node may have given way: lay out from the splitter around it, which still exists.
  if (around) layoutNode(*around, around->rect);
  else layoutNode(*m_root, area);
  const auto after = leaves();
  // In the example above, C(A) collapses to the root leaf A, so neighbour is 0.
  result.neighbour = static_cast<size_t>(std::find(after.begin(), after.end(), taker) - after.begin());
  return result;
}

PaneTree::Removal PaneTree::close(size_t leaf) {
  const auto all = leaves();
  const CQzSplitWnd* parent = all.at(std::min(leaf, all.size() - 1))->parent;
  // The axis of the leaf's own splitter makes remove take this leaf alone; for the root leaf,
  // parent is null and remove returns count 0.
  return remove(leaf, parent && parent->kind == Kind::Rows ? SplitAxis::Rows : SplitAxis::Columns);
}

std::optional<PaneTree::Bar> PaneTree::barAt(const Point& p) const { return barIn(*m_root, p); }

std::vector<Rect> PaneTree::barRects() const {
  std::vector<Rect> out;
  collectBars(*m_root, out);
  return out;
}

void PaneTree::moveBar(const Bar& bar, int position) {
  if (!bar.node || !holds(*m_root, bar.node)) return;
  auto* node = const_cast<CQzSplitWnd*>(bar.node);
  const size_t i = bar.index;
  // Nothing changes for a bar index without a pane after it, or for two panes that together have
  // less than 2*kMinPaneSize.
  if (i + 1 >= node->panes.size() || i + 1 >= node->sizes.size()) return;
  const int total = node->sizes[i] + node->sizes[i + 1];
  if (total < 2 * kMinPaneSize) return;
  const int start = node->kind == Kind::Columns ? node->panes[i]->rect.left : node->panes[i]->rect.top;
  // Example: sizes {100,200} with pane i starting at x 50 and position 120 give 70 and 230; the
  // clamp keeps both at least 10.
  const int size = std::clamp(position - start, kMinPaneSize, total - kMinPaneSize);
  node->sizes[i] = size;
  node->sizes[i + 1] = total - size;
}

ScreenNode PaneTree::save(const std::function<ScreenLeaf(size_t)>& leaf) const {
  size_t next = 0;
  return saveNode(*m_root, next, leaf);
}

void PaneTree::load(const ScreenNode& root, double xScale, double yScale) {
  const std::function<std::unique_ptr<CQzSplitWnd>(const ScreenNode&)> build = [&](const ScreenNode& s) {
    // A node without children loads as a leaf, and a splitter of one child loads as that child.
    if (s.kind == ScreenNode::kLeaf || s.children.empty()) return makeNode(Kind::Leaf);
    if (s.children.size() == 1) return build(s.children.front());
    auto node = makeNode(s.kind == ScreenNode::kRows ? Kind::Rows : Kind::Columns);
    // Widths follow the width of the window, heights its height.
    const double scale = node->kind == Kind::Columns ? xScale : yScale;
    for (size_t i = 0; i < s.children.size(); ++i) {
      const double size = i < s.sizes.size() ? static_cast<double>(s.sizes[i]) * scale : 0.0;
      // Rounded after clamping to 0..1e6, so a negative or huge saved size cannot overflow int.
      // Example: 300 with xScale 1.5 becomes 450.
      node->sizes.push_back(static_cast<int>(std::lround(std::clamp(size, 0.0, 1e6))));
      auto child = build(s.children[i]);
      child->parent = node.get();
      node->panes.push_back(std::move(child));
    }
    return node;
  };
  // The old tree is freed here; the new nodes have empty rects until layout is called.
  m_root = build(root);
}

std::string PaneTree::describe() const {
  std::string out;
  size_t next = 0;
  describeNode(*m_root, next, out);
  return out;
}

}  // namespace qz
