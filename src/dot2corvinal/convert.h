#pragma once
// Converts a graph written in DOT, read with Graphviz's cgraph library, into a corvinal
// input: a PostScript body with one node line per node, then one edge line per edge.

#include <string>
#include <string_view>

namespace dot2corvinal {

struct Conversion {
  int status = 0;        ///< 0, or 1 when the input could not be read as DOT
  std::string output;    ///< the corvinal input; empty when status is 1
  std::string messages;  ///< lines for standard error, each starting "dot2corvinal: "
};

/// Converts the first graph of `dot`.  cgraph's parser keeps global state, so only one
/// conversion may run at a time.  Each conversion leaves cgraph's dictionary headers behind,
/// a few hundred bytes for each graph and subgraph read (see arena.h).
Conversion convert(std::string_view dot);

}  // namespace dot2corvinal
