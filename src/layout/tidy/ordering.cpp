#include "layout/tidy/ordering.h"

#include <algorithm>
#include <random>

#include "layout/tidy/level_index.h"
#include "layout/tidy/partition.h"

// Crossing minimisation in the manner of Gansner, Koutsofios, North and Vo: sweeps down and
// up that order each level by the weighted median of its neighbours in the level just
// fixed (every other start order by their mean, the barycenter, which ends in other optima
// and on two-level graphs in far better ones), with transposition of neighbours (over all
// levels after a sweep, with equal swaps on alternate rounds to leave plateaus); from
// several start orders (the given one, breadth-first and depth-first walks from the sources
// and from the sinks, depth-first walks over seeded shuffles, and seeded small disturbances
// of the best order so far; a depth-first walk keeps paths and chains of long edges
// together), keeping per connected component the best order seen, and leaving a start
// order once it is far behind that best (no start follows an order without crossings);
// sifting (Matuszewski, Schoenfeld, Molitor) while it pays.  Then the inner segments of
// long edges are untangled, and transposition and sifting run once more without crossing
// two of them, so that every long edge can be drawn vertical; last, the ends of flat edges
// are brought together.
//
// Every step counts crossings exactly and works on flat arrays; the work is counted in
// neighbour visits and bounded by the size of the graph, so that the whole stays
// near-linear, and small graphs, whose drawings people read, get the most of it.  The
// count is that of counting every pair of neighbours on its own, also where the crossings
// of a pair are kept from an earlier count (and mended as the levels around it change) or
// are worked out for a whole level at once: how the counts are found does not move the
// point where a step stops.

namespace corvinal::tidy {
namespace {

/// How hard to try, by the size of the layered graph (vertices and edges, route points
/// included).  Drawings one reads, up to kFullEffortSize (a graph of some 500 nodes and its
/// route points), get from 24 start orders up to 96 (the smaller the graph the more), every
/// sweep with transposition over all levels, and sifting after every start, within a fixed
/// number of neighbour visits (some 0.2 s).  Above that the effort falls steeply: up to four
/// times that size (a graph of about 1,000 nodes) two start orders, two rounds of sweeps and
/// one sifting round within 12 visits per vertex and edge, so that the ordering costs about
/// what the other phases cost; larger graphs one round of median sweeps down and up, with no
/// transposition, no sifting and the crossings counted only before and after, a few visits
/// per edge.
struct Effort {
  int starts;            // the given order, breadth- and depth-first walks, shuffles
  int max_rounds;        // a round is one sweep down and one up
  int patience;          // rounds without gain before a start order is left
  int transpose_passes;  // passes over a level per transposition
  int sift_rounds;
  int64_t sift_budget;  // neighbour visits one sifting round may cost
  bool sift_each_start;
  bool transpose_all;        // after a sweep, transpose every level until no level gains
  int64_t work;              // neighbour visits all the steps together may cost, about
  bool count_sweeps = true;  // count the crossings after every sweep, not only the last
};

/// Rounds of sweeps after a sifting round: the sifted order is already good.
constexpr int kSweepsAfterSifting = 4;

/// A start order is left when every component has more crossings than this share (in
/// percent) of the best of the earlier starts, and 2 more: after its first round of sweeps
/// kFirstRoundBehind, which only a start that began far off exceeds (the first round gains
/// the most), after every later round kBehind.  Sifting, which gains some percent, is not
/// tried on a start that ends more than kBehind behind in every component that has
/// crossings.  Such starts almost never end ahead, and they are the most of the starts of
/// a graph with few crossings.
constexpr int64_t kFirstRoundBehind = 170, kBehind = 120;

/// The largest layered graph (vertices and edges) that gets the full effort.
constexpr int64_t kFullEffortSize = 8'000;
/// Start orders of a small graph: about this many vertices and edges over all of them,
/// 24 at least, 96 at most.
constexpr int64_t kSmallStarts = 50'000;
constexpr int kMinStarts = 24, kMaxStarts = 96;
/// The neighbour visits a small graph may cost over all its start orders, about 0.2 s.
constexpr int64_t kSmallWork = 40'000'000;

Effort effort_for(int64_t size) {
  if (size <= kFullEffortSize) {
    const int starts = static_cast<int>(
        std::clamp<int64_t>(kSmallStarts / std::max<int64_t>(size, 1), kMinStarts, kMaxStarts));
    return {starts, 24, 4, 64, 16, 20'000'000, true, true, kSmallWork};
  }
  if (size <= 4 * kFullEffortSize) return {2, 2, 1, 2, 1, 2 * size, false, false, 12 * size};
  return {1, 1, 1, 0, 0, 0, false, false, 12 * size, false};
}

/// The crossings between the edges of u and those of v when u stands left of v (left_first)
/// and when v stands left of u (right_first), on one side; a and b are the positions of
/// their ends there, each row sorted.
inline void pair_crossings(const int32_t* a, const int32_t* a_end, const int32_t* b,
                           const int32_t* b_end, int64_t& left_first, int64_t& right_first) {
  const int64_t b_count = b_end - b;
  const int32_t* below = b;  // first end of v not left of the current end of u
  const int32_t* upto = b;   // first end of v right of it
  for (; a != a_end; ++a) {
    const int32_t p = *a;
    while (below != b_end && *below < p) ++below;
    if (upto < below) upto = below;
    while (upto != b_end && *upto <= p) ++upto;
    left_first += below - b;
    right_first += b_count - (upto - b);
  }
}

class Orderer {
 public:
  /// The index is build_index of the start order; edge_count the number of the graph's
  /// edges, which the orderer does not read, nor the levels of its vertices.
  Orderer(const LayeredGraph& graph, LevelIndex&& start, size_t edge_count);
  void run();
  /// The index in the order run found; the orderer is of no use after this.
  LevelIndex take_index() { return std::move(index_); }

 private:
  // Components and start orders.
  void find_components();
  void group_components();
  void sort_rows(int32_t l);
  void gather_row(int32_t v, const Array<int32_t>& begin, const Array<int32_t>& row,
                  Array<int32_t>& row_pos, uint32_t& seen, uint32_t stamp);
  void side_crossings(int32_t u, int32_t v, int32_t other, const Array<int32_t>& begin,
                      const Array<int32_t>& row, Array<int32_t>& row_pos, Array<uint32_t>& seen,
                      int64_t& now, int64_t& swapped);
  /// Level l has a new order: its neighbours' rows and pair counts are out of date.
  void moved(int32_t l) {
    renew_stamps_if_worn();
    stamp_[l] = ++clock_;
    if (l > 0) pairs_stamp_[l - 1] = ++clock_;
    if (l + 1 < levels()) pairs_stamp_[l + 1] = ++clock_;
  }
  void renew_stamps_if_worn() {
    if (clock_ >= kClockWorn) [[unlikely]]
      renew_stamps();
  }
  void renew_stamps();
  void mend_pairs(int32_t l, int32_t i);
  void refresh();
  void breadth_first(bool from_sources);
  void depth_first(bool from_sources);
  // Sweeps.
  bool minimise(int max_rounds, int patience, const Array<int64_t>* rival = nullptr);
  bool behind(const Array<int64_t>& rival, int64_t percent, bool skip_zero = false) const;
  void evaluate();
  int64_t best_total() const;
  void merge_best(const Array<int64_t>& kept, const Array<int32_t>& kept_slot);
  void shuffle(const Array<int32_t>& given, uint32_t seed);
  void perturb(uint32_t seed);
  void sift_and_sweep(int32_t window);
  void sweep(bool downward, bool reverse);
  void order_by_median(int32_t l, bool by_upper);
  void sort_keyed(int32_t width);
  bool transpose(int32_t l, int passes, bool keep_groups, bool reverse);
  void transpose_all(bool reverse);
  void swap_gain(int32_t u, int32_t v, int64_t& now, int64_t& swapped);
  // Sifting.
  int32_t sift_window() const;
  int64_t sift_round(int32_t window);
  int64_t sift(int32_t v, int32_t window);
  bool fill_passing(int32_t l, int32_t window);
  // Long edges and flat edges.
  void untangle_long_edges();
  void polish(int32_t window);
  void gather_flat_groups();

