// Drawing quality of corvinal's layouts on a fixed set of graphs.
//
//   bench_quality <corvinal binary> <work dir> [dot]
//
// Lays out 40 seeded graphs of 10 to 500 nodes (trees with cross links, random DAGs, DAGs
// with cycles, state machines with self-loops, bipartite graphs, graphs with long edges;
// every node labelled) in the default mode, with -z and with -t, and counts in each output
// the proper crossings between segments of different edges.  For -t it also counts the
// segments that pass through a node that is not one of their ends, and the long edges
// that snake (turn back more than once).  With "dot" it also runs Graphviz dot -v on the same graphs
// written as DOT and prints the count of its "mincross ...: N crossings" line, and the
// wall times of -t and of dot: each the median of three runs of the program itself, started
// without a shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "layout/tidy/labels.h"

namespace {

/// A small deterministic generator (splitmix64), the same on every machine.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  /// 0 .. n-1.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

struct TestGraph {
  std::string name;
  int nodes = 0;
  std::vector<std::pair<int, int>> edges;
  std::vector<std::string> labels;
};

const char* const kWords[] = {"parse", "read", "write", "lexer", "main", "util", "config",
                              "net", "io", "store", "cache", "render", "layout", "draw",
                              "index", "queue", "event", "state", "idle", "run"};

void label_nodes(TestGraph& g, Random& rng) {
  g.labels.resize(static_cast<size_t>(g.nodes));
  for (int i = 0; i < g.nodes; ++i) {
    std::string label = kWords[rng.below(20)];
    label += std::to_string(i);
    // Some labels get a second line.
    if (rng.below(8) == 0) label += "\\n" + std::string(kWords[rng.below(20)]);
    g.labels[static_cast<size_t>(i)] = label;
  }
}

TestGraph tree_with_links(int n, Random& rng) {
  TestGraph g{"tree", n, {}, {}};
  for (int i = 1; i < n; ++i) g.edges.emplace_back(rng.below(i), i);
  for (int k = 0; k < n / 8; ++k) {
    int a = rng.below(n), b = rng.below(n);
    if (a < b) g.edges.emplace_back(a, b);
  }
  return g;
}

TestGraph random_dag(int n, Random& rng) {
  TestGraph g{"dag", n, {}, {}};
  for (int k = 0; k < n * 3 / 2; ++k) {
    int a = rng.below(n);
    int b = a + 1 + rng.below(std::min(8, n));
    if (b < n) g.edges.emplace_back(a, b);
  }
  return g;
}

TestGraph dag_with_cycles(int n, Random& rng) {
  TestGraph g = random_dag(n, rng);
  g.name = "cyclic";
  for (int k = 0; k < std::max(2, n / 10); ++k) {
    int a = rng.below(n);
    int b = a + 1 + rng.below(std::min(6, n));
    if (b < n) g.edges.emplace_back(b, a);
  }
  return g;
}

TestGraph state_machine(int n, Random& rng) {
  TestGraph g{"states", n, {}, {}};
  for (int i = 0; i + 1 < n; ++i) g.edges.emplace_back(i, i + 1);
  // Transitions to nearby states, forward and back.
  for (int k = 0; k < n / 2; ++k) {
    int a = rng.below(n), b = std::clamp(a + rng.below(13) - 6, 0, n - 1);
    g.edges.emplace_back(a, b);
  }
  for (int k = 0; k < n / 5; ++k) {
    int a = rng.below(n);
    g.edges.emplace_back(a, a);
  }
  return g;
}

TestGraph bipartite(int n, Random& rng) {
  TestGraph g{"bipartite", n, {}, {}};
  int top = n / 3;
  for (int b = top; b < n; ++b) {
    int degree = 1 + rng.below(3);
    for (int d = 0; d < degree; ++d) g.edges.emplace_back(rng.below(top), b);
  }
  return g;
}

TestGraph long_edges(int n, Random& rng) {
  TestGraph g{"long", n, {}, {}};
  // A few chains side by side, with edges that skip many of their levels.
  int chains = std::max(2, n / 25);
  for (int i = chains; i < n; ++i) g.edges.emplace_back(i - chains, i);
  for (int k = 0; k < n / 4; ++k) {
    int a = rng.below(n);
    int b = a + chains * (2 + rng.below(6)) + rng.below(3) - 1;
    if (b < n && b > a) g.edges.emplace_back(a, b);
  }
  return g;
}

std::vector<TestGraph> test_graphs() {
  std::vector<TestGraph> set;
  Random rng{2026};
  const int sizes[] = {10, 20, 40, 80, 120, 200, 300, 500};
  for (int n : sizes) set.push_back(tree_with_links(n, rng));
  for (int n : sizes) set.push_back(random_dag(n, rng));
  for (int n : {12, 30, 60, 120, 250, 400}) set.push_back(dag_with_cycles(n, rng));
  for (int n : {10, 25, 50, 100, 200, 300}) set.push_back(state_machine(n, rng));
  for (int n : {15, 30, 60, 120, 240, 450}) set.push_back(bipartite(n, rng));
  for (int n : {20, 50, 100, 200, 300, 500}) set.push_back(long_edges(n, rng));
  for (TestGraph& g : set) {
    label_nodes(g, rng);
    g.name += std::to_string(g.nodes);
  }
  return set;
}

/// corvinal input: node lines, then edge lines, each in a shuffled order.
void write_corvinal(const TestGraph& g, const std::string& path, Random rng) {
  std::ofstream out(path);
  std::vector<int> order(static_cast<size_t>(g.nodes));
  for (int i = 0; i < g.nodes; ++i) order[static_cast<size_t>(i)] = i;
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[static_cast<size_t>(rng.below(static_cast<int>(i)))]);
  for (int v : order) out << "(" << g.labels[static_cast<size_t>(v)] << ") n" << v << " node\n";
  std::vector<std::pair<int, int>> edges = g.edges;
  for (size_t i = edges.size(); i > 1; --i) std::swap(edges[i - 1], edges[static_cast<size_t>(rng.below(static_cast<int>(i)))]);
  for (auto [a, b] : edges) out << "n" << a << " n" << b << " edge\n";
}

