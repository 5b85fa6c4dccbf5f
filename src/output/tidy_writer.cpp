#include "output/tidy_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <span>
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

/// The unit vector along (dx, dy); (1, 0) for a null vector, as the prolog has it.
Point unit(Point d) {
  double length = std::hypot(d.x, d.y);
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
  explicit MaxTree(size_t n = 0) {
    while (size_ < n) size_ *= 2;
    value_.assign(2 * size_, -std::numeric_limits<double>::infinity());
  }
  void raise(size_t i, double v) {
    for (i += size_; i > 0; i /= 2) value_[i] = std::max(value_[i], v);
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

/// Where every vertex and bend lies on the page, and what the prolog draws from the
/// lines: it mirrors the prolog's procedures (under /tidylabelsize) to measure the
/// drawing.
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
    named_.resize(layout_.graph.named.size());
    for (size_t v = 0; v < named_.size(); ++v) named_[v] = place(static_cast<int32_t>(v));
  }

  /// The page position of vertex v, worked out.
  Point place(int32_t v) const {
    const TidyGraph& g = layout_.graph;
    return place({layout_.x[static_cast<size_t>(v)],
                  double(g.layered.level[static_cast<size_t>(v)])});
  }
  /// The page position of a point of the layout as written.
  Point place(tidy::RoutePoint r) const {
    return {printed(page_.m11 * r.x + page_.m12 * r.level + page_.m13),
            printed(page_.m21 * r.x + page_.m22 * r.level + page_.m23)};
  }

  /// The drawing's extent on the page as it stands now: a Drawing may measure again
  /// after its page has changed.
  Extent measure() {
    Extent extent;
    sizes_ = Sizes(page_.label_size);
    place_named();
    if (!texts_read_) read_texts();
    record();
    if (nodes_.empty()) return extent;
    find_rows();
    classify();
    flat_dirs();
    file_ends();
    for (size_t n = 0; n < nodes_.size(); ++n)
      if (nodes_[n].end_count > 0) spread_node(nodes_[n]);
    natural_ends();
    file_nodes();
    for (size_t e = 0; e < edges_.size(); ++e) {
      switch (edges_[e].kind) {
        case Kind::straight: draw_straight(static_cast<int32_t>(e), extent); break;
        case Kind::bowed: draw_bowed(static_cast<int32_t>(e), extent); break;
        case Kind::flat: draw_flat(static_cast<int32_t>(e), extent); break;
        case Kind::loop: break;
      }
    }
    for (size_t n = 0; n < nodes_.size(); ++n)
      if (nodes_[n].loop_count > 0) draw_loops(static_cast<int32_t>(n), extent);
    place_labels(extent);
    for (const PNode& node : nodes_) node_extent(node, extent);
    return extent;
  }

 private:
  enum class Kind { loop, straight, bowed, flat };

  struct PNode {
    Point c;
    PageOutline ol;
    bool ghost = false;
    /// The label lines of a plain node, whose text is all it draws.
    const std::vector<std::string>* lines = nullptr;
    // In the frame of its row: along and across, and the half extents.
    double al0 = 0, ac = 0, hal = 0, hac = 0;
    int32_t row = -1;
    /// The ends of edges at the node in ends_, and its loops in loops_.
    uint32_t end_begin = 0, end_count = 0, loop_begin = 0, loop_count = 0;
  };

  /// An end of an edge at a node: 0 (the edge's first end) or 1 (its last).
  struct EndRef {
    int32_t node, edge, which;
  };

  struct PEdge {
    std::span<const Point> p;
    uint32_t first = 0;  // p in points_
    int32_t n0 = -1, n1 = -1;
    Kind kind = Kind::straight;
    int repeats = 0;
    const tidy::NodeText* text = nullptr;
    double lwid = 0, lht = 0;
    // The outward directions at the ends, and the ends on the outlines.
    Point o0, o1, s0, s1;
    bool s0_set = false, s1_set = false;
    double ascale = 1;
    Point d0, d1;      // a straight edge's directions at its first and last point
    Point c1, c2, ln;  // a bowed edge's control points and the side of its label
    // An edge within a row.
    double fsgn = 1, side = 1, lo = 0, hi = 0, span = 0, hmax = 0, hr = 0;
  };

  struct Row {
    std::vector<int32_t> members;  // by along, equal ones in the order of the nodes
    std::vector<double> along;
    MaxTree hac;                   // the half heights, by members' places
    std::vector<double> near_start;  // the least along - hal from a place to the end
    std::vector<double> far_end;     // the largest along + hal up to a place
  };

  struct Seg {
    double x0, y0, x1, y1;
    int32_t owner;
  };

  struct Pending {
    int32_t owner;
    std::vector<std::array<double, 4>> cands;  // anchor x y, side nx ny
  };

  PageOutline outline_of(int32_t v) const {
    const Outline& o = layout_.graph.outlines[static_cast<size_t>(v)];
    if (o.shape == Shape::dot) return {Shape::dot, sizes_.dotr, sizes_.dotr};
    return {o.shape, o.ha * sizes_.fs, o.hb * sizes_.fs};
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

  /// What node and edge record: the nodes, the edges, and an undrawn dot at every edge
  /// end without a node.
  /// The labels of the edge lines and of the plain nodes, which do not change with the
  /// page.
  void read_texts() {
    const TidyGraph& g = layout_.graph;
    LineTextCursor texts(graph_.texts);
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      std::string_view text = texts.next(*line);
      if (line->kind == InputLine::Kind::node) {
        int32_t v = g.vertex_of_serial[static_cast<size_t>(line->item)];
        plain_lines_.emplace_back();
        if (g.outlines[static_cast<size_t>(v)].shape == Shape::plain)
          plain_lines_.back() = tidy::parse_node_text(text).lines;
      } else if (line->kind == InputLine::Kind::edge) {
        edge_texts_.push_back(tidy::parse_edge_text(text));
        double width = 0;
        for (const std::string& l : edge_texts_.back().lines) width = std::max(width, tidy::helvetica_width(l));
        edge_widths_.push_back(width);
      }
    }
    texts_read_ = true;
  }

  void record() {
    nodes_.clear();
    edges_.clear();
    points_.clear();
    by_place_.clear();
    by_place_.reserve(layout_.graph.named.size());
    const TidyGraph& g = layout_.graph;
    size_t node_lines = 0, edge_lines = 0;
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      if (line->kind == InputLine::Kind::node) {
        int32_t v = g.vertex_of_serial[static_cast<size_t>(line->item)];
        PNode node;
        node.c = position(v);
        node.ol = outline_of(v);
        if (node.ol.shape == Shape::plain) node.lines = &plain_lines_[node_lines];
        ++node_lines;
        by_place_[place_key(node.c)] = static_cast<int32_t>(nodes_.size());
        nodes_.push_back(node);
      } else if (line->kind == InputLine::Kind::edge) {
        const size_t text = edge_lines++;
        const auto serial = static_cast<size_t>(line->item);
        std::span<const int32_t> path = layout_.graph.path(serial);
        std::span<const tidy::RoutePoint> bends = layout_.bends(serial);
        PEdge edge;
        edge.first = static_cast<uint32_t>(points_.size());
        size_t count = 0;
        // The edge's points: the place of its path's first node, its bends, the place of
        // the last node; repeated places dropped.
        auto keep = [&](Point q) {
          if (count > 0 && q.x == points_.back().x && q.y == points_.back().y) return;
          points_.push_back(q);
          ++count;
        };
        if (!path.empty()) {
          keep(position(path.front()));
          for (const tidy::RoutePoint& r : bends) keep(place(r));
          keep(position(path.back()));
        }
        // An edge without points draws nothing.
        if (count == 0) {
          points_.resize(edge.first);
          continue;
        }
        edge.p = std::span<const Point>(static_cast<const Point*>(nullptr), count);
        edge.text = &edge_texts_[text];
        if (edge.text->has_label) {
          edge.lwid = edge_widths_[text] * sizes_.es;
          edge.lht = static_cast<double>(edge.text->lines.size()) * sizes_.es * 1.2;
        }
        edges_.push_back(edge);
      }
    }
    for (PEdge& edge : edges_) {
      edge.p = std::span<const Point>(points_.data() + edge.first, edge.p.size());
      edge.n0 = end_node(edge.p.front());
      edge.n1 = end_node(edge.p.back());
    }
  }

  /// The ends and loops of every node, in the order they were met.
  void file_ends() {
    for (auto [refs, begin, count, list] :
         {std::tuple{&end_refs_, &PNode::end_begin, &PNode::end_count, &ends_},
          std::tuple{&loop_refs_, &PNode::loop_begin, &PNode::loop_count, &loops_}}) {
      for (PNode& n : nodes_) n.*count = 0;
      for (const EndRef& r : *refs) ++(nodes_[static_cast<size_t>(r.node)].*count);
      uint32_t at = 0;
      for (PNode& n : nodes_) n.*begin = at, at += n.*count, n.*count = 0;
      list->resize(refs->size());
      for (const EndRef& r : *refs) {
        PNode& n = nodes_[static_cast<size_t>(r.node)];
        (*list)[n.*begin + (n.*count)++] = r;
      }
    }
  }

  int32_t end_node(Point p) {
    auto [it, added] = by_place_.try_emplace(place_key(p), static_cast<int32_t>(nodes_.size()));
    if (added) {
      PNode ghost;
      ghost.c = p;
      ghost.ol = {Shape::dot, sizes_.dotr, sizes_.dotr};
      ghost.ghost = true;
      nodes_.push_back(std::move(ghost));
    }
    return it->second;
  }

  /// Decides the direction of the rows and files every node in its row.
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
        if (edge.p.size() < 2) continue;
        if (std::fabs(edge.p.front().x - edge.p.back().x) < 1e-3) ++vflat;
        if (std::fabs(edge.p.front().y - edge.p.back().y) < 1e-3) ++hflat;
      }
      vertical_ = hflat > vflat;
    } else {
      vertical_ = gridx;
    }
    rows_.clear();
    std::unordered_map<uint32_t, int32_t> row_of;
    amin_ = std::numeric_limits<double>::infinity();
    amax_ = -amin_;
    for (size_t n = 0; n < nodes_.size(); ++n) {
      PNode& node = nodes_[n];
      Point f = to_frame(node.c);
      node.al0 = f.x, node.ac = f.y;
      node.hal = vertical_ ? node.ol.hb : node.ol.ha;
      node.hac = vertical_ ? node.ol.ha : node.ol.hb;
      amin_ = std::min(amin_, node.al0 - node.hal);
      amax_ = std::max(amax_, node.al0 + node.hal);
      float across = static_cast<float>(node.ac) + 0.0f;
      uint32_t bits;
      std::memcpy(&bits, &across, sizeof bits);
      auto [it, added] = row_of.try_emplace(bits, static_cast<int32_t>(rows_.size()));
      if (added) rows_.emplace_back();
      node.row = it->second;
      rows_[static_cast<size_t>(node.row)].members.push_back(static_cast<int32_t>(n));
    }
    for (Row& row : rows_) {
      std::stable_sort(row.members.begin(), row.members.end(), [&](int32_t a, int32_t b) {
        return nodes_[static_cast<size_t>(a)].al0 < nodes_[static_cast<size_t>(b)].al0;
      });
      row.along.clear();
      row.hac = MaxTree(row.members.size());
      for (size_t i = 0; i < row.members.size(); ++i) {
        const PNode& node = nodes_[static_cast<size_t>(row.members[i])];
        row.along.push_back(node.al0);
        row.hac.raise(i, node.hac);
      }
      const size_t size = row.members.size();
      row.near_start.assign(size, 0);
      row.far_end.assign(size, 0);
      for (size_t i = 0; i < size; ++i) {
        const PNode& node = nodes_[static_cast<size_t>(row.members[i])];
        row.far_end[i] = std::max(i > 0 ? row.far_end[i - 1] : -std::numeric_limits<double>::infinity(),
                                  node.al0 + node.hal);
      }
      for (size_t i = size; i-- > 0;) {
        const PNode& node = nodes_[static_cast<size_t>(row.members[i])];
        row.near_start[i] = std::min(i + 1 < size ? row.near_start[i + 1] : std::numeric_limits<double>::infinity(),
                                     node.al0 - node.hal);
      }
    }
  }

  /// Every edge gets its kind and the outward directions at its two ends.
  void classify() {
    pairs_.clear();
    end_refs_.clear();
    loop_refs_.clear();
    flats_.clear();
    for (size_t i = 0; i < edges_.size(); ++i) {
      PEdge& e = edges_[i];
      auto ei = static_cast<int32_t>(i);
      if (e.p.size() == 1) {
        e.kind = Kind::loop;
        loop_refs_.push_back({e.n0, ei, 0});
        continue;
      }
      e.repeats = 0;
      if (e.p.size() == 2) {
        // The two places, in either order.
        uint64_t a = place_key(e.p[0]), b = place_key(e.p[1]);
        e.repeats = pairs_[{std::min(a, b), std::max(a, b)}]++;
      }
      if (e.p.size() == 2 && e.n0 != e.n1 &&
          nodes_[static_cast<size_t>(e.n0)].row == nodes_[static_cast<size_t>(e.n1)].row) {
        e.kind = Kind::flat;
        flats_.push_back(ei);
        continue;
      }
      if (e.repeats > 0) {
        e.kind = Kind::bowed;
        bow_dirs(e);
      } else {
        e.kind = Kind::straight;
        straight_dirs(e);
      }
      end_refs_.push_back({e.n0, ei, 0});
      end_refs_.push_back({e.n1, ei, 1});
    }
  }

  void straight_dirs(PEdge& e) const {
    const size_t k = e.p.size();
    const bool bend = settings_.curves && k == 2;
    e.d0 = bend ? blend(e.p[1] - e.p[0]) : unit(e.p[1] - e.p[0]);
    e.d1 = bend ? blend(e.p[k - 1] - e.p[k - 2]) : unit(e.p[k - 1] - e.p[k - 2]);
    e.o0 = e.d0;
    e.o1 = e.d1 * -1.0;
  }

  /// A bow to alternate sides, the side taken along the pair's own direction.
  void bow_dirs(PEdge& e) const {
    Point c0 = e.p[0], c3 = e.p[1];
    double order = place_text(c0) < place_text(c3) ? 1 : -1;
    Point u0 = unit((c3 - c0) * order);
    double bside = e.repeats % 2 == 1 ? 1 : -1;
    double bow = ((e.repeats + 1) / 2) * sizes_.fs * 1.6 * bside * 4 / 3;
    e.c1 = {c0.x + (c3.x - c0.x) / 3 - u0.y * bow, c0.y + (c3.y - c0.y) / 3 + u0.x * bow};
    e.c2 = {c0.x + 2 * (c3.x - c0.x) / 3 - u0.y * bow, c0.y + 2 * (c3.y - c0.y) / 3 + u0.x * bow};
    e.o0 = unit(e.c1 - c0);
    e.o1 = unit(e.c2 - c3);
    e.ln = {-u0.y * bside, u0.x * bside};
  }

  /// Edges within a row: each runs at hr beyond the row's axis, outside every edge of
  /// the same row and side placed before it whose span overlaps its own; shorter spans
  /// are placed first.
  void flat_dirs() {
    for (int32_t fi : flats_) {
      PEdge& e = edges_[static_cast<size_t>(fi)];
      const PNode& a = nodes_[static_cast<size_t>(e.n0)];
      const PNode& b = nodes_[static_cast<size_t>(e.n1)];
      e.fsgn = b.al0 - a.al0 >= 0 ? 1 : -1;
      e.side = e.repeats % 2 == 0 ? 1 : -1;
      e.lo = std::min(a.al0, b.al0);
      e.hi = std::max(a.al0, b.al0);
      // In single precision, as the prolog orders them: equal spans keep their order.
      e.span = static_cast<float>(e.hi) - static_cast<float>(e.lo);
      const Row& row = rows_[static_cast<size_t>(a.row)];
      auto first = std::lower_bound(row.along.begin(), row.along.end(), e.lo) - row.along.begin();
      auto last = std::upper_bound(row.along.begin(), row.along.end(), e.hi) - row.along.begin();
      e.hmax = std::max(0.0, row.hac.largest(static_cast<size_t>(first), static_cast<size_t>(last - 1)));
      e.hr = e.hmax + sizes_.fs * 0.5 + sizes_.al;
    }
    std::vector<int32_t> byspan = flats_;
    std::stable_sort(byspan.begin(), byspan.end(), [&](int32_t a, int32_t b) {
      return edges_[static_cast<size_t>(a)].span < edges_[static_cast<size_t>(b)].span;
    });
    // The edges of one row and side, over the places of their ends: an edge placed
    // overlaps [lo, hi] when its first end is within it (starts) or its span holds lo
    // (covers).
    struct Bucket {
      std::vector<double> places;
      MaxTree starts, covers;
    };
    std::unordered_map<int64_t, Bucket> buckets;
    auto bucket_key = [&](const PEdge& e) {
      return int64_t{nodes_[static_cast<size_t>(e.n0)].row} * 2 + (e.side > 0 ? 1 : 0);
    };
    for (int32_t fi : flats_) {
      const PEdge& e = edges_[static_cast<size_t>(fi)];
      Bucket& bucket = buckets[bucket_key(e)];
      bucket.places.push_back(e.lo);
      bucket.places.push_back(e.hi);
    }
    for (auto& [key, bucket] : buckets) {
      std::sort(bucket.places.begin(), bucket.places.end());
      bucket.places.erase(std::unique(bucket.places.begin(), bucket.places.end()), bucket.places.end());
      bucket.starts = MaxTree(bucket.places.size());
      bucket.covers = MaxTree(bucket.places.size());
    }
    for (int32_t fi : byspan) {
      PEdge& e = edges_[static_cast<size_t>(fi)];
      Bucket& bucket = buckets[bucket_key(e)];
      auto index = [&](double v) {
        return static_cast<size_t>(std::lower_bound(bucket.places.begin(), bucket.places.end(), v) -
                                   bucket.places.begin());
      };
      size_t lo = index(e.lo), hi = index(e.hi);
      e.hr = std::max({e.hr, bucket.starts.largest(lo, hi), bucket.covers.at(lo)});
      double outside = e.hr + sizes_.fs * 0.6;
      if (e.text->has_label) outside += e.lht + sizes_.fs * 0.3;
      bucket.starts.raise(lo, outside);
      bucket.covers.raise_range(lo, hi, outside);
      e.o0 = from_frame(e.fsgn * 0.5, e.side * 0.866);
      e.o1 = from_frame(-e.fsgn * 0.5, e.side * 0.866);
      end_refs_.push_back({e.n0, fi, 0});
      end_refs_.push_back({e.n1, fi, 1});
    }
  }

  /// The distance across the row from the centre to the outline at the offset a along it.
  double cross_at(const PNode& n, double a) const {
    double ca = std::min(std::fabs(a), n.hal);
    switch (n.ol.shape) {
      case Shape::box:
      case Shape::plain: return n.hac;
      case Shape::diamond: return n.hac * (1 - ca / n.hal);
      case Shape::round: {
        double ha = n.ol.ha, hb = n.ol.hb;
        if (vertical_) return std::max(ha - hb, 0.0) + std::sqrt(std::max(hb * hb - ca * ca, 0.0));
        double rc = std::max(ha - hb, 0.0);
        if (ca <= rc) return hb;
        return std::sqrt(std::max(hb * hb - (ca - rc) * (ca - rc), 0.0));
      }
      default: {
        double r = ca / n.hal;
        return n.hac * std::sqrt(std::max(1 - r * r, 0.0));
      }
    }
  }

  /// Spreads the ends on either side of the row of a node along its outline, in the
  /// order of their directions, at least an arrowhead's width apart where there is room.
  void spread_node(const PNode& n) {
    struct End {
      double key;
      int which;
      int32_t edge;
      double ea, ec;
    };
    std::vector<End> se;
    std::vector<size_t> slot;
    std::vector<double> uk, pos;
    for (double sside : {1.0, -1.0}) {
      se.clear();
      for (uint32_t at = n.end_begin; at < n.end_begin + n.end_count; ++at) {
        const int32_t ei = ends_[at].edge, which = ends_[at].which;
        const PEdge& e = edges_[static_cast<size_t>(ei)];
        Point o = which == 0 ? e.o0 : e.o1;
        Point f = to_frame(o);
        if ((f.y >= 0 ? 1.0 : -1.0) != sside) continue;
        double er = outline_distance(n.ol, o);
        double key = std::fabs(f.y) > 1e-9 ? f.x / std::fabs(f.y) * n.hac : f.x * 1e6;
        se.push_back({key, which, ei, f.x * er, f.y * er});
      }
      std::stable_sort(se.begin(), se.end(), [](const End& a, const End& b) { return a.key < b.key; });
      const size_t sm = se.size();
      if (sm <= 1) continue;
      bool arrowy = false;
      for (const End& end : se) arrowy = arrowy || (end.which == 1 && settings_.arrows);
      double sgap = arrowy ? (sizes_.aw * 2 + sizes_.lw) * 1.1 : sizes_.lw * 3;
      double swide = n.hal * end_room(n.ol.shape);
      double slo = -swide, shi = swide;
      uk.clear();
      slot.assign(sm, 0);
      for (size_t i = 0; i < sm; ++i) {
        if (uk.empty() || std::fabs(se[i].key - uk.back()) > 1e-9) uk.push_back(se[i].key);
        slot[i] = uk.size() - 1;
      }
      const size_t nu = uk.size();
      double sscale = 1;
      if (double(nu - 1) * sgap > shi - slo) {
        double sg = (shi - slo) / double(nu - 1);
        sscale = sg / sgap;
        sgap = sg;
      }
      spread_pav(uk, sgap, slo, shi, pos);
      for (size_t i = 0; i < sm; ++i) {
        const End& end = se[i];
        double pa = pos[slot[i]];
        Point f = std::fabs(pa - end.key) > 1e-6 ? Point{pa, cross_at(n, pa) * sside}
                                                 : Point{end.ea, end.ec};
        Point at = n.c + from_frame(f.x, f.y);
        PEdge& e = edges_[static_cast<size_t>(end.edge)];
        if (end.which == 0) {
          e.s0 = at, e.s0_set = true;
        } else {
          e.s1 = at, e.s1_set = true;
          e.ascale = sscale;
        }
      }
    }
  }

  /// The offsets uk moved apart to sgap with the least squared shift (adjacent blocks
  /// pooled), then kept within slo .. shi.
  static void spread_pav(const std::vector<double>& uk, double sgap, double slo, double shi,
                         std::vector<double>& pos) {
    const size_t nu = uk.size();
    std::vector<double> bsum;
    std::vector<double> bcnt;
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
    pos.assign(nu, 0);
    size_t i = 0;
    for (size_t b = 0; b < bsum.size(); ++b) {
      double bm = bsum[b] / bcnt[b];
      for (int c = 0; c < static_cast<int>(bcnt[b]); ++c, ++i) {
        double si = double(i);
        pos[i] = std::min(std::max(bm + si * sgap, slo + si * sgap), shi - double(nu - 1 - i) * sgap);
      }
    }
  }

  /// The ends not spread stay where the outline meets their direction.
  void natural_ends() {
    for (PEdge& e : edges_) {
      if (e.kind == Kind::loop) continue;
      if (!e.s0_set) e.s0 = e.p.front() + e.o0 * outline_distance(nodes_[static_cast<size_t>(e.n0)].ol, e.o0);
      if (!e.s1_set) e.s1 = e.p.back() + e.o1 * outline_distance(nodes_[static_cast<size_t>(e.n1)].ol, e.o1);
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
    const int64_t i0 = cell(qb[0]), i1 = cell(qb[2]), j0 = cell(qb[1]), j1 = cell(qb[3]);
    for (int64_t i = i0; i <= i1; ++i) {
      for (int64_t j = j0; j <= j1; ++j) {
        auto it = box_cells_.find(cell_key(i, j));
        if (it == box_cells_.end()) continue;
        for (int32_t b : it->second) {
          const auto& o = boxes_[static_cast<size_t>(b)];
          if (o[0] < qb[2] && o[2] > qb[0] && o[1] < qb[3] && o[3] > qb[1]) return 2;
        }
      }
    }
    for (int64_t i = i0; i <= i1; ++i) {
      for (int64_t j = j0; j <= j1; ++j) {
        auto it = seg_cells_.find(cell_key(i, j));
        if (it == seg_cells_.end()) continue;
        for (int32_t s : it->second) {
          const Seg& seg = segs_[static_cast<size_t>(s)];
          if (seg.owner != owner && seg_hits(seg, qb)) return 1;
        }
      }
    }
    return 0;
  }

  /// Cells of at least the distances of nodedist and a hundredth of the drawing; the
  /// boxes of the drawn nodes filed.
  void file_nodes() {
    double xlo = std::numeric_limits<double>::infinity(), ylo = xlo, xhi = -xlo, yhi = -xlo;
    for (const PNode& n : nodes_) {
      xlo = std::min(xlo, n.c.x - n.ol.ha), xhi = std::max(xhi, n.c.x + n.ol.ha);
      ylo = std::min(ylo, n.c.y - n.ol.hb), yhi = std::max(yhi, n.c.y + n.ol.hb);
    }
    cellsize_ = std::max({xdist_, ydist_, std::max(xhi - xlo, yhi - ylo) / 100, 1.0});
    // About one cell of the index for every few things filed.
    const double cells = ((xhi - xlo) / cellsize_ + 1) * ((yhi - ylo) / cellsize_ + 1);
    const double things = double(nodes_.size() + edges_.size());
    double k = 1;
    while (k < 64 && cells * k * k * 16 <= things) k *= 2;
    index_size_ = cellsize_ / k;
    any_labels_ = false;
    for (const PEdge& e : edges_) any_labels_ = any_labels_ || e.text->has_label;
    boxes_.clear();
    segs_.clear();
    box_cells_.clear();
    seg_cells_.clear();
    pending_.clear();
    if (!any_labels_) return;
    const double lw = sizes_.lw;
    for (const PNode& n : nodes_) {
      if (n.ghost) continue;
      file_box({n.c.x - n.ol.ha - lw, n.c.y - n.ol.hb - lw, n.c.x + n.ol.ha + lw, n.c.y + n.ol.hb + lw});
    }
  }

  void pend(int32_t owner, std::vector<std::array<double, 4>> cands) {
    if (edges_[static_cast<size_t>(owner)].lwid > 0) pending_.push_back({owner, std::move(cands)});
  }

  /// Every label at the first of its places that meets nothing, else at the first that
  /// meets only other edges, else at its first place; when every place meets a node or
  /// a label, the places as far again out are tried too.
  void place_labels(Extent& extent) {
    for (const Pending& label : pending_) {
      const PEdge& e = edges_[static_cast<size_t>(label.owner)];
      const double lwid = e.lwid, lht = e.lht;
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
      text_ink(e.text->lines, centre, sizes_.es, extent);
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

  void draw_straight(int32_t ei, Extent& extent) {
    PEdge& e = edges_[static_cast<size_t>(ei)];
    const size_t k = e.p.size();
    const bool curved = settings_.curves;
    std::vector<Point>& q = q_;
    q.assign(e.p.begin(), e.p.end());
    q[0] = e.s0;
    q[k - 1] = e.s1;
    // Two nodes whose outlines overlap get no line between them.
    if (k == 2) {
      Point a = q[1] - q[0], b = e.p[1] - e.p[0];
      if (a.x * b.x + a.y * b.y <= 0) return;
    }
    std::vector<Point>& t = t_;
    t.clear();
    Point d1 = e.d1;
    if (curved) {
      t.resize(k);
      t[0] = e.d0 * std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
      t[k - 1] = e.d1 * std::hypot(q[k - 1].x - q[k - 2].x, q[k - 1].y - q[k - 2].y);
      for (size_t i = 1; i + 1 < k; ++i) t[i] = (q[i + 1] - q[i - 1]) * 0.5;
    } else {
      d1 = unit(q[k - 1] - q[k - 2]);
    }
    auto controls = [&](size_t i, Point& c1, Point& c2) {
      c1 = q[i] + t[i] * (1.0 / 3);
      c2 = q[i + 1] - t[i + 1] * (1.0 / 3);
    };
    if (e.text->has_label) {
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
    if (settings_.arrows) q[k - 1] = tip - d1 * (sizes_.al * e.ascale * 0.8);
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
    if (settings_.arrows) arrowhead(tip, d1, e.ascale, extent);
  }

  void draw_bowed(int32_t ei, Extent& extent) {
    PEdge& e = edges_[static_cast<size_t>(ei)];
    Point d1 = unit(e.s1 - e.c2);
    Point e2 = settings_.arrows ? e.s1 - d1 * (sizes_.al * e.ascale * 0.8) : e.s1;
    extent.add_curve(e.s0, e.c1, e.c2, e2, sizes_.lw / 2);
    if (settings_.arrows) arrowhead(e.s1, d1, e.ascale, extent);
    file_curve(e.s0, e.c1, e.c2, e.s1, ei);
    if (e.text->has_label) {
      std::vector<std::array<double, 4>> cands;
      for (double mt : {0.5, 0.35, 0.65}) {
        Point m = bezier(e.s0, e.c1, e.c2, e.s1, mt);
        cands.push_back({m.x, m.y, e.ln.x, e.ln.y});
      }
      pend(ei, std::move(cands));
    }
  }

  /// An edge within a row: up from the first node at 60 degrees, along the row, down
  /// into the second.  Its rounded corners stay within the corners' polygon, and the run
  /// reaches the polygon's far side.
  void draw_flat(int32_t ei, Extent& extent) {
    PEdge& e = edges_[static_cast<size_t>(ei)];
    const double rowc = nodes_[static_cast<size_t>(e.n0)].ac;
    Point s = to_frame(e.s0), t = to_frame(e.s1);
    double runc = rowc + e.hr * e.side;
    double k1a = s.x + std::fabs(runc - s.y) * 0.577 * e.fsgn;
    double k2a = t.x - std::fabs(runc - t.y) * 0.577 * e.fsgn;
    if ((k2a - k1a) * e.fsgn < 0) k1a = k2a = (k1a + k2a) / 2;
    Point k1 = from_frame(k1a, runc), k2 = from_frame(k2a, runc);
    Point d1 = unit(e.s1 - k2);
    Point e2 = settings_.arrows ? e.s1 - d1 * (sizes_.al * e.ascale * 0.8) : e.s1;
    const double r = sizes_.lw / 2;
    extent.add(e.s0, r);
    extent.add(k1, r);
    extent.add(k2, r);
    extent.add(e2, r);
    if (settings_.arrows) arrowhead(e.s1, d1, e.ascale, extent);
    file_seg(e.s0, k1, ei);
    file_seg(k1, k2, ei);
    file_seg(k2, e.s1, ei);
    if (e.text->has_label) {
      Point nrm = from_frame(0, e.side);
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
  void draw_loops(int32_t ni, Extent& extent) {
    const PNode& n = nodes_[static_cast<size_t>(ni)];
    const double fs = sizes_.fs, lgap = sizes_.lgap;
    // The free room on either side up to the nearest neighbour of the row (a node at
    // the end of the row has the room up to the end of the drawing).
    double rplus = amax_ - n.al0 - n.hal + fs * 2;
    double rminus = n.al0 - amin_ - n.hal + fs * 2;
    const Row& row = rows_[static_cast<size_t>(n.row)];
    const auto first = static_cast<size_t>(
        std::lower_bound(row.along.begin(), row.along.end(), n.al0) - row.along.begin());
    const auto after = static_cast<size_t>(
        std::upper_bound(row.along.begin(), row.along.end(), n.al0) - row.along.begin());
    // The nodes beyond it, and those before it or at its place.
    if (after < row.along.size()) rplus = std::min(rplus, row.near_start[after] - n.al0 - n.hal);
    if (first > 0) rminus = std::min(rminus, n.al0 - row.far_end[first - 1] - n.hal);
    for (size_t i = first; i < after; ++i) {
      if (row.members[i] == ni) continue;
      const PNode& o = nodes_[static_cast<size_t>(row.members[i])];
      rminus = std::min(rminus, n.al0 - (o.al0 + o.hal) - n.hal);
    }
    double rch[2] = {fs * 1.6, fs * 1.6}, used[2] = {0, 0};
    int cnt[2] = {0, 0};
    constexpr double kDegree = 3.14159265358979323846 / 180;
    for (uint32_t at = n.loop_begin; at < n.loop_begin + n.loop_count; ++at) {
      const int32_t li = loops_[at].edge;
      const PEdge& lp = edges_[static_cast<size_t>(li)];
      double lextent = 0;
      if (lp.text->has_label) lextent = vertical_ ? lp.lht : lp.lwid;
      int lsi = rplus - used[0] >= rminus - used[1] - 0.01 ? 0 : 1;
      double lsd = lsi == 0 ? 1 : -1;
      double reach = rch[lsi];
      int lk = cnt[lsi];
      double lang = std::min(22 + 14 * lk, 70) * kDegree;
      Point l0 = from_frame(lsd * std::cos(lang), std::sin(lang));
      Point l1 = from_frame(lsd * std::cos(lang), -std::sin(lang));
      Point lu = from_frame(lsd, 0), lv = from_frame(0, 1);
      Point s = n.c + l0 * outline_distance(n.ol, l0);
      Point e = n.c + l1 * outline_distance(n.ol, l1);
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
      if (lp.text->has_label) {
        lextent = std::fabs(lu.x) * lp.lwid + std::fabs(lu.y) * lp.lht;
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
    if (n.ghost) return;
    const PageOutline& o = n.ol;
    Point c = n.c;
    switch (o.shape) {
      case Shape::dot: extent.add(c, o.ha); break;
      case Shape::plain: text_ink(*n.lines, c, sizes_.fs, extent); break;
      case Shape::diamond: {
        // The mitred corners of a diamond reach beyond its points.
        double diagonal = std::hypot(o.ha, o.hb);
        double rx = o.ha + sizes_.lw / 2 * diagonal / o.hb;
        double ry = o.hb + sizes_.lw / 2 * diagonal / o.ha;
        extent.add({c.x - rx, c.y - ry});
        extent.add({c.x + rx, c.y + ry});
        break;
      }
      default:
        extent.add({c.x - o.ha, c.y - o.hb}, sizes_.lw / 2);
        extent.add({c.x + o.ha, c.y + o.hb}, sizes_.lw / 2);
    }
  }

  const Settings& settings_;
  const Graph& graph_;
  const TidyLayout& layout_;
  const TidyPage& page_;
  Sizes sizes_;
  std::vector<Point> named_;
  std::vector<PNode> nodes_;
  std::vector<PEdge> edges_;
  std::unordered_map<uint64_t, int32_t> by_place_;
  struct PairHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
      return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
  };
  std::unordered_map<std::pair<uint64_t, uint64_t>, int, PairHash> pairs_;
  bool texts_read_ = false;
  std::vector<tidy::NodeText> edge_texts_;
  std::vector<double> edge_widths_;  // the widest line of each edge label, in em
  std::vector<std::vector<std::string>> plain_lines_;
  std::vector<Point> points_, q_, t_;
  std::vector<EndRef> end_refs_, loop_refs_, ends_, loops_;
  std::vector<Row> rows_;
  std::vector<int32_t> flats_;
  bool vertical_ = false;
  double xdist_ = 72, ydist_ = 72, amin_ = 0, amax_ = 0;
  double cellsize_ = 72, index_size_ = 72;
  bool any_labels_ = false;
  std::vector<std::array<double, 4>> boxes_;
  std::vector<Seg> segs_;
  std::unordered_map<uint64_t, std::vector<int32_t>> box_cells_, seg_cells_;
  std::vector<Pending> pending_;
};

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
  const TidyPage unscaled = page;
  // The drawing grows nearly in proportion with the scale; a few rounds settle the scale
  // at which it fills the room, also with the line widths that do not scale.
  double sx = 1, sy = 1;
  page.label_size = 1;
  // One drawing of the page as it changes, measured again after each change.
  Drawing drawing(settings, graph, layout, page);
  for (int round = 0; round < 4; ++round) {
    Extent e = drawing.measure();
    if (e.empty()) break;
    double w = e.x_max - e.x_min, h = e.y_max - e.y_min;
    double fx = w > 0 ? sx * room_x / w : kLargestLabelSize;
    double fy = h > 0 ? sy * room_y / h : kLargestLabelSize;
    if (settings.flexible_scaling) {
      sx = fx, sy = fy;
    } else {
      sx = sy = std::min({fx, fy, kLargestLabelSize});
    }
    page = unscaled;
    scale_page(page, sx, sy);
    page.label_size = written_size(std::min({sx, sy, kLargestLabelSize}));
  }
  // The drawing's lower-left corner goes to the box's corner inside the margin.  The
  // first move is measured where the written digits may be coarse (four digits of a
  // far place); each further one, nearer the box, is measured with finer digits, and
  // the third puts it right.
  const double corner_x = box.Xll + (double(box.Xur) - box.Xll) * m;
  const double corner_y = box.Yll + (double(box.Yur) - box.Yll) * m;
  for (int move = 0; move < 3; ++move) {
    Extent e = drawing.measure();
    if (e.empty()) {
      if (move == 0) page.m13 += corner_x, page.m23 += corner_y;
      page.label_size = written_size(kLargestLabelSize);
      break;
    }
    page.m13 += corner_x - e.x_min;
    page.m23 += corner_y - e.y_min;
  }
  Extent final_extent = drawing.measure();
  if (!final_extent.empty()) {
    // A hair of room for the rasterised edges of what is drawn.
    final_extent.add({final_extent.x_min, final_extent.y_min}, kEdgeRoom);
    final_extent.add({final_extent.x_max, final_extent.y_max}, kEdgeRoom);
    page.x_min = final_extent.x_min, page.y_min = final_extent.y_min;
    page.x_max = final_extent.x_max, page.y_max = final_extent.y_max;
  }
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
  Drawing drawing(settings, graph, layout, page);
  drawing.place_named();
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
      int32_t v = g.vertex_of_serial[static_cast<size_t>(line->item)];
      Point p = drawing.position(v);
      out += ' ';
      put_value(out, p.x);
      put_value(out, p.y);
      out += settings.node_keyword;
      out += '\n';
    } else if (line->kind == InputLine::Kind::edge) {
      const auto serial = static_cast<size_t>(line->item);
      std::span<const int32_t> path = g.path(serial);
      if (!path.empty()) {
        auto put_point = [&](Point p) {
          put_value(out, p.x);
          put_value(out, p.y);
        };
        put_point(drawing.position(path.front()));
        for (const tidy::RoutePoint& r : layout.bends(serial)) put_point(drawing.place(r));
        put_point(drawing.position(path.back()));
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
