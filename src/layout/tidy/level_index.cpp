#include "layout/tidy/level_index.h"

#include <algorithm>
#include <stdexcept>

namespace corvinal::tidy {
namespace {

/// Visits the edges in the internal numbering, upper end first, in the order of the graph's
/// edges or (backward) against it; an edge that does not join neighbouring levels has no
/// place in a proper layered graph and is left out.  The graph's levels are those of the
/// index, and they are read in the order of the vertices, which a route's points follow.
template <class Visit, class Ahead>
void each_edge(const LevelIndex& index, const LayeredGraph& graph, bool backward, Visit&& visit,
               Ahead&& ahead) {
  const auto& internal = index.internal;
  const int32_t n = static_cast<int32_t>(internal.size());
  const size_t count = graph.edges.size();
  // The ends of an edge lie anywhere in the rows: what a visit a few edges on touches is
  // fetched while this one waits.
  constexpr size_t kAhead = 16;
  auto at = [&](size_t k) -> const std::pair<int32_t, int32_t>& {
    return graph.edges[backward ? count - 1 - k : k];
  };
  for (size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) {
      const auto& [a, b] = at(k + kAhead);
      if (a >= 0 && b >= 0 && a < n && b < n) ahead(internal[a], internal[b]);
    }
    const auto& [a, b] = at(k);
    if (a < 0 || b < 0 || a >= n || b >= n) continue;
    if (graph.level[a] + 1 == graph.level[b]) visit(internal[a], internal[b]);
  }
}

/// Compressed rows of the ends of every edge, copies included, both ways at once: up holds
/// per vertex its upper neighbours, down its lower ones, every row in the order of the edges.
/// The rows are counted in the graph's numbering, in which the edges of a route join
/// neighbouring numbers, into up_count and down_count (per vertex of the graph), and the
/// counts are then gathered in the order of the index.  The rows fill from their ends, the
/// edges taken backward, so that begin serves as the cursor.
void fill_rows(const LevelIndex& index, const LayeredGraph& graph, Array<int32_t>& up_count,
               Array<int32_t>& down_count, Array<int32_t>& up_begin, Array<int32_t>& up,
               Array<int32_t>& down_begin, Array<int32_t>& down) {
  const int32_t n = index.size();
  up_count.assign(static_cast<size_t>(n), 0);
  down_count.assign(static_cast<size_t>(n), 0);
  for (const auto& [a, b] : graph.edges) {
    if (a < 0 || b < 0 || a >= n || b >= n || graph.level[a] + 1 != graph.level[b]) continue;
    ++up_count[b];
    ++down_count[a];
  }
  up_begin.resize(static_cast<size_t>(n) + 1);
  down_begin.resize(static_cast<size_t>(n) + 1);
  up_begin[0] = down_begin[0] = 0;
  constexpr int32_t kAhead = 32;
  for (int32_t v = 0; v < n; ++v) {
    if (v + kAhead < n) {
      __builtin_prefetch(&up_count[index.vertex[v + kAhead]]);
      __builtin_prefetch(&down_count[index.vertex[v + kAhead]]);
    }
    up_begin[v + 1] = up_begin[v] + up_count[index.vertex[v]];
    down_begin[v + 1] = down_begin[v] + down_count[index.vertex[v]];
  }
  up.resize(up_begin[n]);
  down.resize(down_begin[n]);
  auto ahead = [&](int32_t a, int32_t b) {
    __builtin_prefetch(&up_begin[b + 1], 1);
    __builtin_prefetch(&down_begin[a + 1], 1);
  };
  // begin[v + 1] ends row v and moves back to its start.
  each_edge(
      index, graph, true,
      [&](int32_t a, int32_t b) {
        up[--up_begin[b + 1]] = a;
        down[--down_begin[a + 1]] = b;
      },
      ahead);
  // Now begin[v + 1] starts row v: one place to the left, and the last ends them all.
  for (int32_t v = 0; v < n; ++v) {
    up_begin[v] = up_begin[v + 1];
    down_begin[v] = down_begin[v + 1];
  }
  up_begin[n] = static_cast<int32_t>(up.size());
  down_begin[n] = static_cast<int32_t>(down.size());
}

/// The rows of the vertices in the order of their slots, every neighbour by its slot and every
/// row sorted; the old rows go.
void renumber_rows(const Array<int32_t>& slot, const Array<int32_t>& number, Array<int32_t>& begin,
                   Array<int32_t>& row) {
  const int32_t n = static_cast<int32_t>(slot.size());
  Array<int32_t> new_begin(static_cast<size_t>(n) + 1);
  new_begin[0] = 0;
  for (int32_t s = 0; s < n; ++s)
    new_begin[s + 1] = new_begin[s] + begin[slot[s] + 1] - begin[slot[s]];
  Array<int32_t> new_row(row.size());
  for (int32_t s = 0; s < n; ++s) {
    const int32_t* from = row.data() + begin[slot[s]];
    const int32_t* to = row.data() + begin[slot[s] + 1];
    int32_t* out = new_row.data() + new_begin[s];
    for (const int32_t* w = from; w != to; ++w) *out++ = number[*w];
    // Most rows, those of route points, hold one vertex.
    if (to - from > 1) std::sort(new_row.data() + new_begin[s], out);
  }
  Array<int32_t>().swap(row);
  Array<int32_t>().swap(begin);
  row = std::move(new_row);
  begin = std::move(new_begin);
}

}  // namespace

