// The tidy layout (-t) through the real binary: its drawings of graphs given in a
// scrambled order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render/ghostscript.h"

namespace corvinal::testing {
namespace {

namespace fs = std::filesystem;

// What read_drawing keeps of the text output; the first and last point of an edge are its ends.
struct Drawing {
  std::vector<std::pair<double, double>> nodes;  // in the order of the node lines
  std::vector<std::vector<std::pair<double, double>>> edges;
};

/// Runs the binary on `input` and returns what it writes.
std::string run_corvinal(const std::string& name, const std::string& input,
                         const std::string& options) {
  fs::path dir = scratch_dir("tidy_" + name);
  {
    // The temporary stream is closed at the end of this statement, so the whole input is on disk
    // before the binary opens it.
    std::ofstream(dir / "in.txt") << input;
  }
  CommandResult result = run_command(quoted(CORVINAL_BINARY) + " " + options + " " +
                                     quoted((dir / "in.txt").string()) + " -o " +
                                     quoted((dir / "out.txt").string()));
  // Not an ASSERT, because gtest's fatal assertions need a function that returns void; after a
  // failure the output is still read and returned.
  EXPECT_EQ(result.status, 0) << result.output;
  std::string out = read_text(dir / "out.txt");
  fs::remove_all(dir);
  return out;
}

/// Reads the text-mode output: "X Y node" and "x1 y1 ... xn yn edge" at the line ends.
Drawing read_drawing(const std::string& text) {
  Drawing drawing;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<double> numbers;
    std::string last;
    // The increment copies each word before the next one is read, so when the line runs out `last`
    // holds its final word.
    for (std::string w; words >> w; last = w) {
      char* end = nullptr;
      double value = std::strtod(w.c_str(), &end);
      // strtod stops at the first character it cannot use, so only a word that is a number to its
      // end counts; "n12" does not.
      if (*end == '\0') numbers.push_back(value);
    }
    if (last == "node") {
      // The position is the last two numbers before the word "node", so a number earlier on the
      // line does no harm.
      drawing.nodes.emplace_back(numbers[numbers.size() - 2], numbers.back());
    } else if (last == "edge") {
      std::vector<std::pair<double, double>> points;
      // Numbers are taken in pairs; a bend at (3, 8) adds two numbers and one point.
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) points.emplace_back(numbers[i], numbers[i + 1]);
      drawing.edges.push_back(points);
    }
  }
  return drawing;
}

// Twice the signed area of the triangle a, b, c: positive when c lies left of the line from a to b
// (y upwards), zero on it. For (0,0), (4,0) and (1,2) it is 4 * 2 - 0 * 1 = 8.
double side(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c) {
  return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
}

/// Pairs of segments of different edges whose interiors cross.
int count_crossings(const Drawing& drawing) {
  struct Segment {
    std::pair<double, double> a, b;
    size_t edge;
  };
  std::vector<Segment> segments;
  for (size_t e = 0; e < drawing.edges.size(); ++e)
    for (size_t i = 0; i + 1 < drawing.edges[e].size(); ++i)
      segments.push_back({drawing.edges[e][i], drawing.edges[e][i + 1], e});
  int crossings = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    for (size_t j = i + 1; j < segments.size(); ++j) {
      const Segment& s = segments[i];
      const Segment& t = segments[j];
      // Segments of one edge meet at its bends and are not compared with each other.
      if (s.edge == t.edge) continue;
      double d1 = side(s.a, s.b, t.a), d2 = side(s.a, s.b, t.b);
      double d3 = side(t.a, t.b, s.a), d4 = side(t.a, t.b, s.b);
      // Each segment must have the ends of the other strictly on both sides of it. Edges that
      // leave the same node give a side of zero and do not count. The diagonals (0,0)-(2,2) and
      // (0,2)-(2,0) give 4, -4, -4 and 4, one crossing.
      const double eps = 1e-6;
      if (((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
          ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps)))
        ++crossings;
    }
  }
  return crossings;
}

/// A small seeded generator for the test graphs.
struct Random {
  uint64_t state;
  int below(int n) {
    // A linear congruential step whose overflow wraps modulo 2^64 by design. The low bits of such
    // a state repeat soon, so the result comes from the upper 31; n must be positive, and the
    // result is 0 to n - 1.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
  }
};

