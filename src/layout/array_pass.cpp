#include "layout/array_pass.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "layout/horizontal.h"
#include "layout/route.h"

namespace corvinal {
namespace {

/// Neighbours of every node by node number (serial - 1), each node's in list order.
struct Adjacency {
  /// Neighbours of node v are ends[start[v]] up to ends[start[v + 1]].
  std::vector<int32_t> start;
  std::vector<int32_t> ends;
  /// Out-neighbours only: the serial of the edge to each neighbour, beside `ends`.
  std::vector<int32_t> edges;

  int32_t degree(int32_t v) const { return start[v + 1] - start[v]; }
  const int32_t* begin(int32_t v) const { return ends.data() + start[v]; }
  const int32_t* end(int32_t v) const { return ends.data() + start[v + 1]; }
};

/// Rows as lists of node numbers, each pushed at the head of its row as on the records.
class Rows {
 public:
  static constexpr int32_t kNone = -1;

  Rows(int32_t levels, int32_t nodes)
      : head_(static_cast<size_t>(levels), kNone),
        next_(static_cast<size_t>(nodes), kNone),
        prev_(static_cast<size_t>(nodes), kNone) {}

  int32_t head(int32_t level) const { return head_[static_cast<size_t>(level)]; }
  int32_t next(int32_t v) const { return next_[static_cast<size_t>(v)]; }

  void push_front(int32_t level, int32_t v) {
    int32_t old = head_[static_cast<size_t>(level)];
    next_[static_cast<size_t>(v)] = old;
    prev_[static_cast<size_t>(v)] = kNone;
    if (old != kNone) prev_[static_cast<size_t>(old)] = v;
    head_[static_cast<size_t>(level)] = v;
  }

  /// Takes v off row `level`, where it stands, and pushes it at the head of row `to`.
  void move(int32_t v, int32_t level, int32_t to) {
    int32_t before = prev_[static_cast<size_t>(v)];
    int32_t after = next_[static_cast<size_t>(v)];
    if (before != kNone) next_[static_cast<size_t>(before)] = after;
    else head_[static_cast<size_t>(level)] = after;
    if (after != kNone) prev_[static_cast<size_t>(after)] = before;
    push_front(to, v);
  }

 private:
  std::vector<int32_t> head_;
  std::vector<int32_t> next_;
  std::vector<int32_t> prev_;
};

class ArrayPass {
 public:
  ArrayPass(const Settings& settings, Graph& graph, Node** startlist)
      : settings_(settings), graph_(graph), startlist_(startlist), count_(graph.nodes.made()) {}

  bool place(int32_t leftbound) {
    if (!gather_edges() || !compute_levels()) return false;
    renumber_by_level();
    if (!walk_tight_edges()) return false;
    // Every edge runs from a level to a deeper one: the reversal step has nothing to do.
    sink_nodes();
    lift_nodes();
    write_rows();
    if (!settings_.route_edges) {
      RowLayout layout = lay_out();
      horizontal_place(graph_, layout, leftbound);
      return true;
    }
    // Route nodes shared by several edges, and the traces of each one made, are left to
    // the records.
    if (!settings_.merge_origins && !tracing(4)) {
      if (std::optional<RoutedRows> routed = lay_out_with_routes()) {
        horizontal_place(graph_, routed->layout, leftbound);
        store_route_points(std::move(*routed));
        return true;
      }
    }
    graph_.link_lists();
    Insert_route_nodes(settings_, graph_);
    horizontal_place(graph_, leftbound);
    return true;
  }

 private:
  /// The record of node number v.
  Node* node(int32_t v) const { return graph_.nodes.record(serial_[static_cast<size_t>(v)]); }

