#pragma once
// A plain model of vertical placement, for the tests: the depth-first walk that moves a
// node each time a longer path reaches it, and the reversal, sinking and lifting steps,
// all on the records' lists, in the order the layout driver describes them.

#include <cstdint>

#include "base/options.h"
#include "graph/records.h"

namespace corvinal::testing {

/// The walk of one pass from its start list, on the records.  Returns the number of moves.
int64_t model_place_start_list(const Settings& settings, Graph& graph, Node** startlist,
                               const Diagnostics& diag);

/// The whole layout as the model makes it: every pass walked, reversed, sunk and lifted on
/// the lists, then route nodes and horizontal placement from the rows.
void model_place_graph(const Settings& settings, Graph& graph, const Diagnostics& diag);

}  // namespace corvinal::testing
