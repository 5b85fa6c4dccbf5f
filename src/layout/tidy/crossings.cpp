#include "layout/tidy/crossings.h"

namespace corvinal::tidy {

int64_t count_crossings(const LayeredGraph&, const LevelOrder&, int32_t) { return 0; }

int64_t total_crossings(const LayeredGraph& graph, const LevelOrder& order) {
  int64_t total = 0;
  for (int32_t l = 0; l + 1 < graph.level_count; ++l) total += count_crossings(graph, order, l);
  return total;
}

}  // namespace corvinal::tidy
