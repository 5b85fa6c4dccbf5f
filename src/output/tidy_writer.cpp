#include "output/tidy_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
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
  void add_curve(Point a, Point b, Point c, Point d, double r) {
    constexpr int kSteps = 24;
    for (int i = 0; i <= kSteps; ++i) add(bezier(a, b, c, d, double(i) / kSteps), r);
  }
  bool empty() const { return x_min > x_max; }
};

/// The value that "%.4g" writes for a page coordinate, and so the one the prolog reads.
/// Its at most four digits make an exact integer; one multiplication or division by an
/// exact power of ten then rounds as reading the text does.
double printed(double value) {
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

/// The prolog's text of a place, "x,y", as it keys pairs of places and orders their
/// bows.  (A coordinate of 10^4 points or more, written in exponent form, reads back in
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
    case Shape::ellipse: return 1 / std::sqrt((ox / oa) * (ox / oa) + (oy / ob) * (oy / ob));
    case Shape::diamond: return 1 / (std::fabs(ox) / oa + std::fabs(oy) / ob);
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
    default: return oa;
  }
}

/// Where every vertex and bend lies on the page, and what the prolog draws from the
/// lines: it mirrors the prolog's procedures to measure the drawing.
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

  Extent measure() {
    Extent extent;
    if (named_.size() != layout_.graph.named.size()) place_named();
    const TidyGraph& g = layout_.graph;
    drawn_.assign(g.named.size(), 0);
    pairs_.clear();
    for (int32_t number = 1; number <= graph_.line_count(); ++number) {
      const InputLine* line = graph_.line(number);
      if (line->kind == InputLine::Kind::node) {
        int32_t v = g.vertex_of_serial[static_cast<size_t>(line->item)];
        drawn_[static_cast<size_t>(v)] = 1;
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
      } else if (line->kind == InputLine::Kind::edge) {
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
    if (static_cast<size_t>(v) < drawn_.size() && drawn_[static_cast<size_t>(v)])
      return outline_of(v);
    return {Shape::dot, sizes_.dotr, sizes_.dotr};
  }

  void arrowhead(Point tip, Point u, Extent& extent) const {
    extent.add(tip);
    extent.add({tip.x - u.x * sizes_.al - u.y * sizes_.aw, tip.y - u.y * sizes_.al + u.x * sizes_.aw});
    extent.add({tip.x - u.x * sizes_.al + u.y * sizes_.aw, tip.y - u.y * sizes_.al - u.x * sizes_.aw});
  }

  void label(const tidy::NodeText& text, Point at, bool shift, Extent& extent) const {
    if (!text.has_label) return;
    double es = sizes_.fs * 0.85;
    double width = 0;
    for (const std::string& l : text.lines) width = std::max(width, tidy::helvetica_width(l));
    double lwid = width * es;
    if (lwid > sizes_.maxw) {
      es = es * sizes_.maxw / lwid;
      lwid = sizes_.maxw;
    }
    if (lwid <= 0) return;
    if (shift) at.x += lwid / 2 + es * 0.6;
    double lht = static_cast<double>(text.lines.size()) * es * 1.2;
    extent.add({at.x - lwid / 2 - es * 0.25, at.y - lht / 2 - es * 0.1});
    extent.add({at.x + lwid / 2 + es * 0.25, at.y + lht / 2 + es * 0.1});
  }

  void measure_edge(const InputLine* line, Extent& extent) {
    auto serial = static_cast<size_t>(line->item);
    std::span<const tidy::RoutePoint> route = layout_.route(serial);
    std::span<const int32_t> path = layout_.graph.path(serial);
    if (route.empty()) return;
    // The points as the prolog keeps them: repeated ones dropped.  Only the ends are
    // looked up as nodes.
    std::vector<Point> p;
    for (const tidy::RoutePoint& r : route) {
      Point q = place(r);
      if (!p.empty() && q.x == p.back().x && q.y == p.back().y) continue;
      p.push_back(q);
    }
    std::vector<int32_t> at(p.size(), -1);
    at.front() = path.front();
    at.back() = path.back();
    tidy::NodeText text = tidy::parse_edge_text(std::string_view(line->text, line->length));
    if (p.size() == 1) {
      // A self-loop: the node's place twice.
      self_loop(p[0], at[0], text, extent);
      return;
    }
    if (p.size() == 2) {
      std::string a = place_text(p[0]);
      std::string b = place_text(p[1]);
      std::string key = a < b ? a + "," + b : b + "," + a;
      int repeats = pairs_[key]++;
      if (repeats > 0) {
        bowed(p, at, a < b, repeats, text, extent);
        return;
      }
    }
    straight(p, at, text, extent);
  }

  void self_loop(Point c, int32_t v, const tidy::NodeText& text, Extent& extent) const {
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

  void bowed(const std::vector<Point>& p, const std::vector<int32_t>& at, bool ordered,
             int repeats, const tidy::NodeText& text, Extent& extent) const {
    Point c0 = p[0], c3 = p[1];
    double side = ordered ? 1 : -1;
    Point u0 = unit((c3 - c0) * side);
    double bow = ((repeats + 1) / 2) * sizes_.fs * 1.6 * (repeats % 2 == 1 ? 1 : -1) * 4 / 3;
    Point c1{c0.x + (c3.x - c0.x) / 3 - u0.y * bow, c0.y + (c3.y - c0.y) / 3 + u0.x * bow};
    Point c2{c0.x + 2 * (c3.x - c0.x) / 3 - u0.y * bow, c0.y + 2 * (c3.y - c0.y) / 3 + u0.x * bow};
    Point d0 = unit(c1 - c0);
    Point d1 = unit(c3 - c2);
    Point s = c0 + d0 * outline_distance(lookup(at[0]), d0);
    Point e = c3 - d1 * outline_distance(lookup(at[1]), d1);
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

  void straight(const std::vector<Point>& p, const std::vector<int32_t>& at,
                const tidy::NodeText& text, Extent& extent) const {
    const size_t k = p.size();
    const bool curved = settings_.curves;
    Point d0 = curved && k == 2 ? blend(p[1] - p[0]) : unit(p[1] - p[0]);
    Point d1 = curved && k == 2 ? blend(p[k - 1] - p[k - 2]) : unit(p[k - 1] - p[k - 2]);
    std::vector<Point> q = p;
    q[0] = p[0] + d0 * outline_distance(lookup(at[0]), d0);
    q[k - 1] = p[k - 1] - d1 * outline_distance(lookup(at[k - 1]), d1);
    if (k == 2) {
      Point a = q[1] - q[0];
      Point b = p[1] - p[0];
      if (a.x * b.x + a.y * b.y <= 0) return;  // the outlines overlap: no line
    }
    std::vector<Point> t;
    if (curved) {
      t.resize(k);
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
      for (size_t i = 0; i + 1 < k; ++i) total += std::hypot(q[i + 1].x - q[i].x, q[i + 1].y - q[i].y);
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
  std::vector<uint8_t> drawn_;
  std::unordered_map<std::string, int> pairs_;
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
                       Output& output) {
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
      for (const tidy::RoutePoint& r : layout.route(static_cast<size_t>(line->item))) {
        Point p = drawing.place(r);
        put_value(out, p.x);
        put_value(out, p.y);
      }
      out += settings.edge_keyword;
      out += '\n';
    }
    if (out.size() >= (1 << 16)) flush();
  }
  if (postscript && settings.emit_showpage) out += "showpage\n";
  flush();
  output.close();
}

}  // namespace corvinal
