#include "layout/tidy/tidy_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/diagnostics.h"
#include "layout/tidy/segments.h"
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
/// Largest distance between the turns of two edges at one side of a node, in em.
constexpr double kPortStep = 0.45;
/// Edges ahead of the one at hand whose path ends the loops over edges ask the cache for.
constexpr size_t kFetchAhead = 8;

/// Hands the heap's free pages back to the system: the rows of a level order are many
/// small blocks, and what they leave behind is not reused by the large arrays that follow.
void give_back_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

/// The output needs only the ends of the edges' paths: they take the paths' place.
void keep_path_ends(TidyLayout& layout) {
  TidyGraph& g = layout.graph;
  layout.path_ends.assign(g.path_of.size(), {-1, -1});
  for (size_t e = 0; e < g.path_of.size(); ++e) {
    std::span<const int32_t> path = g.path(e);
    if (!path.empty()) layout.path_ends[e] = {path.front(), path.back()};
  }
  std::vector<int32_t>().swap(g.path_vertices);
  std::vector<Span>().swap(g.path_of);
}

bool across_levels(const Settings& settings) { return (settings.rotation & 1) != 0; }

/// Works out every edge's drawing.  A segment between two levels leaves its upper end
/// straight down and enters its lower end straight from above, turning where the
/// outlines of their levels end: its slanted part then runs between the outlines of the
/// two levels, through no node, and two such parts cross exactly where the order of the
/// levels makes their edges cross.  Points in line with their neighbours are left out,
/// so a long edge runs straight down between its two turns.
class Router {
 public:
  Router(const TidyLayout& layout, bool across) : layout_(layout), across_(across) {
    const TidyGraph& g = layout.graph;
    reach_.assign(static_cast<size_t>(g.layered.level_count), 0);
    for (size_t v = 0; v < g.named.size(); ++v) {
      const Outline& o = g.outlines[v];
      double& reach = reach_[static_cast<size_t>(g.layered.level[v])];
      reach = std::max(reach, across ? o.ha : o.hb);
    }
    spread_ports();
    const auto levels = static_cast<size_t>(g.layered.level_count);
    named_begin_.assign(levels + 2, 0);
    for (size_t v = 0; v < g.named.size(); ++v)
      ++named_begin_[static_cast<size_t>(g.layered.level[v]) + 2];
    for (size_t l = 2; l < named_begin_.size(); ++l) named_begin_[l] += named_begin_[l - 1];
    named_x_.resize(g.named.size());
    for (size_t v = 0; v < g.named.size(); ++v)
      named_x_[named_begin_[static_cast<size_t>(g.layered.level[v]) + 1]++] = layout.x[v];
    // The vertices of a level often come in the order of their places already.
    for (size_t l = 0; l < levels; ++l) {
      const auto first = named_x_.begin() + static_cast<std::ptrdiff_t>(named_begin_[l]);
      const auto last = named_x_.begin() + static_cast<std::ptrdiff_t>(named_begin_[l + 1]);
      if (!std::is_sorted(first, last)) std::sort(first, last);
    }
  }

