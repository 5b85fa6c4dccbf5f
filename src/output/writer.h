#pragma once
// The output writer: the body with its coordinates, then the close.

#include <string>
#include <vector>

#include "driver/options.h"
#include "graph/records.h"
#include "output/transform.h"

namespace corvinal {

/// Writes the definition lines, the body and "showpage" to settings.output and closes it.
/// A failed write or close is fatal.
void write_output(Settings& settings, const Graph& graph, const Transform& transform);

/// Appends a page coordinate as printf's "%.4g" prints it.
void append_number(std::string& out, float value);

/// Appends the points of an edge line's path, from the node its line names first, through
/// its route nodes, to the node named second; each point is followed by a blank.
/// `chain` is scratch space for the route nodes.
void write_edge_path(std::string& out, const Transform& transform, const Edge* edge,
                     std::vector<const Node*>& chain);

}  // namespace corvinal
