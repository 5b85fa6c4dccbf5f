#pragma once
// The steps of one placement pass, open to the tests of vertical placement.

#include <cstdint>

#include "driver/options.h"
#include "graph/records.h"

namespace corvinal {

/// Sets the incoming-edge count of every node on `list`; a super-node ends with the
/// smallest count of its members.
void compute_incounts(const Settings& settings, Node* list);

/// Moves the start nodes of a pass from graph.node_list to `startlist`, oldest first.
void select_start_list(Graph& graph, Node** startlist);

/// Clears the rows and places every node reachable from the start nodes.
void place_start_list(const Settings& settings, Graph& graph, Node** startlist);

/// Turns every upward edge of the pass around and takes the resting super-nodes off
/// their rows, detaching their group links.
void reverse_edges(Graph& graph);

/// Moves nodes down to just above their nearest successor.
void sink_nodes(Graph& graph);

/// Moves nodes with no more out-edges than in-edges up to just below their deepest
/// predecessor.
void lift_nodes(Graph& graph);

}  // namespace corvinal
