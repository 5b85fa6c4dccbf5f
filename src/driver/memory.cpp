#include "driver/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>

#include "driver/diagnostics.h"

namespace corvinal {

Memory::~Memory() {
  for (void* block : blocks_) std::free(block);
}

long Memory::current_amount() const { return static_cast<long>((mem_high_ - mem_low_) / 1024); }

void Memory::out_of_memory() const {
  error_exit("Memory allocation error! (current amount is %d kbyte)\n",
             static_cast<int>(current_amount()));
}

void Memory::record(void* block, size_t size) {
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  if (start < mem_low_ || mem_high_ == 0) mem_low_ = start;
  if (start + size > mem_high_) mem_high_ = start + size;
}

namespace {
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
/// Blocks from this size on are worth large pages.
constexpr size_t kLargeBlock = 2 * kLargePage;
}  // namespace

void* Memory::large_block(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) return nullptr;
  // Only the whole large pages inside the block can be asked for; the request is a hint.
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLargePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  return block;
}

void* Memory::xmalloc(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block == nullptr) out_of_memory();
  blocks_.push_back(block);
  record(block, size);
  return block;
}

void* Memory::xcalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) out_of_memory();
  void* block = nullptr;
  if (count * size >= kLargeBlock) {
    // Zeroed after the advice, so that the pages are first touched as large ones.
    block = large_block(count * size);
    if (block != nullptr) std::memset(block, 0, count * size);
  } else {
    block = std::calloc(count ? count : 1, size ? size : 1);
  }
  if (block == nullptr) out_of_memory();
  blocks_.push_back(block);
  record(block, count * size);
  return block;
}

void* Memory::xrealloc(void* block, size_t size) {
  void* moved = nullptr;
  if (size >= kLargeBlock) {
    // A moved large block is copied into fresh large pages rather than remapped, which
    // would keep the small pages it has.
    moved = large_block(size);
    if (moved == nullptr) out_of_memory();
    if (block != nullptr) {
      std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
      std::free(block);
    }
  } else {
    moved = std::realloc(block, size ? size : 1);
  }
  if (moved == nullptr) out_of_memory();
  if (block == nullptr) {
    blocks_.push_back(moved);
  } else {
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
      if (*it == block) {
        *it = moved;
        break;
      }
    }
  }
  record(moved, size);
  return moved;
}

char* Memory::xstrdup(const char* text) { return xstrdup(std::string_view(text)); }

char* Memory::xstrdup(std::string_view text) {
  long len = static_cast<long>(text.size()) + 1;
  if (pool_free_ < len) {
    // The rest of the old block stays empty for good.
    pool_free_ = 2048;
    while (pool_free_ < len) pool_free_ *= 2;
    string_pool_ = static_cast<char*>(xmalloc(static_cast<size_t>(pool_free_)));
  }
  char* copy = string_pool_;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  string_pool_ += len;
  pool_free_ -= len;
  return copy;
}

}  // namespace corvinal
