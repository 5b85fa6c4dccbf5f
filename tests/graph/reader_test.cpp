/*
 * Feeds small document bodies to `read_data` and checks what it leaves behind: nodes, edges, kept
 * lines, warnings, traces and the text sent straight to the output. `ReadRun` owns the in-memory
 * streams and one graph; a test sets options on it, calls `read()`, then compares names taken from
 * the graph and the text from `err()` and `out()`. Tests on the fixture get a fresh run, while the
 * table tests build one for each row. Two tests drive a `LineReader` themselves, one over a stream
 * that fails and one that stops after the prolog.
 */
#include "graph/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "support/find_node.h"

namespace corvinal {
namespace {

using namespace std::string_literals;
using Texts = std::vector<std::string>;

/// Reads a body through the real line reader, with the document and the diagnostics
/// going to memory.
class ReadRun {
 public:
  ReadRun() {
    // `open_memstream` keeps the addresses of the buffer pointer and the size and updates them on
    // a flush or close, so both members must stay in place while the stream is open.
    err_ = open_memstream(&err_buffer_, &err_size_);
    diagnostics.err = err_;
    out_ = open_memstream(&out_buffer_, &out_size_);
    output.open(out_);
  }
  ~ReadRun() {
    std::fclose(err_);
    // `output` was opened on `out_` and, as a member, is destroyed after this body, so it is
    // abandoned while the stream is still open.
    output.abandon();
    std::fclose(out_);
    // The buffers belong to the caller of `open_memstream`, and their final addresses are known
    // only after `fclose`, so they are freed last.
    std::free(err_buffer_);
    std::free(out_buffer_);
  }

  void read(const std::string& body, std::optional<std::string_view> pending = std::nullopt,
            int32_t line_count = 0) {
    // `fmemopen` wants writable memory and reads from it for as long as the stream is open, hence
    // a copy in a member.
    input_ = body;
    // `fmemopen` may refuse a buffer of size 0, so an empty body is read from `/dev/null`, which
    // is at its end at once.
    FILE* in =
        input_.empty() ? std::fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
    // A failed ASSERT leaves `read()` alone, not the test that called it; it can be used here
    // because the function returns void.
    ASSERT_NE(in, nullptr);
    LineReader reader(in, "-", diagnostics);
    // `read_data` counts on in this member, so a test can look at the final count.
    count = line_count;
    read_data(settings, settings.postscript, graph, reader, pending, count, output, diagnostics);
    // The lists as the edges read make them, once a step asks for them.
    graph.link_lists();
    std::fclose(in);
  }

  std::string err() {
    // The flush brings `err_buffer_` and `err_size_` up to date. Building the string from the size
    // keeps NUL bytes that a trace has written.
    std::fflush(err_);
    return std::string(err_buffer_, err_size_);
  }
  std::string out() {
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
  }

  /// The kept lines as they stand after the cuts.
  Texts texts() const {
    Texts result;
    // Line numbers start at 1, so the last one equals `line_count()`.
    for (int32_t number = 1; number <= graph.line_count(); ++number) {
      result.emplace_back(graph.line_text(number));
    }
    return result;
  }
  /// A kept line with its node and edge found.
  struct Kept {
    std::string_view text;
    Node* node;
    Edge* edge;
  };
  std::vector<std::unique_ptr<Kept>> lines() const {
    std::vector<std::unique_ptr<Kept>> result;
    for (int32_t number = 1; number <= graph.line_count(); ++number) {
      const InputLine& line = *graph.line(number);
      result.push_back(
          std::make_unique<Kept>(Kept{graph.line_text(number), graph.node_of(line), graph.edge_of(line)}));
    }
    return result;
  }
  Texts node_list() const {
    Texts result;
    for (const Node* n = graph.node_list; n != nullptr; n = graph.next(n))
      result.push_back(name(n));
    return result;
  }
  // A name may hold NUL bytes, so its stored length decides where it ends.
  static std::string name(const Node* node) { return {node->name, node->name_length}; }

