#pragma once
// Where a key belongs in an array sorted by ascending key: the search the title store merges with
// and the news list inserts its rows with. It looks at the range's last element first (new titles
// usually come after everything held), then at its first, then bisects the inside.
#include <cstddef>
#include <cstdint>

namespace qz {

enum class InsertKind { Found, InsertBefore, AppendAfterEnd };

struct InsertPosition {
  size_t position = 0;  // Found: the element; InsertBefore: where the key goes; Append: the size
  InsertKind kind = InsertKind::AppendAfterEnd;
};

// `keyAt(i)` gives the key of element i of a sorted array of `size` elements; lo..hi (inclusive)
// is the range searched, hi < size. An empty array appends at 0.
template <class KeyAt>
InsertPosition findInsertPosition(size_t size, size_t lo, size_t hi, uint32_t key, KeyAt keyAt) {
  if (size == 0 || lo > hi || hi >= size) return {size, InsertKind::AppendAfterEnd};
  const uint32_t last = keyAt(hi);
  if (key == last) return {hi, InsertKind::Found};
  if (key > last) {
    if (hi + 1 == size) return {size, InsertKind::AppendAfterEnd};
    return {hi + 1, InsertKind::InsertBefore};
  }
  const uint32_t first = keyAt(lo);
  if (key == first) return {lo, InsertKind::Found};
  if (key < first) return {lo, InsertKind::InsertBefore};
  // keyAt(lo) < key < keyAt(hi): the answer lies in lo+1..hi.
  size_t below = lo;
  size_t above = hi;
  while (above - below > 1) {
    const size_t middle = below + (above - below) / 2;
    const uint32_t k = keyAt(middle);
    if (k == key) return {middle, InsertKind::Found};
    if (k < key)
      below = middle;
    else
      above = middle;
  }
  return {above, InsertKind::InsertBefore};
}

}  // namespace qz
