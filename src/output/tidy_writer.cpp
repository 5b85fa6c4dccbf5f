#include "output/tidy_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/diagnostics.h"
#include "layout/tidy/labels.h"
#include "output/writer.h"

namespace corvinal {

using tidy::Outline;
using tidy::Shape;
using tidy::TidyGraph;
using tidy::TidyLayout;

namespace {

/// Points added around the measured drawing.
constexpr double kEdgeRoom = 0.1;

struct Point {
  double x = 0;
  double y = 0;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }

/// A place or an offset kept in single precision, as the prolog keeps the numbers it
/// reads and works out.
struct SinglePoint {
  float x = 0;
  float y = 0;
};
SinglePoint narrow(Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
Point widen(SinglePoint p) { return {p.x, p.y}; }

/// The unit vector along (dx, dy); (1, 0) for a null vector, as the prolog has it.
Point unit(Point d) {
  // Along an axis the length is the other coordinate's size, as hypot gives it.
  double length = d.x == 0 ? std::fabs(d.y) : d.y == 0 ? std::fabs(d.x) : std::hypot(d.x, d.y);
  if (length == 0) return {1, 0};
  return {d.x / length, d.y / length};
}

/// Halfway between a direction and its nearest axis: where curves leave a node.
Point blend(Point d) {
  Point u = unit(d);
  Point axis = std::fabs(u.x) > std::fabs(u.y) ? Point{u.x >= 0 ? 1.0 : -1.0, 0}
                                               : Point{0, u.y >= 0 ? 1.0 : -1.0};
  return unit(u + axis);
}

Point bezier(Point a, Point b, Point c, Point d, double t) {
  double s = 1 - t;
  return a * (s * s * s) + b * (3 * s * s * t) + c * (3 * s * t * t) + d * (t * t * t);
}

/// The drawing's extent, grown point by point.
struct Extent {
  double x_min = std::numeric_limits<double>::infinity();
  double y_min = std::numeric_limits<double>::infinity();
  double x_max = -std::numeric_limits<double>::infinity();
  double y_max = -std::numeric_limits<double>::infinity();

  void add(Point p, double r = 0) {
    x_min = std::min(x_min, p.x - r);
    y_min = std::min(y_min, p.y - r);
    x_max = std::max(x_max, p.x + r);
    y_max = std::max(y_max, p.y + r);
  }
  /// A cubic curve: its ends and the points where a coordinate turns.
  void add_curve(Point a, Point b, Point c, Point d, double r) {
    add(a, r);
    add(d, r);
    auto turns = [&](double p0, double p1, double p2, double p3) {
      // The derivative's quadratic in t, divided by 3.
      double qa = -p0 + 3 * p1 - 3 * p2 + p3, qb = 2 * (p0 - 2 * p1 + p2), qc = p1 - p0;
      double roots[2];
      int count = 0;
      if (std::fabs(qa) < 1e-12) {
        if (std::fabs(qb) > 1e-12) roots[count++] = -qc / qb;
      } else {
        double disc = qb * qb - 4 * qa * qc;
        if (disc >= 0) {
          double root = std::sqrt(disc);
          roots[count++] = (-qb + root) / (2 * qa);
          roots[count++] = (-qb - root) / (2 * qa);
        }
      }
      for (int i = 0; i < count; ++i)
        if (roots[i] > 0 && roots[i] < 1) add(bezier(a, b, c, d, roots[i]), r);
    };
    turns(a.x, b.x, c.x, d.x);
    turns(a.y, b.y, c.y, d.y);
  }
  bool empty() const { return x_min > x_max; }
};

/// The value that "%.4g" writes for a page coordinate, and so the one the prolog reads.
/// Its at most four digits make an exact integer; one multiplication or division by an
/// exact power of ten then rounds as reading the text does.
double printed(double value) {
  // Four digits with the point inside or after them, as most places are written: the
  // digits are the value scaled and rounded as the writer rounds them.
  // A float times a power of ten up to 10^7 is exact in double, so the rounding (ties to
  // even, as the writer and printf round) is exact too.
  const float single = static_cast<float>(value);
  const double magnitude = std::fabs(double(single));
  if (magnitude >= 1e-4 && magnitude < 10000) {
    const int scale = magnitude >= 1000    ? 0
                      : magnitude >= 100   ? 1
                      : magnitude >= 10    ? 2
                      : magnitude >= 1     ? 3
                      : magnitude >= 0.1   ? 4
                      : magnitude >= 0.01  ? 5
                      : magnitude >= 0.001 ? 6
                                           : 7;
    static constexpr double kScale[] = {1, 10, 100, 1000, 1e4, 1e5, 1e6, 1e7};
    constexpr double kUnitsOnly = 4503599627370496.0;  // 2^52: adding it rounds to even
    const double scaled = (magnitude * kScale[scale] + kUnitsOnly) - kUnitsOnly;
    if (scaled < 10000 || scale >= 4) {
      const double result = scaled / kScale[scale];
      return single < 0 ? -result : result;
    }
  }
  char text[40];
  char* end = put_number(text, text + sizeof text, static_cast<float>(value));
  const char* at = text;
  bool negative = *at == '-';
  if (negative) ++at;
  double digits = 0;
  int exponent = 0;
  bool fraction = false;
  for (; at < end && *at != 'e'; ++at) {
    if (*at == '.') {
      fraction = true;
    } else if (*at >= '0' && *at <= '9') {
      digits = digits * 10 + (*at - '0');
      if (fraction) --exponent;
    } else {
      *end = '\0';
      return std::strtod(text, nullptr);  // inf or nan
    }
  }
  if (at < end) exponent += std::atoi(at + 1);
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double result;
  if (exponent >= 0 && exponent <= 22) {
    result = digits * kPowers[exponent];
  } else if (exponent < 0 && exponent >= -22) {
    result = digits / kPowers[-exponent];
  } else {
    *end = '\0';
    return std::strtod(text, nullptr);
  }
  return negative ? -result : result;
}

/// The written value of a place kept in single precision: a written value is the one
/// nearest its single-precision value with the written digits, so writing that again
/// gives it back exactly.
Point written(SinglePoint p) { return {printed(p.x), printed(p.y)}; }

/// The prolog's text of a place, "x,y", by which it orders the bows between two places
/// (it keys places by that text too, which the written numbers tell apart as well as
/// the text does).  (A coordinate of 10^4 points or more, written in exponent form, reads back in
/// the prolog as a plain real; such pictures are far beyond any page.)
std::string place_text(Point p) {
  char text[80];
  char* end = put_number(text, text + sizeof text, static_cast<float>(p.x));
  *end++ = ',';
  end = put_number(end, text + sizeof text, static_cast<float>(p.y));
  return std::string(text, end);
}

/// The sizes the prolog derives from the label size fs.
struct Sizes {
  double fs, lw, dotr, al, aw, es, lgap;
  explicit Sizes(double size) : fs(size) {
    lw = fs / 12;
    dotr = std::max(fs * 0.28, lw);
    al = fs * 0.6;
    aw = al * 0.35;
    es = fs * 0.85;
    lgap = es * 0.3 + lw;
  }
};

/// A node outline as drawn on the page.
struct PageOutline {
  Shape shape = Shape::dot;
  double ha = 0, hb = 0;
};

/// Distance from a node's centre to its outline along the unit vector u.
double outline_distance(const PageOutline& o, Point u) {
  double ox = u.x, oy = u.y, oa = o.ha, ob = o.hb;
  switch (o.shape) {
    case Shape::ellipse: return 1 / std::sqrt((ox / oa) * (ox / oa) + (oy / ob) * (oy / ob));
    case Shape::diamond: return 1 / (std::fabs(ox) / oa + std::fabs(oy) / ob);
    case Shape::box:
    case Shape::plain:
      if (std::fabs(ox) < 1e-6) return ob / std::fabs(oy);
      if (std::fabs(oy) < 1e-6) return oa / std::fabs(ox);
      return std::min(oa / std::fabs(ox), ob / std::fabs(oy));
    case Shape::round: {
      double oc = std::max(oa - ob, 0.0);
      double t = std::fabs(oy) > 1e-6 ? ob / std::fabs(oy) : 1e9;
      if (t * std::fabs(ox) <= oc) return t;
      double ou = std::fabs(ox) * oc;
      return std::sqrt(ou * ou - oc * oc + ob * ob) + ou;
    }
    default: return oa;  // circle and dot
  }
}

/// How much of its half width along the row an outline offers to the ends of edges.
double end_room(Shape shape) {
  switch (shape) {
    case Shape::box:
    case Shape::plain: return 0.85;
    case Shape::diamond: return 0.5;
    default: return 0.7;
  }
}

/// Largest values over ranges of a fixed list of places: raise() a place and ask
/// largest() over a range, or raise_range() a range and ask at() a place.
class MaxTree {
 public:
  /// No places (and no memory) for n = 0.
  explicit MaxTree(size_t n = 0) {
    if (n == 0) return;
    while (size_ < n) size_ *= 2;
    value_.assign(2 * size_, -std::numeric_limits<double>::infinity());
  }
  void raise(size_t i, double v) {
    for (i += size_; i > 0; i /= 2) value_[i] = std::max(value_[i], v);
  }
  /// Raises place i alone: settle() brings the ranges above it up to date.
  void raise_place(size_t i, double v) { value_[i + size_] = std::max(value_[i + size_], v); }
  /// The ranges after places raised by raise_place, as raise would have left them.
  void settle() {
    for (size_t i = size_; i-- > 1;)
      value_[i] = std::max(std::max(value_[i], value_[2 * i]), value_[2 * i + 1]);
  }
  /// The largest value raised at a place in first .. last (inclusive).
  double largest(size_t first, size_t last) const {
    double best = -std::numeric_limits<double>::infinity();
    for (size_t lo = first + size_, hi = last + size_ + 1; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) best = std::max(best, value_[lo++]);
      if (hi & 1) best = std::max(best, value_[--hi]);
    }
    return best;
  }
  void raise_range(size_t first, size_t last, double v) {
    for (size_t lo = first + size_, hi = last + size_ + 1; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) value_[lo] = std::max(value_[lo], v), ++lo;
      if (hi & 1) --hi, value_[hi] = std::max(value_[hi], v);
    }
  }
  /// The largest value of a range raised that holds place i.
  double at(size_t i) const {
    double best = -std::numeric_limits<double>::infinity();
    for (i += size_; i > 0; i /= 2) best = std::max(best, value_[i]);
    return best;
  }

 private:
  size_t size_ = 1;
  std::vector<double> value_;
};

/// Indices of records by a 64-bit key that each record has: open addressing over a
/// power of two of slots that hold the indices only (-1 in an empty one), a slot's key
/// read back from its record through `key_of`.
class IndexTable {
 public:
  void reset(size_t expected) {
    size_t size = 16;
    while (size < expected * 2) size *= 2;
    entries_.assign(size, -1);
    shift_ = 64;
    for (size_t s = size; s > 1; s /= 2) --shift_;
    count_ = 0;
  }
  void release() { std::vector<int32_t>().swap(entries_); }
  /// The record with the key; `entry` when there is none, which then holds the key.
  template <class KeyOf>
  int32_t find_or_add(uint64_t key, int32_t entry, const KeyOf& key_of) {
    size_t at = slot(key, key_of);
    if (entries_[at] >= 0) return entries_[at];
    if ((count_ + 1) * 2 > entries_.size()) {
      grow(key_of);
      at = slot(key, key_of);
    }
    entries_[at] = entry;
    ++count_;
    return entry;
  }
  /// The record `entry` holds the key from now on; true when another one held it.
  template <class KeyOf>
  bool assign(uint64_t key, int32_t entry, const KeyOf& key_of) {
    const size_t at = slot(key, key_of);
    if (entries_[at] < 0) {
      find_or_add(key, entry, key_of);
      return false;
    }
    entries_[at] = entry;
    return true;
  }
  /// The record with the key, -1 for none.
  template <class KeyOf>
  int32_t find(uint64_t key, const KeyOf& key_of) const {
    return entries_[slot(key, key_of)];
  }

 private:
  /// The slot that holds the key, or the empty one where it would go.
  template <class KeyOf>
  size_t slot(uint64_t key, const KeyOf& key_of) const {
    const size_t mask = entries_.size() - 1;
    size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (entries_[at] >= 0 && key_of(entries_[at]) != key) at = (at + 1) & mask;
    return at;
  }
  template <class KeyOf>
  void grow(const KeyOf& key_of) {
    std::vector<int32_t> entries;
    entries.swap(entries_);
    reset(entries.size());
    for (int32_t entry : entries)
      if (entry >= 0) find_or_add(key_of(entry), entry, key_of);
  }