/// Node lines (unlabelled, so that levels lie 4 units apart) then edge lines, both
/// shuffled.
std::string scrambled(int nodes, std::vector<std::pair<int, int>> edges, uint64_t seed) {
  Random rng{seed};
  std::vector<int> order(static_cast<size_t>(nodes));
  for (int i = 0; i < nodes; ++i) order[static_cast<size_t>(i)] = i;
  // Fisher-Yates: place i - 1 swaps with one of the places 0 to i - 1. The edges below draw from
  // the same generator, so the number of nodes also changes their order.
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[static_cast<size_t>(rng.below(static_cast<int>(i)))]);
  for (size_t i = edges.size(); i > 1; --i) std::swap(edges[i - 1], edges[static_cast<size_t>(rng.below(static_cast<int>(i)))]);
  std::string text;
  for (int v : order) text += "n" + std::to_string(v) + " node\n";
  for (auto [a, b] : edges) text += "n" + std::to_string(a) + " n" + std::to_string(b) + " edge\n";
  return text;
}

TEST(TidyLayout, NoCrossingsWhereAnOrderHasNone) {
  std::map<std::string, std::pair<int, std::vector<std::pair<int, int>>>> graphs;
  auto& tree = graphs["tree"];
  tree.first = 31;
  // A binary tree of five full levels: nodes 5 and 6 both hang from node 2, as (5 - 1) / 2 and (6
  // - 1) / 2 are 2.
  for (int i = 1; i < 31; ++i) tree.second.emplace_back((i - 1) / 2, i);
  auto& grid = graphs["grid"];
  grid.first = 36;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      // Edges go right and down, so on longest-path levels cell (r, c) lies on r + c and each edge
      // spans one level.
      if (c + 1 < 6) grid.second.emplace_back(r * 6 + c, r * 6 + c + 1);
      if (r + 1 < 6) grid.second.emplace_back(r * 6 + c, (r + 1) * 6 + c);
    }
  auto& ladder = graphs["ladder"];
  ladder.first = 20;
  for (int i = 0; i + 1 < 10; ++i) {
    ladder.second.emplace_back(i, i + 1);
    ladder.second.emplace_back(10 + i, 10 + i + 1);
    // The rungs run slanted, from i to the other rail's next node, so they too span a single
    // level.
    ladder.second.emplace_back(i, 10 + i + 1);
  }
  for (const auto& [name, graph] : graphs) {
    for (uint64_t seed : {1, 2, 3}) {
      Drawing drawing = read_drawing(
          run_corvinal(name, scrambled(graph.first, graph.second, seed), "-t"));
      EXPECT_EQ(count_crossings(drawing), 0) << name << " seed " << seed;
    }
  }
}

TEST(TidyLayout, LongEdgesRunStraightDownBetweenTheirEnds) {
  // Chains side by side with edges that skip several of their levels, and edges that
  // point back up.
  std::vector<std::pair<int, int>> edges;
  const int nodes = 60, chains = 4;
  Random rng{11};
  // Four chains of 15 nodes each: node i follows i - 4, so a step of `chains` in the number is one
  // level down the same chain.
  for (int i = chains; i < nodes; ++i) edges.emplace_back(i - chains, i);
  for (int k = 0; k < 30; ++k) {
    // The skip is 2 to 6 levels: a = 3 with a draw of 1 gives b = 3 + 4 * 3 = 15. Edges past the
    // last node are dropped, and each fifth k swaps the ends, which closes a cycle.
    int a = rng.below(nodes), b = a + chains * (2 + rng.below(5));
    if (b < nodes) edges.emplace_back(k % 5 == 0 ? b : a, k % 5 == 0 ? a : b);
  }
  std::string input = scrambled(nodes, edges, 5);
  Drawing drawing = read_drawing(run_corvinal("long", input, "-t"));
  ASSERT_EQ(drawing.edges.size(), edges.size());
  const double level = 4;  // dots leave levels 4 em apart
  int long_edges = 0;
  for (const auto& points : drawing.edges) {
    double top = std::max(points.front().second, points.back().second);
    double bottom = std::min(points.front().second, points.back().second);
    // Larger y is higher on the page, and rounding takes out the error of the printed coordinates.
    // Spans below 3 have at most one inner level and are passed over.
    int span = static_cast<int>(std::lround((top - bottom) / level));
    if (span < 3) continue;
    ++long_edges;
    // One vertical segment covers every inner level.
    bool straight = false;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      auto [x0, y0] = points[i];
      auto [x1, y1] = points[i + 1];
      // The segment must reach from the first inner level to the last. With ends at y = 20 and y =
      // 4 it has to cover 16 down to 8.
      if (std::fabs(x0 - x1) < 1e-3 && std::max(y0, y1) >= top - level - 1e-3 &&
          std::min(y0, y1) <= bottom + level + 1e-3)
        straight = true;
    }
    EXPECT_TRUE(straight) << "an edge spanning " << span << " levels bends inside";
    // At most two bends, and two more at each end where it turns between two levels.
    EXPECT_LE(points.size(), 8u);
  }
  // Without this the test would also pass if no edge were long enough to be checked.
  EXPECT_GT(long_edges, 10);
}

