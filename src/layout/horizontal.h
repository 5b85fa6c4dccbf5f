#pragma once
// Horizontal placement of one placement pass.

#include <cstdint>

#include "graph/records.h"

namespace corvinal {

/// Gives the nodes on rows 0 to max_level their x; the leftmost stands at leftbound and
/// graph.rightmost_x receives the rightmost.
void horizontal_place(Graph& graph, int32_t leftbound);

/// One sweep from first_row toward end_row (not visited); first_weight counts the
/// neighbours in rows the sweep has passed, second_weight those still ahead.
void horizontal_assign(Graph& graph, int32_t first_row, int32_t end_row, int32_t first_weight,
                       int32_t second_weight);

/// Moves a node to the weighted mean x of its neighbours, rounded half away from zero.
void assign_node_x(Node* node, int32_t in_weight, int32_t out_weight);

/// Pushes the nodes of one row outward from its centre until neighbours keep their
/// minimum distance.  The row list itself keeps its order.
void Distrib_row(Graph& graph, Node* row);

/// Orders two row entries by x alone.
int compare_x(const Node* const* a, const Node* const* b);

/// Shifts the pass so that its leftmost node stands at leftbound; sets graph.rightmost_x.
void align_to_leftbound(Graph& graph, int32_t leftbound);

}  // namespace corvinal