  Node* node(std::string_view name) { return testing::find_node(graph, name); }
  /// An edge list as "from>to" pairs, through next_out or next_in.
  Texts out_list(const Node* n) const {
    Texts result;
    for (const Edge* e = graph.out_edges(n); e != nullptr; e = graph.next_out(e)) {
      result.push_back(name(graph.from(e)) + ">" + name(graph.to(e)));
    }
    return result;
  }
  Texts in_list(const Node* n) const {
    Texts result;
    for (const Edge* e = graph.in_edges(n); e != nullptr; e = graph.next_in(e)) {
      result.push_back(name(graph.from(e)) + ">" + name(graph.to(e)));
    }
    return result;
  }

  // A copy would hold the same streams and buffers and release them a second time.
  ReadRun(const ReadRun&) = delete;
  ReadRun& operator=(const ReadRun&) = delete;

  // Options have to be set before `read()`, which passes them on to `read_data`.
  Settings settings;
  /// Its messages go to err().
  Diagnostics diagnostics;
  Graph graph;
  Output output;
  int32_t count = 0;

 private:
  FILE* out_;
  std::string input_;
  FILE* err_;
  char* err_buffer_ = nullptr;
  size_t err_size_ = 0;
  char* out_buffer_ = nullptr;
  size_t out_size_ = 0;
};

// Protected inheritance lets the test bodies use the run's members by bare name. GoogleTest builds
// a new fixture for each test, so no graph carries over.
class ReaderTest : public ::testing::Test, protected ReadRun {};

TEST_F(ReaderTest, NodesAndAnEdgeBecomeTheGraph) {
  read("(x) A node\n(y) B node\nA B edge\n");
  // A declaring line keeps just the text ahead of its name: `(x) A node` is cut to `(x) `, and an
  // edge line with nothing ahead of its names becomes empty.
  EXPECT_EQ(texts(), (Texts{"(x) ", "(y) ", ""}));
  EXPECT_EQ(node_list(), (Texts{"B", "A"}));
  EXPECT_EQ(graph.node_count, 2);
  Node* a = node("A");
  Node* b = node("B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(out_list(a), Texts{"A>B"});
  EXPECT_EQ(in_list(b), Texts{"A>B"});
  EXPECT_EQ(graph.in_edges(a), nullptr);
  EXPECT_EQ(graph.out_edges(b), nullptr);
  auto kept = lines();
  EXPECT_EQ(kept[0]->node, a);
  EXPECT_EQ(kept[1]->node, b);
  EXPECT_EQ(kept[2]->node, nullptr);
  // The kept line and the node's list refer to the same edge record, not to two equal ones.
  EXPECT_EQ(kept[2]->edge, graph.out_edges(a));
  EXPECT_EQ(kept[0]->edge, nullptr);
  EXPECT_EQ(err(), "");
  EXPECT_EQ(out(), "");
}

TEST_F(ReaderTest, EdgeLineMakesItsFromNodeFirst) {
  read("B A edge\n");
  // B is made first and gets serial 1, A gets 2; the list puts the newest node first, so it reads
  // A, B.
  EXPECT_EQ(node_list(), (Texts{"A", "B"}));
  EXPECT_EQ(node("B")->serial, 1);
  EXPECT_EQ(node("A")->serial, 2);
}

TEST_F(ReaderTest, ANameOnSeveralLinesIsOneNode) {
  read("a node\n(again) a node\na b edge\na c edge\n");
  EXPECT_EQ(graph.node_count, 3);
  EXPECT_EQ(node_list(), (Texts{"c", "b", "a"}));
  // The second line finds the node made by the first, so both kept lines point to one record.
  EXPECT_EQ(lines()[0]->node, lines()[1]->node);
  // Newest edge first.
  EXPECT_EQ(out_list(node("a")), (Texts{"a>c", "a>b"}));
}

TEST_F(ReaderTest, LinesWithoutNamesWarnAndStayWhole) {
  // The last line has a blank after the keyword, which does not hide it: the line still warns
  // about its missing name.
  read("first\nnode\n  edge\nA edge\n\tnode \n");
  EXPECT_EQ(err(),
            "corvinal: Warning: Line 2: nodename not found! (skipped)\n"
            "corvinal: Warning: Line 3: edge-to name not found! (skipped)\n"
            "corvinal: Warning: Line 4: edge-from name not found! (skipped)\n"
            "corvinal: Warning: Line 5: nodename not found! (skipped)\n");
  EXPECT_EQ(texts(), (Texts{"first\n", "node\n", "  edge\n", "A edge\n", "\tnode \n"}));
  for (const auto& l : lines()) {
    EXPECT_EQ(l->node, nullptr);
    EXPECT_EQ(l->edge, nullptr);
  }
  EXPECT_EQ(graph.node_count, 0);
}

struct LastWordCase {
  std::string line;
  /// The name the line declares a node by; empty when the line is plain text.
  std::string node;
};

// The keyword must be a whole word in its exact case. A letter or `;` right after it makes another
// word, while a control byte, 0x7f or a byte above that ends it. A NUL ends it too, and `tail`
// behind the NUL is ignored.
TEST(ReaderLines, OnlyTheKeywordItselfEndsANodeLine) {
  const LastWordCase cases[] = {
      {"A nodes\n", ""},
      {"A node;\n", ""},
      {"node A\n", ""},
      {"A B -node\n", ""},
      {"A noDe\n", ""},
      {"A no\n", ""},
      {"A node\n", "A"},
      {"A  node \t \r\n", "A"},
      {"A node\x01\n", "A"},
      {"A node\x7f\n", "A"},
      {"A node\xc3\xa9\n", "A"},
      {"A node\0tail\n"s, "A"},
      {"\xc3\xa9t\xc3\xa9 node\n", "\xc3\xa9t\xc3\xa9"},
      {"p\0q node\n"s, "p\0q"s},
      // No newline after the last line.
      {"x A node", "A"},
  };
  for (const LastWordCase& c : cases) {
    // A new run for each row keeps the node count and the kept lines of one case out of the next.
    ReadRun run;
    run.read(c.line);
    SCOPED_TRACE(c.line);
    ASSERT_EQ(run.lines().size(), 1u);
    if (c.node.empty()) {
      EXPECT_EQ(run.graph.node_count, 0);
      EXPECT_EQ(run.texts()[0], c.line);
    } else {
      EXPECT_EQ(run.node_list(), Texts{c.node});
      EXPECT_EQ(run.lines()[0]->node, run.node(c.node));
      // The kept text stops where the name starts: in `x A node` the name is found at 2, which
      // leaves `x `.
      EXPECT_EQ(run.texts()[0], c.line.substr(0, c.line.find(c.node)));
    }
  }
}

TEST_F(ReaderTest, EdgeLinesOutsideTheLayout) {
  // An edge from a node to itself and a `-edge` line both make an edge record that joins no list.
  // `edge;` is plain text, and the byte 0x80 ends the keyword, so the last line is an ordinary
  // edge.
  read("A A edge\n(p) A B -edge\nA B edge;\nA B edge\x80\n");
  auto kept = lines();
  ASSERT_NE(kept[0]->edge, nullptr);
  ASSERT_NE(kept[1]->edge, nullptr);
  EXPECT_EQ(kept[0]->edge->from, node("A")->serial);
  EXPECT_EQ(kept[0]->edge->to, node("A")->serial);
  EXPECT_EQ(kept[1]->edge->to, node("B")->serial);
  EXPECT_EQ(kept[2]->edge, nullptr);
  EXPECT_EQ(texts(), (Texts{"", "(p) ", "A B edge;\n", ""}));
  // Only the last line's edge is linked.
  EXPECT_EQ(out_list(node("A")), Texts{"A>B"});
  EXPECT_EQ(in_list(node("B")), Texts{"A>B"});
  EXPECT_EQ(graph.in_edges(node("A")), nullptr);
  EXPECT_EQ(kept[3]->edge, graph.out_edges(node("A")));
  // Three edge records exist but there is one entry, made of the serials of both ends and of the
  // edge itself.
  EXPECT_EQ(
      graph.linked_ends,
      (LargeArray<LinkedEdge>{{node("A")->serial, node("B")->serial, kept[3]->edge->serial}}));
}

TEST(RecordPool, FindsEveryRecordByItsCreationNumber) {
  // Past the doubling blocks into several blocks of the last size.
  Graph graph;
  constexpr int32_t kCount = 500000;
  std::vector<Node*> made;
  // The addresses are noted as the records are made and compared after the last one, so a record
  // that moved while the pool grew would show.
  for (int32_t i = 0; i < kCount; ++i) made.push_back(graph.new_node());
  for (int32_t number = 1; number <= kCount; ++number) {
    ASSERT_EQ(graph.nodes.record(number), made[static_cast<size_t>(number - 1)]) << number;
    ASSERT_EQ(graph.nodes.record(number)->serial, number);
  }
}

TEST(ReaderLines, PercentLinesArePlainOnlyInPostScriptMode) {
  ReadRun plain;
  plain.read("% A node\n");
  EXPECT_EQ(plain.texts(), Texts{"% "});
  EXPECT_NE(plain.node("A"), nullptr);

  ReadRun postscript;
  postscript.settings.postscript = true;
  postscript.read("% A node\n");
  // In PostScript mode the line stays whole and makes no node, whereas above the same line was cut
  // to `% `.
  EXPECT_EQ(postscript.texts(), Texts{"% A node\n"});
  EXPECT_EQ(postscript.graph.node_count, 0);
}

TEST_F(ReaderTest, OtherKeywords) {
  settings.node_keyword = "box";
  settings.edge_keyword = "to";
  // The default words lose their meaning once others are set: `B node` and `A B edge` stay whole,
  // and `-to` takes the part of `-edge`.
  read("A box\nB node\nA B to\nA B -to\nA B edge\n");
  EXPECT_EQ(node_list(), (Texts{"B", "A"}));
  EXPECT_EQ(texts(), (Texts{"", "B node\n", "", "", "A B edge\n"}));
  EXPECT_EQ(out_list(node("A")), Texts{"A>B"});
  EXPECT_EQ(lines()[2]->edge, graph.out_edges(node("A")));
}

TEST_F(ReaderTest, BlankLinesAreKept) {
  read("\n   \t\n\x0b\x0c\r\n");
  // Tabs, vertical tabs, form feeds and carriage returns count as blank, so these lines have no
  // last word and draw no warning.
  EXPECT_EQ(texts(), (Texts{"\n", "   \t\n", "\x0b\x0c\r\n"}));
  EXPECT_EQ(err(), "");
}

TEST_F(ReaderTest, GroupCharacterMakesSuperNodes) {
  settings.group_char = '.';
  read("p.q node\n");
  // The group is what follows the group character, here `q`. It is made after `p.q` and so stands
  // ahead of it in the list, marked by state -1, with an edge down to its member.
  EXPECT_EQ(node_list(), (Texts{"q", "p.q"}));
  EXPECT_EQ(graph.node_count, 2);
  EXPECT_EQ(node("q")->state, -1);
  EXPECT_EQ(node("p.q")->state, 0);
  EXPECT_EQ(graph.group_of(node("p.q")), node("q"));
  EXPECT_EQ(out_list(node("q")), Texts{"q>p.q"});
  EXPECT_EQ(in_list(node("p.q")), Texts{"q>p.q"});
  EXPECT_EQ(lines()[0]->node, node("p.q"));
}

TEST_F(ReaderTest, NamesWithoutAGroupPart) {
  settings.group_char = '.';
  // Nothing follows the dot in `p.`, so it has no group, and the later `p` is an ordinary node
  // with no link to it.
  read("p. node\np node\n");
  EXPECT_EQ(node_list(), (Texts{"p", "p."}));
  EXPECT_EQ(node("p")->state, 0);
  EXPECT_EQ(graph.group_of(node("p.")), nullptr);
  EXPECT_EQ(graph.edges.made(), 0);
}

TEST_F(ReaderTest, NestedGroupsLinkFromTheInnermost) {
  settings.group_char = '.';
  diagnostics.debug_level = 4;
  // Each group name is cut at the first dot: a.b.c belongs to b.c, which belongs to c. The serials
  // are a.b.c 1, b.c 2, c 3, x.b.c 4 and y 5. The trace links c to b.c before b.c to a.b.c, and
  // the second line finds b.c already there, so it adds one link only.
  read("a.b.c node\nx.b.c y edge\n");
  EXPECT_EQ(node_list(), (Texts{"y", "x.b.c", "c", "b.c", "a.b.c"}));
  EXPECT_EQ(graph.node_count, 5);
  EXPECT_EQ(node("c")->state, -1);
  EXPECT_EQ(node("b.c")->state, -1);
  EXPECT_EQ(graph.group_of(node("b.c")), node("c"));
  EXPECT_EQ(graph.group_of(node("x.b.c")), node("b.c"));
  EXPECT_EQ(out_list(node("b.c")), (Texts{"b.c>x.b.c", "b.c>a.b.c"}));
  EXPECT_EQ(err(),
            "get_node: Linked 'c' to 'b.c'\n"
            "get_node: Linked 'b.c' to 'a.b.c'\n"
            "read_node: nodename a.b.c has adress 1\n"
            "get_node: Linked 'b.c' to 'x.b.c'\n"
            "read_edge: edge from x.b.c to y has adress 4\n");
}

TEST_F(ReaderTest, AnOrdinaryNodeBecomesAGroupLater) {
  settings.group_char = '#';
  read("g node\nm#g node\n");
  // The first line made `g` with state 0; the second turns that same node into a group instead of
  // making another.
  EXPECT_EQ(node("g")->state, -1);
  EXPECT_EQ(node_list(), (Texts{"m#g", "g"}));
  EXPECT_EQ(out_list(node("g")), Texts{"g>m#g"});
}

TEST_F(ReaderTest, DeepGroupChainsNeedNoDeepCalls) {
  settings.group_char = '.';
  // 4000 dots and a `z` give one node for each suffix that starts at a dot, plus `z` itself: 4001
  // nodes, each linked to the name one byte shorter.
  std::string name(4000, '.');
  name += "z";
  read(name + " node\n");
  EXPECT_EQ(graph.node_count, 4001);
  EXPECT_EQ(node_list().front(), "z");
  EXPECT_EQ(graph.group_of(node(".z")), node("z"));
  EXPECT_EQ(graph.group_of(node(name)), node(name.substr(1)));
}

TEST_F(ReaderTest, PrologSectionsGoStraightToTheOutput) {
  read("a\n%%BeginProlog x\n/p {} def\n%%EndProlog y\nnode\n");
  EXPECT_EQ(out(), "%%BeginProlog x\n/p {} def\n%%EndProlog y\n");
  EXPECT_EQ(texts(), (Texts{"a\n", "node\n"}));
  EXPECT_EQ(err(), "corvinal: Warning: Line 5: nodename not found! (skipped)\n");
}

TEST_F(ReaderTest, LongBodyWithPrologSectionsKeepsLineNumbersAndOrder) {
  // Prolog sections and a nameless line deep in a body of 200 lines.
  std::string body;
  for (int k = 1; k <= 200; ++k) {
    if (k == 70) body += "%%BeginProlog\n";
    else if (k == 71) body += "/p {} def\n";
    else if (k == 72) body += "%%EndProlog\n";
    else if (k == 129) body += "%%BeginProlog\n";
    else if (k == 130) body += "%%EndProlog\n";
    else if (k == 131) body += "node\n";
    else body += std::string("n").append(std::to_string(k)).append(" node\n");
  }
  read(body);
  EXPECT_EQ(out(), "%%BeginProlog\n/p {} def\n%%EndProlog\n%%BeginProlog\n%%EndProlog\n");
  EXPECT_EQ(err(), "corvinal: Warning: Line 131: nodename not found! (skipped)\n");
  // Of the 200 lines, 5 belong to the two prolog sections and 1 is the nameless `node`, which
  // leaves 194 nodes and, with that line, 195 kept lines.
  EXPECT_EQ(graph.node_count, 194);
  EXPECT_EQ(texts().size(), 195u);
  EXPECT_EQ(lines()[69]->node, node("n73"));
  EXPECT_EQ(node_list().front(), "n200");
  // Every line, and the read that found the end.
  EXPECT_EQ(count, 201);
}

/// A stream that yields its text and then fails.
FILE* failing_after(std::string& text) {
  // `fopencookie` is a GNU extension. The cookie is the caller's string, which is used up by the
  // reads and has to outlive the stream.
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    auto* rest = static_cast<std::string*>(cookie);
    // Returning -1 makes the stream report an error; returning 0 would look like a normal end of
    // the input and no exception would follow.
    if (rest->empty()) {
      errno = EIO;
      return -1;
    }
    size_t n = std::min(size, rest->size());
    std::memcpy(buffer, rest->data(), n);
    rest->erase(0, n);
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&text, "r", io);
}

TEST_F(ReaderTest, ReadErrorComesAfterTheLinesReadBeforeIt) {
  std::string text = "A node\nnode\nB node\n";
  FILE* in = failing_after(text);
  LineReader reader(in, "broken", diagnostics);
  // A plain try block is used so that the message can be compared; the failure after the call
  // catches a read that ends without throwing.
  try {
    read_data(settings, settings.postscript, graph, reader, std::nullopt, count, output,
              diagnostics);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.message, "corvinal: Cannot read inputfile 'broken'!\n");
  }
  std::fclose(in);
  // The warning and both nodes show that lines delivered before the failure were handled in full.
  EXPECT_EQ(err(), "corvinal: Warning: Line 2: nodename not found! (skipped)\n");
  EXPECT_EQ(node_list(), (Texts{"B", "A"}));
}

TEST_F(ReaderTest, PrologRunningToTheEndWarns) {
  read("a\n%%BeginProlog\n/p {} def\n");
  EXPECT_EQ(out(), "%%BeginProlog\n/p {} def\n");
  EXPECT_EQ(texts(), Texts{"a\n"});
  EXPECT_EQ(err(), "corvinal: Warning: Unexpected end of file while inside Prolog!\n");
}

TEST_F(ReaderTest, PrologCopiedForTheInputPhase) {
  std::string body = "/p {} def\n%%EndProlog\nA node\n";
  FILE* in = fmemopen(body.data(), body.size(), "r");
  LineReader reader(in, "-", diagnostics);
  // The count starts at 1 for the `%%BeginProlog` line that was already read; two more lines bring
  // it to 3.
  int32_t line_count = 1;
  copy_resident_prolog(reader, "%%BeginProlog\n", line_count, output, diagnostics);
  EXPECT_EQ(line_count, 3);
  EXPECT_EQ(out(), "%%BeginProlog\n/p {} def\n%%EndProlog\n");
  // The rest is still there for the body.
  std::string_view next;
  ASSERT_TRUE(reader.next(next));
  EXPECT_EQ(next, "A node\n");
  std::fclose(in);
}

TEST_F(ReaderTest, LongLinesArePieces) {
  std::string first = std::string(4088, 'y') + " A node";
  ASSERT_EQ(first.size(), 4095u);
  read(first + " B node\nnode\n");
  EXPECT_EQ(texts(), (Texts{std::string(4088, 'y') + " ", " ", "node\n"}));
  EXPECT_EQ(node_list(), (Texts{"B", "A"}));
  EXPECT_EQ(err(), "corvinal: Warning: Line 3: nodename not found! (skipped)\n");
}

TEST_F(ReaderTest, PendingLineIsKeptAndCounted) {
  static const std::string pending = "(A) A node\n";
  read("edge\n", pending, 3);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(texts(), (Texts{"(A) ", "edge\n"}));
  EXPECT_EQ(lines()[0]->node, node("A"));
  // Cutting the kept line to `(A) ` must leave the caller's string alone.
  EXPECT_EQ(pending, "(A) A node\n");
  EXPECT_EQ(err(), "corvinal: Warning: Line 4: edge-to name not found! (skipped)\n");
}

TEST_F(ReaderTest, EmptyPendingLineIsAKeptLine) {
  // An empty view is still a pending line, unlike `std::nullopt`, so one empty line is kept. The
  // count of 1 comes from the read that found the end.
  read("", std::string_view(), 0);
  EXPECT_EQ(texts(), Texts{""});
  EXPECT_EQ(count, 1);
}

TEST_F(ReaderTest, WithoutPendingLineTheCountStartsWithTheFirstRead) {
  read("x\nnode\n");
  EXPECT_EQ(err(), "corvinal: Warning: Line 2: nodename not found! (skipped)\n");
  // Two lines and the read that found the end make 3.
  EXPECT_EQ(count, 3);
}

struct TraceCase {
  int level;
  std::string expected;
};

TEST(ReaderTraces, ByLevel) {
  // A higher level adds to the lower ones: 4 writes the nodes and edges, 5 the last words too, 6
  // also the whole lines. The number after `adress` is the creation number, and nodes and edges
  // count apart, so both show 1. The last line has no newline, so its messages run together.
  const TraceCase cases[] = {
      {3, ""},
      {4,
       "read_node: nodename A has adress 1\n"
       "read_edge: edge from A to B has adress 1\n"},
      {5,
       "read_data: last word = node\n"
       "read_node: nodename A has adress 1\n"
       "read_data: last word = plain\n"
       "read_data: last word = edge"
       "read_edge: edge from A to B has adress 1\n"},
      {6,
       "read_data: line=(x) A node\n"
       "read_data: last word = node\n"
       "read_node: nodename A has adress 1\n"
       "read_data: line=plain\n"
       "read_data: last word = plain\n"
       "read_data: line=A B edge"
       "read_data: last word = edge"
       "read_edge: edge from A to B has adress 1\n"},
  };
  for (const TraceCase& c : cases) {
    ReadRun run;
    run.diagnostics.debug_level = c.level;
    run.read("(x) A node\nplain\nA B edge");
    EXPECT_EQ(run.err(), c.expected) << "level " << c.level;
  }
}

TEST_F(ReaderTest, TracesWriteNamesWithNulsInFull) {
  diagnostics.debug_level = 6;
  // The `s` suffix keeps the bytes after the NUL in the input and in the expected text alike.
  read("p\0q node\n"s);
  EXPECT_EQ(err(),
            "read_data: line=p\0q node\n"
            "read_data: last word = node\n"
            "read_node: nodename p\0q has adress 1\n"s);
}

TEST(LastWord, FindsTheWordBeforeAPosition) {
  std::string_view text = "  ab  c\n";
  // Position 7 is the newline; the search goes left from there and stops at the start of `c`,
  // index 6.
  ptrdiff_t position = 7;
  EXPECT_TRUE(last_word(text, position));
  EXPECT_EQ(position, 6);
  // From the blank at 5 the search skips back over 4 and finds `ab`, which starts at 2.
  position = 5;
  EXPECT_TRUE(last_word(text, position));
  EXPECT_EQ(position, 2);
  // Only blanks lie at 1 and 0, so the search fails and leaves the position at -1, from where a
  // further call fails as well.
  position = 1;
  EXPECT_FALSE(last_word(text, position));
  EXPECT_EQ(position, -1);
  position = -1;
  EXPECT_FALSE(last_word("x", position));
}

}  // namespace
}  // namespace corvinal
