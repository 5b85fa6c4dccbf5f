#include "output/tidy_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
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

/// The bits of a value, to tell places apart as their written texts do.
uint64_t bits(double value) {
  uint64_t b;
  std::memcpy(&b, &value, sizeof b);
  return b;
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
  void add_curve(Point a, Point b, Point c, Point d, double r) {
    // The curve lies within the hull of its control points: when their box lies well
    // inside, no point of it can grow the extent.
    const double lo_x = std::min({a.x, b.x, c.x, d.x}), hi_x = std::max({a.x, b.x, c.x, d.x});
    const double lo_y = std::min({a.y, b.y, c.y, d.y}), hi_y = std::max({a.y, b.y, c.y, d.y});
    const double room =
        r + 1e-6 * (1 + std::fabs(lo_x) + std::fabs(hi_x) + std::fabs(lo_y) + std::fabs(hi_y));
    const bool x_inside = lo_x - room > x_min && hi_x + room < x_max;
    const bool y_inside = lo_y - room > y_min && hi_y + room < y_max;
    if (x_inside && y_inside) return;
    // The same curve again (loops of nodes the page puts on one place) adds nothing.
    const std::array<double, 9> curve{a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, r};
    bool same = true;
    for (size_t i = 0; i < curve.size(); ++i) same &= bits(curve[i]) == bits(last_curve[i]);
    if (same) return;
    last_curve = curve;
    constexpr int kSteps = 24;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = double(i) / kSteps;
      const double s = 1 - t;
      const double wa = s * s * s, wb = 3 * s * s * t, wc = 3 * s * t * t, wd = t * t * t;
      if (!x_inside) {
        const double x = a.x * wa + b.x * wb + c.x * wc + d.x * wd;
        x_min = std::min(x_min, x - r);
        x_max = std::max(x_max, x + r);
      }
      if (!y_inside) {
        const double y = a.y * wa + b.y * wb + c.y * wc + d.y * wd;
        y_min = std::min(y_min, y - r);
        y_max = std::max(y_max, y + r);
      }
    }
  }
  bool empty() const { return x_min > x_max; }

  /// The last curve added.
  std::array<double, 9> last_curve{std::numeric_limits<double>::quiet_NaN()};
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
  char* end = put_number(text, static_cast<float>(value));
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

/// The prolog's text of a place, "x,y", as it keys pairs of places and orders their
/// bows.  (A coordinate of 10^4 points or more, written in exponent form, reads back in
/// the prolog as a plain real; such pictures are far beyond any page.)
std::string place_text(Point p) {
  char text[80];
  char* end = put_number(text, static_cast<float>(p.x));
  *end++ = ',';
  end = put_number(end, static_cast<float>(p.y));
  return std::string(text, end);
}

/// The sizes the prolog derives from the label size fs.
struct Sizes {
  double fs, lw, dotr, al, aw, maxw;
  explicit Sizes(double size) : fs(size) {
    lw = std::max(fs / 12, 0.4);
    dotr = std::max(fs * 0.28, lw);
    al = std::max(fs * 0.6, lw * 5);
    aw = al * 0.35;
    // The nodedist line under -t carries 8 fs as the distance within a row.
    maxw = std::max(8 * fs * 0.8, fs * 2);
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
    case Shape::ellipse:
      return 1 / std::sqrt((ox / oa) * (ox / oa) + (oy / ob) * (oy / ob));
    case Shape::diamond:
      return 1 / (std::fabs(ox) / oa + std::fabs(oy) / ob);
    case Shape::box:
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
    default:
      return oa;
  }
}

/// What the drawing of an edge's label needs: its widest line at size 1 and its lines.
struct EdgeLabel {
  bool has_label = false;
  double width = 0;
  size_t lines = 0;
};

/// The vertices at the two ends of an edge's drawing, looked up as nodes.
using Ends = std::pair<int32_t, int32_t>;

