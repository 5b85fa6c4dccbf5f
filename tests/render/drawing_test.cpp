// What the default prolog makes of whole pictures, read back out of Ghostscript: the
// test-only tests/render/probe.ps prints the sizes, outlines, edge ends, loops, runs of
// edges within a row and label boxes the prolog computed, just before it drops the
// picture at showpage.  Pictures come from the real binary under every rotation, or
// from hand-made bodies; any PostScript error fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "render/ghostscript.h"

namespace corvinal::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = CORVINAL_SOURCE_DIR;

/// The parts written one after the other.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

struct Node {
  double x, y, ha, hb, tsize, tw;
  std::string shape;
  std::vector<std::string> lines;
};
struct Edge {
  std::string kind;
  std::vector<double> v;       ///< as probe.ps prints them
  std::vector<double> places;  ///< the places of its two nodes, after the "|"
};
struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

struct Picture {
  bool ok = false;
  std::string output;
  double fs = 0, lw = 0, al = 0, aw = 0, es = 0;
  bool vertical = false;
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  std::vector<Box> labels;

  Box box(const Node& n) const { return {n.x - n.ha, n.y - n.hb, n.x + n.ha, n.y + n.hb}; }
  const Node* node_at(double x, double y) const {
    for (const Node& n : nodes)
      if (std::abs(n.x - x) < 0.01 && std::abs(n.y - y) < 0.01) return &n;
    return nullptr;
  }
  const Node* node_labelled(const std::string& label) const {
    for (const Node& n : nodes)
      if (!n.lines.empty() && n.lines[0] == label) return &n;
    return nullptr;
  }
  std::vector<const Edge*> of_kind(const std::string& kind) const {
    std::vector<const Edge*> out;
    for (const Edge& e : edges)
      if (e.kind == kind) out.push_back(&e);
    return out;
  }
};

Picture parse(const CommandResult& gs) {
  Picture p;
  p.output = gs.output;
  p.ok = gs.status == 0 && gs.output.find("Error") == std::string::npos;
  std::istringstream in(gs.output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "SIZES") {
      std::string hv;
      words >> p.fs >> p.lw >> p.al >> p.aw >> p.es >> hv;
      p.vertical = hv == "V";
    } else if (tag == "NODE") {
      Node n;
      int count = 0;
      words >> n.x >> n.y >> n.shape >> n.ha >> n.hb >> n.tsize >> n.tw >> count;
      std::string rest;
      std::getline(words, rest);
      for (size_t at = rest.find(" |"); at != std::string::npos;) {
        size_t next = rest.find(" |", at + 2);
        n.lines.push_back(rest.substr(at + 2, next == std::string::npos ? next : next - at - 2));
        at = next;
      }
      if (static_cast<int>(n.lines.size()) != count) p.ok = false;
      p.nodes.push_back(n);
    } else if (tag == "EDGE") {
      Edge e;
      words >> e.kind;
      for (double v; words >> v;) e.v.push_back(v);
      words.clear();
      std::string bar;
      if (words >> bar && bar == "|")
        for (double v; words >> v;) e.places.push_back(v);
      p.edges.push_back(e);
    } else if (tag == "LABEL") {
      double cx, cy, w, h;
      words >> cx >> cy >> w >> h;
      p.labels.push_back({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2});
    } else {
      p.ok = false;  // anything else is a message of Ghostscript's
    }
  }
  return p;
}

std::string prolog() { return read_text(kSource / "share/corvinal.ps"); }
std::string probe() { return read_text(kSource / "tests/render/probe.ps"); }

CommandResult run_gs(const fs::path& file) {
  return run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=nullpage " +
                     quoted(file.string()));
}

/// A hand-made body after the prolog and the probe, on a 400 x 100 page.
Picture probe_body(const std::string& name, const std::string& body) {
  auto dir = scratch_dir("drawing_" + name);
  {
    std::ofstream eps(dir / "case.eps", std::ios::binary);
    eps << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 100\n"
        << prolog() << "\n" << probe() << "\n" << body << "showpage\n";
  }
  Picture p = parse(run_gs(dir / "case.eps"));
  fs::remove_all(dir);
  return p;
}

