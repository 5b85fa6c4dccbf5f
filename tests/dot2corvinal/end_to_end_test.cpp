// The dot2corvinal binary: its output read by corvinal and drawn by Ghostscript, and its
// command line and exit status.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "render/ghostscript.h"

namespace {

using corvinal::testing::quoted;
using corvinal::testing::run_command;

// Both binaries and the source directory come in as macros, which the build has to define as
// strings.
const std::string kConverter = DOT2CORVINAL_BINARY;
const std::string kSource = CORVINAL_SOURCE_DIR;
// corvinal's options for the drawing.
const std::string kCorvinalOptions = "-p -a -t";

TEST(Dot2corvinal, ExampleIsDrawnByCorvinalAndGhostscript) {
  // The other tests here run without Ghostscript; this one is skipped where it is missing.
  if (!corvinal::testing::have_ghostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  auto dir = corvinal::testing::scratch_dir("dot2corvinal_example");
  const std::string eps = (dir / "build.eps").string();
  // The converter's output goes straight into corvinal's standard input. The status of a pipeline
  // is that of its last command, so a failing converter shows up in the captured text or the node
  // count.
  auto drawn = run_command(kConverter + " " + quoted(kSource + "/examples/build.gv") + " | " +
                           CORVINAL_BINARY + " " + kCorvinalOptions + " -i " +
                           quoted(kSource + "/share/corvinal.ps") + " -o " + quoted(eps));
  ASSERT_EQ(drawn.status, 0) << drawn.output;
  EXPECT_EQ(drawn.output, "");
  // Every one of the 19 nodes of the example came through as a node line.
  auto nodes = run_command("grep -c ' node$' " + quoted(eps));
  EXPECT_EQ(nodes.output, "19\n");
  // The nullpage device runs the PostScript without producing an image; an error would show in the
  // status or the output.
  auto rendered =
      run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=nullpage " + quoted(eps));
  EXPECT_EQ(rendered.status, 0) << rendered.output;
  EXPECT_EQ(rendered.output, "");
}

TEST(Dot2corvinal, ReadsStandardInput) {
  auto result = run_command("printf 'digraph { a -> b }' | " + kConverter);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            "%!PS-Adobe-3.0 EPSF-3.0\n/ellipse (a) a node\n/ellipse (b) b node\na b edge\n");
}

TEST(Dot2corvinal, SyntaxErrorWritesNothingToTheOutput) {
  auto dir = corvinal::testing::scratch_dir("dot2corvinal_error");
  const std::string file = (dir / "bad.gv").string();
  std::ofstream(file) << "digraph {\n a -> b\n c -> \n}\n";
  // The braces keep the redirection with the converter, so just its standard output reaches the
  // capture.
  auto out = run_command("{ " + kConverter + " " + quoted(file) + " 2>/dev/null; }");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.output, "");
  // The order matters: standard error takes over the captured stream first, then standard output
  // is dropped. The other way round both would vanish.
  auto err = run_command("{ " + kConverter + " " + quoted(file) + " 2>&1 >/dev/null; }");
  EXPECT_EQ(err.output, "dot2corvinal: syntax error in line 4 near '}'\n");
}

TEST(Dot2corvinal, CommandLineErrors) {
  auto missing = run_command(kConverter + " /nonexistent/g.gv");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output,
            "dot2corvinal: cannot open /nonexistent/g.gv: No such file or directory\n");
  auto usage = run_command(kConverter + " -x");
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.output, "dot2corvinal: usage: dot2corvinal [file.gv]\n");
  // Two operands are refused with the usage line, not with a message about opening either file.
  auto two = run_command(kConverter + " a.gv b.gv");
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.output, "dot2corvinal: usage: dot2corvinal [file.gv]\n");
}

TEST(Dot2corvinal, FullOutputIsAnError) {
  // Writes to /dev/full fail as on a full disk, while the message still arrives through standard
  // error.
  auto result = run_command("printf 'digraph { a }' | { " + kConverter + " >/dev/full; }");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "dot2corvinal: cannot write the output\n");
}

}  // namespace
