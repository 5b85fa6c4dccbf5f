#include "layout/tidy/build.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "layout/tidy/large_array.h"

namespace corvinal::tidy {

namespace {

/// Extra room beside a node for the loop the prolog draws at its right, in em.
constexpr double kLoopRoom = 1.9;
/// Edge labels are drawn at this part of the label size.
constexpr double kEdgeLabelSize = 0.85;
/// Lines ahead of the one at hand whose edge's records the loops over edge lines ask for.
constexpr int32_t kFetchAhead = 8;
/// Rows from this length on are sorted by the bytes of their keys.
constexpr size_t kRadixRow = 256;

/// Bytes that the phases of the layout hold at once, at the least, per vertex and edge of the
/// layered graph.
constexpr size_t kBytesPerElement = 24;

/// Fails with std::bad_alloc at once when the system will not give the layout the memory a
/// layered graph of `elements` vertices and edges needs, rather than after filling it: the
/// arrays are reserved one by one, each of which may be granted on its own.  The block is
/// asked for and given back untouched.
void ensure_room(size_t elements) {
  if (elements > std::numeric_limits<size_t>::max() / kBytesPerElement) throw std::bad_alloc();
  const size_t bytes = elements * kBytesPerElement;
  if (bytes < (size_t{256} << 20)) return;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  munmap(block, bytes);
}

/// Asks for large pages for a vector's room: the arrays of a large graph are filled once,
/// and with small pages most of that time would go to page faults.
template <class Vector>
void advise_large_pages(const Vector& vector) {
  tidy::advise_large_pages(vector.data(), vector.capacity() * sizeof(*vector.data()));
}

/// The bits of x as an unsigned number in the order of x (both zeros alike).
uint64_t order_bits(double x) {
  const auto bits = std::bit_cast<uint64_t>(x + 0.0);
  return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
}

struct Builder {
  const Graph& graph;
  bool across;
  TidyGraph out;
  /// Whether the inner parts of long edges are segments.
  bool segments = false;
  /// The default placement's x of every vertex, the key of the start order.
  std::vector<double> start_x;
  /// Whether the edge lines make route points, or name their ends the other way round from
  /// their edges: only then does the walk over the edges number the nodes in another order
  /// than a walk over their ends.
  bool ends_out_of_order = false;

  int32_t vertex_of(const Node* node) {
    auto serial = static_cast<size_t>(node->serial);
    int32_t& vertex = out.vertex_of_serial[serial];
    if (vertex < 0) {
      vertex = out.layered.size();
      out.named.push_back(node);
      out.outlines.push_back(Outline{});
      out.loop_room.push_back(0);
      out.layered.level.push_back(level_of(node));
      out.layered.half_width.push_back(0);
      out.layered.is_dummy.push_back(0);
      start_x.push_back(node->x);
    }
    return vertex;
  }

  int32_t add_dummy(int32_t level, double x) {
    int32_t vertex = out.layered.size();
    out.layered.level.push_back(level);
    out.layered.half_width.push_back(0);
    out.layered.is_dummy.push_back(1);
    start_x.push_back(x);
    return vertex;
  }

