#include "driver/memory.h"

#include <cstdlib>
#include <cstring>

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

void* Memory::xmalloc(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block == nullptr) out_of_memory();
  blocks_.push_back(block);
  record(block, size);
  return block;
}

void* Memory::xcalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) out_of_memory();
  void* block = std::calloc(count ? count : 1, size ? size : 1);
  if (block == nullptr) out_of_memory();
  blocks_.push_back(block);
  record(block, count * size);
  return block;
}

void* Memory::xrealloc(void* block, size_t size) {
  void* moved = std::realloc(block, size ? size : 1);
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