/// The binary's EPS for an input, with the probe put before its final showpage.
Picture probe_run(const std::string& name, const std::string& input,
                  const std::string& options) {
  auto dir = scratch_dir("drawing_" + name);
  {
    std::ofstream in(dir / "in.ps", std::ios::binary);
    in << input;
  }
  CommandResult run = run_command("cd " + quoted(kSource.string()) + " && " +
                                  quoted(CORVINAL_BINARY) + " " + options +
                                  " -i share/corvinal.ps -o " + quoted((dir / "out.eps").string()) +
                                  " " + quoted((dir / "in.ps").string()));
  Picture p;
  if (run.status != 0) {
    p.output = run.output;
    return p;
  }
  std::string eps = read_text(dir / "out.eps");
  size_t at = eps.rfind("showpage");
  {
    std::ofstream out(dir / "probed.eps", std::ios::binary);
    out << eps.substr(0, at) << probe() << "\n" << eps.substr(at);
  }
  p = parse(run_gs(dir / "probed.eps"));
  fs::remove_all(dir);
  return p;
}

const char* const kRotations[] = {"-r0", "-r1", "-r2", "-r3"};

#define NEED_GHOSTSCRIPT() \
  if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed"

// ---- edges first

const char kSmallGraph[] =
    "(top) t node\n/ellipse (left) l node\n(right) r node\n/diamond (bottom) b node\n";
const char kSmallEdges[] = "t l edge\nt r edge\n(via) l b edge\nr b edge\nt b edge\n";

TEST(Drawing, EdgesGivenBeforeTheNodesGiveTheSamePicture) {
  NEED_GHOSTSCRIPT();
  for (const char* r : kRotations) {
    std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 300\n";
    Picture nodes_first = probe_run("nodes_first", head + kSmallGraph + kSmallEdges,
                                    std::string("-p -a ") + r);
    Picture edges_first = probe_run("edges_first", head + kSmallEdges + kSmallGraph,
                                    std::string("-p -a ") + r);
    ASSERT_TRUE(nodes_first.ok) << nodes_first.output;
    EXPECT_EQ(nodes_first.output, edges_first.output) << r;
    EXPECT_EQ(nodes_first.nodes.size(), 4u);
    EXPECT_EQ(nodes_first.edges.size(), 5u);
  }
}

// The arrowhead of an edge given before its nodes is drawn over the node's fill.
TEST(Drawing, EdgesGivenBeforeTheNodesStayVisible) {
  NEED_GHOSTSCRIPT();
  const std::string body =
      "144 144 nodedist\n/makearrows true def\n40 20 300 80 edge\n"
      "/nodefill 0.5 def\n40 20 node\n(A) 300 80 node\n";
  Picture p = probe_body("edges_first_ink", body);
  ASSERT_TRUE(p.ok) << p.output;
  ASSERT_EQ(p.edges.size(), 1u);
  auto dir = scratch_dir("edges_first_ink");
  {
    std::ofstream eps(dir / "case.eps", std::ios::binary);
    eps << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 100\n"
        << prolog() << "\n" << body << "showpage\n";
  }
  CommandResult gs;
  Raster picture = render_ppm(dir / "case.eps", 144, 0, 0, &gs);
  EXPECT_EQ(gs.status, 0) << gs.output;
  // Just short of the arrow's point, on the outline of the box at the top right, the
  // arrowhead is black; a gray fill on top would be lighter.
  const Edge& e = p.edges[0];
  double dx = e.v[2] - e.v[0], dy = e.v[3] - e.v[1], len = std::hypot(dx, dy);
  double x = e.v[2] - dx / len * p.al * 0.3, y = e.v[3] - dy / len * p.al * 0.3;
  int col = static_cast<int>(x * 2), row = picture.height - 1 - static_cast<int>(y * 2);
  ASSERT_GT(picture.width, col);
  const unsigned char* px = &picture.rgb[(static_cast<size_t>(row) * picture.width + col) * 3];
  EXPECT_LT(px[0] + px[1] + px[2], 3 * 60) << x << " " << y;
  fs::remove_all(dir);
}

