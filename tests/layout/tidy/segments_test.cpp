// The layout of large graphs whose long edges are segments.
#include "layout/tidy/segments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace corvinal::tidy {
namespace {

constexpr double kGap = 0.5;

struct Segmented {
  LayeredGraph graph;
  std::vector<double> start_x;
};

/// Adds a real vertex on `level` with `room` on either side, starting at x.
void add_vertex(Segmented& made, int32_t level, double x, double room = 1) {
  made.graph.level.push_back(level);
  made.graph.half_width.push_back(room);
  made.graph.is_dummy.push_back(0);
  made.start_x.push_back(x);
}

/// Adds an edge from a to b (level[a] < level[b]) as the builder makes it: an edge of one
/// level, a route point on the one level between, or a segment from the first inner level
/// to the last.
void add_edge(Segmented& made, int32_t a, int32_t b, std::mt19937& rng) {
  LayeredGraph& g = made.graph;
  const int32_t la = g.level[static_cast<size_t>(a)], lb = g.level[static_cast<size_t>(b)];
  if (lb - la == 1) {
    g.edges.emplace_back(a, b);
    return;
  }
  const double x = std::uniform_real_distribution<double>(0, 100)(rng);
  auto dummy = [&](int32_t level) {
    g.level.push_back(level);
    g.is_dummy.push_back(1);
    made.start_x.push_back(x);
    return g.size() - 1;
  };
  const int32_t p = dummy(la + 1);
  g.edges.emplace_back(a, p);
  int32_t last = p;
  if (lb - la >= 3) {
    last = dummy(lb - 1);
    g.segments.emplace_back(p, last);
  }
  g.edges.emplace_back(last, b);
}

/// Real vertices first, with room; then the edges, short and long, between random levels.
Segmented random_segmented(std::mt19937& rng, int32_t levels, int32_t width, int32_t edges) {
  Segmented made;
  LayeredGraph& g = made.graph;
  g.level_count = levels;
  std::uniform_real_distribution<double> room(0, 3), place(0, 100);
  for (int32_t l = 0; l < levels; ++l)
    for (int32_t i = 1 + static_cast<int32_t>(rng() % width); i > 0; --i) {
      const double r = room(rng);
      add_vertex(made, l, place(rng), r);
    }
  const int32_t real = g.size();
  for (int32_t k = 0; k < edges; ++k) {
    int32_t a = static_cast<int32_t>(rng() % real), b = static_cast<int32_t>(rng() % real);
    if (g.level[static_cast<size_t>(a)] == g.level[static_cast<size_t>(b)]) continue;
    if (g.level[static_cast<size_t>(a)] > g.level[static_cast<size_t>(b)]) std::swap(a, b);
    add_edge(made, a, b, rng);
  }
  return made;
}

/// What a vertex stands for on the levels: itself, or with a segment's top its whole segment.
struct Element {
  int32_t vertex;
  int32_t top, bottom;
  double room;
};

std::vector<Element> elements(const LayeredGraph& g) {
  std::vector<int32_t> bottom_of(static_cast<size_t>(g.size()), -1);
  std::vector<uint8_t> is_bottom(static_cast<size_t>(g.size()), 0);
  for (auto [p, q] : g.segments) {
    bottom_of[static_cast<size_t>(p)] = q;
    is_bottom[static_cast<size_t>(q)] = 1;
  }
  std::vector<Element> out;
  for (int32_t v = 0; v < g.size(); ++v) {
    const auto at = static_cast<size_t>(v);
    if (is_bottom[at]) continue;
    const int32_t below = bottom_of[at] >= 0 ? bottom_of[at] : v;
    out.push_back({v, g.level[at], g.level[static_cast<size_t>(below)],
                   at < g.half_width.size() ? g.half_width[at] : 0.0});
  }
  return out;
}

/// The crossings of the order the x give, counted pair by pair (segments as vertical edges
/// between the levels they cross).
int64_t count_pairs(const LayeredGraph& g, const std::vector<double>& x) {
  int64_t crossings = 0;
  for (int32_t l = 0; l + 1 < g.level_count; ++l) {
    std::vector<std::pair<double, double>> between;
    for (auto [a, b] : g.edges)
      if (g.level[static_cast<size_t>(a)] == l)
        between.emplace_back(x[static_cast<size_t>(a)], x[static_cast<size_t>(b)]);
    for (auto [p, q] : g.segments)
      if (g.level[static_cast<size_t>(p)] <= l && g.level[static_cast<size_t>(q)] > l)
        between.emplace_back(x[static_cast<size_t>(p)], x[static_cast<size_t>(p)]);
    for (size_t i = 0; i < between.size(); ++i)
      for (size_t j = i + 1; j < between.size(); ++j)
        if ((between[i].first - between[j].first) * (between[i].second - between[j].second) < 0)
          ++crossings;
  }
  return crossings;
}

/// Checks that segments are vertical, neighbours keep their distance on every level, and
/// the drawing starts at 0; returns the crossings of the order the x give.
int64_t check_and_count(const LayeredGraph& g, const std::vector<double>& x) {
  EXPECT_EQ(x.size(), static_cast<size_t>(g.size()));
  for (auto [p, q] : g.segments) EXPECT_EQ(x[static_cast<size_t>(p)], x[static_cast<size_t>(q)]);
  const std::vector<Element> all = elements(g);
  double leftmost = 1e300;
  for (const Element& e : all)
    leftmost = std::min(leftmost, x[static_cast<size_t>(e.vertex)] - e.room);
  EXPECT_NEAR(leftmost, 0, 1e-9);
  for (int32_t l = 0; l < g.level_count; ++l) {
    std::vector<std::pair<double, double>> row;  // x and room
    for (const Element& e : all)
      if (e.top <= l && l <= e.bottom) row.emplace_back(x[static_cast<size_t>(e.vertex)], e.room);
    std::sort(row.begin(), row.end());
    for (size_t i = 0; i + 1 < row.size(); ++i)
      EXPECT_GE(row[i + 1].first - row[i].first, row[i].second + kGap + row[i + 1].second - 1e-9)
          << "level " << l;
  }
  return count_pairs(g, x);
}

TEST(Segments, DistancesKeptSegmentsVerticalAndCrossingsCountedOnRandomGraphs) {
  struct Shape {
    int32_t levels, width, edges;
  };
  for (Shape shape : {Shape{3, 4, 10}, Shape{8, 6, 40}, Shape{20, 5, 120}, Shape{40, 12, 400}}) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
      std::mt19937 rng(seed);
      Segmented made = random_segmented(rng, shape.levels, shape.width, shape.edges);
      int64_t counted = -1;
      const std::vector<double> x = place_with_segments(made.graph, made.start_x, kGap, &counted);
      EXPECT_EQ(check_and_count(made.graph, x), counted)
          << shape.levels << " levels, seed " << seed;
    }
  }
}

