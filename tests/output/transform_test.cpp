/*
 * Checks how compute_transform maps layout coordinates (x, level) to page coordinates. build turns
 * a Layout into Settings and a Graph and returns the Transform; matrix, bbox and point turn the
 * result into short texts that are compared with the expected strings. A table of cases covers
 * box, margin, scaling and rotation, and separate tests cover PostScript mode, rotate on its own
 * and the trace output.
 */
#include "output/transform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/capture.h"

namespace corvinal {
namespace {

/// "%g" of a value, with a negative zero shown as 0.
std::string g(float value) {
  char text[32];
  // Adding 0.0f turns -0 into +0 and leaves other values as they are, so expected texts need no
  // "-0".
  std::snprintf(text, sizeof text, "%g", double(value + 0.0f));
  return text;
}

std::string matrix(const Transform& t) {
  return g(t.m11) + " " + g(t.m12) + " " + g(t.m13) + " / " + g(t.m21) + " " + g(t.m22) + " " +
         g(t.m23);
}

std::string bbox(const Transform& t) {
  return g(t.x_min) + " " + g(t.y_min) + " " + g(t.x_max) + " " + g(t.y_max);
}

// With the matrix written as "m11 m12 m13 / m21 m22 m23", the page x is m11 * x + m12 * y + m13
// and the page y uses the second row in the same way. For "1 0 0 / 0 -6 12" the point (0, 1) lands
// on (0, 6).
std::string point(const Transform& t, int32_t x, int32_t y) {
  float px, py;
  transform_point(t, x, y, px, py);
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", double(px + 0.0f), double(py + 0.0f));
  return text;
}

// The inputs of one case. A row names only the fields it changes, so changing a default here
// changes the expected numbers of many rows.
struct Layout {
  int32_t rightmost_x = 6;
  int32_t max_level = 2;
  bool use_box = false;
  BoundingBox box{0, 0, 612, 792};
  int rotation = 0;
  bool flexible = false;
  int margin = 10;
};

Transform build(const Layout& setup, const Diagnostics& diagnostics = Diagnostics{}) {
  Settings settings;
  settings.rotation = setup.rotation;
  settings.flexible_scaling = setup.flexible;
  settings.margin_percent = setup.margin;
  // Whether a box_spec is set decides if the drawing is fitted; the size comes from setup.box,
  // which is passed in either case. Without it the scale stays at 1 per x unit and 6 per level.
  if (setup.use_box) settings.box_spec = "box";
  Graph graph;
  graph.rightmost_x = setup.rightmost_x;
  graph.max_level = setup.max_level;
  Transform t;
  compute_transform(settings, settings.postscript, graph, setup.box, t, diagnostics);
  return t;
}

struct TransformCase {
  const char* name;
  Layout setup;
  const char* matrix;
  const char* bbox;
  // Pairs of a layout point (x, level) and its page point as text. The list may be empty, and then
  // only matrix and extent are checked.
  std::vector<std::pair<std::pair<int32_t, int32_t>, const char*>> points;
};

// A drawing 6 units wide and 2 levels deep unless the row says otherwise.
const TransformCase kCases[] = {
    {"no_box",
     {},
     "1 0 0 / 0 -6 12",
     "0 0 6 12",
     {{{3, 0}, "(3, 12)"}, {{0, 1}, "(0, 6)"}, {{6, 1}, "(6, 6)"}, {{3, 2}, "(3, 0)"}}},
    {"box_with_margin",
     {.use_box = true},
     "52.8 0 61.2 / 0 -316.8 712.8",
     "61.2 79.2 378 712.8",
     {{{3, 0}, "(219.6, 712.8)"},
      {{0, 1}, "(61.2, 396)"},
      {{6, 1}, "(378, 396)"},
      {{3, 2}, "(219.6, 79.2)"}}},
    {"flexible_scaling",
     {.use_box = true, .flexible = true},
     "81.6 0 61.2 / 0 -316.8 712.8",
     "61.2 79.2 550.8 712.8",
     {{{3, 0}, "(306, 712.8)"}, {{3, 2}, "(306, 79.2)"}}},
    {"rotation_1",
     {.use_box = true, .rotation = 1},
     "0 244.8 61.2 / 40.8 0 79.2",
     "61.2 79.2 550.8 324",
     {{{3, 0}, "(61.2, 201.6)"}, {{3, 2}, "(550.8, 201.6)"}}},
    {"rotation_5_is_1",
     {.use_box = true, .rotation = 5},
     "0 244.8 61.2 / 40.8 0 79.2",
     "61.2 79.2 550.8 324",
     {}},
    {"rotation_4_is_none", {.rotation = 4}, "1 0 0 / 0 -6 12", "0 0 6 12", {{{3, 0}, "(3, 12)"}}},
    {"rotation_minus_4_only_mirrors",
     {.rotation = -4},
     "1 0 0 / 0 6 0",
     "0 0 6 12",
     {{{3, 0}, "(3, 0)"}, {{3, 2}, "(3, 12)"}}},
    {"rotation_minus_1_mirrors_then_turns",
     {.rotation = -1},
     "0 -6 12 / 1 0 0",
     "0 0 12 6",
     {{{0, 0}, "(12, 0)"}, {{6, 0}, "(12, 6)"}, {{0, 2}, "(0, 0)"}}},
    {"rotation_2_upside_down",
     {.rotation = 2},
     "-1 0 6 / 0 6 0",
     "0 0 6 12",
     {{{0, 0}, "(6, 0)"}, {{6, 2}, "(0, 12)"}}},
    {"margin_0_fills_the_limiting_axis",
     {.use_box = true, .margin = 0},
     "66 0 0 / 0 -396 792",
     "0 0 396 792",
     {{{0, 0}, "(0, 792)"}, {{6, 2}, "(396, 0)"}}},
    {"one_node_in_a_box_is_centred",
     {.rightmost_x = 0, .max_level = 0, .use_box = true, .box = {0, 0, 595.2756f, 841.8898f}},
     "79.3701 0 297.638 / 0 -476.22 322.299",
     "59.5276 84.189 535.748 560.409",
     {{{0, 0}, "(297.638, 322.299)"}}},
    {"one_node_without_a_box",
     {.rightmost_x = 0, .max_level = 0},
     "1 0 0 / 0 -6 0",
     "0 0 0 0",
     {{{0, 0}, "(0, 0)"}}},
};

class TransformCases : public ::testing::TestWithParam<TransformCase> {};

// Worked example, box_with_margin: 10 % off each side of 612 by 792 leaves 489.6 by 633.6. Six
// units across would allow a scale of 81.6, two levels of 6 units down allow 52.8, and the smaller
// one is used for both axes. A level is then 6 * 52.8 = 316.8 high. With flexible scaling x keeps
// its own 81.6.
TEST_P(TransformCases, MatrixExtentAndPoints) {
  const TransformCase& c = GetParam();
  Transform t = build(c.setup);
  EXPECT_EQ(matrix(t), c.matrix);
  EXPECT_EQ(bbox(t), c.bbox);
  for (const auto& [layout, page] : c.points)
    EXPECT_EQ(point(t, layout.first, layout.second), page)
        << "at " << layout.first << "," << layout.second;
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Transform, TransformCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Transform, PostScriptModeFitsIntoTheBoxWithoutABoxOption) {
  Settings settings;
  settings.postscript = true;
  Graph graph;
  graph.rightmost_x = 6;
  graph.max_level = 2;
  Transform t;
  compute_transform(settings, settings.postscript, graph, BoundingBox{0, 0, 612, 792}, t,
                    Diagnostics{});
  EXPECT_EQ(matrix(t), "52.8 0 61.2 / 0 -316.8 712.8");
}

TEST(Transform, QuarterTurnAndMirrorBuildingBlocks) {
  Transform t;
  // Only the upper corner is set; the expected results rest on a new Transform being the identity
  // with its lower corner at 0. One quarter turn sends (x, y) to (-y, x), so the extent 6 by 2
  // becomes -2 0 0 6.
  t.x_max = 6;
  t.y_max = 2;
  rotate(t, 1);
  EXPECT_EQ(matrix(t), "0 -1 0 / 1 0 0");
  EXPECT_EQ(bbox(t), "-2 0 0 6");

  Transform mirrored;
  mirrored.x_max = 6;
  mirrored.y_max = 2;
  // A negative count mirrors y, and four quarter turns cancel out, so -4 leaves the mirroring
  // alone.
  rotate(mirrored, -4);
  EXPECT_EQ(matrix(mirrored), "1 0 0 / 0 -1 0");
  EXPECT_EQ(bbox(mirrored), "0 -2 6 0");
}

TEST(Transform, TracesAtLevelThree) {
  Layout setup{.use_box = true, .rotation = 1};
  {
    // The same layout is built at level 2 and then at level 3, which shows that the trace starts
    // exactly at 3.
    testing::CapturedDiagnostics capture(2);
    build(setup, capture.diagnostics);
    EXPECT_EQ(capture.text(), "");
  }
  testing::CapturedDiagnostics capture(3);
  build(setup, capture.diagnostics);
  EXPECT_EQ(capture.text(),
            "Transformation matrix is:  0 244.8 61.2\n"
            "                           40.8 0 79.2\n"
            "Graph bbox after scaling is 61.2 79.2 550.8 324\n");
}

}  // namespace
}  // namespace corvinal
