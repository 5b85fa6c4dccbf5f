#include "layout/tidy/tidy_pass.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "layout/tidy/tidy.h"
#include "layout/vertical.h"

namespace corvinal::tidy {

namespace {

/// Least free room between the outlines of two levels, in em, so that the edges between
/// them and their arrowheads show.
constexpr double kLevelRoom = 2.2;
/// Least level distance, in em.
constexpr double kLeastLevelDistance = 4;
/// A loop at a node's right reaches this far beyond its outline, in em.
constexpr double kLoopReach = 1.9;

bool across_levels(const Settings& settings) { return (settings.rotation & 1) != 0; }

}  // namespace

void place_levels(const Settings& settings, Graph& graph) {
  Settings levels_only = settings;
  levels_only.route_edges = false;
  levels_only.merge_origins = false;
  place_graph(levels_only, graph);
}

void tidy_pass(const Settings& settings, const Graph& graph, TidyLayout& layout) {
  const bool across = across_levels(settings);
  layout.graph = build_layered_graph(graph, across);
  const TidyGraph& tidy = layout.graph;
  double tallest = 0;
  for (size_t v = 0; v < tidy.outlines.size(); ++v) {
    const Outline& outline = tidy.outlines[v];
    double extent = 2 * (across ? outline.ha : outline.hb);
    if (across && tidy.has_loop[v]) extent += 2 * kLoopReach;
    tallest = std::max(tallest, extent);
  }
  layout.level_distance = std::max(kLeastLevelDistance, tallest + kLevelRoom);
  if (tracing(2))
    debug_msg("tidy_pass: %d nodes, %d route points, %d edges, %d flat edges, %d levels\n",
              static_cast<int>(tidy.named.size()),
              tidy.layered.size() - static_cast<int>(tidy.named.size()),
              static_cast<int>(tidy.layered.edges.size()),
              static_cast<int>(tidy.layered.flat_edges.size()), tidy.layered.level_count);
  if (tidy.layered.size() == 0) {
    layout.x.clear();
    return;
  }
  TidyResult result = tidy_layout(tidy.layered, tidy.start, kLevelGap);
  layout.x = std::move(result.x);
}

}  // namespace corvinal::tidy
