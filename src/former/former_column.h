#pragma once
// The interpreter's whole-history columns. A million bars are 8 MB of doubles, and on first use
// each 4 KB page faults in on its own (on a virtual machine each fault is expensive and its cost
// varies from run to run); a column that large asks the kernel for 2 MB pages instead, so a first
// calculation over a long history touches a few hundred pages instead of tens of thousands.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qz {

template <class T>
struct FormerColumnAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t{2} << 20;

  FormerColumnAllocator() = default;
  template <class U>
  FormerColumnAllocator(const FormerColumnAllocator<U>&) {}

  T* allocate(size_t n) {
#if defined(__linux__)
    const size_t bytes = n * sizeof(T);
    if (bytes >= kHugePage) {
      const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      void* p = std::aligned_alloc(kHugePage, rounded);
      if (p == nullptr) throw std::bad_alloc();
      // Only advice: without transparent huge pages the column is an ordinary one.
      madvise(p, rounded, MADV_HUGEPAGE);
      return static_cast<T*>(p);
    }
#endif
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
#if defined(__linux__)
    if (n * sizeof(T) >= kHugePage) {
      std::free(p);
      return;
    }
#endif
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const FormerColumnAllocator<U>&) const { return true; }
};

template <class T>
using FormerColumn = std::vector<T, FormerColumnAllocator<T>>;

}  // namespace qz
