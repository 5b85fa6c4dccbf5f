#pragma once
// The output writer: the body with its coordinates, then the close.

#include <string>

#include "base/options.h"
#include "base/output.h"
#include "graph/records.h"
#include "output/number_format.h"
#include "output/transform.h"

namespace corvinal {

/// Writes the body to `output`, framed by the definition lines and "showpage" in
/// PostScript mode, and closes it.  A failed write or close is fatal.
void write_output(const Settings& settings, bool postscript, const Graph& graph,
                  const Transform& transform, Output& output, const Diagnostics& diag);

}  // namespace corvinal
