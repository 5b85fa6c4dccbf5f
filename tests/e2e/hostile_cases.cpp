// Hostile input through the real binary: huge lines and lists, odd bytes, long names,
// unreadable inputs, a full disk and out-of-range numbers.  Each run ends with its
// ordinary result or with a clear message and status 1, never a crash, a hang or a
// silently shortened output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/e2e.h"

namespace corvinal::testing {
namespace {

std::string repeat(const std::string& text, size_t times) {
  std::string result;
  result.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) result += text;
  return result;
}

/// A piece of exactly 4095 bytes that declares node A: the input reader cuts a longer
/// line into such pieces, and each piece is a line of its own.
const std::string kNodePiece = std::string(4088, 'p') + " A node";

const std::string kName4086(4086, 'N');
const std::string kName4095(4095, 'x');

const std::string kEpsfHeader =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%Creator: corvinal\n"
    "%%Title: input file -\n"
    "%%BoundingBox: 0 0 595.306 841.89\n"
    "%%CreationDate: {*}\n"
    "\n"
    "\n";

/// A group's node that is also the start of an input edge, nested groups and a cycle.
const std::string kLoopingGlue =
    "a..b node\na.b.c.d node\nb c edge\ne c edge\nc d edge\nd e edge\na d edge\n";
const std::string kLoopingGlueOut =
    " 12 18 node\n 6 18 node\n31 18 22 12 edge\n18 18 22 12 edge\n22 18 4 18 edge\n"
    "4 18 18 18 edge\n0 18 4 18 edge\n";
const std::string kLoopingChainOut =
    "6 24 8 24 edge\n12 6 30 18 edge\n0 24 0 18 edge\n30 24 30 18 edge\n34 18 8 24 edge\n"
    "8 24 28 12 edge\n28 12 12 6 edge\n";

// One node alone lands at the origin without a box; with the A4 box it lands at the
// middle of a square of 6 * 79.374 points inside the margin.
const Case kHostileCases[] = {
    {.name = "plain line of three megabytes comes back whole",
     .in = std::string(3000000, 'x') + "\n",
     .out = std::string(3000000, 'x') + "\n"},
    {.name = "every 4095 byte piece of a long line is read as a line of its own",
     .in = repeat(kNodePiece, 512) + "\n",
     .out = repeat(std::string(4088, 'p') + "  0 0 node\n", 512) + "\n"},
    {.name = "NUL bytes stay in kept text",
     .in = std::string("ab\0cd\nx\0y A node\n", 17),
     .out = std::string("ab\0cd\nx\0y  0 0 node\n", 20)},
    {.name = "bytes from 0x80 up are name bytes and may follow the keyword",
     .in = "\xe9 node\n\xc3 node\xff\n\xe9 \xc3 edge\n",
     .out = " 0 6 node\n 0 0 node\n0 6 0 0 edge\n"},
    {.name = "group character 255 keeps two members on one level",
     .args = {"-g255"},
     .in = "a\xffK b edge\nb c\xffK edge\n",
     .out = "6 6 9 0 edge\n9 0 12 6 edge\n"},
    {.name = "a million parallel edges between two nodes",
     .in = repeat("a b edge\n", 1000000),
     .out = repeat("0 6 0 0 edge\n", 1000000)},
    {.name = "a million edges into one node all reversed",
     .in = "s a edge\na c edge\n" + repeat("c a edge\n", 1000000),
     .out = "0 12 0 6 edge\n0 6 0 0 edge\n" + repeat("0 0 0 6 edge\n", 1000000)},
    // The reversed edges stand behind half a million newer edges in the in-list of a.
    {.name = "a million edges on one node reversed from deep in its in list",
     .in = "s a edge\na c edge\n" + repeat("c a edge\n", 500000) + repeat("s a edge\n", 500000),
     .out = "0 12 0 6 edge\n0 6 0 0 edge\n" + repeat("0 0 0 6 edge\n", 500000) +
            repeat("0 12 0 6 edge\n", 500000)},
    {.name = "name of 4095 bytes fills a whole piece and leaves the keyword alone",
     .in = kName4095 + " node\n",
     .out = kName4095 + " node\n",
     .err = "corvinal: Warning: Line 2: nodename not found! (skipped)\n"},
    {.name = "name of 4086 bytes in a node line and in an edge line",
     .in = kName4086 + " node\nx " + kName4086 + " edge\n",
     .out = " 0 0 node\n0 6 0 0 edge\n"},
    {.name = "name with 4000 group characters nests 4000 groups",
     .args = {"-g."},
     .in = std::string(4000, '.') + "z node\n",
     .out = " 0 0 node\n"},
    {.name = "unterminated prolog in the body is copied to the end",
     .in = "a node\n%%BeginProlog\n/x 1 def\n",
     .out = "%%BeginProlog\n/x 1 def\n 0 0 node\n",
     .err = "corvinal: Warning: Unexpected end of file while inside Prolog!\n"},
    {.name = "unterminated prolog from the first line takes the rest of the input",
     .in = "%%BeginProlog\n/x 1 def\na node\n",
     .out = kEpsfHeader +
            "%%BeginProlog\n/x 1 def\na node\n"
            "476.2 476.2 nodedist\n/makecurves false def\n/makearrows false def\nshowpage\n",
     .err = "corvinal: Warning: Unexpected end of file while inside Prolog!\n"},
    // An output file that is the include file would be emptied before the copy, and the
    // copy would then read what it writes; nothing is written, the file stays.
    {.name = "output file that is the include file",
     .args = {"-p", "-i", "out.ps", "-o", "out.ps", "in.ps"},
     .files = {{"out.ps", "%!PS prolog\n"}, {"in.ps", "a node\n"}},
     .err = "corvinal: Output file 'out.ps' is the include file!\n",
     .status = 1,
     .out_files = {{"out.ps", "%!PS prolog\n"}}},
    {.name = "output file that is the include file by another path",
     .args = {"-p", "-i", "./sub/../out.ps", "-o", "{TMP}/out.ps", "in.ps"},
     .files = {{"out.ps", "%!PS prolog\n"}, {"in.ps", "a node\n"}, {"sub/keep", ""}},
     .err = "corvinal: Output file '{TMP}/out.ps' is the include file!\n",
     .status = 1,
     .out_files = {{"out.ps", "%!PS prolog\n"}}},
    {.name = "output file that is the include file found by the default search",
     .args = {"-p", "in.ps", "-o", "corvinal.ps"},
     .files = {{"corvinal.ps", "%!PS prolog\n"}, {"in.ps", "a node\n"}},
     .err = "corvinal: Output file 'corvinal.ps' is the include file!\n",
     .status = 1,
     .out_files = {{"corvinal.ps", "%!PS prolog\n"}}},
    // The new output stands first on the search path: the include search would find the
    // file being written rather than the one in HOME's lib, which stays as it was.
    {.name = "new output file that the include search finds first",
     .args = {"-p", "in.ps", "-o", "corvinal.ps"},
     .files = {{"lib/corvinal.ps", "%!PS prolog\n"}, {"in.ps", "a node\n"}},
     .err = "corvinal: Output file 'corvinal.ps' is the include file!\n",
     .status = 1,
     .out_files = {{"lib/corvinal.ps", "%!PS prolog\n"}}},
    {.name = "output file of the same name as an include file found elsewhere",
     .args = {"-i", "p.ps", "-o", "../p.ps", "../in.ps"},
     .files = {{"lib/p.ps", "/p 1 def\n"}, {"in.ps", "a node\n"}},
     .out_files = {{"p.ps", "/p 1 def\n\n 0 0 node\n"}},
     .cwd = "work",
     .home = "."},
    // A control byte in a name would end its header comment and start a line of the
    // document; each one is written as "?".
    {.name = "input name with newlines in the title comment",
     .args = {"-p", "-i", "p.ps", "evil\n%%EndComments\n(pwned) print\n%"},
     .files = {{"p.ps", "%!PS\n"}, {"evil\n%%EndComments\n(pwned) print\n%", "a node\n"}},
     .out = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: corvinal\n"
            "%%Title: input file evil?%%EndComments?(pwned) print?%\n"
            "%%BoundingBox: 0 0 595.306 841.89\n%%CreationDate: {*}\n\n\n%!PS\n\n"
            "476.2 476.2 nodedist\n/makecurves false def\n/makearrows false def\n"
            " 297.7 322.3 node\nshowpage\n"},
    {.name = "program name with control bytes in the creator comment",
     .args = {"-p", "-i", "p.ps"},
     .in = "hello\n",
     .files = {{"p.ps", "%!PS\n"}},
     .out = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: cv?(x) print??\xe9\n"
            "%%Title: input file -\n"
            "%%BoundingBox: 0 0 595.306 841.89\n%%CreationDate: {*}\n\n\n%!PS\n\n"
            "476.2 476.2 nodedist\n/makecurves false def\n/makearrows false def\n"
            "hello\nshowpage\n",
     .program = "cv\r(x) print\t\x7f\xe9"},
    {.name = "missing input",
     .args = {"missing.txt"},
     .err = "corvinal: Cannot open inputfile 'missing.txt'!\n",
     .status = 1},
    {.name = "directory as input",
     .args = {"sub"},
     .files = {{"sub/keep", ""}},
     .err = "corvinal: Cannot read inputfile 'sub'!\n",
     .status = 1},
    {.name = "standard output on a full device",
     .in = "a node\n",
     .err = "corvinal: Write error on output file -\n",
     .status = 1,
     .stdout_to = "/dev/full"},
    {.name = "output file on a full device",
     .args = {"-o", "/dev/full"},
     .in = repeat("a b edge\n", 100000),
     .err = "corvinal: Write error on output file /dev/full\n",
     .status = 1},
    // A closed descriptor gets /dev/null, so the output file never takes its number:
    // with descriptor 2 closed, the traces of -d2 would otherwise stand in the document.
    {.name = "closed standard error keeps diagnostics out of the output file",
     .args = {"-p", "-d2", "-i", "p.ps", "-o", "out.eps", "in.ps"},
     .files = {{"p.ps", "%!PS\n"}, {"in.ps", "a node\n"}},
     .out_files = {{"out.eps",
                    "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: corvinal\n%%Title: input file in.ps\n"
                    "%%BoundingBox: 0 0 595.306 841.89\n%%CreationDate: {*}\n\n\n%!PS\n\n"
                    "476.2 476.2 nodedist\n/makecurves false def\n/makearrows false def\n"
                    " 297.7 322.3 node\nshowpage\n"}},
     .closed = "2"},
    {.name = "closed standard input reads as an empty input",
     .closed = "0"},
    {.name = "closed standard output is a write error",
     .in = "a node\n",
     .err = "corvinal: Write error on output file -\n",
     .status = 1,
     .closed = "1"},
    {.name = "all standard descriptors closed",
     .args = {"-o", "out.txt"},
     .out_files = {{"out.txt", ""}},
     .closed = "012"},
    {.name = "debug level beyond 32 bits",
     .args = {"-d4294967297"},
     .err = "corvinal: Illegal debug level 2147483647! (use 0-9)\n",
     .status = 1},
    {.name = "margin beyond 32 bits",
     .args = {"-m4294967306"},
     .err = "corvinal: Free margin along all sides of 2147483647% is impossible!\n",
     .status = 1},
    {.name = "negative margin beyond 32 bits",
     .args = {"-m-4294967286"},
     .err = "corvinal: Free margin along all sides of -2147483648% is impossible!\n",
     .status = 1},
    {.name = "rotation beyond 32 bits turns three quarters",
     .args = {"-r4294967297"},
     .in = "a b edge\n",
     .out = "6 0 0 0 edge\n",
     .err = "corvinal: Warning: Requested rotation is along 2147483647 * 90 degrees?\n"},
    {.name = "negative rotation beyond 32 bits only mirrors",
     .args = {"-r-99999999999"},
     .in = "a b edge\n",
     .out = "0 0 0 6 edge\n",
     .err = "corvinal: Warning: Requested rotation is along -2147483648 * 90 degrees?\n"},
    {.name = "empty box spec",
     .args = {"-b", ""},
     .in = "a node\n",
     .err = "corvinal: Illegal box spec ''!\n",
     .status = 1},
    // "%f" reads "inf", "nan" and numbers beyond single precision; none of them is a box.
    {.name = "box corner beyond single precision",
     .args = {"-b1e39,1e39"},
     .in = "a node\n",
     .err = "corvinal: Illegal box spec '1e39 1e39'!\n",
     .status = 1},
    {.name = "box corner that is not a number",
     .args = {"-p", "-b", "nan,1,2,3", "-i", "p.ps"},
     .in = "a node\n",
     .files = {{"p.ps", "%!PS\n"}},
     .err = "corvinal: Illegal box spec 'nan 1 2 3'!\n",
     .status = 1},
    {.name = "box of zero size puts everything on its corner",
     .args = {"-b1,1,1,1,1,1"},
     .in = "a node\n",
     .out = " 1 1 node\n"},
    {.name = "box corner with a sign is taken for a media name",
     .args = {"-b0,0,-5,5"},
     .in = "a node\n",
     .err = "corvinal: Don't know what `-5 5' media is!\n",
     .status = 1},
    {.name = "landscape mark as the fourth character after a blank",
     .args = {"-ba4 l"},
     .in = "a node\n",
     .out = " 322.3 297.7 node\n"},
    // A second pass reaches the route node of "c d edge" (on level 2, in the in-list of
    // c's segment) through the glue of b's group, which "b c edge" joins c to.  It glues
    // the route node to level 0 as a member of the super-node d, turns its segment from c
    // around and takes "c d edge" off its in-list when d rests: the route node's in-list is
    // empty, so the chain begins at it.  c.d, left on the start list by its reversed group
    // link, is placed as a start node.  Levels 0 to 3 of the first pass print as 18 to 0;
    // the second pass stands from x 18 on, and d keeps its first-pass x 4 on level 0.
    {.name = "route chain whose segment a later glue turned around ends",
     .args = {"-z", "-g."},
     .in = kLoopingGlue,
     .out = kLoopingGlueOut},
    {.name = "route chain whose segment a later glue turned around ends with merged origins",
     .args = {"-y", "-g."},
     .in = kLoopingGlue,
     .out = kLoopingGlueOut},
    // b c edge is reversed and split twice on the way up from b (level 4) to c (level 1).
    // In the second pass the glue of a's group and then a itself walk b (a b edge) and
    // both route nodes down to levels 1 to 3; the glue of c's group then glues the upper
    // route node to level 0, so the segment into it is turned around, and c at rest takes
    // b c edge off its in-list: the chain begins at that route node.
    {.name = "route chain of two whose upper segment a later pass turned around ends",
     .args = {"-z", "-g."},
     .in = "n..a c edge\ne b edge\nn..c x edge\na b edge\nb c edge\nc d edge\nd e edge\n",
     .out = kLoopingChainOut},
    {.name = "route chain of two whose upper segment a later pass turned around ends with -y",
     .args = {"-y", "-g."},
     .in = "n..a c edge\ne b edge\nn..c x edge\na b edge\nb c edge\nc d edge\nd e edge\n",
     .out = kLoopingChainOut},
    // Under 30 MB the memory runs out while the body is read, in the accounted wrappers
    // or in a container of the library; either way the same message and status.
    {.name = "memory running out ends the run with the allocation message",
     .in = repeat("a b edge\n", 500000),
     .err = "corvinal: Memory allocation error! (current amount is {*} kbyte)\n",
     .status = 1,
     .memory_limit_kbyte = 20000},
    {.name = "box spec of 100 kbyte keeps its first four fields",
     .args = {"-b" + repeat("5,", 50000)},
     .in = "a node\n",
     .out = " 5 5 node\n"},
};

class HostileCases : public ::testing::TestWithParam<Case> {};
TEST_P(HostileCases, Run) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(E2E, HostileCases, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return case_name(info.param); });

