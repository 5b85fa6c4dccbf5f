#pragma once
// The order of a row by x, for spreading its nodes.

#include <cstdint>
#include <vector>

namespace corvinal {

/// Scratch space of the row sort, kept from row to row.
struct RowSortScratch {
  std::vector<uint64_t> keys;
  std::vector<uint64_t> moved;
  std::vector<uint32_t> counts;
};

/// Rows up to this long are sorted by insertion: the radix passes would spend more on
/// their buckets than on the row, and a guess at the order more than the sort.
constexpr int32_t kInsertionSortedRow = 48;

/// Puts 0 ... count - 1 into `order` in order of x[i], indices of equal x keeping their
/// order (a stable sort of the indices by x).  A short row by insertion; a longer one by a
/// radix sort on x less the row's least x: one counting pass when the row's xs take fewer
/// values than the row has nodes, else a digit at a time from the lowest.
void order_by_x(const int32_t* x, int32_t count, int32_t* order, RowSortScratch& scratch);

/// The same order as order_by_x, found from `guess`, an ordering of 0 ... count - 1 that is
/// expected to be close to it: the guess is repaired by insertion while that moves fewer
/// than a few entries per index, and sorted afresh by order_by_x once it moves more.  True
/// when the repair sufficed.  `order` may be `guess`.
bool order_by_x_near(const int32_t* x, int32_t count, const int32_t* guess, int32_t* order,
                     RowSortScratch& scratch);

/// The key of index `index` at x in the sorts: ordering the keys orders the indices by x,
/// equal x by index.
inline uint64_t row_sort_key(int32_t x, int32_t index) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x) ^ 0x80000000u) << 32 |
         static_cast<uint32_t>(index);
}

/// order_by_x_near on a guess already turned into keys, in scratch.keys (count of them).
bool order_keys_near(const int32_t* x, int32_t count, int32_t* order, RowSortScratch& scratch);

}  // namespace corvinal