  /// The linked edges into out- and in-lists of node numbers, newest edge first, as
  /// linking at the list heads left them.  False when the reader's list of them does not
  /// agree with every node's count of in-edges, as for a graph not made by the reader.
  bool gather_edges() {
    const std::vector<LinkedEdge>& ends = graph_.linked_ends;
    out_.start.assign(static_cast<size_t>(count_) + 1, 0);
    in_.start.assign(static_cast<size_t>(count_) + 1, 0);
    for (const LinkedEdge& linked : ends) {
      ++out_.start[static_cast<size_t>(linked.from)];
      ++in_.start[static_cast<size_t>(linked.to)];
    }
    // Serials count from 1: start[v + 1] holds the degree of node number v.
    for (int32_t v = 0; v < count_; ++v) {
      if (in_.start[static_cast<size_t>(v) + 1] != graph_.nodes.record(v + 1)->incount) {
        return false;
      }
    }
    for (int32_t v = 0; v < count_; ++v) {
      out_.start[static_cast<size_t>(v) + 1] += out_.start[static_cast<size_t>(v)];
      in_.start[static_cast<size_t>(v) + 1] += in_.start[static_cast<size_t>(v)];
    }
    // start[v + 1] now ends node v's neighbours.  Taking the edges oldest first, each is
    // put just before the neighbours placed so far, which leaves the newest first and
    // start[v + 1] at the beginning of v's neighbours: one place off, put right after.
    out_.ends.resize(ends.size());
    in_.ends.resize(ends.size());
    // Route nodes need to know which edge they lie on.
    if (settings_.route_edges) out_.edges.resize(ends.size());
    for (const LinkedEdge& linked : ends) {
      auto out = static_cast<size_t>(--out_.start[static_cast<size_t>(linked.from)]);
      out_.ends[out] = linked.to - 1;
      if (!out_.edges.empty()) out_.edges[out] = linked.edge;
      in_.ends[static_cast<size_t>(--in_.start[static_cast<size_t>(linked.to)])] = linked.from - 1;
    }
    for (Adjacency* adjacency : {&out_, &in_}) {
      std::vector<int32_t>& start = adjacency->start;
      std::copy(start.begin() + 1, start.end(), start.begin());
      start.back() = static_cast<int32_t>(ends.size());
    }
    std::vector<LinkedEdge>().swap(graph_.linked_ends);
    return true;
  }

  /// Longest-path levels from the nodes without in-edges; false on a cycle.
  bool compute_levels() {
    // A node's level and its count of in-edges not yet passed, side by side: the pass
    // reaches both at once.
    struct Progress {
      int32_t level;
      int32_t pending;
    };
    std::vector<Progress> progress(static_cast<size_t>(count_));
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(count_));
    for (int32_t v = 0; v < count_; ++v) {
      progress[static_cast<size_t>(v)] = {0, in_.degree(v)};
      if (in_.degree(v) == 0) order.push_back(v);
    }
    for (size_t next = 0; next < order.size(); ++next) {
      int32_t v = order[next];
      int32_t below = progress[static_cast<size_t>(v)].level + 1;
      for (const int32_t* to = out_.begin(v); to != out_.end(v); ++to) {
        Progress& reached = progress[static_cast<size_t>(*to)];
        if (reached.level < below) reached.level = below;
        if (--reached.pending == 0) order.push_back(*to);
      }
    }
    if (order.size() != static_cast<size_t>(count_)) return false;
    level_.resize(static_cast<size_t>(count_));
    max_level_ = 0;
    for (int32_t v = 0; v < count_; ++v) {
      level_[static_cast<size_t>(v)] = progress[static_cast<size_t>(v)].level;
      max_level_ = std::max(max_level_, level_[static_cast<size_t>(v)]);
    }
    return true;
  }

