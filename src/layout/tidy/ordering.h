#pragma once
// Crossing minimisation: the order within every level.

#include "layout/tidy/layered_graph.h"

namespace corvinal::tidy {

/// An order of every level with few crossings, starting from `start` (which lists every
/// vertex once, on its own level, or std::invalid_argument is thrown).  Connected components
/// stay contiguous in each level, side by side in the order of their first vertex in `start`
/// (levels top to bottom, each left to right); the ends of flat edges stand together where
/// the order allows.  Deterministic.
LevelOrder order_levels(const LayeredGraph& graph, const LevelOrder& start);

}  // namespace corvinal::tidy
