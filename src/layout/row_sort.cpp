#include "layout/row_sort.h"

#include <algorithm>
#include <bit>

namespace corvinal {

namespace {

/// The widest digit of the radix passes; a narrower span takes narrower digits.
constexpr int kMaxDigitBits = 11;

/// Moves an insertion repair may make per index before the row is sorted afresh.
constexpr size_t kRepairMovesPerIndex = 4;

}  // namespace

void order_by_x(const int32_t* x, int32_t count, int32_t* order, RowSortScratch& scratch) {
  if (count <= 0) return;
  auto n = static_cast<size_t>(count);
  if (count <= kInsertionSortedRow) {
    // Keys of x and index are distinct: ordering them orders equal x by index.
    uint64_t key[kInsertionSortedRow];
    for (size_t i = 0; i < n; ++i) {
      uint64_t moved = row_sort_key(x[i], static_cast<int32_t>(i));
      size_t j = i;
      for (; j > 0 && key[j - 1] > moved; --j) key[j] = key[j - 1];
      key[j] = moved;
    }
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<int32_t>(static_cast<uint32_t>(key[i]));
    return;
  }
  auto [least, most] = std::minmax_element(x, x + n);
  // The distance from the least x; an int32 span fits in 32 bits unsigned.
  auto low = static_cast<uint32_t>(*least);
  uint32_t span = static_cast<uint32_t>(*most) - low;
  std::vector<uint32_t>& counts = scratch.counts;

  if (span < n) {
    // One bucket per value: the indices fall into their buckets in index order.
    counts.assign(static_cast<size_t>(span) + 2, 0);
    for (size_t i = 0; i < n; ++i) ++counts[static_cast<uint32_t>(x[i]) - low + 1];
    for (size_t v = 1; v < counts.size(); ++v) counts[v] += counts[v - 1];
    for (size_t i = 0; i < n; ++i) {
      order[counts[static_cast<uint32_t>(x[i]) - low]++] = static_cast<int32_t>(i);
    }
    return;
  }

  // The distance in the high half and the index in the low half; each pass moves the keys
  // stably by one digit of the distance, the lowest first.
  int bits = std::bit_width(span);
  int passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
  int digit_bits = (bits + passes - 1) / passes;
  uint32_t digits = 1u << digit_bits;
  uint32_t mask = digits - 1;
  std::vector<uint64_t>& keys = scratch.keys;
  std::vector<uint64_t>& moved = scratch.moved;
  keys.resize(n);
  moved.resize(n);
  counts.assign(static_cast<size_t>(passes) * digits, 0);
  for (size_t i = 0; i < n; ++i) {
    uint32_t distance = static_cast<uint32_t>(x[i]) - low;
    keys[i] = static_cast<uint64_t>(distance) << 32 | i;
    for (int pass = 0; pass < passes; ++pass) {
      ++counts[static_cast<size_t>(pass) * digits + (distance >> (pass * digit_bits) & mask)];
    }
  }
  for (int pass = 0; pass < passes; ++pass) {
    uint32_t* bucket = counts.data() + static_cast<size_t>(pass) * digits;
    uint32_t start = 0;
    for (uint32_t d = 0; d < digits; ++d) {
      uint32_t size = bucket[d];
      bucket[d] = start;
      start += size;
    }
    int shift = 32 + pass * digit_bits;
    for (uint64_t key : keys) moved[bucket[key >> shift & mask]++] = key;
    keys.swap(moved);
  }
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int32_t>(static_cast<uint32_t>(keys[i]));
}

bool order_by_x_near(const int32_t* x, int32_t count, const int32_t* guess, int32_t* order,
                     RowSortScratch& scratch) {
  if (count <= 0) return true;
  auto n = static_cast<size_t>(count);
  std::vector<uint64_t>& keys = scratch.keys;
  keys.resize(n);
  for (size_t i = 0; i < n; ++i) keys[i] = row_sort_key(x[guess[i]], guess[i]);
  return order_keys_near(x, count, order, scratch);
}

bool order_keys_near(const int32_t* x, int32_t count, int32_t* order, RowSortScratch& scratch) {
  if (count <= 0) return true;
  auto n = static_cast<size_t>(count);
  std::vector<uint64_t>& keys = scratch.keys;
  // Keys are distinct, so the sorted keys are the one order by x and index whatever the
  // guess was.
  size_t budget = kRepairMovesPerIndex * n + 16;
  size_t moves = 0;
  uint64_t* key = keys.data();
  for (size_t i = 1; i < n; ++i) {
    uint64_t moved = key[i];
    if (key[i - 1] <= moved) continue;
    size_t j = i;
    do {
      key[j] = key[j - 1];
      --j;
    } while (j > 0 && key[j - 1] > moved);
    key[j] = moved;
    moves += i - j;
    if (moves > budget) {
      order_by_x(x, count, order, scratch);
      return false;
    }
  }
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int32_t>(static_cast<uint32_t>(key[i]));
  return true;
}

}  // namespace corvinal
