#pragma once
// The steps of one placement pass, open to the tests of vertical placement.

#include <cstdint>
#include <vector>

#include "base/options.h"
#include "graph/records.h"

namespace corvinal {

/// Sets the incoming-edge count of every node on `list`; a super-node ends with the
/// smallest count of its members.
void compute_incounts(const Settings& settings, Node* list);

/// Moves the start nodes of a pass from graph.node_list to `startlist`, oldest first.
void select_start_list(Graph& graph, Node** startlist);

/// Which walk place_start_list uses.  Both leave the same rows, levels, states and lists.
enum class WalkChoice {
  /// The linear walk where it holds (first pass of an acyclic graph, no grouping, debug
  /// level below 4, whose traces show every move), with that first pass worked on arrays;
  /// else the depth-first walk.
  automatic,
  /// The depth-first walk that moves a node each time a longer path reaches it.
  depth_first,
  /// The linear walk wherever it holds, whatever the debug level.
  linear,
  /// Where the linear walk holds for the first pass, that whole pass worked on arrays
  /// (see place_first_pass_in_arrays), whatever the debug level; else as `linear`.
  arrays,
};

/// Marks that the walks of one run share, by node serial, so that a pass costs no more
/// than the nodes it touches.  Every mark is clear between passes.
struct WalkMarks {
  std::vector<bool> touched;
};

/// Clears the rows and places every node reachable from the start nodes.  Returns the
/// number of moves the walk made (placements of a node or group on a level).  Without
/// `marks` the pass uses marks of its own.
int64_t place_start_list(const Settings& settings, Graph& graph, Node** startlist,
                         WalkChoice choice = WalkChoice::automatic, WalkMarks* marks = nullptr);

/// The layout driver with a chosen walk for every pass.
void place_graph(const Settings& settings, Graph& graph, WalkChoice choice);

/// Turns every upward edge of the pass around and takes the resting super-nodes off
/// their rows, detaching their group links.
void reverse_edges(Graph& graph);

/// Moves nodes down to just above their nearest successor.
void sink_nodes(Graph& graph);

/// Moves nodes with no more out-edges than in-edges up to just below their deepest
/// predecessor.
void lift_nodes(Graph& graph);

}  // namespace corvinal
