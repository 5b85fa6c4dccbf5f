/*
 * Checks the ordering of vertices within their levels through properties of the result: it is a
 * valid order, has no more crossings than the start, keeps components and flat-edge groups
 * together, and is repeatable. Small builders make trees, grids and ladders that can be drawn
 * without crossings, and random layered graphs cover the rest. Nearly every test shuffles the
 * start order from a seeded generator, passes it to the ordering, and judges the outcome by the
 * crossing counter or by vertex positions.
 */
#include "layout/tidy/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "layout/tidy/crossings.h"
#include "layout/tidy/random_layered.h"

namespace corvinal::tidy {
namespace {

using testing::add_vertex;
using testing::RandomShape;

/// Every level of `order` lists exactly the vertices of that level.
::testing::AssertionResult is_order_of(const LayeredGraph& graph, const LevelOrder& order) {
  if (order.size() != static_cast<size_t>(graph.level_count))
    return ::testing::AssertionFailure() << order.size() << " levels";
  std::vector<int> seen(graph.size(), 0);
  for (size_t l = 0; l < order.size(); ++l)
    for (int32_t v : order[l]) {
      // The range tests must come first, since they guard both lookups after them. The increment
      // marks v as seen and yields its old count, so a second appearance of v fails too.
      if (v < 0 || v >= graph.size() || graph.level[v] != static_cast<int32_t>(l) || seen[v]++)
        return ::testing::AssertionFailure() << "vertex " << v << " misplaced on level " << l;
    }
  for (int32_t v = 0; v < graph.size(); ++v)
    if (!seen[v]) return ::testing::AssertionFailure() << "vertex " << v << " missing";
  return ::testing::AssertionSuccess();
}

// Adding a vertex does not raise the level count, so callers give it here or, as the random tree
// does, raise it themselves.
LayeredGraph empty_graph(int32_t levels) {
  LayeredGraph graph;
  graph.level_count = levels;
  return graph;
}

/// A random tree, every child one level below its parent.
LayeredGraph random_tree(std::mt19937& rng, int32_t size) {
  LayeredGraph graph = empty_graph(1);
  add_vertex(graph, 0, 1, false);
  for (int32_t v = 1; v < size; ++v) {
    // The parent is drawn from the vertices already made, 0 to v - 1, which rules out cycles and
    // keeps the tree connected. Starting at v = 1 also avoids a remainder by zero.
    const int32_t parent = static_cast<int32_t>(rng() % v);
    const int32_t level = graph.level[parent] + 1;
    graph.level_count = std::max(graph.level_count, level + 1);
    graph.edges.emplace_back(parent, add_vertex(graph, level, 1, false));
  }
  return graph;
}

/// Vertex (i, j) of a rows x columns grid on level i + j, joined to (i + 1, j) and (i, j + 1).
LayeredGraph grid(int32_t rows, int32_t columns) {
  // The deepest vertex lies on level (rows - 1) + (columns - 1), so a 2 x 9 grid has 10 levels.
  LayeredGraph graph = empty_graph(rows + columns - 1);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) add_vertex(graph, i + j, 1, false);
  // This index holds only because the loop above adds the vertices row by row: in a grid of 4
  // columns, (2, 1) is vertex 9.
  auto at = [columns](int32_t i, int32_t j) { return i * columns + j; };
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      if (i + 1 < rows) graph.edges.emplace_back(at(i, j), at(i + 1, j));
      if (j + 1 < columns) graph.edges.emplace_back(at(i, j), at(i, j + 1));
    }
  return graph;
}

/// Two rails a and b down `levels` levels, a rung (a flat edge) on every level, and a
/// diagonal from a to the next b.
LayeredGraph ladder(int32_t levels) {
  // On level l rail a is vertex 2l and rail b is 2l + 1. With a on the same side of b on every
  // level nothing crosses, as the diagonal shares its ends with the two rail edges; flipping a
  // single level would make the rails cross.
  LayeredGraph graph = empty_graph(levels);
  for (int32_t l = 0; l < levels; ++l) {
    add_vertex(graph, l, 1, false);
    add_vertex(graph, l, 1, false);
    graph.flat_edges.emplace_back(2 * l, 2 * l + 1);
    if (l + 1 < levels) {
      graph.edges.emplace_back(2 * l, 2 * l + 2);
      graph.edges.emplace_back(2 * l + 1, 2 * l + 3);
      graph.edges.emplace_back(2 * l, 2 * l + 3);
    }
  }
  return graph;
}

