#include "layout/tidy/coordinates.h"

#include <algorithm>
#include <array>
#include <limits>

#include "layout/tidy/level_index.h"

// Horizontal coordinates after Brandes and Koepf, with the horizontal compaction as the
// erratum of Brandes, Walter and Zink sets it right: blocks are placed within their class
// first, and the shifts between classes are taken afterwards from the final relative
// positions, class by class from the right, so that no shift leaves two neighbours of a
// level too close.  If the classes ever constrained each other in a cycle, one class would
// hold every block and the compaction would be a longest path, which is always sound.
//
// The index is built from the order itself, so vertex v of the index stands at slot v and
// the vertices of a level are consecutive numbers.

namespace corvinal::tidy {
namespace {

constexpr double kUnplaced = std::numeric_limits<double>::infinity();

/// Above this many vertices the four layouts are averaged as they come instead of kept for
/// the mean of the two median places: one array instead of four.
constexpr int32_t kMedianBalanceLimit = 1'000'000;

/// One of the four alignments: which neighbours count as "upper" and which way a level
/// is read.  Everything below works in this view; `leftward` mirrors x at the end.
struct View {
  bool downward;  // align with the neighbours above, levels read top to bottom
  bool leftward;  // levels read right to left
};

constexpr std::array<View, 4> kViews = {View{true, false}, View{true, true}, View{false, false},
                                        View{false, true}};

struct Extent {
  double low = kUnplaced;
  double high = -kUnplaced;
};

class Placer {
 public:
  /// The index numbers the vertices by their slots (build_index of an order, or
  /// number_by_slots); rows_sorted when its neighbour rows are sorted already.
  Placer(const LayeredGraph& graph, LevelIndex&& index, double gap, bool rows_sorted = false);
  /// The x of every vertex of the index under one alignment, not mirrored.
  void place(View view, Array<double>& x);
  /// Adds the x of every vertex under one alignment to sum; the extent of that layout.
  struct Extent add_place(View view, Array<double>& sum);
  /// Places the vertices under one alignment and returns the extent of that layout; the x
  /// of a vertex then is placed_x.
  struct Extent extent_of_place(View view);
  double placed_x(View view, int32_t v) const {
    return (view.leftward ? -1.0 : 1.0) * (cell_[v].x + shift_[cell_[v].sink]);
  }
  /// Frees the arrays of the alignments.
  void release_work();
  const LevelIndex& index() const { return index_; }
  double half_width(int32_t v) const {
    const int32_t vertex = index_.vertex[v];
    return vertex < static_cast<int32_t>(rooms_.size()) ? rooms_[vertex] : 0;
  }

 private:
  void keep_rows_for(View view);
  void align_vertically(View view);
  void conflict_windows(View view, int32_t l);
  void list_blocks(View view, bool count_members);
  bool compact(View view, bool single_class);
  void recompact(View view);
  bool shift_classes(View view, int32_t classes);

  int32_t levels() const { return static_cast<int32_t>(index_.level_begin.size()) - 1; }
  /// The vertex at view position k of level l, and the view position of v, which stands on
  /// level l (the levels of the vertices are not kept: the vertices of a level are
  /// consecutive numbers).
  int32_t view_at(View view, int32_t l, int32_t k) const {
    return view.leftward ? index_.level_begin[l + 1] - 1 - k : index_.level_begin[l] + k;
  }
  int32_t view_pos(View view, int32_t v, int32_t l) const {
    return view.leftward ? index_.level_begin[l + 1] - 1 - v : v - index_.level_begin[l];
  }
  double distance(int32_t a, int32_t b) const { return half_width(a) + gap_ + half_width(b); }
  bool inner(int32_t a, int32_t b) const { return dummy_[a] && dummy_[b]; }