void write_dot(const TestGraph& g, const std::string& path) {
  std::ofstream out(path);
  out << "digraph G {\n  node [shape=box, fontname=Helvetica];\n";
  for (int v = 0; v < g.nodes; ++v) out << "  n" << v << " [label=\"" << g.labels[static_cast<size_t>(v)] << "\"];\n";
  for (auto [a, b] : g.edges) out << "  n" << a << " -> n" << b << ";\n";
  out << "}\n";
}

struct Drawn {
  std::vector<std::pair<double, double>> nodes;  // in the order of the node lines
  std::vector<std::vector<std::pair<double, double>>> edges;
};

/// Reads corvinal's text-mode output: node lines end in "X Y node", edge lines in their
/// points and "edge".
Drawn read_drawn(const std::string& path) {
  Drawn drawn;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    if (tokens.empty()) continue;
    if (tokens.back() == "node" && tokens.size() >= 3) {
      drawn.nodes.emplace_back(std::atof(tokens[tokens.size() - 3].c_str()),
                               std::atof(tokens[tokens.size() - 2].c_str()));
    } else if (tokens.back() == "edge") {
      std::vector<double> numbers;
      for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        char* end = nullptr;
        double value = std::strtod(tokens[i].c_str(), &end);
        if (end != nullptr && *end == '\0') numbers.push_back(value);
      }
      std::vector<std::pair<double, double>> points;
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) points.emplace_back(numbers[i], numbers[i + 1]);
      drawn.edges.push_back(points);
    }
  }
  return drawn;
}

struct Segment {
  double x0, y0, x1, y1;
  int edge;
};

double orientation(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

int sign(double v, double scale) {
  double eps = 1e-9 * scale;
  return v > eps ? 1 : v < -eps ? -1 : 0;
}

/// Proper crossings: the interiors of two segments of different edges cross.
int64_t count_crossings(const Drawn& drawn) {
  std::vector<Segment> segments;
  for (size_t e = 0; e < drawn.edges.size(); ++e) {
    const auto& p = drawn.edges[e];
    for (size_t i = 0; i + 1 < p.size(); ++i)
      if (p[i] != p[i + 1])
        segments.push_back({p[i].first, p[i].second, p[i + 1].first, p[i + 1].second, static_cast<int>(e)});
  }
  std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
    return std::min(a.x0, a.x1) < std::min(b.x0, b.x1);
  });
  int64_t crossings = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& a = segments[i];
    double a_right = std::max(a.x0, a.x1);
    for (size_t j = i + 1; j < segments.size(); ++j) {
      const Segment& b = segments[j];
      if (std::min(b.x0, b.x1) > a_right) break;
      if (a.edge == b.edge) continue;
      if (std::max(a.y0, a.y1) < std::min(b.y0, b.y1) || std::max(b.y0, b.y1) < std::min(a.y0, a.y1)) continue;
      double scale = std::fabs(a.x1 - a.x0) + std::fabs(a.y1 - a.y0) + std::fabs(b.x1 - b.x0) + std::fabs(b.y1 - b.y0);
      scale *= scale;
      int d1 = sign(orientation(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0), scale);
      int d2 = sign(orientation(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1), scale);
      int d3 = sign(orientation(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0), scale);
      int d4 = sign(orientation(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1), scale);
      if (d1 * d2 < 0 && d3 * d4 < 0) ++crossings;
    }
  }
  return crossings;
}

