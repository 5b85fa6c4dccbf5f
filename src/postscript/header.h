#pragma once
// The input phase: header comments, include file, the input's own prolog, then the body.

#include "base/options.h"
#include "graph/records.h"
#include "postscript/box.h"

namespace corvinal {

/// Opens the input (streams.in for "-"), copies the header and prologs to
/// settings.output, settles the box and reads the body into the graph.
void read_input(Settings& settings, Graph& graph, BoundingBox& box, const Streams& streams);

}  // namespace corvinal