/// Counts the edges drawn as one straight piece between the same two places, in either
/// direction, as the prolog counts them to bow the repeats apart.  An open-addressing table
/// of edge serials: a place's written text and its value as read back determine each other,
/// so places compare by the bits of their values.
class PairCounter {
 public:
  void reset(size_t edges) {
    size_t size = 16;
    while (size < 2 * edges) size *= 2;
    slots_.assign(size, kFree);
    counts_.assign(size, 0);
  }
  /// How many edges before this one were counted between a and b, and counts this one; the
  /// places of the ends of an edge serial come from `ends`.
  template <class Places>
  int count(Point a, Point b, uint32_t serial, const Places& ends) {
    Key key = canonical(a, b);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash(key) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == kFree) {
        slots_[at] = serial;
        counts_[at] = 1;
        return 0;
      }
      auto [c, d] = ends.end_places(slots_[at]);
      if (canonical(c, d) == key) return static_cast<int>(counts_[at]++);
    }
  }

 private:
  using Key = std::array<uint64_t, 4>;
  static Key canonical(Point a, Point b) {
    Key ka{bits(a.x), bits(a.y), bits(b.x), bits(b.y)};
    Key kb{bits(b.x), bits(b.y), bits(a.x), bits(a.y)};
    return std::min(ka, kb);
  }
  static size_t hash(const Key& key) {
    uint64_t h = 0x9e3779b97f4a7c15u;
    for (uint64_t k : key) {
      h ^= k;
      h *= 0xff51afd7ed558ccdu;
      h ^= h >> 32;
    }
    return static_cast<size_t>(h);
  }
  static constexpr uint32_t kFree = 0xffffffffu;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> counts_;
};

/// Where every vertex and bend lies on the page, and what the prolog draws from the
/// lines: it mirrors the prolog's procedures to measure the drawing.
class Drawing {
 public:
  Drawing(const Settings& settings, const Graph& graph, const TidyLayout& layout,
          const TidyPage& page)
      : settings_(settings), graph_(graph), layout_(layout), page_(page), sizes_(page.label_size) {}

  /// The page position of vertex v as written.
  Point position(int32_t v) const {
    if (static_cast<size_t>(v) < named_.size()) return named_[static_cast<size_t>(v)];
    return place(v);
  }

  /// The first and the last of an edge's points as the prolog keeps them.
  std::pair<Point, Point> end_places(uint32_t serial) const {
    std::span<const tidy::RoutePoint> bends = layout_.bends(serial);
    std::span<const int32_t> path = layout_.graph.path(serial);
    Point first = position(path.front()), last = first;
    for (size_t i = 0; i <= bends.size(); ++i) {
      Point q = i == bends.size() ? position(path.back()) : place(bends[i]);
      if (q.x != last.x || q.y != last.y) last = q;
    }
    return {first, last};
  }

  /// Works out the positions of the named vertices once.
  void place_named() {
    named_.resize(layout_.graph.named.size());
    for (size_t v = 0; v < named_.size(); ++v) named_[v] = place(static_cast<int32_t>(v));
  }

  /// The page position of vertex v, worked out.
  Point place(int32_t v) const {
    const TidyGraph& g = layout_.graph;
    return place(
        {layout_.x[static_cast<size_t>(v)], double(g.layered.level[static_cast<size_t>(v)])});
  }
  /// The page position of a point of the layout as written.
  Point place(tidy::RoutePoint r) const {
    return {printed(page_.m11 * r.x + page_.m12 * r.level + page_.m13),
            printed(page_.m21 * r.x + page_.m22 * r.level + page_.m23)};
  }