  /// Numbers the nodes level by level, and in creation order within a level, so that the
  /// ends of an edge, a level or a few apart, lie close together in every array.  Until
  /// then a node's number is its serial - 1.
  void renumber_by_level() {
    std::vector<int32_t> next(static_cast<size_t>(max_level_) + 2, 0);
    for (int32_t level : level_) ++next[static_cast<size_t>(level) + 1];
    for (size_t level = 1; level < next.size(); ++level) next[level] += next[level - 1];
    number_.resize(static_cast<size_t>(count_));
    serial_.resize(static_cast<size_t>(count_));
    std::vector<int32_t> level_of(static_cast<size_t>(count_));
    for (int32_t u = 0; u < count_; ++u) {
      int32_t level = level_[static_cast<size_t>(u)];
      int32_t v = next[static_cast<size_t>(level)]++;
      number_[static_cast<size_t>(u)] = v;
      serial_[static_cast<size_t>(v)] = u + 1;
      level_of[static_cast<size_t>(v)] = level;
    }
    level_.swap(level_of);
    auto renumber = [&](Adjacency& adjacency) {
      Adjacency renumbered;
      renumbered.start.resize(static_cast<size_t>(count_) + 1);
      renumbered.start[0] = 0;
      renumbered.ends.resize(adjacency.ends.size());
      renumbered.edges.resize(adjacency.edges.size());
      for (int32_t v = 0; v < count_; ++v) {
        int32_t u = serial_[static_cast<size_t>(v)] - 1;
        int32_t* out = renumbered.ends.data() + renumbered.start[static_cast<size_t>(v)];
        if (!adjacency.edges.empty()) {
          std::copy(adjacency.edges.begin() + adjacency.start[static_cast<size_t>(u)],
                    adjacency.edges.begin() + adjacency.start[static_cast<size_t>(u) + 1],
                    renumbered.edges.begin() + renumbered.start[static_cast<size_t>(v)]);
        }
        for (const int32_t* end = adjacency.begin(u); end != adjacency.end(u); ++end) {
          *out++ = number_[static_cast<size_t>(*end)];
        }
        renumbered.start[static_cast<size_t>(v) + 1] =
            static_cast<int32_t>(out - renumbered.ends.data());
      }
      adjacency = std::move(renumbered);
    };
    renumber(out_);
    renumber(in_);
  }

  /// Visits the nodes depth first from the start list along edges one level long, each
  /// node once, pushing each at the head of its row; false should a node stay unvisited.
  bool walk_tight_edges() {
    rows_.emplace(max_level_ + 1, count_);
    std::vector<bool> placed(static_cast<size_t>(count_), false);
    std::vector<std::pair<int32_t, int32_t>> stack;
    int32_t visited = 0;
    auto place = [&](int32_t v) {
      placed[static_cast<size_t>(v)] = true;
      ++visited;
      rows_->push_front(level_[static_cast<size_t>(v)], v);
      stack.emplace_back(v, out_.start[static_cast<size_t>(v)]);
    };
    for (const Node* start = *startlist_; start != nullptr; start = start->next) {
      int32_t s = number_[static_cast<size_t>(start->serial) - 1];
      if (placed[static_cast<size_t>(s)]) continue;
      place(s);
      while (!stack.empty()) {
        auto& [v, next] = stack.back();
        if (next == out_.start[static_cast<size_t>(v) + 1]) {
          stack.pop_back();
          continue;
        }
        int32_t to = out_.ends[static_cast<size_t>(next++)];
        if (!placed[static_cast<size_t>(to)] &&
            level_[static_cast<size_t>(to)] == level_[static_cast<size_t>(v)] + 1) {
          place(to);
        }
      }
    }
    return visited == count_;
  }

  /// Moves nodes down to just above their nearest successor, the deepest rows first.
  void sink_nodes() {
    for (int32_t level = max_level_ - 1; level >= 0; --level) {
      int32_t next = Rows::kNone;
      for (int32_t v = rows_->head(level); v != Rows::kNone; v = next) {
        next = rows_->next(v);
        if (out_.degree(v) == 0) continue;
        int32_t nearest = max_level_;
        for (const int32_t* to = out_.begin(v); to != out_.end(v); ++to) {
          nearest = std::min(nearest, level_[static_cast<size_t>(*to)]);
        }
        if (nearest - 1 > level) {
          level_[static_cast<size_t>(v)] = nearest - 1;
          rows_->move(v, level, nearest - 1);
        }
      }
    }
  }

