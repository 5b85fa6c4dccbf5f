/*
 * Runs Insert_route_nodes on small layered graphs and checks how edges spanning more than one
 * level are cut into chains of nameless nodes. Named nodes and edges are put in first; the pass
 * then changes that graph in place, so edge pointers kept from before it show the moved ends.
 * drawn_path turns such a pointer back into its points, while rows and trace text show where and
 * in what order route nodes were made. Hand-built cases fix exact results, and generated rounds
 * check the general rules.
 */
#include "layout/route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "support/capture.h"
#include "support/layers.h"

namespace corvinal {
namespace {

using TraceCapture = testing::CapturedDiagnostics;

using testing::Layers;

Settings route_settings(bool merge) {
  Settings settings;
  settings.route_edges = true;
  settings.merge_origins = merge;
  return settings;
}

/// The points an input edge is drawn through, in input order: from its nameless end the
/// first in-edges, the route segments, lead back to the named node at which the input edge
/// starts.
std::vector<Node*> drawn_path(const Graph& graph, const Edge* edge) {
  // A flagged edge is stored against its input direction, so its input start is at to. This is
  // also the end the pass moves onto the last route node, which is why the walk back begins here.
  Node* start = graph.node(edge->reversed ? edge->to : edge->from);
  Node* end = graph.node(edge->reversed ? edge->from : edge->to);
  std::vector<Node*> points;
  // Stepping through the first in-edge works only while the route segment stands ahead of the
  // split edge in the list. For P to W over three levels the walk visits the node at y=2, the one
  // at y=1, then P.
  for (Node* node = start;; node = graph.node(graph.in_edges(node)->from)) {
    points.push_back(node);
    // The in-edge test must come before the loop's step, which dereferences that edge. The cap
    // ends the walk after 65 points if segments form a loop, so a broken chain fails an
    // expectation instead of hanging.
    if (node->name != nullptr || points.size() > 64 || graph.in_edges(node) == nullptr) break;
  }
  std::reverse(points.begin(), points.end());
  points.push_back(end);
  return points;
}

/// P Q, Q U, U W, P U, P W with P on 0, Q on 1, U on 2, W on 3.
struct LongDownward : Layers {
  // The member initialisers below run before this body, so the four nodes exist, created in the
  // order P, Q, U, W, when the edges are added.
  LongDownward() {
    edge(p, q);
    edge(q, u);
    edge(u, w);
    pu = edge(p, u);
    pw = edge(p, w);
  }
  Node* p = node("P", 0);
  Node* q = node("Q", 1);
  Node* u = node("U", 2);
  Node* w = node("W", 3);
  Edge* pu;
  Edge* pw;
};

TEST(InsertRouteNodes, LongDownwardEdgesGetOwnChains) {
  LongDownward layers;
  TraceCapture trace(5);
  Insert_route_nodes(route_settings(false), layers.graph, trace.diagnostics);
  // P makes one node for each of its two long edges. On level 1 the first nameless node is already
  // one level above U and needs nothing; the second still has W two levels below and gets a node
  // at y=2.
  EXPECT_EQ(trace.text(),
            "Insert_route_nodes()\n"
            "Check node P\n"
            "New node at y=1, for node P at y=0\n"
            "New node at y=1, for node P at y=0\n"
            "Check node ?\n"
            "Check node ?\n"
            "New node at y=2, for node ? at y=1\n"
            "Check node Q\n");
  std::vector<Node*> pw_path = drawn_path(layers.graph, layers.pw);
  std::vector<Node*> pu_path = drawn_path(layers.graph, layers.pu);
  ASSERT_EQ(pw_path.size(), 4u);
  ASSERT_EQ(pu_path.size(), 3u);
  Node* r1 = pw_path[1];
  Node* r2 = pu_path[1];
  Node* r3 = pw_path[2];
  EXPECT_EQ(pw_path, (std::vector<Node*>{layers.p, r1, r3, layers.w}));
  EXPECT_EQ(pu_path, (std::vector<Node*>{layers.p, r2, layers.u}));
  // Route nodes stand ahead of the named node in their row, and the one for P U comes before the
  // one for P W.
  EXPECT_EQ(layers.row(1), (std::vector<Node*>{r2, r1, layers.q}));
  EXPECT_EQ(layers.row(2), (std::vector<Node*>{r3, layers.u}));
  for (Node* route : {r1, r2, r3}) EXPECT_EQ(route->name, nullptr);
  // Route nodes leave node_count alone: three were made, yet it still equals the four named nodes.
  EXPECT_EQ(layers.graph.node_count, 4);
}

TEST(InsertRouteNodes, MergedOriginsShareOneChain) {
  LongDownward layers;
  TraceCapture trace(5);
  Insert_route_nodes(route_settings(true), layers.graph, trace.diagnostics);
  // With merging, P U and P W use the same node at y=1, so only one nameless node is checked on
  // that level and only P W goes on to y=2.
  EXPECT_EQ(trace.text(),
            "Insert_route_nodes()\n"
            "Check node P\n"
            "New node at y=1, for node P at y=0\n"
            "Check node ?\n"
            "New node at y=2, for node ? at y=1\n"
            "Check node Q\n");
  std::vector<Node*> pw_path = drawn_path(layers.graph, layers.pw);
  ASSERT_EQ(pw_path.size(), 4u);
  Node* shared = pw_path[1];
  Node* second = pw_path[2];
  EXPECT_EQ(drawn_path(layers.graph, layers.pu), (std::vector<Node*>{layers.p, shared, layers.u}));
  EXPECT_EQ(layers.row(1), (std::vector<Node*>{shared, layers.q}));
  EXPECT_EQ(layers.row(2), (std::vector<Node*>{second, layers.u}));
}

TEST(InsertRouteNodes, ReversedEdgeOverTwoLevelsIsSplitUpward) {
  // The cycle with a feeder after vertical placement: B K was turned into K B.
  Layers layers;
  Node* e = layers.node("E", 0);
  Node* k = layers.node("K", 1);
  Node* a = layers.node("A", 2);
  Node* d = layers.node("D", 3);
  Node* b = layers.node("B", 3);
  layers.edge(a, b);
  layers.edge(k, a);
  layers.edge(a, d);
  layers.edge(e, k);
  // Stored as K to B with the flag set, the edge starts at B for drawing, so its chain is built
  // from level 3 up towards K.
  Edge* bk = layers.edge(k, b, true);
  // At this trace level the new-node lines appear without the "Check node" lines that level 5
  // adds.
  TraceCapture trace(4);
  Insert_route_nodes(route_settings(false), layers.graph, trace.diagnostics);
  EXPECT_EQ(trace.text(),
            "Insert_route_nodes()\n"
            "New node at y=2, for node B at y=3\n");
  std::vector<Node*> path = drawn_path(layers.graph, bk);
  ASSERT_EQ(path.size(), 3u);
  Node* route = path[1];
  EXPECT_EQ(path, (std::vector<Node*>{b, route, k}));
  EXPECT_EQ(layers.row(2), (std::vector<Node*>{route, a}));
  // The segment from B stands first among the route node's in-edges, the split edge after it.
  ASSERT_NE(layers.graph.in_edges(route), nullptr);
  EXPECT_EQ(layers.graph.in_edges(route)->from, b->serial);
  EXPECT_EQ(layers.graph.next_in(layers.graph.in_edges(route)), bk);
  // The new segment runs up from y=3 to y=2 but carries no flag; its from is simply the upper end
  // of the input direction's start, B.
  EXPECT_FALSE(layers.graph.in_edges(route)->reversed);
  // The split edge keeps its K end and has only to moved, leaving it to cover the single level
  // between K and the route node.
  EXPECT_EQ(bk->to, route->serial);
  EXPECT_EQ(bk->from, k->serial);
}

TEST(InsertRouteNodes, CycleOfFourChainsTheClosingEdgeUpward) {
  Layers layers;
  Node* a = layers.node("A", 0);
  Node* b = layers.node("B", 1);
  Node* d = layers.node("D", 2);
  Node* e = layers.node("E", 3);
  layers.edge(a, b);
  layers.edge(b, d);
  layers.edge(d, e);
  Edge* ea = layers.edge(a, e, true);
  TraceCapture trace(5);
  Insert_route_nodes(route_settings(false), layers.graph, trace.diagnostics);
  // Downward work on levels 0 and 1 comes first, then the flagged edge is followed upward: E at
  // y=3 makes a node at y=2, which makes one at y=1, next to A.
  EXPECT_EQ(trace.text(),
            "Insert_route_nodes()\n"
            "Check node A\n"
            "Check node B\n"
            "New node at y=2, for node E at y=3\n"
            "New node at y=1, for node ? at y=2\n");
  std::vector<Node*> path = drawn_path(layers.graph, ea);
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path.front(), e);
  EXPECT_EQ(path.back(), a);
  EXPECT_EQ(path[1]->y, 2);
  EXPECT_EQ(path[2]->y, 1);
  EXPECT_EQ(layers.row(2), (std::vector<Node*>{path[1], d}));
  EXPECT_EQ(layers.row(1), (std::vector<Node*>{path[2], b}));
}

TEST(InsertRouteNodes, ShallowPassOnlyAnnouncesItself) {
  // With the deepest level at 0 or 1, the pass stops after its first trace line, even though both
  // edges below reach a node at y=5.
  for (int32_t deepest : {0, 1}) {
    Layers layers;
    Node* top = layers.node("top", 0);
    Node* low = layers.node("low", deepest);
    // An edge to a node that an earlier pass left deep: no level of this pass is handled.
    Node* earlier = layers.graph.new_node();
    earlier->name = "earlier";
    earlier->y = 5;
    Edge* far = layers.edge(top, earlier);
    Edge* up = layers.edge(low, earlier, true);
    TraceCapture trace(9);
    Insert_route_nodes(route_settings(false), layers.graph, trace.diagnostics);
    EXPECT_EQ(trace.text(), "Insert_route_nodes()\n") << deepest;
    // These are the ends a split would move: from for a plain edge, to for a flagged one.
    EXPECT_EQ(far->from, top->serial);
    EXPECT_EQ(up->to, earlier->serial);
  }
}

struct SplitCase {
  const char* name;
  bool merge;
  // A plain function pointer, so the builders in the table must be lambdas without captures.
  void (*build)(Layers&);
  int32_t route_nodes;
};

// The node whose serial becomes the group is given no level here. The grouped cases expecting zero
// route nodes rely on it not appearing in a row, since it would be counted as nameless.
Node* grouped(Layers& layers, const char* name, int32_t y) {
  Node* node = layers.node(name, y);
  node->group = layers.graph.new_node()->serial;
  return node;
}

// The handled end is from for a plain edge and to for a flagged one. A group on that end prevents
// the split, while a group on the other end does not.
const SplitCase kSplitCases[] = {
    {"OneLevelEdges", false,
     [](Layers& l) {
       Node* a = l.node("a", 0);
       Node* b = l.node("b", 1);
       Node* c = l.node("c", 2);
       l.edge(a, b);
       l.edge(b, c);
       l.edge(a, b, true);
     },
     0},
    {"SameLevelEdges", false,
     [](Layers& l) {
       // Both edges span zero levels, and no node lies on level 1, so the pass also meets an empty
       // row.
       Node* a = l.node("a", 2);
       Node* b = l.node("b", 2);
       l.node("top", 0);
       l.edge(a, b);
       l.edge(b, a, true);
     },
     0},
    {"GroupedStartOfDownwardEdge", false,
     [](Layers& l) { l.edge(grouped(l, "g", 0), l.node("b", 2)); }, 0},
    {"GroupedEndOfFlaggedEdge", false,
     [](Layers& l) { l.edge(l.node("a", 0), grouped(l, "g", 2), true); }, 0},
    {"GroupedEndOfDownwardEdgeIsSplit", false,
     [](Layers& l) { l.edge(l.node("a", 0), grouped(l, "g", 2)); }, 1},
    {"GroupedStartOfFlaggedEdgeIsSplit", false,
     [](Layers& l) { l.edge(grouped(l, "g", 0), l.node("b", 2), true); }, 1},
    {"ParallelEdgesEachGetTheirOwn", false,
     [](Layers& l) {
       Node* a = l.node("a", 0);
       Node* b = l.node("b", 2);
       // Each edge spans two levels and needs one node of its own, giving 3 x 1.
       for (int i = 0; i < 3; ++i) l.edge(a, b);
     },
     3},
    {"ParallelEdgesMergedShareOne", true,
     [](Layers& l) {
       Node* a = l.node("a", 0);
       Node* b = l.node("b", 2);
       for (int i = 0; i < 3; ++i) l.edge(a, b);
     },
     1},
    {"ParallelFlaggedEdgesMergedShareOne", true,
     [](Layers& l) {
       Node* a = l.node("a", 0);
       Node* b = l.node("b", 3);
       // Three levels need two nodes per chain; one shared chain gives 2 where separate chains
       // would give 6.
       for (int i = 0; i < 3; ++i) l.edge(a, b, true);
     },
     2},
};

class RouteSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RouteSplitting, MakesRouteNodesOnlyWhereTheHandledEndAllows) {
  const SplitCase& c = GetParam();
  Layers layers;
  c.build(layers);
  // Taken after the build and before the pass, so that any change comes from the pass alone.
  int32_t named = layers.graph.node_count;
  Insert_route_nodes(route_settings(c.merge), layers.graph, Diagnostics{});
  int32_t route_nodes = 0;
  for (int32_t y = 0; y <= layers.graph.max_level; ++y) {
    for (Node* node : layers.row(y)) route_nodes += node->name == nullptr ? 1 : 0;
  }
  EXPECT_EQ(route_nodes, c.route_nodes);
  EXPECT_EQ(layers.graph.node_count, named);
}