  LevelIndex index_;
  double gap_;
  Array<uint8_t> dummy_;
  /// Whether any vertex is a route point: without one there is no inner segment, and no
  /// segment can cross one.
  bool any_route_point_ = false;
  /// Per vertex, everything the alignments and the compaction touch, in one place: a block
  /// walk jumps a level at every step, and one cache line per step is what it can afford.
  /// The room is not here: most vertices are route points without any.
  struct Cell {
    int32_t root;     // the topmost vertex of its block (in the view)
    int32_t align;    // the next vertex of its block, cyclic
    int32_t sink;     // the class of its block, once placed; for a root before, its size
    int32_t pending;  // for a root: the vertices of its block whose left neighbour waits
    double x;         // the place of its block within its class, once placed
  };
  Array<Cell> cell_;
  Array<double> rooms_;  // the half width of every vertex of the graph that has one
  Array<int32_t> class_pending_;
  // Per class, and per level (scratch).
  Array<double> shift_;
  Array<int32_t> ties_begin_, ties_, left_end_, right_end_;
  Array<int32_t> members_;  // the vertices of every block, block by block (scratch)
};

Placer::Placer(const LayeredGraph& graph, LevelIndex&& index, double gap, bool rows_sorted)
    : index_(std::move(index)), gap_(gap) {
  // Vertex v stands at slot v: slots, positions, levels and the way from the graph are not
  // needed.  The way back to the graph stays: it leads to the room of every vertex, which
  // route points, past the end of the graph's rooms, mostly do without.
  release(index_.level);
  release(index_.internal);
  release(index_.slot);
  release(index_.pos);
  const int32_t n = index_.size();
  rooms_.assign(graph.half_width.begin(), graph.half_width.end());
  cell_.resize(n);
  dummy_.resize(n);
  for (int32_t v = 0; v < n; ++v) {
    dummy_[v] = graph.is_dummy[index_.vertex[v]];
    any_route_point_ |= dummy_[v] != 0;
  }
  // Neighbour rows sorted by position: the numbers of a level follow its order.
  for (int32_t v = 0; v < n && !rows_sorted; ++v) {
    std::sort(index_.up.begin() + index_.up_begin[v], index_.up.begin() + index_.up_begin[v + 1]);
    std::sort(index_.down.begin() + index_.down_begin[v],
              index_.down.begin() + index_.down_begin[v + 1]);
  }
}

/// The type 1 conflicts of level l with its upper level in the view, as Brandes and Koepf
/// mark them: a segment that is not inner but crosses an inner segment must not be aligned,
/// so that inner segments stay vertical.  For the vertex at view position k, a segment from
/// an upper vertex outside [left_end_[k], right_end_[k]] crosses the inner segment nearest to
/// its left or right.  A vertex ends an inner segment when it is a route point whose only
/// upper neighbour is a route point too.
void Placer::conflict_windows(View view, int32_t l) {
  const auto& begin = view.downward ? index_.up_begin : index_.down_begin;
  const auto& row = view.downward ? index_.up : index_.down;
  const int32_t upper = view.downward ? l - 1 : l + 1;
  const int32_t width = index_.width(l);
  left_end_.resize(width);
  right_end_.resize(width);
  auto inner_end = [&](int32_t v) {
    return begin[v + 1] - begin[v] == 1 && inner(row[begin[v]], v)
               ? view_pos(view, row[begin[v]], upper)
               : -1;
  };
  int32_t right = index_.width(upper) - 1;
  for (int32_t k = width - 1; k >= 0; --k) {
    const int32_t end = inner_end(view_at(view, l, k));
    if (end >= 0) right = end;
    right_end_[k] = right;
  }
  int32_t left = 0;
  for (int32_t k = 0; k < width; ++k) {
    left_end_[k] = left;
    const int32_t end = inner_end(view_at(view, l, k));
    if (end >= 0) left = end;
  }
}

/// Keeps the neighbour rows one way only, those the view aligns with: the rows the other way
/// go, and they are made again from these when a view needs them.  Every row comes out
/// sorted, the vertices being visited in order.
void Placer::keep_rows_for(View view) {
  auto& begin = view.downward ? index_.up_begin : index_.down_begin;
  auto& row = view.downward ? index_.up : index_.down;
  auto& other_begin = view.downward ? index_.down_begin : index_.up_begin;
  auto& other = view.downward ? index_.down : index_.up;
  if (begin.empty()) {
    const int32_t n = index_.size();
    // The scratch of the compaction goes first: it is made again when needed.
    release(members_);
    release(ties_);
    begin.assign(static_cast<size_t>(n) + 1, 0);
    for (const int32_t u : other) ++begin[u + 1];
    for (int32_t u = 0; u < n; ++u) begin[u + 1] += begin[u];
    row.resize(other.size());
    // begin[u + 1] ends row u and moves back to its start, the vertices taken backward.
    for (int32_t v = n - 1; v >= 0; --v)
      for (int32_t k = other_begin[v + 1] - 1; k >= other_begin[v]; --k)
        row[--begin[other[k] + 1]] = v;
    for (int32_t u = 0; u < n; ++u) begin[u] = begin[u + 1];
    begin[n] = static_cast<int32_t>(row.size());
  }
  release(other_begin);
  release(other);
}

/// Every vertex joins the block of a median upper neighbour (in the view) unless that
/// segment crosses an inner segment or an alignment already made in this level.
void Placer::align_vertically(View view) {
  keep_rows_for(view);
  // Every vertex starts as a block of its own; pending counts, per root, the vertices of its
  // block that have a left neighbour, and sink their number, as the blocks grow.
  for (int32_t l = 0; l < levels(); ++l)
    for (int32_t v = index_.level_begin[l]; v < index_.level_begin[l + 1]; ++v) {
      cell_[v].root = cell_[v].align = v;
      cell_[v].pending = view_pos(view, v, l) > 0 ? 1 : 0;
      cell_[v].sink = 1;
    }
  const auto& begin = view.downward ? index_.up_begin : index_.down_begin;
  const auto& row = view.downward ? index_.up : index_.down;
  for (int32_t i = 1; i < levels(); ++i) {
    const int32_t l = view.downward ? i : levels() - 1 - i;
    if (any_route_point_) conflict_windows(view, l);
    int32_t r = -1;
    for (int32_t k = 0; k < index_.width(l); ++k) {
      const int32_t v = view_at(view, l, k);
      const int32_t d = begin[v + 1] - begin[v];
      for (int32_t m : {(d - 1) / 2, d / 2}) {
        if (d == 0 || cell_[v].align != v) break;
        const int32_t u = row[begin[v] + (view.leftward ? d - 1 - m : m)];
        const int32_t p = view_pos(view, u, view.downward ? l - 1 : l + 1);
        const bool conflict =
            any_route_point_ && !inner(u, v) && (p < left_end_[k] || p > right_end_[k]);
        if (conflict || r >= p) continue;
        cell_[u].align = v;
        cell_[v].root = cell_[u].root;
        cell_[v].align = cell_[v].root;
        // The counts run down the block, so that its root, far up, is not touched at every
        // step; the lowest vertex hands them to the root at the end.
        cell_[v].pending += cell_[u].pending;
        cell_[v].sink += cell_[u].sink;
        r = p;
      }
    }
  }
  for (int32_t v = 0; v < index_.size(); ++v)
    if (cell_[v].align == cell_[v].root) {
      Cell& root = cell_[cell_[v].root];
      root.pending = cell_[v].pending;
      root.sink = cell_[v].sink;
    }
}

/// Places the blocks, each as far left (in the view) as the blocks of its class to its
/// left allow, in an order in which every block follows the blocks left of its vertices.
/// A block joins the class of the block left of its topmost vertex that has a left
/// neighbour.  Then shifts the classes; false if they constrain each other in a cycle.
bool Placer::compact(View view, bool single_class) {
  const int32_t n = index_.size();
  // The queue of ready blocks lives in ties_, which is free until the shifts.
  Array<int32_t>& queue = ties_;
  queue.clear();
  for (int32_t v = 0; v < n; ++v)
    if (cell_[v].root == v && cell_[v].pending == 0) queue.push_back(v);
  list_blocks(view, single_class);
  constexpr ptrdiff_t kAhead = 8;
  const int32_t* const members_end = members_.data() + members_.size();
  int32_t classes = 0;
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t block = queue[head];
    int32_t sink = -1;
    double x = 0;
    // The block's vertices, top to bottom in the view, from the start its root holds on;
    // the last one leads back to the root.
    const int32_t* const first = members_.data() + cell_[block].sink;
    const int32_t* member = first;
    // The level of the root: the last that begins at or before it.
    const int32_t top = static_cast<int32_t>(std::upper_bound(index_.level_begin.begin(),
                                                              index_.level_begin.end(), block) -
                                             index_.level_begin.begin()) -
                        1;
    // The blocks right of a long block are mostly long blocks too, each beside it on many
    // levels in a row: their waiting vertices are counted down once per run of levels.
    int32_t right_block = -1, beside = 0;
    auto count_down = [&] {
      if (beside > 0 && (cell_[right_block].pending -= beside) == 0) queue.push_back(right_block);
    };
    for (int32_t l = top;; l += view.downward ? 1 : -1) {
      // The cells a few vertices on are fetched while this one waits.
      if (member + kAhead < members_end) {
        __builtin_prefetch(&cell_[member[kAhead]]);
        __builtin_prefetch(&index_.vertex[member[kAhead]]);
      }
      const int32_t w = *member++;
      const int32_t p =
          view.leftward ? index_.level_begin[l + 1] - 1 - w : w - index_.level_begin[l];
      if (p > 0) {
        const int32_t left = view.leftward ? w + 1 : w - 1;
        if (sink < 0) sink = single_class ? 0 : cell_[left].sink;
        if (cell_[left].sink == sink) x = std::max(x, cell_[left].x + distance(left, w));
      }
      if (p + 1 < index_.width(l)) {
        const int32_t right = cell_[view.leftward ? w - 1 : w + 1].root;
        if (right != right_block) {
          count_down();
          right_block = right;
          beside = 0;
        }
        ++beside;
      }
      if (cell_[w].align == block) break;
    }
    count_down();
    if (sink < 0) sink = single_class ? 0 : classes++;
    // Every vertex carries the place and class of its block, for its right neighbours.
    for (const int32_t* w = first; w != member; ++w) {
      cell_[*w].sink = sink;
      cell_[*w].x = x;
    }
  }
  return shift_classes(view, single_class ? 1 : classes);
}

/// Lists the vertices of every block in members_, block by block, each top to bottom in the
/// view, and gives every root the start of its block's list in its sink (which the
/// compaction overwrites with the class): the compaction then reads the vertices of a block
/// from one list instead of following the block from vertex to vertex, one wait for memory
/// after the other.  The alignment leaves the size of every block in its root's sink; with
/// count_members the blocks are counted afresh.
void Placer::list_blocks(View view, bool count_members) {
  const int32_t n = index_.size();
  if (count_members) {
    for (Cell& c : cell_) c.sink = 0;
    for (int32_t v = 0; v < n; ++v) ++cell_[cell_[v].root].sink;
  }
  // Starts in the order of the roots; a root's sink counts down from its block's end.
  int32_t end = 0;
  for (int32_t v = 0; v < n; ++v)
    if (cell_[v].root == v) {
      end += cell_[v].sink;
      cell_[v].sink = end;
    }
  members_.resize(n);
  // The vertices from the bottom of the view up, so that each list ends top to bottom.
  for (int32_t i = 0; i < levels(); ++i) {
    const int32_t l = view.downward ? levels() - 1 - i : i;
    for (int32_t v = index_.level_begin[l]; v < index_.level_begin[l + 1]; ++v)
      members_[--cell_[cell_[v].root].sink] = v;
  }
}

/// The compaction again, with one class for every block, after the classes constrained each
/// other in a cycle; the counts of waiting vertices are taken afresh.
void Placer::recompact(View view) {
  for (Cell& c : cell_) c.pending = 0;
  for (int32_t l = 0; l < levels(); ++l)
    for (int32_t v = index_.level_begin[l]; v < index_.level_begin[l + 1]; ++v)
      if (view_pos(view, v, l) > 0) ++cell_[cell_[v].root].pending;
  compact(view, true);
}

/// Each class moves as far right (in the view) as the classes to its right allow, taken
/// from the right; a class with nothing to its right stays where it is.
bool Placer::shift_classes(View view, int32_t classes) {
  // A tie is a pair of neighbours a, b in a level of different classes; class_pending_ counts,
  // per class, the ties to classes on its right, and ties_ lists per right class the a's.
  auto each_tie = [&](auto&& visit) {
    for (int32_t l = 0; l < levels(); ++l)
      for (int32_t k = 0; k + 1 < index_.width(l); ++k) {
        const int32_t a = view_at(view, l, k);
        const int32_t b = view_at(view, l, k + 1);
        if (cell_[a].sink != cell_[b].sink) visit(a, b);
      }
  };
  class_pending_.assign(classes, 0);
  ties_begin_.assign(static_cast<size_t>(classes) + 1, 0);
  each_tie([&](int32_t a, int32_t b) {
    ++class_pending_[cell_[a].sink];
    ++ties_begin_[cell_[b].sink + 1];
  });
  for (int32_t c = 0; c < classes; ++c) ties_begin_[c + 1] += ties_begin_[c];
  ties_.resize(ties_begin_[classes]);
  {
    Array<int32_t> next(ties_begin_.begin(), ties_begin_.end() - 1);
    each_tie([&](int32_t a, int32_t b) { ties_[next[cell_[b].sink]++] = a; });
  }
  shift_.assign(classes, kUnplaced);
  Array<int32_t> ready;
  for (int32_t c = 0; c < classes; ++c)
    if (class_pending_[c] == 0) {
      shift_[c] = 0;
      ready.push_back(c);
    }
  int32_t done = 0;
  while (!ready.empty()) {
    const int32_t c = ready.back();
    ready.pop_back();
    ++done;
    for (int32_t k = ties_begin_[c]; k < ties_begin_[c + 1]; ++k) {
      const int32_t a = ties_[k];
      const int32_t b = view.leftward ? a - 1 : a + 1;  // the next one in the view
      const int32_t left = cell_[a].sink;
      const double room = shift_[c] + cell_[b].x - cell_[a].x - distance(a, b);
      shift_[left] = std::min(shift_[left], room);
      if (--class_pending_[left] == 0) ready.push_back(left);
    }
  }
  return done == classes;
}

void Placer::place(View view, Array<double>& x) {
  align_vertically(view);
  if (!compact(view, false)) recompact(view);
  const double sign = view.leftward ? -1.0 : 1.0;
  x.resize(index_.size());
  for (int32_t v = 0; v < index_.size(); ++v) x[v] = sign * (cell_[v].x + shift_[cell_[v].sink]);
}

Extent Placer::add_place(View view, Array<double>& sum) {
  align_vertically(view);
  if (!compact(view, false)) recompact(view);
  const double sign = view.leftward ? -1.0 : 1.0;
  Extent e;
  for (int32_t v = 0; v < index_.size(); ++v) {
    const double x = sign * (cell_[v].x + shift_[cell_[v].sink]);
    e.low = std::min(e.low, x - half_width(v));
    e.high = std::max(e.high, x + half_width(v));
    sum[v] += x;
  }
  return e;
}

Extent Placer::extent_of_place(View view) {
  align_vertically(view);
  if (!compact(view, false)) recompact(view);
  Extent e;
  for (int32_t v = 0; v < index_.size(); ++v) {
    const double x = placed_x(view, v);
    e.low = std::min(e.low, x - half_width(v));
    e.high = std::max(e.high, x + half_width(v));
  }
  return e;
}

void Placer::release_work() {
  release(cell_);
  release(class_pending_);
  release(shift_);
  release(ties_);
  release(ties_begin_);
  release(members_);
}

Extent extent_of(const Placer& placer, const Array<double>& x) {
  Extent e;
  for (int32_t v = 0; v < placer.index().size(); ++v) {
    e.low = std::min(e.low, x[v] - placer.half_width(v));
    e.high = std::max(e.high, x[v] + placer.half_width(v));
  }
  return e;
}

/// The offsets that line the four layouts up on the narrowest: the left ones by their left
/// edge, the right ones by their right edge.
std::array<double, 4> offsets(const std::array<Extent, 4>& extent) {
  int narrowest = 0;
  for (int k = 1; k < 4; ++k)
    if (extent[k].high - extent[k].low < extent[narrowest].high - extent[narrowest].low)
      narrowest = k;
  std::array<double, 4> offset;
  for (int k = 0; k < 4; ++k)
    offset[k] = kViews[k].leftward ? extent[narrowest].high - extent[k].high
                                   : extent[narrowest].low - extent[k].low;
  return offset;
}

/// The balance: for every vertex the mean of its two median places; on very large graphs
/// the mean of all four, which needs one array instead of four and keeps every distance
/// just as well (it is a mean of four sound layouts).
Array<double> balanced(Placer& placer, bool median) {
  const int32_t n = placer.index().size();
  std::array<Extent, 4> extent;
  if (!median) {
    Array<double> x(n, 0.0);
    for (int k = 0; k < 4; ++k) {
      extent[k] = placer.add_place(kViews[k], x);
    }
    const std::array<double, 4> offset = offsets(extent);
    const double shift = offset[0] + offset[1] + offset[2] + offset[3];
    for (double& value : x) value = (value + shift) / 4;
    return x;
  }
  // Three layouts are kept; the fourth is read from the placer's cells, which still hold
  // it, and the balance is written over the first.
  std::array<Array<double>, 3> xs;
  for (int k = 0; k < 3; ++k) {
    placer.place(kViews[k], xs[k]);
    extent[k] = extent_of(placer, xs[k]);
  }
  extent[3] = placer.extent_of_place(kViews[3]);
  const std::array<double, 4> offset = offsets(extent);
  Array<double>& x = xs[0];
  for (int32_t v = 0; v < n; ++v) {
    std::array<double, 4> at;
    for (int k = 0; k < 3; ++k) at[k] = xs[k][v] + offset[k];
    at[3] = placer.placed_x(kViews[3], v) + offset[3];
    std::sort(at.begin(), at.end());
    x[v] = (at[1] + at[2]) / 2;
  }
  release(xs[1]);
  release(xs[2]);
  return std::move(x);
}

/// Rounding can leave neighbours a hair closer than their distance: pushes them apart, and
/// returns the leftmost extent.
double settle_in_place(const Placer& placer, double gap, Array<double>& x) {
  const LevelIndex& index = placer.index();
  const int32_t levels = static_cast<int32_t>(index.level_begin.size()) - 1;
  for (int32_t l = 0; l < levels; ++l)
    for (int32_t v = index.level_begin[l] + 1; v < index.level_begin[l + 1]; ++v) {
      const double least = x[v - 1] + placer.half_width(v - 1) + gap + placer.half_width(v);
      if (x[v] < least) x[v] = least;
    }
  return extent_of(placer, x).low;
}

/// settle_in_place, then puts the leftmost extent at 0 and returns x by the vertices of the
/// graph.
std::vector<double> settle(const Placer& placer, const LevelOrder& order, double gap,
                           Array<double>& x) {
  const LevelIndex& index = placer.index();
  const double left = settle_in_place(placer, gap, x);
  std::vector<double> by_vertex(index.size());
  for (size_t l = 0; l < order.size(); ++l)
    for (size_t i = 0; i < order[l].size(); ++i)
      by_vertex[order[l][i]] = x[index.level_begin[l] + i] - left;
  return by_vertex;
}

}  // namespace

