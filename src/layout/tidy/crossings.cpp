/*
 * Turns a level order into a LevelIndex and lets a CrossingCounter sweep it.
 */
#include "layout/tidy/crossings.h"

#include "layout/tidy/level_index.h"

namespace corvinal::tidy {

int64_t count_crossings(const LayeredGraph& graph, const LevelOrder& order, int32_t upper) {
  // The bottom level has no lower neighbour; returning here also skips build_index, which throws
  // on an inconsistent order.
  if (upper < 0 || upper + 1 >= graph.level_count) return 0;
  CrossingCounter counter;
  return counter.count(build_index(graph, order), upper);
}

int64_t total_crossings(const LayeredGraph& graph, const LevelOrder& order) {
  CrossingCounter counter;
  return counter.total(build_index(graph, order));
}

}  // namespace corvinal::tidy
