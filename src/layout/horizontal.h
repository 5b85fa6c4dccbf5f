#pragma once
// Horizontal placement of one placement pass.

#include <cstdint>

#include "graph/records.h"

namespace corvinal {

/// Gives the nodes on rows 0 to max_level their x; the leftmost stands at leftbound and
/// graph.rightmost_x receives the rightmost.
void horizontal_place(Graph& graph, int32_t leftbound);

}  // namespace corvinal
