// Output cases run through the real binary: the finished body and failing writes.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace corvinal::testing {
namespace {

// Writes to `/dev/full` fail with no space left, which reaches the error path without filling a
// disk. In the PostScript case the 10 % margins leave 0.8 * 595.306 = 476.2 points of width, and
// this one scale serves both axes: (End) sits at the bottom margin, 84.19, and (Start) at 84.19 +
// 476.2 = 560.4, both at x = 595.306 / 2 = 297.7.
const Case kOutputCases[] = {
    {.name = "full disk as the output file",
     .args = {"-o/dev/full"},
     .in = "hello\n",
     .err = "corvinal: Write error on output file /dev/full\n",
     .status = 1},
    {.name = "full disk as standard output",
     .in = "hello\n",
     .err = "corvinal: Write error on output file -\n",
     .status = 1,
     .stdout_to = "/dev/full"},
    {.name = "two nodes and an edge in PostScript mode",
     .args = {"-p", "-iprolog.ps"},
     .in = "(Start) s node\n(End) e node\ns e edge\n",
     .files = {{"prolog.ps", "%%prolog\n/node { pop pop pop } def\n"}},
     .out = "%!PS-Adobe-3.0 EPSF-3.0\n"
            "%%Creator: corvinal\n"
            "%%Title: input file -\n"
            "%%BoundingBox: 0 0 595.306 841.89\n"
            "%%CreationDate: {*}\n"
            "\n"
            "\n"
            "%%prolog\n"
            "/node { pop pop pop } def\n"
            "\n"
            "476.2 476.2 nodedist\n"
            "/makecurves false def\n"
            "/makearrows false def\n"
            "(Start)  297.7 560.4 node\n"
            "(End)  297.7 84.19 node\n"
            "297.7 560.4 297.7 84.19 edge\n"
            "showpage\n"},
    {.name = "unlinked edge is written with the plain keyword",
     .in = "a node\n% 100%s done\na a -edge\n",
     .out = " 0 0 node\n% 100%s done\n0 0 0 0 edge\n"},
};

class OutputCases : public ::testing::TestWithParam<Case> {};
// A failing write needs no code of its own here: the row's status and message decide.
TEST_P(OutputCases, Run) { run_case(GetParam()); }
// Tests come out as `E2E/OutputCases.Run/...`, so a filter can pick one case.
INSTANTIATE_TEST_SUITE_P(E2E, OutputCases, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace corvinal::testing