// ---- label sizes

struct LabelCase {
  std::string name;
  std::vector<std::string> labels;
};

// 144 144 nodedist: 16 pt labels, the room of a box label is 115.2 pt wide.
TEST(Drawing, OneLabelSizeForMostLabels) {
  NEED_GHOSTSCRIPT();
  std::string body = "144 144 nodedist\n";
  const std::vector<std::string> labels = {
      "A", "B", "C", "D", "a long label with several words that has to wrap",
      "Averyveryverylonglabelwithoutblanks"};
  for (size_t i = 0; i < labels.size(); ++i)
    body += cat("(", labels[i], ") ", 30 + 60 * i, " 50 node\n");
  Picture p = probe_body("one_size", body);
  ASSERT_TRUE(p.ok) << p.output;
  ASSERT_EQ(p.nodes.size(), labels.size());
  EXPECT_DOUBLE_EQ(p.fs, 16);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(p.nodes[i].tsize, 16) << labels[i];
  // The long label with blanks keeps the size and breaks into lines within its room.
  const Node& wrapped = p.nodes[4];
  EXPECT_DOUBLE_EQ(wrapped.tsize, 16);
  EXPECT_GE(wrapped.lines.size(), 3u);
  EXPECT_LE(wrapped.tw, 115.2 + 0.01);
  std::string joined;
  for (const auto& line : wrapped.lines) joined += (joined.empty() ? "" : " ") + line;
  EXPECT_EQ(joined, labels[4]);
  // A single long word cannot break: it alone is shrunk to its room.
  const Node& shrunk = p.nodes[5];
  EXPECT_LT(shrunk.tsize, 16);
  EXPECT_EQ(shrunk.lines.size(), 1u);
  EXPECT_LE(shrunk.tw, 115.2 + 0.01);
  EXPECT_GT(shrunk.tw, 0.9 * 115.2);
}

// When most labels are long, the short ones share the size of most of them.
TEST(Drawing, MostLabelsLongGiveAllASmallerSize) {
  NEED_GHOSTSCRIPT();
  std::string body = "144 144 nodedist\n";
  const std::vector<std::string> labels = {"A", "Alongwordlabel0", "Alongerwordlabel00",
                                           "Averylongwordlabel000000"};
  for (size_t i = 0; i < labels.size(); ++i)
    body += cat("(", labels[i], ") ", 30 + 90 * i, " 50 node\n");
  Picture p = probe_body("mostly_long", body);
  ASSERT_TRUE(p.ok) << p.output;
  ASSERT_EQ(p.nodes.size(), 4u);
  EXPECT_LT(p.fs, 16);
  EXPECT_DOUBLE_EQ(p.nodes[0].tsize, p.fs);
  int at_common = 0;
  for (const Node& n : p.nodes) {
    at_common += std::abs(n.tsize - p.fs) < 1e-9;
    EXPECT_LE(n.tw, 115.2 + 0.01) << n.lines[0];
  }
  EXPECT_GE(at_common, 3);
}

// ---- edges within a row