/// Segments of -t output that pass through the outline of a node other than their ends.
/// The output is in em of the label size, so the outlines are those at size 1.
int64_t segments_through_nodes(const Drawn& drawn, const TestGraph& g, const std::vector<int>& line_node) {
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (size_t i = 0; i < drawn.nodes.size(); ++i) {
    std::string text = "(" + g.labels[static_cast<size_t>(line_node[i])] + ") ";
    corvinal::tidy::Outline o = corvinal::tidy::node_outline(corvinal::tidy::parse_node_text(text), "box");
    auto [x, y] = drawn.nodes[i];
    // A little inside the outline: a segment that only grazes it is not counted.
    boxes.push_back({x - o.ha * 0.9, y - o.hb * 0.9, x + o.ha * 0.9, y + o.hb * 0.9});
  }
  int64_t through = 0;
  for (const auto& p : drawn.edges) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      auto [x0, y0] = p[i];
      auto [x1, y1] = p[i + 1];
      for (const Box& b : boxes) {
        bool end0 = x0 > b.x0 && x0 < b.x1 && y0 > b.y0 && y0 < b.y1;
        bool end1 = x1 > b.x0 && x1 < b.x1 && y1 > b.y0 && y1 < b.y1;
        if (end0 || end1) continue;
        // Clip the segment against the box (Liang-Barsky).
        double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
        bool inside = true;
        auto clip = [&](double p_, double q_) {
          if (p_ == 0) {
            if (q_ < 0) inside = false;
            return;
          }
          double r = q_ / p_;
          if (p_ < 0) t0 = std::max(t0, r);
          else t1 = std::min(t1, r);
        };
        clip(-dx, x0 - b.x0);
        clip(dx, b.x1 - x0);
        clip(-dy, y0 - b.y0);
        clip(dy, b.y1 - y0);
        if (inside && t0 < t1) ++through;
      }
    }
  }
  return through;
}

/// Edges whose path snakes: it turns back across the levels' direction more than once,
/// by more than one label size (the em of -t's output) each time; the small steps with
/// which edges leave a node side by side do not count.
int64_t hairpins(const Drawn& drawn) {
  int64_t count = 0;
  for (const auto& p : drawn.edges) {
    int turns = 0, direction = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      double dx = p[i + 1].first - p[i].first;
      int d = dx > 1 ? 1 : dx < -1 ? -1 : 0;
      if (d == 0) continue;
      if (direction != 0 && d != direction) ++turns;
      direction = d;
    }
    if (turns >= 2) ++count;
  }
  return count;
}

/// Runs a program with its arguments, no shell between, standard output to /dev/null and
/// standard error to `error_file` (or /dev/null); the wall time from its start to its end.
/// A run that takes longer than `limit` seconds is killed.
double seconds_of(const std::vector<std::string>& command, const std::string& error_file = "",
                  int limit = 300) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, error_file.empty() ? "/dev/null" : error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int failed = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) {
    std::fprintf(stderr, "cannot start %s\n", command[0].c_str());
    return 0;
  }
  // A watchdog ends a run past its limit; it waits on its own, so that the time is taken
  // when the program ends, not at the next poll.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(limit), [&] { return done; })) kill(pid, SIGKILL);
  });
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const auto stop = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_one();
  watchdog.join();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& word : command) line += (line.empty() ? "" : " ") + word;
    std::fprintf(stderr, "failed: %s\n", line.c_str());
  }
  return std::chrono::duration<double>(stop - start).count();
}

/// The median wall time of three runs.
double median_seconds_of(const std::vector<std::string>& command,
                         const std::string& error_file = "") {
  double times[3];
  for (double& t : times) t = seconds_of(command, error_file);
  std::sort(times, times + 3);
  return times[1];
}

