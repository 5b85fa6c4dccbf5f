#include "output/writer.h"

#include "base/output.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "layout/route.h"

namespace corvinal {
namespace {

/// A matrix given row by row.
Transform matrix(float m11, float m12, float m13, float m21, float m22, float m23) {
  Transform t;
  t.m11 = m11;
  t.m12 = m12;
  t.m13 = m13;
  t.m21 = m21;
  t.m22 = m22;
  t.m23 = m23;
  return t;
}

/// The matrix of a drawing 6 units wide and 2 levels deep without a box.
const Transform kNoBox = matrix(1, 0, 0, 0, -6, 12);
/// The same drawing in the box 0 0 612 792 with a 10 % margin.
const Transform kLetterBox = matrix(52.8f, 0, 61.2f, 0, -316.8f, 712.8f);

/// A graph built line by line, as the reader and the layout would leave it.
class Body {
 public:
  Node* node(const char* name, int32_t x, int32_t y) {
    Node* n = graph_.new_node();
    n->name = name;
    n->x = x;
    n->y = y;
    return n;
  }
  /// A route node reached from `origin` by its route segment, the first of its in-edges
  /// once the edges made after it are linked.
  Node* route(Node* origin, int32_t x, int32_t y) {
    Node* r = node(nullptr, x, y);
    edge(origin, r);
    return r;
  }
  Edge* edge(Node* from, Node* to, bool reversed = false) {
    Edge* e = graph_.new_edge();
    e->from = from->serial;
    e->to = to->serial;
    e->reversed = reversed;
    graph_.link_edge(e);
    return e;
  }

  void node_line(std::string_view text, Node* n) {
    InputLine* line = add(text);
    line->kind = InputLine::Kind::node;
    line->item = n->serial;
  }
  void edge_line(std::string_view text, Edge* e) {
    InputLine* line = add(text);
    line->kind = InputLine::Kind::edge;
    line->item = e->serial;
  }
  void plain(std::string_view text) { add(text); }

  /// Everything write_output writes, the stream closed by it.
  std::string write(Settings& settings, const Transform& t) {
    char* buffer = nullptr;
    size_t size = 0;
    Output output;
    output.open(open_memstream(&buffer, &size));
    // The layout gathers the route points of the chains it leaves.
    Diagnostics diagnostics;
    collect_route_points(graph_, diagnostics);
    write_output(settings, settings.postscript, graph_, t, output, diagnostics);
    EXPECT_EQ(output.stream(), nullptr);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
  }

  Graph& graph() { return graph_; }

 private:
  InputLine* add(std::string_view text) {
    InputLine* line = graph_.new_line();
    line->length = static_cast<uint16_t>(text.size());
    graph_.keep_line_text(text);
    return line;
  }