// GoogleTest needs parameter names that are unique and made of letters, digits or underscores,
// which applies to new table entries too.
INSTANTIATE_TEST_SUITE_P(Cases, RouteSplitting, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Generated passes: every edge whose handled end is ungrouped ends up as a chain of pieces
// of one level, each route node reached first by its own segment, and following the
// segments from the nameless end leads back to the named start of the input edge.
TEST(InsertRouteNodes, GeneratedPassesGiveChainsOfOneLevelPieces) {
  // The fixed seed repeats the same graphs on every run. Adding, removing or reordering a draw
  // changes all graphs after it.
  std::mt19937 random(7411);
  for (int round = 0; round < 400; ++round) {
    bool merge = round % 2 == 1;
    Layers layers;
    // Three to seven levels keep the deepest level at 2 or more, beyond the shallow case in which
    // nothing is split.
    int32_t levels = 3 + static_cast<int32_t>(random() % 5);
    std::vector<std::vector<Node*>> by_level(levels);
    for (int32_t y = 0; y < levels; ++y) {
      int32_t count = 1 + static_cast<int32_t>(random() % 4);
      for (int32_t i = 0; i < count; ++i) {
        by_level[y].push_back(random() % 6 == 0 ? grouped(layers, "g", y) : layers.node("n", y));
      }
    }
    struct Input {
      Edge* edge;
      Node* start;
      Node* end;
      bool split;
    };
    std::vector<Input> inputs;
    for (int32_t y = 0; y < levels; ++y) {
      for (Node* from : by_level[y]) {
        int32_t edges = static_cast<int32_t>(random() % 4);
        for (int32_t e = 0; e < edges; ++e) {
          // The target level lies between y and the last one, so stored edges never point upward;
          // on the last level the modulus is 1 and the target stays there.
          int32_t to_level = y + static_cast<int32_t>(random() % (levels - y));
          Node* to = by_level[to_level][random() % by_level[to_level].size()];
          if (to == from) continue;
          bool reversed = random() % 4 == 0;
          Edge* edge = layers.edge(from, to, reversed);
          Node* handled = reversed ? to : from;
          // Decided before the pass moves any ends. A flagged edge from y=1 to y=4 spans 3 and is
          // split unless its lower node is grouped.
          bool split = to->y - from->y > 1 && handled->group == 0;
          inputs.push_back({edge, reversed ? to : from, reversed ? from : to, split});
        }
      }
    }
    int32_t named = layers.graph.node_count;
    Insert_route_nodes(route_settings(merge), layers.graph, Diagnostics{});
    ASSERT_EQ(layers.graph.node_count, named);

    for (const Input& input : inputs) {
      std::vector<Node*> path = drawn_path(layers.graph, input.edge);
      int32_t span = std::abs(input.end->y - input.start->y);
      ASSERT_EQ(path.front(), input.start) << "round " << round;
      ASSERT_EQ(path.back(), input.end) << "round " << round;
      // A split edge over three levels has four points. An unsplit one has two, because its start
      // is named and the walk back ends at once.
      ASSERT_EQ(path.size(), input.split ? static_cast<size_t>(span) + 1 : 2u) << "round " << round;
      if (!input.split) continue;
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        ASSERT_EQ(std::abs(path[i + 1]->y - path[i]->y), 1) << "round " << round;
      }
      for (size_t i = 1; i + 1 < path.size(); ++i) ASSERT_EQ(path[i]->name, nullptr);
    }

    for (int32_t y = 0; y < levels; ++y) {
      for (Node* node : layers.row(y)) {
        ASSERT_EQ(node->y, y);
        int32_t below = 0;
        int32_t above = 0;
        for (Edge* out = layers.graph.out_edges(node); out != nullptr; out = layers.graph.next_out(out)) {
          Node* to = layers.graph.to(out);
          // Counts only segments that begin a chain at this node. A split input edge also ends at
          // a nameless node, but stands behind that node's segment and is skipped.
          if (to->name != nullptr || layers.graph.in_edges(to) != out) continue;
          (to->y > y ? below : above) += 1;
        }
        if (merge) {
          // Merging allows one chain downward and one upward per node, counted apart because the
          // two directions never share route nodes here.
          ASSERT_LE(below, 1) << "round " << round;
          ASSERT_LE(above, 1) << "round " << round;
        }
        if (node->name != nullptr) continue;
        // The first in-edge of a route node is its route segment, which no input line has.
        Edge* segment = layers.graph.in_edges(node);
        ASSERT_NE(segment, nullptr);
        for (const Input& input : inputs) ASSERT_NE(input.edge, segment) << "round " << round;
        ASSERT_EQ(segment->to, node->serial);
        ASSERT_FALSE(segment->reversed);
        ASSERT_EQ(std::abs(layers.graph.from(segment)->y - y), 1) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace corvinal
