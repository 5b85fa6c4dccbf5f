/*
 * Checks how nodes get their horizontal positions, from a single node up to a whole graph. Small
 * graphs are built by hand through Layers, then run through one of three steps: moving one node to
 * the weighted mean of its neighbours, spreading one row to its minimum distances, or the full
 * pass that alternates both over the rows. The two single steps work on a RowLayout taken from the
 * graph, so their results reach the node records only after store_row_layout. Expected traces pin
 * the order of the work as well as its outcome. A last test runs the full pass on generated graphs
 * and checks only the general rules.
 */
#include "layout/horizontal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "support/capture.h"
#include "support/layers.h"

namespace corvinal {
namespace {

using TraceCapture = testing::CapturedDiagnostics;

using testing::Layers;

// Gives the index of a node in the layout's arrays. A node that is not there yields the size of
// the array, one past the last valid index, so callers must pass a node of the same graph.
int32_t position_of(const RowLayout& layout, const Node* node) {
  auto found = std::find(layout.nodes.begin(), layout.nodes.end(), node);
  return static_cast<int32_t>(found - layout.nodes.begin());
}

/// Distributes one row of the graph's rows and stores the result in the records.
void distribute(Graph& graph, int32_t row, const Diagnostics& diagnostics) {
  RowLayout layout = lay_out_rows(graph);
  Distrib_row(graph, layout, row, diagnostics);
  store_row_layout(layout);
}

// The traces keep a at 7 through every sweep and only the record ends at 5, so the shift to
// leftbound comes after the last sweep. The second bound in a trace is exclusive: "0 to 1" and "0
// to -1" both visit row 0, while "1 to 1" visits nothing.
TEST(HorizontalPlace, OneNodePassStandsAtLeftbound) {
  Layers layers;
  Node* a = layers.node("a", 0, 7);
  TraceCapture trace(3);
  horizontal_place(layers.graph, 5, trace.diagnostics);
  EXPECT_EQ(trace.text(),
            "horizontal_assign: rows 0 to 1, weight 1 and 0\n"
            "Distrib_row: y=0: nodes moved to a=7\n"
            "horizontal_assign: rows -1 to -1, weight 1 and 0\n"
            "horizontal_assign: rows 1 to 1, weight 2 and 1\n"
            "horizontal_assign: rows 0 to -1, weight 2 and 1\n"
            "Distrib_row: y=0: nodes moved to a=7\n"
            "horizontal_assign: rows 1 to 1, weight 2 and 1\n");
  EXPECT_EQ(a->x, 5);
  EXPECT_EQ(layers.graph.rightmost_x, 5);
}

// Sweeps alternate between going down and going up. The first pair weighs only the side it comes
// from (1 and 0), the later ones weigh both sides (2 and 1).
TEST(HorizontalPlace, TwoLevelsVisitRowsInSweepOrder) {
  Layers layers;
  Node* a = layers.node("a", 0);
  Node* b = layers.node("b", 1);
  layers.edge(a, b);
  TraceCapture trace(3);
  horizontal_place(layers.graph, 0, trace.diagnostics);
  EXPECT_EQ(trace.text(),
            "horizontal_assign: rows 0 to 2, weight 1 and 0\n"
            "Distrib_row: y=0: nodes moved to a=0\n"
            "Distrib_row: y=1: nodes moved to b=0\n"
            "horizontal_assign: rows 0 to -1, weight 1 and 0\n"
            "Distrib_row: y=0: nodes moved to a=0\n"
            "horizontal_assign: rows 1 to 2, weight 2 and 1\n"
            "Distrib_row: y=1: nodes moved to b=0\n"
            "horizontal_assign: rows 0 to -1, weight 2 and 1\n"
            "Distrib_row: y=0: nodes moved to a=0\n"
            "horizontal_assign: rows 1 to 2, weight 2 and 1\n"
            "Distrib_row: y=1: nodes moved to b=0\n");
}

// Both middle nodes want x=0 under top and are spread to -3 and 3, whose mean puts bottom at 0.
// The closing shift adds 3, so that the lowest x, -3, lands on leftbound 0. The last sweep visits
// row 2 alone.
TEST(HorizontalPlace, DiamondIsCentredAndAligned) {
  Layers layers;
  Node* top = layers.node("top", 0);
  Node* right = layers.node("right", 1);
  // Created after right but placed before it in the row, because a new node goes to the front of
  // its row.
  Node* left = layers.node("left", 1);
  Node* bottom = layers.node("bottom", 2);
  layers.edge(top, left);
  layers.edge(top, right);
  layers.edge(left, bottom);
  layers.edge(right, bottom);
  TraceCapture trace(3);
  horizontal_place(layers.graph, 0, trace.diagnostics);
  EXPECT_EQ(trace.text(),
            "horizontal_assign: rows 0 to 3, weight 1 and 0\n"
            "Distrib_row: y=0: nodes moved to top=0\n"
            "Distrib_row: y=1: nodes moved to left=-3 right=3\n"
            "Distrib_row: y=2: nodes moved to bottom=0\n"
            "horizontal_assign: rows 1 to -1, weight 1 and 0\n"
            "Distrib_row: y=1: nodes moved to left=-3 right=3\n"
            "Distrib_row: y=0: nodes moved to top=0\n"
            "horizontal_assign: rows 1 to 3, weight 2 and 1\n"
            "Distrib_row: y=1: nodes moved to left=-3 right=3\n"
            "Distrib_row: y=2: nodes moved to bottom=0\n"
            "horizontal_assign: rows 1 to -1, weight 2 and 1\n"
            "Distrib_row: y=1: nodes moved to left=-3 right=3\n"
            "Distrib_row: y=0: nodes moved to top=0\n"
            "horizontal_assign: rows 2 to 3, weight 2 and 1\n"
            "Distrib_row: y=2: nodes moved to bottom=0\n");
  EXPECT_EQ(top->x, 3);
  EXPECT_EQ(left->x, 0);
  EXPECT_EQ(right->x, 6);
  EXPECT_EQ(bottom->x, 3);
  EXPECT_EQ(layers.graph.rightmost_x, 6);
}

struct Neighbour {
  int32_t x;
  int32_t y;
};

// One node at (start_x, y) with its neighbours and the two edge weights. The neighbours' y matters
// too, since the span of an edge can change its weight.
struct AssignCase {
  const char* name;
  int32_t y;
  int32_t start_x;
  std::vector<Neighbour> parents;
  std::vector<Neighbour> children;
  int32_t in_weight;
  int32_t out_weight;
  int32_t expected;
};

// Halves round away from zero: 3/2 gives 2 and -3/2 gives -2. At weight 2 a parent one row away
// counts twice but one two rows away counts once, so FarParentCountsOnceAtWeightTwo is (2*0 + 5)/3
// = 1.67, giving 2; counting both twice would give 2.5 and so 3. ParentCountsTwiceChildOnce is
// (2*0 + 9)/3 = 3. In WideSumDoesNotOverflow the weighted sum is 8000000000, beyond int32_t,
// though the mean fits.
const AssignCase kAssignCases[] = {
    {"HalfRoundsUp", 1, 0, {{0, 0}, {3, 0}}, {}, 1, 0, 2},
    {"NegativeHalfRoundsDown", 1, 0, {{0, 0}, {-3, 0}}, {}, 1, 0, -2},
    {"FarParentCountsOnceAtWeightTwo", 2, 0, {{0, 1}, {5, 0}}, {}, 2, 0, 2},
    {"FarNegativeParent", 2, 0, {{0, 1}, {-5, 0}}, {}, 2, 0, -2},
    {"SpanMakesNoDifferenceAtWeightOne", 2, 0, {{0, 1}, {3, 0}}, {}, 1, 0, 2},
    {"ThirdRoundsDown", 1, 0, {{0, 0}, {0, 0}, {1, 0}}, {}, 1, 0, 0},
    {"FourThirdsRoundsToOne", 1, 0, {{0, 0}, {2, 0}, {2, 0}}, {}, 1, 0, 1},
    {"ChildrenOnlyWhenInWeightIsZero", 1, 0, {{100, 0}}, {{4, 2}, {8, 2}}, 0, 1, 6},
    {"ParentsOnlyWhenOutWeightIsZero", 1, 0, {{2, 0}}, {{40, 2}}, 1, 0, 2},
    {"ParentCountsTwiceChildOnce", 1, 0, {{0, 0}}, {{9, 2}}, 2, 1, 3},
    {"NoEdgesKeepsX", 1, 7, {}, {}, 2, 1, 7},
    {"ZeroWeightsKeepX", 1, 7, {{0, 0}}, {{0, 2}}, 0, 0, 7},
    {"WideSumDoesNotOverflow", 1, 0, {{2000000000, 0}, {2000000000, 0}}, {}, 2, 0, 2000000000},
};

class AssignNodeX : public ::testing::TestWithParam<AssignCase> {};

TEST_P(AssignNodeX, MovesToRoundedWeightedMean) {
  const AssignCase& c = GetParam();
  Layers layers;
  Node* node = layers.node("n", c.y, c.start_x);
  for (const Neighbour& p : c.parents) layers.edge(layers.node("p", p.y, p.x), node);
  for (const Neighbour& k : c.children) layers.edge(node, layers.node("k", k.y, k.x));
  // The layout is taken once all nodes and edges exist, as the node's index is looked up in it.
  RowLayout layout = lay_out_rows(layers.graph);
  assign_node_x(layout, position_of(layout, node), c.in_weight, c.out_weight, Diagnostics{});
  store_row_layout(layout);
  EXPECT_EQ(node->x, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AssignNodeX, ::testing::ValuesIn(kAssignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Here no adds up the weights and sum the weighted x: 3 from b, 0 from a, 8 from the route node.
// The result is 11/3 = 3.67, rounded to 4. Edge a was added before b, so b is listed first.
TEST(AssignNodeXTrace, ShowsRunningTotalsNewestEdgeFirst) {
  Layers layers;
  Node* a = layers.node("a", 0, 0);
  Node* b = layers.node("b", 0, 3);
  Node* c = layers.node("c", 1);
  Node* route = layers.node(nullptr, 2, 8);
  layers.edge(a, c);
  layers.edge(b, c);
  layers.edge(c, route);
  RowLayout layout = lay_out_rows(layers.graph);
  TraceCapture trace(8);
  assign_node_x(layout, position_of(layout, c), 1, 1, trace.diagnostics);
  EXPECT_EQ(trace.text(),
            "   due to node b: no=1, sum=3\n"
            "   due to node a: no=2, sum=3\n"
            "   due to node (null): no=3, sum=11\n"
            "node c moved to x=4\n");
}

// Without edges the total weight is zero and there is no mean to take, so x stays 7, yet the
// position line is still printed.
TEST(AssignNodeXTrace, PrintsPositionAlsoWhenUnmoved) {
  Layers layers;
  Node* lone = layers.node("lone", 0, 7);
  RowLayout layout = lay_out_rows(layers.graph);
  TraceCapture trace(4);
  assign_node_x(layout, position_of(layout, lone), 2, 1, trace.diagnostics);
  EXPECT_EQ(trace.text(), "node lone moved to x=7\n");
}

struct Slot {
  // A route node has no name and needs 1 on each side, a named node 3. Neighbours therefore stand
  // at least 2, 4 or 6 apart.
  bool route;
  int32_t x;
};

struct DistribCase {
  const char* name;
  std::vector<Slot> row;  // in row-list order
  // In the same list order as row, not sorted by x.
  std::vector<int32_t> expected;
};

// Nodes are pushed outward from the middle between the lowest and highest x. For 0 and 4 the
// middle is 2, so they go to 2-3 = -1 and 2+3 = 5; a route node and a named node both at 2 go to
// 2-1 = 1 and 2+3 = 5. With 0 and 10 the gap already exceeds 6 and nothing moves. Among equal x
// the node earlier in the list ends further left.
const DistribCase kDistribCases[] = {
    {"TwoEqualSplitFirstLeft", {{false, 0}, {false, 0}}, {-3, 3}},
    {"ThreeEqualAroundCentre", {{false, 0}, {false, 0}, {false, 0}}, {-6, 0, 6}},
    {"FourEqualSymmetric", {{false, 0}, {false, 0}, {false, 0}, {false, 0}}, {-9, -3, 3, 9}},
    {"TooCloseMoveOutward", {{false, 0}, {false, 4}}, {-1, 5}},
    {"FarEnoughStay", {{false, 0}, {false, 10}}, {0, 10}},
    {"NoNodeAtMidCentreIsRightOfIt",
     {{false, 0}, {false, 0}, {false, 0}, {false, 10}},
     {-12, -6, 0, 10}},
    {"RouteBesideNamed", {{true, 2}, {false, 2}}, {1, 5}},
    {"TwoRouteNodes", {{true, 0}, {true, 0}}, {-1, 1}},
    {"RouteBetweenNamed", {{false, 0}, {true, 0}, {false, 0}}, {-4, 0, 4}},
    {"UnsortedRowKeepsListOrderForTies", {{false, 10}, {false, 0}, {false, 0}}, {10, -6, 0}},
};

class DistribRow : public ::testing::TestWithParam<DistribCase> {};

TEST_P(DistribRow, RestoresMinimumDistances) {
  const DistribCase& c = GetParam();
  Layers layers;
  std::vector<Node*> nodes;
  // Built from the last slot to the first, since each new node goes to the front of the row. This
  // makes both the row list and nodes follow the order of the case.
  for (auto slot = c.row.rbegin(); slot != c.row.rend(); ++slot) {
    nodes.insert(nodes.begin(), layers.node(slot->route ? nullptr : "n", 1, slot->x));
  }
  distribute(layers.graph, 1, Diagnostics{});
  std::vector<int32_t> xs;
  for (Node* node = layers.graph.rows[1]; node != nullptr; node = layers.graph.next(node)) {
    xs.push_back(node->x);
  }
  EXPECT_EQ(xs, c.expected);
  // Reading by pointer as well as along the list shows that the row list itself was not reordered,
  // as the expected values within a case are all different.
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->x, c.expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, DistribRow, ::testing::ValuesIn(kDistribCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The index in brackets is the place in the sorted row. The right half is moved first, from the
// middle outward, then the left.
TEST(DistribRowTrace, NamesEachMovedNodeThenTheSortedRow) {
  Layers layers;
  layers.node("b", 1);
  layers.node("a", 1);
  TraceCapture trace(5);
  distribute(layers.graph, 1, trace.diagnostics);
  EXPECT_EQ(trace.text(),
            "  node[1] 'b' to x=3\n"
            "  node[0] 'a' to x=-3\n"
            "Distrib_row: y=1: nodes moved to a=-3 b=3\n");
}

TEST(DistribRowTrace, RouteNodeShowsAsNull) {
  Layers layers;
  layers.node("n", 0, 2);
  layers.node(nullptr, 0, 2);
  TraceCapture trace(5);
  distribute(layers.graph, 0, trace.diagnostics);
  EXPECT_EQ(trace.text(),
            "  node[1] 'n' to x=5\n"
            "  node[0] '(null)' to x=1\n"
            "Distrib_row: y=0: nodes moved to (null)=1 n=5\n");
}

TEST(DistribRowTrace, SingleNodeStillReportsEmptyRowDoesNot) {
  Layers layers;
  layers.node("a", 2, 7);
  TraceCapture trace(9);
  // Row 1 exists but holds no node, and leaves no trace. Row 2 keeps its x of 7, because spreading
  // a row does not shift it to a left bound.
  distribute(layers.graph, 1, trace.diagnostics);
  distribute(layers.graph, 2, trace.diagnostics);
  EXPECT_EQ(trace.text(), "Distrib_row: y=2: nodes moved to a=7\n");
}

TEST(DistribRow, RowLongerThanNodeCountGrowsTheBuffer) {
  Layers layers;
  Node* top = layers.node("top", 0);
  Node* bottom = layers.node("bottom", 2);
  for (int i = 0; i < 5; ++i) {
    Node* route = layers.node(nullptr, 1);
    layers.edge(top, route);
    layers.edge(route, bottom);
  }
  // Route nodes are not counted in node_count, so a buffer sized by it would be too short for the
  // five nodes of row 1.
  ASSERT_EQ(layers.graph.node_count, 2);
  // The traces read the row in sorted order from the buffer.
  testing::CapturedDiagnostics capture(3);
  horizontal_place(layers.graph, 0, capture.diagnostics);
  EXPECT_GE(layers.graph.row_buffer_size, 5);
  std::string traces = capture.text();
  // The row is traced in several sweeps; the last match shows its final order.
  size_t row = traces.rfind("Distrib_row: y=1: nodes moved to");
  ASSERT_NE(row, std::string::npos) << traces;
  std::string line = traces.substr(row, traces.find('\n', row) - row);
  size_t routes = 0;
  // The leading blank and the equals sign make each match one complete entry of the row.
  for (size_t at = line.find(" (null)="); at != std::string::npos;
       at = line.find(" (null)=", at + 1)) {
    ++routes;
  }
  EXPECT_EQ(routes, 5u) << line;
  std::vector<int32_t> xs;
  for (Node* node = layers.graph.rows[1]; node != nullptr; node = layers.graph.next(node)) {
    xs.push_back(node->x);
  }
  // Five route nodes spread 2 apart around their common neighbours, from -4 to 4, and the closing
  // shift to leftbound 0 adds 4. That also puts top and bottom at 4.
  EXPECT_EQ(xs, (std::vector<int32_t>{0, 2, 4, 6, 8}));
  EXPECT_EQ(top->x, 4);
  EXPECT_EQ(bottom->x, 4);
}

// Generated layered graphs with named and route nodes, some carrying x from an earlier
// pass: after the pass every row keeps its order and its minimum distances, and the pass
// spans leftbound to rightmost_x.
TEST(HorizontalPlace, GeneratedGraphsKeepDistancesAndBounds) {
  // A fixed seed, with the raw generator output reduced by modulo, gives the same graphs on each
  // run, so a reported round can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    Layers layers(8);
    int32_t levels = 1 + static_cast<int32_t>(random() % 7);
    std::vector<std::vector<Node*>> by_level(levels);
    for (int32_t y = 0; y < levels; ++y) {
      int32_t count = 1 + static_cast<int32_t>(random() % 6);
      for (int32_t i = 0; i < count; ++i) {
        bool route = y > 0 && random() % 3 == 0;
        // About one node in four draws a start from -20 to 20, so the order by x may differ from
        // the order of the row list.
        int32_t x = random() % 4 == 0 ? static_cast<int32_t>(random() % 41) - 20 : 0;
        by_level[y].push_back(layers.node(route ? nullptr : "n", y, x));
      }
    }
    // The last level is left out as a source: it has no level below, and the modulo for to_level
    // would be by zero.
    for (int32_t y = 0; y + 1 < levels; ++y) {
      for (Node* from : by_level[y]) {
        int32_t edges = static_cast<int32_t>(random() % 3);
        for (int32_t e = 0; e < edges; ++e) {
          int32_t to_level = y + 1 + static_cast<int32_t>(random() % (levels - y - 1));
          layers.edge(from, by_level[to_level][random() % by_level[to_level].size()]);
        }
      }
    }
    // Taken from the row lists rather than by_level, which holds each level in order of creation,
    // the reverse of its list.
    std::vector<std::vector<Node*>> rows_before(levels);
    for (int32_t y = 0; y < levels; ++y) {
      for (Node* node = layers.graph.rows[y]; node != nullptr; node = layers.graph.next(node)) {
        rows_before[y].push_back(node);
      }
    }
    int32_t leftbound = static_cast<int32_t>(random() % 30);
    horizontal_place(layers.graph, leftbound, Diagnostics{});

    // Start values far outside the positions reached here, so the first row replaces both. Each
    // level has at least one node, which keeps front() and back() valid below.
    int32_t lowest = 1 << 30;
    int32_t highest = -(1 << 30);
    for (int32_t y = 0; y < levels; ++y) {
      std::vector<Node*> row;
      for (Node* node = layers.graph.rows[y]; node != nullptr; node = layers.graph.next(node)) {
        row.push_back(node);
      }
      ASSERT_EQ(row, rows_before[y]) << "round " << round << " level " << y;
      // Distances hold between neighbours by x, not by list order, hence the sort of this local
      // copy after the list order has been compared.
      std::sort(row.begin(), row.end(), [](Node* a, Node* b) { return a->x < b->x; });
      for (size_t i = 0; i + 1 < row.size(); ++i) {
        int32_t needed = (row[i]->name ? 3 : 1) + (row[i + 1]->name ? 3 : 1);
        ASSERT_GE(row[i + 1]->x - row[i]->x, needed) << "round " << round << " level " << y;
      }
      lowest = std::min(lowest, row.front()->x);
      highest = std::max(highest, row.back()->x);
    }
    ASSERT_EQ(lowest, leftbound) << "round " << round;
    ASSERT_EQ(highest, layers.graph.rightmost_x) << "round " << round;
  }
}

}  // namespace
}  // namespace corvinal