  Graph graph_;
};

/// top over left and right, bottom under them, as the layout places them.
void four_node_body(Body& body, const char* top_text) {
  Node* top = body.node("top", 3, 0);
  Node* left = body.node("left", 0, 1);
  body.node("right", 6, 1);
  Node* bottom = body.node("bottom", 3, 2);
  body.node_line(top_text, top);
  body.node_line("", left);
  body.edge_line("", body.edge(top, left));
  body.edge_line("", body.edge(left, bottom));
  body.plain("% done\n");
}

TEST(Writer, PlainBodyGetsPositionsAndPointLists) {
  Body body;
  four_node_body(body, "");
  Settings settings;
  EXPECT_EQ(body.write(settings, kNoBox),
            " 3 12 node\n"
            " 0 6 node\n"
            "3 12 0 6 edge\n"
            "0 6 3 0 edge\n"
            "% done\n");
}

TEST(Writer, PostScriptModeAddsDefinitionsAndShowpage) {
  Body body;
  four_node_body(body, "(Top) ");
  Settings settings;
  settings.postscript = true;
  EXPECT_EQ(body.write(settings, kLetterBox),
            "316.8 316.8 nodedist\n"
            "/makecurves false def\n"
            "/makearrows false def\n"
            "(Top)  219.6 712.8 node\n"
            " 61.2 396 node\n"
            "219.6 712.8 61.2 396 edge\n"
            "61.2 396 219.6 79.2 edge\n"
            "% done\n"
            "showpage\n");
}

TEST(Writer, DefinitionLinesFollowTheSettings) {
  struct Row {
    bool postscript, nodedist, showpage, curves, arrows;
    const char* out;
  };
  const Row rows[] = {
      {true, false, true, false, false,
       "/makecurves false def\n/makearrows false def\n% done\nshowpage\n"},
      {true, true, false, true, true,
       "316.8 316.8 nodedist\n/makecurves true def\n/makearrows true def\n% done\n"},
      {false, true, true, true, true, "% done\n"},
  };
  for (const Row& row : rows) {
    Body body;
    body.plain("% done\n");
    Settings settings;
    settings.postscript = row.postscript;
    settings.emit_nodedist = row.nodedist;
    settings.emit_showpage = row.showpage;
    settings.curves = row.curves;
    settings.arrows = row.arrows;
    EXPECT_EQ(body.write(settings, kLetterBox), row.out);
  }
}

TEST(Writer, NodedistAfterAQuarterTurnTradesItsDistances) {
  Body body;
  Settings settings;
  settings.postscript = true;
  settings.emit_showpage = false;
  // The box 0 0 612 792 with rotation 1: rows run upward, levels to the right.
  EXPECT_EQ(body.write(settings, matrix(0, 244.8f, 61.2f, 40.8f, 0, 79.2f)),
            "244.8 244.8 nodedist\n/makecurves false def\n/makearrows false def\n");
}

TEST(Writer, ConfiguredKeywordsAreWritten) {
  Body body;
  Node* a = body.node("a", 0, 0);
  Node* b = body.node("b", 6, 0);
  body.node_line("", a);
  body.edge_line("1 ", body.edge(a, b));
  Settings settings;
  settings.node_keyword = "knot";
  settings.edge_keyword = "link";
  EXPECT_EQ(body.write(settings, kNoBox), " 0 12 knot\n1 0 12 6 12 link\n");
}

TEST(Writer, SelfLoopGivesItsNodeTwice) {
  Body body;
  Node* a = body.node("a", 3, 1);
  Edge* loop = body.graph().new_edge();
  loop->from = a->serial;
  loop->to = a->serial;
  body.edge_line("", loop);
  Settings settings;
  EXPECT_EQ(body.write(settings, kNoBox), "3 6 3 6 edge\n");
}

TEST(Writer, RouteChainsAreWrittenInInputOrder) {
  Settings settings;
  {
    // a b edge across two levels, split below a.
    Body body;
    Node* a = body.node("a", 0, 0);
    Node* b = body.node("b", 0, 2);
    Node* r = body.route(a, 2, 1);
    body.edge_line("", body.edge(r, b));
    EXPECT_EQ(body.write(settings, kNoBox), "0 12 2 6 0 0 edge\n");
  }
  {
    // q p edge with p two levels above q: the layout reversed it and split it above q.
    Body body;
    Node* p = body.node("p", 0, 0);
    Node* q = body.node("q", 6, 2);
    // The segment from q is linked after the split edge, so it heads the in-list.
    Node* r = body.node(nullptr, 3, 1);
    body.edge_line("", body.edge(p, r, true));
    body.edge(q, r);
    EXPECT_EQ(body.write(settings, kNoBox), "6 0 3 6 0 12 edge\n");
  }
  {
    // E A edge closing a cycle of four: reversed, and split twice on the way up from E.
    Body body;
    Node* a = body.node("A", 0, 0);
    Node* e = body.node("E", 0, 3);
    Node* r1 = body.route(e, 1, 2);
    Node* r2 = body.node(nullptr, 2, 1);
    body.edge_line("", body.edge(a, r2, true));
    body.edge(r1, r2);
    EXPECT_EQ(body.write(settings, matrix(1, 0, 0, 0, -6, 18)), "0 0 1 6 2 12 0 18 edge\n");
  }
}

TEST(Writer, RouteNodeIsFollowedByTheFirstEdgeOfItsInList) {
  for (bool emptied : {false, true}) {
    Body body;
    Node* a = body.node("a", 0, 0);
    Node* b = body.node("b", 0, 3);
    Node* c = body.node("c", 4, 0);
    Node* r1 = body.route(a, 1, 1);
    Node* r2 = body.route(r1, 2, 2);
    body.edge_line("", body.edge(r2, b));
    Settings settings;
    // A later pass turned the segment into r1 around: r1's in-list now begins with an edge
    // from c, and the chain follows it; with r1's in-list empty, the chain begins at r1.
    Edge* into_r1 = body.graph().in_edges(r1);
    into_r1->from = r1->serial;
    into_r1->to = a->serial;
    body.graph().heads(r1).in_edges = 0;
    if (!emptied) body.edge(c, r1);
    EXPECT_EQ(body.write(settings, matrix(1, 0, 0, 0, -6, 18)),
              emptied ? "1 12 2 6 0 0 edge\n" : "4 18 1 12 2 6 0 0 edge\n");
  }
}

TEST(Writer, RouteChainThatClosesOnItselfEndsTheRun) {
  Body body;
  Node* a = body.node("a", 0, 0);
  Node* b = body.node("b", 0, 3);
  Node* r1 = body.route(a, 1, 1);
  Node* r2 = body.route(r1, 2, 2);
  body.edge_line("", body.edge(r2, b));
  // r1's in-list begins with an edge from r2: r2, r1, r2, ...
  body.edge(r2, r1);
  Diagnostics diagnostics;
  try {
    collect_route_points(body.graph(), diagnostics);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& fatal) {
    // Nodes made here are not counted as named, so all four count as route nodes.
    EXPECT_EQ(fatal.message,
              diagnostics.program_name +
                  ": BUG: route chain of an edge runs through more than the 4 route nodes!\n");
  }
}

TEST(Writer, LongRouteChainNeedsNoDeepStack) {
  constexpr int32_t kLevels = 300000;
  Body body;
  Node* last = body.node("s", 0, 0);
  for (int32_t level = 1; level < kLevels; ++level) last = body.route(last, level % 1000, level);
  body.edge_line("", body.edge(last, body.node("t", 0, kLevels)));
  std::string expected;
  char point[64];
  for (int32_t level = 0; level <= kLevels; ++level) {
    std::snprintf(point, sizeof point, "%.4g %.4g ", double(level % 1000), double(-level));
    expected += point;
  }
  expected += "edge\n";
  Settings settings;
  EXPECT_TRUE(body.write(settings, matrix(1, 0, 0, 0, -1, 0)) == expected);
}

TEST(Writer, TextOfALevelIsTakenAgainOnlyForTheSameValue) {
  // The page y of a route point's level is written once and its text reused; a value
  // that differs in its sign alone (0 * -1 is -0) must still get its own text.
  Body body;
  Node* a = body.node("a", 0, 1);
  Node* b = body.node("b", 0, 1);
  for (int32_t x : {1, -1, 2}) body.edge_line("", body.edge(body.route(a, x, 0), b));
  Settings settings;
  EXPECT_EQ(body.write(settings, matrix(1, 0, 0, 0, -6, -0.0f)),
            "0 -6 1 0 0 -6 edge\n0 -6 -1 -0 0 -6 edge\n0 -6 2 0 0 -6 edge\n");
  // Turned by a quarter: the level decides x.
  EXPECT_EQ(body.write(settings, matrix(0, 2, 1, 1, 0, 0)),
            "3 0 1 1 3 0 edge\n3 0 1 -1 3 0 edge\n3 0 1 2 3 0 edge\n");
}

TEST(Writer, PlainTextIsDataNotAFormat) {
  Body body;
  body.plain("%s %d %n 100% sure\n");
  body.plain(std::string_view("nul\0inside\n", 11));
  Node* a = body.node("a", 0, 0);
  body.node_line(std::string_view("(%s\0) ", 6), a);
  Settings settings;
  constexpr char kExpected[] = "%s %d %n 100% sure\nnul\0inside\n(%s\0)  0 12 node\n";
  EXPECT_EQ(body.write(settings, kNoBox), std::string_view(kExpected, sizeof kExpected - 1));
}

TEST(Writer, EmptyBodyStillClosesTheOutput) {
  Body body;
  Settings settings;
  EXPECT_EQ(body.write(settings, kNoBox), "");
}

TEST(Writer, FailedWriteIsFatal) {
  struct Row {
    const char* output_name;  // null: standard output
    bool header_failed;       // the earlier phase's write failed, the body is empty
    const char* message;
  };
  const Row rows[] = {
      {"/dev/full", false, "corvinal: Write error on output file /dev/full\n"},
      {nullptr, false, "corvinal: Write error on output file -\n"},
      {"/dev/full", true, "corvinal: Write error on output file /dev/full\n"},
  };
  for (const Row& row : rows) {
    Body body;
    Settings settings;
    if (row.output_name != nullptr) settings.output_name = std::string(row.output_name);
    Diagnostics diagnostics;
    Output output;
    if (row.output_name != nullptr) output.open(settings, Streams{}, diagnostics);
    else output.open(std::fopen("/dev/full", "w"));
    ASSERT_NE(output.stream(), nullptr);
    if (row.header_failed) {
      std::setvbuf(output.stream(), nullptr, _IONBF, 0);
      std::fputs("%!PS\n", output.stream());
    } else {
      body.plain("text\n");
    }
    try {
      write_output(settings, settings.postscript, body.graph(), kNoBox, output, diagnostics);
      ADD_FAILURE() << "write_output returned";
    } catch (const FatalError& fatal) {
      EXPECT_EQ(fatal.message, row.message);
    }
    EXPECT_EQ(output.stream(), nullptr);
  }
}

}  // namespace
}  // namespace corvinal
