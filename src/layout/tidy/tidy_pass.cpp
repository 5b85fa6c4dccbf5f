#include "layout/tidy/tidy_pass.h"

#include <algorithm>
#include <climits>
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

/// Free room kept above and below the outlines of a level where an edge turns to pass
/// between two levels, in em.
constexpr double kBandRoom = 0.25;

bool across_levels(const Settings& settings) { return (settings.rotation & 1) != 0; }

/// The named vertices of one level by x, and how far their outlines reach up and down.
struct LevelOutlines {
  std::vector<std::pair<double, int32_t>> by_x;
  double reach = 0;       // largest half height, in em
  double widest = 0;      // largest half width, in em
};

/// Works out every edge's drawing.  A segment between two levels that would pass through
/// the outline of a node other than its ends leaves its upper end downward and enters its
/// lower end from above, so that its slanted part runs between the outlines of the two
/// levels.  Points in line with their neighbours are left out.
class Router {
 public:
  Router(const TidyLayout& layout, bool across) : layout_(layout), across_(across) {
    const TidyGraph& g = layout.graph;
    levels_.resize(static_cast<size_t>(g.layered.level_count));
    for (size_t v = 0; v < g.named.size(); ++v) {
      LevelOutlines& level = levels_[static_cast<size_t>(g.layered.level[v])];
      level.by_x.emplace_back(layout.x[v], static_cast<int32_t>(v));
      level.reach = std::max(level.reach, down(static_cast<int32_t>(v)));
      level.widest = std::max(level.widest, along(static_cast<int32_t>(v)));
    }
    for (LevelOutlines& level : levels_) std::sort(level.by_x.begin(), level.by_x.end());
  }

  std::vector<RoutePoint> route(const std::vector<int32_t>& path) const {
    std::vector<RoutePoint> points;
    if (path.empty()) return points;
    if (path.size() == 1) return {point(path[0]), point(path[0])};
    points.push_back(point(path[0]));
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      int32_t a = path[i], b = path[i + 1];
      RoutePoint p = point(a), q = point(b);
      if (p.level != q.level && p.x != q.x && (blocked(p, q, a, b, p.level) || blocked(p, q, a, b, q.level))) {
        bool a_upper = p.level < q.level;
        add(points, {p.x, p.level + (a_upper ? 1 : -1) * band(static_cast<int32_t>(p.level))});
        add(points, {q.x, q.level + (a_upper ? -1 : 1) * band(static_cast<int32_t>(q.level))});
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
  const Outline& outline(int32_t v) const { return layout_.graph.outlines[static_cast<size_t>(v)]; }
  /// Half extents of a node's outline within its level and across the levels, in em.
  double along(int32_t v) const { return across_ ? outline(v).hb : outline(v).ha; }
  double down(int32_t v) const { return across_ ? outline(v).ha : outline(v).hb; }
  /// How far from its level an edge turns, in levels.
  double band(int32_t level) const {
    return (levels_[static_cast<size_t>(level)].reach + kBandRoom) / layout_.level_distance;
  }

  /// Whether the segment p q passes through the outline of a node of `level` other than
  /// its ends a and b.
  bool blocked(RoutePoint p, RoutePoint q, int32_t a, int32_t b, double level) const {
    const LevelOutlines& row = levels_[static_cast<size_t>(level)];
    double lo = std::min(p.x, q.x) - row.widest, hi = std::max(p.x, q.x) + row.widest;
    auto it = std::lower_bound(row.by_x.begin(), row.by_x.end(), std::make_pair(lo, INT32_MIN));
    const double L = layout_.level_distance;
    for (; it != row.by_x.end() && it->first <= hi; ++it) {
      int32_t w = it->second;
      if (w == a || w == b) continue;
      // The outline, a little inside, against the segment in em on both axes.
      double ha = along(w) * 0.95, hb = down(w) * 0.95;
      double x0 = p.x, y0 = p.level * L, dx = q.x - p.x, dy = (q.level - p.level) * L;
      double cx = it->first, cy = level * L;
      double t0 = 0, t1 = 1;
      bool inside = true;
      auto clip = [&](double den, double num) {
        if (den == 0) {
          if (num < 0) inside = false;
          return;
        }
        double r = num / den;
        if (den < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
      };
      clip(-dx, x0 - (cx - ha));
      clip(dx, (cx + ha) - x0);
      clip(-dy, y0 - (cy - hb));
      clip(dy, (cy + hb) - y0);
      if (inside && t0 < t1) return true;
    }
    return false;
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
  bool across_;
  std::vector<LevelOutlines> levels_;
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
