// The passes on arrays against a plain model of the depth-first walk that moves a node each
// time a longer path reaches it, on the records: on many generated graphs, with and without
// groups, cycles and route nodes, both must leave the same rows, levels, states, lists,
// edges and positions, and print the same traces.
#include "layout/pass_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "graph/reader.h"
#include "layout/vertical.h"
#include "support/capture.h"
#include "support/find_node.h"
#include "support/model_walk.h"
#include "support/read_body.h"

namespace corvinal {
namespace {

/// A body read by the real reader.
struct Body {
  Body(const std::string& text, bool route_edges, char group_char = 0) {
    settings.route_edges = route_edges;
    settings.group_char = static_cast<unsigned char>(group_char);
    testing::read_body(text, settings, graph);
  }

  Node* node(const std::string& name) {
    Node* found = testing::find_node(graph, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  Settings settings;
  Diagnostics diagnostics;
  Graph graph;
};

std::string edges_text(const Graph& graph, const Edge* edge, bool out) {
  std::string text;
  for (; edge != nullptr; edge = out ? graph.next_out(edge) : graph.next_in(edge)) {
    text += std::string(" ") + std::to_string(edge->serial) + ":" + std::to_string(edge->from) +
            ">" + std::to_string(edge->to) + (edge->reversed ? "r" : "");
  }
  return text;
}

std::string node_text(const Graph& graph, const Node* node) {
  std::ostringstream text;
  text << node->serial << " x=" << node->x << " y=" << node->y << " state=" << node->state
       << " out:" << edges_text(graph, graph.out_edges(node), true)
       << " in:" << edges_text(graph, graph.in_edges(node), false) << "\n";
  return text.str();
}

/// A list of nodes by serial, with its back links checked.
std::string list_text(const Graph& graph, Node* const* head) {
  std::string text;
  int32_t link = graph.head_number(head);
  for (const Node* node = *head; node != nullptr; node = graph.next(node)) {
    text += std::string(" ") + std::to_string(node->serial);
    if (node->prev != link) text += "(bad link)";
    link = node->serial;
  }
  return text;
}

/// Everything the walk or the layout can leave: the rows, max_level, the two lists, and
/// every named node and route node with its position, state and edge lists in order.
std::string snapshot(Body& body, int node_count, Node* const* startlist) {
  Graph& graph = body.graph;
  std::string text = std::string("max_level=") + std::to_string(graph.max_level) + "\n";
  for (int32_t level = 0; level < graph.row_count; ++level) {
    if (graph.rows[level] != nullptr) {
      text += std::string("row ") + std::to_string(level) + ":" +
              list_text(graph, &graph.rows[level]) + "\n";
    }
  }
  text += std::string("node_list:") + list_text(graph, &graph.node_list) + "\n";
  if (startlist != nullptr) text += std::string("startlist:") + list_text(graph, startlist) + "\n";
  for (int i = 0; i < node_count; ++i)
    text += node_text(graph, body.node(std::string("n") + std::to_string(i)));
  for (int32_t level = 0; level < graph.row_count; ++level) {
    for (const Node* node = graph.rows[level]; node != nullptr; node = graph.next(node)) {
      if (node->name == nullptr) text += std::string("route ") + node_text(graph, node);
    }
  }
  return text;
}

/// A generated body: its text and the number of its nodes n0 ... n<count-1>.
struct Generated {
  std::string text;
  int node_count;
  std::string shape;
  /// ':' when some names name a group.
  char group_char = 0;
};

class BodyMaker {
 public:
  explicit BodyMaker(uint32_t seed, bool grouped = false) : rng_(seed), grouped_(grouped) {}

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  /// Edges of one shape between nodes 0 ... n-1, mostly from a smaller to a larger place
  /// of a shuffled order.
  Generated make(int shape) {
    Generated g;
    std::vector<std::pair<int, int>> edges;
    int n = 1;
    switch (shape) {
      case 0:  // random sparse, spans of 1 to 6 places
        g.shape = "random";
        n = pick(1, 60);
        for (int k = pick(0, 2 * n); k > 0; --k) {
          int from = pick(0, n - 1);
          int to = std::min(n - 1, from + pick(1, 6));
          if (from != to) edges.push_back({from, to});
        }
        break;
      case 1: {  // history: a main line with branches that fork and merge back
        g.shape = "history";
        n = pick(2, 80);
        int tip = 0;
        std::vector<int> branches;
        for (int v = 1; v < n; ++v) {
          int choice = pick(0, 5);
          if (choice == 0 || branches.empty()) {
            branches.push_back(v);
            edges.push_back({tip, v});
          } else if (choice == 1) {
            int b = pick(0, static_cast<int>(branches.size()) - 1);
            edges.push_back({tip, v});
            edges.push_back({branches[b], v});
            branches.erase(branches.begin() + b);
            tip = v;
          } else if (choice == 2) {
            int b = pick(0, static_cast<int>(branches.size()) - 1);
            edges.push_back({branches[b], v});
            branches[b] = v;
          } else {
            edges.push_back({tip, v});
            tip = v;
          }
        }
        break;
      }
      case 2:  // tree
        g.shape = "tree";
        n = pick(1, 70);
        for (int v = 1; v < n; ++v) edges.push_back({pick(0, v - 1), v});
        break;
      case 3: {  // grid, right and down
        g.shape = "grid";
        int w = pick(1, 7);
        int h = pick(1, 7);
        n = w * h;
        for (int r = 0; r < h; ++r) {
          for (int c = 0; c < w; ++c) {
            if (c + 1 < w) edges.push_back({r * w + c, r * w + c + 1});
            if (r + 1 < h) edges.push_back({r * w + c, (r + 1) * w + c});
          }
        }
        break;
      }
      default:  // several sources and dense short spans: many longer paths arrive late
        g.shape = "dense";
        n = pick(2, 30);
        for (int k = pick(n, 4 * n); k > 0; --k) {
          int from = pick(0, n - 2);
          edges.push_back({from, pick(from + 1, std::min(n - 1, from + 3))});
        }
        break;
    }
    finish(g, edges, n);
    return g;
  }

  /// Runs of nodes with one successor each, as a walk moves them again and again: chains
  /// that a hub points into at every node, chains that merge, fork and close into rings,
  /// with a few edges against the chains, so that cycles are cut wherever the walk meets
  /// them and some parts are only reached by later passes.
  Generated make_runs() {
    Generated g;
    g.shape = "runs";
    std::vector<std::pair<int, int>> edges;
    int n = pick(2, 90);
    int v = 0;
    while (v < n) {
      int length = std::min(n - v, pick(2, 30));
      for (int k = v; k + 1 < v + length; ++k) edges.push_back({k, k + 1});
      switch (pick(0, 4)) {
        case 0:  // a hub into every node of the chain
          for (int k = v + 1; k < v + length; ++k) edges.push_back({v, k});
          break;
        case 1:  // a ring
          if (length >= 2) edges.push_back({v + length - 1, v});
          break;
        case 2:  // forks off the chain
          for (int k = pick(0, 3); k > 0; --k)
            edges.push_back({pick(v, v + length - 1), pick(0, n - 1)});
          break;
        default:
          break;
      }
      // Joins to what came before.
      if (v > 0 && pick(0, 2) != 0) edges.push_back({pick(0, v - 1), pick(v, v + length - 1)});
      v += length;
    }
    for (int k = pick(1, 4); k > 0; --k) edges.push_back({pick(0, n - 1), pick(0, n - 1)});
    std::vector<std::pair<int, int>> kept;
    for (auto [from, to] : edges) {
      if (from != to) kept.push_back({from, to});
    }
    finish(g, kept, n);
    return g;
  }

 private:
  /// The body of the edges between nodes 0 ... n-1 under shuffled names, with extra lines
  /// the layout never sees.
  void finish(Generated& g, const std::vector<std::pair<int, int>>& edges, int n) {
    g.node_count = n;

    // Node names follow a shuffled order, so that creation order and list order vary.
    std::vector<int> name(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) name[static_cast<size_t>(i)] = i;
    std::shuffle(name.begin(), name.end(), rng_);
    std::function<std::string(int)> label = [&](int v) {
      return std::string("n") + std::to_string(name[static_cast<size_t>(v)]);
    };
    if (grouped_) {
      // Some nodes join one of a few groups; the group names are nodes of their own.
      g.group_char = ':';
      std::vector<std::string> suffix(static_cast<size_t>(n));
      for (int v = 0; v < n; ++v) {
        if (pick(0, 2) == 0) suffix[static_cast<size_t>(v)] = ":g" + std::to_string(pick(0, 3));
      }
      label = [&, suffix](int v) {
        return std::string("n") + std::to_string(name[static_cast<size_t>(v)]) +
               suffix[static_cast<size_t>(v)];
      };
    }

    std::vector<std::string> lines;
    for (int v = 0; v < n; ++v) {
      if (pick(0, 2) != 0)
        lines.push_back(std::string("(") + label(v) + ") " + label(v) + " node\n");
    }
    for (auto [from, to] : edges) {
      lines.push_back(label(from) + " " + label(to) + " edge\n");
      if (pick(0, 9) == 0) lines.push_back(label(from) + " " + label(to) + " edge\n");
    }
    // Lines the layout never sees: self-loops and edges kept out with "-edge".
    for (int k = pick(0, 3); k > 0; --k) {
      int v = pick(0, n - 1);
      lines.push_back(label(v) + " " + label(v) + " edge\n");
    }
    for (int k = pick(0, 3); k > 0; --k) {
      lines.push_back(label(pick(0, n - 1)) + " " + label(pick(0, n - 1)) + " -edge\n");
    }
    std::shuffle(lines.begin(), lines.end(), rng_);
    // Every node must exist, also those that no kept line names.
    for (int v = 0; v < n; ++v) g.text += label(v) + " node\n";
    for (const std::string& line : lines) g.text += line;
  }

 public:
  /// One edge against the order, which closes a cycle when a path runs the other way.
  void add_back_edge(Generated& g) {
    if (g.node_count < 2) return;
    int a = pick(0, g.node_count - 1);
    int b = pick(0, g.node_count - 1);
    g.text += std::string("n") + std::to_string(a) + " n" + std::to_string(b) + " edge\n";
  }

 private:
  std::mt19937 rng_;
  bool grouped_;
};

/// The layout and the traces of placement at `debug_level`, by the program or the model.
std::string layout(const Generated& g, bool route_edges, bool model, int debug_level) {
  Body body(g.text, route_edges, g.group_char);
  std::string traces;
  {
    testing::CapturedDiagnostics capture(debug_level);
    if (model)
      testing::model_place_graph(body.settings, body.graph, capture.diagnostics);
    else
      place_graph(body.settings, body.graph, capture.diagnostics);
    traces = capture.text();
  }
  Graph& graph = body.graph;
  std::string text = std::string("max_level=") + std::to_string(graph.max_level) +
                     " rightmost_x=" + std::to_string(graph.rightmost_x) + "\n";
  if (route_edges) {
    // Route nodes may live in the layout's arrays alone: what the writer draws is
    // compared, the named nodes and every edge line's points.
    for (int32_t serial = 1; serial <= graph.nodes.made(); ++serial) {
      const Node* node = graph.nodes.record(serial);
      if (node->name == nullptr) continue;
      text += std::string(node->name) + " x=" + std::to_string(node->x) +
              " y=" + std::to_string(node->y) + " state=" + std::to_string(node->state) + "\n";
    }
    for (int32_t number = 1; number <= graph.line_count(); ++number) {
      const Edge* edge = graph.edge_of(*graph.line(number));
      if (edge == nullptr) continue;
      const Node* start = graph.node(edge->reversed ? edge->to : edge->from);
      const Node* end = graph.node(edge->reversed ? edge->from : edge->to);
      text += "edge " + std::to_string(edge->serial) + ": " + std::to_string(start->x) + "," +
              std::to_string(start->y);
      for (const RoutePoint& point : graph.routes.of(edge)) {
        text += " " + std::to_string(point.x) + "," + std::to_string(point.y);
      }
      if (end->name != nullptr) text += " " + std::to_string(end->x) + "," + std::to_string(end->y);
      text += "\n";
    }
    return text + "traces:\n" + traces;
  }
  // The lists as they stand, also where no step needed them.
  graph.link_lists();
  for (int32_t level = 0; level < graph.row_count; ++level) {
    if (graph.rows[level] != nullptr) {
      text += std::string("row ") + std::to_string(level) + ":" +
              list_text(graph, &graph.rows[level]) + "\n";
    }
  }
  text += std::string("node_list:") + list_text(graph, &graph.node_list) + "\n";
  for (int32_t serial = 1; serial <= graph.nodes.made(); ++serial) {
    const Node* node = graph.nodes.record(serial);
    text += (node->name != nullptr ? std::string(node->name) : std::string("route")) + " " +
            node_text(graph, node);
  }
  return text + "traces:\n" + traces;
}

/// Whether the first pass of a body goes straight to its levels.
bool first_pass_goes_straight(const Generated& g) {
  Body body(g.text, false, g.group_char);
  compute_incounts(body.settings, body.graph, body.diagnostics);
  select_start_list(body.graph, &body.graph.start_list, body.diagnostics);
  PassScratch scratch;
  PassGraph pass(body.settings, body.graph, &body.graph.start_list, scratch, body.diagnostics);
  pass.walk();
  return pass.went_straight();
}

bool is_acyclic(const Generated& g) {
  Body body(g.text, false);
  std::vector<Node*> order;
  std::vector<int> pending(static_cast<size_t>(g.node_count), 0);
  for (int i = 0; i < g.node_count; ++i) {
    for (const Edge* e = body.graph.in_edges(body.node(std::string("n") + std::to_string(i))); e;
         e = body.graph.next_in(e)) {
      ++pending[static_cast<size_t>(i)];
    }
    if (pending[static_cast<size_t>(i)] == 0)
      order.push_back(body.node(std::string("n") + std::to_string(i)));
  }
  for (size_t k = 0; k < order.size(); ++k) {
    for (const Edge* e = body.graph.out_edges(order[k]); e; e = body.graph.next_out(e)) {
      int to = std::stoi(std::string(body.graph.to(e)->name + 1));
      if (--pending[static_cast<size_t>(to)] == 0) order.push_back(body.graph.to(e));
    }
  }
  return static_cast<int>(order.size()) == g.node_count;
}

TEST(PassGraph, LeavesWhatTheModelLeavesOnManyGraphs) {
  for (bool grouped : {false, true}) {
    BodyMaker maker(grouped ? 99 : 20240611, grouped);
    int acyclic = 0;
    int straight = 0;
    for (int round = 0; round < 1000; ++round) {
      Generated g = maker.make(round % 5);
      if (round % 4 == 3) maker.add_back_edge(g);
      SCOPED_TRACE(g.shape + " graph, round " + std::to_string(round) + ":\n" + g.text);
      if (!grouped && is_acyclic(g)) ++acyclic;
      if (first_pass_goes_straight(g)) ++straight;
      for (bool route_edges : {false, true}) {
        // Level 9 traces every move of the walk and every neighbour horizontal placement
        // weighs, in order.
        int level = round % 3 == 0 ? 9 : 0;
        ASSERT_EQ(layout(g, route_edges, false, level), layout(g, route_edges, true, level))
            << "route edges " << route_edges;
      }
    }
    // The generated set must take both ways through the walk.
    if (grouped) {
      EXPECT_GT(straight, 200);
      EXPECT_LT(straight, 800);
    } else {
      EXPECT_GT(straight, 500);
      EXPECT_LT(straight, 1000);
      EXPECT_GT(acyclic, 400);
    }
  }
}

TEST(PassGraph, GoesStraightPastEdgesIntoANodeOnEveryPathToThem) {
  // A history whose newest commit points back at the first one, and chains whose end
  // points back at their start: the cycles close through a node that every path to the
  // edge passes, so the walk cuts them wherever it meets them.
  BodyMaker maker(5);
  int tried = 0;
  for (int round = 0; round < 200; ++round) {
    Generated g = maker.make(1);
    if (g.node_count < 3) continue;
    // n0 ... are shuffled names of the commits; find the first commit and a leaf by
    // their lines: the first commit is the one no edge reaches.
    Body body(g.text, false);
    body.graph.link_lists();
    std::string first;
    for (int i = 0; i < g.node_count; ++i) {
      Node* node = body.node(std::string("n") + std::to_string(i));
      if (body.graph.in_edges(node) == nullptr) first = node->name;
    }
    for (int i = 0, here = 0; i < g.node_count && here < 3; ++i) {
      std::string from = std::string("n") + std::to_string(i);
      if (from == first) continue;
      ++here;
      Generated back = g;
      back.text += from + " " + first + " edge\n";
      SCOPED_TRACE(back.text);
      ++tried;
      EXPECT_TRUE(first_pass_goes_straight(back));
      ASSERT_EQ(layout(back, false, false, 5), layout(back, false, true, 5));
      ASSERT_EQ(layout(back, true, false, 0), layout(back, true, true, 0));
    }
  }
  EXPECT_GT(tried, 150);
}

TEST(PassGraph, MovesRunsOfSingleSuccessorsAsTheModelDoes) {
  // Runs of nodes with one successor are moved a stretch at a time; levels, rows, later
  // passes and every trace of the walk must come out as the model's, node by node.
  BodyMaker maker(31337);
  int replayed = 0;
  for (int round = 0; round < 1000; ++round) {
    Generated g = maker.make_runs();
    SCOPED_TRACE("round " + std::to_string(round) + ":\n" + g.text);
    if (!first_pass_goes_straight(g)) ++replayed;
    int level = round % 2 == 0 ? 9 : 0;
    ASSERT_EQ(layout(g, false, false, level), layout(g, false, true, level));
    if (round % 3 == 0) {
      ASSERT_EQ(layout(g, true, false, 0), layout(g, true, true, 0));
    }
  }
  // Many of them close cycles that only a replay of the walk can cut.
  EXPECT_GT(replayed, 250);
}

TEST(PassGraph, WideRowsOfRouteNodesComeOutAsTheModelLeavesThem) {
  // A chain with many long edges over it: rows of a few dozen route nodes, sorted in the
  // sweeps from the row before, and named nodes with several long edges in and out.
  std::mt19937 rng(16);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  for (int round = 0; round < 12; ++round) {
    Generated g;
    g.node_count = pick(60, 120);
    auto name = [](int v) { return std::string("n") + std::to_string(v); };
    for (int v = 0; v < g.node_count; ++v) g.text += name(v) + " node\n";
    for (int v = 1; v < g.node_count; ++v) g.text += name(v - 1) + " " + name(v) + " edge\n";
    for (int k = g.node_count / 2; k > 0; --k) {
      int from = pick(0, g.node_count - 3);
      int to = pick(from + 2, g.node_count - 1);
      g.text += name(from) + " " + name(to) + " edge\n";
    }
    SCOPED_TRACE(g.text);
    for (int level : {0, 4}) {
      ASSERT_EQ(layout(g, true, false, level), layout(g, true, true, level)) << "level " << level;
    }
  }
}

TEST(PassGraph, KeepsToTheListsOfAGraphTheReaderDidNotList) {
  // A graph whose edges are on the lists but not on the reader's list of them, as for a
  // graph built by hand: the first pass must follow the lists.
  BodyMaker maker(7);
  for (int round = 0; round < 50; ++round) {
    Generated g = maker.make(round % 5);
    SCOPED_TRACE(g.text);
    Body body(g.text, false);
    body.graph.link_lists();
    body.graph.linked_ends.clear();
    place_graph(body.settings, body.graph, body.diagnostics);
    Body model(g.text, false);
    testing::model_place_graph(model.settings, model.graph, model.diagnostics);
    ASSERT_EQ(snapshot(body, g.node_count, nullptr), snapshot(model, g.node_count, nullptr));
  }
}

TEST(PassGraph, WorkedPassesComeOutAsBefore) {
  // The sinking-and-lifting example: T is reached first on 2, then moved to 3.
  Body body("S A edge\nA B edge\nB T edge\nX T edge\nS Q edge\nQ T edge\n", false);
  place_graph(body.settings, body.graph, body.diagnostics);
  std::string rows;
  for (int32_t level = 0; level <= body.graph.max_level; ++level) {
    rows += std::to_string(level) + ":";
    for (const Node* n = body.graph.rows[level]; n != nullptr; n = body.graph.next(n)) {
      rows += std::string(" ") + n->name;
    }
    rows += level < body.graph.max_level ? " | " : "";
  }
  EXPECT_EQ(rows, "0: S | 1: Q A | 2: X B | 3: T");
}

TEST(PassGraph, DebugLevelFourTracesEveryMoveOfTheWalk) {
  // The pass goes straight to the levels, and the traces still show every move the walk
  // makes, B twice.
  Generated g{"A C edge\nC B edge\nA B edge\n", 0, "tiny"};
  EXPECT_TRUE(first_pass_goes_straight(g));
  Body body(g.text, false);
  testing::CapturedDiagnostics capture(4);
  place_graph(body.settings, body.graph, capture.diagnostics);
  std::string traces = capture.text();
  EXPECT_NE(traces.find("dfs_vplace:( node A move to y=0)\n"
                        "dfs_vplace:( node B move to y=1)\n"
                        "dfs_vplace:( node C move to y=1)\n"
                        "dfs_vplace:( node B move to y=2)\n"),
            std::string::npos)
      << traces;
}

}  // namespace
}  // namespace corvinal
