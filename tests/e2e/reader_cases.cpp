// Body reading through the real binary: warnings, prolog sections, long lines, traces.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace corvinal::testing {
namespace {

using namespace std::string_literals;

const std::string kLongLine = std::string(5000, 'y') + "\n";

const Case kReaderCases[] = {
    {.name = "lines without names warn and come out unchanged",
     .in = "first\nnode\n  edge\nA edge\n",
     .out = "first\nnode\n  edge\nA edge\n",
     .err = "corvinal: Warning: Line 2: nodename not found! (skipped)\n"
            "corvinal: Warning: Line 3: edge-to name not found! (skipped)\n"
            "corvinal: Warning: Line 4: edge-from name not found! (skipped)\n"},
    {.name = "other keywords warn for their own lines",
     .args = {"-nbox", "-eto"},
     .in = "box\nnode\nx to\n",
     .out = "box\nnode\nx to\n",
     .err = "corvinal: Warning: Line 1: nodename not found! (skipped)\n"
            "corvinal: Warning: Line 3: edge-from name not found! (skipped)\n"},
    {.name = "prolog in the body comes out ahead of it and counts its lines",
     .in = "a\n%%BeginProlog\n/p {} def\n%%EndProlog\nnode\n",
     .out = "%%BeginProlog\n/p {} def\n%%EndProlog\na\nnode\n",
     .err = "corvinal: Warning: Line 5: nodename not found! (skipped)\n"},
    {.name = "prolog running to the end of the input",
     .in = "a\n%%BeginProlog\n/p {} def\n",
     .out = "%%BeginProlog\n/p {} def\na\n",
     .err = "corvinal: Warning: Unexpected end of file while inside Prolog!\n"},
    {.name = "a long line counts once per piece",
     .in = kLongLine + "node\n",
     .out = kLongLine + "node\n",
     .err = "corvinal: Warning: Line 3: nodename not found! (skipped)\n"},
    {.name = "every byte of a plain line comes out",
     .in = "a\0b \xff\x80\n\0\n"s,
     .out = "a\0b \xff\x80\n\0\n"s},
    {.name = "body traces at level 6",
     .args = {"-d6"},
     .in = "x\nnode",
     .out = "x\nnode",
     .err = "infile set to '-'\n"
            "copy_header: postscript = 0\n"
            "Header copied from infile to outfile: 0 lines\n"
            "read_data: line=x\n"
            "read_data: last word = x\n"
            "read_data: line=node"
            "read_data: last word = node"
            "corvinal: Warning: Line 2: nodename not found! (skipped)\n"
            "Transformation matrix is:  {*}\n"
            "                           {*}\n"
            "Graph bbox after scaling is {*}\n"
            "Amount of memory allocated: {*} kbyte.\n"
            "CPU time used: {*} seconds\n"},
    {.name = "body traces at level 5 leave out the lines",
     .args = {"-d5", "-o/dev/null"},
     .in = "x\n",
     .err = "infile set to '-'\n"
            "copy_header: postscript = 0\n"
            "Header copied from infile to outfile: 0 lines\n"
            "read_data: last word = x\n"
            "Transformation matrix is:  {*}\n"
            "                           {*}\n"
            "Graph bbox after scaling is {*}\n"
            "Amount of memory allocated: {*} kbyte.\n"
            "CPU time used: {*} seconds\n"},
};

class ReaderCases : public ::testing::TestWithParam<Case> {};
// A warning does not change the expected exit status, so no row of this table sets one.
TEST_P(ReaderCases, Run) { run_case(GetParam()); }
// The name from `case_name` marks the failing row; the numbers GoogleTest gives by default would
// shift when a row is inserted.
INSTANTIATE_TEST_SUITE_P(E2E, ReaderCases, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace corvinal::testing