// A row of four members of one group above a sink: a-b, a-c twice, a-d, c-b.
const char kRowGraph[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 300\n"
    "(A) a@g node\n(B) b@g node\n(C) c@g node\n(D) d@g node\n(S) s node\n"
    "a@g b@g edge\n(one) a@g c@g edge\n(two) a@g c@g edge\na@g d@g edge\nc@g b@g edge\n"
    "a@g s edge\nb@g s edge\nc@g s edge\nd@g s edge\n";

TEST(Drawing, EdgesWithinARowBowClearOfTheNodesBetween) {
  NEED_GHOSTSCRIPT();
  for (const char* r : kRotations) {
    Picture p = probe_run("row", kRowGraph, std::string("-p -a -g@ ") + r);
    ASSERT_TRUE(p.ok) << p.output;
    EXPECT_EQ(p.vertical, r[2] == '1' || r[2] == '3') << r;
    auto flats = p.of_kind("flat");
    ASSERT_EQ(flats.size(), 5u) << r;
    std::vector<double> offsets;
    for (const Edge* e : flats) {
      ASSERT_EQ(e->v.size(), 9u);
      ASSERT_EQ(e->places.size(), 4u);
      // The run, a segment along the row, touches no node.
      Box run{std::min(e->v[5], e->v[7]), std::min(e->v[6], e->v[8]),
              std::max(e->v[5], e->v[7]), std::max(e->v[6], e->v[8])};
      run.x1 = std::max(run.x1, run.x0 + 1e-6);
      run.y1 = std::max(run.y1, run.y0 + 1e-6);
      for (const Node& n : p.nodes) EXPECT_FALSE(run.overlaps(p.box(n))) << r << " " << n.lines[0];
      // Its signed distance from the row.
      const Node* a = p.node_labelled("A");
      offsets.push_back(p.vertical ? e->v[5] - a->x : e->v[6] - a->y);
    }
    // a-b, a-c, the second a-c, a-d and c-b all have runs of their own; the second
    // a-c runs on the other side of the row from the first.
    for (size_t i = 0; i < offsets.size(); ++i)
      for (size_t j = i + 1; j < offsets.size(); ++j)
        EXPECT_GT(std::abs(offsets[i] - offsets[j]), p.lw) << r << " " << i << " " << j;
    EXPECT_LT(offsets[1] * offsets[2], 0) << r;
    // The labels of the two parallel edges, each outside its run.
    ASSERT_EQ(p.labels.size(), 2u) << r;
    EXPECT_FALSE(p.labels[0].overlaps(p.labels[1])) << r;
    const Node* a = p.node_labelled("A");
    for (int i = 0; i < 2; ++i) {
      const Box& l = p.labels[i];
      double across = p.vertical ? (l.x0 + l.x1) / 2 - a->x : (l.y0 + l.y1) / 2 - a->y;
      EXPECT_GT(across / offsets[1 + i], 1) << r << " label " << i;
    }
    for (const Box& label : p.labels)
      for (const Node& n : p.nodes) EXPECT_FALSE(label.overlaps(p.box(n))) << r;
  }
}

// ---- loops

const char kLoopGraph[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 300\n"
    "(left) l node\n(middle) m node\n(right) r node\n(top) t node\n"
    "t l edge\nt m edge\nt r edge\n(first) m m edge\n(second) m m edge\n(third) m m edge\n"
    "r r edge\n";

TEST(Drawing, EveryLoopHasItsOwnPlaceAlongTheRow) {
  NEED_GHOSTSCRIPT();
  for (const char* r : kRotations) {
    Picture p = probe_run("loops", kLoopGraph, std::string("-p -a ") + r);
    ASSERT_TRUE(p.ok) << p.output;
    auto loops = p.of_kind("loop");
    ASSERT_EQ(loops.size(), 4u) << r;
    for (size_t i = 0; i < loops.size(); ++i) {
      const auto& v = loops[i]->v;
      ASSERT_EQ(v.size(), 6u);
      // The loop's outermost point lies beside its node along the row, not towards
      // the levels above or below.
      const Node* owner = nullptr;
      double best = 1e9;
      for (const Node& n : p.nodes) {
        double d = std::hypot(n.x - v[0], n.y - v[1]);
        if (d < best) best = d, owner = &n;
      }
      ASSERT_NE(owner, nullptr);
      double along = p.vertical ? v[5] - owner->y : v[4] - owner->x;
      double across = p.vertical ? v[4] - owner->x : v[5] - owner->y;
      EXPECT_GT(std::abs(along), 3 * std::abs(across)) << r << " loop " << i;
      for (size_t j = 0; j < i; ++j)
        EXPECT_GT(std::hypot(v[4] - loops[j]->v[4], v[5] - loops[j]->v[5]), p.fs / 2)
            << r << " loops " << j << " and " << i;
    }
    ASSERT_EQ(p.labels.size(), 3u) << r;
    for (size_t i = 0; i < p.labels.size(); ++i) {
      for (const Node& n : p.nodes) EXPECT_FALSE(p.labels[i].overlaps(p.box(n))) << r;
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(p.labels[i].overlaps(p.labels[j])) << r;
    }
  }
}

// ---- every example, every rotation

// How far (x, y) lies from the outline of n: 0 on it, in units of its size.
double off_outline(const Node& n, double x, double y) {
  double dx = std::abs(x - n.x), dy = std::abs(y - n.y);
  if (n.shape == "box") return std::max(dx / n.ha, dy / n.hb) - 1;
  if (n.shape == "diamond") return dx / n.ha + dy / n.hb - 1;
  if (n.shape == "round") {
    double straight = std::max(n.ha - n.hb, 0.0);
    if (dx <= straight) return dy / n.hb - 1;
    return std::hypot(dx - straight, dy) / n.hb - 1;
  }
  return std::hypot(dx / n.ha, dy / n.hb) - 1;  // ellipse, circle, dot
}

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSource / "examples"))
    if (entry.path().extension() == ".ps") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class EveryExample : public ::testing::TestWithParam<std::string> {};