  std::vector<int32_t> entries_;
  int shift_ = 60;
  size_t count_ = 0;
};

/// Where every vertex and bend lies on the page, and what the prolog draws from the
/// lines: it mirrors the prolog's procedures (under /tidylabelsize) to measure the
/// drawing.  Its records are small and shared: an edge keeps only its inner points, its
/// two ends are the places of its nodes, and what the prolog works out along the way
/// (directions, bows) is worked out again where it is needed.
class Drawing {
 public:
  Drawing(const Settings& settings, const Graph& graph, const TidyLayout& layout,
          const TidyPage& page)
      : settings_(settings), graph_(graph), layout_(layout), page_(page),
        sizes_(page.label_size) {}

  /// The page position of vertex v as written.
  Point position(int32_t v) const {
    if (static_cast<size_t>(v) < named_.size()) return named_[static_cast<size_t>(v)];
    return place(v);
  }

  /// Works out the positions of the named vertices once.
  void place_named() {
    named_.resize(layout_.graph.named_count);
    for (size_t v = 0; v < named_.size(); ++v) named_[v] = place(static_cast<int32_t>(v));
  }

  /// The page position of vertex v, worked out.  The vertices of a level mostly share
  /// one coordinate on the page: the last one written of a level is kept, in a few
  /// places that levels share.
  Point place(int32_t v) const {
    const TidyGraph& g = layout_.graph;
    const int32_t level = g.layered.level[static_cast<size_t>(v)];
    const double x = layout_.x[static_cast<size_t>(v)], l = double(level);
    LevelWritten& kept = level_written_[static_cast<uint32_t>(level) % kLevelsKept];
    return {kept.x.of(page_.m11 * x + page_.m12 * l + page_.m13),
            kept.y.of(page_.m21 * x + page_.m22 * l + page_.m23)};
  }
  /// The page position of a point of the layout as written.
  Point place(tidy::RoutePoint r) const {
    return {printed(page_.m11 * r.x + page_.m12 * r.level + page_.m13),
            printed(page_.m21 * r.x + page_.m22 * r.level + page_.m23)};
  }

  /// The written value of the last value of a coordinate of a level.
  struct WrittenValue {
    uint64_t bits = 0;
    double value = 0;
    bool known = false;
    double of(double v) {
      const auto b = std::bit_cast<uint64_t>(v);
      if (!known || b != bits) bits = b, value = printed(v), known = true;
      return value;
    }
  };
  struct LevelWritten {
    WrittenValue x, y;
  };

  /// Gives back all but the records of nodes, edges and bends, which the output then
  /// writes.
  void keep_records() {
    std::vector<uint32_t>().swap(end_begin_);
    std::vector<uint32_t>().swap(ends_);
    std::vector<std::pair<int32_t, int32_t>>().swap(loops_);
    std::vector<Flat>().swap(flats_);
    std::vector<int32_t>().swap(flat_order_);
    std::vector<Row>().swap(rows_);
    std::vector<int32_t>().swap(row_members_);
    std::vector<double>().swap(row_along_);
    std::vector<std::pair<double, double>>().swap(loop_room_);
    row_hac_ = MaxTree();
    std::vector<int32_t>().swap(row_slot_);
    std::vector<End>().swap(spread_ends_);
    std::vector<double>().swap(spread_keys_);
    std::vector<double>().swap(spread_sums_);
    std::vector<uint32_t>().swap(spread_counts_);
    std::vector<std::array<double, 4>>().swap(boxes_);
    std::vector<Seg>().swap(segs_);
    box_cells_ = {};
    seg_cells_ = {};
    std::vector<Pending>().swap(pending_);
    records_kept_ = true;
  }
  /// Whether the records were kept, for this run's settings, graph and layout.
  bool kept(const Settings& settings, const Graph& graph, const TidyLayout& layout) const {
    return records_kept_ && &settings == &settings_ && &graph == &graph_ && &layout == &layout_;
  }

  /// Hands the place of node line `node` (counted from 0) to put.
  template <class Put>
  void put_node(size_t node, Put put) const {
    put(nodes_[node].c);
  }
  /// Hands the points of edge line `serial`, the `edge`th edge with points, to put.
  template <class Put>
  void put_edge(size_t edge, size_t serial, Put put) const {
    const PEdge& e = edges_[edge];
    const auto [front, back] = layout_.path_ends[serial];
    std::span<const tidy::RoutePoint> raw = layout_.bends(serial);
    auto end = [&](int32_t n, int32_t v) {
      const PNode& node = nodes_[static_cast<size_t>(n)];
      put(node.vertex == v ? node.c : position(v));
    };
    if (e.kind() != Kind::loop && !e.own_bends()) {
      // No point was dropped: the ends are the recorded ones.
      end(e.n0, front);
      for (const tidy::RoutePoint& r : raw) put(place(r));
      end(e.n1, back);
      return;
    }
    put(position(front));
    for (const tidy::RoutePoint& r : raw) put(place(r));
    put(position(back));
  }

  /// The drawing's extent on the page as it stands now: a Drawing may measure again
  /// after its page has changed.
  Extent measure() {
    Extent extent;
    sizes_ = Sizes(page_.label_size);
    // The page has moved: what was written for its levels is written anew.
    level_written_ = {};
    if (!texts_read_) read_texts();
    record();
    if (nodes_.empty()) return extent;
    find_rows();
    classify();
    build_rows();
    flat_dirs();
    file_ends();
    place_all_ends();
    file_nodes();
    for (size_t e = 0; e < edges_.size(); ++e) {
      const auto ei = static_cast<int32_t>(e);
      const double ascale = ascale_of(e);
      switch (edges_[e].kind()) {
        case Kind::straight: draw_straight(ei, ascale, extent); break;
        case Kind::bowed: draw_bowed(ei, ascale, extent); break;
        case Kind::flat: draw_flat(ei, ascale, extent); break;
        case Kind::loop: break;
      }
    }
    for (size_t first = 0, last = 0, group = 0; first < loops_.size(); first = last, ++group) {
      while (last < loops_.size() && loops_[last].first == loops_[first].first) ++last;
      draw_loops(loops_[first].first, std::span(loops_).subspan(first, last - first),
                 loop_room_[group], extent);
    }
    place_labels(extent);
    for (const PNode& node : nodes_) node_extent(node, extent);
    return extent;
  }

 private:
  enum class Kind : uint8_t { loop, straight, bowed, flat };
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  /// A node of a node line, or an undrawn dot at an edge end without one (a ghost).
  struct PNode {
    Point c;
    int32_t vertex = -1;  // of the node line; -1 for a ghost
    int32_t row = -1;
  };

  /// An edge with at least one point.  Its first and last points are the places of the
  /// nodes n0 and n1; the points between (none for a loop, whose one point is its node's)
  /// are the places of the layout's bends of its line, or, when some of them fell on the
  /// place before them and were dropped, those kept, in bends_.
  struct PEdge {
    SinglePoint s0, s1;  // the ends on the outlines, from the centres of n0 and n1
    int32_t n0 = -1, n1 = -1;

    Kind kind() const { return static_cast<Kind>(bits_ & 3); }
    void set_kind(Kind kind) { bits_ = (bits_ & ~uint32_t{3}) | static_cast<uint32_t>(kind); }
    /// Its bends lie from bend_first() on in bends_ when own_bends(), else in the
    /// layout's bend points.
    uint32_t bend_count() const { return bits_ >> 4; }
    uint32_t bend_first() const { return static_cast<uint32_t>(first_or_extra_); }
    bool own_bends() const { return (bits_ & 8) != 0; }
    void set_bends(uint32_t first, uint32_t count, bool own) {
      first_or_extra_ = static_cast<int32_t>(first);
      bits_ = (bits_ & 7) | (own ? 8u : 0u) | (count << 4);
    }
    /// An edge of two points: how many such edges between the same two places came
    /// before it; for an edge within a row, its entry in flats_.  An edge with bends has
    /// none.
    int32_t extra() const { return bend_count() == 0 ? first_or_extra_ : 0; }
    void set_extra(int32_t extra) {
      if (bend_count() == 0) first_or_extra_ = extra;
    }
    /// Whether its line has a label (in edge_labels_ by the edge's index).
    bool labelled() const { return (bits_ & 4) != 0; }
    void set_labelled() { bits_ |= 4; }

   private:
    int32_t first_or_extra_ = 0;
    // bends << 4 | own << 3 | labelled << 2 | kind
    uint32_t bits_ = static_cast<uint32_t>(Kind::straight);
  };

  struct Label {
    std::vector<std::string> lines;
    double width = 0;  // the widest line, in em
  };

  /// An edge within a row.
  struct Flat {
    double hr = 0;     // how far beyond the row's axis it runs
    float span = 0;    // between its ends, in single precision as the prolog orders them
    uint32_t edge : 30 = 0;
    uint32_t backward : 1 = 0;  // runs against the way of the row
    uint32_t below : 1 = 0;     // runs below the row
    /// 1 when it runs the way of the row, else -1.
    int fsgn() const { return backward ? -1 : 1; }
    /// 1 above the row, -1 below.
    int side() const { return below ? -1 : 1; }
  };

  /// What the ends and loops of the nodes of a row need to know of it; made only for the
  /// rows that hold an edge within a row or a loop.
  /// Its members lie in row_members_ from `first` on, by along, equal ones in the order
  /// of the nodes; row_along_ and row_hac_ (the half heights, for flats) hold theirs at
  /// the same places.
  struct Row {
    uint32_t first = 0, count = 0;
    /// The half height of every member when they all have the same, else NaN (and the
    /// members' ones are in row_hac_).
    double hac = 0;
  };
  std::span<const double> along(const Row& row) const {
    return {row_along_.data() + row.first, row.count};
  }
  int32_t member(const Row& row, size_t i) const { return row_members_[row.first + i]; }

  struct Seg {
    double x0, y0, x1, y1;
    int32_t owner;
  };

  struct Pending {
    int32_t owner;
    std::vector<std::array<double, 4>> cands;  // anchor x y, side nx ny
  };

  /// An end of an edge at the node being spread.
  struct End {
    double key;
    uint32_t code;   // the edge's index times two, plus one for its last end
    uint32_t place;  // its place among the node's ends, the top bit set below the row
    bool above() const { return (place >> 31) == 0; }
  };

  /// A node's outline on the page: its half extents along x and y.
  double ha(const PNode& n) const {
    return shape_of(n) == Shape::dot
               ? sizes_.dotr
               : layout_.graph.outlines[static_cast<size_t>(n.vertex)].ha * sizes_.fs;
  }
  double hb(const PNode& n) const {
    return shape_of(n) == Shape::dot
               ? sizes_.dotr
               : layout_.graph.outlines[static_cast<size_t>(n.vertex)].hb * sizes_.fs;
  }
  PageOutline outline(const PNode& n) const { return {shape_of(n), ha(n), hb(n)}; }
  Shape shape_of(const PNode& n) const {
    return n.vertex < 0 ? Shape::dot : layout_.graph.outlines[static_cast<size_t>(n.vertex)].shape;
  }
  /// The label of an edge, kNone for none.
  uint32_t label_of(const PEdge& e) const {
    if (!e.labelled()) return kNone;
    const auto index = static_cast<uint32_t>(&e - edges_.data());
    auto it = std::lower_bound(
        edge_labels_.begin(), edge_labels_.end(), index,
        [](const std::pair<uint32_t, uint32_t>& a, uint32_t b) { return a.first < b; });
    return it->second;
  }
  /// The size of the arrowhead at an edge's last end against the usual, smaller where the
  /// ends are crowded (single precision, as the prolog keeps it).
  double ascale_of(size_t e) const { return ascale_.empty() ? 1.0 : double(ascale_[e]); }
  void set_ascale(size_t e, float scale) {
    if (ascale_.empty()) {
      if (scale == 1.0f) return;
      ascale_.assign(edges_.size(), 1.0f);
    }
    ascale_[e] = scale;
  }
  static bool ghost(const PNode& n) { return n.vertex < 0; }
  const Row& row_of(const PNode& n) const {
    return rows_[static_cast<size_t>(row_slot_[static_cast<size_t>(n.row)])];
  }