LevelIndex build_index(const LayeredGraph& graph, const LevelOrder& order) {
  LevelIndex index;
  const int32_t levels = graph.level_count;
  index.level_begin.assign(static_cast<size_t>(levels) + 1, 0);
  for (int32_t l = 0; l < levels && l < static_cast<int32_t>(order.size()); ++l)
    index.level_begin[l + 1] = static_cast<int32_t>(order[l].size());
  for (int32_t l = 0; l < levels; ++l) index.level_begin[l + 1] += index.level_begin[l];
  const int32_t n = index.level_begin[levels];
  index.level.resize(n);
  index.vertex.resize(n);
  index.internal.assign(graph.size(), -1);
  for (int32_t l = 0; l < levels && l < static_cast<int32_t>(order.size()); ++l)
    for (size_t i = 0; i < order[l].size(); ++i) {
      // The vertices of a row lie anywhere in the graph's numbering: what a vertex a few
      // places on reads is fetched while this one waits.
      constexpr size_t kAhead = 32;
      if (i + kAhead < order[l].size()) {
        const int32_t later = order[l][i + kAhead];
        if (later >= 0 && later < graph.size()) {
          __builtin_prefetch(&graph.level[later]);
          __builtin_prefetch(&index.internal[later], 1);
        }
      }
      const int32_t v = index.level_begin[l] + static_cast<int32_t>(i);
      const int32_t vertex = order[l][i];
      if (vertex < 0 || vertex >= graph.size() || graph.level[vertex] != l ||
          index.internal[vertex] >= 0)
        throw std::invalid_argument("a level order lists a vertex off its level or twice");
      index.level[v] = l;
      index.vertex[v] = vertex;
      index.internal[vertex] = v;
    }
  if (n != graph.size())
    throw std::invalid_argument("a level order leaves out vertices of the graph");
  // The positions and the slots count the rows until they are filled.
  fill_rows(index, graph, index.slot, index.pos, index.up_begin, index.up, index.down_begin,
            index.down);
  for (int32_t v = 0; v < n; ++v) index.slot[v] = v;
  refresh_positions(index);
  return index;
}