/// The count of dot's last "mincross <graph>: N crossings" line, or -1.
int64_t dot_crossings(const std::string& log) {
  std::ifstream in(log);
  std::string line;
  int64_t count = -1;
  while (std::getline(in, line)) {
    if (line.rfind("mincross ", 0) != 0) continue;
    size_t colon = line.find(": ");
    size_t word = line.find(" crossings");
    if (colon == std::string::npos || word == std::string::npos || word < colon) continue;
    count = std::atoll(line.c_str() + colon + 2);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <corvinal> <work dir> [dot]\n", argv[0]);
    return 2;
  }
  const std::string corvinal = argv[1];
  const std::string work = argv[2];
  const bool with_dot = argc > 3 && std::string(argv[3]) == "dot";
  std::vector<TestGraph> set = test_graphs();
  std::printf("%-13s %5s %5s  %8s %8s %8s %8s  %7s %8s  %8s %8s %7s\n", "graph", "nodes", "edges",
              "default", "-z", "-t", "dot", "through", "hairpin", "t_s", "dot_s", "t/dot%");
  int64_t total_default = 0, total_z = 0, total_t = 0, total_dot = 0, through_total = 0,
          hairpin_total = 0;
  int above_dot = 0, with_counts = 0;
  double worst_share = 0;
  Random shuffle{7};
  for (const TestGraph& g : set) {
    const std::string base = work + "/" + g.name;
    Random order = shuffle;
    shuffle.next();
    write_corvinal(g, base + ".in", order);
    // The node lines' order, to name the drawn nodes.
    std::vector<int> line_node;
    {
      std::ifstream in(base + ".in");
      std::string line;
      while (std::getline(in, line)) {
        if (line.size() > 5 && line.compare(line.size() - 5, 5, " node") == 0) {
          size_t end = line.size() - 5;
          size_t start = line.rfind(' ', end - 1) + 1;
          line_node.push_back(std::atoi(line.c_str() + start + 1));
        }
      }
    }
    seconds_of({corvinal, base + ".in", "-o", base + ".default"});
    seconds_of({corvinal, "-z", base + ".in", "-o", base + ".z"});
    double t_seconds = median_seconds_of({corvinal, "-t", base + ".in", "-o", base + ".t"});
    int64_t c_default = count_crossings(read_drawn(base + ".default"));
    int64_t c_z = count_crossings(read_drawn(base + ".z"));
    Drawn tidy = read_drawn(base + ".t");
    int64_t c_t = count_crossings(tidy);
    int64_t through = segments_through_nodes(tidy, g, line_node);
    int64_t bends = hairpins(tidy);
    total_default += c_default;
    total_z += c_z;
    total_t += c_t;
    through_total += through;
    hairpin_total += bends;
    int64_t c_dot = -1;
    double dot_seconds = 0;
    if (with_dot) {
      write_dot(g, base + ".dot");
      dot_seconds = median_seconds_of(
          {"dot", "-v", "-Tplain", base + ".dot", "-o", base + ".plain"}, base + ".log");
      c_dot = dot_crossings(base + ".log");
      if (c_dot >= 0) {
        total_dot += c_dot;
        ++with_counts;
        if (c_t > c_dot) ++above_dot;
      }
    }
    double share = dot_seconds > 0 ? 100 * t_seconds / dot_seconds : 0;
    if (g.nodes >= 100) worst_share = std::max(worst_share, share);
    std::printf("%-13s %5d %5zu  %8lld %8lld %8lld %8lld  %7lld %8lld  %8.4f %8.4f %7.2f\n",
                g.name.c_str(), g.nodes, g.edges.size(), static_cast<long long>(c_default),
                static_cast<long long>(c_z), static_cast<long long>(c_t),
                static_cast<long long>(c_dot), static_cast<long long>(through),
                static_cast<long long>(bends), t_seconds, dot_seconds, share);
  }
  std::printf("%-13s %5s %5s  %8lld %8lld %8lld %8lld  %7lld %8lld\n", "total", "", "",
              static_cast<long long>(total_default), static_cast<long long>(total_z),
              static_cast<long long>(total_t), static_cast<long long>(total_dot),
              static_cast<long long>(through_total), static_cast<long long>(hairpin_total));
  if (with_dot && total_dot > 0) {
    std::printf("-t / dot crossings: %.3f (target <= 0.85); graphs with -t above dot: %d of %d "
                "(target <= %d); largest -t time share of dot's, 100 nodes and more: %.2f %% "
                "(target <= 1 %%)\n",
                double(total_t) / double(total_dot), above_dot, with_counts, with_counts / 10,
                worst_share);
  }
  return 0;
}