  /// The path of one edge line, first-named end first.
  void add_edge(int32_t number) {
    const InputLine* line = graph.line(number);
    const Edge* edge = graph.edge_of(*line);
    const Node* first = edge->reversed ? graph.to(edge) : graph.from(edge);
    const Node* second = edge->reversed ? graph.from(edge) : graph.to(edge);
    int32_t a = vertex_of(first);
    int32_t b = vertex_of(second);
    std::vector<int32_t>& path = out.path_vertices;
    Span& span = out.path_of[static_cast<size_t>(edge->serial)];
    span.start = static_cast<uint32_t>(path.size());
    if (a == b) {
      // The loop's label stands beside it.
      double room = kLoopRoom;
      NodeText label = parse_edge_text(graph.line_text(number));
      double width = 0;
      for (const std::string& l : label.lines) width = std::max(width, helvetica_width(l));
      if (width > 0) room += (width + 0.85) * kEdgeLabelSize;
      double& kept = out.loop_room[static_cast<size_t>(a)];
      kept = std::max(kept, room);
      path.push_back(a);
      span.count = 1;
      return;
    }
    auto& level = out.layered.level;
    int32_t la = level[static_cast<size_t>(a)];
    int32_t lb = level[static_cast<size_t>(b)];
    if (la == lb) {
      out.layered.flat_edges.emplace_back(a, b);
      path.push_back(a);
      path.push_back(b);
      span.count = 2;
      return;
    }
    // Walk from the upper end down, one vertex on every level crossed (with segments, one
    // on the first and one on the last).
    bool downward = la < lb;
    int32_t upper = downward ? a : b;
    int32_t lower = downward ? b : a;
    int32_t top = std::min(la, lb);
    int32_t bottom = std::max(la, lb);
    double x_top = start_x[static_cast<size_t>(upper)];
    double x_bottom = start_x[static_cast<size_t>(lower)];
    path.push_back(upper);
    int32_t previous = upper;
    if (segments && bottom - top >= 2) {
      const double middle = (x_top + x_bottom) / 2;
      const int32_t first = add_dummy(top + 1, middle);
      out.layered.edges.emplace_back(upper, first);
      path.push_back(first);
      previous = first;
      if (bottom - top >= 3) {
        const int32_t last = add_dummy(bottom - 1, middle);
        out.layered.segments.emplace_back(first, last);
        path.push_back(last);
        previous = last;
      }
    } else {
      for (int32_t l = top + 1; l < bottom; ++l) {
        double t = double(l - top) / double(bottom - top);
        int32_t dummy = add_dummy(l, x_top + (x_bottom - x_top) * t);
        out.layered.edges.emplace_back(previous, dummy);
        path.push_back(dummy);
        previous = dummy;
      }
    }
    out.layered.edges.emplace_back(previous, lower);
    path.push_back(lower);
    span.count = static_cast<uint32_t>(path.size()) - span.start;
    if (!downward) std::reverse(path.begin() + span.start, path.end());
  }

  int32_t level_of(const Node* node) const { return std::clamp(node->y, 0, graph.max_level); }

  /// The edge of line `number`, or none when there is no such line or it is not an edge line.
  const Edge* edge_on(int32_t number) const {
    if (number > graph.line_count()) return nullptr;
    const InputLine* line = graph.line(number);
    return line->kind == InputLine::Kind::edge ? graph.edge_of(*line) : nullptr;
  }

  /// Asks the cache for the node records of the ends of the edge on line `number`: the loops
  /// over edge lines read them at random, a few lines later.
  void fetch_ends(int32_t number) const {
    if (const Edge* edge = edge_on(number)) {
      __builtin_prefetch(graph.from(edge));
      __builtin_prefetch(graph.to(edge));
    }
  }

  /// Asks the cache for the vertex numbers of the ends of the edge on line `number`, whose
  /// node records were asked for earlier.
  void fetch_vertices(int32_t number) const {
    if (const Edge* edge = edge_on(number)) {
      __builtin_prefetch(&out.vertex_of_serial[static_cast<size_t>(graph.from(edge)->serial)]);
      __builtin_prefetch(&out.vertex_of_serial[static_cast<size_t>(graph.to(edge)->serial)]);
    }
  }

  /// Asks the cache for the levels of the ends of the edge on line `number`, whose vertex
  /// numbers were asked for earlier.
  void fetch_levels(int32_t number) const {
    if (const Edge* edge = edge_on(number)) {
      const auto& vertex = out.vertex_of_serial;
      const auto& level = out.layered.level;
      __builtin_prefetch(
          &level[static_cast<size_t>(vertex[static_cast<size_t>(graph.from(edge)->serial)])]);
      __builtin_prefetch(
          &level[static_cast<size_t>(vertex[static_cast<size_t>(graph.to(edge)->serial)])]);
    }
  }