  /// Moves nodes with no more out-edges than in-edges up to just below their deepest
  /// predecessor, the highest rows first.
  void lift_nodes() {
    for (int32_t level = 1; level < max_level_; ++level) {
      int32_t next = Rows::kNone;
      for (int32_t v = rows_->head(level); v != Rows::kNone; v = next) {
        next = rows_->next(v);
        if (in_.degree(v) == 0) continue;
        int32_t deepest = 0;
        for (const int32_t* from = in_.begin(v); from != in_.end(v); ++from) {
          deepest = std::max(deepest, level_[static_cast<size_t>(*from)]);
        }
        if (deepest + 1 < level && out_.degree(v) <= in_.degree(v)) {
          level_[static_cast<size_t>(v)] = deepest + 1;
          rows_->move(v, level, deepest + 1);
        }
      }
    }
  }

  /// Leaves the records as the pass on the lists would: every node on its row in row
  /// order, with its level and state 2, and the start list and node_list empty.
  void write_rows() {
    graph_.rows = static_cast<Node**>(graph_.memory.xcalloc(graph_.node_count, sizeof(Node*)));
    graph_.row_count = graph_.node_count;
    graph_.max_level = max_level_;
    for (int32_t level = 0; level <= max_level_; ++level) {
      Node** link = &graph_.rows[level];
      for (int32_t v = rows_->head(level); v != Rows::kNone; v = rows_->next(v)) {
        Node* record = node(v);
        *link = record;
        record->pprev = link;
        link = &record->next;
      }
      *link = nullptr;
    }
    // The records in creation order, which is the order of their memory.
    for (int32_t u = 0; u < count_; ++u) {
      Node* record = graph_.nodes.record(u + 1);
      record->y = level_[static_cast<size_t>(number_[static_cast<size_t>(u)])];
      record->state = 2;
    }
    *startlist_ = nullptr;
    graph_.node_list = nullptr;
  }

  /// The rows and their neighbours in the arrays of horizontal placement.  What the
  /// pass no longer needs is given back on the way, so that the layout takes its room.
  RowLayout lay_out() {
    RowLayout layout;
    std::vector<int32_t> position(static_cast<size_t>(count_));
    int32_t placed = 0;
    for (int32_t level = 0; level <= max_level_; ++level) {
      layout.row_start.push_back(placed);
      for (int32_t v = rows_->head(level); v != Rows::kNone; v = rows_->next(v)) {
        position[static_cast<size_t>(v)] = placed++;
      }
    }
    layout.row_start.push_back(placed);

    // Each node's links go to its place in the position order.
    auto gather_links = [&](Adjacency& adjacency, LargeArray<uint32_t>& start,
                            LargeArray<uint32_t>& links, bool outward) {
      start.assign(static_cast<size_t>(count_) + 1, 0);
      for (int32_t v = 0; v < count_; ++v) {
        start[static_cast<size_t>(position[static_cast<size_t>(v)]) + 1] =
            static_cast<uint32_t>(adjacency.degree(v));
      }
      for (size_t p = 1; p < start.size(); ++p) start[p] += start[p - 1];
      links.resize(adjacency.ends.size());
      for (int32_t v = 0; v < count_; ++v) {
        int32_t y = level_[static_cast<size_t>(v)];
        uint32_t* link = links.data() + start[static_cast<size_t>(position[static_cast<size_t>(v)])];
        for (const int32_t* end = adjacency.begin(v); end != adjacency.end(v); ++end) {
          int32_t span = outward ? level_[static_cast<size_t>(*end)] - y
                                 : y - level_[static_cast<size_t>(*end)];
          *link++ = RowLayout::link(position[static_cast<size_t>(*end)], span);
        }
      }
      adjacency = Adjacency{};
    };
    gather_links(in_, layout.in_start, layout.in_links, false);
    gather_links(out_, layout.out_start, layout.out_links, true);
    std::vector<int32_t>().swap(level_);

    layout.nodes.resize(static_cast<size_t>(count_));
    for (int32_t level = 0; level <= max_level_; ++level) {
      for (int32_t v = rows_->head(level); v != Rows::kNone; v = rows_->next(v)) {
        layout.nodes[static_cast<size_t>(position[static_cast<size_t>(v)])] = node(v);
      }
    }
    rows_.reset();
    // The records are read in creation order, which is the order of their memory.
    layout.x.resize(static_cast<size_t>(count_));
    layout.half_width.resize(static_cast<size_t>(count_));
    for (int32_t u = 0; u < count_; ++u) {
      const Node* record = graph_.nodes.record(u + 1);
      auto p = static_cast<size_t>(position[static_cast<size_t>(number_[static_cast<size_t>(u)])]);
      layout.x[p] = record->x;
      layout.half_width[p] = RowLayout::half_width_of(record);
    }
    return layout;
  }

