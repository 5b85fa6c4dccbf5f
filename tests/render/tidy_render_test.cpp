// Every run of examples/runs.txt without -t, here under -t, in every rotation and a few
// boxes and margins: Ghostscript draws it without an error, and its bounding box device
// finds the drawing inside the written bounding box and close to it on every side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "render/ghostscript.h"

namespace corvinal::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = CORVINAL_SOURCE_DIR;

std::vector<ExampleRun> load_runs() {
  std::vector<ExampleRun> runs;
  for (const ExampleRun& example : example_runs()) {
    // The tidy runs of the list are the others with -t: each is made here once.
    const std::vector<std::string>& args = example.args;
    if (std::find(args.begin(), args.end(), "-t") != args.end()) continue;
    for (int r = -3; r <= 3; ++r) {
      ExampleRun run{example.name + "_r" + std::to_string(r), args};
      run.args.push_back("-t");
      run.args.push_back("-r" + std::to_string(r));
      runs.push_back(run);
    }
  }
  // Boxes, margins and scaling: the drawing is fitted into the box inside the margin.
  runs.push_back({"flowchart_f_m0_box", {"-p", "-a", "-t", "-f", "-m0", "-b300,200", "examples/flowchart.ps"}});
  runs.push_back({"long_c_m40", {"-p", "-a", "-c", "-t", "-m40", "-r1", "examples/long.ps"}});
  runs.push_back({"cycles_b_a6", {"-p", "-a", "-t", "-ba6l", "-m5", "examples/cycles.ps"}});
  // Loops, edges within a row, plain outlines and UTF-8 labels, in every rotation.
  for (int r = -3; r <= 3; ++r)
    runs.push_back({"mirror_r" + std::to_string(r),
                    {"-p", "-a", "-g@", "-t", "-r" + std::to_string(r), "tests/render/tidy_mirror.ps"}});
  runs.push_back({"mirror_c_f_m20", {"-p", "-a", "-c", "-g@", "-t", "-f", "-m20", "-r1",
                                     "tests/render/tidy_mirror.ps"}});
  return runs;
}

struct Box {
  double llx = 0, lly = 0, urx = 0, ury = 0;
};

bool read_box(const std::string& text, const char* key, Box& box) {
  size_t at = text.find(key);
  if (at == std::string::npos) return false;
  return std::sscanf(text.c_str() + at + std::string(key).size(), "%lf %lf %lf %lf", &box.llx,
                     &box.lly, &box.urx, &box.ury) == 4;
}

class TidyRender : public ::testing::TestWithParam<ExampleRun> {};

TEST_P(TidyRender, BoundingBoxEnclosesWhatGhostscriptDraws) {
  fs::path dir = scratch_dir("tidy_" + GetParam().name);
  std::string command = "cd " + quoted(kSource.string()) + " && " + quoted(CORVINAL_BINARY);
  for (const auto& arg : GetParam().args) {
    command += ' ';
    command += quoted(arg);
  }
  command += " -i share/corvinal.ps -o " + quoted((dir / "out.eps").string());
  CommandResult run = run_command(command);
  ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
  std::string eps = read_text(dir / "out.eps");
  Box box, hires;
  ASSERT_TRUE(read_box(eps, "\n%%BoundingBox:", box));
  ASSERT_TRUE(read_box(eps, "\n%%HiResBoundingBox:", hires));
  EXPECT_NE(eps.find("/makearrows true def\n/tidylabelsize "), std::string::npos);
  if (!have_ghostscript()) {
    fs::remove_all(dir);
    GTEST_SKIP() << "Ghostscript (gs) is not installed";
  }
  CommandResult measured = run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " +
                                       quoted((dir / "out.eps").string()));
  EXPECT_EQ(measured.status, 0) << measured.output;
  EXPECT_EQ(measured.output.find("Error"), std::string::npos) << measured.output;
  Box drawn;
  ASSERT_TRUE(read_box(measured.output, "%%HiResBoundingBox:", drawn)) << measured.output;
  // Inside the written box, up to the rounding of the rasterised edges ...
  const double hair = 0.05;
  EXPECT_GE(drawn.llx, hires.llx - hair);
  EXPECT_GE(drawn.lly, hires.lly - hair);
  EXPECT_LE(drawn.urx, hires.urx + hair);
  EXPECT_LE(drawn.ury, hires.ury + hair);
  EXPECT_GE(drawn.llx, box.llx);
  EXPECT_GE(drawn.lly, box.lly);
  EXPECT_LE(drawn.urx, box.urx);
  EXPECT_LE(drawn.ury, box.ury);
  // ... and no white space beyond a few points.  The white ground under an edge label,
  // which the device does not see, reaches up to 0.35 of the label size beyond its ink.
  const double few = 4;
  EXPECT_LE(drawn.llx - hires.llx, few);
  EXPECT_LE(drawn.lly - hires.lly, few);
  EXPECT_LE(hires.urx - drawn.urx, few);
  EXPECT_LE(hires.ury - drawn.ury, few);
  fs::remove_all(dir);
}

// The fit into a given box: the drawing Ghostscript finds starts at the corner inside
// the margin, stays within the room there, and fills it along one side (the labels stay
// below their largest size in all of these).
struct FitRun {
  std::string name;
  std::vector<std::string> args;
  Box room;  // the box inside the margin
};

class TidyFit : public ::testing::TestWithParam<FitRun> {};

TEST_P(TidyFit, DrawingFillsTheRoomInsideTheMargin) {
  if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  fs::path dir = scratch_dir("tidy_fit_" + GetParam().name);
  std::string command = "cd " + quoted(kSource.string()) + " && " + quoted(CORVINAL_BINARY);
  for (const auto& arg : GetParam().args) command += ' ' + quoted(arg);
  command += " -i share/corvinal.ps -o " + quoted((dir / "out.eps").string());
  CommandResult run = run_command(command);
  ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
  CommandResult measured = run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " +
                                       quoted((dir / "out.eps").string()));
  Box drawn;
  ASSERT_TRUE(read_box(measured.output, "%%HiResBoundingBox:", drawn)) << measured.output;
  const Box& room = GetParam().room;
  // The written places have four digits: a tenth of a point near the corner, and the
  // device rounds outward by a hair.
  const double near = 0.2;
  EXPECT_NEAR(drawn.llx, room.llx, near);
  EXPECT_NEAR(drawn.lly, room.lly, near);
  EXPECT_LE(drawn.urx, room.urx + near);
  EXPECT_LE(drawn.ury, room.ury + near);
  EXPECT_TRUE(drawn.urx >= room.urx - 2 * near || drawn.ury >= room.ury - 2 * near)
      << drawn.urx << " " << drawn.ury;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TidyFit,
    ::testing::Values(
        FitRun{"flowchart_m0", {"-p", "-a", "-t", "-m0", "-b300,200", "examples/flowchart.ps"}, {0, 0, 300, 200}},
        FitRun{"long_r1_m10", {"-p", "-a", "-c", "-t", "-r1", "-b150,400", "examples/long.ps"}, {15, 40, 135, 360}},
        FitRun{"cycles_m25", {"-p", "-a", "-t", "-r2", "-m25", "-b-100,-50,300,350", "examples/cycles.ps"}, {0, 50, 200, 250}},
        FitRun{"mirror_r3_m20", {"-p", "-a", "-g@", "-t", "-r3", "-m20", "-b400,300", "tests/render/tidy_mirror.ps"},
               {80, 60, 320, 240}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Examples, TidyRender, ::testing::ValuesIn(load_runs()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace corvinal::testing
