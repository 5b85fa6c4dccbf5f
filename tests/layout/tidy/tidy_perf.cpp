// Times the tidy layout on random layered graphs; a benchmark, not a test.
//
//   g++ -std=c++20 -O2 -Isrc tests/layout/tidy/tidy_perf.cpp build/libcorvinal_lib.a -o tidy_perf
//   tidy_perf NODES [order|coordinates|both] [SEED]
//
// The graph is a random DAG as bench/generate makes it (NODES nodes, 2 NODES edges, each
// spanning 1 to 20 places of the node order), on longest-path levels, with a route point
// on every level an edge crosses.  Prints the size, the crossings before and after, the
// seconds of each phase and the peak resident memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "layout/tidy/coordinates.h"
#include "layout/tidy/crossings.h"
#include "layout/tidy/ordering.h"

using namespace corvinal::tidy;

namespace {

LayeredGraph random_dag(int64_t nodes, uint64_t seed, LevelOrder& start) {
  std::mt19937_64 rng(seed);
  std::vector<std::pair<int32_t, int32_t>> arcs;
  for (int64_t e = 0; e < 2 * nodes; ++e) {
    const int64_t from = static_cast<int64_t>(rng() % nodes);
    const int64_t to = from + 1 + static_cast<int64_t>(rng() % 20);
    if (to < nodes) arcs.emplace_back(static_cast<int32_t>(from), static_cast<int32_t>(to));
  }
  std::vector<int32_t> level(nodes, 0);
  std::sort(arcs.begin(), arcs.end());
  for (const auto& [a, b] : arcs) level[b] = std::max(level[b], level[a] + 1);
  LayeredGraph graph;
  for (int32_t l : level) graph.level_count = std::max(graph.level_count, l + 1);
  auto add = [&graph](int32_t l, double half, bool dummy) {
    graph.level.push_back(l);
    graph.half_width.push_back(half);
    graph.is_dummy.push_back(dummy);
    return graph.size() - 1;
  };
  for (int64_t v = 0; v < nodes; ++v) add(level[v], 10 + rng() % 30, false);
  for (const auto& [a, b] : arcs) {
    int32_t above = a;
    for (int32_t l = level[a] + 1; l < level[b]; ++l) {
      const int32_t point = add(l, 1, true);
      graph.edges.emplace_back(above, point);
      above = point;
    }
    graph.edges.emplace_back(above, b);
  }
  start.assign(graph.level_count, {});
  for (int32_t v = 0; v < graph.size(); ++v) start[graph.level[v]].push_back(v);
  return graph;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

long peak_mb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int64_t nodes = std::atoll(argv[1]);
  const char* what = argc > 2 ? argv[2] : "both";
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  LevelOrder start;
  const LayeredGraph graph = random_dag(nodes, seed, start);
  const long input_mb = peak_mb();
  std::printf("nodes %lld vertices %d edges %zu levels %d input %ld MB\n",
              static_cast<long long>(nodes), graph.size(), graph.edges.size(), graph.level_count,
              input_mb);
  LevelOrder order = start;
  if (std::strcmp(what, "coordinates") != 0) {
    const auto t = std::chrono::steady_clock::now();
    order = order_levels(graph, start);
    std::printf("order %.2f s  peak %ld MB\n", seconds_since(t), peak_mb());
    if (graph.size() < 3'000'000)
      std::printf("crossings %lld -> %lld\n", static_cast<long long>(total_crossings(graph, start)),
                  static_cast<long long>(total_crossings(graph, order)));
  }
  if (std::strcmp(what, "order") != 0) {
    const auto t = std::chrono::steady_clock::now();
    const std::vector<double> x = assign_coordinates(graph, order, 4.0);
    std::printf("coordinates %.2f s  peak %ld MB  x[0] %.3f\n", seconds_since(t), peak_mb(), x[0]);
  }
  return 0;
}