// Every edge of every example, in every rotation, with curves and route points or
// without, begins and ends on the outlines of its nodes; runs of edges within a row
// and edge labels keep off the nodes.
TEST_P(EveryExample, EdgesEndOnTheOutlinesAndLabelsKeepOffNodesInEveryRotation) {
  NEED_GHOSTSCRIPT();
  std::string input = read_text(kSource / "examples" / (GetParam() + ".ps"));
  for (const char* options : {"-p -a -g@", "-p -a -c -z -g@"})
    for (const char* r : kRotations) {
      std::string where = GetParam() + " " + options + " " + r;
      Picture p = probe_run("outlines", input, std::string(options) + " " + r);
      ASSERT_TRUE(p.ok) << where << "\n" << p.output;
      ASSERT_FALSE(p.edges.empty()) << where;
      for (const Edge& e : p.edges) {
        if (e.kind == "loop") continue;
        ASSERT_EQ(e.places.size(), 4u) << where;
        for (int end = 0; end < 2; ++end) {
          const Node* n = p.node_at(e.places[2 * end], e.places[2 * end + 1]);
          ASSERT_NE(n, nullptr) << where;
          EXPECT_NEAR(off_outline(*n, e.v[2 * end], e.v[2 * end + 1]), 0, 1e-3)
              << where << " " << e.kind << " end " << end << " at " << n->lines[0];
        }
        if (e.kind == "flat") {
          Box run{std::min(e.v[5], e.v[7]), std::min(e.v[6], e.v[8]),
                  std::max(e.v[5], e.v[7]) + 1e-6, std::max(e.v[6], e.v[8]) + 1e-6};
          for (const Node& n : p.nodes) EXPECT_FALSE(run.overlaps(p.box(n))) << where;
        }
      }
      for (const Box& label : p.labels)
        for (const Node& n : p.nodes) EXPECT_FALSE(label.overlaps(p.box(n))) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, EveryExample, ::testing::ValuesIn(example_names()),
                         [](const auto& info) { return info.param; });

// ---- crowded ends

TEST(Drawing, EdgeEndsOnACrowdedNodeAreSpreadInOrderAndArrowsShrink) {
  NEED_GHOSTSCRIPT();
  std::string input = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 500 300\n(sink) z node\n";
  for (int i = 0; i < 20; ++i) input += cat("(", i, ") n", i, " node\n");
  for (int i = 0; i < 20; ++i) input += cat("n", i, " z edge\n");
  for (const char* r : kRotations) {
    Picture p = probe_run("fan_in", input, std::string("-p -a ") + r);
    ASSERT_TRUE(p.ok) << p.output;
    const Node* sink = p.node_labelled("sink");
    ASSERT_NE(sink, nullptr);
    struct End {
      double source_along, x, y, scale;
    };
    std::vector<End> ends;
    for (const Edge* e : p.of_kind("straight")) {
      double sx = e->v[0], sy = e->v[1];
      ends.push_back({p.vertical ? sy : sx, e->v[2], e->v[3], e->v[4]});
      // The end lies on the sink's box.
      double dx = std::abs(e->v[2] - sink->x), dy = std::abs(e->v[3] - sink->y);
      EXPECT_LE(dx, sink->ha + 1e-3);
      EXPECT_LE(dy, sink->hb + 1e-3);
      EXPECT_TRUE(std::abs(dx - sink->ha) < 1e-3 || std::abs(dy - sink->hb) < 1e-3) << r;
    }
    ASSERT_EQ(ends.size(), 20u) << r;
    std::sort(ends.begin(), ends.end(),
              [](const End& a, const End& b) { return a.source_along < b.source_along; });
    bool shrunk = false;
    for (size_t i = 1; i < ends.size(); ++i) {
      double a0 = p.vertical ? ends[i - 1].y : ends[i - 1].x;
      double a1 = p.vertical ? ends[i].y : ends[i].x;
      // In the order of the sources, and at least one arrowhead's width apart.
      EXPECT_GT(a1, a0) << r << " end " << i;
      EXPECT_GE(a1 - a0, 2 * p.aw * ends[i].scale - 1e-3) << r << " end " << i;
      shrunk = shrunk || ends[i].scale < 1;
    }
    EXPECT_TRUE(shrunk) << r;
  }
}

// ---- edge labels

TEST(Drawing, EdgeLabelsKeepClearOfNodesAndOfEachOther) {
  NEED_GHOSTSCRIPT();
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"cycles.ps", "-p -a -c -z"}, {"cycles.ps", "-p -a"}, {"flowchart.ps", "-p -a -z"}};
  for (const auto& [file, options] : runs)
    for (const char* r : kRotations) {
      Picture p = probe_run("labels", read_text(kSource / "examples" / file), options + " " + r);
      ASSERT_TRUE(p.ok) << p.output;
      EXPECT_GE(p.labels.size(), 2u);
      for (size_t i = 0; i < p.labels.size(); ++i) {
        for (const Node& n : p.nodes)
          EXPECT_FALSE(p.labels[i].overlaps(p.box(n))) << file << " " << options << " " << r;
        for (size_t j = 0; j < i; ++j)
          EXPECT_FALSE(p.labels[i].overlaps(p.labels[j])) << file << " " << options << " " << r;
      }
    }
}

