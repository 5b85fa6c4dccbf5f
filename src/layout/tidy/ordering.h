#pragma once
// Crossing minimisation: the order within every level.

#include <cstdint>

#include "layout/tidy/layered_graph.h"
#include "layout/tidy/level_index.h"

namespace corvinal::tidy {

/// An order of every level with few crossings, starting from `start` (which lists every
/// vertex once, on its own level, or std::invalid_argument is thrown).  Connected components
/// stay contiguous in each level, side by side in the order of their first vertex in `start`
/// (levels top to bottom, each left to right); the ends of flat edges stand together where
/// the order allows.  Deterministic.
LevelOrder order_levels(const LayeredGraph& graph, const LevelOrder& start);

/// order_levels, the order given as an index numbered by its slots (number_by_slots), which
/// the coordinates take over without building their own; the crossings of that order are
/// counted into *crossings when it is given.  The start order is freed as soon as it is read,
/// and the graph's edges once the index holds them.
LevelIndex order_levels_indexed(LayeredGraph& graph, LevelOrder&& start,
                                int64_t* crossings = nullptr);

}  // namespace corvinal::tidy
