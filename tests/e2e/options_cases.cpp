// Command-line cases run through the real binary.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace corvinal::testing {
namespace {

// Two cases expect this text right after their own error line on standard error, so a change to
// the program's help, down to a tab, has to be made here too. It is a `std::string` because the
// cases join it to a literal with `+`, which two literals would not allow. It has to stand above
// the table: objects with dynamic initialization in one file are set up in the order of their
// definitions, and the table reads it while it is built.
const std::string kUsage =
    "Usage: corvinal [options] [infile] > outfile\n\n"
    "Options:\n"
    "-a\t\tDraw edges with arrow-points (ps mode only)\n"
    "-b<box>\t\tSpecification of a bounding box\n"
    "\t\tXll,Yll,Xur,Yur  -or-\n"
    "\t\tXur,Yur          with Xll,Yll implicitly 0,0\n"
    "-c\t\tDraw edges slightly curved (ps mode only)\n"
    "-d<digit>\tSet debug level (>2 for development use only)\n"
    "-e<word>\tSet `edge' keyword\n"
    "-f\t\tFlexible scaling, x- and y- axis independent\n"
    "-g<c>\t\tVertical grouping of nodes\n"
    "\t\t<c> is a single char or decimal ascii value\n"
    "-i<file>\tInclude file, to be copied to the output\n"
    "\t\tIf not starting with `/', the <file> is looked\n"
    "\t\tfor in a sequence of directories.\n"
    "\t\tThe name `-' is shorthand for `corvinal.ps'\n"
    "\t\t(`-i-' is default in ps mode)\n"
    "-m<int>\t\tMargin in % to be kept free from the bounding box\n"
    "\t\tDefault is 10 (%)\n"
    "-n<word>\tThe `node' keyword\n"
    "-o<outfile>\tThe output filename (default=console)\n"
    "-p\t\tSet postscript (ps) mode\n"
    "\t\tDefault if input or -i file is recognised as such\n"
    "-r<digit>\tRotate picture clockwise in units of 90 degrees\n"
    "-t\t\tTidy layout: order each level to cut edge crossings and draw long edges straight.\n"
    "\t\tThis implies `-z'\n"
    "-v\t\tBe verbose, same as `-d1'\n"
    "-y\t\tMerge the origin of edges crossing multiple levels\n"
    "\t\tThis implies `-z'\n"
    "-z\t\tRout edges which cross vertical levels between nodes\n";

// `.out_files` also names input files, to show that a run left them as they were: `./in.ps` and
// `in.ps` are one file, and after the refusal it still holds `a b edge`. A derived name replaces
// the ending of the last path part, so `graph.ps` gives `graph.cv` but `dir.v/graph` gives
// `dir.v/graph.cv`. In the label size case the node stands at margin plus half box plus half line:
// 59.53 + 14.82 + 0.5 = 74.85. `%%BoundingBox` rounds outward, from 59.42 and 90.27 to 59 and 91.
const Case kOptionCases[] = {
    {.name = "no arguments copies standard input",
     .in = "hello\n% 100%d\n",
     .out = "hello\n% 100%d\n"},
    {.name = "unknown letter shows usage",
     .args = {"-x"},
     .err = "corvinal: unrecognized option `-x'\n" + kUsage,
     .status = 1},
    {.name = "control byte as option letter",
     .args = {"-p\033"},
     .err = "corvinal: unrecognized option, character code 033\n" + kUsage,
     .status = 1},
    {.name = "illegal debug level",
     .args = {"-d", "12"},
     .in = "a node\n",
     .err = "corvinal: Illegal debug level 12! (use 0-9)\n",
     .status = 1},
    {.name = "impossible margin",
     .args = {"-v", "-m50"},
     .err = "corvinal: Free margin along all sides of 50% is impossible!\n",
     .status = 1},
    {.name = "rotation warning only",
     .args = {"-r4"},
     .in = "text\n",
     .out = "text\n",
     .err = "corvinal: Warning: Requested rotation is along 4 * 90 degrees?\n"},
    {.name = "extra operands are skipped",
     .args = {"in.txt", "extra", "-o", "out.txt"},
     .files = {{"in.txt", "from file\n"}},
     .err = "corvinal: Warning: Argument 'extra' not used, skipped!\n",
     .out_files = {{"out.txt", "from file\n"}, {"in.txt", "from file\n"}}},
    {.name = "output file cannot be opened",
     .args = {"-o", "nodir/out.ps"},
     .err = "corvinal: Unable to open output file nodir/out.ps\n",
     .status = 1},
    {.name = "derived output name",
     .args = {"-o-", "graph.ps"},
     .files = {{"graph.ps", "line\n"}},
     .out_files = {{"graph.cv", "line\n"}}},
    {.name = "derived output name in a separate argument",
     .args = {"dir.v/graph", "-o", "-"},
     .files = {{"dir.v/graph", "line\n"}},
     .out_files = {{"dir.v/graph.cv", "line\n"}}},
    {.name = "derived output name from standard input",
     .args = {"-o-"},
     .in = "line\n",
     .out_files = {{"-", "line\n"}}},
    {.name = "output named as the input is refused",
     .args = {"-o", "./in.ps", "in.ps"},
     .files = {{"in.ps", "a b edge\n"}},
     .err = "corvinal: Output file './in.ps' is the input file!\n",
     .status = 1,
     .out_files = {{"in.ps", "a b edge\n"}}},
    {.name = "output named as the redirected standard input is refused",
     .args = {"-oin.ps"},
     .files = {{"in.ps", "a b edge\n"}},
     .err = "corvinal: Output file 'in.ps' is the input file!\n",
     .status = 1,
     .out_files = {{"in.ps", "a b edge\n"}},
     .stdin_from = "in.ps"},
    {.name = "derived name equal to the input is refused",
     .args = {"-o-", "graph.cv"},
     .files = {{"graph.cv", "x\n"}},
     .err = "corvinal: Output file 'graph.cv' is the input file!\n",
     .status = 1,
     .out_files = {{"graph.cv", "x\n"}}},
    {.name = "verbose prints the statistics last",
     .args = {"-v", "-o", "out.txt"},
     .in = "text\n",
     .err = "Amount of memory allocated: {*} kbyte.\nCPU time used: {*}.{*} seconds\n",
     .out_files = {{"out.txt", "text\n"}}},
    {.name = "no statistics after a fatal error",
     .args = {"-v", "missing.ps"},
     .err = "corvinal: Cannot open inputfile 'missing.ps'!\n",
     .status = 1},
    // Dots of radius 0.28 with 0.35 of room on each side, levels 4 em apart.
    {.name = "tidy layout in layout units",
     .args = {"-t"},
     .in = "a node\nb node\na b edge\n",
     .out = " 0 4 node\n 0 0 node\n0 4 0 0 edge\n"},
    // b and the route point of a c stand 0.63 + 0.5 apart; a and c midway.  Every edge
    // turns 0.53 (0.28 + 0.25 em) below and above its levels, two edges at one side of
    // a node 0.336 apart; the route point's turns lie in line with it.  z, named only by
    // an edge line, comes after the route point.
    {.name = "tidy layout route points and turns",
     .args = {"-t"},
     .in = "a node\nb node\nc node\na b edge\nb c edge\na c edge\nc z edge\n",
     .out = " 0.565 12 node\n 0 8 node\n 0.565 4 node\n0.565 12 0.397 11.47 0 8.53 0 8 edge\n"
            "0 8 0 7.47 0.397 4.53 0.565 4 edge\n"
            "0.565 12 0.733 11.47 1.13 8.53 1.13 7.47 0.733 4.53 0.565 4 edge\n"
            "0.565 4 0.565 0 edge\n"},
    // A lone dot of radius 0.28 * 12 with its lower-left corner on the box's: -f cannot
    // spread one node, and the label size stays at its largest.
    {.name = "tidy layout of one node in a box with independent axes",
     .args = {"-t", "-f", "-m0", "-b100,50"},
     .in = "x node\n",
     .out = " 3.36 3.36 node\n"},
    // One box of half width 1.3 * 0.95 em and half height 0.95 em at 12 points, with its
    // line of 1 point, in the A4 box at the 10 % margin (59.53, 84.19).
    {.name = "tidy layout label size and tight box",
     .args = {"-p", "-t", "-i", "p.ps"},
     .in = "(A) a node\n",
     .files = {{"p.ps", "%%prolog\n"}},
     .out = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: corvinal\n%%Title: input file -\n"
            "%%BoundingBox: 59 84 91 109\n%%HiResBoundingBox: 59.42 84.09 90.27 108.09\n"
            "%%CreationDate: {*}\n\n\n%%prolog\n\n96 48 nodedist\n/makecurves false def\n"
            "/makearrows false def\n/tidylabelsize 12 def\n(A)  74.85 96.09 node\nshowpage\n"},
    {.name = "double dash makes an option the input name",
     .args = {"--", "-p"},
     .files = {{"-p", "plain\n"}},
     .out = "plain\n"},
};

// A type of its own, though it adds nothing to its base, keeps this suite apart from the other
// case tables: GoogleTest ties the test and its instantiation together by this type. The unnamed
// namespace keeps the name local to this file.
class OptionCases : public ::testing::TestWithParam<Case> {};
// One body serves runs that must succeed and runs that must fail, because the expected status,
// messages and files are all fields of the row. A refused option and a plain copy of the input
// thus take the same path, and the difference lies in `.status = 1` and the expected `.err`.
TEST_P(OptionCases, Run) { run_case(GetParam()); }
// `ValuesIn` takes the whole array, so a row added to the table runs with no further registration.
// The row's own text cannot serve as the test name as it stands: "no arguments copies standard
// input" holds spaces, which GoogleTest does not accept in a parameter name.
INSTANTIATE_TEST_SUITE_P(E2E, OptionCases, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace corvinal::testing