  int32_t levels() const { return graph_.level_count; }

  const LayeredGraph& graph_;
  const Effort effort_;
  LevelIndex index_;
  CrossingCounter counter_;
  bool local_transpose_ = true;  // transpose each level right after its median order
  bool barycenter_ = false;      // order by the mean of the neighbours, not their median
  // The work done so far, in neighbour visits, and where the current step has to stop: the
  // effort stays within a bound whatever the graph, and the count is part of the result
  // (no clock), so that it stays deterministic.
  int64_t work_ = 0;
  int64_t limit_ = 0;
  bool spent() const { return work_ >= limit_; }
  Array<int32_t> component_;  // per vertex, the rank of its component
  int32_t component_count_ = 0;
  Array<int64_t> crossings_;   // per component, in the current order
  Array<int64_t> best_;        // per component, the fewest seen
  Array<int32_t> best_slot_;   // the slots of those best orders
  Array<int32_t> flat_group_;  // per vertex, its group of flat edges or -1; empty if none
  Array<uint8_t> dummy_;       // per vertex: a route point
  /// Per vertex: 1 if its edge up is an inner segment (between two route points), 2 if its
  /// edge down is; once long edges are untangled, no two inner segments may cross.
  Array<uint8_t> inner_;
  bool keep_inner_ = false;
  // Scratch.
  struct Keyed {
    int32_t component;
    double median;
    int32_t pos;
    int32_t vertex;
  };
  std::vector<Keyed> keyed_, sorted_;
  std::vector<uint64_t> packed_, bucketed_;
  Array<int32_t> bucket_start_;
  Array<int32_t> ends_, snapshot_;
  Array<int64_t> cost_left_, cost_right_;
  // The state of the levels, for what is worked out from it once and kept while it holds.
  // Every change of the order of a level gives it a new stamp (from one clock, so a stamp
  // names one state of one level).  The positions of a vertex's neighbours, sorted, are
  // gathered from the levels above and below (up_pos_ and down_pos_, beside up and down)
  // when its pairs with many edges are counted and that level changed since (up_seen_ and
  // down_seen_ per vertex); these four stay empty until such a pair is first counted.
  //
  // The stamps are 32 bits wide, and ~0 is never one.  Long before the clock would run out
  // it starts again from 0 (renew_stamps, where no step holds a stamp of its own): every
  // row and count kept is then out of date, which costs a recount and changes no result.
  static constexpr uint32_t kClockWorn = 0xf000'0000u, kNever = ~uint32_t{0};
  uint32_t clock_ = 0;
  Array<uint32_t> stamp_;  // per level
  // Per pair of levels (by the upper one), its crossings and the stamps of the two levels
  // when they were counted; a graph of one component only.
  Array<int64_t> level_crossings_;
  Array<std::pair<uint32_t, uint32_t>> counted_;
  Array<uint32_t> up_seen_, down_seen_;  // per vertex
  Array<int32_t> up_pos_, down_pos_;
  Array<int32_t> degree_;  // per vertex, its edges up and down
  // Per vertex, the crossings of its edges with those of its right neighbour partner_[v], with
  // v left (pair_now_) and with v right (pair_swapped_), kept while pair_stamp_[v] is the
  // pairs_stamp_ of its level: transposition mends them swap by swap on the levels next to
  // the one it reorders, and every other new order of a level gives its neighbours a new
  // pairs_stamp_.  The counts of a pair are at most the product of the two degrees, which
  // the size of a graph that gets transposition (effort_for) keeps well within 32 bits.
  // Graphs too large for transposition and sifting leave these arrays and the degrees
  // empty.
  Array<uint32_t> pairs_stamp_;  // per level
  Array<int32_t> partner_;
  Array<uint32_t> pair_stamp_;
  Array<int32_t> pair_now_, pair_swapped_;
  // While a level is sifted, what passing one vertex by another costs, for every pair of
  // the level at once (passing_[a * width + b], a and b numbered from the level's first
  // vertex: the crossings of a and b with a left of b, less those with b left of a);
  // passing_level_ is that level, or -1.
  Array<int32_t> passing_, ends_left_;
  int32_t passing_level_ = -1;
};

Orderer::Orderer(const LayeredGraph& graph, LevelIndex&& start, size_t edge_count)
    : graph_(graph),
      effort_(effort_for(static_cast<int64_t>(start.internal.size()) +
                         static_cast<int64_t>(edge_count))),
      index_(std::move(start)) {
  // The way from the graph's numbers is needed for the flat edges only.
  if (graph.flat_edges.empty()) release(index_.internal);
  find_components();
  dummy_.resize(index_.size());
  for (int32_t v = 0; v < index_.size(); ++v) dummy_[v] = graph.is_dummy[index_.vertex[v]];
  release(index_.internal);  // not needed any more
  const int32_t n = index_.size();
  stamp_.assign(levels(), 0);
  level_crossings_.assign(levels(), 0);
  counted_.assign(levels(), {kNever, kNever});
  pairs_stamp_.assign(levels(), 0);
  if (effort_.transpose_passes > 0 || effort_.sift_rounds > 0) {
    // Only transposition and sifting count the crossings of pairs of neighbours; the sorted
    // rows of positions are made when a pair first has many edges (gather_row).
    degree_.resize(n);
    partner_.assign(n, -1);
    pair_stamp_.assign(n, 0);
    pair_now_.assign(n, 0);
    pair_swapped_.assign(n, 0);
    for (int32_t v = 0; v < n; ++v)
      degree_[v] = index_.up_begin[v + 1] - index_.up_begin[v] + index_.down_begin[v + 1] -
                   index_.down_begin[v];
  }
  group_components();
}

/// Components joined by edges and flat edges, ranked by their first vertex in the start
/// order (levels top to bottom, each left to right).
void Orderer::find_components() {
  const int32_t n = index_.size();
  const auto& internal = index_.internal;
  Partition partition(n);
  for (int32_t v = 0; v < n; ++v)
    for (int32_t k = index_.up_begin[v]; k < index_.up_begin[v + 1]; ++k)
      partition.unite(v, index_.up[k]);
  auto known = [n](int32_t a, int32_t b) { return a >= 0 && b >= 0 && a < n && b < n; };
  for (const auto& [a, b] : graph_.flat_edges)
    if (known(a, b)) partition.unite(internal[a], internal[b]);
  Array<int32_t> rank(n, -1);
  component_.assign(n, 0);
  for (int32_t v : index_.slot) {
    int32_t& r = rank[partition.find(v)];
    if (r < 0) r = component_count_++;
    component_[v] = r;
  }
  crossings_.assign(component_count_, 0);
  if (graph_.flat_edges.empty()) return;
  // Groups of flat edges live on one level; an edge between levels joins no group.
  Partition groups(n);
  auto flat = [&](int32_t a, int32_t b) {
    return known(a, b) && a != b && index_.level[internal[a]] == index_.level[internal[b]];
  };
  for (const auto& [a, b] : graph_.flat_edges)
    if (flat(a, b)) groups.unite(internal[a], internal[b]);
  flat_group_.assign(n, -1);
  for (const auto& [a, b] : graph_.flat_edges)
    if (flat(a, b)) flat_group_[internal[a]] = flat_group_[internal[b]] = groups.find(internal[a]);
}

/// Puts the components side by side on every level, keeping the order within each.
void Orderer::group_components() {
  if (component_count_ == 1) return;
  for (int32_t l = 0; l < levels(); ++l) {
    auto first = index_.slot.begin() + index_.level_begin[l];
    auto last = index_.slot.begin() + index_.level_begin[l + 1];
    auto by_component = [this](int32_t a, int32_t b) { return component_[a] < component_[b]; };
    if (!std::is_sorted(first, last, by_component)) std::stable_sort(first, last, by_component);
  }
  refresh();
}

/// Starts the clock again: every stamp given so far is forgotten, and every level gets a new
/// one, so that nothing gathered or counted before is taken for up to date.
void Orderer::renew_stamps() {
  clock_ = 0;
  std::fill(counted_.begin(), counted_.end(), std::pair{kNever, kNever});
  std::fill(up_seen_.begin(), up_seen_.end(), kNever);
  std::fill(down_seen_.begin(), down_seen_.end(), kNever);
  std::fill(pair_stamp_.begin(), pair_stamp_.end(), 0);
  for (int32_t l = 0; l < levels(); ++l) {
    stamp_[l] = ++clock_;
    pairs_stamp_[l] = ++clock_;
  }
}

/// Refills the positions from the slots; every level counts as changed.
void Orderer::refresh() {
  refresh_positions(index_);
  for (int32_t l = 0; l < levels(); ++l) moved(l);
}

/// Sorts the neighbour rows of the vertices of level l by the current positions.
void Orderer::sort_rows(int32_t l) {
  auto by_pos = [this](int32_t a, int32_t b) { return index_.pos[a] < index_.pos[b]; };
  for (int32_t i = 0; i < index_.width(l); ++i) {
    const int32_t v = index_.at(l, i);
    if (index_.up_begin[v + 1] - index_.up_begin[v] > 1)
      std::sort(index_.up.begin() + index_.up_begin[v], index_.up.begin() + index_.up_begin[v + 1],
                by_pos);
    if (index_.down_begin[v + 1] - index_.down_begin[v] > 1)
      std::sort(index_.down.begin() + index_.down_begin[v],
                index_.down.begin() + index_.down_begin[v + 1], by_pos);
  }
}

/// Gathers the positions of v's neighbours on one side into row_pos, sorted, where that
/// level changed since they were last gathered (seen, against its stamp).
inline void Orderer::gather_row(int32_t v, const Array<int32_t>& begin, const Array<int32_t>& row,
                                Array<int32_t>& row_pos, uint32_t& seen, uint32_t stamp) {
  if (seen == stamp) return;
  seen = stamp;
  const int32_t first = begin[v], last = begin[v + 1];
  for (int32_t k = first; k < last; ++k) row_pos[k] = index_.pos[row[k]];
  std::sort(row_pos.begin() + first, row_pos.begin() + last);
}

/// Puts into the slots a breadth-first walk over the edges, both ways, that starts from every
/// vertex without neighbours above (or below), taken in the current order; a vertex joins
/// its level when it is reached.  Neighbours are met in their current order.
void Orderer::breadth_first(bool from_sources) {
  const int32_t n = index_.size();
  for (int32_t l = 0; l < levels(); ++l) sort_rows(l);
  Array<uint8_t> seen(n, 0);
  Array<int32_t> queue;
  queue.reserve(n);
  const auto& first_begin = from_sources ? index_.down_begin : index_.up_begin;
  const auto& first_row = from_sources ? index_.down : index_.up;
  const auto& then_begin = from_sources ? index_.up_begin : index_.down_begin;
  const auto& then_row = from_sources ? index_.up : index_.down;
  for (int32_t i = 0; i < levels(); ++i) {
    const int32_t l = from_sources ? i : levels() - 1 - i;
    for (int32_t k = 0; k < index_.width(l); ++k) {
      const int32_t v = index_.at(l, k);
      if (then_begin[v] == then_begin[v + 1]) {
        seen[v] = 1;
        queue.push_back(v);
      }
    }
  }
  auto visit = [&](const Array<int32_t>& begin, const Array<int32_t>& row, int32_t v) {
    for (int32_t k = begin[v]; k < begin[v + 1]; ++k)
      if (!seen[row[k]]) {
        seen[row[k]] = 1;
        queue.push_back(row[k]);
      }
  };
  for (size_t head = 0; head < queue.size(); ++head) {
    visit(first_begin, first_row, queue[head]);
    visit(then_begin, then_row, queue[head]);
  }
  // Every component has a vertex without neighbours above and one without neighbours
  // below, so the walk reached every vertex; place them level by level in walk order.
  Array<int32_t> next(index_.level_begin.begin(), index_.level_begin.end() - 1);
  for (int32_t v : queue) index_.slot[next[index_.level[v]]++] = v;
}

/// Puts into the slots a depth-first walk over the edges, both ways, from every vertex
/// without neighbours above (or below), taken in the current order: the edges down (or up)
/// first, each row in its current order.  A vertex joins its level when it is reached, so
/// that a path stays together down the levels.  Explicit stack.
void Orderer::depth_first(bool from_sources) {
  const int32_t n = index_.size();
  for (int32_t l = 0; l < levels(); ++l) sort_rows(l);
  const auto& first_begin = from_sources ? index_.down_begin : index_.up_begin;
  const auto& first_row = from_sources ? index_.down : index_.up;
  const auto& then_begin = from_sources ? index_.up_begin : index_.down_begin;
  const auto& then_row = from_sources ? index_.up : index_.down;
  Array<uint8_t> seen(n, 0);
  Array<int32_t> visited, stack;
  visited.reserve(n);
  for (int32_t i = levels() - 1; i >= 0; --i) {
    const int32_t l = from_sources ? i : levels() - 1 - i;
    for (int32_t k = index_.width(l) - 1; k >= 0; --k) {
      const int32_t v = index_.at(l, k);
      if (then_begin[v] == then_begin[v + 1]) stack.push_back(v);
    }
  }
  while (!stack.empty()) {
    const int32_t v = stack.back();
    stack.pop_back();
    if (seen[v]) continue;
    seen[v] = 1;
    visited.push_back(v);
    for (int32_t k = then_begin[v + 1] - 1; k >= then_begin[v]; --k)
      if (!seen[then_row[k]]) stack.push_back(then_row[k]);
    for (int32_t k = first_begin[v + 1] - 1; k >= first_begin[v]; --k)
      if (!seen[first_row[k]]) stack.push_back(first_row[k]);
  }
  Array<int32_t> next(index_.level_begin.begin(), index_.level_begin.end() - 1);
  for (int32_t v : visited) index_.slot[next[index_.level[v]]++] = v;
}

/// Counts the crossings of every component and keeps, per component, the best order seen.
void Orderer::evaluate() {
  work_ += static_cast<int64_t>(index_.up.size()) + index_.size();
  std::fill(crossings_.begin(), crossings_.end(), 0);
  if (component_count_ == 1) {
    // A pair of levels neither of which changed since it was last counted keeps its count.
    for (int32_t l = 0; l + 1 < levels(); ++l) {
      if (counted_[l].first != stamp_[l] || counted_[l].second != stamp_[l + 1]) {
        level_crossings_[l] = counter_.count(index_, l);
        counted_[l] = {stamp_[l], stamp_[l + 1]};
      }
      crossings_[0] += level_crossings_[l];
    }
  } else {
    for (int32_t l = 0; l + 1 < levels(); ++l) counter_.count(index_, l, component_, crossings_);
  }
  if (best_.empty()) {
    best_ = crossings_;
    best_slot_ = index_.slot;
    return;
  }
  bool better = false;
  for (int32_t c = 0; c < component_count_; ++c) better |= crossings_[c] < best_[c];
  if (!better) return;
  if (component_count_ == 1) {
    best_ = crossings_;
    std::copy(index_.slot.begin(), index_.slot.end(), best_slot_.begin());
    return;
  }
  for (size_t s = 0; s < index_.slot.size(); ++s) {
    const int32_t c = component_[index_.slot[s]];
    if (crossings_[c] < best_[c]) best_slot_[s] = index_.slot[s];
  }
  for (int32_t c = 0; c < component_count_; ++c) best_[c] = std::min(best_[c], crossings_[c]);
}

/// Keeps, per component, the better of the kept best and the best of the last start.
void Orderer::merge_best(const Array<int64_t>& kept, const Array<int32_t>& kept_slot) {
  for (size_t s = 0; s < best_slot_.size(); ++s) {
    const int32_t c = component_[kept_slot[s]];  // a slot belongs to one component always
    if (kept[c] <= best_[c]) best_slot_[s] = kept_slot[s];
  }
  for (int32_t c = 0; c < component_count_; ++c) best_[c] = std::min(best_[c], kept[c]);
}

int64_t Orderer::best_total() const {
  int64_t total = 0;
  for (int64_t c : best_) total += c;
  return total;
}

/// Whether every component has, in the best order of this start, more crossings than
/// `percent` percent of those in rival, and 2 more; with skip_zero, a component without
/// crossings in rival, which nothing can better, counts as behind.  (Without it such a
/// component keeps every start going: leaving starts of graphs of many components by their
/// other components alone loses crossings.)
bool Orderer::behind(const Array<int64_t>& rival, int64_t percent, bool skip_zero) const {
  for (int32_t c = 0; c < component_count_; ++c)
    if (!(skip_zero && rival[c] == 0) && best_[c] * 100 <= percent * rival[c] + 200) return false;
  return true;
}

/// Rounds of sweeps from the current order until a few rounds bring no gain, or until the
/// order falls far behind rival (the best of the earlier starts), when given; whether it
/// did.
bool Orderer::minimise(int max_rounds, int patience, const Array<int64_t>* rival) {
  evaluate();
  int64_t best_total = 0;
  for (int64_t c : crossings_) best_total += c;
  if (!effort_.count_sweeps) {
    // Huge graphs: counting costs as much as a sweep, so only the order after all the
    // sweeps is counted against the start.
    if (best_total == 0) return false;
    for (int round = 0; round < max_rounds; ++round)
      for (bool downward : {true, false}) sweep(downward, false);
    evaluate();
    return false;
  }
  int idle = 0;
  for (int round = 0; round < max_rounds && idle < patience && best_total > 0 && !spent();
       ++round) {
    int64_t round_best = best_total;
    for (bool downward : {true, false}) {
      sweep(downward, round % 2 == 1);
      evaluate();
      int64_t total = 0;
      for (int64_t c : crossings_) total += c;
      round_best = std::min(round_best, total);
    }
    idle = round_best < best_total ? 0 : idle + 1;
    best_total = round_best;
    if (rival != nullptr && behind(*rival, round == 0 ? kFirstRoundBehind : kBehind)) return true;
  }
  return false;
}

void Orderer::sweep(bool downward, bool reverse) {
  for (int32_t i = 1; i < levels(); ++i) {
    const int32_t l = downward ? i : levels() - 1 - i;
    order_by_median(l, downward);
    if (local_transpose_ && effort_.transpose_passes > 0)
      transpose(l, effort_.transpose_passes, false, reverse);
  }
  if (effort_.transpose_all) transpose_all(reverse);
}

/// Transposes the levels again and again, a level only while it or a neighbouring level
/// changed, until no level gains.
void Orderer::transpose_all(bool reverse) {
  Array<uint8_t> candidate(levels(), 1);
  for (int pass = 0; pass < effort_.transpose_passes && !spent(); ++pass) {
    bool gained = false;
    for (int32_t l = 0; l < levels(); ++l) {
      if (!candidate[l]) continue;
      candidate[l] = 0;
      if (!transpose(l, 1, false, reverse)) continue;
      gained = true;
      candidate[l] = 1;
      if (l > 0) candidate[l - 1] = 1;
      if (l + 1 < levels()) candidate[l + 1] = 1;
    }
    if (!gained) break;
  }
}

/// Orders level l by the weighted median of the positions of its neighbours in the level
/// above (by_upper) or below; a vertex without such neighbours keeps its slot.  Ties and
/// components keep their current order.
void Orderer::order_by_median(int32_t l, bool by_upper) {
  const auto& begin = by_upper ? index_.up_begin : index_.down_begin;
  const auto& row = by_upper ? index_.up : index_.down;
  keyed_.clear();
  for (int32_t i = 0; i < index_.width(l); ++i) {
    const int32_t v = index_.at(l, i);
    const int32_t d = begin[v + 1] - begin[v];
    if (d == 0) continue;
    work_ += d;
    if (barycenter_) {
      int64_t sum = 0;
      for (int32_t k = begin[v]; k < begin[v + 1]; ++k) sum += index_.pos[row[k]];
      keyed_.push_back({component_[v], static_cast<double>(sum) / d, i, v});
      continue;
    }
    if (d <= 2) {  // most vertices, route points all
      const double median = d == 1
                                ? index_.pos[row[begin[v]]]
                                : (index_.pos[row[begin[v]]] + index_.pos[row[begin[v] + 1]]) / 2.0;
      keyed_.push_back({component_[v], median, i, v});
      continue;
    }
    ends_.clear();
    for (int32_t k = begin[v]; k < begin[v + 1]; ++k) ends_.push_back(index_.pos[row[k]]);
    std::sort(ends_.begin(), ends_.end());
    double median;
    const int32_t m = d / 2;
    if (d % 2 == 1) {
      median = ends_[m];
    } else if (d == 2) {
      median = (ends_[0] + ends_[1]) / 2.0;
    } else {
      const double left = ends_[m - 1] - ends_[0];
      const double right = ends_[d - 1] - ends_[m];
      median = left + right == 0 ? (ends_[m - 1] + ends_[m]) / 2.0
                                 : (ends_[m - 1] * right + ends_[m] * left) / (left + right);
    }
    keyed_.push_back({component_[v], median, i, v});
  }
  sort_keyed(index_.width(by_upper ? l - 1 : l + 1));
  size_t next = 0;
  bool changed = false;
  for (int32_t i = 0; i < index_.width(l); ++i) {
    const int32_t v = index_.at(l, i);
    if (begin[v + 1] == begin[v]) continue;
    const int32_t placed = keyed_[next++].vertex;
    changed |= placed != v;
    index_.slot[index_.level_begin[l] + i] = placed;
    index_.pos[placed] = i;
  }
  if (changed) moved(l);
}

/// Sorts keyed_ by component, then median, then position; medians lie in [0, width).  The
/// entries come in slot order, and components stand contiguous and ranked on every level,
/// so each run of one component is sorted on its own, its keys packed into integers, the
/// median in fixed point (medians closer than a 2^31 / width-th of a place count as equal),
/// which sorts much faster than a comparison of records.
void Orderer::sort_keyed(int32_t width) {
  if (keyed_.size() > 0xffffffffu) {
    std::sort(keyed_.begin(), keyed_.end(), [](const Keyed& a, const Keyed& b) {
      if (a.component != b.component) return a.component < b.component;
      if (a.median != b.median) return a.median < b.median;
      return a.pos < b.pos;
    });
    return;
  }
  if (keyed_.size() < 2) return;
  // The largest power of two that times the width stays within 2^31.
  const uint32_t places = static_cast<uint32_t>(std::max(width, 1));
  const int scale_bits = 31 - (places == 1 ? 0 : 32 - __builtin_clz(places - 1));
  const double scale = static_cast<double>(uint64_t{1} << scale_bits);
  packed_.resize(keyed_.size());
  for (size_t k = 0; k < keyed_.size(); ++k)
    packed_[k] = static_cast<uint64_t>(keyed_[k].median * scale) << 32 | k;
  // Twice the median, rounded down, is below 2 * width: a long run is first sorted by it
  // with a counting sort, which keeps the order of the slots, and then every group of one
  // such value by the whole key, where it is not in order already.
  const int64_t buckets = 2 * static_cast<int64_t>(std::max(width, 1));
  bool reordered = false;
  for (size_t first = 0; first < keyed_.size();) {
    size_t last = first + 1;
    while (last < keyed_.size() && keyed_[last].component == keyed_[first].component) ++last;
    const auto begin = packed_.begin() + first, end = packed_.begin() + last;
    if (std::is_sorted(begin, end)) {
      first = last;
      continue;
    }
    reordered = true;
    if (scale_bits == 0 || last - first < 64 || static_cast<int64_t>(last - first) * 4 < buckets) {
      std::sort(begin, end);
    } else {
      const int shift = 32 + scale_bits - 1;
      bucket_start_.assign(static_cast<size_t>(buckets) + 1, 0);
      for (auto it = begin; it != end; ++it) ++bucket_start_[(*it >> shift) + 1];
      for (int64_t b = 0; b < buckets; ++b) bucket_start_[b + 1] += bucket_start_[b];
      bucketed_.resize(last - first);
      for (auto it = begin; it != end; ++it) bucketed_[bucket_start_[*it >> shift]++] = *it;
      std::copy(bucketed_.begin(), bucketed_.end(), begin);
      // bucket_start_[b] now ends bucket b.
      for (int32_t b = 0, from = 0; b < buckets; from = bucket_start_[b++])
        if (bucket_start_[b] - from > 1 && !std::is_sorted(begin + from, begin + bucket_start_[b]))
          std::sort(begin + from, begin + bucket_start_[b]);
    }
    first = last;
  }
  if (!reordered) return;
  sorted_.resize(keyed_.size());
  for (size_t k = 0; k < keyed_.size(); ++k) sorted_[k] = keyed_[packed_[k] & 0xffffffffu];
  keyed_.swap(sorted_);
}

/// The crossings of the edges of u with those of v, neighbours u left of v, now and swapped.
[[gnu::always_inline]] inline void Orderer::swap_gain(int32_t u, int32_t v, int64_t& now,
                                                      int64_t& swapped) {
  work_ += degree_[u] + degree_[v] + 1;
  const int32_t l = index_.level[u];
  if (l > 0)
    side_crossings(u, v, l - 1, index_.up_begin, index_.up, up_pos_, up_seen_, now, swapped);
  if (l + 1 < levels())
    side_crossings(u, v, l + 1, index_.down_begin, index_.down, down_pos_, down_seen_, now,
                   swapped);
}

/// The crossings of u and v on the side of level `other`: few edges pair by pair from the
/// positions of their ends as they are, more by a merge of the sorted rows.
[[gnu::always_inline]] inline void Orderer::side_crossings(
    int32_t u, int32_t v, int32_t other, const Array<int32_t>& begin, const Array<int32_t>& row,
    Array<int32_t>& row_pos, Array<uint32_t>& seen, int64_t& now, int64_t& swapped) {
  const int32_t u_first = begin[u], u_last = begin[u + 1];
  const int32_t v_first = begin[v], v_last = begin[v + 1];
  if (u_first == u_last || v_first == v_last) return;
  const int32_t* pos = index_.pos.data();
  if ((u_last - u_first) * static_cast<int64_t>(v_last - v_first) <= 64) {
    int32_t left = 0, right = 0;
    for (int32_t a = u_first; a < u_last; ++a) {
      const int32_t p = pos[row[a]];
      for (int32_t b = v_first; b < v_last; ++b) {
        const int32_t q = pos[row[b]];
        left += q < p;
        right += q > p;
      }
    }
    now += left;
    swapped += right;
    return;
  }
  if (seen.empty()) [[unlikely]] {
    seen.assign(static_cast<size_t>(index_.size()), kNever);
    row_pos.resize(row.size());
  }
  gather_row(u, begin, row, row_pos, seen[u], stamp_[other]);
  gather_row(v, begin, row, row_pos, seen[v], stamp_[other]);
  const int32_t* at = row_pos.data();
  pair_crossings(at + u_first, at + u_last, at + v_first, at + v_last, now, swapped);
}

/// Swaps neighbours of level l while that lowers the crossings with both adjacent levels;
/// with reverse, also where it leaves them as they are, to leave a plateau (only a gain
/// counts as progress, so the passes still end).  With keep_groups, a vertex of a flat group
/// changes places only within its group.
bool Orderer::transpose(int32_t l, int passes, bool keep_groups, bool reverse) {
  if (passes == 0) return false;
  // The stamps may start again here, not while the pass holds one of them.
  renew_stamps_if_worn();
  const uint32_t pairs = pairs_stamp_[l];
  const bool by_component = component_count_ > 1;
  const int32_t base = index_.level_begin[l];
  int64_t work = 0;
  bool gained = false, swapped_any = false;
  for (int pass = 0; pass < passes; ++pass) {
    bool improved = false;
    for (int32_t i = 0; i + 1 < index_.width(l); ++i) {
      const int32_t u = index_.slot[base + i];
      const int32_t v = index_.slot[base + i + 1];
      if (by_component && component_[u] != component_[v]) continue;
      if (keep_groups && flat_group_[u] != flat_group_[v]) continue;
      if (keep_inner_ && (inner_[u] & inner_[v])) continue;
      int64_t now = 0, swapped = 0;
      if (partner_[u] == v && pair_stamp_[u] == pairs) {
        work += degree_[u] + degree_[v] + 1;  // what counting the pair costs
        now = pair_now_[u];
        swapped = pair_swapped_[u];
      } else {
        swap_gain(u, v, now, swapped);
        partner_[u] = v;
        pair_stamp_[u] = pairs;
        pair_now_[u] = static_cast<int32_t>(now);
        pair_swapped_[u] = static_cast<int32_t>(swapped);
      }
      if (swapped > now || (swapped == now && (!reverse || now == 0))) continue;
      index_.slot[base + i] = v;
      index_.slot[base + i + 1] = u;
      index_.pos[v] = i;
      index_.pos[u] = i + 1;
      partner_[v] = u;
      pair_stamp_[v] = pairs;
      pair_now_[v] = static_cast<int32_t>(swapped);
      pair_swapped_[v] = static_cast<int32_t>(now);
      mend_pairs(l, i);
      swapped_any = true;
      improved |= swapped < now;
    }
    if (!improved) break;
    gained = true;
  }
  work_ += work;
  if (swapped_any) {
    stamp_[l] = ++clock_;  // the pair counts of the levels next to it are mended
  }
  return gained;
}

/// The largest number of edge pairs of two vertices that mend_pairs follows: for more, the
/// pair counts of the level are left to be counted again.
constexpr int64_t kMendPairs = 256;

/// The vertices at positions i and i + 1 of level l have just changed places: every pair of
/// their edges toward one neighbouring level now crosses the other way.  Mends the kept
/// counts of the pairs of neighbours there that stand side by side: x, an end of the vertex
/// now right, left of y, an end of the one now left, gains a crossing (and loses one
/// swapped); y left of x loses one.
void Orderer::mend_pairs(int32_t l, int32_t i) {
  const int32_t base = index_.level_begin[l];
  const int32_t a = index_.slot[base + i + 1], b = index_.slot[base + i];
  auto mend = [&](const Array<int32_t>& begin, const Array<int32_t>& row, int32_t side) {
    const int32_t a_first = begin[a], a_last = begin[a + 1];
    const int32_t b_first = begin[b], b_last = begin[b + 1];
    if (a_first == a_last || b_first == b_last) return;
    if (static_cast<int64_t>(a_last - a_first) * (b_last - b_first) > kMendPairs) {
      pairs_stamp_[side] = ++clock_;
      return;
    }
    const uint32_t pairs = pairs_stamp_[side];
    for (int32_t ka = a_first; ka < a_last; ++ka) {
      const int32_t x = row[ka];
      for (int32_t kb = b_first; kb < b_last; ++kb) {
        const int32_t y = row[kb];
        if (partner_[x] == y && pair_stamp_[x] == pairs) {
          ++pair_now_[x];
          --pair_swapped_[x];
        }
        if (partner_[y] == x && pair_stamp_[y] == pairs) {  // both may be kept
          --pair_now_[y];
          ++pair_swapped_[y];
        }
      }
    }
  };
  if (l > 0) mend(index_.up_begin, index_.up, l - 1);
  if (l + 1 < levels()) mend(index_.down_begin, index_.down, l + 1);
}

/// The largest window (positions each way) that keeps a sifting round within its budget:
/// sifting a vertex visits the neighbours of the vertices of its window.
int32_t Orderer::sift_window() const {
  int32_t widest = 0;
  for (int32_t l = 0; l < levels(); ++l) widest = std::max(widest, index_.width(l));
  auto cost = [this](int64_t window) {
    int64_t sum = 0;
    for (int32_t l = 0; l < levels(); ++l) {
      const int32_t first = index_.level_begin[l], last = index_.level_begin[l + 1];
      if (first == last) continue;
      int64_t ends = 0;
      for (int32_t s = first; s < last; ++s) {
        const int32_t v = index_.slot[s];
        ends += index_.up_begin[v + 1] - index_.up_begin[v] + index_.down_begin[v + 1] -
                index_.down_begin[v] + 1;
      }
      sum += std::min<int64_t>(2 * window + 1, last - first) * ends;
    }
    return sum;
  };
  if (cost(widest) <= effort_.sift_budget) return widest;
  int32_t window = 0;
  while (window < widest && cost(2 * window + 1) <= effort_.sift_budget) window = 2 * window + 1;
  return window;
}

/// Sifts every vertex, level by level; the crossings saved.
int64_t Orderer::sift_round(int32_t window) {
  int64_t gain = 0;
  for (int32_t l = 0; l < levels(); ++l) {
    // Sifting moves vertices within level l only: what passing costs stays the same.
    fill_passing(l, window);
    snapshot_.assign(index_.slot.begin() + index_.level_begin[l],
                     index_.slot.begin() + index_.level_begin[l + 1]);
    for (int32_t v : snapshot_) gain += sift(v, window);
    passing_level_ = -1;
  }
  return gain;
}

/// The largest level whose pairs are counted all at once for sifting, and the largest
/// degree: the counts of such a level are held in 32 bits.
constexpr int32_t kPassingWidth = 512;
constexpr int32_t kPassingDegree = 40'000;
/// The widest level above or below, in widths of the sifted level.
constexpr int32_t kPassingSpread = 8;

/// Counts for sifting level l what passing costs for every pair of its vertices, where the
/// level is narrow enough and the window wide enough for that to cost less than counting
/// pair by pair; whether it did.  With ends_left_[p * width + b] the ends of b's edges left
/// of position p on the level above (or below), the crossings of a left of b there are the
/// sum of ends_left_[p * width + b] over the positions p of a's ends: a row of additions per
/// edge.
bool Orderer::fill_passing(int32_t l, int32_t window) {
  const int32_t width = index_.width(l);
  if (width < 2 || width > kPassingWidth || 4 * static_cast<int64_t>(window) < width) return false;
  // The table of ends left of every position stays small, and costs no more than a few
  // times what the pairs would.
  for (const int32_t other : {l - 1, l + 1})
    if (other >= 0 && other < levels() && index_.width(other) > kPassingSpread * width)
      return false;
  const int32_t first = index_.level_begin[l];
  for (int32_t a = first; a < first + width; ++a)
    if (degree_[a] > kPassingDegree) return false;
  passing_.assign(static_cast<size_t>(width) * width, 0);
  const int32_t* pos = index_.pos.data();
  auto add_side = [&](const Array<int32_t>& begin, const Array<int32_t>& row, int32_t other) {
    const int32_t other_width = index_.width(other);
    ends_left_.assign(static_cast<size_t>(other_width + 1) * width, 0);
    int32_t* left = ends_left_.data();
    for (int32_t b = 0; b < width; ++b)
      for (int32_t k = begin[first + b]; k < begin[first + b + 1]; ++k)
        ++left[static_cast<size_t>(pos[row[k]] + 1) * width + b];
    for (int32_t p = 1; p <= other_width; ++p) {
      const int32_t* below = left + static_cast<size_t>(p - 1) * width;
      int32_t* at = left + static_cast<size_t>(p) * width;
      for (int32_t b = 0; b < width; ++b) at[b] += below[b];
    }
    for (int32_t a = 0; a < width; ++a) {
      int32_t* out = passing_.data() + static_cast<size_t>(a) * width;
      for (int32_t k = begin[first + a]; k < begin[first + a + 1]; ++k) {
        const int32_t* from = left + static_cast<size_t>(pos[row[k]]) * width;
        for (int32_t b = 0; b < width; ++b) out[b] += from[b];
      }
    }
  };
  if (l > 0) add_side(index_.up_begin, index_.up, l - 1);
  if (l + 1 < levels()) add_side(index_.down_begin, index_.down, l + 1);
  int32_t* cost = passing_.data();
  for (int32_t a = 0; a < width; ++a) {
    cost[static_cast<size_t>(a) * width + a] = 0;
    for (int32_t b = a + 1; b < width; ++b) {
      const int32_t diff =
          cost[static_cast<size_t>(a) * width + b] - cost[static_cast<size_t>(b) * width + a];
      cost[static_cast<size_t>(a) * width + b] = diff;
      cost[static_cast<size_t>(b) * width + a] = -diff;
    }
  }
  passing_level_ = l;
  return true;
}

/// Moves v to the place within `window` of its level (and its component) where its edges
/// cross the fewest; the crossings saved.  The cost of passing a vertex w is the change of
/// the crossings between the edges of v and those of w.
int64_t Orderer::sift(int32_t v, int32_t window) {
  const int32_t l = index_.level[v];
  const int32_t base = index_.level_begin[l];
  const int32_t p = index_.pos[v];
  int32_t lo = p, hi = p;
  if (component_count_ == 1) {
    lo = std::max(0, p - window);
    hi = std::min(index_.width(l) - 1, p + window);
  } else {
    while (lo > 0 && p - lo < window && component_[index_.slot[base + lo - 1]] == component_[v])
      --lo;
    while (hi + 1 < index_.width(l) && hi - p < window &&
           component_[index_.slot[base + hi + 1]] == component_[v])
      ++hi;
  }
  if (lo == hi) return 0;
  // Passing w leftward costs c(v, w) - c(w, v); rightward the opposite.
  int64_t best = 0, running = 0;
  int32_t target = p;
  const int32_t* passing = passing_level_ == l
                               ? passing_.data() + static_cast<size_t>(v - base) * index_.width(l)
                               : nullptr;
  int64_t work = 0;  // what counting the pairs costs, when they are not counted
  const int64_t own = degree_[v] + 1;
  for (int32_t i = p - 1; i >= lo; --i) {
    const int32_t w = index_.slot[base + i];
    if (keep_inner_ && (inner_[w] & inner_[v])) break;
    if (passing != nullptr) {
      work += degree_[w] + own;
      running += passing[w - base];
    } else {
      int64_t now = 0, swapped = 0;
      swap_gain(w, v, now, swapped);
      running += swapped - now;
    }
    if (running < best) best = running, target = i;
  }
  running = 0;
  for (int32_t i = p + 1; i <= hi; ++i) {
    const int32_t w = index_.slot[base + i];
    if (keep_inner_ && (inner_[w] & inner_[v])) break;
    if (passing != nullptr) {
      work += degree_[w] + own;
      running -= passing[w - base];
    } else {
      int64_t now = 0, swapped = 0;
      swap_gain(v, w, now, swapped);
      running += swapped - now;
    }
    if (running < best) best = running, target = i;
  }
  work_ += work;
  if (target == p) return 0;
  if (target < p) {
    for (int32_t i = p; i > target; --i) index_.slot[base + i] = index_.slot[base + i - 1];
  } else {
    for (int32_t i = p; i < target; ++i) index_.slot[base + i] = index_.slot[base + i + 1];
  }
  index_.slot[base + target] = v;
  for (int32_t i = std::min(p, target); i <= std::max(p, target); ++i)
    index_.pos[index_.slot[base + i]] = i;
  moved(l);
  return -best;
}

/// Reorders, level by level from the top, the route points whose only upper neighbour is a
/// route point among their own slots, by the place of that neighbour: inner segments of long
/// edges then never cross each other, and the coordinates can draw every one vertical.
void Orderer::untangle_long_edges() {
  inner_.assign(index_.size(), 0);
  for (int32_t v = 0; v < index_.size(); ++v) {
    if (!dummy_[v]) continue;
    if (index_.up_begin[v + 1] - index_.up_begin[v] == 1 && dummy_[index_.up[index_.up_begin[v]]])
      inner_[v] |= 1;
    if (index_.down_begin[v + 1] - index_.down_begin[v] == 1 &&
        dummy_[index_.down[index_.down_begin[v]]])
      inner_[v] |= 2;
  }
  std::vector<int32_t> slots;
  for (int32_t l = 1; l < levels(); ++l) {
    keyed_.clear();
    slots.clear();
    for (int32_t i = 0; i < index_.width(l); ++i) {
      const int32_t v = index_.at(l, i);
      if (!(inner_[v] & 1) || (!flat_group_.empty() && flat_group_[v] >= 0)) continue;
      const int32_t u = index_.up[index_.up_begin[v]];
      keyed_.push_back({component_[v], static_cast<double>(index_.pos[u]), i, v});
      slots.push_back(i);
    }
    sort_keyed(index_.width(l - 1));
    for (size_t k = 0; k < slots.size(); ++k) {
      index_.slot[index_.level_begin[l] + slots[k]] = keyed_[k].vertex;
      index_.pos[keyed_[k].vertex] = slots[k];
    }
    if (!slots.empty()) moved(l);
  }
}

/// Transposition and sifting again, now without crossing two inner segments.
void Orderer::polish(int32_t window) {
  keep_inner_ = true;
  transpose_all(false);
  for (int round = 0; round < effort_.sift_rounds && window > 0 && !spent(); ++round) {
    if (sift_round(window) == 0) break;
    transpose_all(false);
  }
}

/// Brings the vertices of every group of flat edges together on their level, at the place of
/// their middle member, in their current order; then transposes what stays free.
void Orderer::gather_flat_groups() {
  if (graph_.flat_edges.empty()) return;
  const int32_t n = index_.size();
  Array<int32_t> size(n, 0), seen(n, 0), first_member(n, 0);
  for (int32_t v = 0; v < n; ++v)
    if (flat_group_[v] >= 0) ++size[flat_group_[v]];
  Array<int32_t> members, slot;
  for (int32_t l = 0; l < levels(); ++l) {
    const int32_t first = index_.level_begin[l], last = index_.level_begin[l + 1];
    members.clear();
    for (int32_t s = first; s < last; ++s)
      if (flat_group_[index_.slot[s]] >= 0) members.push_back(index_.slot[s]);
    std::stable_sort(members.begin(), members.end(),
                     [this](int32_t a, int32_t b) { return flat_group_[a] < flat_group_[b]; });
    for (int32_t i = static_cast<int32_t>(members.size()) - 1; i >= 0; --i)
      first_member[flat_group_[members[i]]] = i;
    slot.clear();
    for (int32_t s = first; s < last; ++s) {
      const int32_t v = index_.slot[s];
      const int32_t g = flat_group_[v];
      if (g < 0) {
        slot.push_back(v);
      } else if (seen[g]++ == size[g] / 2) {  // the middle member: the group stands here
        const auto group = members.begin() + first_member[g];
        slot.insert(slot.end(), group, group + size[g]);
      }
    }
    std::copy(slot.begin(), slot.end(), index_.slot.begin() + first);
  }
  refresh();
  for (int32_t l = 0; l < levels(); ++l) transpose(l, effort_.transpose_passes, true, false);
}

/// Puts into the slots a start order: every level of the given order shuffled, from a fixed
/// seed.
void Orderer::shuffle(const Array<int32_t>& given, uint32_t seed) {
  Array<int32_t>& slot = index_.slot;
  std::copy(given.begin(), given.end(), slot.begin());
  std::mt19937 rng(seed);
  for (int32_t l = 0; l < levels(); ++l)
    for (int32_t i = index_.width(l) - 1; i > 0; --i)
      std::swap(slot[index_.level_begin[l] + i],
                slot[index_.level_begin[l] + static_cast<int32_t>(rng() % (i + 1))]);
}

/// Puts into the slots a start order near the best one so far: on every level, one in eight
/// vertices swaps places with one of the next three, from a fixed seed.  The sweeps from it
/// keep most of what the best order found and may leave its local optimum.
void Orderer::perturb(uint32_t seed) {
  Array<int32_t>& slot = index_.slot;
  std::copy(best_slot_.begin(), best_slot_.end(), slot.begin());
  std::mt19937 rng(seed);
  for (int32_t l = 0; l < levels(); ++l) {
    const int32_t w = index_.width(l);
    if (w < 2) continue;
    int32_t* row = slot.data() + index_.level_begin[l];
    for (int32_t k = 0; k < std::max(1, w / 8); ++k) {
      const int32_t i = static_cast<int32_t>(rng() % w);
      std::swap(row[i], row[std::min<int32_t>(w - 1, i + 1 + static_cast<int32_t>(rng() % 3))]);
    }
  }
}

/// Sifting from the best order, then sweeps from the sifted one, while that pays.
void Orderer::sift_and_sweep(int32_t window) {
  for (int round = 0; round < effort_.sift_rounds && window > 0 && !spent(); ++round) {
    const int64_t before = best_total();
    index_.slot = best_slot_;
    refresh();
    if (sift_round(window) == 0) break;
    minimise(kSweepsAfterSifting, 1);
    if (best_total() >= before) break;
  }
}

void Orderer::run() {
  const Array<int32_t> given = effort_.starts > 1 ? index_.slot : Array<int32_t>();
  // Without sifting rounds (huge graphs) the window is never used.
  const int32_t window = effort_.sift_rounds > 0 ? sift_window() : 0;
  // Every start gets an equal share of what is left of the work, the polish at the end a
  // tenth of the whole.
  const int64_t starts_work = effort_.work - effort_.work / 10;
  for (int start = 0; start < effort_.starts; ++start) {
    limit_ = work_ + std::max<int64_t>(0, starts_work - work_) / (effort_.starts - start);
    if (start >= 1 && start <= 4) {
      std::copy(given.begin(), given.end(), index_.slot.begin());
      refresh();
      if (start <= 2)
        breadth_first(start == 1);
      else
        depth_first(start == 3);
    } else if (start > 4) {
      if (start % 2 == 0) {
        perturb(static_cast<uint32_t>(start));
      } else {  // a depth-first walk over a shuffled order
        shuffle(given, static_cast<uint32_t>(start));
        refresh();
        depth_first(start % 4 < 2);
      }
    }
    refresh();
    group_components();
    // Each start competes with the best so far, per component: it starts afresh.
    const Array<int64_t> kept = best_;
    // The best order is copied anew when the start is first counted (best_ is empty then).
    const Array<int32_t> kept_slot = std::move(best_slot_);
    if (start > 0) best_.clear();
    // Where whole levels are transposed after a sweep, a transposition right after each
    // level's median order only ends in worse optima.
    local_transpose_ = !effort_.transpose_all;
    barycenter_ = start % 2 == 1;
    const bool left = minimise(effort_.max_rounds, effort_.patience, start > 0 ? &kept : nullptr);
    if ((effort_.sift_each_start || start + 1 == effort_.starts) && !left &&
        !(start > 0 && behind(kept, kBehind, true)))
      sift_and_sweep(window);
    if (start > 0) merge_best(kept, kept_slot);
    if (best_total() == 0) break;  // no order does better
  }
  index_.slot = best_slot_;
  refresh();
  untangle_long_edges();
  limit_ = work_ + effort_.work / 10;
  polish(window);
  gather_flat_groups();
}

}  // namespace

LevelOrder order_levels(const LayeredGraph& graph, const LevelOrder& start) {
  if (graph.size() == 0) return start;
  Orderer orderer(graph, build_index(graph, start), graph.edges.size());
  orderer.run();
  return to_level_order(orderer.take_index());
}

LevelIndex order_levels_indexed(LayeredGraph& graph, LevelOrder&& start, int64_t* crossings) {
  LevelIndex index = build_index(graph, start);
  // The index holds the order and the edges now.
  LevelOrder().swap(start);
  const size_t edge_count = graph.edges.size();
  decltype(graph.edges)().swap(graph.edges);
  // The levels too, until the orderer's state is given back.
  const size_t size = graph.level.size();
  decltype(graph.level)().swap(graph.level);
  {
    Orderer orderer(graph, std::move(index), edge_count);
    orderer.run();
    index = orderer.take_index();
  }
  graph.level.resize(size);
  for (int32_t v = 0; v < index.size(); ++v) graph.level[index.vertex[v]] = index.level[v];
  if (crossings != nullptr) {
    refresh_positions(index);
    *crossings = CrossingCounter().total(index);
  }
  number_by_slots(index);
  return index;
}

}  // namespace corvinal::tidy