TEST(Ordering, FindsACrossingFreeOrderWhereOneExistsFromAnyStart) {
  std::mt19937 rng(42);
  std::vector<LayeredGraph> graphs;
  for (int32_t size : {5, 12, 30, 60, 120}) graphs.push_back(random_tree(rng, size));
  graphs.push_back(grid(2, 9));
  graphs.push_back(grid(4, 4));
  graphs.push_back(grid(6, 5));
  graphs.push_back(ladder(2));
  graphs.push_back(ladder(12));
  for (size_t g = 0; g < graphs.size(); ++g)
    for (int shuffle = 0; shuffle < 20; ++shuffle) {
      const LevelOrder start = testing::shuffled(testing::order_by_level(graphs[g]), rng);
      const LevelOrder order = order_levels(graphs[g], start);
      ASSERT_TRUE(is_order_of(graphs[g], order));
      // Zero is a fair demand since each of these graphs has an order without crossings; twenty
      // shuffles show that reaching it does not hang on a lucky start.
      ASSERT_EQ(total_crossings(graphs[g], order), 0) << "graph " << g << " shuffle " << shuffle;
    }
}

TEST(Ordering, NeverEndsWithMoreCrossingsThanItsStart) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    RandomShape shape;
    shape.levels = 2 + trial % 6;
    shape.max_width = 2 + trial % 10;
    shape.edges_per_vertex = 1 + trial % 3;
    const LayeredGraph graph = testing::random_layered(rng, shape);
    const LevelOrder start = testing::shuffled(testing::order_by_level(graph), rng);
    const LevelOrder order = order_levels(graph, start);
    ASSERT_TRUE(is_order_of(graph, order));
    // Only the total is bounded: one pair of levels may gain crossings as long as others lose at
    // least as many.
    ASSERT_LE(total_crossings(graph, order), total_crossings(graph, start));
  }
}

TEST(Ordering, KeepsComponentsSideBySideInTheOrderOfTheStart) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 200; ++trial) {
    // Three copies of one random graph, their vertices interleaved in the start order.
    RandomShape shape;
    shape.levels = 3 + trial % 4;
    shape.max_width = 2 + trial % 5;
    const LayeredGraph part = testing::random_layered(rng, shape);
    LayeredGraph graph = empty_graph(part.level_count);
    for (int copy = 0; copy < 3; ++copy) {
      // Taken before the copy's vertices are added, so copy c holds the ids from c * part.size()
      // on, and dividing an id by part.size() gives its copy back.
      const int32_t base = graph.size();
      for (int32_t v = 0; v < part.size(); ++v)
        add_vertex(graph, part.level[v], part.half_width[v], part.is_dummy[v]);
      for (const auto& [a, b] : part.edges) graph.edges.emplace_back(base + a, base + b);
    }
    // Every vertex below the top hangs from the first vertex of the level above, and those of
    // the top are joined by flat edges: every copy is one component.
    std::vector<int32_t> first(part.level_count, -1);
    // The generator puts at least one vertex on every level, so no entry stays -1 and each can
    // serve as an index below.
    for (int32_t v = 0; v < part.size(); ++v)
      if (first[part.level[v]] < 0) first[part.level[v]] = v;
    for (int copy = 0; copy < 3; ++copy) {
      const int32_t base = copy * part.size();
      for (int32_t v = 0; v < part.size(); ++v) {
        const int32_t l = part.level[v];
        if (l > 0)
          graph.edges.emplace_back(base + first[l - 1], base + v);
        else if (v != first[0])
          graph.flat_edges.emplace_back(base + first[0], base + v);
      }
    }
    const LevelOrder start = testing::shuffled(testing::order_by_level(graph), rng);
    // The component whose vertex comes first in the start (top level, leftmost) leads.
    std::vector<int32_t> rank(3, -1);
    int32_t next = 0;
    // Each copy has a vertex on the top level, so the first row settles all ranks. If it meets
    // copies 2, 0, 1 in that order, rank becomes {1, 2, 0}.
    for (const auto& row : start)
      for (int32_t v : row)
        if (rank[v / part.size()] < 0) rank[v / part.size()] = next++;
    const LevelOrder order = order_levels(graph, start);
    ASSERT_TRUE(is_order_of(graph, order));
    // Ranks that never fall along a row mean each copy fills one unbroken block, with the blocks
    // in the same order on every level.
    for (const auto& row : order)
      for (size_t i = 1; i < row.size(); ++i)
        ASSERT_LE(rank[row[i - 1] / part.size()], rank[row[i] / part.size()]) << "trial " << trial;
  }
}

