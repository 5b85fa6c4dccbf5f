#include "layout/tidy/coordinates.h"

#include <algorithm>
#include <array>
#include <limits>

#include "layout/tidy/level_index.h"

// Horizontal coordinates after Brandes and Koepf, with the horizontal compaction as the
// erratum of Brandes, Walter and Zink sets it right: blocks are placed within their class
// first, and the shifts between classes are taken afterwards from the final relative
// positions, class by class from the right, so that no shift leaves two neighbours of a
// level too close.  If the classes ever constrain each other in a cycle, one class holds
// every block and the compaction degenerates to a longest path, which is always sound.

namespace corvinal::tidy {
namespace {

constexpr double kUnplaced = std::numeric_limits<double>::infinity();

/// One of the four alignments: which neighbours count as "upper" and which way a level
/// is read.  Everything below works in this view; `leftward` mirrors x at the end.
struct View {
  bool downward;  // align with the neighbours above, levels read top to bottom
  bool leftward;  // levels read right to left
};

constexpr std::array<View, 4> kViews = {View{true, false}, View{true, true}, View{false, false},
                                        View{false, true}};

class Placer {
 public:
  Placer(const LayeredGraph& graph, const LevelOrder& order, double gap);
  /// The x of every vertex under one alignment, in real (not mirrored) coordinates.
  void place(View view, std::vector<double>& x);

 private:
  void sort_neighbours();
  void mark_conflicts();
  void align_vertically(View view);
  bool compact(View view, bool single_class);
  bool shift_classes(View view);

  int32_t levels() const { return graph_.level_count; }
  int32_t real_level(View view, int32_t i) const { return view.downward ? i : levels() - 1 - i; }
  /// The vertex at view position k of real level l.
  int32_t view_at(View view, int32_t l, int32_t k) const {
    return index_.at(l, view.leftward ? index_.width(l) - 1 - k : k);
  }
  int32_t view_pos(View view, int32_t v) const {
    const int32_t p = index_.pos[v];
    return view.leftward ? index_.width(graph_.level[v]) - 1 - p : p;
  }
  double distance(int32_t a, int32_t b) const {
    return graph_.half_width[a] + gap_ + graph_.half_width[b];
  }
  bool inner(int32_t a, int32_t b) const { return graph_.is_dummy[a] && graph_.is_dummy[b]; }

