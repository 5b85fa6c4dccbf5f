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

// A guided sort must give the one stable order whatever its guess: the right order, one
// with a few entries moved, and one far off (which it sorts afresh).
TEST(RowSort, GuidedSortOrdersLikeAStableSortWhateverTheGuess) {
  std::mt19937 rng(61);
  RowSortScratch scratch;
  for (int round = 0; round < 120; ++round) {
    int count = std::uniform_int_distribution<int>(1, round < 100 ? 300 : 5000)(rng);
    int span = round % 3 == 0 ? 4 : 1 << 20;
    std::uniform_int_distribution<int32_t> value(-span, span);
    std::vector<int32_t> x(static_cast<size_t>(count));
    for (int32_t& v : x) v = value(rng);
    std::vector<int32_t> expected = stable_order(x);
    std::vector<int32_t> guess = expected;
    int kind = round % 4;
    if (kind == 1 || kind == 2) {
      // A few entries moved, some of them far.
      int moves = kind == 1 ? 1 : count / 20 + 1;
      std::uniform_int_distribution<int> at(0, count - 1);
      for (int m = 0; m < moves; ++m) {
        int from = at(rng);
        int to = kind == 1 ? at(rng) : std::min(count - 1, from + 3);
        int32_t moved = guess[static_cast<size_t>(from)];
        guess.erase(guess.begin() + from);
        guess.insert(guess.begin() + to, moved);
      }
    } else if (kind == 3) {
      std::shuffle(guess.begin(), guess.end(), rng);
    }
    std::vector<int32_t> order(guess.size(), -1);
    bool repaired = order_by_x_near(x.data(), count, guess.data(), order.data(), scratch);
    ASSERT_EQ(order, expected) << "round " << round << ", " << count;
    if (kind == 0 || kind == 1) {
      EXPECT_TRUE(repaired) << "round " << round;
    }
    // The guess may be the order itself.
    ASSERT_TRUE(order_by_x_near(x.data(), count, guess.data(), guess.data(), scratch) ||
                kind == 3);
    ASSERT_EQ(guess, expected) << "in place, round " << round;
  }
}

TEST(RowSort, GuidedSortGivesUpOnAReversedRow) {
  RowSortScratch scratch;
  std::vector<int32_t> x(1000);
  std::iota(x.begin(), x.end(), -500);
  std::vector<int32_t> guess(x.size());
  std::iota(guess.rbegin(), guess.rend(), 0);
  std::vector<int32_t> order(x.size());
  EXPECT_FALSE(order_by_x_near(x.data(), 1000, guess.data(), order.data(), scratch));
  std::vector<int32_t> identity(x.size());
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(order, identity);
}

}  // namespace
}  // namespace corvinal
