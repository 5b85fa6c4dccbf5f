/*
 * Checks the horizontal placement of layered graphs against the rules any drawing must meet, not
 * against stored results. Seeded random graphs go through the four single alignments, the balanced
 * placement and the public entry point, and one shared checker measures the gaps between row
 * neighbours. Two further tests pin what spacing alone can't show: long edges stay vertical, and a
 * small tree gets exact positions worked out by hand.
 */
#include "layout/tidy/coordinates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "layout/tidy/random_layered.h"

namespace corvinal::tidy {
namespace {

using testing::RandomShape;

/// Neighbours keep their distance and their order; with `leftmost`, the drawing starts at 0.
::testing::AssertionResult well_spaced(const LayeredGraph& graph, const LevelOrder& order,
                                       const std::vector<double>& x, double gap, bool leftmost) {
  if (x.size() != static_cast<size_t>(graph.size()))
    return ::testing::AssertionFailure() << "x has " << x.size() << " entries";
  for (const auto& row : order)
    for (size_t i = 1; i < row.size(); ++i) {
      // The distance is signed, so a pair placed in swapped order fails here as well as a pair
      // placed too close.
      const int32_t a = row[i - 1], b = row[i];
      const double least = graph.half_width[a] + gap + graph.half_width[b];
      if (x[b] - x[a] < least - 1e-9)
        return ::testing::AssertionFailure() << "vertices " << a << " and " << b << " stand "
                                             << x[b] - x[a] << " apart, need " << least;
    }
  if (leftmost && graph.size() > 0) {
    // Reading x[0] relies on the size test above; an empty graph has no extent to measure.
    double left = x[0] - graph.half_width[0];
    for (int32_t v = 0; v < graph.size(); ++v) left = std::min(left, x[v] - graph.half_width[v]);
    if (std::abs(left) > 1e-9) return ::testing::AssertionFailure() << "leftmost extent " << left;
  }
  return ::testing::AssertionSuccess();
}

TEST(Coordinates, EveryAlignmentAndTheBalanceKeepDistancesOnRandomGraphs) {
  std::mt19937 rng(2020);
  for (int trial = 0; trial < 4000; ++trial) {
    // The periods 7, 11, 3 and 4 share no factor, so every mix of these settings turns up within
    // 924 trials.
    RandomShape shape;
    shape.levels = 1 + trial % 7;
    shape.max_width = 1 + trial % 11;
    shape.edges_per_vertex = 1 + trial % 3;
    shape.varied_widths = trial % 4 != 0;
    const LayeredGraph graph = testing::random_layered(rng, shape);
    const LevelOrder order = testing::shuffled(testing::order_by_level(graph), rng);
    const double gap = trial % 5 == 0 ? 0.0 : 0.5 * (trial % 3 + 1);
    // A single alignment is held only to distances and order; its leftmost extent may lie
    // anywhere, hence the false.
    for (int alignment = 0; alignment < 4; ++alignment)
      ASSERT_TRUE(well_spaced(
          graph, order, detail::aligned_coordinates(graph, order, gap, alignment), gap, false))
          << "trial " << trial << " alignment " << alignment;
    ASSERT_TRUE(well_spaced(graph, order, assign_coordinates(graph, order, gap), gap, true))
        << "trial " << trial;
    ASSERT_TRUE(well_spaced(graph, order, detail::balanced_coordinates(graph, order, gap, false),
                            gap, true))
        << "trial " << trial << " balanced by the mean";
  }
}

TEST(Coordinates, LongEdgesRunStraightThroughTheLevelsTheyCross) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 500; ++trial) {
    const testing::WithLongEdges made = testing::with_long_edges(rng, 4 + trial % 6, 1 + trial % 4);
    for (bool median : {true, false}) {
      const std::vector<double> x =
          detail::balanced_coordinates(made.graph, made.order, 1.0, median);
      ASSERT_TRUE(well_spaced(made.graph, made.order, x, 1.0, true));
      // A chain spans at least one inner level, so front() exists; every later route point must
      // share its x.
      for (const auto& chain : made.chains)
        for (int32_t point : chain)
          ASSERT_NEAR(x[point], x[chain.front()], 1e-9) << "trial " << trial;
    }
  }
}

TEST(Coordinates, ABalancedTreeCentresEveryParentOverItsChildren) {
  // 0 over 1 2, 1 over 3 4, 2 over 5 6; unit half widths, gap 1.
  LayeredGraph graph;
  graph.level_count = 3;
  graph.level = {0, 1, 1, 2, 2, 2, 2};
  graph.half_width.assign(7, 1.0);
  graph.is_dummy.assign(7, 0);
  graph.edges = {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}};
  const std::vector<double> x = assign_coordinates(graph, {{0}, {1, 2}, {3, 4, 5, 6}}, 1.0);
  // Neighbouring leaves stand 1 + 1 + 1 = 3 apart, from 1 so that the left side touches 0. Parents
  // take the midpoints: (1 + 4) / 2 = 2.5, (7 + 10) / 2 = 8.5, and the root (2.5 + 8.5) / 2 = 5.5.
  const std::vector<double> expected = {5.5, 2.5, 8.5, 1, 4, 7, 10};
  for (int32_t v = 0; v < 7; ++v) EXPECT_DOUBLE_EQ(x[v], expected[v]) << "vertex " << v;
}

}  // namespace
}  // namespace corvinal::tidy