  /// The nodes that get a vertex: those of node lines and the ends of edge lines.
  size_t vertices_on_lines() const {
    std::vector<uint8_t> seen(static_cast<size_t>(graph.nodes.made()) + 1, 0);
    size_t count = 0;
    auto see = [&](const Node* node) {
      uint8_t& s = seen[static_cast<size_t>(node->serial)];
      count += s == 0 ? 1 : 0;
      s = 1;
    };
    for (int32_t number = 1; number <= graph.line_count(); ++number) {
      const InputLine* line = graph.line(number);
      if (line->kind == InputLine::Kind::node) {
        see(graph.node_of(*line));
      } else if (line->kind == InputLine::Kind::edge) {
        see(graph.from(graph.edge_of(*line)));
        see(graph.to(graph.edge_of(*line)));
      }
    }
    return count;
  }

  /// Sizes every array once, from the levels of the edges' ends: a long edge has a route
  /// point on every level between them.
  void reserve() {
    size_t dummies = 0, edges = 0, flat = 0, path = 0;
    // With segments: the vertices, edges, segments and path places of the long edges.
    size_t short_dummies = 0, short_edges = 0, segment_count = 0, short_path = 0;
    for (int32_t number = 1; number <= graph.line_count(); ++number) {
      fetch_ends(number + kFetchAhead);
      const InputLine* line = graph.line(number);
      if (line->kind != InputLine::Kind::edge) continue;
      const Edge* edge = graph.edge_of(*line);
      ends_out_of_order |= edge->reversed;
      if (graph.from(edge) == graph.to(edge)) {
        path += 1;
        short_path += 1;
        continue;
      }
      const int32_t la = level_of(graph.from(edge)), lb = level_of(graph.to(edge));
      const auto span = static_cast<size_t>(la < lb ? lb - la : la - lb);
      if (span == 0) {
        ++flat;
        path += 2;
        short_path += 2;
      } else {
        dummies += span - 1;
        edges += span;
        path += span + 1;
        const size_t inner = std::min<size_t>(span - 1, 2);
        short_dummies += inner;
        short_edges += span == 1 ? 1 : 2;
        segment_count += span >= 3 ? 1 : 0;
        short_path += inner + 2;
      }
    }
    const size_t named = static_cast<size_t>(graph.nodes.made());
    {
      // The nodes made bound those on lines from above: most graphs are decided without
      // counting these.
      const auto limit = static_cast<size_t>(kSegmentSize);
      if (dummies + edges > limit && dummies > named) {
        segments = true;
      } else if (named + dummies + edges > limit && dummies > 0) {
        const size_t vertices = vertices_on_lines();
        segments = vertices + dummies + edges > limit && dummies > vertices;
      }
    }
    if (segments) {
      dummies = short_dummies;
      edges = short_edges;
      path = short_path;
      out.layered.segments.reserve(segment_count);
    } else {
      segment_count = 0;
    }
    ends_out_of_order |= dummies > 0;
    ensure_room(named + dummies + edges + segment_count);
    out.named.reserve(named);
    out.outlines.reserve(named);
    out.loop_room.reserve(named);
    const size_t vertices = named + dummies;
    out.layered.level.reserve(vertices);
    out.layered.half_width.reserve(vertices);
    out.layered.is_dummy.reserve(vertices);
    start_x.reserve(vertices);
    out.layered.edges.reserve(edges);
    out.layered.flat_edges.reserve(flat);
    out.path_vertices.reserve(path);
    advise_large_pages(out.named);
    advise_large_pages(out.outlines);
    advise_large_pages(out.loop_room);
    advise_large_pages(out.layered.level);
    advise_large_pages(out.layered.half_width);
    advise_large_pages(start_x);
    advise_large_pages(out.layered.edges);
    advise_large_pages(out.path_vertices);
  }

