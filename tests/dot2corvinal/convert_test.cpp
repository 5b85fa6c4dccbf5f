// The converter in process: DOT snippets and the exact lines and messages they give.

#include "dot2corvinal/convert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Starts the output of each successful conversion, even that of an empty file. The cases leave it
// out and the test puts it back in front of their lines.
const std::string kFirstLine = "%!PS-Adobe-3.0 EPSF-3.0\n";

// The cases are filled in by position, so the order of the fields matters. Trailing fields may be
// left out: a case without messages expects silence on standard error, and one without a status
// expects 0.
struct DotCase {
  std::string name;
  // Held as a std::string so that the text may contain a NUL byte. The case that has one passes
  // its length, 16, because construction from a plain literal would stop at the NUL after 12
  // bytes.
  std::string dot;
  // A node gives "/outline (label) name node" and an edge "(label) from to edge". An empty label
  // stays on a node as "()" but is dropped from an edge, which then reads "a b edge".
  std::string lines;     ///< the output after its first line
  std::string messages;  ///< standard error
  // 1 means that the first graph could not be read. A fault behind it, such as a stray "}" after a
  // complete graph, gives a message and still 0, since the first graph has been converted.
  int status = 0;
};

// gtest finds this function by argument-dependent lookup when it prints a parameter, so it has to
// stay in the namespace of DotCase. Without it a failing case would be shown as a dump of its
// bytes instead of its name.
void PrintTo(const DotCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; TEST_P needs a class that carries the parameter type.
class Convert : public ::testing::TestWithParam<DotCase> {};

TEST_P(Convert, GivesTheLinesAndMessages) {
  const DotCase& c = GetParam();
  // The result holds the status, the output and the messages together, so a case needs no files
  // and no capture of the standard streams.
  dot2corvinal::Conversion result = dot2corvinal::convert(c.dot);
  EXPECT_EQ(result.status, c.status);
  // An error leaves no output at all.
  EXPECT_EQ(result.output, c.status == 0 ? kFirstLine + c.lines : "");
  // Compared in full and for successful cases too, so an extra warning, a missing one or a changed
  // order fails the case.
  EXPECT_EQ(result.messages, c.messages);
}

// In the expected lines "\\n" is a backslash and an n, the escape inside a PostScript string,
// while "\n" ends a line. Nodes come first, in the order of their first mention, and edges follow
// in file order. A name that cannot stand as a plain word is replaced by n and a free number: with
// n1 and n2 used in the graph, "two words" becomes n3 even though it is mentioned before them, and
// "node" and "edge" become n5 and n6 because they are keywords. Names of up to 1000 bytes are
// kept; 1001 are too many.
const DotCase kCases[] = {
    // Labels
    {"LabelDefaultsToTheName", "digraph { a }", "/ellipse (a) a node\n"},
    {"LabelEscapesBreakLinesAndNameTheNode",
     R"dot(digraph G { a [label="x\N\ny\lz\r"]; b [label="in \G"]; c [label="a\n\nb\n"] })dot",
     "/ellipse (xa\\ny\\nz) a node\n/ellipse (in G) b node\n/ellipse (a\\n\\nb) c node\n"},
    {"LabelParenthesesAndBackslashesAreEscaped",
     R"dot(digraph { a [label="f(x) \\ g\q"]; "b)" })dot",
     "/ellipse (f\\(x\\) \\\\ gq) a node\n/ellipse (b\\)) n1 node\n"},
    {"LabelKeepsUtf8AndEscapesControlBytes",
     "digraph { a [label=\"Grüße\tnow\"]; b [label=\"two\nlines\"] }",
     "/ellipse (Grüße\\011now) a node\n/ellipse (two\\nlines) b node\n"},
    {"LabelEmptyStaysEmpty", R"dot(digraph { a [label=""] })dot", "/ellipse () a node\n"},
    {"LabelConcatenatedWithPlus", R"dot(digraph { a [label="one" + " two"] })dot",
     "/ellipse (one two) a node\n"},
    {"HtmlLabelReducedToItsText",
     "digraph { a [label=<<b>bold</b> &amp; <i>it</i><br/>next &#233;&#x263A;>];\n"
     " b [label=<<table><tr><td>x</td><td>y (z)</td></tr>\n<tr><td>w</td></tr></table>>] }",
     "/ellipse (bold & it\\nnext é☺) a node\n/ellipse (x y \\(z\\)\\nw) b node\n",
     "dot2corvinal: HTML labels are reduced to their text\n"},
    {"RecordLabelGivesOneLineAField",
     R"dot(digraph { r [shape=Mrecord label="<p0> left|{ mid | <q> \{x\} }|"] })dot",
     "/round (left\\nmid\\n{x}) r node\n"},

    // Outlines
    {"ShapesPickTheOutline",
     "digraph { a [shape=box]; b [shape=rect]; c [shape=rectangle]; d [shape=square];\n"
     " e [shape=ellipse]; f [shape=oval]; g [shape=circle]; h [shape=doublecircle];\n"
     " i [shape=point]; j [shape=diamond]; k [shape=Mrecord]; l [shape=plaintext];\n"
     " m [shape=none]; n [shape=plain]; o [shape=hexagon]; p [shape=record] }",
     "/box (a) a node\n/box (b) b node\n/box (c) c node\n/box (d) d node\n"
     "/ellipse (e) e node\n/ellipse (f) f node\n/circle (g) g node\n/circle (h) h node\n"
     "/circle () i node\n/diamond (j) j node\n/round (k) k node\n/plain (l) l node\n"
     "/plain (m) m node\n/plain (n) n node\n/box (o) o node\n/box (p) p node\n",
     "dot2corvinal: shapes drawn as boxes: hexagon, record\n"},
    {"RoundedStyleRoundsABoxOnly",
     R"dot(digraph { a [shape=box style=rounded]; b [shape=box style="filled, rounded"]; c [style=rounded] })dot",
     "/round (a) a node\n/round (b) b node\n/ellipse (c) c node\n",
     "dot2corvinal: not carried over: node styles other than rounded\n"},

    // Attribute defaults and scoping are the library's
    {"AttributeDefaultsApplyToLaterObjects",
     "digraph { a; node [shape=box, label=\"N:\\N\"]; b; c [label=\"own\"];\n"
     " subgraph s { node [shape=diamond]; d } e; edge [label=\"e\"]; a -> b; b -> c [label=\"\"] }",
     "/ellipse (a) a node\n/box (N:b) b node\n/box (own) c node\n/diamond (N:d) d node\n"
     "/box (N:e) e node\n(e) a b edge\nb c edge\n"},

    // Edges
    {"EdgeChainGivesOneEdgeALink", "digraph { a -> b -> c; a -> c }",
     "/ellipse (a) a node\n/ellipse (b) b node\n/ellipse (c) c node\n"
     "a b edge\nb c edge\na c edge\n"},
    {"EdgesKeepTheFilesOrder", "digraph { c; b -> a; c -> b; b -> a; a -> a }",
     "/ellipse (c) c node\n/ellipse (b) b node\n/ellipse (a) a node\n"
     "b a edge\nc b edge\nb a edge\na a edge\n"},
    {"UndirectedEdgesRunAsWritten", "graph { b -- a; a -- c; c -- b }",
     "/ellipse (b) b node\n/ellipse (a) a node\n/ellipse (c) c node\n"
     "b a edge\na c edge\nc b edge\n"},
    {"StrictGraphMergesRepeatedEdges", "strict digraph { a -> b; a -> b }",
     "/ellipse (a) a node\n/ellipse (b) b node\na b edge\n"},
    {"EdgeLabelStandsBeforeTheNames",
     R"dot(digraph { a -> b [label="yes (1)"]; b -> a [label="\E \T\n\H"] })dot",
     "/ellipse (a) a node\n/ellipse (b) b node\n(yes \\(1\\)) a b edge\n(b->a b\\na) b a edge\n"},
    {"SubgraphsAndPortsAreFlattened",
     "digraph { subgraph cluster_a { x; subgraph inner { y } } { rank=same; x; z }\n"
     " x:p -> y:q:n; y -> z:s }",
     "/ellipse (x) x node\n/ellipse (y) y node\n/ellipse (z) z node\nx y edge\ny z edge\n",
     "dot2corvinal: rank=same is not carried over\n"
     "dot2corvinal: clusters are not carried over; their nodes are drawn ungrouped\n"
     "dot2corvinal: ports are not carried over; edges join the nodes themselves\n"},

    // Names
    {"UnsafeNamesGetNumberedNames",
     "digraph { \"two words\" -> \"(p)\"; n1; n2; \"node\" -> \"edge\"; \"\"; \"tab\there\";\n"
     " n01; \"caf\xc3\xa9\"; \"-x\"; \"/y\" }",
     "/ellipse (two words) n3 node\n/ellipse (\\(p\\)) n4 node\n/ellipse (n1) n1 node\n"
     "/ellipse (n2) n2 node\n/ellipse (node) n5 node\n/ellipse (edge) n6 node\n"
     "/ellipse () n7 node\n/ellipse (tab\\011here) n8 node\n/ellipse (n01) n01 node\n"
     "/ellipse (caf\xc3\xa9) caf\xc3\xa9 node\n/ellipse (-x) -x node\n/ellipse (/y) /y node\n"
     "n3 n4 edge\nn5 n6 edge\n"},
    {"NameLongerThan1000BytesIsReplaced",
     "digraph { " + std::string(1001, 'a') + " -> " + std::string(1000, 'b') + " [label=\"\"] }",
     "/ellipse (" + std::string(1001, 'a') + ") n1 node\n/ellipse (" + std::string(1000, 'b') +
         ") " + std::string(1000, 'b') + " node\nn1 " + std::string(1000, 'b') + " edge\n"},
    {"LabelCutToCorvinalsLineLength",
     // "/ellipse (" + label + ") a node" fills 4094 bytes with 4076 bytes of label; with
     // the two-byte name "ab" 4075 are left, and a two-byte character is not split.
     "digraph { a [label=\"" + std::string(5000, 'x') + "\"]; ab [label=\"" +
         [] {
           // Builds 3000 copies of a two-byte UTF-8 character, 6000 bytes and so well over the
           // limit. A loop is needed because the string constructor that takes a count repeats a
           // single byte.
           std::string s;
           for (int i = 0; i < 3000; ++i) s += "\xc3\xa9";
           return s;
         }() +
         "\"] }",
     "/ellipse (" + std::string(4076, 'x') + ") a node\n/ellipse (" +
         [] {
           // 2037 characters take 4074 of the 4075 bytes left for this label. The last byte stays
           // unused, since filling it would leave half a character and broken UTF-8. For the
           // one-letter name the sum is 10 bytes before the label, 4076 of label and 8 after it,
           // which makes 4094, and the newline brings the line to 4095.
           std::string s;
           for (int i = 0; i < 2037; ++i) s += "\xc3\xa9";
           return s;
         }() +
         ") ab node\n",
     "dot2corvinal: 2 labels were cut to fit corvinal's lines of 4095 bytes\n"},

    // What is reported as not carried over
    {"RankdirSuggestsARotation", "digraph { rankdir=LR; a }", "/ellipse (a) a node\n",
     "dot2corvinal: rankdir=LR is not carried over; corvinal -r1 draws the levels from left "
     "to right\n"},
    {"RankdirBottomToTop", "digraph { rankdir=BT; a }", "/ellipse (a) a node\n",
     "dot2corvinal: rankdir=BT is not carried over; corvinal -r2 draws the levels from bottom "
     "to top\n"},
    {"UnreadAttributesNamedOnce",
     "digraph { size=\"4,4\"; a [color=red fontname=Times]; b [color=blue]; a -> b [weight=2 "
     "color=red] }",
     "/ellipse (a) a node\n/ellipse (b) b node\na b edge\n",
     "dot2corvinal: not carried over: graph attribute size; node attributes color, fontname; "
     "edge attributes color, weight\n"},

    // Bad input, empty input, several graphs
    {"SyntaxErrorGivesTheLineAndNoOutput", "digraph {\n a -> b\n a -> \n}", "",
     "dot2corvinal: syntax error in line 4 near '}'\n", 1},
    {"UnterminatedStringIsAnError", "digraph {\n a [label=\"open ] }\n", "",
     "dot2corvinal: syntax error in line 2 scanning a quoted string (missing endquote? longer "
     "than 16384?)\ndot2corvinal: String starting:\"open ] }\n",
     1},
    {"DeepNestingIsAnError", "digraph {" + std::string(20000, '{') + std::string(20000, '}') + "}",
     "", "dot2corvinal: memory exhausted in line 1 near '{'\n", 1},
    {"NulByteIsAnError", std::string("digraph {\n a\0b }", 16), "",
     "dot2corvinal: NUL byte in line 2\n", 1},
    {"EmptyFileGivesAnEmptyBody", "", ""},
    {"OnlyACommentGivesAnEmptyBody", "/* nothing */\n// here\n", ""},
    {"EmptyGraphGivesAnEmptyBody", "digraph {}", ""},
    {"SeveralGraphsConvertTheFirst", "digraph one { a -> b }\ngraph two { c }",
     "/ellipse (a) a node\n/ellipse (b) b node\na b edge\n",
     "dot2corvinal: the input holds more than one graph; only the first is converted\n"},
    {"GarbageAfterTheGraphIsReported", "digraph { a }\n}", "/ellipse (a) a node\n",
     "dot2corvinal: only the first graph is converted; what follows it is not read:\n"
     "dot2corvinal: syntax error in line 2 near '}'\n"},
    {"LibraryWarningsArePassedOn", "digraph { a -> 4e }",
     "/ellipse (a) a node\n/ellipse (4) 4 node\n/ellipse (e) e node\na 4 edge\n",
     "dot2corvinal: Warning: syntax ambiguity - badly delimited number '4e' in line 1 of input "
     "splits into two tokens\n"},
};

// Names each test after its case, so that one can be picked with a filter such as
// Dot/Convert.GivesTheLinesAndMessages/LabelEmptyStaysEmpty. gtest accepts letters, digits and
// underscores here and wants no name twice, which a new case has to respect.
INSTANTIATE_TEST_SUITE_P(Dot, Convert, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
