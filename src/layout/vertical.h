#pragma once
// The layout driver: placement passes and vertical placement.

#include "base/options.h"
#include "graph/records.h"

namespace corvinal {

/// Gives every node its level and, through horizontal_place, its x.
void place_graph(const Settings& settings, Graph& graph);

}  // namespace corvinal
