#pragma once
// Route nodes on the levels that a long edge crosses.

#include "base/options.h"
#include "graph/records.h"

namespace corvinal {

/// Splits every edge of the current pass that spans more than one level.
void Insert_route_nodes(const Settings& settings, Graph& graph);

/// The trace with which route insertion begins, also where it is done without records.
void announce_route_insertion();

/// Gathers the route points of every edge whose drawn start is a route node record into
/// graph.routes, following its chain of route segments back to the named node at which
/// the input edge starts; that node becomes the edge's start again.  Edges laid out
/// without route node records already have their points there.
void collect_route_points(Graph& graph);

}  // namespace corvinal
