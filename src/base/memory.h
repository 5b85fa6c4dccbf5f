#pragma once
// Accounted allocation and the string pool.  Nothing handed out is released before the
// run ends; the Memory object releases it all when the run is over.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/diagnostics.h"

namespace corvinal {

class Memory {
 public:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  ~Memory();

  /// size bytes, not initialised (the string pool's blocks).
  void* xmalloc(size_t size);
  /// count * size bytes, zero-filled (every record, table and scratch array).
  void* xcalloc(size_t count, size_t size);
  /// Resizes a block from xmalloc/xcalloc/xrealloc, keeping its contents.
  void* xrealloc(void* block, size_t size);

  /// Pool copy of a NUL-terminated text.
  char* xstrdup(const char* text);
  /// Pool copy of the bytes of a text (which may hold NULs), with a terminator added.
  char* xstrdup(std::string_view text);

  /// Sum of the sizes of the blocks held, in kbyte rounded down.
  long current_amount() const;

  /// Refuses a request the system refused, as the library's containers do: with
  /// std::bad_alloc, which the run reports through throw_out_of_memory.
  [[noreturn]] void out_of_memory() const;

 private:
  /// Notes a new block and counts its size.
  void record(void* block, size_t size);
  /// A zero-filled block mapped on its own, a large one with large pages where the system
  /// offers them; null when the system refuses it.
  void* map_block(size_t size);
  /// A block of the string pool, counted as one of xmalloc's.
  void* pool_block(size_t size);

  struct Block {
    void* start;
    size_t size;
  };

  /// Bytes of the blocks held.  Their addresses say nothing about it: a large block is
  /// mapped far from the heap.
  uint64_t allocated_ = 0;
  char* string_pool_ = nullptr;
  long pool_free_ = 0;
  std::vector<Block> blocks_;
  /// The slabs the string pool's blocks are cut from, and the room left in the last.
  std::vector<char*> slabs_;
  char* slab_ = nullptr;
  size_t slab_free_ = 0;
  /// Sizes of the blocks mapped on their own, by address.
  std::unordered_map<void*, size_t> mapped_;
};

/// Storage for a working array of a phase: a large one is mapped on its own, so that its
/// pages go back to the system when the phase gives it back and a later array takes its
/// room; a small one comes from the heap.  Throws std::bad_alloc when the system refuses.
void* allocate_array(size_t bytes);
void release_array(void* array, size_t bytes);

/// The allocator of the run's large working arrays (the layout's, the route points').
template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) {}
  T* allocate(size_t count) { return static_cast<T*>(allocate_array(count * sizeof(T))); }
  void deallocate(T* array, size_t count) { release_array(array, count * sizeof(T)); }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>&) const {
    return true;
  }
};

template <class T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;
/// Ends the run with the allocation message, `amount` kbyte being held.
[[noreturn]] void throw_out_of_memory(long amount, const Diagnostics& diag);

}  // namespace corvinal