  /// The nodes first, then the edges: the extent is a minimum and a maximum, so the order
  /// does not change it, and with every node in it most edges can be seen to lie inside
  /// it without working out their outline ends and arrowheads.
  Extent measure() {
    Extent extent;
    if (named_.size() != layout_.graph.named.size()) place_named();
    const TidyGraph& g = layout_.graph;
    drawn_at_.assign(g.named.size(), std::numeric_limits<int32_t>::max());
    pairs_.reset(static_cast<size_t>(graph_.edges.made()));
    double reach = sizes_.dotr;
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      if (line->kind != InputLine::Kind::node) continue;
      int32_t v = g.vertex_of_serial[static_cast<size_t>(line->item)];
      int32_t& at = drawn_at_[static_cast<size_t>(v)];
      at = std::min(at, number);
      PageOutline o = outline_of(v);
      Point c = position(v);
      if (o.shape == Shape::dot) {
        extent.add(c, o.ha);
      } else if (o.shape == Shape::diamond) {
        // The mitred corners of a diamond reach beyond its points.
        double diagonal = std::hypot(o.ha, o.hb);
        double rx = o.ha + sizes_.lw / 2 * diagonal / o.hb;
        double ry = o.hb + sizes_.lw / 2 * diagonal / o.ha;
        extent.add({c.x - rx, c.y - ry});
        extent.add({c.x + rx, c.y + ry});
      } else {
        extent.add({c.x - o.ha, c.y - o.hb}, sizes_.lw / 2);
        extent.add({c.x + o.ha, c.y + o.hb}, sizes_.lw / 2);
      }
      reach = std::max(reach, 1.5 * (o.ha + o.hb));
    }
    // An edge's outline end lies within `reach` of its node's centre, whatever the shape;
    // its arrowhead and its line's width reach a little further.
    edge_reach_ = (reach + std::max(sizes_.lw / 2, std::hypot(sizes_.al, sizes_.aw))) * 1.01;
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      if (line->kind == InputLine::Kind::edge) {
        line_number_ = number;
        measure_edge(line, extent);
      }
    }
    return extent;
  }

 private:
  PageOutline outline_of(int32_t v) const {
    const Outline& o = layout_.graph.outlines[static_cast<size_t>(v)];
    if (o.shape == Shape::dot) return {Shape::dot, sizes_.dotr, sizes_.dotr};
    return {o.shape, o.ha * sizes_.fs, o.hb * sizes_.fs};
  }
  /// The outline the prolog finds at a vertex: a dot unless its node was drawn.
  PageOutline lookup(int32_t v) const {
    if (static_cast<size_t>(v) < drawn_at_.size() &&
        drawn_at_[static_cast<size_t>(v)] < line_number_)
      return outline_of(v);
    return {Shape::dot, sizes_.dotr, sizes_.dotr};
  }

  void arrowhead(Point tip, Point u, Extent& extent) const {
    extent.add(tip);
    extent.add(
        {tip.x - u.x * sizes_.al - u.y * sizes_.aw, tip.y - u.y * sizes_.al + u.x * sizes_.aw});
    extent.add(
        {tip.x - u.x * sizes_.al + u.y * sizes_.aw, tip.y - u.y * sizes_.al - u.x * sizes_.aw});
  }

  void label(const EdgeLabel& text, Point at, bool shift, Extent& extent) const {
    if (!text.has_label) return;
    double es = sizes_.fs * 0.85;
    double lwid = text.width * es;
    if (lwid > sizes_.maxw) {
      es = es * sizes_.maxw / lwid;
      lwid = sizes_.maxw;
    }
    if (lwid <= 0) return;
    if (shift) at.x += lwid / 2 + es * 0.6;
    double lht = static_cast<double>(text.lines) * es * 1.2;
    extent.add({at.x - lwid / 2 - es * 0.25, at.y - lht / 2 - es * 0.1});
    extent.add({at.x + lwid / 2 + es * 0.25, at.y + lht / 2 + es * 0.1});
  }

  /// The label of an edge line: the string its kept text ends with, if any.
  static EdgeLabel edge_label(const InputLine* line) {
    EdgeLabel label;
    // Without a "(" the text holds no string; most edge lines have none.
    if (std::memchr(line->text, '(', line->length) == nullptr) return label;
    tidy::NodeText text = tidy::parse_edge_text(std::string_view(line->text, line->length));
    label.has_label = text.has_label;
    for (const std::string& l : text.lines)
      label.width = std::max(label.width, tidy::helvetica_width(l));
    label.lines = text.lines.size();
    return label;
  }

  void measure_edge(const InputLine* line, Extent& extent) {
    auto serial = static_cast<size_t>(line->item);
    std::span<const int32_t> path = layout_.graph.path(serial);
    if (path.empty()) return;
    std::span<const tidy::RoutePoint> bends = layout_.bends(serial);
    // The points as the prolog keeps them: repeated ones dropped.  Only the ends are
    // looked up as nodes.
    std::vector<Point>& p = points_;
    p.clear();
    p.push_back(position(path.front()));
    for (size_t i = 0; i <= bends.size(); ++i) {
      Point q = i == bends.size() ? position(path.back()) : place(bends[i]);
      if (q.x == p.back().x && q.y == p.back().y) continue;
      p.push_back(q);
    }
    Ends at{p.size() == 1 ? path.back() : path.front(), path.back()};
    const EdgeLabel text = edge_label(line);
    if (p.size() == 1) {
      // A self-loop: the node's place twice.
      self_loop(p[0], at.first, text, extent);
      return;
    }
    if (p.size() == 2) {
      int repeats = pairs_.count(p[0], p[1], static_cast<uint32_t>(serial), *this);
      if (repeats > 0) {
        bowed(p, at, place_text(p[0]) < place_text(p[1]), repeats, text, extent);
        return;
      }
    }
    if (!text.has_label && !settings_.curves && within(p, extent)) return;
    straight(p, at, text, extent);
  }

  /// Whether every point of an edge's drawing surely lies within the extent: its points'
  /// box, grown by what the ends and the arrowhead can add.
  bool within(const std::vector<Point>& p, const Extent& extent) const {
    double x_min = p[0].x, x_max = p[0].x, y_min = p[0].y, y_max = p[0].y;
    for (const Point& q : p) {
      x_min = std::min(x_min, q.x), x_max = std::max(x_max, q.x);
      y_min = std::min(y_min, q.y), y_max = std::max(y_max, q.y);
    }
    const double room = edge_reach_ + 1e-6 * (std::fabs(x_min) + std::fabs(x_max) +
                                              std::fabs(y_min) + std::fabs(y_max));
    return x_min - room > extent.x_min && x_max + room < extent.x_max &&
           y_min - room > extent.y_min && y_max + room < extent.y_max;
  }

  void self_loop(Point c, int32_t v, const EdgeLabel& text, Extent& extent) const {
    double sa = outline_distance(lookup(v), {0.906, 0.423});
    Point s{c.x + sa * 0.906, c.y + sa * 0.423};
    Point e{s.x, c.y - sa * 0.423};
    double rl = sizes_.fs * 2.2;
    Point c1{s.x + rl, s.y + rl * 0.8};
    Point c2{e.x + rl, e.y - rl * 0.8};
    Point d1 = unit(e - c2);
    Point mid = bezier(s, c1, c2, e, 0.5);
    Point e2 = e;
    if (settings_.arrows) {
      e2 = e - d1 * (sizes_.al * 0.8);
      c2 = c2 + (e2 - e);
    }
    extent.add_curve(s, c1, c2, e2, sizes_.lw / 2);
    if (settings_.arrows) arrowhead(e, d1, extent);
    label(text, mid, true, extent);
  }

  void bowed(const std::vector<Point>& p, Ends at, bool ordered, int repeats, const EdgeLabel& text,
             Extent& extent) {
    Point c0 = p[0], c3 = p[1];
    double side = ordered ? 1 : -1;
    Point u0 = unit((c3 - c0) * side);
    double bow = ((repeats + 1) / 2) * sizes_.fs * 1.6 * (repeats % 2 == 1 ? 1 : -1) * 4 / 3;
    Point c1{c0.x + (c3.x - c0.x) / 3 - u0.y * bow, c0.y + (c3.y - c0.y) / 3 + u0.x * bow};
    Point c2{c0.x + 2 * (c3.x - c0.x) / 3 - u0.y * bow, c0.y + 2 * (c3.y - c0.y) / 3 + u0.x * bow};
    Point d0 = unit(c1 - c0);
    Point d1 = unit(c3 - c2);
    Point s = c0 + d0 * outline_distance(lookup(at.first), d0);
    Point e = c3 - d1 * outline_distance(lookup(at.second), d1);
    Point mid = bezier(s, c1, c2, e, 0.5);
    Point e2 = e;
    if (settings_.arrows) {
      e2 = e - d1 * (sizes_.al * 0.8);
      c2 = c2 + (e2 - e);
    }
    extent.add_curve(s, c1, c2, e2, sizes_.lw / 2);
    if (settings_.arrows) arrowhead(e, d1, extent);
    label(text, mid, false, extent);
  }

  void straight(const std::vector<Point>& p, Ends at, const EdgeLabel& text, Extent& extent) {
    const size_t k = p.size();
    const bool curved = settings_.curves;
    Point d0 = curved && k == 2 ? blend(p[1] - p[0]) : unit(p[1] - p[0]);
    Point d1 = curved && k == 2 ? blend(p[k - 1] - p[k - 2]) : unit(p[k - 1] - p[k - 2]);
    std::vector<Point>& q = outline_points_;
    q.assign(p.begin(), p.end());
    q[0] = p[0] + d0 * outline_distance(lookup(at.first), d0);
    q[k - 1] = p[k - 1] - d1 * outline_distance(lookup(at.second), d1);
    if (k == 2) {
      Point a = q[1] - q[0];
      Point b = p[1] - p[0];
      if (a.x * b.x + a.y * b.y <= 0) return;  // the outlines overlap: no line
    }
    std::vector<Point>& t = tangents_;
    if (curved) {
      t.assign(k, Point{});
      t[0] = d0 * std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
      t[k - 1] = d1 * std::hypot(q[k - 1].x - q[k - 2].x, q[k - 1].y - q[k - 2].y);
      for (size_t i = 1; i + 1 < k; ++i) t[i] = (q[i + 1] - q[i - 1]) * 0.5;
    }
    auto piece = [&](size_t i, Point& c1, Point& c2) {
      c1 = q[i] + t[i] * (1.0 / 3);
      c2 = q[i + 1] - t[i + 1] * (1.0 / 3);
    };
    Point mid;
    if (text.has_label) {
      double total = 0;
      for (size_t i = 0; i + 1 < k; ++i)
        total += std::hypot(q[i + 1].x - q[i].x, q[i + 1].y - q[i].y);
      double acc = 0;
      size_t mj = k - 2;
      double mt = 1;
      for (size_t i = 0; i + 1 < k; ++i) {
        double sl = std::hypot(q[i + 1].x - q[i].x, q[i + 1].y - q[i].y);
        if (acc + sl >= total / 2) {
          mj = i;
          mt = sl > 0 ? (total / 2 - acc) / sl : 0.5;
          break;
        }
        acc += sl;
      }
      if (curved) {
        Point c1, c2;
        piece(mj, c1, c2);
        mid = bezier(q[mj], c1, c2, q[mj + 1], mt);
      } else {
        mid = q[mj] + (q[mj + 1] - q[mj]) * mt;
      }
    }
    Point tip = q[k - 1];
    if (settings_.arrows) q[k - 1] = tip - d1 * (sizes_.al * 0.8);
    if (curved) {
      for (size_t i = 0; i + 1 < k; ++i) {
        Point c1, c2;
        piece(i, c1, c2);
        extent.add_curve(q[i], c1, c2, q[i + 1], sizes_.lw / 2);
      }
    } else {
      for (const Point& point : q) extent.add(point, sizes_.lw / 2);
    }
    if (settings_.arrows) arrowhead(tip, d1, extent);
    label(text, mid, false, extent);
  }

  const Settings& settings_;
  const Graph& graph_;
  const TidyLayout& layout_;
  const TidyPage& page_;
  Sizes sizes_;
  std::vector<Point> named_;
  /// Per named vertex, the first line that draws its node (the largest int32_t for none).
  std::vector<int32_t> drawn_at_;
  /// The line of the edge being measured.
  int32_t line_number_ = 0;
  /// How far an edge's drawing can reach beyond the places of its points, without a label
  /// and without curves.
  double edge_reach_ = 0;
  PairCounter pairs_;
  // Scratch of one edge at a time.
  std::vector<Point> points_, outline_points_, tangents_;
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

