#pragma once
// Exact crossing counts between neighbouring levels of a layered graph.

#include <cstdint>

#include "layout/tidy/layered_graph.h"

namespace corvinal::tidy {

/// The number of crossings between the edges joining level `upper` and level `upper + 1`,
/// in O(e log n) with an accumulator tree.
int64_t count_crossings(const LayeredGraph& graph, const LevelOrder& order, int32_t upper);

/// The sum of count_crossings over all neighbouring level pairs.
int64_t total_crossings(const LayeredGraph& graph, const LevelOrder& order);

}  // namespace corvinal::tidy
