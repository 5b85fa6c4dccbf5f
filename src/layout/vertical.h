#pragma once
// The layout driver: placement passes and vertical placement.

#include "base/options.h"
#include "graph/records.h"

namespace corvinal {

/// Gives every node its level and, through horizontal_place, its x.
void place_graph(const Settings& settings, Graph& graph, const Diagnostics& diag);

/// Sets the incoming-edge count of every node on node_list; a super-node ends with the
/// smallest count of its members.
void compute_incounts(const Settings& settings, Graph& graph, const Diagnostics& diag);

/// Moves the start nodes of a pass from graph.node_list to `startlist`, oldest first; a
/// node list is node_list, start_list or a row of the graph (Graph::push_front).
void select_start_list(Graph& graph, Node** startlist, const Diagnostics& diag);

}  // namespace corvinal