  const LayeredGraph& graph_;
  LevelIndex index_;
  double gap_;
  std::vector<uint8_t> marked_;      // per up entry: a segment that crosses an inner segment
  std::vector<int32_t> down_to_up_;  // per down entry, the up entry of the same edge copy
  std::vector<int32_t> root_, align_, sink_, pending_, queue_;
  std::vector<double> block_x_, shift_;
};

Placer::Placer(const LayeredGraph& graph, const LevelOrder& order, double gap)
    : graph_(graph), index_(build_index(graph, order)), gap_(gap) {
  sort_neighbours();
  mark_conflicts();
  const size_t n = graph.size();
  root_.resize(n);
  align_.resize(n);
  sink_.resize(n);
  pending_.resize(n);
  block_x_.resize(n);
  shift_.resize(n);
}

/// Neighbour rows sorted by position, and every down entry linked to its up entry: the
/// up entries of the vertices of a level, read left to right, meet the down rows of their
/// upper ends in order.
void Placer::sort_neighbours() {
  const int32_t n = graph_.size();
  auto by_pos = [this](int32_t a, int32_t b) { return index_.pos[a] < index_.pos[b]; };
  for (int32_t v = 0; v < n; ++v) {
    std::sort(index_.up.begin() + index_.up_begin[v], index_.up.begin() + index_.up_begin[v + 1],
              by_pos);
    std::sort(index_.down.begin() + index_.down_begin[v],
              index_.down.begin() + index_.down_begin[v + 1], by_pos);
  }
  down_to_up_.assign(index_.down.size(), 0);
  std::vector<int32_t> cursor(index_.down_begin.begin(), index_.down_begin.end() - 1);
  for (int32_t l = 1; l < levels(); ++l)
    for (int32_t i = 0; i < index_.width(l); ++i) {
      const int32_t v = index_.at(l, i);
      for (int32_t k = index_.up_begin[v]; k < index_.up_begin[v + 1]; ++k)
        down_to_up_[cursor[index_.up[k]]++] = k;
    }
}

/// Type 1 conflicts: a segment that is not inner but crosses an inner segment is marked, so
/// that no alignment follows it and inner segments stay vertical.  A vertex ends an inner
/// segment when it is a route point with exactly one neighbour above, a route point too.
void Placer::mark_conflicts() {
  marked_.assign(index_.up.size(), 0);
  for (int32_t l = 1; l < levels(); ++l) {
    const int32_t width = index_.width(l);
    int32_t k0 = 0;
    int32_t next = 0;
    for (int32_t i = 0; i < width; ++i) {
      const int32_t v = index_.at(l, i);
      const bool ends_inner = index_.up_begin[v + 1] - index_.up_begin[v] == 1 &&
                              inner(index_.up[index_.up_begin[v]], v);
      if (i != width - 1 && !ends_inner) continue;
      const int32_t k1 =
          ends_inner ? index_.pos[index_.up[index_.up_begin[v]]] : index_.width(l - 1) - 1;
      for (; next <= i; ++next) {
        const int32_t w = index_.at(l, next);
        for (int32_t k = index_.up_begin[w]; k < index_.up_begin[w + 1]; ++k) {
          const int32_t u = index_.up[k];
          if ((index_.pos[u] < k0 || index_.pos[u] > k1) && !inner(u, w)) marked_[k] = 1;
        }
      }
      k0 = k1;
    }
  }
}

/// Every vertex joins the block of a median neighbour above (in the view) unless that
/// segment is marked or would cross an alignment already made in this level.
void Placer::align_vertically(View view) {
  for (int32_t v = 0; v < graph_.size(); ++v) root_[v] = align_[v] = v;
  const auto& begin = view.downward ? index_.up_begin : index_.down_begin;
  const auto& row = view.downward ? index_.up : index_.down;
  for (int32_t i = 1; i < levels(); ++i) {
    const int32_t l = real_level(view, i);
    int32_t r = -1;
    for (int32_t k = 0; k < index_.width(l); ++k) {
      const int32_t v = view_at(view, l, k);
      const int32_t d = begin[v + 1] - begin[v];
      if (d == 0) continue;
      for (int32_t m : {(d - 1) / 2, d / 2}) {
        if (align_[v] != v) break;
        const int32_t entry = begin[v] + (view.leftward ? d - 1 - m : m);
        const int32_t u = row[entry];
        const bool conflict = marked_[view.downward ? entry : down_to_up_[entry]] != 0;
        if (conflict || r >= view_pos(view, u)) continue;
        align_[u] = v;
        root_[v] = root_[u];
        align_[v] = root_[v];
        r = view_pos(view, u);
      }
    }
  }
}

/// Places the blocks, each as far left (in the view) as the blocks of its class to its
/// left allow, in an order in which every block follows the blocks left of its vertices.
/// Then shifts the classes; false if they constrain each other in a cycle.
bool Placer::compact(View view, bool single_class) {
  const int32_t n = graph_.size();
  std::fill(pending_.begin(), pending_.end(), 0);
  for (int32_t v = 0; v < n; ++v)
    if (view_pos(view, v) > 0) ++pending_[root_[v]];
  queue_.clear();
  for (int32_t v = 0; v < n; ++v)
    if (root_[v] == v && pending_[v] == 0) queue_.push_back(v);
  for (size_t head = 0; head < queue_.size(); ++head) {
    const int32_t block = queue_[head];
    sink_[block] = single_class ? queue_[0] : block;
    double x = 0;
    bool classed = false;
    int32_t w = block;
    do {
      const int32_t l = graph_.level[w];
      const int32_t p = view_pos(view, w);
      if (p > 0) {
        const int32_t left = view_at(view, l, p - 1);
        if (!classed && !single_class) sink_[block] = sink_[root_[left]];
        classed = true;
        if (sink_[root_[left]] == sink_[block])
          x = std::max(x, block_x_[root_[left]] + distance(left, w));
      }
      if (p + 1 < index_.width(l)) {
        const int32_t right = root_[view_at(view, l, p + 1)];
        if (--pending_[right] == 0) queue_.push_back(right);
      }
      w = align_[w];
    } while (w != block);
    block_x_[block] = x;
  }
  return shift_classes(view);
}

/// Each class moves as far right (in the view) as the classes to its right allow, taken
/// from the right; a class with nothing to its right stays where it is.
bool Placer::shift_classes(View view) {
  const int32_t n = graph_.size();
  // pending_ counts, per class, the neighbour pairs that tie it to a class on its right;
  // queue_ lists per class on the right the pairs that tie a class on its left to it.
  std::fill(pending_.begin(), pending_.end(), 0);
  std::vector<int32_t> begin(static_cast<size_t>(n) + 1, 0);
  auto each_tie = [&](auto&& visit) {
    for (int32_t l = 0; l < levels(); ++l)
      for (int32_t k = 0; k + 1 < index_.width(l); ++k) {
        const int32_t a = view_at(view, l, k);
        const int32_t b = view_at(view, l, k + 1);
        if (sink_[root_[a]] != sink_[root_[b]]) visit(a, b);
      }
  };
  each_tie([&](int32_t a, int32_t b) {
    ++pending_[sink_[root_[a]]];
    ++begin[sink_[root_[b]] + 1];
  });
  for (int32_t c = 0; c < n; ++c) begin[c + 1] += begin[c];
  queue_.assign(begin[n], 0);
  {
    std::vector<int32_t> next(begin.begin(), begin.end() - 1);
    each_tie([&](int32_t a, int32_t b) { queue_[next[sink_[root_[b]]]++] = a; });
  }
  std::fill(shift_.begin(), shift_.end(), kUnplaced);
  std::vector<int32_t> ready;
  int32_t classes = 0;
  for (int32_t v = 0; v < n; ++v)
    if (root_[v] == v && sink_[v] == v) {
      ++classes;
      if (pending_[v] == 0) {
        shift_[v] = 0;
        ready.push_back(v);
      }
    }
  int32_t done = 0;
  while (!ready.empty()) {
    const int32_t c = ready.back();
    ready.pop_back();
    ++done;
    for (int32_t k = begin[c]; k < begin[c + 1]; ++k) {
      const int32_t a = queue_[k];
      const int32_t b = view_at(view, graph_.level[a], view_pos(view, a) + 1);
      const int32_t left = sink_[root_[a]];
      const double room = shift_[c] + block_x_[root_[b]] - block_x_[root_[a]] - distance(a, b);
      shift_[left] = std::min(shift_[left], room);
      if (--pending_[left] == 0) ready.push_back(left);
    }
  }
  return done == classes;
}

void Placer::place(View view, std::vector<double>& x) {
  align_vertically(view);
  if (!compact(view, false)) compact(view, true);
  const double sign = view.leftward ? -1.0 : 1.0;
  x.resize(graph_.size());
  for (int32_t v = 0; v < graph_.size(); ++v)
    x[v] = sign * (block_x_[root_[v]] + shift_[sink_[root_[v]]]);
}

/// Lines the four layouts up on the narrowest (the left ones by their left edge, the right
/// ones by their right edge) and takes for every vertex the mean of its two median places.
std::vector<double> balance(const LayeredGraph& graph, std::array<std::vector<double>, 4>& xs,
                            const std::array<View, 4>& views) {
  const int32_t n = graph.size();
  std::array<double, 4> low, high;
  for (int k = 0; k < 4; ++k) {
    low[k] = kUnplaced;
    high[k] = -kUnplaced;
    for (int32_t v = 0; v < n; ++v) {
      low[k] = std::min(low[k], xs[k][v] - graph.half_width[v]);
      high[k] = std::max(high[k], xs[k][v] + graph.half_width[v]);
    }
  }
  int narrowest = 0;
  for (int k = 1; k < 4; ++k)
    if (high[k] - low[k] < high[narrowest] - low[narrowest]) narrowest = k;
  std::array<double, 4> offset;
  for (int k = 0; k < 4; ++k)
    offset[k] = views[k].leftward ? high[narrowest] - high[k] : low[narrowest] - low[k];
  std::vector<double> x(n);
  for (int32_t v = 0; v < n; ++v) {
    std::array<double, 4> at;
    for (int k = 0; k < 4; ++k) at[k] = xs[k][v] + offset[k];
    std::sort(at.begin(), at.end());
    x[v] = (at[1] + at[2]) / 2;
  }
  return x;
}

/// Rounding can leave neighbours a hair closer than their distance; push them apart, and
/// put the leftmost extent at 0.
void settle(const LayeredGraph& graph, const LevelOrder& order, double gap,
            std::vector<double>& x) {
  for (const auto& row : order)
    for (size_t i = 1; i < row.size(); ++i) {
      const int32_t a = row[i - 1], b = row[i];
      const double least = x[a] + graph.half_width[a] + gap + graph.half_width[b];
      if (x[b] < least) x[b] = least;
    }
  double left = kUnplaced;
  for (int32_t v = 0; v < graph.size(); ++v) left = std::min(left, x[v] - graph.half_width[v]);
  for (double& value : x) value -= left;
}

}  // namespace

namespace detail {

std::vector<double> aligned_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                        double gap, int alignment) {
  std::vector<double> x;
  if (graph.size() == 0) return x;
  Placer placer(graph, order, gap);
  placer.place(kViews[alignment], x);
  return x;
}

}  // namespace detail

std::vector<double> assign_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                       double gap) {
  if (graph.size() == 0) return {};
  const std::array<View, 4>& views = kViews;
  std::array<std::vector<double>, 4> xs;
  {
    Placer placer(graph, order, gap);
    for (int k = 0; k < 4; ++k) placer.place(views[k], xs[k]);
  }
  std::vector<double> x = balance(graph, xs, views);
  settle(graph, order, gap, x);
  return x;
}

}  // namespace corvinal::tidy