void hold_output(Settings& settings, HeldOutput& held) {
  held.stream = settings.output;
  FILE* memory = open_memstream(&held.data, &held.size);
  if (memory == nullptr) return;  // nothing held: the header keeps the page box
  held.held = true;
  settings.output = memory;
}

void release_output(Settings& settings, HeldOutput& held) {
  if (!held.held) return;
  std::fclose(settings.output);
  if (held.size > 0) std::fwrite(held.data, 1, held.size, held.stream);
  std::free(held.data);
  held.data = nullptr;
  held.size = 0;
  held.held = false;
  settings.output = held.stream;
}

void compute_tidy_page(const Settings& settings, const Graph& graph, const BoundingBox& box,
                       const TidyLayout& layout, TidyPage& page) {
  page = TidyPage{};
  frame(settings, layout, page);
  const TidyGraph& g = layout.graph;
  if (!(settings.box_spec || settings.postscript)) {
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
  for (int round = 0; round < 4; ++round) {
    Drawing drawing(settings, graph, layout, page);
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
  // first move is measured where the written digits may be coarse; the second, near
  // the box, puts it right.
  const double corner_x = box.Xll + (double(box.Xur) - box.Xll) * m;
  const double corner_y = box.Yll + (double(box.Yur) - box.Yll) * m;
  for (int move = 0; move < 2; ++move) {
    Extent e = Drawing(settings, graph, layout, page).measure();
    if (e.empty()) {
      if (move == 0) page.m13 += corner_x, page.m23 += corner_y;
      page.label_size = written_size(kLargestLabelSize);
      break;
    }
    page.m13 += corner_x - e.x_min;
    page.m23 += corner_y - e.y_min;
  }
  Extent final_extent = Drawing(settings, graph, layout, page).measure();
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
void write_held(Settings& settings, HeldOutput& held, const TidyPage& page) {
  std::fclose(settings.output);
  settings.output = held.stream;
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
    if (page.x_min <= page.x_max)
      x0 = page.x_min, y0 = page.y_min, x1 = page.x_max, y1 = page.y_max;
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

void write_tidy_output(Settings& settings, const Graph& graph, const TidyLayout& layout,
                       const TidyPage& page, HeldOutput& held) {
  if (held.held) write_held(settings, held, page);
  const TidyGraph& g = layout.graph;
  Drawing drawing(settings, graph, layout, page);
  drawing.place_named();
  std::string out;
  auto flush = [&] {
    std::fwrite(out.data(), 1, out.size(), settings.output);
    out.clear();
  };
  if (settings.postscript) {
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
  for (int32_t number = 1; number <= graph.line_count(); ++number) {
    const InputLine* line = graph.line(number);
    out.append(line->text, line->length);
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
  if (settings.postscript && settings.emit_showpage) out += "showpage\n";
  flush();
  close_output(settings);
}

}  // namespace corvinal