TEST(TidyLayout, LargeGraphsDrawEveryLongEdgeWithOneVerticalSegmentClearOfTheNodes) {
  // Chains side by side, 500 levels deep, and long edges across tens of their levels: far
  // more route points than a graph whose levels are ordered with care.
  std::vector<std::pair<int, int>> edges;
  const int chains = 8, nodes = 4000;
  Random rng{29};
  for (int i = chains; i < nodes; ++i) edges.emplace_back(i - chains, i);
  for (int k = 0; k < 400; ++k) {
    int a = rng.below(nodes), b = a + chains * (20 + rng.below(80));
    if (b < nodes) edges.emplace_back(a, b);
  }
  Drawing drawing = read_drawing(run_corvinal("large", scrambled(nodes, edges, 3), "-t"));
  ASSERT_EQ(drawing.edges.size(), edges.size());
  const double level = 4;
  std::map<long, std::vector<double>> nodes_at;  // node centres' x by level
  // Rounding y / level gives nodes with slightly different printed heights the same key.
  for (auto [x, y] : drawing.nodes) nodes_at[std::lround(y / level)].push_back(x);
  int long_edges = 0;
  for (const auto& points : drawing.edges) {
    double top = std::max(points.front().second, points.back().second);
    double bottom = std::min(points.front().second, points.back().second);
    if (std::lround((top - bottom) / level) < 3) continue;
    ++long_edges;
    bool straight = false;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      auto [x0, y0] = points[i];
      auto [x1, y1] = points[i + 1];
      // Slanted pieces near the ends are not held to the rules below.
      if (std::fabs(x0 - x1) >= 1e-3) continue;
      if (std::max(y0, y1) >= top - level - 1e-3 && std::min(y0, y1) <= bottom + level + 1e-3)
        straight = true;
      // No node of a level the vertical part crosses stands on it.
      const long from = std::lround(std::min(y0, y1) / level);
      const long to = std::lround(std::max(y0, y1) / level);
      for (long l = from; l <= to; ++l) {
        // The levels of the two ends are left out, as the edge meets its own nodes there. With
        // ends at y = 8 and y = 24, levels 3, 4 and 5 are looked at.
        if (l * level <= bottom + 1e-3 || l * level >= top - 1e-3) continue;
        for (double x : nodes_at[l])
          EXPECT_GT(std::fabs(x - x0), 0.5) << "a segment through a node";
      }
    }
    EXPECT_TRUE(straight);
    EXPECT_LE(points.size(), 8u);
  }
  EXPECT_GT(long_edges, 300);
}

TEST(TidyLayout, SameBytesOnEveryRun) {
  std::string input = "/nodeshape /ellipse def\n";
  Random rng{3};
  for (int i = 0; i < 40; ++i)
    input += "(node " + std::to_string(i) + (i % 7 == 0 ? "\\nsecond line" : "") + ") n" +
             std::to_string(i) + (i % 9 == 0 ? "@g" : "") + " node\n";
  for (int k = 0; k < 80; ++k) {
    // Both ends may be the same node, and pairs may repeat, so self-loops and parallel edges can
    // occur too.
    int a = rng.below(40), b = rng.below(40);
    // A node whose number divides by 9 was declared with "@g", so the edge has to add it again to
    // name the same node.
    input += (k % 6 == 0 ? "(label) n" : "n") + std::to_string(a) + (a % 9 == 0 ? "@g" : "") +
             " n" + std::to_string(b) + (b % 9 == 0 ? "@g" : "") + " edge\n";
  }
  const std::string options = "-p -a -c -g@ -t -i /dev/null";
  // The date may differ between two runs, so its line is cut up to the newline; text without such
  // a line comes back unchanged.
  auto without_date = [](std::string text) {
    size_t at = text.find("%%CreationDate:");
    return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
  };
  std::string first = without_date(run_corvinal("same", input, options));
  std::string second = without_date(run_corvinal("same", input, options));
  // Two nearly empty outputs would be equal as well, so the size is checked first.
  EXPECT_GT(first.size(), 2000u);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace corvinal::testing
