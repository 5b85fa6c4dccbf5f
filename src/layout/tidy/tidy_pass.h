#pragma once
// The tidy layout phase (-t): after the vertical placement, orders every level and
// places it anew, routing every long edge through a point on each level it crosses.

#include <span>
#include <vector>

#include "base/options.h"
#include "graph/records.h"
#include "layout/tidy/build.h"

namespace corvinal::tidy {

/// A point of an edge's drawing: x in em, y in levels (fractions between levels).
struct RoutePoint {
  double x = 0;
  double level = 0;
};

/// The positions of the tidy layout, in em of the common label size: x of every vertex
/// of the layered graph, and levels `level_distance` apart.
struct TidyLayout {
  TidyGraph graph;
  std::vector<double> x;
  double level_distance = 4;
  /// Every edge line's drawing by edge serial runs from the place of the first vertex of
  /// its path (the node its line names first) through its bends, where the path turns, to
  /// the place of the last (a self-loop: its node twice).  Only the bends are kept here,
  /// those of edge serial from bend_begin[serial] to bend_begin[serial + 1].
  std::vector<RoutePoint> bend_points;
  std::vector<uint32_t> bend_begin;
  std::span<const RoutePoint> bends(size_t serial) const {
    return {bend_points.data() + bend_begin[serial], bend_begin[serial + 1] - bend_begin[serial]};
  }
  /// The first and the last vertex of every edge line's path by edge serial, -1 for an
  /// edge without a path; the paths themselves are given back once the bends are known.
  std::vector<std::pair<int32_t, int32_t>> path_ends;
  bool has_path(size_t serial) const { return path_ends[serial].first >= 0; }
};

/// Free room between the room of two neighbours in a level, in em.
inline constexpr double kLevelGap = 0.5;

/// Lays the placed graph out anew; reads the levels that place_graph gave.
void tidy_pass(const Settings& settings, const Graph& graph, TidyLayout& layout,
               const Diagnostics& diag);

/// place_graph as the tidy layout needs it: the levels alone, without the route nodes of
/// -z and -y, whose place the tidy layout takes.
void place_levels(const Settings& settings, Graph& graph, const Diagnostics& diag);

}  // namespace corvinal::tidy
