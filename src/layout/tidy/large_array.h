#pragma once
// Arrays of the tidy layout's working state.  The large ones sit on large pages where the
// system offers them: the phases walk blocks and neighbour rows all over these arrays, and
// with small pages most of their time would go to address translation.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace corvinal::tidy {

/// Asks for large pages for the whole ones among `bytes` bytes from `block` on: only those
/// can be asked for, and the request is a hint.
inline void advise_large_pages(const void* block, size_t bytes) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

template <class T>
class LargePageAllocator {
 public:
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kMapped) return static_cast<T*>(::operator new(bytes));
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    advise_large_pages(block, bytes);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kMapped)
      ::operator delete(block);
    else
      munmap(block, bytes);
  }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }

 private:
  static constexpr size_t kMapped = size_t{2} << 20;  // blocks from here on are mapped
};

template <class T>
using Array = std::vector<T, LargePageAllocator<T>>;

/// Frees an array's memory (`array = {}` only empties it and keeps the block).
template <class Vector>
void release(Vector& array) {
  Vector().swap(array);
}

}  // namespace corvinal::tidy
