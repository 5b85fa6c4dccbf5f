#pragma once
// The input phase: header comments, include file, the input's own prolog, then the body.

#include "base/options.h"
#include "base/output.h"
#include "graph/records.h"
#include "postscript/box.h"

namespace corvinal {

/// What the input phase found out about the document.
struct InputResult {
  /// PostScript mode: from -p, the input's first line or the include file.
  bool postscript = false;
};

/// Opens the input (streams.in for "-"), copies the header and prologs to `output`,
/// settles the box and reads the body into the graph.
InputResult read_input(const Settings& settings, Graph& graph, BoundingBox& box,
                       const Streams& streams, Output& output, const Diagnostics& diag);

}  // namespace corvinal
