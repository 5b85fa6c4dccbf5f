// Every run of examples/runs.txt, through the real binary with the shipped prolog: the
// EPS keeps its nodes inside its bounding box and Ghostscript draws it without an error.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "render/ghostscript.h"

namespace corvinal::testing {
namespace {

namespace fs = std::filesystem;

// The source tree's root; the binary runs from here because the arguments in runs.txt and the
// prolog path are relative to it.
const fs::path kSource = CORVINAL_SOURCE_DIR;

// Splits at white space only, so a label with blanks falls apart: "(a b) 40 50 node" gives "(a",
// "b)", "40", "50", "node". A blank line gives an empty vector.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

struct Box {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  // The borders count as inside, so a point lying exactly on the box passes.
  bool inside(double x, double y) const { return x >= llx && x <= urx && y >= lly && y <= ury; }
};

class ExampleRender : public ::testing::TestWithParam<ExampleRun> {
 protected:
  // Builds out.eps anew for each test. A failed ASSERT here keeps the test body from running,
  // while TearDown still removes the directory.
  void SetUp() override {
    dir_ = scratch_dir("example_" + GetParam().name);
    std::string command = "cd ";
    command += quoted(kSource.string());
    command += " && ";
    command += quoted(CORVINAL_BINARY);
    for (const auto& arg : GetParam().args) {
      command += ' ';
      command += quoted(arg);
    }
    command += " -i share/corvinal.ps -o ";
    command += quoted((dir_ / "out.eps").string());
    CommandResult run = run_command(command);
    ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
    // The output includes standard error, so even a warning from a successful run fails the test.
    ASSERT_EQ(run.output, "") << command;
    eps_ = read_text(dir_ / "out.eps");
  }
  void TearDown() override { fs::remove_all(dir_); }

  Box bounding_box() const {
    Box box;
    // The leading newline ties the match to the start of a line. A missing or unreadable comment
    // leaves the box all zero, which the ASSERT_LT checks on its sides then reject.
    size_t at = eps_.find("\n%%BoundingBox:");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
      std::sscanf(eps_.c_str() + at, "\n%%%%BoundingBox: %lf %lf %lf %lf", &box.llx, &box.lly,
                  &box.urx, &box.ury);
    return box;
  }

  fs::path dir_;
  std::string eps_;
};

// Sets ok only when strtod consumes the whole word: "12.5" passes, "7)" and an empty word do not.
double number(const std::string& word, bool* ok) {
  char* end = nullptr;
  double value = std::strtod(word.c_str(), &end);
  *ok = !word.empty() && *end == '\0';
  return value;
}

TEST_P(ExampleRender, EveryNodeAndEdgePointLiesInsideTheBoundingBox) {
  Box box = bounding_box();
  ASSERT_LT(box.llx, box.urx);
  ASSERT_LT(box.lly, box.ury);
  int nodes = 0;
  int edges = 0;
  // Scanning starts after the prolog, so its procedure text is not taken for drawn nodes and
  // edges. Without the marker, substr throws and the test fails.
  std::istringstream in(eps_.substr(eps_.find("%%EndProlog")));
  for (std::string line; std::getline(in, line);) {
    auto w = words(line);
    if (w.empty() || (w.back() != "node" && w.back() != "edge")) continue;
    bool is_node = w.back() == "node";
    (is_node ? nodes : edges)++;
    // The numbers just before the keyword: one point for a node, two or more for an edge.
    std::vector<double> values;
    // Walks backwards from the word before the keyword, inserting in front to keep the written
    // order, and stops at the first word that is no number, such as the end of a label.
    for (size_t i = w.size() - 1; i-- > 0;) {
      bool ok;
      double v = number(w[i], &ok);
      if (!ok || (is_node && values.size() == 2)) break;
      values.insert(values.begin(), v);
    }
    // Coordinates come in pairs, so an odd count means a leading number that is no coordinate: "7
    // 40 50 300 50 edge" leaves (40, 50) and (300, 50).
    if (!is_node && values.size() % 2 == 1) values.erase(values.begin());
    ASSERT_GE(values.size(), is_node ? 2u : 4u) << line;
    for (size_t i = 0; i + 1 < values.size(); i += 2)
      EXPECT_TRUE(box.inside(values[i], values[i + 1]))
          << line << "\noutside " << box.llx << " " << box.lly << " " << box.urx << " " << box.ury;
  }
  // Without these two counts, a file whose lines were never recognised would pass.
  EXPECT_GT(nodes, 0);
  EXPECT_GT(edges, 0);
}

TEST_P(ExampleRender, GhostscriptDrawsItWithoutError) {
  if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  fs::path eps = dir_ / "out.eps";
  CommandResult png =
      run_command("gs -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r72 -sOutputFile=" +
                  quoted((dir_ / "out.png").string()) + " " + quoted(eps.string()));
  EXPECT_EQ(png.status, 0) << png.output;
  // The text is searched as well, so a reported error fails the test even if gs exits with 0.
  EXPECT_EQ(png.output.find("Error"), std::string::npos) << png.output;
  EXPECT_GT(fs::file_size(dir_ / "out.png"), 0u);

  Box box = bounding_box();
  CommandResult ppm;
  // At 72 dpi one pixel covers one point. A failed rendering comes back with width 0, which the
  // ASSERT below catches.
  Raster picture = render_ppm(eps, 72, box.llx, box.lly, &ppm);
  EXPECT_EQ(ppm.status, 0) << ppm.output;
  ASSERT_GT(picture.width, 0);
  // Far more ink than a stray pixel or two: outlines, labels and edges.
  EXPECT_GT(picture.dark_pixels(), 500);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRender, ::testing::ValuesIn(example_runs()),
                         [](const auto& info) {
                           std::string name;
                           // Test names allow only letters, digits and underscores. Run names must
                           // still differ after this: "a-b" and "a.b" would both become "a_b".
                           for (char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

TEST(ExampleList, EveryPostScriptExampleHasAPicture) {
  std::set<std::string> used;
  for (const auto& run : example_runs())
    for (const auto& arg : run.args) used.insert(fs::path(arg).filename().string());
  // Compares bare file names, so options collected in the set do no harm; the final count guards
  // against looking through a nearly empty directory.
  int examples = 0;
  for (const auto& entry : fs::directory_iterator(kSource / "examples")) {
    if (entry.path().extension() != ".ps") continue;
    ++examples;
    EXPECT_TRUE(used.count(entry.path().filename().string())) << entry.path();
  }
  EXPECT_GE(examples, 6);
}

}  // namespace
}  // namespace corvinal::testing
