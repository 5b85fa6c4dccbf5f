#pragma once
// The tidy layout in one call: order the levels, then place them.

#include <vector>

#include "layout/tidy/coordinates.h"
#include "layout/tidy/layered_graph.h"
#include "layout/tidy/ordering.h"

namespace corvinal::tidy {

struct TidyResult {
  LevelOrder order;
  std::vector<double> x;
};

inline TidyResult tidy_layout(const LayeredGraph& graph, const LevelOrder& start, double gap) {
  TidyResult result;
  result.order = order_levels(graph, start);
  result.x = assign_coordinates(graph, result.order, gap);
  return result;
}

}  // namespace corvinal::tidy
