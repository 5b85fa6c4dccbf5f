#pragma once
// Route nodes on the levels that a long edge crosses.

#include "base/options.h"
#include "graph/records.h"

namespace corvinal {

/// Splits every edge of the current pass that spans more than one level.
void Insert_route_nodes(const Settings& settings, Graph& graph);

}  // namespace corvinal
