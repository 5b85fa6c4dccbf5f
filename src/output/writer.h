#pragma once
// The output writer: the body with its coordinates, then the close.

#include "driver/options.h"
#include "graph/records.h"
#include "output/transform.h"

namespace corvinal {

/// Writes the definition lines, the body and "showpage" to settings.output and closes it.
void write_output(Settings& settings, const Graph& graph, const Transform& transform);

}  // namespace corvinal
