// The default prolog drawing hand-written bodies: where ink lands, and what it leaves on
// the operand stack.  Positions below are worked out from the prolog's sizes: with
// "144 144 nodedist" (or "130 144 nodedist") the font is 16 pt, lines are 1.33 pt wide, a dot has a radius of
// 4.5 pt and an arrowhead is 9.6 pt long and 6.7 pt wide.  The box of the label of
// twenty blanks around an X spans x 242 to 358 around its centre 300, its ink only
// x 295 to 305.

#include <gtest/gtest.h>

#include "render/ghostscript.h"

namespace corvinal::testing {
namespace {

struct Probe {
  double x, y;
  bool dark;
};

struct PrologCase {
  std::string name;
  std::string body;
  int stack_left;  ///< objects the body leaves on the operand stack
  std::vector<Probe> probes;
};

const char kBlankLabel[] = "(          X          )";

// The two nodes stand two row distances apart on one level of a picture turned by a
// quarter, so the edge between them joins two levels.
std::string dot_to_box(const std::string& definitions, int dot_x = 40) {
  return definitions + " " + std::to_string(dot_x) + " 50 node\n" + kBlankLabel +
         "  300 50 node\n " + std::to_string(dot_x) + " 50 300 50 edge\n";
}

const PrologCase kPrologCases[] = {
    {"LineStopsAtTheBoxOutline",
     dot_to_box("130 144 nodedist\n/makecurves false def\n/makearrows false def\n"),
     0,
     {{41, 50, true}, {140, 50, true}, {250, 50, false}, {236, 51.5, false}}},
    {"ArrowheadEndsAtTheOutline",
     dot_to_box("130 144 nodedist\n/makecurves false def\n/makearrows true def\n"),
     0,
     {{140, 50, true}, {236, 51.5, true}, {250, 50, false}}},
    // Without the definition lines: 9 pt font, the box spans x 267.5 to 332.5; the dot
    // stands four distances of 72 to the left.
    {"BodyWithoutDefinitionsStillDraws",
     dot_to_box("", 12),
     0,
     {{41, 50, true}, {140, 50, true}, {275, 50, false}}},
    // Through a route point at (200, 90): the curve passes 5 pt above the polyline.
    {"CurveThroughARoutePoint",
     "144 144 nodedist\n/makecurves true def\n/makearrows false def\n 40 50 200 90 360 50 edge\n",
     0,
     {{122.5, 75.5, true}, {122.5, 70.6, false}}},
    {"PolylineThroughARoutePoint",
     "144 144 nodedist\n/makecurves false def\n/makearrows false def\n 40 50 200 90 360 50 edge\n",
     0,
     {{122.5, 70.6, true}, {122.5, 75.5, false}}},
    // Between two dots the label "yes" stands above the middle of the line, which it
    // leaves uncovered; the other two nodes have an empty label and one with escapes.
    {"EdgeLabelLeavesItsLineVisible",
     "130 144 nodedist\n/makearrows false def\n 40 50 node\n 300 50 node\n() 100 80 node\n"
     "(a\\(b\\) \\\\ c)  300 80 node\n(yes) 40 50 300 50 edge\n",
     0,
     {{100, 50, true}, {157.5, 50, true}, {170, 50, true}, {230, 50, true}}},
    // An odd count leaves its deepest number alone.
    {"OddNumberCountLeavesTheExtraNumber",
     "130 144 nodedist\n 40 50 node\n 300 50 node\n7 40 50 300 50 edge\n",
     1,
     {{140, 50, true}}},
    // The edge back between the same two dots bows 25.6 pt below the first one.
    {"SecondEdgeBetweenTwoNodesBows",
     "130 144 nodedist\n 40 50 node\n 300 50 node\n 40 50 300 50 edge\n 300 50 40 50 edge\n",
     0,
     {{170, 50, true}, {170, 24.4, true}, {170, 37, false}}},
    // A loop on the side of a lone dot with as much room as the other, the right one:
    // it leaves the dot 22 degrees off the axis and reaches 0.75 x 25.6 pt out, to
    // x 223.4 at the dot's height.
    {"SelfLoopOnTheRight",
     "144 144 nodedist\n 200 50 node\n 200 50 200 50 edge\n",
     0,
     {{200, 50, true}, {223.2, 50, true}, {212, 50, false}, {177, 50, false}}},
};

void PrintTo(const PrologCase& c, std::ostream* os) { *os << c.name; }

class PrologDrawing : public ::testing::TestWithParam<PrologCase> {};

TEST_P(PrologDrawing, InkLandsWhereExpected) {
  if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const PrologCase& c = GetParam();
  auto dir = scratch_dir("prolog_" + c.name);
  std::string prolog = read_text(std::filesystem::path(CORVINAL_SOURCE_DIR) / "share/corvinal.ps");
  ASSERT_FALSE(prolog.empty());
  {
    std::ofstream eps(dir / "case.eps", std::ios::binary);
    eps << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 100\n\n"
        << prolog << "\n"
        << c.body << "(STACK ) print count =\nshowpage\n";
  }
  CommandResult gs;
  Raster picture = render_ppm(dir / "case.eps", 144, 0, 0, &gs);
  EXPECT_EQ(gs.status, 0) << gs.output;
  EXPECT_EQ(gs.output, "STACK " + std::to_string(c.stack_left) + "\n");
  ASSERT_EQ(picture.width, 800);
  ASSERT_EQ(picture.height, 200);
  for (const Probe& p : c.probes)
    EXPECT_EQ(picture.dark_at(p.x, p.y), p.dark) << "at " << p.x << " " << p.y;
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Bodies, PrologDrawing, ::testing::ValuesIn(kPrologCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvinal::testing
