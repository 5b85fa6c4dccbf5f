#include "dot2corvinal/arena.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace dot2corvinal {

namespace {

constexpr size_t kAlignment = 16;
constexpr size_t kBlock = size_t(1) << 20;

struct Arena {
  std::vector<void*> blocks;
  char* next = nullptr;  ///< the free part of the newest block
  size_t left = 0;
  void* last = nullptr;  ///< the newest allocation, which can grow in place
  size_t last_size = 0;
};

/// cgraph cannot recover from a failed allocation; the message is the run's last word.
[[noreturn]] void out_of_memory() {
  std::fputs("dot2corvinal: out of memory\n", stderr);
  std::exit(1);
}

size_t aligned(size_t size) { return (size + kAlignment - 1) & ~(kAlignment - 1); }

void* arena_open(Agdisc_t*) {
  Arena* arena = new (std::nothrow) Arena;
  if (arena == nullptr) out_of_memory();
  return arena;
}

void* arena_alloc(void* state, size_t size) {
  auto* arena = static_cast<Arena*>(state);
  size = aligned(size == 0 ? 1 : size);
  if (size > arena->left) {
    // A large request gets a block of its own; the current block stays in use.
    const size_t block = size > kBlock / 4 ? size : kBlock;
    void* memory = std::calloc(1, block);
    if (memory == nullptr) out_of_memory();
    arena->blocks.push_back(memory);
    if (block != size) {
      arena->next = static_cast<char*>(memory);
      arena->left = block;
    } else {
      arena->last = memory;
      arena->last_size = size;
      return memory;
    }
  }
  void* memory = arena->next;
  arena->next += size;
  arena->left -= size;
  arena->last = memory;
  arena->last_size = size;
  return memory;
}

void* arena_resize(void* state, void* memory, size_t old_size, size_t size) {
  auto* arena = static_cast<Arena*>(state);
  if (memory == nullptr) return arena_alloc(state, size);
  if (size <= old_size) return memory;
  if (memory == arena->last && static_cast<char*>(memory) + arena->last_size == arena->next &&
      aligned(size) - arena->last_size <= arena->left) {
    const size_t more = aligned(size) - arena->last_size;
    arena->next += more;
    arena->left -= more;
    arena->last_size += more;
    return memory;
  }
  void* moved = arena_alloc(state, size);
  std::memcpy(moved, memory, old_size);
  return moved;
}

void arena_free(void*, void*) {}

void arena_close(void* state) {
  auto* arena = static_cast<Arena*>(state);
  for (void* block : arena->blocks) std::free(block);
  delete arena;
}

}  // namespace

Agmemdisc_t arena_memory = {arena_open, arena_alloc, arena_resize, arena_free, arena_close};

}  // namespace dot2corvinal