  // A node in the frame of its row: along and across, and the half extents.
  double al0(const PNode& n) const { return vertical_ ? n.c.y : n.c.x; }
  double ac(const PNode& n) const { return vertical_ ? -n.c.x : n.c.y; }
  double hal(const PNode& n) const { return vertical_ ? hb(n) : ha(n); }
  double hac(const PNode& n) const { return vertical_ ? ha(n) : hb(n); }

  /// The number of points of an edge and point i of it.
  static size_t point_count(const PEdge& e) {
    return e.kind() == Kind::loop ? 1 : e.bend_count() + 2;
  }
  Point point(const PEdge& e, size_t i) const {
    if (i == 0) return nodes_[static_cast<size_t>(e.n0)].c;
    if (i > e.bend_count()) return nodes_[static_cast<size_t>(e.n1)].c;
    const size_t at = e.bend_first() + i - 1;
    return e.own_bends() ? written(bends_[at]) : place(layout_.bend_points[at]);
  }
  /// Where an edge leaves its first node's outline and where it meets its last one's.
  Point start(const PEdge& e) const { return nodes_[static_cast<size_t>(e.n0)].c + widen(e.s0); }
  Point finish(const PEdge& e) const { return nodes_[static_cast<size_t>(e.n1)].c + widen(e.s1); }

  double label_width(const PEdge& e) const {
    const uint32_t label = label_of(e);
    return label == kNone ? 0 : labels_[label].width * sizes_.es;
  }
  double label_height(const PEdge& e) const {
    const uint32_t label = label_of(e);
    return label == kNone ? 0 : static_cast<double>(labels_[label].lines.size()) * sizes_.es * 1.2;
  }

  /// The key under which the prolog finds a node by its place: the place as it reads it.
  static uint64_t place_key(Point p) {
    float x = static_cast<float>(p.x) + 0.0f, y = static_cast<float>(p.y) + 0.0f;
    uint32_t a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    return (uint64_t{a} << 32) | b;
  }

  // along across -> page, and page -> along across
  Point from_frame(double along, double across) const {
    return vertical_ ? Point{-across, along} : Point{along, across};
  }
  Point to_frame(Point d) const { return vertical_ ? Point{d.y, -d.x} : d; }

  /// The labels of the edge lines and of the plain nodes, which do not change with the
  /// page.
  void read_texts() {
    const TidyGraph& g = layout_.graph;
    uint32_t edge_line = 0;
    LineTextCursor texts(graph_.texts);
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      std::string_view text = texts.next(*line);
      if (line->kind == InputLine::Kind::node) {
        int32_t v = g.vertex_of_serial[static_cast<size_t>(line->item)];
        if (g.outlines[static_cast<size_t>(v)].shape == Shape::plain)
          plain_lines_.push_back(tidy::parse_node_text(text).lines);
      } else if (line->kind == InputLine::Kind::edge) {
        tidy::NodeText parsed = tidy::parse_edge_text(text);
        if (parsed.has_label) {
          Label label;
          for (const std::string& l : parsed.lines) label.width = std::max(label.width, tidy::helvetica_width(l));
          label.lines = std::move(parsed.lines);
          labels_.push_back(std::move(label));
          labelled_lines_.push_back(edge_line);
        }
        ++edge_line;
      }
    }
    texts_read_ = true;
  }

