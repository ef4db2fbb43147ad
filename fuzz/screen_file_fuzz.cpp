// Fuzz target for screen files (".scr"): the input is a file as the terminal would read it. A file
// that is read must write back to bytes that read to the same file; its arrangement is laid out in
// a window of two sizes, every pane inside the window, and saved again with as many leaves.
#include <cstdint>
#include <string>

#include "app/pane_tree.h"
#include "app/screen_file.h"
#include "fuzz/fuzz_support.h"

using qz::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = qz::fuzz::bytesOf(data, size);
  const auto layout = qz::ScreenLayout::parse(bytes);
  if (!layout) return 0;
  require(qz::ScreenLayout::isScreenFile(bytes));
  const std::string written = layout->serialise();
  const auto again = qz::ScreenLayout::parse(written);
  require(again && again->serialise() == written);
  const size_t leaves = layout->leaves().size();
  require(leaves >= 1 && leaves <= qz::ScreenLayout::kMaxLeaves);
  for (const qz::ScreenLeaf* leaf : layout->leaves())
    if (!leaf->font.empty()) (void)qz::ScreenLayout::fontFromRecord(leaf->font);

  qz::PaneTree tree;
  tree.load(layout->root, 1280.0 / (layout->width > 0 ? layout->width : 1280), 0.75);
  require(tree.leafCount() == leaves);
  for (const qz::Rect area : {qz::Rect{0, 0, 1280, 760}, qz::Rect{0, 0, 300, 200}}) {
    tree.layout(area);
    for (size_t i = 0; i < leaves; ++i) {
      const qz::Rect r = tree.leafRect(i);
      require(r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom);
    }
  }
  size_t asked = 0;
  (void)tree.save([&](size_t) {
    ++asked;
    return qz::ScreenLeaf{};
  });
  require(asked == leaves);
  return 0;
}
