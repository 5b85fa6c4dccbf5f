#pragma once
// Random layered graphs for the tidy layout tests, from a seeded generator.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "layout/tidy/layered_graph.h"

namespace corvinal::tidy::testing {

struct RandomShape {
  int32_t levels = 4;
  int32_t max_width = 6;
  int32_t edges_per_vertex = 2;  // edges drawn towards the next level, on average
  bool dummies = true;           // some vertices are route points
  bool varied_widths = true;
};

/// The order in which the vertices were made, level by level: a start order.
inline LevelOrder order_by_level(const LayeredGraph& graph) {
  LevelOrder order(graph.level_count);
  for (int32_t v = 0; v < graph.size(); ++v) order[graph.level[v]].push_back(v);
  return order;
}

inline int32_t add_vertex(LayeredGraph& graph, int32_t level, double half_width, bool dummy) {
  graph.level.push_back(level);
  graph.half_width.push_back(half_width);
  graph.is_dummy.push_back(dummy ? 1 : 0);
  return graph.size() - 1;
}

/// A random layered graph; edges may repeat and share ends; some vertices stay alone.
inline LayeredGraph random_layered(std::mt19937& rng, const RandomShape& shape) {
  LayeredGraph graph;
  graph.level_count = shape.levels;
  std::vector<std::vector<int32_t>> rows(shape.levels);
  std::uniform_real_distribution<double> width(0.0, 3.0);
  for (int32_t l = 0; l < shape.levels; ++l) {
    const int32_t count = 1 + static_cast<int32_t>(rng() % shape.max_width);
    for (int32_t i = 0; i < count; ++i) {
      const bool dummy = shape.dummies && rng() % 3 == 0;
      const double half = dummy ? 0.0 : (shape.varied_widths ? width(rng) : 1.0);
      rows[l].push_back(add_vertex(graph, l, half, dummy));
    }
  }
  for (int32_t l = 0; l + 1 < shape.levels; ++l) {
    const int32_t count =
        static_cast<int32_t>(rng() % (shape.edges_per_vertex * rows[l].size() + 1));
    for (int32_t e = 0; e < count; ++e)
      graph.edges.emplace_back(rows[l][rng() % rows[l].size()],
                               rows[l + 1][rng() % rows[l + 1].size()]);
  }
  return graph;
}

/// `order` with every level shuffled.
inline LevelOrder shuffled(LevelOrder order, std::mt19937& rng) {
  for (auto& row : order) std::shuffle(row.begin(), row.end(), rng);
  return order;
}

/// A random graph with long edges added as chains of route points; the chains stand at the
/// right end of every level they cross, in one order, so that no two of them cross.
struct WithLongEdges {
  LayeredGraph graph;
  LevelOrder order;
  std::vector<std::vector<int32_t>> chains;  // the route points of every long edge
};

inline WithLongEdges with_long_edges(std::mt19937& rng, int32_t levels, int32_t chain_count) {
  WithLongEdges made;
  RandomShape shape;
  shape.levels = levels;
  shape.max_width = 5;
  shape.dummies = false;
  made.graph = random_layered(rng, shape);
  made.order = shuffled(order_by_level(made.graph), rng);
  LayeredGraph& graph = made.graph;
  std::vector<size_t> real_width;  // the chains end at vertices of the random graph
  for (const auto& row : made.order) real_width.push_back(row.size());
  for (int32_t c = 0; c < chain_count; ++c) {
    const int32_t top = static_cast<int32_t>(rng() % (levels - 2));
    const int32_t bottom = top + 2 + static_cast<int32_t>(rng() % (levels - top - 2));
    int32_t above = made.order[top][rng() % real_width[top]];
    std::vector<int32_t> chain;
    for (int32_t l = top + 1; l < bottom; ++l) {
      const int32_t point = add_vertex(graph, l, 0.25, true);
      made.order[l].push_back(point);
      graph.edges.emplace_back(above, point);
      chain.push_back(point);
      above = point;
    }
    graph.edges.emplace_back(above, made.order[bottom][rng() % real_width[bottom]]);
    made.chains.push_back(chain);
  }
  return made;
}

}  // namespace corvinal::tidy::testing