  /// What node and edge record: the nodes, the edges, and an undrawn dot at every edge
  /// end without a node.
  void record() {
    nodes_.clear();
    edges_.clear();
    bends_.clear();
    edge_labels_.clear();
    plain_nodes_.clear();
    ascale_.clear();
    const TidyGraph& g = layout_.graph;
    // One record for every node and edge line (the edges' ends may add a few nodes).
    nodes_.reserve(g.vertex_of_serial.size());
    edges_.reserve(layout_.path_ends.size());
    size_t plain = 0;
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      if (line->kind != InputLine::Kind::node) continue;
      int32_t v = g.vertex_of_serial[static_cast<size_t>(line->item)];
      PNode node;
      node.c = place(v);
      node.vertex = v;
      if (g.outlines[static_cast<size_t>(v)].shape == Shape::plain)
        plain_nodes_.push_back(
            {static_cast<uint32_t>(nodes_.size()), static_cast<uint32_t>(plain++)});
      nodes_.push_back(node);
    }
    // Every node line claims its place before the ends of the edges are looked up; the
    // last node line at a place holds it.  An end at a named vertex finds the node that
    // holds its vertex's place without a look-up.
    places_.reset(nodes_.size());
    bool shared = false;
    for (size_t n = 0; n < nodes_.size(); ++n)
      shared =
          places_.assign(place_key(nodes_[n].c), static_cast<int32_t>(n), node_key()) || shared;
    node_of_vertex_.assign(g.named_count, -1);
    for (size_t n = 0; n < nodes_.size(); ++n) {
      const auto at = static_cast<int32_t>(n);
      node_of_vertex_[static_cast<size_t>(nodes_[n].vertex)] =
          shared ? places_.find(place_key(nodes_[n].c), node_key()) : at;
    }
    uint32_t edge_line = 0;
    size_t label = 0;
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      if (line->kind != InputLine::Kind::edge) continue;
      PEdge edge;
      uint32_t edge_label = kNone;
      if (label < labelled_lines_.size() && labelled_lines_[label] == edge_line)
        edge_label = static_cast<uint32_t>(label++);
      ++edge_line;
      const auto serial = static_cast<size_t>(line->item);
      // An edge without points draws nothing.
      if (!layout_.has_path(serial)) continue;
      const auto [front, back] = layout_.path_ends[serial];
      // The edge's points: the place of its path's first node, its bends, the place of
      // the last node; repeated places dropped.  All but the first go to bends_, and
      // the last is taken back out; when none was dropped they are the layout's bends
      // and bends_ gives them back.
      const auto bend_first = static_cast<uint32_t>(bends_.size());
      const Point first = end_place(front);
      Point last = first;
      size_t count = 1;
      auto keep = [&](Point q) {
        if (q.x == last.x && q.y == last.y) return;
        bends_.push_back(narrow(q));
        last = q;
        ++count;
      };
      const std::span<const tidy::RoutePoint> raw = layout_.bends(serial);
      for (const tidy::RoutePoint& r : raw) keep(place(r));
      keep(end_place(back));
      if (count == 1) {
        edge.set_kind(Kind::loop);
      } else if (count == raw.size() + 2) {
        bends_.resize(bend_first);
        edge.set_bends(layout_.bend_begin[serial], static_cast<uint32_t>(raw.size()), false);
      } else {
        bends_.pop_back();
        edge.set_bends(bend_first, static_cast<uint32_t>(count - 2), true);
      }
      edge.n0 = end_node(front, first);
      edge.n1 = end_node(back, last);
      if (edge_label != kNone) {
        edge.set_labelled();
        edge_labels_.push_back({static_cast<uint32_t>(edges_.size()), edge_label});
      }
      edges_.push_back(edge);
    }
    places_.release();
    std::vector<int32_t>().swap(node_of_vertex_);
    // The nodes hold their places now.
    std::vector<Point>().swap(named_);
  }

  /// The key of a node in places_.
  struct NodeKey {
    const std::vector<PNode>* nodes;
    uint64_t operator()(int32_t n) const { return place_key((*nodes)[static_cast<size_t>(n)].c); }
  };
  NodeKey node_key() const { return {&nodes_}; }

  /// The page position of vertex v as written, the place of its node where it has one.
  Point end_place(int32_t v) const {
    if (static_cast<size_t>(v) < node_of_vertex_.size()) {
      const int32_t n = node_of_vertex_[static_cast<size_t>(v)];
      if (n >= 0 && nodes_[static_cast<size_t>(n)].vertex == v)
        return nodes_[static_cast<size_t>(n)].c;
    }
    return place(v);
  }

  /// The node at the place p of vertex v, a new ghost when there is none.
  int32_t end_node(int32_t v, Point p) {
    if (static_cast<size_t>(v) < node_of_vertex_.size() &&
        node_of_vertex_[static_cast<size_t>(v)] >= 0)
      return node_of_vertex_[static_cast<size_t>(v)];
    const auto next = static_cast<int32_t>(nodes_.size());
    const int32_t found = places_.find_or_add(place_key(p), next, node_key());
    if (found == next) {
      PNode ghost;
      ghost.c = p;
      nodes_.push_back(ghost);
    }
    return found;
  }

  /// Decides the direction of the rows and gives every node its row.
  void find_rows() {
    xdist_ = 72, ydist_ = 72;
    if (settings_.emit_nodedist) {
      xdist_ = std::fabs(printed(8 * page_.label_size));
      ydist_ = std::fabs(printed(4 * page_.label_size));
    }
    // In the prolog's single precision: the levels of a tidy layout stand a little more
    // than the written distance apart, so the test can be near its bound.
    auto on_grid = [](double a, double b, double d) {
      float q = std::fabs(static_cast<float>(a) - static_cast<float>(b)) / static_cast<float>(d);
      return std::fabs(q - std::floor(q + 0.5f)) < 0.05f;
    };
    bool gridx = true, gridy = true;
    const Point first = nodes_[0].c;
    for (const PNode& node : nodes_) {
      if (gridx && !on_grid(first.x, node.c.x, xdist_)) gridx = false;
      if (gridy && !on_grid(first.y, node.c.y, ydist_)) gridy = false;
    }
    if (gridx == gridy) {
      // Both or neither: most edges join two levels, few lie within a row.
      size_t hflat = 0, vflat = 0;
      for (const PEdge& edge : edges_) {
        if (edge.kind() == Kind::loop) continue;
        const Point a = nodes_[static_cast<size_t>(edge.n0)].c, b = nodes_[static_cast<size_t>(edge.n1)].c;
        if (std::fabs(a.x - b.x) < 1e-3) ++vflat;
        if (std::fabs(a.y - b.y) < 1e-3) ++hflat;
      }
      vertical_ = hflat > vflat;
    } else {
      vertical_ = gridx;
    }
    // Rows by their across coordinate as the prolog reads it.
    IndexTable row_of;
    std::vector<uint32_t> row_bits;
    auto row_key = [&](int32_t row) { return uint64_t{row_bits[static_cast<size_t>(row)]}; };
    row_of.reset(64);
    row_count_ = 0;
    amin_ = std::numeric_limits<double>::infinity();
    amax_ = -amin_;
    uint32_t last_bits = 0;
    int32_t last_row = -1;
    for (PNode& node : nodes_) {
      amin_ = std::min(amin_, al0(node) - hal(node));
      amax_ = std::max(amax_, al0(node) + hal(node));
      float across = static_cast<float>(ac(node)) + 0.0f;
      uint32_t bits;
      std::memcpy(&bits, &across, sizeof bits);
      if (last_row < 0 || bits != last_bits) {
        last_bits = bits, last_row = row_of.find_or_add(bits, row_count_, row_key);
        if (last_row == row_count_) ++row_count_, row_bits.push_back(bits);
      }
      node.row = last_row;
    }
  }

  /// How many edges of two points between the same two places come before each such
  /// edge (in extra): a place is one node, so the pairs are those of their nodes.
  void count_repeats() {
    const size_t n = nodes_.size();
    std::vector<uint32_t> begin(n + 2, 0);
    auto lower = [&](const PEdge& e) { return static_cast<size_t>(std::min(e.n0, e.n1)); };
    for (const PEdge& e : edges_)
      if (point_count(e) == 2) ++begin[lower(e) + 2];
    for (size_t i = 2; i < begin.size(); ++i) begin[i] += begin[i - 1];
    std::vector<uint32_t> by_lower(begin[n + 1]);
    for (size_t i = 0; i < edges_.size(); ++i)
      if (point_count(edges_[i]) == 2) by_lower[begin[lower(edges_[i]) + 1]++] = static_cast<uint32_t>(i);
    // Edges in the order met, counted by their other node among those of one lower node.
    std::vector<int32_t> stamp(n, -1), seen(n, 0);
    for (size_t a = 0; a < n; ++a) {
      for (uint32_t at = begin[a]; at < begin[a + 1]; ++at) {
        PEdge& e = edges_[by_lower[at]];
        const auto b = static_cast<size_t>(std::max(e.n0, e.n1));
        if (stamp[b] != static_cast<int32_t>(a)) stamp[b] = static_cast<int32_t>(a), seen[b] = 0;
        e.set_extra(seen[b]++);
      }
    }
  }

  /// Every edge gets its kind.
  void classify() {
    for (PEdge& e : edges_) e.set_extra(0);
    count_repeats();
    flats_.clear();
    loops_.clear();
    // Room for every edge: only the pages the edges within a row fill take memory, and
    // the array never grows by copying.
    flats_.reserve(edges_.size());
    for (size_t i = 0; i < edges_.size(); ++i) {
      PEdge& e = edges_[i];
      auto ei = static_cast<int32_t>(i);
      if (e.kind() == Kind::loop) {
        loops_.push_back({e.n0, ei});
        continue;
      }
      const int32_t repeats = e.extra();
      if (point_count(e) == 2 && e.n0 != e.n1 &&
          nodes_[static_cast<size_t>(e.n0)].row == nodes_[static_cast<size_t>(e.n1)].row) {
        e.set_kind(Kind::flat);
        e.set_extra(static_cast<int32_t>(flats_.size()));
        Flat flat;
        flat.edge = static_cast<uint32_t>(ei);
        flat.below = repeats % 2 == 0 ? 0 : 1;
        flats_.push_back(flat);
        continue;
      }
      e.set_kind(repeats > 0 ? Kind::bowed : Kind::straight);
    }
    // The loops of each node together, in the order met.
    std::stable_sort(loops_.begin(), loops_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  /// The rows of the edges within a row and of the loops, each with its nodes by place.
  void build_rows() {
    rows_.clear();
    row_slot_.clear();
    row_members_.clear();
    row_along_.clear();
    loop_room_.clear();
    row_hac_ = MaxTree();
    if (flats_.empty() && loops_.empty()) return;
    row_slot_.assign(static_cast<size_t>(row_count_), -1);
    auto need = [&](int32_t node) {
      int32_t& slot = row_slot_[static_cast<size_t>(nodes_[static_cast<size_t>(node)].row)];
      if (slot < 0) slot = static_cast<int32_t>(rows_.size()), rows_.emplace_back();
    };
    for (const Flat& f : flats_) need(edges_[static_cast<size_t>(f.edge)].n0);
    for (const auto& loop : loops_) need(loop.first);
    for (const PNode& node : nodes_) {
      const int32_t slot = row_slot_[static_cast<size_t>(node.row)];
      if (slot >= 0) ++rows_[static_cast<size_t>(slot)].count;
    }
    uint32_t total = 0;
    for (Row& row : rows_) row.first = total, total += row.count, row.count = 0;
    row_members_.resize(total);
    for (size_t n = 0; n < nodes_.size(); ++n) {
      const int32_t slot = row_slot_[static_cast<size_t>(nodes_[n].row)];
      if (slot < 0) continue;
      Row& row = rows_[static_cast<size_t>(slot)];
      row_members_[row.first + row.count++] = static_cast<int32_t>(n);
    }
    row_along_.resize(total);
    for (const Row& row : rows_) {
      const auto begin = row_members_.begin() + row.first;
      std::stable_sort(begin, begin + row.count, [&](int32_t a, int32_t b) {
        return al0(nodes_[static_cast<size_t>(a)]) < al0(nodes_[static_cast<size_t>(b)]);
      });
      for (uint32_t i = row.first; i < row.first + row.count; ++i)
        row_along_[i] = al0(nodes_[static_cast<size_t>(row_members_[i])]);
    }
    find_loop_room();
    if (flats_.empty()) {
      // Only the loops needed the rows, and they have their room.
      std::vector<int32_t>().swap(row_members_);
      std::vector<double>().swap(row_along_);
      return;
    }
    // Nodes of one size need no tree of their half heights: the largest is that size.
    bool uniform = true;
    for (Row& row : rows_) {
      row.hac = row.count > 0 ? hac(nodes_[static_cast<size_t>(row_members_[row.first])]) : 0;
      for (uint32_t i = row.first + 1; i < row.first + row.count && !std::isnan(row.hac); ++i)
        if (!(hac(nodes_[static_cast<size_t>(row_members_[i])]) == row.hac)) row.hac = std::nan("");
      uniform = uniform && !std::isnan(row.hac);
    }
    if (uniform) return;
    row_hac_ = MaxTree(total);
    for (uint32_t i = 0; i < total; ++i)
      row_hac_.raise_place(i, hac(nodes_[static_cast<size_t>(row_members_[i])]));
    row_hac_.settle();
  }

  /// The free room along the row on either side of every node with loops: up to the
  /// nearest neighbour of the row (a node at the end of the row has the room up to the
  /// end of the drawing).
  void find_loop_room() {
    if (loops_.empty()) return;
    const double fs = sizes_.fs;
    // Every node with loops (a group of loops_) by its row's entry, in the order met, with
    // the places of its row that lie before its own and up to the end of its own.
    struct Looped {
      int32_t slot;    // its row's entry in rows_
      uint32_t group;  // its entry in loop_room_
      int32_t node;
      size_t at, after;
    };
    std::vector<Looped> by_row;
    for (size_t first = 0, last = 0; first < loops_.size(); first = last) {
      while (last < loops_.size() && loops_[last].first == loops_[first].first) ++last;
      const int32_t node = loops_[first].first;
      const PNode& n = nodes_[static_cast<size_t>(node)];
      const std::span<const double> places = along(row_of(n));
      const auto at = std::lower_bound(places.begin(), places.end(), al0(n));
      const auto after = std::upper_bound(at, places.end(), al0(n));
      by_row.push_back({row_slot_[static_cast<size_t>(n.row)], static_cast<uint32_t>(by_row.size()),
                        node, static_cast<size_t>(at - places.begin()),
                        static_cast<size_t>(after - places.begin())});
      loop_room_.push_back({amax_ - al0(n) - hal(n) + fs * 2, al0(n) - amin_ - hal(n) + fs * 2});
    }
    std::stable_sort(by_row.begin(), by_row.end(),
                     [](const Looped& a, const Looped& b) { return a.slot < b.slot; });
    // The largest along + hal of a row up to a place, then the least along - hal from a
    // place to the row's end, for one row at a time.
    std::vector<double> reach;
    for (size_t first = 0, last = 0; first < by_row.size(); first = last) {
      while (last < by_row.size() && by_row[last].slot == by_row[first].slot) ++last;
      const Row& row = rows_[static_cast<size_t>(by_row[first].slot)];
      const size_t size = row.count;
      reach.resize(size);
      auto at_of = [&](size_t i) -> const PNode& {
        return nodes_[static_cast<size_t>(member(row, i))];
      };
      for (size_t i = 0; i < size; ++i)
        reach[i] = std::max(i > 0 ? reach[i - 1] : -std::numeric_limits<double>::infinity(),
                            al0(at_of(i)) + hal(at_of(i)));
      for (size_t q = first; q < last; ++q) {
        const Looped& looped = by_row[q];
        const PNode& n = nodes_[static_cast<size_t>(looped.node)];
        const double n_al0 = al0(n), n_hal = hal(n);
        double& rminus = loop_room_[looped.group].second;
        // The nodes before it, and those at its place.
        if (looped.at > 0) rminus = std::min(rminus, n_al0 - reach[looped.at - 1] - n_hal);
        for (size_t i = looped.at; i < looped.after; ++i) {
          if (member(row, i) == looped.node) continue;
          rminus = std::min(rminus, n_al0 - (al0(at_of(i)) + hal(at_of(i))) - n_hal);
        }
      }
      for (size_t i = size; i-- > 0;)
        reach[i] = std::min(i + 1 < size ? reach[i + 1] : std::numeric_limits<double>::infinity(),
                            al0(at_of(i)) - hal(at_of(i)));
      for (size_t q = first; q < last; ++q) {
        const Looped& looped = by_row[q];
        const PNode& n = nodes_[static_cast<size_t>(looped.node)];
        // The nodes beyond it.
        double& rplus = loop_room_[looped.group].first;
        if (looped.after < size) rplus = std::min(rplus, reach[looped.after] - al0(n) - hal(n));
      }
    }
  }

  /// The outward direction of an edge at its first end (which 0) or its last (1).
  Point end_dir(const PEdge& e, int which) const {
    switch (e.kind()) {
      case Kind::bowed: {
        Point c1, c2, ln;
        bow(e, c1, c2, ln);
        return which == 0 ? unit(c1 - point(e, 0)) : unit(c2 - point(e, 1));
      }
      case Kind::flat: {
        const Flat& f = flats_[static_cast<size_t>(e.extra())];
        return which == 0 ? from_frame(f.fsgn() * 0.5, f.side() * 0.866)
                          : from_frame(-f.fsgn() * 0.5, f.side() * 0.866);
      }
      default: return which == 0 ? straight_dir(e, 0) : straight_dir(e, 1) * -1.0;
    }
  }

  /// A straight edge's directions at its first and last point.
  void straight_dirs(const PEdge& e, Point& d0, Point& d1) const {
    d0 = straight_dir(e, 0);
    d1 = straight_dir(e, 1);
  }
  /// A straight edge's direction at its first point (which 0) or at its last (1).
  Point straight_dir(const PEdge& e, int which) const {
    const size_t k = point_count(e);
    const bool bend = settings_.curves && k == 2;
    const Point d = which == 0 ? point(e, 1) - point(e, 0) : point(e, k - 1) - point(e, k - 2);
    return bend ? blend(d) : unit(d);
  }

  /// A bow to alternate sides, the side taken along the pair's own direction: its
  /// control points and the side of its label.
  void bow(const PEdge& e, Point& c1, Point& c2, Point& ln) const {
    Point c0 = point(e, 0), c3 = point(e, 1);
    double order = place_text(c0) < place_text(c3) ? 1 : -1;
    Point u0 = unit((c3 - c0) * order);
    double bside = e.extra() % 2 == 1 ? 1 : -1;
    double bow = ((e.extra() + 1) / 2) * sizes_.fs * 1.6 * bside * 4 / 3;
    c1 = {c0.x + (c3.x - c0.x) / 3 - u0.y * bow, c0.y + (c3.y - c0.y) / 3 + u0.x * bow};
    c2 = {c0.x + 2 * (c3.x - c0.x) / 3 - u0.y * bow, c0.y + 2 * (c3.y - c0.y) / 3 + u0.x * bow};
    ln = {-u0.y * bside, u0.x * bside};
  }

  /// Edges within a row: each runs at hr beyond the row's axis, outside every edge of
  /// the same row and side placed before it whose span overlaps its own; shorter spans
  /// are placed first.
  void flat_dirs() {
    flat_order_.clear();
    if (flats_.empty()) return;
    // Every member of a row by its place among the row's places: at a place's first
    // member, the end of the place's members (the first place after it); and when the
    // edges are many against the nodes, every node's first member of its place (the first
    // place at or after it), which few edges look up in the row instead.
    const size_t total = row_members_.size();
    const bool by_node = flats_.size() * 8 >= nodes_.size();
    std::vector<uint32_t> place_first(by_node ? nodes_.size() : 0), place_end(total);
    for (const Row& row : rows_) {
      for (uint32_t i = row.first, end = row.first + row.count; i < end;) {
        uint32_t next = i + 1;
        while (next < end && row_along_[next] == row_along_[i]) ++next;
        place_end[i] = next;
        if (by_node)
          for (uint32_t j = i; j < next; ++j) place_first[static_cast<size_t>(row_members_[j])] = i;
        i = next;
      }
    }
    auto first_of = [&](int32_t node) -> uint32_t {
      if (by_node) return place_first[static_cast<size_t>(node)];
      const PNode& n = nodes_[static_cast<size_t>(node)];
      const Row& row = row_of(n);
      const std::span<const double> places = along(row);
      return row.first +
             static_cast<uint32_t>(std::lower_bound(places.begin(), places.end(), al0(n)) -
                                   places.begin());
    };
    // The first members of the places of an edge's ends along the row, the lower first.
    auto ends = [&](const Flat& f) {
      const PEdge& e = edges_[static_cast<size_t>(f.edge)];
      const uint32_t a = first_of(e.n0), b = first_of(e.n1);
      return std::pair{std::min(a, b), std::max(a, b)};
    };
    for (Flat& f : flats_) {
      const PEdge& e = edges_[static_cast<size_t>(f.edge)];
      const double a = al0(nodes_[static_cast<size_t>(e.n0)]),
                   b = al0(nodes_[static_cast<size_t>(e.n1)]);
      f.backward = b - a >= 0 ? 0 : 1;
      // In single precision, as the prolog orders them: equal spans keep their order.
      f.span = static_cast<float>(std::max(a, b)) - static_cast<float>(std::min(a, b));
      // The largest half height of the nodes from the lower end's place to the higher's.
      const auto [lo, hi] = ends(f);
      const Row& row = row_of(nodes_[static_cast<size_t>(e.n0)]);
      const double hmax = std::isnan(row.hac) ? row_hac_.largest(lo, place_end[hi] - 1) : row.hac;
      f.hr = std::max(0.0, hmax) + sizes_.fs * 0.5 + sizes_.al;
    }
    row_hac_ = MaxTree();
    flat_order_.resize(flats_.size());
    for (size_t i = 0; i < flats_.size(); ++i) flat_order_[i] = static_cast<int32_t>(i);
    std::stable_sort(flat_order_.begin(), flat_order_.end(), [&](int32_t a, int32_t b) {
      return flats_[static_cast<size_t>(a)].span < flats_[static_cast<size_t>(b)].span;
    });
    // The edges of one row and side (a bucket), over the places of their ends: an edge
    // placed overlaps [lo, hi] when its first end is within it (starts) or its span holds
    // lo (covers).  A place's index in its bucket is the number of the bucket's places
    // before it, counted over the row's places: rank[side] holds it at the place's first
    // member, once marked there.
    struct Bucket {
      MaxTree starts, covers;
    };
    // Only the row sides with edges have a bucket: bucket_of[2 * row + below] is its entry.
    std::vector<Bucket> buckets;
    std::vector<uint32_t> bucket_of(2 * rows_.size(), kNone);
    auto slot_of = [&](const Flat& f) {
      const PEdge& e = edges_[static_cast<size_t>(f.edge)];
      return static_cast<size_t>(
          row_slot_[static_cast<size_t>(nodes_[static_cast<size_t>(e.n0)].row)]);
    };
    bool any_below = false;
    for (const Flat& f : flats_) any_below = any_below || f.below;
    // The ends of the places are done with: their array counts the places above the row.
    std::vector<uint32_t> rank[2];
    rank[0].swap(place_end);
    std::fill(rank[0].begin(), rank[0].end(), 0);
    if (any_below) rank[1].assign(total, 0);
    for (const Flat& f : flats_) {
      const auto [lo, hi] = ends(f);
      rank[f.below][lo] = rank[f.below][hi] = 1;
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
      const Row& row = rows_[r];
      for (size_t side = 0; side < (any_below ? 2 : 1); ++side) {
        uint32_t count = 0;
        for (uint32_t i = row.first; i < row.first + row.count; ++i) {
          const bool marked = rank[side][i] != 0;
          rank[side][i] = count;
          if (marked) ++count;
        }
        if (count > 0) {
          bucket_of[2 * r + side] = static_cast<uint32_t>(buckets.size());
          buckets.push_back({MaxTree(count), MaxTree(count)});
        }
      }
    }
    for (int32_t fi : flat_order_) {
      Flat& f = flats_[static_cast<size_t>(fi)];
      const PEdge& e = edges_[static_cast<size_t>(f.edge)];
      Bucket& bucket = buckets[bucket_of[2 * slot_of(f) + f.below]];
      const auto [lo_place, hi_place] = ends(f);
      const size_t lo = rank[f.below][lo_place], hi = rank[f.below][hi_place];
      f.hr = std::max({f.hr, bucket.starts.largest(lo, hi), bucket.covers.at(lo)});
      double outside = f.hr + sizes_.fs * 0.6;
      if (e.labelled()) outside += label_height(e) + sizes_.fs * 0.3;
      bucket.starts.raise(lo, outside);
      bucket.covers.raise_range(lo, hi, outside);
    }
    // What only the edges within a row needed of the rows goes now.
    std::vector<int32_t>().swap(row_members_);
    std::vector<double>().swap(row_along_);
  }

  /// The ends of the edges at every node, in compressed rows (an edge's index times two,
  /// plus one for its last end): the edges between rows in their order, then those
  /// within a row, shorter spans first.
  void file_ends() {
    const size_t n = nodes_.size();
    end_begin_.assign(n + 2, 0);
    for (const PEdge& e : edges_) {
      if (e.kind() == Kind::loop) continue;
      ++end_begin_[static_cast<size_t>(e.n0) + 2];
      ++end_begin_[static_cast<size_t>(e.n1) + 2];
    }
    for (size_t i = 2; i < end_begin_.size(); ++i) end_begin_[i] += end_begin_[i - 1];
    ends_.resize(end_begin_[n + 1]);
    auto file = [&](size_t ei) {
      const PEdge& e = edges_[ei];
      ends_[end_begin_[static_cast<size_t>(e.n0) + 1]++] = static_cast<uint32_t>(2 * ei);
      ends_[end_begin_[static_cast<size_t>(e.n1) + 1]++] = static_cast<uint32_t>(2 * ei + 1);
    };
    for (size_t ei = 0; ei < edges_.size(); ++ei)
      if (edges_[ei].kind() == Kind::straight || edges_[ei].kind() == Kind::bowed) file(ei);
    for (int32_t fi : flat_order_) file(static_cast<size_t>(flats_[static_cast<size_t>(fi)].edge));
    // Now end_begin_[n] begins the ends of node n and end_begin_[n + 1] ends them.
  }

  /// The distance across the row from the centre to the outline at the offset a along it.
  double cross_at(const PNode& n, double a) const {
    double ca = std::min(std::fabs(a), hal(n));
    switch (shape_of(n)) {
      case Shape::box:
      case Shape::plain: return hac(n);
      case Shape::diamond: return hac(n) * (1 - ca / hal(n));
      case Shape::round: {
        double ha = this->ha(n), hb = this->hb(n);
        if (vertical_) return std::max(ha - hb, 0.0) + std::sqrt(std::max(hb * hb - ca * ca, 0.0));
        double rc = std::max(ha - hb, 0.0);
        if (ca <= rc) return hb;
        return std::sqrt(std::max(hb * hb - (ca - rc) * (ca - rc), 0.0));
      }
      default: {
        double r = ca / hal(n);
        return hac(n) * std::sqrt(std::max(1 - r * r, 0.0));
      }
    }
  }

  /// Places the ends of the edges at every node, then gives back what only that needed.
  void place_all_ends() {
    // The working arrays hold the ends of one node at a time: room for the most that one
    // node has, made once, so that no array grows by copying (pages not written take no
    // memory).
    uint32_t most = 0;
    for (size_t n = 0; n < nodes_.size(); ++n)
      most = std::max(most, end_begin_[n + 1] - end_begin_[n]);
    spread_ends_.reserve(most);
    spread_keys_.reserve(most);
    spread_sums_.reserve(most);
    spread_counts_.reserve(most);
    for (size_t n = 0; n < nodes_.size(); ++n)
      if (end_begin_[n] < end_begin_[n + 1]) place_ends(static_cast<int32_t>(n));
    std::vector<uint32_t>().swap(end_begin_);
    std::vector<uint32_t>().swap(ends_);
    std::vector<End>().swap(spread_ends_);
    std::vector<double>().swap(spread_keys_);
    std::vector<double>().swap(spread_sums_);
    std::vector<uint32_t>().swap(spread_counts_);
  }

  /// Places the ends of the edges at a node.  On either side of the row, two or more
  /// ends spread along the outline in the order of their directions, at least an
  /// arrowhead's width apart where there is room; a lone end stays where the outline
  /// meets its direction.
  void place_ends(int32_t ni) {
    const PNode& n = nodes_[static_cast<size_t>(ni)];
    const PageOutline ol = outline(n);
    std::vector<End>& se = spread_ends_;
    se.clear();
    // Every end where the outline meets its direction first: the spread below moves only
    // the ends it moves.
    for (uint32_t at = end_begin_[static_cast<size_t>(ni)];
         at < end_begin_[static_cast<size_t>(ni) + 1]; ++at) {
      const uint32_t code = ends_[at];
      PEdge& e = edges_[code / 2];
      const int which = static_cast<int>(code % 2);
      Point o = end_dir(e, which);
      Point f = to_frame(o);
      double er = outline_distance(ol, o);
      double key = std::fabs(f.y) > 1e-9 ? f.x / std::fabs(f.y) * hac(n) : f.x * 1e6;
      (which == 0 ? e.s0 : e.s1) = narrow(from_frame(f.x * er, f.y * er));
      const auto place = static_cast<uint32_t>(se.size()) | (f.y >= 0 ? 0 : uint32_t{1} << 31);
      se.push_back({key, code, place});
    }
    if (se.size() <= 1) return;
    // The side above the row first, each side in the order of its keys, equal ones in the
    // order of the ends.
    // The places make the order total, so ends met in order (the many ends of a hub
    // often are) need no sort.
    auto before = [](const End& a, const End& b) {
      if (a.above() != b.above()) return a.above();
      if (a.key < b.key) return true;
      if (b.key < a.key) return false;
      return a.place < b.place;
    };
    const bool in_order =
        std::is_sorted(se.begin(), se.end(), before) &&
        std::none_of(se.begin(), se.end(), [](const End& end) { return std::isnan(end.key); });
    if (!in_order && !sort_few_directions(se, before)) std::sort(se.begin(), se.end(), before);
    const size_t split = static_cast<size_t>(
        std::find_if(se.begin(), se.end(), [](const End& end) { return !end.above(); }) -
        se.begin());
    spread_side(n, 1.0, 0, split);
    spread_side(n, -1.0, split, se.size());
  }

  /// Orders the ends as `before` does when they take only a few directions (sides and
  /// keys), as the many ends of a hub often do: each end goes straight to its place, the
  /// ends of a direction in the order of their places.  False, with the ends untouched,
  /// when they take more directions or a key is not a number.
  template <class Before>
  static bool sort_few_directions(std::vector<End>& se, const Before& before) {
    constexpr size_t kFew = 8;
    std::array<End, kFew> kinds;
    std::array<uint32_t, kFew> start{};
    size_t count = 0;
    auto kind_of = [&](const End& end) {
      for (size_t k = 0; k < count; ++k)
        if (kinds[k].above() == end.above() && kinds[k].key == end.key) return k;
      return count;
    };
    for (const End& end : se) {
      if (std::isnan(end.key)) return false;
      const size_t k = kind_of(end);
      if (k == count) {
        if (count == kFew) return false;
        kinds[count++] = end;
      }
      ++start[k];
    }
    // The directions in order; each one's ends begin after those of the ones before it.
    std::array<uint32_t, kFew> order{};
    for (size_t k = 0; k < count; ++k) order[k] = static_cast<uint32_t>(k);
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
              [&](uint32_t a, uint32_t b) { return before(kinds[a], kinds[b]); });
    std::array<uint32_t, kFew> next{};
    for (uint32_t at = 0, i = 0; i < count; ++i) next[order[i]] = at, at += start[order[i]];
    // Every end's place becomes where it goes (its side kept in the top bit); then the
    // ends move there along the cycles of that permutation.
    constexpr uint32_t kBelow = uint32_t{1} << 31;
    for (End& end : se) end.place = (end.place & kBelow) | next[kind_of(end)]++;
    for (size_t i = 0; i < se.size(); ++i) {
      while ((se[i].place & ~kBelow) != i) std::swap(se[i], se[se[i].place & ~kBelow]);
    }
    return true;
  }

  /// Spreads the ends first .. last of spread_ends_, on the side sside of node n.
  void spread_side(const PNode& n, double sside, size_t first, size_t last) {
    const std::vector<End>& se = spread_ends_;
    const size_t sm = last - first;
    if (sm <= 1) return;
    bool arrowy = false;
    for (size_t i = first; i < last; ++i)
      arrowy = arrowy || (se[i].code % 2 == 1 && settings_.arrows);
    double sgap = arrowy ? (sizes_.aw * 2 + sizes_.lw) * 1.1 : sizes_.lw * 3;
    double swide = hal(n) * end_room(shape_of(n));
    double slo = -swide, shi = swide;
    // The distinct keys, each one more than a hair from the one before it that was kept.
    std::vector<double>& uk = spread_keys_;
    uk.clear();
    for (size_t i = 0; i < sm; ++i) {
      const double key = se[first + i].key;
      if (uk.empty() || std::fabs(key - uk.back()) > 1e-9) uk.push_back(key);
    }
    const size_t nu = uk.size();
    double sscale = 1;
    if (double(nu - 1) * sgap > shi - slo) {
      double sg = (shi - slo) / double(nu - 1);
      sscale = sg / sgap;
      sgap = sg;
    }
    spread_pav(uk, sgap, slo, shi, spread_sums_, spread_counts_);
    // uk holds the places now; an end's is that of its distinct key, found as above.
    size_t slot = 0;
    double kept = se[first].key;
    for (size_t i = 0; i < sm; ++i) {
      const End& end = se[first + i];
      if (i > 0 && std::fabs(end.key - kept) > 1e-9) ++slot, kept = end.key;
      double pa = uk[slot];
      PEdge& e = edges_[end.code / 2];
      const bool last_end = end.code % 2 == 1;
      if (std::fabs(pa - end.key) > 1e-6) {
        const SinglePoint at = narrow(from_frame(pa, cross_at(n, pa) * sside));
        (last_end ? e.s1 : e.s0) = at;
      }
      if (last_end) set_ascale(end.code / 2, static_cast<float>(sscale));
    }
  }

  /// The offsets uk moved apart to sgap with the least squared shift (adjacent blocks
  /// pooled), then kept within slo .. shi: uk holds them in place of the offsets.
  static void spread_pav(std::vector<double>& uk, double sgap, double slo, double shi,
                         std::vector<double>& bsum, std::vector<uint32_t>& bcnt) {
    const size_t nu = uk.size();
    bsum.clear();
    bcnt.clear();
    for (size_t i = 0; i < nu; ++i) {
      bsum.push_back(uk[i] - double(i) * sgap);
      bcnt.push_back(1);
      while (bsum.size() >= 2) {
        size_t nb = bsum.size();
        if (!(bsum[nb - 1] / bcnt[nb - 1] < bsum[nb - 2] / bcnt[nb - 2])) break;
        bsum[nb - 2] += bsum[nb - 1];
        bcnt[nb - 2] += bcnt[nb - 1];
        bsum.pop_back();
        bcnt.pop_back();
      }
    }
    // The offsets are in the blocks now.
    std::vector<double>& pos = uk;
    size_t i = 0;
    for (size_t b = 0; b < bsum.size(); ++b) {
      double bm = bsum[b] / bcnt[b];
      for (int c = 0; c < static_cast<int>(bcnt[b]); ++c, ++i) {
        double si = double(i);
        pos[i] = std::min(std::max(bm + si * sgap, slo + si * sgap), shi - double(nu - 1 - i) * sgap);
      }
    }
  }

  // ---- what edge labels keep clear of: node and label boxes, pieces of edges

  /// The cell of the index at a coordinate.  What meets a box does not depend on the
  /// cells, so the index may be finer than the prolog's.
  int64_t cell(double v) const { return static_cast<int64_t>(std::floor(v / index_size_)); }
  static uint64_t cell_key(int64_t i, int64_t j) {
    return (uint64_t{static_cast<uint32_t>(i)} << 32) | static_cast<uint32_t>(j);
  }

  void file_box(const std::array<double, 4>& b) {
    auto index = static_cast<int32_t>(boxes_.size());
    boxes_.push_back(b);
    for (int64_t i = cell(b[0]); i <= cell(b[2]); ++i)
      for (int64_t j = cell(b[1]); j <= cell(b[3]); ++j) box_cells_[cell_key(i, j)].push_back(index);
  }

  /// A piece of the edge owner, filed in parts no longer than a cell.
  void file_seg(Point a, Point b, int32_t owner) {
    if (!any_labels_) return;
    int parts = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / cellsize_)));
    for (int q = 0; q < parts; ++q) {
      Seg s{a.x + (b.x - a.x) * q / parts, a.y + (b.y - a.y) * q / parts,
            a.x + (b.x - a.x) * (q + 1) / parts, a.y + (b.y - a.y) * (q + 1) / parts, owner};
      auto index = static_cast<int32_t>(segs_.size());
      segs_.push_back(s);
      for (int64_t i = cell(std::min(s.x0, s.x1)); i <= cell(std::max(s.x0, s.x1)); ++i)
        for (int64_t j = cell(std::min(s.y0, s.y1)); j <= cell(std::max(s.y0, s.y1)); ++j)
          seg_cells_[cell_key(i, j)].push_back(index);
    }
  }

  /// A curve, filed as six pieces.
  void file_curve(Point a, Point b, Point c, Point d, int32_t owner) {
    if (!any_labels_) return;
    Point from = a;
    for (int i = 1; i <= 6; ++i) {
      Point to = bezier(a, b, c, d, i / 6.0);
      file_seg(from, to, owner);
      from = to;
    }
  }

  static bool seg_hits(const Seg& s, const std::array<double, 4>& qb) {
    if (std::max(s.x0, s.x1) < qb[0] || std::min(s.x0, s.x1) > qb[2] ||
        std::max(s.y0, s.y1) < qb[1] || std::min(s.y0, s.y1) > qb[3])
      return false;
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    bool pos = false, neg = false;
    const double corners[4][2] = {{qb[0], qb[1]}, {qb[2], qb[1]}, {qb[0], qb[3]}, {qb[2], qb[3]}};
    for (const auto& c : corners) {
      double side = (c[1] - s.y0) * dx - (c[0] - s.x0) * dy;
      if (side > 0) pos = true;
      if (side < 0) neg = true;
    }
    return pos && neg;
  }

  /// 0 when the box meets nothing filed, 1 when it only crosses pieces of other edges,
  /// 2 when it overlaps a node or a label.
  int box_score(const std::array<double, 4>& qb, int32_t owner) const {
    if (any_filed(box_cells_, qb, [&](int32_t b) {
          const auto& o = boxes_[static_cast<size_t>(b)];
          return o[0] < qb[2] && o[2] > qb[0] && o[1] < qb[3] && o[3] > qb[1];
        })) {
      return 2;
    }
    if (any_filed(seg_cells_, qb, [&](int32_t s) {
          const Seg& seg = segs_[static_cast<size_t>(s)];
          return seg.owner != owner && seg_hits(seg, qb);
        })) {
      return 1;
    }
    return 0;
  }

  /// True when `hits` holds for one of the entries filed in the cells that the box meets.
  template <class Hits>
  bool any_filed(const std::unordered_map<uint64_t, std::vector<int32_t>>& cells,
                 const std::array<double, 4>& qb, Hits hits) const {
    const int64_t i0 = cell(qb[0]), i1 = cell(qb[2]), j0 = cell(qb[1]), j1 = cell(qb[3]);
    for (int64_t i = i0; i <= i1; ++i) {
      for (int64_t j = j0; j <= j1; ++j) {
        auto it = cells.find(cell_key(i, j));
        if (it == cells.end()) continue;
        for (int32_t entry : it->second) {
          if (hits(entry)) return true;
        }
      }
    }
    return false;
  }

  /// Cells of at least the distances of nodedist and a hundredth of the drawing; the
  /// boxes of the drawn nodes filed.
  void file_nodes() {
    boxes_.clear();
    segs_.clear();
    box_cells_.clear();
    seg_cells_.clear();
    pending_.clear();
    any_labels_ = !edge_labels_.empty();
    if (!any_labels_) return;
    double xlo = std::numeric_limits<double>::infinity(), ylo = xlo, xhi = -xlo, yhi = -xlo;
    for (const PNode& n : nodes_) {
      xlo = std::min(xlo, n.c.x - ha(n)), xhi = std::max(xhi, n.c.x + ha(n));
      ylo = std::min(ylo, n.c.y - hb(n)), yhi = std::max(yhi, n.c.y + hb(n));
    }
    cellsize_ = std::max({xdist_, ydist_, std::max(xhi - xlo, yhi - ylo) / 100, 1.0});
    // About one cell of the index for every few things filed.
    const double cells = ((xhi - xlo) / cellsize_ + 1) * ((yhi - ylo) / cellsize_ + 1);
    const double things = double(nodes_.size() + edges_.size());
    double k = 1;
    while (k < 64 && cells * k * k * 16 <= things) k *= 2;
    index_size_ = cellsize_ / k;
    const double lw = sizes_.lw;
    for (const PNode& n : nodes_) {
      if (ghost(n)) continue;
      file_box({n.c.x - ha(n) - lw, n.c.y - hb(n) - lw, n.c.x + ha(n) + lw, n.c.y + hb(n) + lw});
    }
  }

  void pend(int32_t owner, std::vector<std::array<double, 4>> cands) {
    if (label_width(edges_[static_cast<size_t>(owner)]) > 0) pending_.push_back({owner, std::move(cands)});
  }

  /// Every label at the first of its places that meets nothing, else at the first that
  /// meets only other edges, else at its first place; when every place meets a node or
  /// a label, the places as far again out are tried too.
  void place_labels(Extent& extent) {
    for (const Pending& label : pending_) {
      const PEdge& e = edges_[static_cast<size_t>(label.owner)];
      const double lwid = label_width(e), lht = label_height(e);
      int best = 3;
      std::array<double, 4> chosen{};
      Point centre;
      for (double further : {0.0, (lwid + lht) / 2}) {
        if (best < 2) break;
        for (const auto& c : label.cands) {
          double off = (std::fabs(c[2]) * lwid + std::fabs(c[3]) * lht) / 2 + sizes_.lgap + further;
          Point b{c[0] + c[2] * off, c[1] + c[3] * off};
          std::array<double, 4> cb{b.x - lwid / 2, b.y - lht / 2, b.x + lwid / 2, b.y + lht / 2};
          int score = box_score(cb, label.owner);
          if (score < best) best = score, chosen = cb, centre = b;
          if (best == 0) break;
        }
      }
      file_box(chosen);
      text_ink(labels_[label_of(e)].lines, centre, sizes_.es, extent);
    }
  }

  /// The ink of lines of text shown centred on c at the size.  Ghostscript's rendering
  /// of small glyphs reaches up to 0.14 pt left of their outlines and a hair beyond them
  /// elsewhere.
  static void text_ink(const std::vector<std::string>& lines, Point c, double size, Extent& extent) {
    constexpr double kLeft = 0.16, kHair = 0.02;
    const double n = static_cast<double>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      double x0, y0, x1, y1;
      if (!tidy::helvetica_ink(lines[i], x0, y0, x1, y1)) continue;
      double left = c.x - tidy::helvetica_width(lines[i]) * size / 2;
      double base = c.y + ((n - 1) / 2 - double(i)) * 1.2 * size - 0.35 * size;
      extent.add({left + x0 * size - kLeft, base + y0 * size - kHair});
      extent.add({left + x1 * size + kHair, base + y1 * size + kHair});
    }
  }

  // ---- the edges

  void arrowhead(Point tip, Point u, double scale, Extent& extent) const {
    double sal = sizes_.al * scale, saw = sizes_.aw * scale;
    extent.add(tip);
    extent.add({tip.x - u.x * sal - u.y * saw, tip.y - u.y * sal + u.x * saw});
    extent.add({tip.x - u.x * sal + u.y * saw, tip.y - u.y * sal - u.x * saw});
  }

  void draw_straight(int32_t ei, double ascale, Extent& extent) {
    const PEdge& e = edges_[static_cast<size_t>(ei)];
    const size_t k = point_count(e);
    const bool curved = settings_.curves;
    std::vector<Point>& q = q_;
    q.resize(k);
    q[0] = start(e);
    for (size_t i = 1; i + 1 < k; ++i) q[i] = point(e, i);
    q[k - 1] = finish(e);
    // Two nodes whose outlines overlap get no line between them.
    if (k == 2) {
      Point a = q[1] - q[0], b = point(e, 1) - point(e, 0);
      if (a.x * b.x + a.y * b.y <= 0) return;
    }
    Point d1;
    std::vector<Point>& t = t_;
    t.clear();
    if (curved) {
      Point d0;
      straight_dirs(e, d0, d1);
      t.resize(k);
      t[0] = d0 * std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
      t[k - 1] = d1 * std::hypot(q[k - 1].x - q[k - 2].x, q[k - 1].y - q[k - 2].y);
      for (size_t i = 1; i + 1 < k; ++i) t[i] = (q[i + 1] - q[i - 1]) * 0.5;
    } else {
      d1 = unit(q[k - 1] - q[k - 2]);
    }
    auto controls = [&](size_t i, Point& c1, Point& c2) {
      c1 = q[i] + t[i] * (1.0 / 3);
      c2 = q[i + 1] - t[i + 1] * (1.0 / 3);
    };
    if (e.labelled()) {
      // Beside the middle of the longest piece, or a little off the middle.
      double lbest = -1;
      size_t ci = 0;
      for (size_t i = 0; i + 1 < k; ++i) {
        double length = std::hypot(q[i + 1].x - q[i].x, q[i + 1].y - q[i].y);
        if (length > lbest + 1e-3) lbest = length, ci = i;  // the first of equal ones
      }
      Point u = unit(q[ci + 1] - q[ci]);
      Point nrm{u.y, -u.x};
      if (nrm.x < 0 || (std::fabs(nrm.x) < 1e-6 && nrm.y < 0)) nrm = nrm * -1.0;
      std::vector<std::array<double, 4>> cands;
      for (double mt : {0.5, 0.35, 0.65, 0.2, 0.8}) {
        Point m;
        if (curved) {
          Point c1, c2;
          controls(ci, c1, c2);
          m = bezier(q[ci], c1, c2, q[ci + 1], mt);
        } else {
          m = q[ci] + (q[ci + 1] - q[ci]) * mt;
        }
        cands.push_back({m.x, m.y, nrm.x, nrm.y});
        cands.push_back({m.x, m.y, -nrm.x, -nrm.y});
      }
      pend(ei, std::move(cands));
    }
    Point tip = q[k - 1];
    // The line stops short of the arrow's point.
    if (settings_.arrows) q[k - 1] = tip - d1 * (sizes_.al * ascale * 0.8);
    const double r = sizes_.lw / 2;
    if (curved) {
      for (size_t i = 0; i + 1 < k; ++i) {
        Point c1, c2;
        controls(i, c1, c2);
        extent.add_curve(q[i], c1, c2, q[i + 1], r);
        file_curve(q[i], c1, c2, q[i + 1], ei);
      }
    } else {
      for (size_t i = 0; i < k; ++i) {
        extent.add(q[i], r);
        if (i + 1 < k) file_seg(q[i], q[i + 1], ei);
      }
    }
    if (settings_.arrows) arrowhead(tip, d1, ascale, extent);
  }

  void draw_bowed(int32_t ei, double ascale, Extent& extent) {
    const PEdge& e = edges_[static_cast<size_t>(ei)];
    Point c1, c2, ln;
    bow(e, c1, c2, ln);
    const Point s0 = start(e), s1 = finish(e);
    Point d1 = unit(s1 - c2);
    Point e2 = settings_.arrows ? s1 - d1 * (sizes_.al * ascale * 0.8) : s1;
    extent.add_curve(s0, c1, c2, e2, sizes_.lw / 2);
    if (settings_.arrows) arrowhead(s1, d1, ascale, extent);
    file_curve(s0, c1, c2, s1, ei);
    if (e.labelled()) {
      std::vector<std::array<double, 4>> cands;
      for (double mt : {0.5, 0.35, 0.65}) {
        Point m = bezier(s0, c1, c2, s1, mt);
        cands.push_back({m.x, m.y, ln.x, ln.y});
      }
      pend(ei, std::move(cands));
    }
  }

  /// An edge within a row: up from the first node at 60 degrees, along the row, down
  /// into the second.  Its rounded corners stay within the corners' polygon, and the run
  /// reaches the polygon's far side.
  void draw_flat(int32_t ei, double ascale, Extent& extent) {
    const PEdge& e = edges_[static_cast<size_t>(ei)];
    const Flat& f = flats_[static_cast<size_t>(e.extra())];
    const double rowc = ac(nodes_[static_cast<size_t>(e.n0)]);
    const Point s0 = start(e), s1 = finish(e);
    Point s = to_frame(s0), t = to_frame(s1);
    double runc = rowc + f.hr * f.side();
    double k1a = s.x + std::fabs(runc - s.y) * 0.577 * f.fsgn();
    double k2a = t.x - std::fabs(runc - t.y) * 0.577 * f.fsgn();
    if ((k2a - k1a) * f.fsgn() < 0) k1a = k2a = (k1a + k2a) / 2;
    Point k1 = from_frame(k1a, runc), k2 = from_frame(k2a, runc);
    Point d1 = unit(s1 - k2);
    Point e2 = settings_.arrows ? s1 - d1 * (sizes_.al * ascale * 0.8) : s1;
    const double r = sizes_.lw / 2;
    extent.add(s0, r);
    extent.add(k1, r);
    extent.add(k2, r);
    extent.add(e2, r);
    if (settings_.arrows) arrowhead(s1, d1, ascale, extent);
    file_seg(s0, k1, ei);
    file_seg(k1, k2, ei);
    file_seg(k2, s1, ei);
    if (e.labelled()) {
      Point nrm = from_frame(0, f.side());
      std::vector<std::array<double, 4>> cands;
      for (double mt : {0.5, 0.3, 0.7}) {
        Point m = from_frame(k1a + (k2a - k1a) * mt, runc);
        cands.push_back({m.x, m.y, nrm.x, nrm.y});
      }
      pend(ei, std::move(cands));
    }
  }

  /// The loops of a node, on the side along the row with more room, stacked outward,
  /// each one's label outside it.
  /// `room` is the free room along the row beyond the node and before it.
  void draw_loops(int32_t ni, std::span<const std::pair<int32_t, int32_t>> loops,
                  std::pair<double, double> room, Extent& extent) {
    const PNode& n = nodes_[static_cast<size_t>(ni)];
    const PageOutline ol = outline(n);
    const double fs = sizes_.fs, lgap = sizes_.lgap;
    const double rplus = room.first, rminus = room.second;
    double rch[2] = {fs * 1.6, fs * 1.6}, used[2] = {0, 0};
    int cnt[2] = {0, 0};
    constexpr double kDegree = 3.14159265358979323846 / 180;
    for (const auto& loop : loops) {
      const int32_t li = loop.second;
      const PEdge& lp = edges_[static_cast<size_t>(li)];
      const double lwid = label_width(lp), lht = label_height(lp);
      double lextent = 0;
      if (lp.labelled()) lextent = vertical_ ? lht : lwid;
      int lsi = rplus - used[0] >= rminus - used[1] - 0.01 ? 0 : 1;
      double lsd = lsi == 0 ? 1 : -1;
      double reach = rch[lsi];
      int lk = cnt[lsi];
      double lang = std::min(22 + 14 * lk, 70) * kDegree;
      Point l0 = from_frame(lsd * std::cos(lang), std::sin(lang));
      Point l1 = from_frame(lsd * std::cos(lang), -std::sin(lang));
      Point lu = from_frame(lsd, 0), lv = from_frame(0, 1);
      Point s = n.c + l0 * outline_distance(ol, l0);
      Point e = n.c + l1 * outline_distance(ol, l1);
      Point c1 = s + lu * reach + lv * (reach * 0.8);
      Point c2 = e + lu * reach - lv * (reach * 0.8);
      Point d1 = unit(e - c2);
      Point e2 = e, c2a = c2;
      if (settings_.arrows) {
        e2 = e - d1 * (sizes_.al * 0.8);
        c2a = c2 + (e2 - e);
      }
      extent.add_curve(s, c1, c2a, e2, sizes_.lw / 2);
      if (settings_.arrows) arrowhead(e, d1, 1, extent);
      file_curve(s, c1, c2, e, li);
      if (lp.labelled()) {
        lextent = std::fabs(lu.x) * lwid + std::fabs(lu.y) * lht;
        Point m = bezier(s, c1, c2, e, 0.5);
        pend(li, {{m.x, m.y, lu.x, lu.y}, {m.x, m.y, lv.x, lv.y}, {m.x, m.y, -lv.x, -lv.y}});
      }
      used[lsi] = reach * 0.75 + (lextent > 0 ? lgap + lextent : 0) + lgap;
      rch[lsi] = reach + fs * 0.9 + (lextent + lgap * 2) / 0.75;
      cnt[lsi] = lk + 1;
    }
  }

  // ---- the nodes

  void node_extent(const PNode& n, Extent& extent) const {
    if (ghost(n)) return;
    Point c = n.c;
    const double ha = this->ha(n), hb = this->hb(n);
    switch (shape_of(n)) {
      case Shape::dot: extent.add(c, ha); break;
      case Shape::plain: {
        const auto index = static_cast<uint32_t>(&n - nodes_.data());
        auto it = std::lower_bound(
            plain_nodes_.begin(), plain_nodes_.end(), index,
            [](const std::pair<uint32_t, uint32_t>& a, uint32_t b) { return a.first < b; });
        text_ink(plain_lines_[it->second], c, sizes_.fs, extent);
        break;
      }
      case Shape::diamond: {
        // The mitred corners of a diamond reach beyond its points.
        double diagonal = std::hypot(ha, hb);
        double rx = ha + sizes_.lw / 2 * diagonal / hb;
        double ry = hb + sizes_.lw / 2 * diagonal / ha;
        extent.add({c.x - rx, c.y - ry});
        extent.add({c.x + rx, c.y + ry});
        break;
      }
      default:
        extent.add({c.x - ha, c.y - hb}, sizes_.lw / 2);
        extent.add({c.x + ha, c.y + hb}, sizes_.lw / 2);
    }
  }

  const Settings& settings_;
  const Graph& graph_;
  const TidyLayout& layout_;
  const TidyPage& page_;
  Sizes sizes_;
  bool records_kept_ = false;
  std::vector<Point> named_;
  /// By level (modulo kLevelsKept), the last coordinates worked out for a vertex on this
  /// page.
  static constexpr uint32_t kLevelsKept = 64;
  mutable std::array<LevelWritten, kLevelsKept> level_written_{};
  // What the lines say, read once.
  bool texts_read_ = false;
  std::vector<Label> labels_;
  std::vector<uint32_t> labelled_lines_;  // the edge lines (counted from 0) with a label
  std::vector<std::vector<std::string>> plain_lines_;
  // What one measure records and works out.
  std::vector<PNode> nodes_;
  std::vector<PEdge> edges_;
  /// The kept bends of the edges that dropped some, written places in single precision:
  /// written() gives each its written value back.
  std::vector<SinglePoint> bends_;
  /// (edge, label in labels_) of every edge with a label, and (node, its lines in
  /// plain_lines_) of every plain node, by edge and by node.
  std::vector<std::pair<uint32_t, uint32_t>> edge_labels_, plain_nodes_;
  /// The arrowheads' sizes by edge; empty while every one has the usual size.
  std::vector<float> ascale_;
  IndexTable places_;  // nodes by place_key of their places
  std::vector<int32_t> node_of_vertex_;  // the node that holds a named vertex's place, or -1
  std::vector<uint32_t> end_begin_, ends_;
  std::vector<std::pair<int32_t, int32_t>> loops_;  // (node, edge) of every loop, by node
  std::vector<Flat> flats_;
  std::vector<int32_t> flat_order_;  // flats_ by span
  std::vector<Row> rows_;
  std::vector<int32_t> row_members_;
  std::vector<double> row_along_;
  /// The free room (beyond, before) along the row of every node with loops, in the order
  /// of loops_.
  std::vector<std::pair<double, double>> loop_room_;
  MaxTree row_hac_;
  std::vector<int32_t> row_slot_;  // each row's entry in rows_, -1 for none
  int32_t row_count_ = 0;
  bool vertical_ = false;
  double xdist_ = 72, ydist_ = 72, amin_ = 0, amax_ = 0;
  // Reused by the steps for one node or edge at a time.
  std::vector<Point> q_, t_;
  std::vector<End> spread_ends_;
  std::vector<double> spread_keys_, spread_sums_;
  std::vector<uint32_t> spread_counts_;
  // The index of what edge labels keep clear of.
  double cellsize_ = 72, index_size_ = 72;
  bool any_labels_ = false;
  std::vector<std::array<double, 4>> boxes_;
  std::vector<Seg> segs_;
  std::unordered_map<uint64_t, std::vector<int32_t>> box_cells_, seg_cells_;
  std::vector<Pending> pending_;
};

}  // namespace

