/*
 * Runs place_graph and compares its traces, the resulting rows, the levels of nodes and the
 * direction of edges with expected values. Small graphs are written as text and read through Body;
 * the largest are linked node by node in BigGraph. Placement changes the graph it is given,
 * emptying its node list and turning edges round, so whatever a test needs of the earlier state it
 * must collect first. Rows show the last pass alone, which is why nodes of earlier passes are
 * checked by their y. Random nested groups are placed in a child process, so that a walk without
 * end can be stopped.
 */
#include "layout/vertical.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "graph/reader.h"
#include "layout/vertical.h"
#include "support/capture.h"
#include "support/find_node.h"
#include "support/read_body.h"

namespace corvinal {
namespace {

using testing::CapturedDiagnostics;

/// A body read by the real reader, ready to be laid out.
struct Body {
  explicit Body(const std::string& text, char group_char = 0) {
    // The separator is set before the body is read, since the reader takes the settings. The cast
    // keeps a character above 127 from being negative where char is signed.
    settings.group_char = static_cast<unsigned char>(group_char);
    testing::read_body(text, settings, graph);
  }

  Node* node(const char* name) {
    Node* found = testing::find_node(graph, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  /// The rows of the last pass, "0: E | 1: K | ...", each in list order.
  std::string rows() const {
    std::string text;
    // The row count bounds the loop too, because max_level is 0 even for an empty body, whose row
    // table is null. A level without nodes still prints its number, as in "1:".
    for (int32_t level = 0; level <= graph.max_level && level < graph.row_count; ++level) {
      if (level > 0) text += " | ";
      text += std::to_string(level) + ":";
      for (const Node* n = graph.rows[level]; n != nullptr; n = graph.next(n)) {
        text += " ";
        text += n->name != nullptr ? n->name : "?";
      }
    }
    return text;
  }

  /// Lays the body out and returns the traces of vertical placement at `level`; the lines
  /// of horizontal placement are left out.
  std::string place_traced(int level) {
    // The capture brings its own diagnostics object, set to `level`; the member `diagnostics` is
    // for tests that call place_graph themselves.
    CapturedDiagnostics capture(level);
    place_graph(settings, graph, capture.diagnostics);
    return without_horizontal(capture.text());
  }

  static std::string without_horizontal(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string kept;
    while (std::getline(in, line)) {
      // Lines of vertical placement also start with "node ", such as "node E incount = 0", so that
      // prefix alone is not enough: the line must also tell of a move to an x.
      bool horizontal = line.starts_with("horizontal_assign: ") ||
                        line.starts_with("Distrib_row: ") || line.starts_with("  node[") ||
                        line.starts_with("   due to node ") ||
                        (line.starts_with("node ") && line.find(" moved to x=") != line.npos);
      if (!horizontal) kept += line + "\n";
    }
    return kept;
  }

  Settings settings;
  Diagnostics diagnostics;
  Graph graph;
};

/// The input edge of the n-th line (from 0).
Edge* edge_of_line(Graph& graph, int index) { return graph.edge_of(*graph.line(index + 1)); }

// Compares addresses, so a parallel edge with the same two ends is not taken for `edge`.
bool on_out_list(const Graph& graph, const Node* node, const Edge* edge) {
  for (const Edge* e = graph.out_edges(node); e != nullptr; e = graph.next_out(e)) {
    if (e == edge) return true;
  }
  return false;
}

// A, B and K form a cycle, E leads into it and D hangs from A. E is the one node without an
// incoming edge, so the walk enters the cycle at K, and the edge that closes it there is B to K.
const char kCycleWithFeeder[] =
    "A node\nB node\nK node\nD node\nE node\n"
    "A B edge\nB K edge\nK A edge\nA D edge\nE K edge\n";

TEST(PlaceGraph, CycleWithFeederTracesEveryStepInOrder) {
  Body body(kCycleWithFeeder);
  EXPECT_EQ(body.place_traced(5),
            "node E incount = 0\n"
            "node D incount = 1\n"
            "node K incount = 2\n"
            "node B incount = 1\n"
            "node A incount = 1\n"
            "Start placement: leftbound = 0\n"
            "select_start_list: take nodes with incount==0\n"
            "node E on startlist\n"
            "dfs_vplace:( node E move to y=0)\n"
            "dfs_vplace:( node K move to y=1)\n"
            "dfs_vplace:( node A move to y=2)\n"
            "dfs_vplace:( node D move to y=3)\n"
            "dfs_vplace:( node B move to y=3)\n"
            "dfs_vplace( node K, y=4): on path!\n"
            "reverse edge from B to K\n");
  // D was placed before B, yet B stands first: a placed node goes to the head of its row.
  EXPECT_EQ(body.rows(), "0: E | 1: K | 2: A | 3: B D");
  Edge* b_k = edge_of_line(body.graph, 6);
  EXPECT_EQ(b_k->from, body.node("K")->serial);
  EXPECT_EQ(b_k->to, body.node("B")->serial);
  EXPECT_TRUE(b_k->reversed);
  EXPECT_TRUE(on_out_list(body.graph, body.node("K"), b_k));
  EXPECT_EQ(body.graph.in_edges(body.node("K"))->from, body.node("E")->serial);
  // Placed nodes leave node_list for the rows, so an empty list means that no node was left over.
  EXPECT_EQ(body.graph.node_list, nullptr);
}

TEST(PlaceGraph, TracesBelowTheirLevelStayQuiet) {
  Body body(kCycleWithFeeder);
  // Level 3 shows the start of each pass and the reversed edges; counts and moves appear from 4,
  // the start list and the nodes met again at 5.
  EXPECT_EQ(body.place_traced(3), "Start placement: leftbound = 0\nreverse edge from B to K\n");
}

TEST(PlaceGraph, SinksThenLifts) {
  Body body("S A edge\nA B edge\nB T edge\nX T edge\nS Q edge\nQ T edge\n");
  std::string traces = body.place_traced(5);
  // X starts at 0 and would put T on 1, but T is already on 3 through S, A and B, and a node is
  // not moved up.
  EXPECT_NE(traces.find("dfs_vplace( node T, y=1): is on 3\n"), std::string::npos) << traces;
  // X ends on 2, right above its only successor, although nothing leads into it. Q stays on 1,
  // below S.
  EXPECT_EQ(body.rows(), "0: S | 1: Q A | 2: X B | 3: T");
}

TEST(PlaceGraph, GroupBelowTheTopSharesOneLevel) {
  Body body("R p:G edge\nR q:G edge\np:G W edge\n", ':');
  // The first member reached, q:G, pulls in the whole group: p:G is glued to level 1 before the
  // edge from R gets to it, and its successor W follows on 2. The super-node's count of 32767
  // keeps it from being chosen as a start while real nodes have lower counts.
  EXPECT_EQ(body.place_traced(5),
            "node W incount = 1\n"
            "node q:G incount = 1\n"
            "node G incount = 32767\n"
            "node p:G incount = 1\n"
            "node R incount = 0\n"
            "Start placement: leftbound = 0\n"
            "select_start_list: take nodes with incount==0\n"
            "node R on startlist\n"
            "dfs_vplace:( node R move to y=0)\n"
            "dfs_vplace:( node q:G move to y=1)\n"
            "dfs_vplace: move super-node 'G'\n"
            "dfs_vplace: 'q:G' glues 'q:G' to y=1\n"
            "dfs_vplace: 'q:G' glues 'p:G' to y=1\n"
            "dfs_vplace:( node W move to y=2)\n"
            "dfs_vplace( node p:G, y=1): is on 1\n");
  EXPECT_EQ(body.rows(), "0: R | 1: p:G q:G | 2: W");
  Node* group = body.node("G");
  // The super-node takes the level of its members but stands in no row, and its links to them are
  // gone.
  EXPECT_EQ(group->incount, 1);
  EXPECT_EQ(body.graph.out_edges(group), nullptr);
  EXPECT_EQ(group->prev, 0);
  EXPECT_EQ(group->state, -1);
  EXPECT_EQ(group->y, 1);
}

TEST(PlaceGraph, GroupOnTheTopRowKeepsItsSuperNodeWhenItComesLast) {
  Body body("a:K B edge\nd:K B edge\n", ':');
  std::string traces = body.place_traced(5);
  EXPECT_NE(traces.find("node d:K on startlist\nnode K on startlist\nnode a:K on startlist\n"),
            std::string::npos)
      << traces;
  EXPECT_EQ(body.rows(), "0: K a:K d:K | 1: B");
  // State 2 goes with a node that stands in a row; a super-node taken out of the rows has -1, as
  // in the next test.
  EXPECT_EQ(body.node("K")->state, 2);
}

TEST(PlaceGraph, GroupOnTheTopRowLosesASuperNodeWalkedFirst) {
  // The same edges as in the test above, but K is named before its members, which changes the
  // order of the walk and leaves K out of the row.
  Body body("K node\na:K B edge\nd:K B edge\n", ':');
  body.place_traced(0);
  EXPECT_EQ(body.rows(), "0: a:K d:K | 1: B");
  EXPECT_EQ(body.node("K")->state, -1);
}

TEST(PlaceGraph, SecondPassReplacesAnEarlierNodeDeeper) {
  Body body("A T edge\nX Y edge\nY X edge\nY T edge\n");
  // The first pass starts at A and puts T on 1. X and Y, a cycle that A does not reach, are left
  // for a second pass, which goes X 0, Y 1 and takes T over to 2.
  EXPECT_EQ(body.place_traced(3),
            "Start placement: leftbound = 0\n"
            "Start placement: leftbound = 6\n"
            "reverse edge from Y to X\n");
  EXPECT_EQ(body.rows(), "0: X | 1: Y | 2: T");
  // A belongs to the first pass, so it is missing from the rows but keeps its level.
  EXPECT_EQ(body.node("A")->y, 0);
  EXPECT_TRUE(edge_of_line(body.graph, 2)->reversed);
  EXPECT_EQ(body.graph.max_level, 2);
}

TEST(PlaceGraph, PureCycleStartsAtTheOlderNode) {
  Body body("X Y edge\nY X edge\n");
  EXPECT_EQ(body.place_traced(4),
            "node Y incount = 1\n"
            "node X incount = 1\n"
            "Start placement: leftbound = 0\n"
            "select_start_list: take nodes with incount==1\n"
            "dfs_vplace:( node X move to y=0)\n"
            "dfs_vplace:( node Y move to y=1)\n"
            "reverse edge from Y to X\n");
  EXPECT_EQ(body.rows(), "0: X | 1: Y");
}

TEST(PlaceGraph, NodesWithoutEdgesShareTheTopRowNewestFirst) {
  Body body("a node\nb node\nc node\n");
  body.place_traced(0);
  // The walk places a, b and c in that order, each at the head of the row.
  EXPECT_EQ(body.rows(), "0: c b a");
  EXPECT_EQ(body.graph.max_level, 0);
}

TEST(PlaceGraph, UnlinkedEdgesAndSelfLoopsCountForNothing) {
  Body body("a b -edge\nb b edge\nb node\n");
  // b would have a count of 2 if the "-edge" line and the self-loop were counted.
  EXPECT_EQ(body.place_traced(4),
            "node b incount = 0\n"
            "node a incount = 0\n"
            "Start placement: leftbound = 0\n"
            "select_start_list: take nodes with incount==0\n"
            "dfs_vplace:( node a move to y=0)\n"
            "dfs_vplace:( node b move to y=0)\n");
  EXPECT_EQ(body.rows(), "0: b a");
}

TEST(PlaceGraph, EmptyBodyRunsNoPass) {
  Body body("");
  // Level 9 is above any that the other tests use, so an empty text shows that not even the start
  // of a pass was reported.
  EXPECT_EQ(body.place_traced(9), "");
  EXPECT_EQ(body.graph.max_level, 0);
  EXPECT_EQ(body.graph.rows, nullptr);
}

TEST(PlaceGraph, RowTableHasOneEntryPerNamedNode) {
  Body body("a b edge\nc node\nd.c node\n", '.');
  body.place_traced(0);
  // The nodes are a, b, c and d.c; c is both named on its own and the group of d.c, and counts
  // once.
  EXPECT_EQ(body.graph.row_count, 4);
}

// Only super-nodes are left after the first pass; their own least count (0 of b.c) is the
// value of no node, so the least value, 32767, is taken.
TEST(GroupingMends, PassOfSuperNodesOnlyTakesTheLeastValue) {
  // The name y.b.c brings in the group b.c, which itself belongs to c, so the graph has three
  // nodes.
  Body body("y.b.c node\nc node\n", '.');
  EXPECT_EQ(body.place_traced(5),
            "node c incount = 32767\n"
            "node b.c incount = 32767\n"
            "node y.b.c incount = 0\n"
            "Start placement: leftbound = 0\n"
            "select_start_list: take nodes with incount==0\n"
            "node y.b.c on startlist\n"
            "dfs_vplace:( node y.b.c move to y=0)\n"
            "dfs_vplace: move super-node 'b.c'\n"
            "dfs_vplace: 'y.b.c' glues 'y.b.c' to y=0\n"
            "Start placement: leftbound = 6\n"
            "select_start_list: take nodes with incount==32767\n"
            "node c on startlist\n"
            "node b.c on startlist\n"
            "dfs_vplace:( node b.c move to y=0)\n"
            "dfs_vplace: move super-node 'c'\n"
            "dfs_vplace: 'b.c' glues 'b.c' to y=0\n"
            "dfs_vplace( node y.b.c, y=1): on path!\n"
            "dfs_vplace:( node c move to y=0)\n"
            "dfs_vplace( node b.c, y=1): on path!\n");
  // y.b.c was placed at level 0 by the first pass and so does not appear in the rows of the
  // second.
  EXPECT_EQ(body.rows(), "0: c b.c");
}

TEST(GroupingMends, SingleNestedNameEnds) {
  Body body("a.b.c node\n", '.');
  body.place_traced(0);
  EXPECT_EQ(body.graph.node_list, nullptr);
  EXPECT_EQ(body.rows(), "0: c b.c");
  EXPECT_EQ(body.node("a.b.c")->y, 0);
}

// An input edge from a node that is or becomes a super-node is detached with the group
// links; it keeps its ends so that its line can still be written.
TEST(GroupingMends, DetachedInputEdgeKeepsItsEnds) {
  struct Row {
    const char* body;
    int line;
    const char* from;
    const char* to;
  };
  // In the first body a is the group of the node its edge leads to. In the second, q becomes a
  // super-node only when the line after its edge names p.q.
  for (const Row& row :
       {Row{"a z.a edge\n", 0, "a", "z.a"}, Row{"q c edge\np.q node\n", 0, "q", "c"}}) {
    Body body(row.body, '.');
    body.place_traced(0);
    Edge* edge = edge_of_line(body.graph, row.line);
    EXPECT_EQ(edge->from, body.node(row.from)->serial) << row.body;
    EXPECT_EQ(edge->to, body.node(row.to)->serial) << row.body;
    EXPECT_FALSE(on_out_list(body.graph, body.node(row.from), edge)) << row.body;
    EXPECT_EQ(body.graph.node_list, nullptr) << row.body;
  }
}

TEST(GroupingMends, DetachedEdgeOnTheTopRowEndsTheGlue) {
  Body body("q c edge\np.q node\n", '.');
  body.place_traced(0);
  // max_level is still 1 although c ended on the top row, so an empty row 1 is printed.
  EXPECT_EQ(body.rows(), "0: c p.q | 1:");
  EXPECT_EQ(body.node("c")->y, 0);
}

// The first pass turned the group links around, so the glue of the second pass reaches no
// member; the start node is placed after it at level 0.
TEST(GroupingMends, StartNodeMissedByItsGlueIsPlaced) {
  Body body("z b.z edge\nq z edge\n", '.');
  std::string traces = body.place_traced(5);
  EXPECT_NE(traces.find("Start placement: leftbound = 6\n"
                        "select_start_list: take nodes with incount==1\n"
                        "node b.z on startlist\n"
                        "dfs_vplace:( node b.z move to y=0)\n"
                        "dfs_vplace: move super-node 'z'\n"
                        "dfs_vplace( node z, y=1): on path!\n"
                        "dfs_vplace( node z, y=1): on path!\n"),
            std::string::npos)
      << traces;
  EXPECT_EQ(body.rows(), "0: b.z | 1:");
  Node* member = body.node("b.z");
  EXPECT_EQ(member->state, 2);
  EXPECT_EQ(member->y, 0);
  EXPECT_EQ(body.node("z")->state, -1);
  // q has no incoming edge and was the start of the first pass; its level is kept from there.
  EXPECT_EQ(body.node("q")->y, 0);
}

TEST(GroupingMends, StartNodeMissedByItsGlueUnderANestedGroup) {
  Body body("z w.z edge\nb.c z edge\n", '.');
  body.place_traced(0);
  EXPECT_EQ(body.graph.node_list, nullptr);
  // Just w.z is in the last pass; b.c and its group c got their levels earlier.
  EXPECT_EQ(body.rows(), "0: w.z | 1:");
  EXPECT_EQ(body.node("b.c")->y, 0);
  EXPECT_EQ(body.node("c")->y, 0);
}

// A super-node glued as a member of its own group's group while its own glue runs: the
// pass is walked again, and the glue then stops at the path.
TEST(GroupingMends, GlueThatWouldDescendForEverIsWalkedAgain) {
  Body body("y.b.c a.b.c edge\ny.b.c x.c edge\n", '.');
  std::string traces = body.place_traced(5);
  const std::string second_walk =
      "dfs_vplace:( node y.b.c move to y=0)\n"
      "dfs_vplace: move super-node 'b.c'\n"
      "dfs_vplace: 'y.b.c' glues 'a.b.c' to y=0\n"
      "dfs_vplace: 'y.b.c' glues 'y.b.c' to y=0\n"
      "dfs_vplace:( node x.c move to y=1)\n"
      "dfs_vplace: move super-node 'c'\n"
      "dfs_vplace: 'x.c' glues 'x.c' to y=1\n"
      "dfs_vplace( node a.b.c, y=1): on path!\n"
      "Start placement: leftbound = ";
  // The text runs on to the start of the next pass, so it matches only a walk that was finished.
  size_t first = traces.find(second_walk);
  ASSERT_NE(first, std::string::npos) << traces;
  // The line that opens the finished walk must also occur earlier in the traces: that was the walk
  // given up and begun again.
  EXPECT_NE(first, traces.find("dfs_vplace:( node y.b.c move to y=0)\n")) << traces;
  EXPECT_NE(traces.find("select_start_list: take nodes with incount==1\n"
                        "node b.c on startlist\n"),
            std::string::npos)
      << traces;
  EXPECT_EQ(body.graph.node_list, nullptr);
  EXPECT_EQ(body.node("y.b.c")->y, 0);
  EXPECT_EQ(body.node("a.b.c")->y, 0);
  EXPECT_EQ(body.node("x.c")->y, 1);
  EXPECT_EQ(body.node("b.c")->y, 0);
  EXPECT_EQ(body.graph.max_level, 1);
}

/// Random bodies of hierarchical names: members, groups and edges among them.
std::string random_hierarchical_body(std::mt19937& random) {
  static const char* const kNames[] = {"a",   "b",     "c",     "a.b",   "b.a",   "c.a",   "a.c",
                                       "b.c", "a.b.c", "c.b.a", "b.a.c", "x.a.b", "y.b.c", "z.c"};
  constexpr int kNameCount = sizeof(kNames) / sizeof(kNames[0]);
  std::uniform_int_distribution<int> pick(0, kNameCount - 1);
  std::uniform_int_distribution<int> lines(1, 7);
  // One line in four is a node line on average, the others are edges. Both ends of an edge may be
  // the same name or a group and its own member.
  std::uniform_int_distribution<int> kind(0, 3);
  std::string body;
  for (int n = lines(random); n > 0; --n) {
    if (kind(random) == 0) {
      body += std::string(kNames[pick(random)]) + " node\n";
    } else {
      body += std::string(kNames[pick(random)]) + " " + kNames[pick(random)] + " edge\n";
    }
  }
  return body;
}

// Each body is laid out in a child process that reports its progress; a body that takes
// longer than its budget fails the test instead of hanging it.
TEST(GroupingMends, RandomHierarchicalBodiesAllEndQuickly) {
  constexpr int kBodies = 10000;
  constexpr int kBudgetMs = 5000;
  std::mt19937 random(20240611);
  std::vector<std::string> bodies;
  // All bodies are made before the fork, so parent and child hold the same list and the parent can
  // print the one the child was working on.
  for (int i = 0; i < kBodies; ++i) bodies.push_back(random_hierarchical_body(random));

  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(progress[0]);
    for (int i = 0; i < kBodies; ++i) {
      Body body(bodies[i], '.');
      // One byte is sent after each body, in order, so the number of bytes received is also the
      // index of the body in progress.
      place_graph(body.settings, body.graph, body.diagnostics);
      bool placed = body.graph.node_list == nullptr;
      char report = placed ? 'y' : 'n';
      if (write(progress[1], &report, 1) != 1) _exit(2);
    }
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  // While the parent held this end open, the death of the child would not end the pipe, and the
  // parent would wait out the whole budget.
  close(progress[1]);
  int done = 0;
  while (done < kBodies) {
    pollfd wait_for{progress[0], POLLIN, 0};
    // The budget is for each report, not for the whole run; a timeout and an error both end the
    // loop.
    if (poll(&wait_for, 1, kBudgetMs) <= 0) break;
    char report = 0;
    if (read(progress[0], &report, 1) != 1) break;
    EXPECT_EQ(report, 'y') << "nodes left unplaced by:\n" << bodies[done];
    ++done;
  }
  // An endless child has to be killed first, or waitpid would block for ever.
  if (done < kBodies) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(progress[0]);
  // gtest evaluates the message only on failure, so bodies[done] is not touched when done equals
  // kBodies.
  ASSERT_EQ(done, kBodies) << "no end within " << kBudgetMs << " ms for:\n" << bodies[done];
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

/// A graph built directly, for shapes too large to write as text.
struct BigGraph {
  Node* node() {
    Node* node = graph.new_node();
    node->name = "n";
    // Nodes go in at the head, newest first, and the count is kept here by hand.
    graph.push_front(&graph.node_list, node);
    ++graph.node_count;
    return node;
  }
  void edge(Node* from, Node* to) {
    Edge* edge = graph.new_edge();
    // Edges hold serials, not pointers; both ends are set before link_edge puts the edge on their
    // lists.
    edge->from = from->serial;
    edge->to = to->serial;
    graph.link_edge(edge);
  }
  Settings settings;
  Diagnostics diagnostics;
  Graph graph;
};

TEST(PlaceGraph, ChainOfAMillionNodesNeedsNoDeepStack) {
  constexpr int32_t kLength = 1000000;
  BigGraph big;
  std::vector<Node*> chain;
  for (int32_t i = 0; i < kLength; ++i) chain.push_back(big.node());
  for (int32_t i = 0; i + 1 < kLength; ++i) big.edge(chain[i], chain[i + 1]);
  place_graph(big.settings, big.graph, big.diagnostics);
  // The walk goes down through the whole chain, so one stack frame per node would mean a million
  // frames.
  EXPECT_EQ(big.graph.max_level, kLength - 1);
  EXPECT_EQ(chain.back()->y, kLength - 1);
  EXPECT_EQ(chain[kLength / 2]->y, kLength / 2);
}

// Every node i has edges to i + 1 and, walked first, to i + 2: the walk reaches each node
// along ever longer paths and places it again each time.
TEST(PlaceGraph, LadderReplacedManyTimesEndsOnTheLongestPaths) {
  constexpr int32_t kLength = 3000;
  for (char group_char : {'\0', '.'}) {
    BigGraph big;
    // The name "n" holds no separator, so '.' forms no groups here, and both settings must give
    // the same levels.
    big.settings.group_char = static_cast<unsigned char>(group_char);
    std::vector<Node*> ladder;
    for (int32_t i = 0; i < kLength; ++i) ladder.push_back(big.node());
    for (int32_t i = 0; i + 1 < kLength; ++i) {
      big.edge(ladder[i], ladder[i + 1]);
      if (i + 2 < kLength) big.edge(ladder[i], ladder[i + 2]);
    }
    place_graph(big.settings, big.graph, big.diagnostics);
    // The longest path to node i goes through all nodes before it. Node 2 is reached from 0 at
    // level 1 first and moved to 2 when the walk comes through 1.
    for (int32_t i = 0; i < kLength; ++i) ASSERT_EQ(ladder[i]->y, i) << i;
  }
}

// The upward edges stand behind as many newer edges in the in-list they leave; the lists
// keep their order and the step stays linear.
TEST(ReverseEdges, ManyUpwardEdgesLeaveADeepInListInOrder) {
  constexpr int32_t kCount = 100000;
  BigGraph big;
  Node* s = big.node();
  Node* a = big.node();
  Node* c = big.node();
  big.edge(s, a);
  big.edge(a, c);
  for (int32_t i = 0; i < kCount; ++i) big.edge(c, a);
  // These newer edges from s stand before the upward ones in the in-list of a, so finding each
  // upward edge by a search from the head would take about 10^10 steps.
  for (int32_t i = 0; i < kCount; ++i) big.edge(s, a);
  // Both lists are collected before placement, which takes the upward edges off the lists they are
  // on.
  std::vector<Edge*> upward;
  for (Edge* e = big.graph.out_edges(c); e != nullptr; e = big.graph.next_out(e)) upward.push_back(e);
  std::vector<Edge*> kept;
  for (Edge* e = big.graph.in_edges(a); e != nullptr; e = big.graph.next_in(e)) {
    if (e->from == s->serial) kept.push_back(e);
  }
  place_graph(big.settings, big.graph, big.diagnostics);

  std::vector<Edge*> in_a;
  for (Edge* e = big.graph.in_edges(a); e != nullptr; e = big.graph.next_in(e)) in_a.push_back(e);
  EXPECT_EQ(in_a, kept);
  // Reversed newest first, each pushed at the head: the oldest ends first.
  std::vector<Edge*> in_c;
  for (Edge* e = big.graph.in_edges(c); e != nullptr; e = big.graph.next_in(e)) in_c.push_back(e);
  // The one extra is the edge from a to c, which pointed down from the start.
  ASSERT_EQ(in_c.size(), upward.size() + 1);
  for (int32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(in_c[i], upward[kCount - 1 - i]) << i;
    ASSERT_TRUE(in_c[i]->reversed && in_c[i]->from == a->serial) << i;
  }
  EXPECT_EQ(big.graph.out_edges(c), nullptr);
}

// A later pass clears only the rows the earlier one used and leaves their nodes on no
// list, so moving such a node cannot disturb a row of the current pass.
TEST(PlaceGraph, LaterPassesKeepTheirRowsWhenEarlierNodesMove) {
  // The first pass, from A, puts T and B on 1 and C on 2. The second, from X, takes B to 3 and C
  // to 4, out of rows that its own Y and Z now use.
  Body body("A T edge\nA B edge\nB C edge\nX Y edge\nY X edge\nY Z edge\nZ B edge\n");
  body.place_traced(0);
  EXPECT_EQ(body.rows(), "0: X | 1: Y | 2: Z | 3: B | 4: C");
  // T is not reached from X, so it keeps its level of the first pass without standing in row 1.
  EXPECT_EQ(body.node("T")->y, 1);
  EXPECT_EQ(body.graph.max_level, 4);
}

}  // namespace
}  // namespace corvinal