TEST(Segments, TreesWithLongEdgesGetNoCrossingsFromAnyStart) {
  // Every vertex hangs from one earlier vertex, one or more levels up: a forest, which has an
  // order without crossings, and the sweep down already finds it.
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    Segmented made;
    LayeredGraph& g = made.graph;
    g.level_count = 12;
    for (int32_t v = 0; v < 80; ++v) {
      const int32_t level = v < 3 ? 0 : 1 + static_cast<int32_t>(rng() % 11);
      add_vertex(made, level, static_cast<double>(rng() % 1000));
    }
    for (int32_t v = 3; v < 80; ++v) {
      std::vector<int32_t> above;
      for (int32_t u = 0; u < 80; ++u)
        if (g.level[static_cast<size_t>(u)] < g.level[static_cast<size_t>(v)]) above.push_back(u);
      add_edge(made, above[rng() % above.size()], v, rng);
    }
    ASSERT_FALSE(g.segments.empty());
    int64_t counted = -1;
    const std::vector<double> x = place_with_segments(g, made.start_x, kGap, &counted);
    EXPECT_EQ(counted, 0) << "seed " << seed;
    EXPECT_EQ(check_and_count(g, x), 0) << "seed " << seed;
  }
}

TEST(Segments, ComponentsStandSideBySideOnEveryLevel) {
  // Two chains with a long edge each, their start places interleaved.
  Segmented made;
  LayeredGraph& g = made.graph;
  g.level_count = 6;
  std::mt19937 rng(7);
  for (int32_t chain = 0; chain < 2; ++chain)
    for (int32_t l = 0; l < 6; ++l) add_vertex(made, l, l % 2 == chain ? 0 : 10);
  for (int32_t chain = 0; chain < 2; ++chain) {
    for (int32_t l = 0; l + 1 < 6; ++l) add_edge(made, chain * 6 + l, chain * 6 + l + 1, rng);
    add_edge(made, chain * 6, chain * 6 + 5, rng);
  }
  const std::vector<double> x = place_with_segments(g, made.start_x, kGap);
  check_and_count(g, x);
  // Vertex 0 (the first chain's top) comes first, so the first chain stands left throughout.
  for (int32_t l = 0; l < 6; ++l)
    EXPECT_LT(x[static_cast<size_t>(l)], x[static_cast<size_t>(6 + l)]);
  for (int32_t l = 1; l < 5; ++l)
    EXPECT_LT(x[static_cast<size_t>(g.segments[0].first)], x[static_cast<size_t>(6 + l)]);
}

