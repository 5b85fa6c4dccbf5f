#include "layout/array_pass.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "layout/horizontal.h"
#include "layout/route.h"

namespace corvinal {
namespace {

/// Neighbours of every node by node number (serial - 1), each node's in list order.
struct Adjacency {
  /// Neighbours of node v are ends[start[v]] up to ends[start[v + 1]].
  std::vector<int32_t> start;
  std::vector<int32_t> ends;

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
    if (settings_.route_edges) {
      Insert_route_nodes(settings_, graph_);
      horizontal_place(graph_, leftbound);
      return true;
    }
    RowLayout layout = lay_out();
    horizontal_place(graph_, layout, leftbound);
    return true;
  }

 private:
  /// The record of node number v.
  Node* node(int32_t v) const { return graph_.nodes.record(serial_[static_cast<size_t>(v)]); }

  /// The linked edges into out- and in-lists of node numbers, newest edge first, as
  /// linking at the list heads left them.  False when the reader's list of them does not
  /// agree with every node's count of in-edges, as for a graph not made by the reader.
  bool gather_edges() {
    const std::vector<std::pair<int32_t, int32_t>>& ends = graph_.linked_ends;
    out_.start.assign(static_cast<size_t>(count_) + 1, 0);
    in_.start.assign(static_cast<size_t>(count_) + 1, 0);
    for (auto [from, to] : ends) {
      ++out_.start[static_cast<size_t>(from)];
      ++in_.start[static_cast<size_t>(to)];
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
    for (auto [from, to] : ends) {
      out_.ends[static_cast<size_t>(--out_.start[static_cast<size_t>(from)])] = to - 1;
      in_.ends[static_cast<size_t>(--in_.start[static_cast<size_t>(to)])] = from - 1;
    }
    for (Adjacency* adjacency : {&out_, &in_}) {
      std::vector<int32_t>& start = adjacency->start;
      std::copy(start.begin() + 1, start.end(), start.begin());
      start.back() = static_cast<int32_t>(ends.size());
    }
    std::vector<std::pair<int32_t, int32_t>>().swap(graph_.linked_ends);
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
      for (int32_t v = 0; v < count_; ++v) {
        int32_t u = serial_[static_cast<size_t>(v)] - 1;
        int32_t* out = renumbered.ends.data() + renumbered.start[static_cast<size_t>(v)];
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
    auto gather_links = [&](Adjacency& adjacency, std::vector<uint32_t>& start,
                            std::vector<uint32_t>& links, bool outward) {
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
  return pass.place(leftbound);
}

}  // namespace corvinal