// The permission bits do not stop root from reading, so the case only runs for others.
TEST(HostileInput, UnreadableInput) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("corvinal_unreadable_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "locked.txt";
  std::ofstream(file) << "a node\n";
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  run_case({.name = "unreadable input",
            .args = {file.string()},
            .err = "corvinal: Cannot open inputfile '" + file.string() + "'!\n",
            .status = 1});
  fs::remove_all(dir);
}

TEST(HostileInput, IncludeFileReachedThroughALinkOrAsStandardOutput) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("corvinal_include_link_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path prolog = dir / "prolog.ps";
  const fs::path link = dir / "link.ps";
  std::ofstream(prolog) << "%!PS prolog\n";
  fs::create_symlink(prolog, link);
  run_case({.name = "output file that is a link to the include file",
            .args = {"-p", "-i", prolog.string(), "-o", link.string()},
            .in = "a node\n",
            .err = "corvinal: Output file '" + link.string() + "' is the include file!\n",
            .status = 1});
  std::ifstream kept(prolog);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "%!PS prolog\n");
  // Standard output sent to the include file (as a shell's ">" does, which empties it
  // first): the copy would read what it writes.
  run_case({.name = "standard output that is the include file",
            .args = {"-p", "-i", prolog.string()},
            .in = "a node\n",
            .err = "corvinal: Output file '-' is the include file!\n",
            .status = 1,
            .stdout_to = prolog.string()});
  fs::remove_all(dir);
}