  /// The layout of a pass with route nodes that have no records: each lies on one edge
  /// and stands in the arrays of the layout alone.
  struct RoutedRows {
    RowLayout layout;
    /// Route nodes at the head of each row, before its named nodes.
    std::vector<int32_t> routes_on_row;
    /// Each named node's position.
    std::vector<int32_t> position;
    /// By position, for a route node: while the routes are made, the edge it lies on (its
    /// place in out_); then its place among the route points.  Unused for a named node.
    LargeArray<uint32_t> slot;
  };

  /// Lays out the rows and their neighbours with a route node on every level that an edge
  /// crosses, as route insertion on the records followed by lay_out_rows would: route
  /// nodes made while a row is handled stand at the head of the next row, the last made
  /// first, and a row's route nodes are handled before its named nodes.  Every link then
  /// spans one level.  Null, with nothing changed, when the positions would not fit the
  /// links.
  std::optional<RoutedRows> lay_out_with_routes() {
    announce_route_insertion();
    RoutedRows routed;
    if (!count_routes_on_rows(routed)) return std::nullopt;
    place_rows(routed);
    number_route_points();
    link_rows(routed);
    rows_.reset();
    out_ = Adjacency{};
    in_ = Adjacency{};
    std::vector<int32_t>().swap(level_);
    return routed;
  }

  /// The level of node number v.
  int32_t level(int32_t v) const { return level_[static_cast<size_t>(v)]; }
  /// The levels that the edge at place k of out_ spans.
  int32_t span(int32_t v, size_t k) const { return level(out_.ends[k]) - level(v); }
  /// The places in out_ of node v's out-edges.
  size_t first_out(int32_t v) const {
    return static_cast<size_t>(out_.start[static_cast<size_t>(v)]);
  }
  size_t end_out(int32_t v) const {
    return static_cast<size_t>(out_.start[static_cast<size_t>(v) + 1]);
  }

  /// One route node on a row for every edge that crosses it; false when the positions
  /// would not fit the links, which hold a position shifted left by one.
  bool count_routes_on_rows(RoutedRows& routed) const {
    std::vector<int32_t>& routes = routed.routes_on_row;
    routes.assign(static_cast<size_t>(max_level_) + 2, 0);
    uint64_t route_count = 0;
    for (int32_t v = 0; v < count_; ++v) {
      for (size_t k = first_out(v); k < end_out(v); ++k) {
        if (span(v, k) < 2) continue;
        ++routes[static_cast<size_t>(level(v)) + 1];
        --routes[static_cast<size_t>(level(out_.ends[k]))];
        route_count += static_cast<uint64_t>(span(v, k) - 1);
      }
    }
    if (route_count + static_cast<uint64_t>(count_) >= (uint64_t{1} << 31)) return false;
    for (size_t y = 1; y < routes.size(); ++y) routes[y] += routes[y - 1];
    return true;
  }

