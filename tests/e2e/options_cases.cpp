// Command-line cases run through the real binary.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace corvinal::testing {
namespace {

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
    "-v\t\tBe verbose, same as `-d1'\n"
    "-y\t\tMerge the origin of edges crossing multiple levels\n"
    "\t\tThis implies `-z'\n"
    "-z\t\tRout edges which cross vertical levels between nodes\n";

const Case kOptionCases[] = {
    {.name = "no arguments copies standard input",
     .in = "hello\n",
     .out = "hello\n"},
    {.name = "unknown letter shows usage",
     .args = {"-x"},
     .err = "corvinal: unrecognized option `-x'\n" + kUsage,
     .status = 1},
};

class OptionCases : public ::testing::TestWithParam<Case> {};
TEST_P(OptionCases, Run) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(E2E, OptionCases, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace corvinal::testing