struct TidyRecords {
  TidyRecords(const Settings& settings, const Graph& graph, const TidyLayout& layout,
              const TidyPage& page)
      : drawing(settings, graph, layout, page) {}
  Drawing drawing;
};

namespace {

/// The frame of the layout on the page before the fit: levels level_distance em apart
/// and y growing upward, then the rotation.
void frame(const Settings& settings, const TidyLayout& layout, TidyPage& page) {
  page.m11 = 1, page.m12 = 0, page.m13 = 0;
  page.m21 = 0, page.m22 = -layout.level_distance, page.m23 = 0;
  int r = settings.rotation;
  uint32_t turns = static_cast<uint32_t>(r);
  if (r < 0) {
    page.m21 = -page.m21, page.m22 = -page.m22, page.m23 = -page.m23;
    turns = 0u - turns;
  }
  for (turns &= 3; turns > 0; --turns) {
    TidyPage old = page;
    page.m11 = -old.m21, page.m12 = -old.m22, page.m13 = -old.m23;
    page.m21 = old.m11, page.m22 = old.m12, page.m23 = old.m13;
  }
}

void scale_page(TidyPage& page, double sx, double sy) {
  page.m11 *= sx, page.m12 *= sx, page.m13 *= sx;
  page.m21 *= sy, page.m22 *= sy, page.m23 *= sy;
}

/// The written label size: what "%.4g" keeps of it.
double written_size(double size) { return printed(size); }

/// The scale at which a drawing measured as `e` at the scales sx, sy fills the room:
/// one scale for both directions, labels at most kLargestLabelSize, unless flexible.  A
/// direction without extent does not limit the scale; no room gives the scale 0.
void fit_scale(bool flexible, double room_x, double room_y, const Extent& e, double sx, double sy,
               double& nsx, double& nsy) {
  const double w = e.x_max - e.x_min, h = e.y_max - e.y_min;
  const double fx = w > 0 ? sx * room_x / w : kLargestLabelSize;
  const double fy = h > 0 ? sy * room_y / h : kLargestLabelSize;
  if (flexible) {
    nsx = std::max(fx, 0.0), nsy = std::max(fy, 0.0);
  } else {
    nsx = nsy = std::max(std::min({fx, fy, kLargestLabelSize}), 0.0);
  }
}

}  // namespace