  void build() {
    out.vertex_of_serial.assign(static_cast<size_t>(graph.nodes.made()) + 1, -1);
    out.path_of.resize(static_cast<size_t>(graph.edges.made()) + 1);
    out.layered.level_count = graph.max_level + 1;
    reserve();
    // Nodes first, in line order, so that the numbering follows the input.
    std::string default_shape = "box";
    LineTextCursor texts(graph.texts);
    for (int32_t number = 1; number <= graph.line_count(); ++number) {
      const InputLine* line = graph.line(number);
      std::string_view text = texts.next(*line);
      if (line->kind == InputLine::Kind::node) {
        int32_t v = vertex_of(graph.node_of(*line));
        out.outlines[static_cast<size_t>(v)] = node_outline_of(text, default_shape);
      } else if (line->kind != InputLine::Kind::edge) {
        std::string shape = nodeshape_setting(text);
        if (!shape.empty()) default_shape = shape;
      }
    }
    // Every named vertex before the first route point: named vertices are 0 .. named - 1.
    for (int32_t number = 1; ends_out_of_order && number <= graph.line_count(); ++number) {
      fetch_ends(number + 2 * kFetchAhead);
      fetch_vertices(number + kFetchAhead);
      const InputLine* line = graph.line(number);
      if (line->kind == InputLine::Kind::edge) {
        vertex_of(graph.from(graph.edge_of(*line)));
        vertex_of(graph.to(graph.edge_of(*line)));
      }
    }
    for (int32_t number = 1; number <= graph.line_count(); ++number) {
      fetch_ends(number + 3 * kFetchAhead);
      fetch_vertices(number + 2 * kFetchAhead);
      fetch_levels(number + kFetchAhead);
      const InputLine* line = graph.line(number);
      if (line->kind == InputLine::Kind::edge) add_edge(number);
    }
    for (size_t v = 0; v < out.named.size(); ++v) {
      const Outline& outline = out.outlines[v];
      double room = across ? outline.hb : outline.ha;
      if (!across) room += out.loop_room[v];
      out.layered.half_width[v] = room + kOutlinePad;
    }
    out.named_count = out.named.size();
    if (segments)
      out.start_x = std::move(start_x);
    else
      make_start_order();
  }

  void make_start_order() {
    out.start.assign(static_cast<size_t>(out.layered.level_count), {});
    {
      std::vector<int32_t> width(static_cast<size_t>(out.layered.level_count), 0);
      for (int32_t level : out.layered.level) ++width[static_cast<size_t>(level)];
      for (size_t l = 0; l < width.size(); ++l) out.start[l].reserve(static_cast<size_t>(width[l]));
    }
    for (int32_t v = 0; v < out.layered.size(); ++v)
      out.start[static_cast<size_t>(out.layered.level[static_cast<size_t>(v)])].push_back(v);
    // By x, and by vertex number where x ties: the rows list their vertices by number, so
    // this is the stable order by x.  Long rows, as the route points of many long edges
    // make them, are sorted by the bits of x, a byte at a time from the lowest (each pass
    // stable); short ones by comparison.
    std::vector<std::pair<uint64_t, int32_t>> keyed, other;
    for (auto& row : out.start) {
      keyed.clear();
      for (int32_t v : row) keyed.emplace_back(order_bits(start_x[static_cast<size_t>(v)]), v);
      if (std::is_sorted(keyed.begin(), keyed.end())) {
        continue;  // the row is in order already (keyed lists it as it stands)
      } else if (keyed.size() < kRadixRow) {
        std::sort(keyed.begin(), keyed.end());
      } else {
        other.resize(keyed.size());
        for (int shift = 0; shift < 64; shift += 8) {
          std::array<uint32_t, 257> bucket{};
          for (const auto& k : keyed) ++bucket[((k.first >> shift) & 0xff) + 1];
          if (bucket[((keyed[0].first >> shift) & 0xff) + 1] == keyed.size()) continue;
          for (size_t b = 1; b < bucket.size(); ++b) bucket[b] += bucket[b - 1];
          for (const auto& k : keyed) other[bucket[(k.first >> shift) & 0xff]++] = k;
          keyed.swap(other);
        }
      }
      for (size_t i = 0; i < row.size(); ++i) row[i] = keyed[i].second;
    }
  }
};

}  // namespace

TidyGraph build_layered_graph(const Graph& graph, bool across) {
  Builder builder{graph, across, {}, false, {}};
  builder.build();
  return std::move(builder.out);
}

}  // namespace corvinal::tidy
