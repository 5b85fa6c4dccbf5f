#include "base/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>

#include "base/diagnostics.h"

namespace corvinal {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
/// Blocks from this size on are mapped on their own: their pages take memory only once
/// touched.
constexpr size_t kLargeBlock = 2 * kLargePage;
/// Blocks from this size on ask for large pages where the system offers them, so that
/// reading them at random places does not miss the address translation cache at each
/// read.  A smaller block would waste much of its last large page.
constexpr size_t kLargePagesBlock = 4 * kLargePage;
constexpr size_t kSmallPage = 4096;
/// Working arrays from this size on are mapped on their own, so that their pages go back
/// to the system when they are given back (the heap would keep them); those of a large
/// page or more on large pages.  Two pages are enough: the steps of a pass give back
/// arrays of a few pages on a graph of some thousand nodes, and kept in the heap their
/// pages would stand beside those of the next step's arrays.
constexpr size_t kLargeArray = size_t{8} << 10;
/// The string pool's blocks below this size are cut from slabs, which double from
/// kFirstPoolSlab up to this size: a small graph's texts do not take a large page.
constexpr size_t kPoolSlab = 4 * kLargePage;
constexpr size_t kFirstPoolSlab = size_t{64} << 10;

// Under AddressSanitizer every block comes from the checked heap instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif

}  // namespace

Memory::~Memory() {
  for (void* slab : slabs_) {
    auto mapped = mapped_.find(slab);
    munmap(slab, mapped->second);
    mapped_.erase(mapped);
  }
  for (const Block& block : blocks_) {
    auto mapped = mapped_.find(block.start);
    if (mapped != mapped_.end()) munmap(block.start, mapped->second);
    else std::free(block.start);
  }
}

long Memory::current_amount() const { return static_cast<long>(allocated_ / 1024); }

void Memory::out_of_memory() const { throw std::bad_alloc(); }

void throw_out_of_memory(long amount, const Diagnostics& diag) {
  diag.error_exit("Memory allocation error! (current amount is %ld kbyte)\n", amount);
}

void Memory::record(void* block, size_t size) {
  blocks_.push_back(Block{block, size});
  allocated_ += size;
}

void* Memory::map_block(size_t size) {
  // Fresh mapped pages read as zero and take memory only once touched.
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Only the whole large pages inside the block can be asked for; the request is a hint.
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLargePage - 1);
  if (size >= kLargePagesBlock && end > start) {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  mapped_.emplace(block, size);
  return block;
}

void* Memory::xmalloc(size_t size) {
  void* block = kMapLargeBlocks && size >= kLargeBlock ? map_block(size) : std::malloc(size ? size : 1);
  if (block == nullptr) out_of_memory();
  record(block, size);
  return block;
}

void* Memory::xcalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) out_of_memory();
  void* block = kMapLargeBlocks && count * size >= kLargeBlock
                    ? map_block(count * size)
                    : std::calloc(count ? count : 1, size ? size : 1);
  if (block == nullptr) out_of_memory();
  record(block, count * size);
  return block;
}

void* Memory::xrealloc(void* block, size_t size) {
  auto mapped = block != nullptr ? mapped_.find(block) : mapped_.end();
  void* moved = nullptr;
  if (mapped == mapped_.end() && !(kMapLargeBlocks && size >= kLargeBlock)) {
    moved = std::realloc(block, size ? size : 1);
    if (moved == nullptr) out_of_memory();
  } else {
    // A mapped block, or one that becomes large: the contents move to a new block.
    moved = kMapLargeBlocks && size >= kLargeBlock ? map_block(size) : std::malloc(size ? size : 1);
    if (moved == nullptr) out_of_memory();
    if (block != nullptr) {
      size_t old_size = mapped != mapped_.end() ? mapped->second : malloc_usable_size(block);
      std::memcpy(moved, block, std::min(size, old_size));
      if (mapped != mapped_.end()) {
        munmap(block, mapped->second);
        mapped_.erase(mapped);
      } else {
        std::free(block);
      }
    }
  }
  if (block == nullptr) {
    record(moved, size);
    return moved;
  }
  // The block keeps its place in the list; the amount counts its new size only.
  for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
    if (it->start == block) {
      allocated_ = allocated_ - it->size + size;
      *it = Block{moved, size};
      break;
    }
  }
  return moved;
}

void* Memory::pool_block(size_t size) {
  // The pool's blocks are counted as they are asked for, but a large graph asks for many
  // thousands of them: they are cut from slabs mapped on large pages instead of coming
  // one by one from the heap.
  if (!kMapLargeBlocks || size >= kPoolSlab) return xmalloc(size);
  if (slab_free_ < size) {
    size_t slab_size = slabs_.size() < 8 ? std::min(kPoolSlab, kFirstPoolSlab << slabs_.size())
                                         : kPoolSlab;
    while (slab_size < size) slab_size *= 2;
    slab_ = static_cast<char*>(map_block(slab_size));
    if (slab_ == nullptr) out_of_memory();
    slabs_.push_back(slab_);
    slab_free_ = slab_size;
  }
  void* block = slab_;
  slab_ += size;
  slab_free_ -= size;
  allocated_ += size;
  return block;
}

char* Memory::xstrdup(const char* text) { return xstrdup(std::string_view(text)); }

char* Memory::xstrdup(std::string_view text) {
  long len = static_cast<long>(text.size()) + 1;
  if (pool_free_ < len) {
    // The rest of the old block stays empty for good.
    pool_free_ = 2048;
    while (pool_free_ < len) pool_free_ *= 2;
    string_pool_ = static_cast<char*>(pool_block(static_cast<size_t>(pool_free_)));
  }
  char* copy = string_pool_;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  string_pool_ += len;
  pool_free_ -= len;
  return copy;
}

void* allocate_array(size_t bytes) {
  if (!kMapLargeBlocks || bytes < kLargeArray) return ::operator new(bytes);
  size_t length = (bytes + kSmallPage - 1) & ~(kSmallPage - 1);
  if (length < kLargePage) {
    void* array = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (array == MAP_FAILED) throw std::bad_alloc();
    return array;
  }
  // Mapped with a large page of room to spare and trimmed to start on a large page, so
  // that every whole large page of the array can be one: fewer faults while the array is
  // filled and fewer address translation misses while it is read at random places.
  void* mapped = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto low = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t start = (low + kLargePage - 1) & ~(kLargePage - 1);
  if (start > low) munmap(mapped, start - low);
  uintptr_t high = low + length + kLargePage;
  if (high > start + length) munmap(reinterpret_cast<void*>(start + length), high - start - length);
  void* array = reinterpret_cast<void*>(start);
  if (length >= kLargePage) madvise(array, length & ~(kLargePage - 1), MADV_HUGEPAGE);
  return array;
}

void release_array(void* array, size_t bytes) {
  if (!kMapLargeBlocks || bytes < kLargeArray) {
    ::operator delete(array);
    return;
  }
  munmap(array, bytes);
}

}  // namespace corvinal