void hold_output(Output& output, HeldOutput& held) {
  FILE* memory = open_memstream(&held.data, &held.size);
  if (memory == nullptr) return;  // nothing held: the header keeps the page box
  held.held = true;
  held.stream = output.redirect(memory);
}

void release_output(Output& output, HeldOutput& held) {
  if (!held.held) return;
  std::fclose(output.redirect(held.stream));
  if (held.size > 0) std::fwrite(held.data, 1, held.size, held.stream);
  std::free(held.data);
  held.data = nullptr;
  held.size = 0;
  held.held = false;
}

void compute_tidy_page(const Settings& settings, bool postscript, const Graph& graph,
                       const BoundingBox& box, const TidyLayout& layout, TidyPage& page) {
  page = TidyPage{};
  frame(settings, layout, page);
  const TidyGraph& g = layout.graph;
  if (!(settings.box_spec || postscript)) {
    // In layout units: the centres' lower-left at (0, 0).
    double x_min = 0, y_min = 0;
    for (int32_t v = 0; v < g.layered.size(); ++v) {
      double x = layout.x[static_cast<size_t>(v)], y = g.layered.level[static_cast<size_t>(v)];
      double px = page.m11 * x + page.m12 * y, py = page.m21 * x + page.m22 * y;
      if (v == 0 || px < x_min) x_min = px;
      if (v == 0 || py < y_min) y_min = py;
    }
    page.m13 = -x_min, page.m23 = -y_min;
    page.label_size = 1;
    return;
  }
  const double m = settings.margin_percent / 100.0;
  const double room_x = (double(box.Xur) - box.Xll) * (1 - 2 * m);
  const double room_y = (double(box.Yur) - box.Yll) * (1 - 2 * m);
  const double corner_x = box.Xll + (double(box.Xur) - box.Xll) * m;
  const double corner_y = box.Yll + (double(box.Yur) - box.Yll) * m;
  const TidyPage unscaled = page;
  const bool flexible = settings.flexible_scaling;
  // The fit: the drawing's lower-left corner on the box's corner inside the margin, and
  // the drawing as large as the room allows (in both directions under -f), its labels
  // never beyond kLargestLabelSize.  The drawing grows in proportion with the scale, up
  // to the written digits and the line widths of -f, and moves with the page, so one
  // measure where a guess puts it tells the scale and the offset, and a second one, at
  // them, is exact; a further one follows only when that one is not yet in place.
  double sx = 1, sy = 1, tx = 0, ty = 0;
  {
    // The guess: the nodes' centres and outlines at scale 1.
    Extent nodes;
    for (int32_t v = 0; v < g.layered.size(); ++v) {
      const auto at = static_cast<size_t>(v);
      double x = layout.x[at], y = g.layered.level[at];
      Point p{unscaled.m11 * x + unscaled.m12 * y, unscaled.m21 * x + unscaled.m22 * y};
      if (at >= g.named_count) {
        nodes.add(p);
      } else if (g.outlines[at].shape == Shape::dot) {
        nodes.add(p, 0.28);
      } else {
        nodes.add({p.x - g.outlines[at].ha, p.y - g.outlines[at].hb});
        nodes.add({p.x + g.outlines[at].ha, p.y + g.outlines[at].hb});
      }
    }
    if (!nodes.empty()) {
      fit_scale(flexible, room_x, room_y, nodes, 1, 1, sx, sy);
      tx = corner_x - sx * nodes.x_min;
      ty = corner_y - sy * nodes.y_min;
    }
  }
  // What the digits of a place on this page can tell apart.
  const double magnitude = std::max({std::fabs(corner_x), std::fabs(corner_y), std::fabs(corner_x + room_x),
                                     std::fabs(corner_y + room_y), 1.0});
  const double tolerance = std::pow(10.0, std::floor(std::log10(magnitude)) - 3);
  auto apply = [&] {
    page = unscaled;
    scale_page(page, sx, sy);
    page.m13 += tx;
    page.m23 += ty;
    page.label_size = written_size(std::min({sx, sy, kLargestLabelSize}));
  };
  auto records = std::make_shared<TidyRecords>(settings, graph, layout, page);
  Drawing& drawing = records->drawing;
  Extent e;
  // Under -f the label size follows the smaller scale only, so the drawing does not grow
  // in proportion with each: a few rounds settle the scales, then the drawing moves to
  // the corner as it is.
  const int most_scalings = flexible ? 4 : 3;
  const int most_measures = flexible ? 7 : 4;
  for (int measure = 1, scalings = 0;; ++measure) {
    apply();
    e = drawing.measure();
    if (e.empty()) {
      // Nothing drawn at this scale: the layout's origin goes to the corner, at the
      // largest label size.
      page = unscaled;
      page.m13 += corner_x, page.m23 += corner_y;
      page.label_size = written_size(kLargestLabelSize);
      e = drawing.measure();
      break;
    }
    double nsx, nsy;
    fit_scale(flexible, room_x, room_y, e, sx, sy, nsx, nsy);
    const bool placed = std::fabs(e.x_min - corner_x) <= tolerance && std::fabs(e.y_min - corner_y) <= tolerance;
    const double w = e.x_max - e.x_min, h = e.y_max - e.y_min;
    const bool inside = w <= room_x + tolerance && h <= room_y + tolerance;
    const bool fills_x = w >= room_x - tolerance, fills_y = h >= room_y - tolerance;
    const bool largest = std::min(sx, sy) >= kLargestLabelSize && std::min(nsx, nsy) >= kLargestLabelSize;
    const bool filled = flexible ? (fills_x || nsx == sx) && (fills_y || nsy == sy)
                                 : fills_x || fills_y || largest || nsx == sx;
    const bool scaled = (inside && filled) || scalings == most_scalings;
    if ((placed && scaled) || measure == most_measures) break;
    if (scaled) {
      tx += corner_x - e.x_min;
      ty += corner_y - e.y_min;
    } else {
      // Where the drawing's corner goes at the new scale: it grows from the page's origin.
      tx = sx > 0 ? corner_x - nsx * ((e.x_min - tx) / sx) : tx + corner_x - e.x_min;
      ty = sy > 0 ? corner_y - nsy * ((e.y_min - ty) / sy) : ty + corner_y - e.y_min;
      sx = nsx, sy = nsy;
      ++scalings;
    }
  }
  if (!e.empty()) {
    // A hair of room for the rasterised edges of what is drawn.
    e.add({e.x_min, e.y_min}, kEdgeRoom);
    e.add({e.x_max, e.y_max}, kEdgeRoom);
    page.x_min = e.x_min, page.y_min = e.y_min;
    page.x_max = e.x_max, page.y_max = e.y_max;
  }
  // The last measure was on this page: the output writes its records.
  drawing.keep_records();
  page.records = std::move(records);
}

}  // namespace corvinal

