#pragma once
// The tidy layout of a large graph whose long edges are segments: the order of every level
// and the x of every vertex, in work and memory bounded by the vertices and edges of the
// graph, not by the levels its long edges cross.

#include <cstdint>
#include <vector>

#include "layout/tidy/layered_graph.h"

namespace corvinal::tidy {

/// The x of every vertex of `graph`, whose long edges' inner parts are graph.segments (each
/// a top and a bottom vertex, which get one x: the segment runs straight down).  The order
/// comes from a few sweeps of medians down and up in turn, starting from `start_x` (the
/// default placement's x of every vertex), the one of fewest crossings seen, never more
/// than the start's; every segment keeps one place in the order of every level
/// it crosses, so two segments never cross and a segment passes every vertex on one side.
/// Connected components stay contiguous in each level, side by side.  Neighbours a left of
/// b in a level, a segment among them, stand at least half_width[a] + gap + half_width[b]
/// apart (0 for a vertex past the end of half_width); the leftmost extent is 0.  The
/// crossings of the order are counted into *crossings when it is given.  Deterministic.
std::vector<double> place_with_segments(const LayeredGraph& graph,
                                        const std::vector<double>& start_x, double gap,
                                        int64_t* crossings = nullptr);

}  // namespace corvinal::tidy