  /// The rows' positions, the named nodes' places and room for every node's links: a
  /// route node has one neighbour on each side.
  void place_rows(RoutedRows& routed) const {
    RowLayout& layout = routed.layout;
    const auto levels = static_cast<size_t>(max_level_) + 1;
    std::vector<int32_t> named_on_row(levels, 0);
    for (int32_t v = 0; v < count_; ++v) ++named_on_row[static_cast<size_t>(level(v))];
    layout.row_start.resize(levels + 1);
    int32_t placed = 0;
    for (size_t y = 0; y < levels; ++y) {
      layout.row_start[y] = placed;
      placed += routed.routes_on_row[y] + named_on_row[y];
    }
    layout.row_start[levels] = placed;

    const auto positions = static_cast<size_t>(placed);
    layout.nodes.assign(positions, nullptr);
    layout.x.assign(positions, 0);
    layout.half_width.assign(positions, 1);
    // Degrees first, turned into starts below.
    layout.in_start.assign(positions + 1, 1);
    layout.out_start.assign(positions + 1, 1);
    routed.position.resize(static_cast<size_t>(count_));
    for (int32_t y = 0; y <= max_level_; ++y) {
      auto p = static_cast<size_t>(layout.row_start[static_cast<size_t>(y)] +
                                   routed.routes_on_row[static_cast<size_t>(y)]);
      for (int32_t v = rows_->head(y); v != Rows::kNone; v = rows_->next(v), ++p) {
        routed.position[static_cast<size_t>(v)] = static_cast<int32_t>(p);
        Node* record = node(v);
        layout.nodes[p] = record;
        layout.x[p] = record->x;
        layout.half_width[p] = RowLayout::half_width_of(record);
        layout.in_start[p] = static_cast<uint32_t>(in_.degree(v));
        layout.out_start[p] = static_cast<uint32_t>(out_.degree(v));
      }
    }
    for (LargeArray<uint32_t>* start : {&layout.in_start, &layout.out_start}) {
      uint32_t total = 0;
      for (uint32_t& entry : *start) total += std::exchange(entry, total);
    }
    layout.in_links.resize(layout.in_start[positions]);
    layout.out_links.resize(layout.out_start[positions]);
    routed.slot.assign(positions, 0);
  }

  /// Room for each split edge's route points, in the order of edge serials.
  void number_route_points() {
    RoutePoints& routes = graph_.routes;
    routes.first.assign(static_cast<size_t>(graph_.edges.made()) + 2, 0);
    for (int32_t v = 0; v < count_; ++v) {
      for (size_t k = first_out(v); k < end_out(v); ++k) {
        if (span(v, k) < 2) continue;
        routes.first[static_cast<size_t>(out_.edges[k]) + 1] = static_cast<size_t>(span(v, k) - 1);
      }
    }
    for (size_t s = 1; s < routes.first.size(); ++s) routes.first[s] += routes.first[s - 1];
  }