namespace corvinal {

namespace {

void put_value(std::string& out, double value) {
  append_number(out, static_cast<float>(value));
  out += ' ';
}

/// The held text with the bounding box of the EPSF header replaced by the drawing's.
void write_held(Output& output, HeldOutput& held, const TidyPage& page) {
  std::fclose(output.redirect(held.stream));
  held.held = false;
  std::string_view text(held.data != nullptr ? held.data : "", held.size);
  // The header's own line is the first at a line start: the input's box line was taken.
  constexpr std::string_view kBox = "%%BoundingBox:";
  size_t at = text.starts_with(kBox) ? 0 : text.find(std::string("\n") + std::string(kBox));
  if (at != std::string_view::npos && at != 0) ++at;
  if (at == std::string_view::npos) {
    std::fwrite(text.data(), 1, text.size(), held.stream);
  } else {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (page.x_min <= page.x_max) x0 = page.x_min, y0 = page.y_min, x1 = page.x_max, y1 = page.y_max;
    std::string lines = format_text(
        "%%%%BoundingBox: %.0f %.0f %.0f %.0f\n%%%%HiResBoundingBox: %.2f %.2f %.2f %.2f\n",
        std::floor(x0), std::floor(y0), std::ceil(x1), std::ceil(y1), std::floor(x0 * 100) / 100,
        std::floor(y0 * 100) / 100, std::ceil(x1 * 100) / 100, std::ceil(y1 * 100) / 100);
    std::fwrite(text.data(), 1, at, held.stream);
    std::fputs(lines.c_str(), held.stream);
    std::fwrite(text.data() + end, 1, text.size() - end, held.stream);
  }
  std::free(held.data);
  held.data = nullptr;
  held.size = 0;
}

}  // namespace

void write_tidy_output(const Settings& settings, bool postscript, const Graph& graph,
                       const TidyLayout& layout, const TidyPage& page, HeldOutput& held,
                       Output& output, const Diagnostics& diag) {
  if (held.held) write_held(output, held, page);
  const TidyGraph& g = layout.graph;
  // The records of the page's last measure hold the places; without them the places are
  // worked out here.
  const bool recorded =
      page.records != nullptr && page.records->drawing.kept(settings, graph, layout);
  std::unique_ptr<Drawing> own;
  if (!recorded) {
    own = std::make_unique<Drawing>(settings, graph, layout, page);
    own->place_named();
  }
  const Drawing& drawing = recorded ? page.records->drawing : *own;
  size_t node_line = 0, drawn_edge = 0;
  std::string out;
  auto flush = [&] {
    output.write(out);
    out.clear();
  };
  if (postscript) {
    const double s = page.label_size;
    // A prolog without tidylabelsize sizes its labels from these distances: it then
    // draws them at the same size.
    if (settings.emit_nodedist) {
      put_value(out, 8 * s);
      put_value(out, 4 * s);
      out += "nodedist\n";
    }
    out += settings.curves ? "/makecurves true def\n" : "/makecurves false def\n";
    out += settings.arrows ? "/makearrows true def\n" : "/makearrows false def\n";
    out += "/tidylabelsize ";
    append_number(out, static_cast<float>(s));
    out += " def\n";
  }
  LineTextCursor texts(graph.texts);
  for (int32_t number = 1; number <= graph.line_count(); ++number) {
    const InputLine* line = graph.line(number);
    out.append(texts.next(*line));
    if (line->kind == InputLine::Kind::node) {
      out += ' ';
      if (recorded) {
        drawing.put_node(node_line++, [&](Point p) {
          put_value(out, p.x);
          put_value(out, p.y);
        });
      } else {
        Point p = drawing.position(g.vertex_of_serial[static_cast<size_t>(line->item)]);
        put_value(out, p.x);
        put_value(out, p.y);
      }
      out += settings.node_keyword;
      out += '\n';
    } else if (line->kind == InputLine::Kind::edge) {
      const auto serial = static_cast<size_t>(line->item);
      if (layout.has_path(serial)) {
        const auto [front, back] = layout.path_ends[serial];
        auto put_point = [&](Point p) {
          put_value(out, p.x);
          put_value(out, p.y);
        };
        if (recorded) {
          drawing.put_edge(drawn_edge++, serial, put_point);
        } else {
          put_point(drawing.position(front));
          for (const tidy::RoutePoint& r : layout.bends(serial)) put_point(drawing.place(r));
          put_point(drawing.position(back));
        }
      }
      out += settings.edge_keyword;
      out += '\n';
    }
    if (out.size() >= (1 << 16)) flush();
  }
  if (postscript && settings.emit_showpage) out += "showpage\n";
  flush();
  output.close(diag);
}

}  // namespace corvinal
