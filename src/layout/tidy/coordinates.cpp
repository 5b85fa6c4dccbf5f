#include "layout/tidy/coordinates.h"

namespace corvinal::tidy {

std::vector<double> assign_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                       double gap) {
  std::vector<double> x(graph.size(), 0.0);
  for (const auto& row : order) {
    double left = 0;
    for (int32_t v : row) {
      x[v] = left + graph.half_width[v];
      left = x[v] + graph.half_width[v] + gap;
    }
  }
  return x;
}

}  // namespace corvinal::tidy