void number_by_slots(LevelIndex& index) {
  const int32_t n = index.size();
  // pos becomes the new number of every vertex: its slot.
  for (int32_t s = 0; s < n; ++s) index.pos[index.slot[s]] = s;
  {
    Array<int32_t> vertex(n);
    for (int32_t s = 0; s < n; ++s) vertex[s] = index.vertex[index.slot[s]];
    index.vertex = std::move(vertex);
  }
  const int32_t levels = static_cast<int32_t>(index.level_begin.size()) - 1;
  for (int32_t l = 0; l < levels; ++l)
    std::fill(index.level.begin() + index.level_begin[l],
              index.level.begin() + index.level_begin[l + 1], l);
  renumber_rows(index.slot, index.pos, index.up_begin, index.up);
  renumber_rows(index.slot, index.pos, index.down_begin, index.down);
  Array<int32_t>().swap(index.internal);
  Array<int32_t>().swap(index.pos);
  Array<int32_t>().swap(index.slot);
}

void refresh_positions(LevelIndex& index) {
  const int32_t levels = static_cast<int32_t>(index.level_begin.size()) - 1;
  for (int32_t l = 0; l < levels; ++l)
    for (int32_t i = 0; i < index.width(l); ++i) index.pos[index.at(l, i)] = i;
}

LevelOrder to_level_order(const LevelIndex& index) {
  const int32_t levels = static_cast<int32_t>(index.level_begin.size()) - 1;
  LevelOrder order(levels);
  for (int32_t l = 0; l < levels; ++l)
    for (int32_t s = index.level_begin[l]; s < index.level_begin[l + 1]; ++s)
      order[l].push_back(index.vertex[index.slot[s]]);
  return order;
}

// The accumulator tree of Barth, Juenger and Mutzel, here in its implicit form (a Fenwick
// tree: node i holds the number of edge ends at the positions (i - lowbit(i), i]), which
// needs half the steps and no unpredictable branch.  The edges are visited by their upper
// end from left to right; an edge crosses every edge seen before it whose lower end lies
// strictly right of its own.  All ends of one upper vertex are counted before any of them
// is inserted, so that edges sharing that end never count, and copies of an edge count as
// edges of their own.
int64_t CrossingCounter::count(const LevelIndex& index, int32_t upper) {
  return count_into(index, upper, nullptr, nullptr);
}

int64_t CrossingCounter::count(const LevelIndex& index, int32_t upper, const Array<int32_t>& group,
                               Array<int64_t>& per_group) {
  return count_into(index, upper, &group, &per_group);
}

int64_t CrossingCounter::count_into(const LevelIndex& index, int32_t upper,
                                    const Array<int32_t>* group, Array<int64_t>* per_group) {
  const int32_t lower_width = index.width(upper + 1);
  if (lower_width < 2 || index.width(upper) < 2) return 0;
  tree_.assign(static_cast<size_t>(lower_width) + 1, 0);
  const int32_t* pos = index.pos.data();
  int32_t* tree = tree_.data();
  int64_t crossings = 0;
  int64_t inserted = 0;
  for (int32_t i = 0; i < index.width(upper); ++i) {
    const int32_t u = index.at(upper, i);
    const int32_t* begin = index.down.data() + index.down_begin[u];
    const int32_t* end = index.down.data() + index.down_begin[u + 1];
    int64_t own = 0;
    for (const int32_t* w = begin; w != end; ++w) {
      int64_t not_right = 0;  // ends inserted at positions up to this one
      for (int32_t node = pos[*w] + 1; node > 0; node &= node - 1) not_right += tree[node];
      own += inserted - not_right;
    }
    for (const int32_t* w = begin; w != end; ++w)
      for (int32_t node = pos[*w] + 1; node <= lower_width; node += node & -node) ++tree[node];
    inserted += end - begin;
    crossings += own;
    if (per_group != nullptr) (*per_group)[(*group)[u]] += own;
  }
  return crossings;
}

int64_t CrossingCounter::total(const LevelIndex& index) {
  int64_t sum = 0;
  const int32_t levels = static_cast<int32_t>(index.level_begin.size()) - 1;
  for (int32_t l = 0; l + 1 < levels; ++l) sum += count(index, l);
  return sum;
}

}  // namespace corvinal::tidy
