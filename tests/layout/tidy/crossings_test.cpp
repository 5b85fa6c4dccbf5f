#include "layout/tidy/crossings.h"

#include <gtest/gtest.h>

#include <random>

#include "layout/tidy/random_layered.h"

namespace corvinal::tidy {
namespace {

using testing::RandomShape;

/// Every pair of edges between the two levels, compared by the positions of their ends.
int64_t brute_force(const LayeredGraph& graph, const LevelOrder& order, int32_t upper) {
  std::vector<int32_t> pos(graph.size());
  for (const auto& row : order)
    for (size_t i = 0; i < row.size(); ++i) pos[row[i]] = static_cast<int32_t>(i);
  std::vector<std::pair<int32_t, int32_t>> pair;
  for (const auto& [a, b] : graph.edges)
    if (graph.level[a] == upper) pair.emplace_back(pos[a], pos[b]);
  int64_t crossings = 0;
  for (size_t i = 0; i < pair.size(); ++i)
    for (size_t j = i + 1; j < pair.size(); ++j) {
      const auto [a, b] = pair[i];
      const auto [c, d] = pair[j];
      if ((a < c && b > d) || (a > c && b < d)) ++crossings;
    }
  return crossings;
}

TEST(Crossings, MatchBruteForceOnRandomLevelPairs) {
  std::mt19937 rng(13);
  for (int trial = 0; trial < 3000; ++trial) {
    RandomShape shape;
    shape.levels = 2 + trial % 3;
    shape.max_width = 1 + trial % 9;
    shape.edges_per_vertex = 1 + trial % 4;
    const LayeredGraph graph = testing::random_layered(rng, shape);
    const LevelOrder order = testing::shuffled(testing::order_by_level(graph), rng);
    int64_t sum = 0;
    for (int32_t l = 0; l + 1 < graph.level_count; ++l) {
      const int64_t expected = brute_force(graph, order, l);
      ASSERT_EQ(count_crossings(graph, order, l), expected) << "trial " << trial;
      sum += expected;
    }
    ASSERT_EQ(total_crossings(graph, order), sum);
  }
}

TEST(Crossings, CountsCopiesAndSharedEndsByHand) {
  // Level 0: a b, level 1: c d.  a-d twice and b-c cross twice; a-c shares a with a-d.
  LayeredGraph graph;
  graph.level_count = 2;
  graph.level = {0, 0, 1, 1};
  graph.half_width = {1, 1, 1, 1};
  graph.is_dummy = {0, 0, 0, 0};
  graph.edges = {{0, 3}, {0, 3}, {1, 2}, {0, 2}, {1, 3}};
  EXPECT_EQ(count_crossings(graph, {{0, 1}, {2, 3}}, 0), 2);
  // b a over c d: only a-c and b-d cross; the copies of a-d share d with b-d.
  EXPECT_EQ(count_crossings(graph, {{1, 0}, {2, 3}}, 0), 1);
}

TEST(Crossings, LeaveOutEdgesThatSkipALevel) {
  // Levels a e / b c / f d: a-c and e-b cross once; a-d skips level 1 and is no edge of
  // the pair (counted as one, it would cross e-b too).
  LayeredGraph graph;
  graph.level_count = 3;
  graph.level = {0, 0, 1, 1, 2, 2};  // a e b c f d
  graph.half_width.assign(6, 1);
  graph.is_dummy.assign(6, 0);
  graph.edges = {{0, 3}, {1, 2}, {0, 5}};
  EXPECT_EQ(total_crossings(graph, {{0, 1}, {2, 3}, {4, 5}}), 1);
}

}  // namespace
}  // namespace corvinal::tidy
