#pragma once
// Route nodes on the levels that a long edge crosses.

#include <cstdint>
#include <vector>

#include "base/options.h"
#include "graph/records.h"
#include "layout/horizontal.h"

namespace corvinal {

/// Where the route nodes of a pass laid out without records stand in its row layout.
struct RouteSlots {
  /// Route nodes at the head of each row, before its named nodes; empty when the pass has
  /// no such route nodes.
  std::vector<int32_t> routes_on_row;
  /// By position, for a route node: while the routes are made, the place of the edge it
  /// lies on among the pass's out-edges; then its place among the route points.  Unused
  /// for a named node.
  LargeArray<uint32_t> slot;
};

/// Puts the route nodes of `layout`, placed, among the route points of their edges.  What
/// the layout no longer needs is given back first, so that the points take its room.
void store_route_points(Graph& graph, RowLayout& layout, const RouteSlots& routes);

/// Splits every edge of the current pass that spans more than one level.
void Insert_route_nodes(const Settings& settings, Graph& graph, const Diagnostics& diag);

/// The traces of route insertion: a node looked at, and a route node made on `level` for
/// an edge from `origin` on `origin_level`.  A null node is a route node without a record.
void trace_check(const Node* node, const Diagnostics& diag);
void trace_new_route_node(int32_t level, const Node* origin, int32_t origin_level,
                          const Diagnostics& diag);

/// The trace with which route insertion begins, also where it is done without records.
void announce_route_insertion(const Diagnostics& diag);

/// Gathers the route points of every edge whose drawn start is a route node record into
/// graph.routes, following its chain of route segments back to the named node at which
/// the input edge starts; that node becomes the edge's start again.  Edges laid out
/// without route node records already have their points there.
void collect_route_points(Graph& graph, const Diagnostics& diag);

}  // namespace corvinal