  /// Appends edge e's drawing to `points`.
  void route(size_t e, std::vector<RoutePoint>& points) const {
    std::span<const int32_t> path = layout_.graph.path(e);
    if (path.empty()) return;
    if (path.size() == 1) {
      points.push_back(point(path[0]));
      points.push_back(point(path[0]));
      return;
    }
    const size_t start = points.size();
    points.push_back(point(path[0]));
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      RoutePoint p = point(path[i]), q = point(path[i + 1]);
      if (p.level == q.level && node_between(p.level, p.x, q.x)) {
        // An edge within a level passes over the nodes between its ends.
        add(points, {p.x, p.level - band(p.level)}, start);
        add(points, {q.x, q.level - band(q.level)}, start);
      } else if (p.level != q.level) {
        bool p_upper = p.level < q.level;
        const auto [upper_offset, lower_offset] = offsets_of(e, i, path.size());
        double down = p_upper ? 1 : -1;
        add(points, {p.x + (p_upper ? upper_offset : lower_offset), p.level + down * band(p.level)},
            start);
        add(points, {q.x + (p_upper ? lower_offset : upper_offset), q.level - down * band(q.level)},
            start);
      }
      add(points, q, start);
    }
  }

 private:
  RoutePoint point(int32_t v) const {
    return {layout_.x[static_cast<size_t>(v)],
            double(layout_.graph.layered.level[static_cast<size_t>(v)])};
  }
  /// Whether a named node of the level stands strictly between two x.
  /// The edges of a hub within its level often share their lower end: the last search's
  /// answer is kept.
  bool node_between(double level, double a, double b) const {
    const auto l = static_cast<size_t>(level);
    const size_t row_end = named_begin_[l + 1];
    double lo = std::min(a, b), hi = std::max(a, b);
    if (!(l == last_level_ && lo == last_lo_ && std::signbit(lo) == std::signbit(last_lo_))) {
      last_level_ = l, last_lo_ = lo;
      last_after_ = static_cast<size_t>(
          std::upper_bound(named_x_.begin() + static_cast<std::ptrdiff_t>(named_begin_[l]),
                           named_x_.begin() + static_cast<std::ptrdiff_t>(row_end), lo) -
          named_x_.begin());
    }
    return last_after_ != row_end && named_x_[last_after_] < hi;
  }
  /// How far from its level an edge turns, in levels.
  double band(double level) const {
    return (reach_[static_cast<size_t>(level)] + kBandRoom) / layout_.level_distance;
  }

  /// The offsets of the turns of segment i of edge e's path of `count` vertices: only the
  /// first and the last segment of a path meet a named vertex, the others turn nowhere.
  std::pair<double, double> offsets_of(size_t e, size_t i, size_t count) const {
    if (i == 0) return offsets_[2 * e];
    if (i + 2 == count) return offsets_[2 * e + 1];
    return {0.0, 0.0};
  }

  /// The edges at the bottom of a node, and those at its top, turn at points side by side
  /// in the order of their other ends, so that they leave the outline apart and do not
  /// cross each other.
  void spread_ports() {
    const TidyGraph& g = layout_.graph;
    const std::vector<int32_t>& vertices = g.path_vertices;
    // Per edge, the offsets of its first segment (2 e) and of its last (2 e + 1).
    offsets_.assign(2 * g.path_of.size(), {0.0, 0.0});
    // The ports of every named vertex in compressed rows, the bottom's (2 v) before the
    // top's (2 v + 1); a port is its segment, 2 e or 2 e + 1 as in offsets_, and the place
    // of its first vertex in path_vertices orders ties.
    const size_t named = g.named.size();
    std::vector<uint32_t> begin(2 * named + 2, 0);
    auto slot_of = [&](uint32_t port) {
      const Span span = g.path_of[port / 2];
      return size_t{span.start} + (port % 2 == 0 ? 0 : size_t{span.count} - 2);
    };
    // The levels of the path ends a few edges ahead are asked of the cache before they are
    // read: the paths are in edge order, their vertices anywhere.
    auto fetch_levels = [&](size_t e) {
      if (e >= g.path_of.size()) return;
      const Span span = g.path_of[e];
      if (span.count < 2) return;
      const size_t first = span.start, last = first + span.count - 1;
      __builtin_prefetch(&g.layered.level[static_cast<size_t>(vertices[first])]);
      __builtin_prefetch(&g.layered.level[static_cast<size_t>(vertices[first + 1])]);
      __builtin_prefetch(&g.layered.level[static_cast<size_t>(vertices[last - 1])]);
      __builtin_prefetch(&g.layered.level[static_cast<size_t>(vertices[last])]);
    };
    auto each_port = [&](auto&& visit) {
      for (size_t e = 0; e < g.path_of.size(); ++e) {
        fetch_levels(e + kFetchAhead);
        const Span span = g.path_of[e];
        if (span.count < 2) continue;
        // A route point is never named: only the first and the last segment have ports.
        for (uint32_t port = static_cast<uint32_t>(2 * e);
             port < 2 * e + (span.count == 2 ? 1 : 2); ++port) {
          const size_t i = slot_of(port);
          const int32_t a = vertices[i], b = vertices[i + 1];
          const int32_t la = g.layered.level[static_cast<size_t>(a)];
          const int32_t lb = g.layered.level[static_cast<size_t>(b)];
          if (la == lb) continue;
          const int32_t upper = la < lb ? a : b, lower = la < lb ? b : a;
          if (static_cast<size_t>(upper) < named) visit(2 * static_cast<size_t>(upper), port);
          if (static_cast<size_t>(lower) < named) visit(2 * static_cast<size_t>(lower) + 1, port);
        }
      }
    };
    each_port([&](size_t row, uint32_t) { ++begin[row + 2]; });
    for (size_t row = 2; row < begin.size(); ++row) begin[row] += begin[row - 1];
    std::vector<uint32_t> ports(begin.back());
    each_port([&](size_t row, uint32_t port) { ports[begin[row + 1]++] = port; });
    // Now begin[row + 1] ends row `row`, and begin[row] begins it.
    for (size_t row = 0; row < 2 * named; ++row) {
      const uint32_t from = begin[row], to = begin[row + 1];
      if (to - from < 2) continue;
      const auto vertex = static_cast<int32_t>(row / 2);
      const bool upper = row % 2 == 0;
      // Side by side in the order of their other ends.
      auto other_x = [&](size_t slot) {
        const int32_t a = vertices[slot];
        return layout_.x[static_cast<size_t>(a == vertex ? vertices[slot + 1] : a)];
      };
      auto before = [&](uint32_t a, uint32_t b) {
        const size_t sa = slot_of(a), sb = slot_of(b);
        const double xa = other_x(sa), xb = other_x(sb);
        if (xa != xb) return xa < xb;
        return sa < sb;
      };
      // The ends of a hub's edges often come in the order of their places already.
      if (!std::is_sorted(ports.begin() + from, ports.begin() + to, before))
        std::sort(ports.begin() + from, ports.begin() + to, before);
      const Outline& o = g.outlines[static_cast<size_t>(vertex)];
      double along = across_ ? o.hb : o.ha;
      double k = static_cast<double>(to - from - 1);
      double step = std::min(kPortStep, 1.2 * along / k);
      for (uint32_t i = from; i < to; ++i) {
        double offset = (static_cast<double>(i - from) - k / 2) * step;
        auto& pair = offsets_[ports[i]];
        (upper ? pair.first : pair.second) = offset;
      }
    }
  }

  /// Appends a point, first dropping the last one when it lies in line with its
  /// neighbours; the edge's points begin at `start`.
  static void add(std::vector<RoutePoint>& points, RoutePoint q, size_t start) {
    if (points.size() >= start + 2) {
      RoutePoint a = points[points.size() - 2], b = points.back();
      double ux = b.x - a.x, uy = b.level - a.level, wx = q.x - b.x, wy = q.level - b.level;
      if (ux == 0 && wx == 0) {
        // Straight down or up, as the inner part of a long edge runs: no need to measure.
        if (uy * wy >= 0) points.pop_back();
        points.push_back(q);
        return;
      }
      double cross = ux * wy - uy * wx;
      double scale = std::hypot(ux, uy) * std::hypot(wx, wy);
      if (std::fabs(cross) <= 1e-9 * scale && ux * wx + uy * wy >= 0) points.pop_back();
    }
    points.push_back(q);
  }

  const TidyLayout& layout_;
  bool across_;
  /// Per level, how far the outlines of its nodes reach up and down, in em.
  std::vector<double> reach_;
  /// Per edge, of its first segment (2 e) and its last (2 e + 1): the sideways offsets of
  /// its turns at the upper and at the lower end, in em.
  std::vector<std::pair<double, double>> offsets_;
  /// The x of the named nodes of every level, in order, level l from named_begin_[l] to
  /// named_begin_[l + 1].
  std::vector<double> named_x_;
  std::vector<size_t> named_begin_;
  /// The level and lower x of the last search between two x, and the first named x
  /// beyond that x.
  mutable size_t last_level_ = std::numeric_limits<size_t>::max();
  mutable double last_lo_ = 0;
  mutable size_t last_after_ = 0;
};

}  // namespace

