#include "layout/tidy/tidy_pass.h"

#include <algorithm>
#include <cmath>

#include "base/diagnostics.h"
#include "layout/tidy/crossings.h"
#include "layout/tidy/tidy.h"
#include "layout/vertical.h"

namespace corvinal::tidy {

namespace {

/// Least free room between the outlines of two levels, in em, so that the edges between
/// them and their arrowheads show.
constexpr double kLevelRoom = 2.2;
/// Least level distance, in em.
constexpr double kLeastLevelDistance = 4;

/// Free room kept below and above the outlines of a level where the edges turn, in em.
constexpr double kBandRoom = 0.25;

bool across_levels(const Settings& settings) { return (settings.rotation & 1) != 0; }

/// Works out every edge's drawing.  A segment between two levels leaves its upper end
/// straight down and enters its lower end straight from above, turning where the
/// outlines of their levels end: its slanted part then runs between the outlines of the
/// two levels, through no node, and two such parts cross exactly where the order of the
/// levels makes their edges cross.  Points in line with their neighbours are left out,
/// so a long edge runs straight down between its two turns.
class Router {
 public:
  Router(const TidyLayout& layout, bool across) : layout_(layout) {
    const TidyGraph& g = layout.graph;
    reach_.assign(static_cast<size_t>(g.layered.level_count), 0);
    for (size_t v = 0; v < g.named.size(); ++v) {
      const Outline& o = g.outlines[v];
      double& reach = reach_[static_cast<size_t>(g.layered.level[v])];
      reach = std::max(reach, across ? o.ha : o.hb);
    }
  }

  std::vector<RoutePoint> route(const std::vector<int32_t>& path) const {
    std::vector<RoutePoint> points;
    if (path.empty()) return points;
    if (path.size() == 1) return {point(path[0]), point(path[0])};
    points.push_back(point(path[0]));
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      RoutePoint p = point(path[i]), q = point(path[i + 1]);
      if (p.level != q.level && p.x != q.x) {
        double down = p.level < q.level ? 1 : -1;
        add(points, {p.x, p.level + down * band(p.level)});
        add(points, {q.x, q.level - down * band(q.level)});
      }
      add(points, q);
    }
    return points;
  }

 private:
  RoutePoint point(int32_t v) const {
    return {layout_.x[static_cast<size_t>(v)],
            double(layout_.graph.layered.level[static_cast<size_t>(v)])};
  }
  /// How far from its level an edge turns, in levels.
  double band(double level) const {
    return (reach_[static_cast<size_t>(level)] + kBandRoom) / layout_.level_distance;
  }

  /// Appends a point, first dropping the last one when it lies in line with its
  /// neighbours.
  static void add(std::vector<RoutePoint>& points, RoutePoint q) {
    if (points.size() >= 2) {
      RoutePoint a = points[points.size() - 2], b = points.back();
      double ux = b.x - a.x, uy = b.level - a.level, wx = q.x - b.x, wy = q.level - b.level;
      double cross = ux * wy - uy * wx;
      double scale = std::hypot(ux, uy) * std::hypot(wx, wy);
      if (std::fabs(cross) <= 1e-9 * scale && ux * wx + uy * wy >= 0) points.pop_back();
    }
    points.push_back(q);
  }

  const TidyLayout& layout_;
  /// Per level, how far the outlines of its nodes reach up and down, in em.
  std::vector<double> reach_;
};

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
    if (across) extent += 2 * tidy.loop_room[v];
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
  if (tracing(2))
    debug_msg("tidy_pass: %lld crossings\n",
              static_cast<long long>(total_crossings(tidy.layered, result.order)));
  Router router(layout, across);
  layout.routes.resize(tidy.paths.size());
  for (size_t e = 0; e < tidy.paths.size(); ++e) layout.routes[e] = router.route(tidy.paths[e]);
}

}  // namespace corvinal::tidy