TEST(Segments, NeverMoreCrossingsThanTheStartOrder) {
  // Connected graphs (every vertex below the top one hangs from one above, more edges at
  // random), so the start order is the order of the start x, counted here pair by pair.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    Segmented made;
    LayeredGraph& g = made.graph;
    g.level_count = 10;
    std::uniform_real_distribution<double> place(0, 100);
    for (int32_t v = 0; v < 40; ++v) {
      const int32_t level = v == 0 ? 0 : 1 + static_cast<int32_t>(rng() % 9);
      add_vertex(made, level, place(rng));
    }
    auto above = [&](int32_t v) {
      std::vector<int32_t> out;
      for (int32_t u = 0; u < 40; ++u)
        if (g.level[static_cast<size_t>(u)] < g.level[static_cast<size_t>(v)]) out.push_back(u);
      return out;
    };
    for (int32_t v = 1; v < 40; ++v) {
      const std::vector<int32_t> up = above(v);
      for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k)
        add_edge(made, up[rng() % up.size()], v, rng);
    }
    const int64_t at_start = count_pairs(g, made.start_x);
    int64_t counted = -1;
    const std::vector<double> x = place_with_segments(g, made.start_x, kGap, &counted);
    EXPECT_EQ(check_and_count(g, x), counted) << "seed " << seed;
    EXPECT_LE(counted, at_start) << "seed " << seed;
  }
}

TEST(Segments, AVertexBetweenItsTwoNeighboursStandsBetweenThem) {
  // p0 p2 (and p1 on its own) above v and w: v hangs from p0 and p2, w from p0.  v starts
  // left of w, where its edge to p2 crosses w's; between p0 and p2 it crosses nothing.
  Segmented made;
  LayeredGraph& g = made.graph;
  g.level_count = 2;
  for (auto [level, x] : {std::pair{0, 0.0}, {0, 1.0}, {0, 2.0}, {1, 0.0}, {1, 1.0}})
    add_vertex(made, level, x);
  const int32_t p0 = 0, p2 = 2, v = 3, w = 4;
  g.edges = {{p0, v}, {p2, v}, {p0, w}};
  int64_t counted = -1;
  const std::vector<double> x = place_with_segments(g, made.start_x, kGap, &counted);
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(check_and_count(g, x), 0);
  EXPECT_LT(x[static_cast<size_t>(w)], x[static_cast<size_t>(v)]);
}

}  // namespace
}  // namespace corvinal::tidy
