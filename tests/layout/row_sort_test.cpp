// The radix sort of a row against std::stable_sort of the same indices by x.
#include "layout/row_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace corvinal {
namespace {

std::vector<int32_t> stable_order(const std::vector<int32_t>& x) {
  std::vector<int32_t> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return x[static_cast<size_t>(a)] < x[static_cast<size_t>(b)];
  });
  return order;
}

std::vector<int32_t> radix_order(const std::vector<int32_t>& x, RowSortScratch& scratch) {
  std::vector<int32_t> order(x.size(), -1);
  order_by_x(x.data(), static_cast<int32_t>(x.size()), order.data(), scratch);
  return order;
}

TEST(RowSort, OrdersLikeAStableSortOnRandomRows) {
  std::mt19937 rng(16);
  RowSortScratch scratch;  // kept across rows, as the layout keeps it
  constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
  constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
  // Spans of x: many equal values, close values (one counting pass), wide values (one to
  // three digit passes), and the whole 32-bit range.
  const int64_t spans[] = {0, 3, 100, 5000, 40000, 3000000, 1LL << 31, kHigh - kLow};
  for (int64_t span : spans) {
    for (int round = 0; round < 30; ++round) {
      int count = std::uniform_int_distribution<int>(0, round < 25 ? 300 : 20000)(rng);
      int64_t base = std::uniform_int_distribution<int64_t>(kLow, kHigh - span)(rng);
      std::uniform_int_distribution<int64_t> offset(0, span);
      std::vector<int32_t> x(static_cast<size_t>(count));
      for (int32_t& value : x) value = static_cast<int32_t>(base + offset(rng));
      if (round % 10 == 1) std::sort(x.begin(), x.end());
      if (round % 10 == 2) std::sort(x.rbegin(), x.rend());
      ASSERT_EQ(radix_order(x, scratch), stable_order(x)) << "span " << span << ", " << count;
    }
  }
}

TEST(RowSort, EqualXKeepTheirPlaces) {
  RowSortScratch scratch;
  std::vector<int32_t> x = {5, -3, 5, 5, -3, 7, -2147483647 - 1, 2147483647, 5};
  EXPECT_EQ(radix_order(x, scratch), (std::vector<int32_t>{6, 1, 4, 0, 2, 3, 8, 5, 7}));
}

}  // namespace
}  // namespace corvinal