  /// Makes the route nodes row by row and links every node to its neighbours.
  void link_rows(RoutedRows& routed) {
    RowLayout& layout = routed.layout;
    const std::vector<int32_t>& position = routed.position;
    LargeArray<uint32_t>& on_edge = routed.slot;
    std::vector<uint32_t> in_fill(static_cast<size_t>(count_));
    for (int32_t v = 0; v < count_; ++v) {
      in_fill[static_cast<size_t>(v)] =
          layout.in_start[static_cast<size_t>(position[static_cast<size_t>(v)])];
    }
    auto link = [](size_t p) { return RowLayout::link(static_cast<int32_t>(p), 1); };
    // A piece that leaves a node of row y for an edge at place k of out_, through the
    // link at place out_link.
    struct Piece {
      size_t edge;
      size_t origin;
      size_t out_link;
    };
    std::vector<Piece> made;
    for (int32_t y = 0; y <= max_level_; ++y) {
      made.clear();
      // A piece that reaches its end on the next level is linked to it; a longer one gets
      // a route node there.
      auto follow = [&](const Piece& piece) {
        int32_t to = out_.ends[piece.edge];
        if (level(to) > y + 1) {
          made.push_back(piece);
          return;
        }
        layout.out_links[piece.out_link] =
            link(static_cast<size_t>(position[static_cast<size_t>(to)]));
        layout.in_links[in_fill[static_cast<size_t>(to)]++] = link(piece.origin);
      };
      auto row = static_cast<size_t>(layout.row_start[static_cast<size_t>(y)]);
      auto routes = static_cast<size_t>(routed.routes_on_row[static_cast<size_t>(y)]);
      for (size_t q = row; q < row + routes; ++q) follow({on_edge[q], q, layout.out_start[q]});
      for (int32_t v = rows_->head(y); v != Rows::kNone; v = rows_->next(v)) {
        auto p = static_cast<size_t>(position[static_cast<size_t>(v)]);
        for (size_t k = first_out(v); k < end_out(v); ++k) {
          follow({k, p, layout.out_start[p] + (k - first_out(v))});
        }
      }
      // Each was pushed at the head of the next row: the last made stands first.
      size_t p = static_cast<size_t>(layout.row_start[static_cast<size_t>(y) + 1]) + made.size();
      for (const Piece& piece : made) {
        --p;
        on_edge[p] = static_cast<uint32_t>(piece.edge);
        layout.out_links[piece.out_link] = link(p);
        layout.in_links[layout.in_start[p]] = link(piece.origin);
      }
    }
    // The points of an edge run from the level below its start to the level above its
    // end, so its route node on level y is point y - (end - 1) from its last.
    const RoutePoints& routes = graph_.routes;
    for (int32_t y = 1; y < max_level_; ++y) {
      auto row = static_cast<size_t>(layout.row_start[static_cast<size_t>(y)]);
      auto count = static_cast<size_t>(routed.routes_on_row[static_cast<size_t>(y)]);
      for (size_t q = row; q < row + count; ++q) {
        uint32_t k = on_edge[q];
        size_t last = routes.first[static_cast<size_t>(out_.edges[k]) + 1] - 1;
        on_edge[q] = static_cast<uint32_t>(last - static_cast<size_t>(level(out_.ends[k]) - 1 - y));
      }
    }
  }

  /// Puts each route node's place among the route points of its edge.  What the layout
  /// no longer needs is given back first, so that the points take its room.
  void store_route_points(RoutedRows routed) {
    RowLayout& layout = routed.layout;
    for (auto* links : {&layout.in_start, &layout.in_links, &layout.out_start, &layout.out_links}) {
      LargeArray<uint32_t>().swap(*links);
    }
    LargeArray<Node*>().swap(layout.nodes);
    LargeArray<int8_t>().swap(layout.half_width);
    RoutePoints& routes = graph_.routes;
    routes.points.resize(routes.first.back());
    for (size_t y = 0; y + 1 < layout.row_start.size(); ++y) {
      auto first = static_cast<size_t>(layout.row_start[y]);
      for (size_t q = first; q < first + static_cast<size_t>(routed.routes_on_row[y]); ++q) {
        routes.points[routed.slot[q]] = RoutePoint{layout.x[q], static_cast<int32_t>(y)};
      }
    }
  }

  const Settings& settings_;
  Graph& graph_;
  Node** startlist_;
  const int32_t count_;
  Adjacency out_;
  Adjacency in_;
  /// Each node's level: its longest-path distance, then where sinking and lifting put it.
  std::vector<int32_t> level_;
  /// Node numbers by serial - 1, and serials by node number.
  std::vector<int32_t> number_;
  std::vector<int32_t> serial_;
  int32_t max_level_ = 0;
  std::optional<Rows> rows_;
};

}  // namespace

bool place_first_pass_in_arrays(const Settings& settings, Graph& graph, Node** startlist,
                                int32_t leftbound) {
  ArrayPass pass(settings, graph, startlist);
  try {
    return pass.place(leftbound);
  } catch (const std::bad_alloc&) {
    // The arrays of a pass with millions of route nodes can take more than the system has.
    graph.memory.out_of_memory();
  }
}

}  // namespace corvinal
