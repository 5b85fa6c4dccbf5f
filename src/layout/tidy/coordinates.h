#pragma once
// Horizontal coordinates that keep the order of every level.

#include <vector>

#include "layout/tidy/layered_graph.h"
#include "layout/tidy/level_index.h"

namespace corvinal::tidy {

/// The x of every vertex's centre.  Neighbours a left of b in a level stand at least
/// half_width[a] + gap + half_width[b] apart; the leftmost extent of the drawing is 0.
std::vector<double> assign_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                       double gap);

/// assign_coordinates of the order that `index` holds, numbered by its slots as
/// order_levels_indexed gives it, which the placement takes over; for a caller that needs
/// neither the edges, the room and the kinds of the vertices afterwards: they are freed as
/// soon as the placement holds its own.  The levels are freed too and written back at the
/// end.
std::vector<double> assign_coordinates_releasing(LayeredGraph& graph, LevelIndex&& index,
                                                 double gap);

namespace detail {
/// The x of one alignment before balancing: 0 and 1 follow the neighbours above, 2 and 3
/// those below; 0 and 2 pack to the left, 1 and 3 to the right.
std::vector<double> aligned_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                        double gap, int alignment);
/// The balanced x, from the mean of the two median places of every vertex (median) or from
/// the mean of all four; assign_coordinates takes the median but on very large graphs.
std::vector<double> balanced_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                         double gap, bool median);
}  // namespace detail

}  // namespace corvinal::tidy
