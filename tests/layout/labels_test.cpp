// The label and outline that a node line gives the tidy layout.
#include "layout/tidy/labels.h"

#include <gtest/gtest.h>

namespace corvinal::tidy {
namespace {

struct LabelCase {
  const char* kept;
  bool has_label;
  std::vector<std::string> lines;
  std::string shape;
};

TEST(Labels, NodeTextAsTheNodeProcedureTakesIt) {
  const LabelCase cases[] = {
      {"(Read a line) ", true, {"Read a line"}, ""},
      {"/round (Start) ", true, {"Start"}, "round"},
      {"(Start) /diamond ", true, {"Start"}, "diamond"},
      {"(Lay out\\nthe graph) ", true, {"Lay out", "the graph"}, ""},
      {"(a\\(b\\)\\\\\\101 (c)) ", true, {"a(b)\\A (c)"}, ""},
      {"(one\\012two) ", true, {"one", "two"}, ""},
      {"/circle ", false, {}, "circle"},
      {"(x) 12 ", false, {}, ""},
      {"", false, {}, ""},
      {"(x) % (y) ", true, {"x"}, ""},
  };
  for (const LabelCase& c : cases) {
    NodeText text = parse_node_text(c.kept);
    EXPECT_EQ(text.has_label, c.has_label) << c.kept;
    EXPECT_EQ(text.lines, c.lines) << c.kept;
    EXPECT_EQ(text.shape_name, c.shape) << c.kept;
  }
}

TEST(Labels, OutlineFromHelveticaWidths) {
  // "Store it": S t o r e, blank, i t = 667 278 556 333 556 278 222 278 thousandths.
  EXPECT_DOUBLE_EQ(helvetica_width("Store it"), 3.168);
  Outline box = node_outline_of("(Store it) ", "box");
  EXPECT_EQ(box.shape, Shape::box);
  EXPECT_DOUBLE_EQ(box.ha, 3.168 / 2 + 0.5);
  EXPECT_DOUBLE_EQ(box.hb, 1.2 / 2 + 0.35);
  // A short label: the box keeps 1.3 times its half height.
  Outline narrow = node_outline_of("(i) ", "box");
  EXPECT_DOUBLE_EQ(narrow.ha, 1.3 * 0.95);
  // The body's /nodeshape applies where the line names none.
  EXPECT_EQ(node_outline_of("(Store it) ", "ellipse").shape, Shape::ellipse);
  EXPECT_EQ(nodeshape_setting("/nodeshape /ellipse def\n"), "ellipse");
  EXPECT_EQ(node_outline_of("", "box").shape, Shape::dot);
}

TEST(Labels, Utf8LabelMeasuresAsItsLatin1Glyphs) {
  // "Café" in UTF-8 is C a f, then C3 A9: one e acute, 556 thousandths like e.
  EXPECT_EQ(latin1_text("Caf\xC3\xA9"), "Caf\xE9");
  EXPECT_DOUBLE_EQ(helvetica_width("Caf\xC3\xA9"), helvetica_width("Caf\xE9"));
  EXPECT_DOUBLE_EQ(helvetica_width("Caf\xC3\xA9"), (722 + 556 + 278 + 556) / 1000.0);
  // Outside Latin-1 (a euro sign, an emoji) and the C1 controls: one "?" each.
  EXPECT_EQ(latin1_text("\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\x85"), "???");
  // A byte that starts no valid sequence is Latin-1 as it stands: a lone C3, an
  // overlong C0 AF, a surrogate ED A0 80, a sequence cut short at the end.
  EXPECT_EQ(latin1_text("\xC3x\xC0\xAF\xED\xA0\x80\xE2\x82"),
            "\xC3x\xC0\xAF\xED\xA0\x80\xE2\x82");
  // The outline is measured from the decoded label.
  EXPECT_DOUBLE_EQ(node_outline_of("(na\xC3\xAFve caf\xC3\xA9) ", "box").ha,
                   node_outline_of("(na\xEFve caf\xE9) ", "box").ha);
}

TEST(Labels, OutlineStraightFromTheKeptText) {
  struct Case {
    const char* kept;
    const char* default_shape;
    Shape shape;
    double ha, hb;
  };
  // Widths in thousandths: "the graph" 4225 (wider than "Lay out", 3280), "caf" and an e
  // acute from octal escapes of its UTF-8 bytes 1890, "abc" 1612, "a" 556.
  const Case cases[] = {
      {"(Store it) ", "box", Shape::box, 3.168 / 2 + 0.5, 0.95},
      {"(Lay out\\nthe graph) ", "box", Shape::box, 4.225 / 2 + 0.5, 2.4 / 2 + 0.35},
      {"(caf\\303\\251) ", "box", Shape::box, 1.89 / 2 + 0.5, 0.95},
      {"(abc", "box", Shape::box, 1.612 / 2 + 0.5, 0.95},  // never closed
      {"(a\\nb\\n) ", "box", Shape::box, 1.3 * 2.15, 3.6 / 2 + 0.35},
      {"/round (Store it) ", "box", Shape::round, 3.168 / 2 + 0.5, 0.95},
      {"/ (Store it) ", "plain", Shape::plain, 3.168 / 2 + 0.5, 0.95},  // an empty name
      {"/plain ", "box", Shape::plain, 1.3 * 0.95, 0.95},  // one empty line framed
      {"", "box", Shape::dot, 0.28, 0.28},
      {"(x) 12 ", "box", Shape::dot, 0.28, 0.28},
  };
  for (const Case& c : cases) {
    const Outline o = node_outline_of(c.kept, c.default_shape);
    EXPECT_EQ(o.shape, c.shape) << c.kept;
    EXPECT_DOUBLE_EQ(o.ha, c.ha) << c.kept;
    EXPECT_DOUBLE_EQ(o.hb, c.hb) << c.kept;
  }
}

TEST(Labels, PlainIsSizedLikeABox) {
  Outline plain = node_outline_of("/plain (Store it) ", "box");
  EXPECT_EQ(plain.shape, Shape::plain);
  EXPECT_DOUBLE_EQ(plain.ha, 3.168 / 2 + 0.5);
  EXPECT_DOUBLE_EQ(plain.hb, 1.2 / 2 + 0.35);
}

}  // namespace
}  // namespace corvinal::tidy
