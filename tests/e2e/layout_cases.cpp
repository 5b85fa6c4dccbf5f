// Layout cases run through the real binary: grouping bodies that must end, and the traces
// of the placement passes.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace corvinal::testing {
namespace {

/// What the run writes at debug level 3 after the layout.
const std::string kTransformAndStatistics =
    "Transformation matrix is:  {*}\n"
    "                           {*}\n"
    "Graph bbox after scaling is {*}\n"
    "Amount of memory allocated: {*} kbyte.\n"
    "CPU time used: {*} seconds\n";

/// The five sweeps over rows 0 and 1 when every x stays 0; `first` and `second` are the
/// nodes of the two rows.
std::string sweeps_over_two_rows(const std::string& first, const std::string& second) {
  // The trace writes each node as its name, `=` and its x. Here the x is fixed at 0 and one name
  // is taken per row, so the helper does not fit a row with several nodes, such as `p:G=-3 q:G=3`.
  // The newline belongs to the string because the rows are joined below by plain concatenation.
  const std::string row0 = "Distrib_row: y=0: nodes moved to " + first + "=0\n";
  // `second` must be spelled just as the trace shows the name: the level 3 case passes "A" and
  // "T", which makes this line `Distrib_row: y=1: nodes moved to T=0`.
  const std::string row1 = "Distrib_row: y=1: nodes moved to " + second + "=0\n";
  // The second number of a sweep is the row where it stops, not a row it visits: `rows 0 to 2`
  // goes down through rows 0 and 1, while `rows 0 to -1` goes up and covers row 0 alone, so just
  // one row string follows it. The first two sweeps carry the weights 1 and 0, the other three 2
  // and 1. No `node X moved to x=0` lines appear here, as they do in the traces at levels 4 and 5,
  // so the text fits a level 3 trace.
  return "horizontal_assign: rows 0 to 2, weight 1 and 0\n" + row0 + row1 +
         "horizontal_assign: rows 0 to -1, weight 1 and 0\n" + row0 +
         "horizontal_assign: rows 1 to 2, weight 2 and 1\n" + row1 +
         "horizontal_assign: rows 0 to -1, weight 2 and 1\n" + row0 +
         "horizontal_assign: rows 1 to 2, weight 2 and 1\n" + row1;
}

// `{*}` stands where the text depends on the run, such as addresses and CPU time. `-o /dev/null`
// takes the document off standard output and leaves the trace to check. In the level 4 group
// trace, a move in the later sweeps weighs the row the sweep comes from by 2 and the row ahead by
// 1. In sweep 3, p:G gets (2*0 + 1*-3)/3 = -1 from R at 0 and W at -3. In sweep 4 it gets (2*-3 +
// 1*0)/3 = -2 and q:G gets 0; spread 6 apart around their mean of -1, they end at -4 and 2.
const Case kLayoutCases[] = {
    // Hierarchical names whose plain placement would repeat or break: each run ends and
    // writes every line.
    {.name = "only super-nodes left after the first pass",
     .args = {"-g."},
     .in = "y.b.c node\nc node\n",
     .out = " 0 0 node\n 12 0 node\n"},
    {.name = "single nested name", .args = {"-g."}, .in = "a.b.c node\n", .out = " 0 0 node\n"},
    {.name = "edge from a node that becomes its own group",
     .args = {"-g."},
     .in = "a z.a edge\n",
     .out = "0 0 0 0 edge\n"},
    {.name = "edge from a node that later becomes a group",
     .args = {"-g."},
     .in = "q c edge\np.q node\n",
     .out = "0 6 0 6 edge\n 6 6 node\n"},
    {.name = "group links turned around by an earlier pass",
     .args = {"-g."},
     .in = "z b.z edge\nq z edge\n",
     .out = "0 6 6 6 edge\n0 6 0 6 edge\n"},
    {.name = "group links turned around under a nested group",
     .args = {"-g."},
     .in = "z w.z edge\nb.c z edge\n",
     .out = "{*} edge\n{*} edge\n"},
    {.name = "super-node glued inside its own glue",
     .args = {"-g."},
     .in = "y.b.c a.b.c edge\ny.b.c x.c edge\n",
     .out = "0 6 6 6 edge\n0 6 0 0 edge\n"},

    // Traces of the placement passes.
    {.name = "pure cycle traced at level 5",
     .args = {"-d5", "-o", "/dev/null"},
     .in = "X Y edge\nY X edge\n",
     .err = "infile set to '-'\n"
            "copy_header: postscript = 0\n"
            "Header copied from infile to outfile: 0 lines\n"
            "read_data: last word = edge\n"
            "read_edge: edge from X to Y has adress {*}\n"
            "read_data: last word = edge\n"
            "read_edge: edge from Y to X has adress {*}\n"
            "node Y incount = 1\n"
            "node X incount = 1\n"
            "Start placement: leftbound = 0\n"
            "select_start_list: take nodes with incount==1\n"
            "node Y on startlist\n"
            "node X on startlist\n"
            "dfs_vplace:( node X move to y=0)\n"
            "dfs_vplace:( node Y move to y=1)\n"
            "dfs_vplace( node X, y=2): on path!\n"
            "reverse edge from Y to X\n"
            "horizontal_assign: rows 0 to 2, weight 1 and 0\n"
            "node X moved to x=0\n"
            "Distrib_row: y=0: nodes moved to X=0\n"
            "node Y moved to x=0\n"
            "Distrib_row: y=1: nodes moved to Y=0\n"
            "horizontal_assign: rows 0 to -1, weight 1 and 0\n"
            "node X moved to x=0\n"
            "Distrib_row: y=0: nodes moved to X=0\n"
            "horizontal_assign: rows 1 to 2, weight 2 and 1\n"
            "node Y moved to x=0\n"
            "Distrib_row: y=1: nodes moved to Y=0\n"
            "horizontal_assign: rows 0 to -1, weight 2 and 1\n"
            "node X moved to x=0\n"
            "Distrib_row: y=0: nodes moved to X=0\n"
            "horizontal_assign: rows 1 to 2, weight 2 and 1\n"
            "node Y moved to x=0\n"
            "Distrib_row: y=1: nodes moved to Y=0\n" +
            kTransformAndStatistics},
    {.name = "second pass traced at level 3",
     .args = {"-d3", "-o", "/dev/null"},
     .in = "A T edge\nX Y edge\nY X edge\nY T edge\n",
     .err = "infile set to '-'\n"
            "Start placement: leftbound = 0\n" +
            sweeps_over_two_rows("A", "T") +
            "Start placement: leftbound = 6\n"
            "reverse edge from Y to X\n"
            "horizontal_assign: rows 0 to 3, weight 1 and 0\n"
            "Distrib_row: y=0: nodes moved to X=0\n"
            "Distrib_row: y=1: nodes moved to Y=0\n"
            "Distrib_row: y=2: nodes moved to T=0\n"
            "horizontal_assign: rows 1 to -1, weight 1 and 0\n"
            "Distrib_row: y=1: nodes moved to Y=0\n"
            "Distrib_row: y=0: nodes moved to X=0\n"
            "horizontal_assign: rows 1 to 3, weight 2 and 1\n"
            "Distrib_row: y=1: nodes moved to Y=0\n"
            "Distrib_row: y=2: nodes moved to T=0\n"
            "horizontal_assign: rows 1 to -1, weight 2 and 1\n"
            "Distrib_row: y=1: nodes moved to Y=0\n"
            "Distrib_row: y=0: nodes moved to X=0\n"
            "horizontal_assign: rows 2 to 3, weight 2 and 1\n"
            "Distrib_row: y=2: nodes moved to T=0\n" +
            kTransformAndStatistics},
    // The traced replay reaches a node that the walk straight to the levels never numbers
    // (a.b.c's group is the node b.c): the output stays that of the untraced run.  The
    // traces go to the closed standard error, which the run opens on /dev/null.
    {.name = "traced walk reaches a node the straight walk leaves out",
     .args = {"-d4", "-g."},
     .in = "b.c node\nxdge\nq a.b.c edge\n",
     .out = " 0 0 node\nxdge\n0 6 0 0 edge\n",
     .closed = "2"},
    {.name = "group below the top traced at level 4",
     .args = {"-d4", "-g:", "-o", "/dev/null"},
     .in = "R p:G edge\nR q:G edge\np:G W edge\n",
     .err = "infile set to '-'\n"
            "copy_header: postscript = 0\n"
            "Header copied from infile to outfile: 0 lines\n"
            "get_node: Linked 'G' to 'p:G'\n"
            "read_edge: edge from R to p:G has adress {*}\n"
            "get_node: Linked 'G' to 'q:G'\n"
            "read_edge: edge from R to q:G has adress {*}\n"
            "read_edge: edge from p:G to W has adress {*}\n"
            "node W incount = 1\n"
            "node q:G incount = 1\n"
            "node G incount = 32767\n"
            "node p:G incount = 1\n"
            "node R incount = 0\n"
            "Start placement: leftbound = 0\n"
            "select_start_list: take nodes with incount==0\n"
            "dfs_vplace:( node R move to y=0)\n"
            "dfs_vplace:( node q:G move to y=1)\n"
            "dfs_vplace:( node W move to y=2)\n"
            // Sweep 1: the row of the group is spread around the x of R.
            "horizontal_assign: rows 0 to 3, weight 1 and 0\n"
            "node R moved to x=0\n"
            "Distrib_row: y=0: nodes moved to R=0\n"
            "node p:G moved to x=0\n"
            "node q:G moved to x=0\n"
            "Distrib_row: y=1: nodes moved to p:G=-3 q:G=3\n"
            "node W moved to x=-3\n"
            "Distrib_row: y=2: nodes moved to W=-3\n"
            // Sweep 2 pulls toward the children.
            "horizontal_assign: rows 1 to -1, weight 1 and 0\n"
            "node p:G moved to x=-3\n"
            "node q:G moved to x=3\n"
            "Distrib_row: y=1: nodes moved to p:G=-3 q:G=3\n"
            "node R moved to x=0\n"
            "Distrib_row: y=0: nodes moved to R=0\n"
            "horizontal_assign: rows 1 to 3, weight 2 and 1\n"
            "node p:G moved to x=-1\n"
            "node q:G moved to x=0\n"
            "Distrib_row: y=1: nodes moved to p:G=-3 q:G=3\n"
            "node W moved to x=-3\n"
            "Distrib_row: y=2: nodes moved to W=-3\n"
            "horizontal_assign: rows 1 to -1, weight 2 and 1\n"
            "node p:G moved to x=-2\n"
            "node q:G moved to x=0\n"
            "Distrib_row: y=1: nodes moved to p:G=-4 q:G=2\n"
            "node R moved to x=-1\n"
            "Distrib_row: y=0: nodes moved to R=-1\n"
            "horizontal_assign: rows 2 to 3, weight 2 and 1\n"
            "node W moved to x=-4\n"
            "Distrib_row: y=2: nodes moved to W=-4\n" +
            kTransformAndStatistics},
};

// The fixture holds no state: it ties a `Case` to a test, and the rows of the table above are the
// only input. A new layout case is therefore a new row, with no new test code.
class LayoutCases : public ::testing::TestWithParam<Case> {};
// Each row runs as a test of its own, so a failing case is reported by itself and the rows after
// it still run. What a row leaves out keeps the default of its `Case` field, and `run_case` gets
// the row as it stands.
TEST_P(LayoutCases, Run) { run_case(GetParam()); }
// GoogleTest wants parameter names that are unique in the suite and made of letters, digits and
// underscores. `case_name` builds the last part of `E2E/LayoutCases.Run/...` from the case, so two
// rows must not end up with the same one. Without the lambda the tests would be numbered by
// position, and a row put in the middle would rename the ones after it.
INSTANTIATE_TEST_SUITE_P(E2E, LayoutCases, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace corvinal::testing