void place_levels(const Settings& settings, Graph& graph, const Diagnostics& diag) {
  Settings levels_only = settings;
  levels_only.route_edges = false;
  levels_only.merge_origins = false;
  place_graph(levels_only, graph, diag);
}

void tidy_pass(const Settings& settings, const Graph& graph, TidyLayout& layout,
               const Diagnostics& diag) {
  const bool across = across_levels(settings);
  layout.graph = build_layered_graph(graph, across);
  give_back_free_memory();
  const TidyGraph& tidy = layout.graph;
  double tallest = 0;
  for (size_t v = 0; v < tidy.outlines.size(); ++v) {
    const Outline& outline = tidy.outlines[v];
    double extent = 2 * (across ? outline.ha : outline.hb);
    if (across) extent += 2 * tidy.loop_room[v];
    tallest = std::max(tallest, extent);
  }
  layout.level_distance = std::max(kLeastLevelDistance, tallest + kLevelRoom);
  std::vector<double>().swap(layout.graph.loop_room);  // in the room of its vertices now
  {
    // The route points come last and need no room: only the named vertices keep theirs.
    std::vector<double>& room = layout.graph.layered.half_width;
    while (!room.empty() && room.back() == 0) room.pop_back();
    room.shrink_to_fit();
  }
  if (diag.tracing(2))
    diag.debug_msg("tidy_pass: %d nodes, %d route points, %d edges, %d flat edges, %d levels\n",
                   static_cast<int>(tidy.named.size()),
                   tidy.layered.size() - static_cast<int>(tidy.named.size()),
                   static_cast<int>(tidy.layered.edges.size()),
                   static_cast<int>(tidy.layered.flat_edges.size()), tidy.layered.level_count);
  if (tidy.layered.size() == 0) {
    layout.x.clear();
    layout.bend_begin.assign(tidy.path_of.size() + 1, 0);
    keep_path_ends(layout);
    return;
  }
  if (!tidy.start_x.empty()) {
    // A large graph, its long edges as segments.
    int64_t crossings = 0;
    layout.x = place_with_segments(tidy.layered, tidy.start_x, kLevelGap,
                                   diag.tracing(2) ? &crossings : nullptr);
    if (diag.tracing(2))
      diag.debug_msg("tidy_pass: %lld crossings\n", static_cast<long long>(crossings));
    std::vector<double>().swap(layout.graph.start_x);
    give_back_free_memory();
  } else {
    int64_t crossings = 0;
    LevelIndex index = order_levels_indexed(layout.graph.layered, std::move(layout.graph.start),
                                            diag.tracing(2) ? &crossings : nullptr);
    give_back_free_memory();
    if (diag.tracing(2))
      diag.debug_msg("tidy_pass: %lld crossings\n", static_cast<long long>(crossings));
    // The coordinates free what only they and the order needed once they hold their own.
    layout.x = assign_coordinates_releasing(layout.graph.layered, std::move(index), kLevelGap);
    give_back_free_memory();
  }
  layout.bend_begin.assign(tidy.path_of.size() + 1, 0);
  {
    // At most two bends for every step of a path: reserved once, and only what the bends
    // fill is touched.
    size_t most = 0;
    for (const Span& span : tidy.path_of) most += span.count < 2 ? 0 : 2 * (size_t{span.count} - 1);
    layout.bend_points.reserve(most);
  }
  {
    // The router's offsets and rows go before the paths give way to their ends.
    Router router(layout, across);
    std::vector<RoutePoint> route;
    for (size_t e = 0; e < tidy.path_of.size(); ++e) {
      route.clear();
      router.route(e, route);
      // The two ends are the places of the path's ends.
      const size_t start = layout.bend_points.size();
      if (route.size() > 2)
        layout.bend_points.insert(layout.bend_points.end(), route.begin() + 1, route.end() - 1);
      layout.bend_begin[e] = static_cast<uint32_t>(start);
    }
  }
  layout.bend_begin[tidy.path_of.size()] = static_cast<uint32_t>(layout.bend_points.size());
  keep_path_ends(layout);
  // The output knows the nodes by their lines.
  std::vector<const Node*>().swap(layout.graph.named);
}

}  // namespace corvinal::tidy