TEST(Ordering, PutsTheEndsOfFlatEdgesTogether) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 300; ++trial) {
    RandomShape shape;
    shape.levels = 2 + trial % 5;
    shape.max_width = 3 + trial % 8;
    LayeredGraph graph = testing::random_layered(rng, shape);
    const LevelOrder levels = testing::order_by_level(graph);
    // A group of two or three vertices on some levels, joined in a chain.
    for (const auto& row : levels) {
      if (row.size() < 3 || rng() % 2) continue;
      // Vertex row[1] is left out, so the group has a gap in the order of making and the ordering
      // has to close it. Row[0] is in both edges, which makes the three vertices one chain.
      graph.flat_edges.emplace_back(row[0], row[2]);
      if (row.size() > 3) graph.flat_edges.emplace_back(row[3], row[0]);
    }
    const LevelOrder order = order_levels(graph, testing::shuffled(levels, rng));
    ASSERT_TRUE(is_order_of(graph, order));
    std::vector<int32_t> pos(graph.size());
    for (const auto& row : order)
      for (size_t i = 0; i < row.size(); ++i) pos[row[i]] = static_cast<int32_t>(i);
    for (const auto& row : levels) {
      if (row.size() < 3) continue;
      std::vector<int32_t> group;
      // Gathers the positions of all flat-edge ends on this level; a level skipped above leaves
      // the group empty.
      for (const auto& [a, b] : graph.flat_edges)
        if (graph.level[a] == graph.level[row[0]]) group.insert(group.end(), {pos[a], pos[b]});
      if (group.empty()) continue;
      std::sort(group.begin(), group.end());
      // The shared vertex row[0] was entered twice and would spoil the size. Edges at positions
      // (2, 3) and (1, 2) give 1, 2, 3 after this, and 3 - 1 + 1 = 3 confirms there is no gap.
      group.erase(std::unique(group.begin(), group.end()), group.end());
      ASSERT_EQ(group.back() - group.front() + 1, static_cast<int32_t>(group.size()))
          << "trial " << trial;
    }
  }
}

TEST(Ordering, RefusesAStartThatIsNotAnOrderOfTheLevels) {
  LayeredGraph graph = empty_graph(2);
  add_vertex(graph, 0, 1, false);
  add_vertex(graph, 1, 1, false);
  add_vertex(graph, 1, 1, false);
  graph.edges = {{0, 1}, {0, 2}};
  // In turn: vertex 2 missing, vertex 1 listed twice, vertex 0 on the wrong level, vertex 1 on the
  // wrong level, and an id out of range.
  for (const LevelOrder& start : std::vector<LevelOrder>{
           {{0}, {1}}, {{0}, {1, 1}}, {{0}, {1, 0}}, {{0, 1}, {2}}, {{0}, {1, 7}}})
    EXPECT_THROW(order_levels(graph, start), std::invalid_argument);
  // A valid start that differs from the order of making must still be accepted, so the refusals
  // above are not for mere reordering.
  EXPECT_TRUE(is_order_of(graph, order_levels(graph, {{0}, {2, 1}})));
}

TEST(Ordering, GivesTheSameOrderEveryTime) {
  std::mt19937 rng(3);
  RandomShape shape;
  shape.levels = 12;
  shape.max_width = 30;
  const LayeredGraph graph = testing::random_layered(rng, shape);
  const LevelOrder start = testing::shuffled(testing::order_by_level(graph), rng);
  // Two calls on equal input must agree exactly; a result that leaned on state left by the first
  // call, or on unseeded randomness, could differ here.
  EXPECT_EQ(order_levels(graph, start), order_levels(graph, start));
}

}  // namespace
}  // namespace corvinal::tidy
