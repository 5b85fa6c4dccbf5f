#pragma once
// The input of the tidy layout: a proper layered graph and an order of its levels.

#include <cstdint>
#include <utility>
#include <vector>

namespace corvinal::tidy {

/// A proper layered graph: every edge joins a vertex of level l to one of level l + 1, or
/// two vertices of one level (a flat edge).  Vertices are numbered 0 .. size()-1.
struct LayeredGraph {
  int32_t level_count = 0;
  std::vector<int32_t> level;  // per vertex, 0 .. level_count-1, 0 on top
  /// Per vertex: room needed on each side of its centre; vertices past its end need none.
  std::vector<double> half_width;
  std::vector<uint8_t> is_dummy;  // 1 for a point of a long edge (a route point)
  /// Edges between neighbouring levels, upper end first: level[first] + 1 == level[second].
  /// Parallel edges may repeat; each copy counts as an edge.
  std::vector<std::pair<int32_t, int32_t>> edges;
  /// Edges within one level (from vertical groups).
  std::vector<std::pair<int32_t, int32_t>> flat_edges;
  /// On large graphs, the inner part of every long edge as one vertical segment: its top
  /// vertex (on the level below the edge's upper end) and its bottom vertex (on the level
  /// above the lower end), at least one level apart, with no vertex of the edge on the
  /// levels between.  An edge whose inner part is one level has no segment, only its one
  /// vertex there.  Empty on every other graph, which is then proper.
  std::vector<std::pair<int32_t, int32_t>> segments;
  int32_t size() const { return static_cast<int32_t>(level.size()); }
};

/// The order of every level, left to right: order[l] lists the vertices of level l.
using LevelOrder = std::vector<std::vector<int32_t>>;

}  // namespace corvinal::tidy