namespace detail {

std::vector<double> aligned_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                        double gap, int alignment) {
  if (graph.size() == 0) return {};
  Placer placer(graph, build_index(graph, order), gap);
  Array<double> x;
  placer.place(kViews[alignment], x);
  std::vector<double> by_vertex(x.size());
  for (size_t l = 0; l < order.size(); ++l)
    for (size_t i = 0; i < order[l].size(); ++i)
      by_vertex[order[l][i]] = x[placer.index().level_begin[l] + i];
  return by_vertex;
}

std::vector<double> balanced_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                         double gap, bool median) {
  if (graph.size() == 0) return {};
  Placer placer(graph, build_index(graph, order), gap);
  Array<double> x = balanced(placer, median);
  placer.release_work();
  return settle(placer, order, gap, x);
}

}  // namespace detail

std::vector<double> assign_coordinates(const LayeredGraph& graph, const LevelOrder& order,
                                       double gap) {
  return detail::balanced_coordinates(graph, order, gap, graph.size() <= kMedianBalanceLimit);
}

std::vector<double> assign_coordinates_releasing(LayeredGraph& graph, LevelIndex&& index,
                                                 double gap) {
  const int32_t size = graph.size();
  if (size == 0) return {};
  const bool median = size <= kMedianBalanceLimit;
  // The index holds the edges, and the levels, which are written back at the end.
  decltype(graph.edges)().swap(graph.edges);
  decltype(graph.flat_edges)().swap(graph.flat_edges);
  decltype(graph.level)().swap(graph.level);
  Placer placer(graph, std::move(index), gap, true);
  decltype(graph.half_width)().swap(graph.half_width);
  decltype(graph.is_dummy)().swap(graph.is_dummy);
  Array<double> x = balanced(placer, median);
  placer.release_work();
  // As settle does it, with the index's way back to the vertices.
  const LevelIndex& placed = placer.index();
  const double left = settle_in_place(placer, gap, x);
  std::vector<double> by_vertex(placed.size());
  for (int32_t v = 0; v < placed.size(); ++v) by_vertex[placed.vertex[v]] = x[v] - left;
  release(x);
  graph.level.resize(static_cast<size_t>(size));
  for (int32_t l = 0; l + 1 < static_cast<int32_t>(placed.level_begin.size()); ++l)
    for (int32_t v = placed.level_begin[l]; v < placed.level_begin[l + 1]; ++v)
      graph.level[placed.vertex[v]] = l;
  return by_vertex;
}

}  // namespace corvinal::tidy