// ---- line width

// A hundred children under -f: the nodes are small, and so are lines and arrows,
// far below the former floor of 0.4 pt.
TEST(Drawing, LinesAndArrowsScaleWithTheNodes) {
  NEED_GHOSTSCRIPT();
  std::string input = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 200\np node\n";
  for (int i = 0; i < 100; ++i) input += cat("c", i, " node\np c", i, " edge\n");
  Picture p = probe_run("fan_out", input, "-p -a -f");
  ASSERT_TRUE(p.ok) << p.output;
  EXPECT_LT(p.lw, 0.1);
  EXPECT_NEAR(p.lw * 12, p.fs, 1e-3);
  EXPECT_NEAR(p.al, 0.6 * p.fs, 1e-3);
  EXPECT_NEAR(p.nodes[0].ha, 0.28 * p.fs, 1e-3);
}

// ---- UTF-8

TEST(Drawing, Utf8LabelsBecomeLatin1) {
  NEED_GHOSTSCRIPT();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Caf\xC3\xA9 na\xC3\xAFve", "Caf\xE9 na\xEFve"},
      {"Stra\xC3\x9F" "e \xC3\x84", "Stra\xDF" "e \xC4"},
      {"5 \xE2\x82\xAC", "5 ?"},                  // outside Latin-1
      {"\xF0\x9F\x98\x80!", "?!"},                // four bytes, one character
      {"caf\xE9", "caf\xE9"},                     // Latin-1 input
      {"\xC3(", "\xC3("},                         // no continuation byte
      {"x\xC3", "x\xC3"},                         // cut short at the end
      {"\xE0\x80\x80", "\xE0\x80\x80"},           // an overlong form is not UTF-8
      {"\xED\xA0\x80", "\xED\xA0\x80"},           // nor a surrogate
      {"\xC2\x85", "?"},                          // a C1 control has no glyph
      {"\xC2\xA0\xC2\xBF", "\xA0\xBF"},
  };
  std::string body = "144 144 nodedist\n";
  auto octal = [](const std::string& text) {
    std::string out;
    char buffer[8];
    for (unsigned char c : text) {
      if (c >= 0x80 || c == '(' || c == ')' || c == '\\') {
        std::snprintf(buffer, sizeof buffer, "\\%03o", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  };
  for (size_t i = 0; i < cases.size(); ++i)
    body += cat("(", octal(cases[i].first), ") ", 20 + 30 * i, " 50 node\n");
  // An edge label is decoded the same way.
  body += "(\\303\\251) 20 50 50 90 edge\n";
  Picture p = probe_body("utf8", body);
  ASSERT_TRUE(p.ok) << p.output;
  ASSERT_EQ(p.nodes.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(p.nodes[i].lines.size(), 1u);
    EXPECT_EQ(p.nodes[i].lines[0], cases[i].second) << i;
  }
  ASSERT_EQ(p.labels.size(), 1u);
  // One Latin-1 character: about as wide as a Helvetica e at 13.6 pt.
  EXPECT_NEAR(p.labels[0].x1 - p.labels[0].x0, 0.556 * p.es, 0.1);
}

// ---- the tidy label size

TEST(Drawing, TidyLabelSizeSizesEveryLabelAndOutline) {
  NEED_GHOSTSCRIPT();
  std::string body =
      "144 144 nodedist\n/makecurves false def\n/makearrows true def\n/tidylabelsize 7 def\n"
      "(a box) 20 20 node\n/round (round) 60 20 node\n/ellipse (an ellipse) 100 20 node\n"
      "/diamond (two\\nlines) 140 20 node\n/circle (circle) 180 20 node\n 220 20 node\n"
      "(a label far too long for the room that the distances give, never broken) 200 80 node\n"
      "/plain (plain) 260 20 node\n";
  Picture p = probe_body("tidy", body);
  ASSERT_TRUE(p.ok) << p.output;
  EXPECT_DOUBLE_EQ(p.fs, 7);
  EXPECT_NEAR(p.lw, 7.0 / 12, 1e-4);
  EXPECT_NEAR(p.al, 4.2, 1e-4);
  EXPECT_NEAR(p.es, 5.95, 1e-4);
  ASSERT_EQ(p.nodes.size(), 8u);
  const double f = 7;
  for (const Node& n : p.nodes) {
    double tw = n.tw, th = n.lines.size() * 1.2 * f;
    double ha = 0, hb = 0;
    if (n.shape == "box" || n.shape == "round" || n.shape == "plain") {
      hb = th / 2 + 0.35 * f;
      ha = std::max(tw / 2 + 0.5 * f, 1.3 * hb);
    } else if (n.shape == "ellipse") {
      hb = (th / 2 + 0.12 * f) * 1.42;
      ha = std::max((tw / 2 + 0.3 * f) * 1.42, 1.2 * hb);
    } else if (n.shape == "diamond") {
      double tx2 = tw / 2 + 0.2 * f, ty2 = th / 2 + 0.1 * f;
      ha = std::max(1.7 * tx2, 2 * ty2);
      hb = ty2 / (1 - tx2 / ha);
    } else if (n.shape == "circle") {
      ha = hb = std::hypot(tw / 2 + 0.25 * f, th / 2 + 0.1 * f);
    } else {
      EXPECT_EQ(n.shape, "dot");
      ha = hb = 0.28 * f;
    }
    EXPECT_NEAR(n.ha, ha, 1e-3) << n.shape;
    EXPECT_NEAR(n.hb, hb, 1e-3) << n.shape;
    if (n.shape != "dot") {
      EXPECT_DOUBLE_EQ(n.tsize, 7) << n.shape;
    }
  }
  EXPECT_EQ(p.nodes[3].lines.size(), 2u);
  EXPECT_EQ(p.nodes[6].lines.size(), 1u);
  EXPECT_GT(p.nodes[6].tw, 144);  // wider than any room, yet neither broken nor shrunk
  EXPECT_EQ(p.nodes[7].shape, "plain");
}

// A plain node draws its label and no outline; an edge ends where a box's would.
TEST(Drawing, PlainNodeIsItsLabelAlone) {
  NEED_GHOSTSCRIPT();
  std::string body = "144 144 nodedist\n/tidylabelsize 10 def\n/plain (MMMM) 100 50 node\n"
                     "(MMMM) 200 50 node\n 100 10 100 50 edge\n";
  Picture p = probe_body("plain", body);
  ASSERT_TRUE(p.ok) << p.output;
  ASSERT_EQ(p.nodes.size(), 2u);
  ASSERT_EQ(p.nodes[0].shape, "plain");
  // Sized like the box beside it: "MMMM" is 4 x 0.833 em, half height 0.6 + 0.35 em.
  EXPECT_NEAR(p.nodes[0].ha, 4 * 8.33 / 2 + 5, 0.01);
  EXPECT_NEAR(p.nodes[0].hb, 9.5, 1e-3);
  EXPECT_NEAR(p.nodes[1].ha, p.nodes[0].ha, 1e-9);
  ASSERT_EQ(p.edges.size(), 1u);
  EXPECT_NEAR(p.edges[0].v[3], 50 - 9.5, 1e-3);  // the end on the bottom of the box
  auto dir = scratch_dir("plain_raster");
  {
    std::ofstream eps(dir / "plain.eps", std::ios::binary);
    eps << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 100\n" << prolog() << "\n" << body
        << "showpage\n";
  }
  CommandResult gs;
  Raster picture = render_ppm(dir / "plain.eps", 72, 0, 0, &gs);
  EXPECT_EQ(gs.status, 0) << gs.output;
  // The box's left side is drawn, the plain node's is not; both show their text.
  const double ha = p.nodes[0].ha;
  EXPECT_TRUE(picture.dark_at(200 - ha, 50));
  EXPECT_FALSE(picture.dark_at(100 - ha, 50));
  EXPECT_FALSE(picture.dark_at(100 - ha, 50 + 9.5));
  EXPECT_FALSE(picture.dark_at(100, 50 + 9.5));
  bool text = false;
  for (double x = 100 - 16; x <= 100 + 16; x += 0.5) text = text || picture.dark_at(x, 49);
  EXPECT_TRUE(text);
  fs::remove_all(dir);
}

// ---- embedding

// A document that embeds the picture and disables showpage still gets the drawing,
// and its own showpage shows the page once.
TEST(Drawing, EmbeddedPictureIsDrawnWhenShowpageDoesNothing) {
  NEED_GHOSTSCRIPT();
  auto dir = scratch_dir("embedded");
  std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 400 100\n" + prolog() +
                    "\n144 144 nodedist\n(A) 200 50 node\n 40 20 200 50 edge\n 40 20 node\nshowpage\n";
  {
    std::ofstream doc(dir / "doc.ps", std::ios::binary);
    doc << "%!PS\n<< /PageSize [400 100] >> setpagedevice\n"
        << "/pages 0 def /showpage { /pages pages 1 add store showpage } bind def\n"
        << "save /showpage { } def\n" << eps << "restore\n"
        << "(PAGES ) print pages 1 add = showpage\n";
  }
  CommandResult gs;
  Raster picture = render_ppm(dir / "doc.ps", 72, 0, 0, &gs);
  EXPECT_EQ(gs.status, 0) << gs.output;
  EXPECT_EQ(gs.output, "PAGES 1\n");
  ASSERT_EQ(picture.width, 400);
  // The left side of the box around "A" (16 pt, half width 19.76) and the dot.
  EXPECT_TRUE(picture.dark_at(200 - 19.76, 50));
  EXPECT_TRUE(picture.dark_at(40, 20));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvinal::testing
