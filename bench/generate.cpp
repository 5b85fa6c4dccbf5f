// Writes one benchmark graph, seeded, as corvinal input or as a dot graph.
//
//   bench_generate <shape> <size> <seed> <corvinal|dot> <output file>
//
// Shapes: random (size nodes, 2*size edges, each spanning 1 to 20 places of a shuffled
// order), grouped (the same with the members of each group of 10 named "v<i>:g<k>"),
// history (a main chain with branches that merge back), chain, longedges (a chain with
// size/10 more edges, each between two random places of it), tree (complete binary tree
// of the given depth), cycles (size disjoint 3-cycles), star (out-degree size), grid
// (size x size, edges right and down), historyback (history with one edge from the newest
// commit back to the first, which every commit descends from), historygrouped (history
// with the members of each group of 10 named "v<i>:g<k>"), fan (a chain of size nodes, one
// more node with an edge to every node of the chain, and one edge back along the chain in
// its middle).  Prints "<nodes> <edges>" on standard output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct EdgePair {
  int64_t from;
  int64_t to;
};

struct GraphSpec {
  int64_t nodes = 0;
  std::vector<EdgePair> edges;
  /// Group of each node for the grouped shape, empty otherwise.
  std::vector<int64_t> group;
};

void random_dag(GraphSpec& g, int64_t n, std::mt19937_64& rng) {
  g.nodes = n;
  std::vector<int64_t> order(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  if (n < 2) return;
  const int64_t max_span = std::min<int64_t>(20, n - 1);
  std::uniform_int_distribution<int64_t> span_of(1, max_span);
  g.edges.reserve(static_cast<size_t>(2 * n));
  for (int64_t k = 0; k < 2 * n; ++k) {
    int64_t span = span_of(rng);
    std::uniform_int_distribution<int64_t> start_of(0, n - 1 - span);
    int64_t at = start_of(rng);
    g.edges.push_back({order[static_cast<size_t>(at)], order[static_cast<size_t>(at + span)]});
  }
}

/// A commit history as a log lists it, newest commit first: each commit extends the main
/// line or a branch, branches fork from the main line and merge back into it after a few
/// commits.  Node and edge lines come in that newest-first order.
void history(GraphSpec& g, int64_t n, std::mt19937_64& rng) {
  g.nodes = n;
  if (n == 0) return;
  struct Branch {
    int64_t tip;
    int64_t left;
  };
  std::vector<Branch> branches;
  int64_t main_tip = 0;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::uniform_int_distribution<int64_t> length_of(1, 40);
  for (int64_t c = 1; c < n; ++c) {
    double roll = chance(rng);
    if (roll < 0.15 && branches.size() < 6) {
      g.edges.push_back({main_tip, c});
      branches.push_back({c, length_of(rng)});
    } else if (roll < 0.55 && !branches.empty()) {
      std::uniform_int_distribution<size_t> which(0, branches.size() - 1);
      Branch& b = branches[which(rng)];
      g.edges.push_back({b.tip, c});
      b.tip = c;
      --b.left;
    } else {
      g.edges.push_back({main_tip, c});
      main_tip = c;
      // A finished branch merges into the new main commit.
      for (size_t i = 0; i < branches.size(); ++i) {
        if (branches[i].left <= 0) {
          g.edges.push_back({branches[i].tip, c});
          branches.erase(branches.begin() + static_cast<long>(i));
          break;
        }
      }
    }
  }
  // Newest first: commit c becomes node n-1-c, and the edges are listed backwards.
  std::reverse(g.edges.begin(), g.edges.end());
  for (EdgePair& e : g.edges) {
    e.from = n - 1 - e.from;
    e.to = n - 1 - e.to;
  }
}

void fan(GraphSpec& g, int64_t n) {
  g.nodes = n + 1;
  for (int64_t i = 0; i + 1 < n; ++i) g.edges.push_back({i, i + 1});
  for (int64_t i = 0; i < n; ++i) g.edges.push_back({n, i});
  if (n >= 2) g.edges.push_back({n / 2, n / 2 - 1});
}

void chain(GraphSpec& g, int64_t n) {
  g.nodes = n;
  for (int64_t i = 0; i + 1 < n; ++i) g.edges.push_back({i, i + 1});
}

/// A chain whose long edges span a third of it on average: with route edges on, their
/// route nodes outnumber the nodes by far.
void long_edges(GraphSpec& g, int64_t n, std::mt19937_64& rng) {
  chain(g, n);
  if (n < 3) return;
  std::uniform_int_distribution<int64_t> place(0, n - 1);
  for (int64_t k = 0; k < n / 10; ++k) {
    int64_t a = place(rng);
    int64_t b = place(rng);
    while (b == a) b = place(rng);
    g.edges.push_back({std::min(a, b), std::max(a, b)});
  }
}

void tree(GraphSpec& g, int64_t depth) {
  g.nodes = (int64_t{1} << (depth + 1)) - 1;
  for (int64_t i = 1; 2 * i + 1 <= g.nodes; ++i) {
    g.edges.push_back({i - 1, 2 * i - 1});
    g.edges.push_back({i - 1, 2 * i});
  }
}

void cycles(GraphSpec& g, int64_t count) {
  g.nodes = 3 * count;
  for (int64_t k = 0; k < count; ++k) {
    g.edges.push_back({3 * k, 3 * k + 1});
    g.edges.push_back({3 * k + 1, 3 * k + 2});
    g.edges.push_back({3 * k + 2, 3 * k});
  }
}

void star(GraphSpec& g, int64_t degree) {
  g.nodes = degree + 1;
  for (int64_t i = 1; i <= degree; ++i) g.edges.push_back({0, i});
}

void grid(GraphSpec& g, int64_t side) {
  g.nodes = side * side;
  for (int64_t r = 0; r < side; ++r) {
    for (int64_t c = 0; c < side; ++c) {
      int64_t at = r * side + c;
      if (c + 1 < side) g.edges.push_back({at, at + 1});
      if (r + 1 < side) g.edges.push_back({at, at + side});
    }
  }
}

/// Buffered writer: one large buffer, flushed when full.
class Out {
 public:
  explicit Out(FILE* file) : file_(file) { buffer_.reserve(kSize + 256); }
  ~Out() { flush(); }
  void text(const char* s) {
    buffer_.append(s);
    check();
  }
  void text(const std::string& s) {
    buffer_.append(s);
    check();
  }
  void number(int64_t v) {
    char digits[24];
    int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
    buffer_.append(digits, static_cast<size_t>(length));
    check();
  }
  void flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kSize = 1 << 20;
  void check() {
    if (buffer_.size() >= kSize) flush();
  }
  FILE* file_;
  std::string buffer_;
};

void node_name(Out& out, const GraphSpec& g, int64_t v) {
  out.text("v");
  out.number(v);
  if (!g.group.empty()) {
    out.text(":g");
    out.number(g.group[static_cast<size_t>(v)]);
  }
}

void write_corvinal(Out& out, const GraphSpec& g) {
  for (int64_t v = 0; v < g.nodes; ++v) {
    out.text("(v");
    out.number(v);
    out.text(") ");
    node_name(out, g, v);
    out.text(" node\n");
  }
  for (const EdgePair& e : g.edges) {
    node_name(out, g, e.from);
    out.text(" ");
    node_name(out, g, e.to);
    out.text(" edge\n");
  }
}

void write_dot(Out& out, const GraphSpec& g) {
  out.text("digraph bench {\n");
  for (int64_t v = 0; v < g.nodes; ++v) {
    out.text("v");
    out.number(v);
    out.text(" [label=\"v");
    out.number(v);
    out.text("\"];\n");
  }
  for (const EdgePair& e : g.edges) {
    out.text("v");
    out.number(e.from);
    out.text(" -> v");
    out.number(e.to);
    out.text(";\n");
  }
  out.text("}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <shape> <size> <seed> <corvinal|dot> <output file>\n", argv[0]);
    return 2;
  }
  const std::string shape = argv[1];
  const int64_t size = std::strtoll(argv[2], nullptr, 10);
  std::mt19937_64 rng(std::strtoull(argv[3], nullptr, 10));
  const std::string format = argv[4];

  GraphSpec g;
  if (shape == "random") {
    random_dag(g, size, rng);
  } else if (shape == "grouped") {
    random_dag(g, size, rng);
    g.group.resize(static_cast<size_t>(size));
    for (int64_t v = 0; v < size; ++v) g.group[static_cast<size_t>(v)] = v / 10;
  } else if (shape == "history") {
    history(g, size, rng);
  } else if (shape == "historyback") {
    history(g, size, rng);
    // Node size-1 is the first commit, node 0 the newest.
    if (size >= 2) g.edges.push_back({0, size - 1});
  } else if (shape == "historygrouped") {
    history(g, size, rng);
    g.group.resize(static_cast<size_t>(size));
    for (int64_t v = 0; v < size; ++v) g.group[static_cast<size_t>(v)] = v / 10;
  } else if (shape == "fan") {
    fan(g, size);
  } else if (shape == "chain") {
    chain(g, size);
  } else if (shape == "longedges") {
    long_edges(g, size, rng);
  } else if (shape == "tree") {
    tree(g, size);
  } else if (shape == "cycles") {
    cycles(g, size);
  } else if (shape == "star") {
    star(g, size);
  } else if (shape == "grid") {
    grid(g, size);
  } else {
    std::fprintf(stderr, "%s: unknown shape '%s'\n", argv[0], shape.c_str());
    return 2;
  }

  FILE* file = std::fopen(argv[5], "w");
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot write '%s'\n", argv[0], argv[5]);
    return 2;
  }
  {
    Out out(file);
    if (format == "dot")
      write_dot(out, g);
    else
      write_corvinal(out, g);
  }
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "%s: write error on '%s'\n", argv[0], argv[5]);
    return 2;
  }
  std::printf("%lld %lld\n", static_cast<long long>(g.nodes),
              static_cast<long long>(g.edges.size()));
  return 0;
}
