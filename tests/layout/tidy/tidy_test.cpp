/*
 * Lays out small random layered graphs with long edges and checks that neighbours in a level keep
 * their distance, that the points of one chain share an x, and that equal input gives equal
 * results.
 */
#include "layout/tidy/tidy.h"

#include <gtest/gtest.h>

#include <random>

#include "layout/tidy/random_layered.h"

namespace corvinal::tidy {
namespace {

TEST(TidyLayout, EveryLongEdgeRunsVerticalWhateverTheStartOrder) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    testing::WithLongEdges made = testing::with_long_edges(rng, 4 + trial % 7, 1 + trial % 6);
    // The chains start on the right of every level in one order; shuffled, they cross.
    const LevelOrder start = testing::shuffled(made.order, rng);
    const TidyResult result = tidy_layout(made.graph, start, 2.0);
    for (const auto& row : result.order)
      for (size_t i = 1; i < row.size(); ++i) {
        const int32_t a = row[i - 1], b = row[i];
        // The x values are centres: half widths 10 and 1 with the gap 2.0 ask for 13 at least, and
        // 1e-9 absorbs rounding.
        ASSERT_GE(result.x[b] - result.x[a],
                  made.graph.half_width[a] + 2.0 + made.graph.half_width[b] - 1e-9);
      }
    for (const auto& chain : made.chains)
      for (int32_t point : chain)
        ASSERT_NEAR(result.x[point], result.x[chain.front()], 1e-9) << "trial " << trial;
  }
}

TEST(TidyLayout, GivesTheSameLayoutEveryTime) {
  std::mt19937 rng(8);
  testing::WithLongEdges made = testing::with_long_edges(rng, 12, 10);
  // The flat edge joins the first and third vertex of a level, so levels of two or fewer get none.
  for (int32_t l = 0; l + 1 < made.graph.level_count; ++l)
    if (made.order[l].size() > 2)
      made.graph.flat_edges.emplace_back(made.order[l][0], made.order[l][2]);
  const LevelOrder start = testing::shuffled(made.order, rng);
  const TidyResult first = tidy_layout(made.graph, start, 1.5);
  const TidyResult second = tidy_layout(made.graph, start, 1.5);
  EXPECT_EQ(first.order, second.order);
  EXPECT_EQ(first.x, second.x);  // to the bit
}

}  // namespace
}  // namespace corvinal::tidy
