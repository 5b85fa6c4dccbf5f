#pragma once
// The layered graph of a placed graph, for the tidy layout: proper, or on large graphs with
// the inner part of each long edge as one segment.

#include <cstdint>
#include <span>
#include <vector>

#include "base/options.h"
#include "graph/records.h"
#include "layout/tidy/labels.h"
#include "layout/tidy/layered_graph.h"

namespace corvinal::tidy {

/// Where one edge's part of a shared array lies.
struct Span {
  uint32_t start = 0;
  uint32_t count = 0;
};

/// The layered graph of the placed graph and what ties it back to the records.
struct TidyGraph {
  LayeredGraph layered;
  /// The default placement's order of every level: by its x, route points at the x
  /// interpolated between the ends of their edge.
  LevelOrder start;
  /// The named node of vertex v, for v below named.size(); given back when the layout is
  /// done, named_count stays.
  std::vector<const Node*> named;
  size_t named_count = 0;
  /// The outline of every named vertex, in em.
  std::vector<Outline> outlines;
  /// Vertex of each node by serial, -1 for a node on no line.
  std::vector<int32_t> vertex_of_serial;
  /// Every edge line's path by edge serial: its vertices from the node the line names
  /// first to the one it names second (one vertex for a self-loop); empty for an edge on
  /// no line.  The paths lie one after another in path_vertices.
  std::vector<int32_t> path_vertices;
  std::vector<Span> path_of;
  std::span<const int32_t> path(size_t serial) const {
    Span span = path_of[serial];
    return {path_vertices.data() + span.start, span.count};
  }
  /// With segments (layered.segments holds every long edge's inner part), the default
  /// placement's x of every vertex in place of the start order, which is left empty: the
  /// two vertices of a segment stand at the middle between its edge's ends.
  std::vector<double> start_x;
  /// Room that the self-loops drawn at a named vertex take at its right, in em (0 for
  /// none): the loop and its label.
  std::vector<double> loop_room;
};

/// Layered graphs of more vertices and edges than this (route points on every level a long
/// edge crosses counted) whose route points outnumber their nodes are built with the inner
/// part of each long edge as one segment: above this size the ordering would take its
/// cheapest schedule, one round of median sweeps, anyway, and there the route points are
/// most of the work.
inline constexpr int64_t kSegmentSize = 32'000;

/// Room kept around an outline within its level, in em, on each side.
inline constexpr double kOutlinePad = 0.35;

/// Builds the layered graph of every node and edge line from the levels the vertical
/// placement gave (Node.y) and the ends of the edge records.  With `across` the levels
/// run across the page (an odd rotation), so the room of a node within its level is its
/// outline's height.  Large graphs with many route points get segments (kSegmentSize).
TidyGraph build_layered_graph(const Graph& graph, bool across);

}  // namespace corvinal::tidy