// An include file that is there but does not open is named as unreadable, not as missing.
TEST(HostileInput, IncludeFileThatCannotBeRead) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("corvinal_include_unread_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A link to itself is there for every user, root included, and never opens.
  const fs::path loop = dir / "loop.ps";
  fs::create_symlink(loop, loop);
  run_case({.name = "include file that is a link to itself",
            .args = {"-i", loop.string()},
            .in = "a node\n",
            .err = "corvinal: Cannot read prolog file '" + loop.string() + "'!\n",
            .status = 1});
  if (geteuid() != 0) {
    const fs::path locked = dir / "locked.ps";
    std::ofstream(locked) << "%!PS\n";
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    run_case({.name = "include file without read permission",
              .args = {"-i", locked.string()},
              .in = "a node\n",
              .err = "corvinal: Cannot read prolog file '" + locked.string() + "'!\n",
              .status = 1});
  }
  fs::remove_all(dir);
}

/// Runs the binary on `input` under an address space limit and returns the number that
/// follows `label` in what it wrote to standard error, or -1 when there is none.
long kbyte_figure(const std::vector<std::string>& args, const std::string& input,
                  long limit_kbyte, const std::string& label) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("corvinal_figures_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in") << input;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open((dir / "in").c_str(), O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    rlim_t bytes = static_cast<rlim_t>(limit_kbyte) * 1024;
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    std::vector<std::string> all{"corvinal"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(CORVINAL_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream err_file(dir / "err");
  std::stringstream err;
  err << err_file.rdbuf();
  fs::remove_all(dir);
  EXPECT_TRUE(WIFEXITED(status)) << err.str();
  size_t at = err.str().find(label);
  if (at == std::string::npos) return -1;
  return std::stol(err.str().substr(at + label.size()));
}

// The amounts are what the run holds: some kbyte, never more than the process may map.
TEST(MemoryFigures, AmountsLieWithinTheAddressSpaceOfTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "no address space limit under AddressSanitizer";
#endif
  // A megabyte of text, kept whole in the string pool.
  std::string input;
  for (int i = 0; i < 50000; ++i) {
    input += 'n';
    input += std::to_string(i);
    input += " m";
    input += std::to_string(i % 97);
    input += " edge\n";
  }
  input.resize(1 << 20, '\n');
  long used = kbyte_figure({"-v"}, input, 400000, "Amount of memory allocated: ");
  EXPECT_GE(used, 1024);
  EXPECT_LT(used, 400000);
  long held = kbyte_figure({}, repeat("a b edge\n", 500000), 20000, "current amount is ");
  EXPECT_GT(held, 0);
  EXPECT_LT(held, 20000);
}

}  // namespace
}  // namespace corvinal::testing
