#pragma once
// Accounted allocation and the string pool.  Nothing handed out is released before the
// run ends; the Memory object releases it all when the run is over.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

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

  /// Span from the lowest start to the highest end of the blocks handed out, in kbyte.
  long current_amount() const;

 private:
  void record(void* block, size_t size);
  /// A zero-filled block mapped on its own, a large one with large pages where the system
  /// offers them; null when the system refuses it.
  void* map_block(size_t size);
  [[noreturn]] void out_of_memory() const;

  uintptr_t mem_low_ = 0;
  uintptr_t mem_high_ = 0;
  char* string_pool_ = nullptr;
  long pool_free_ = 0;
  std::vector<void*> blocks_;
  /// Sizes of the blocks mapped on their own, by address.
  std::unordered_map<void*, size_t> mapped_;
};

}  // namespace corvinal
