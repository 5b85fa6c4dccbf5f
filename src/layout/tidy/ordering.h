#pragma once
// Crossing minimisation: the order within every level.

#include "layout/tidy/layered_graph.h"

namespace corvinal::tidy {

/// An order of every level with few crossings, starting from `start` (which lists every
/// vertex once, on its own level).  Connected components stay contiguous in each level, side
/// by side in the order of their first vertex in `start`.  Deterministic.
LevelOrder order_levels(const LayeredGraph& graph, const LevelOrder& start);

}  // namespace corvinal::tidy
