#pragma once
// The first placement pass of an acyclic graph without groups, worked on arrays.

#include <cstdint>

#include "base/options.h"
#include "graph/records.h"

namespace corvinal {

/// Places the first pass from the start list on arrays of node numbers rather than on
/// the records' lists, and leaves rows, levels, states, lists and x exactly as the linear
/// walk, the reversal step (which finds nothing to turn), sinking, lifting, route nodes
/// and horizontal placement on the lists would.  Needs the first pass (no rows yet), no
/// grouping, and a debug level below 4 when the walk's traces matter.  Returns false, with
/// nothing changed, when the linked edges close a cycle or the reader's list of them
/// (graph.linked_ends) does not agree with the lists.
bool place_first_pass_in_arrays(const Settings& settings, Graph& graph, Node** startlist,
                                int32_t leftbound);

}  // namespace corvinal
