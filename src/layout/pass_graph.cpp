#include "layout/pass_graph.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/diagnostics.h"
#include "graph/in_list_remover.h"
#include "layout/chain_levels.h"

namespace corvinal {

namespace {

/// How many places ahead a loop over records in no order of memory fetches the record it
/// will need.
constexpr size_t kFetchAhead = 16;

}  // namespace

/// One pending call of the replayed walk.  An ordinary node walks its own out-edges; a
/// group glue walks the out-edges of one member after the other.
struct PassGraph::Frame {
  /// The node whose out-edges are being followed; kNone between two members of a glue.
  int32_t node;
  /// Next out-edge of `node` to follow, and the end of its out-edges.
  int32_t edge;
  int32_t edge_end;
  int32_t depth;
  /// The super-node being glued, or kNone for an ordinary node.
  int32_t group;
  /// Next link of the super-node whose member is glued next, and the end of its links.
  int32_t member;
  int32_t member_end;
  /// The node the glue was called for.
  int32_t called_for;
  /// Whether the glue has already looked for a start node it did not reach.
  bool start_checked;
  /// For a run of single-successor nodes that the walk is below: its places `member` to
  /// `member_end` in the chain levels, and the key they go back to (in `depth`).
  bool run = false;
};

/// The replay's own state.  With grouping, a glue that reaches a super-node which is still
/// gluing can make the walk descend without end: the replay then notices a level of
/// node_count, puts every node back as the pass found it, and walks once more with gluing
/// that stops at the current path.
struct PassGraph::Walk {
  std::vector<Frame> stack;
  bool descended_too_far = false;
  bool bounded = false;
};

PassGraph::PassGraph(const Settings& settings, Graph& graph, Node** startlist, PassScratch& scratch,
                     const Diagnostics& diag)
    : settings_(settings),
      graph_(graph),
      scratch_(scratch),
      diag_(diag),
      grouping_(settings.group_char != 0) {
  auto made = static_cast<size_t>(graph.nodes.made()) + 1;
  if (scratch_.number_of.size() < made) scratch_.number_of.resize(made, kNone);
  // The first pass of a graph without groups takes its edges from the reader's list of
  // them; every other pass gathers the lists of the nodes it meets as it meets them.
  bool from_reader = graph.rows == nullptr && !grouping_ && gather_from_reader();
  LargeArray<LinkedEdge>().swap(graph.linked_ends);
  if (!from_reader) graph.link_lists();
  // The first pass usually meets most nodes; a later one, few.  Room that stays unused is
  // never touched, and arrays made with room for every node are never copied as they fill.
  if (!from_reader && graph.rows == nullptr) {
    serial_.reserve(made);
    level_.reserve(made);
    state_.reserve(made);
    if (grouping_) group_.reserve(made);
    out_begin_.reserve(made);
    out_end_.reserve(made);
    row_.reserve(made);
    row_next_.reserve(made);
    row_prev_.reserve(made);
    moved_.reserve(made);
    out_ends_.reserve(static_cast<size_t>(graph.edges.made()));
  }
  for (Node* start = *startlist; start != nullptr; start = graph.next(start)) {
    starts_.push_back(number(start));
  }
}

PassGraph::~PassGraph() { clear_numbers(); }

void PassGraph::clear_numbers() {
  // A pass that numbered every record clears every entry without reading the records.
  if (serial_.size() == static_cast<size_t>(graph_.nodes.made())) {
    std::fill(scratch_.number_of.begin(), scratch_.number_of.end(), kNone);
    return;
  }
  for (int32_t serial : serial_) scratch_.number_of[static_cast<size_t>(serial)] = kNone;
}

int32_t PassGraph::number(Node* record) {
  int32_t& slot = scratch_.number_of[static_cast<size_t>(record->serial)];
  if (slot != kNone) return slot;
  auto v = static_cast<int32_t>(serial_.size());
  slot = v;
  serial_.push_back(record->serial);
  level_.push_back(record->y);
  state_.push_back(static_cast<int8_t>(record->state));
  if (!ungrouped_ && !groups_given_back_) group_.push_back(kUnresolved);
  out_begin_.push_back(kNone);
  out_end_.push_back(kNone);
  if (rows_made_) {
    row_.push_back(kNone);
    row_next_.push_back(kNone);
    row_prev_.push_back(kNone);
    moved_.push_back(0);
  }
  return v;
}

/// The number of v's super-node, kNone when it has none; looked up when first asked for,
/// so that a chain of nested groups is never followed at once.
int32_t PassGraph::group_of(int32_t v) {
  if (ungrouped_) return kNone;
  auto i = static_cast<size_t>(v);
  if (group_[i] == kUnresolved) {
    Node* group = graph_.group_of(record_of(i));
    int32_t g = group != nullptr ? number(group) : kNone;
    group_[i] = g;
  }
  return group_[i];
}

void PassGraph::give_back_groups() {
  LargeArray<int32_t>().swap(group_);
  groups_given_back_ = true;
}

bool PassGraph::has_group(int32_t v) const {
  return !ungrouped_ && record_of(static_cast<size_t>(v))->group != 0;
}

void PassGraph::gather_out(int32_t v) {
  auto begin = static_cast<int32_t>(out_ends_.size());
  for (const Edge* edge : graph_.out_list(record_of(static_cast<size_t>(v)))) {
    int32_t to = number(graph_.to(edge));
    out_ends_.push_back(to);
  }
  out_begin_[static_cast<size_t>(v)] = begin;
  out_end_[static_cast<size_t>(v)] = static_cast<int32_t>(out_ends_.size());
}

/// Numbers every node by its serial and takes both edge lists of every node from the
/// reader's list of the edges it linked, newest edge first, as linking at the list heads
/// left them.  False, with nothing gathered, when that list does not agree with every
/// node's count of in-edges, as for a graph not made by the reader.
bool PassGraph::gather_from_reader() {
  const LargeArray<LinkedEdge>& ends = graph_.linked_ends;
  const int32_t count = graph_.nodes.made();
  auto n = static_cast<size_t>(count);
  LargeArray<int32_t> out_start(n + 1, 0);
  LargeArray<int32_t> in_start(n + 1, 0);
  for (auto [from, to, edge] : ends) {
    ++out_start[static_cast<size_t>(from)];
    ++in_start[static_cast<size_t>(to)];
  }
  // Serials count from 1: start[v + 1] holds the degree of node number v.
  for (int32_t v = 0; v < count; ++v) {
    if (in_start[static_cast<size_t>(v) + 1] != graph_.nodes.record(v + 1)->incount) return false;
  }
  for (size_t v = 0; v < n; ++v) {
    out_start[v + 1] += out_start[v];
    in_start[v + 1] += in_start[v];
  }
  // start[v + 1] now ends node v's neighbours.  Taking the edges oldest first, each is put
  // just before the neighbours placed so far, which leaves the newest first and start[v +
  // 1] at the beginning of v's neighbours, so that start[v + 2] ends them.
  out_ends_.resize(ends.size());
  in_ends_.resize(ends.size());
  // Route nodes laid out without records need to know which edge they lie on, and where
  // the edge stands in the in-list of its end.
  if (settings_.route_edges) {
    out_edge_.resize(ends.size());
    out_in_place_.resize(ends.size());
  }
  for (auto [from, to, edge] : ends) {
    auto out = static_cast<size_t>(--out_start[static_cast<size_t>(from)]);
    out_ends_[out] = to - 1;
    auto in = --in_start[static_cast<size_t>(to)];
    in_ends_[static_cast<size_t>(in)] = from - 1;
    if (!out_edge_.empty()) {
      out_edge_[out] = edge;
      out_in_place_[out] = in;
    }
  }
  // in_start[to] now begins the in-list of the node with serial `to`.
  for (size_t k = 0; k < out_in_place_.size(); ++k) {
    out_in_place_[k] -= in_start[static_cast<size_t>(out_ends_[k]) + 1];
  }
  const auto edge_count = static_cast<int32_t>(ends.size());
  LargeArray<LinkedEdge>().swap(graph_.linked_ends);
  serial_.resize(n);
  ungrouped_ = true;
  out_begin_.resize(n);
  out_end_.resize(n);
  in_begin_.resize(n);
  in_end_.resize(n);
  // The rows' arrays are made once the levels are found: see make_rows.  So are the
  // levels and states when every record is unplaced, at level 0 in state 0, as the reader
  // leaves them.
  // The records in creation order, which is the order of their memory.
  bool unplaced = true;
  for (size_t v = 0; v < n; ++v) {
    Node* record = graph_.nodes.record(static_cast<int32_t>(v) + 1);
    serial_[v] = record->serial;
    unplaced = unplaced && record->y == 0 && record->state == 0;
    scratch_.number_of[v + 1] = static_cast<int32_t>(v);
    out_begin_[v] = out_start[v + 1];
    in_begin_[v] = in_start[v + 1];
    out_end_[v] = v + 1 < n ? out_start[v + 2] : edge_count;
    in_end_[v] = v + 1 < n ? in_start[v + 2] : edge_count;
  }
  if (!unplaced) {
    level_.resize(n);
    state_.resize(n);
    for (size_t v = 0; v < n; ++v) {
      level_[v] = record_of(v)->y;
      state_[v] = static_cast<int8_t>(record_of(v)->state);
    }
  }
  in_gathered_ = true;
  return true;
}

void PassGraph::give_back_lists() {
  LargeArray<int32_t>().swap(out_begin_);
  LargeArray<int32_t>().swap(out_end_);
  LargeArray<int32_t>().swap(out_ends_);
  LargeArray<int32_t>().swap(out_edge_);
  LargeArray<int32_t>().swap(out_in_place_);
  LargeArray<int32_t>().swap(in_begin_);
  LargeArray<int32_t>().swap(in_end_);
  LargeArray<int32_t>().swap(in_ends_);
  in_gathered_ = in_follow_ = out_follow_ = false;
}

/// Takes both edge lists of every node on the rows from the records, as they stand.
void PassGraph::gather_lists_of_rows() {
  graph_.link_lists();
  out_ends_.clear();
  LargeArray<int32_t>().swap(out_edge_);
  LargeArray<int32_t>().swap(out_in_place_);
  in_ends_.clear();
  in_follow_ = out_follow_ = false;
  // No list holds more edges than there are: room for them all at once is never copied
  // as it fills, and what stays unused is never touched.
  out_ends_.reserve(static_cast<size_t>(graph_.edges.made()));
  in_ends_.reserve(static_cast<size_t>(graph_.edges.made()));
  const bool all_numbered =
      serial_.size() == static_cast<size_t>(graph_.nodes.made()) && row_.size() == serial_.size();
  if (all_numbered && !settings_.route_edges) {
    // Every record is numbered, so no neighbour is numbered on the way: the lists are
    // gathered in the order of the numbers, one after the other, a node off the rows
    // with none, so that each list ends where the next begins.  Only the layout without
    // route nodes reads them from here on, and it needs no ends.
    LargeArray<int32_t>().swap(out_end_);
    LargeArray<int32_t>().swap(in_end_);
    out_begin_.assign(serial_.size(), kNone);
    in_begin_.assign(serial_.size(), kNone);
    for (size_t v = 0; v < serial_.size(); ++v) {
      out_begin_[v] = static_cast<int32_t>(out_ends_.size());
      in_begin_[v] = static_cast<int32_t>(in_ends_.size());
      if (row_[v] == kNone) continue;
      const Node* record = record_of(v);
      for (const Edge* edge : graph_.out_list(record)) out_ends_.push_back(number(graph_.to(edge)));
      for (const Edge* edge : graph_.in_list(record)) in_ends_.push_back(number(graph_.from(edge)));
    }
    in_gathered_ = in_follow_ = out_follow_ = true;
    return;
  }
  out_begin_.assign(serial_.size(), kNone);
  out_end_.assign(serial_.size(), kNone);
  in_begin_.assign(serial_.size(), kNone);
  in_end_.assign(serial_.size(), kNone);
  auto gather = [&](int32_t v) {
    gather_out(v);
    auto begin = static_cast<int32_t>(in_ends_.size());
    for (const Edge* edge : graph_.in_list(record_of(static_cast<size_t>(v)))) {
      int32_t from = number(graph_.from(edge));
      in_ends_.push_back(from);
    }
    // Numbering a neighbour for the first time grows the arrays.
    out_begin_.resize(serial_.size(), kNone);
    out_end_.resize(serial_.size(), kNone);
    in_begin_.resize(serial_.size(), kNone);
    in_end_.resize(serial_.size(), kNone);
    in_begin_[static_cast<size_t>(v)] = begin;
    in_end_[static_cast<size_t>(v)] = static_cast<int32_t>(in_ends_.size());
  };
  if (all_numbered) {
    // Every record is numbered, so no neighbour is numbered on the way: the lists are
    // gathered in the order of the numbers, one after the other, a node off the rows
    // with none, so that each list ends where the next begins and the layout needs no
    // ends.
    for (size_t v = 0; v < serial_.size(); ++v) {
      if (row_[v] != kNone) {
        gather(static_cast<int32_t>(v));
        continue;
      }
      out_begin_[v] = out_end_[v] = static_cast<int32_t>(out_ends_.size());
      in_begin_[v] = in_end_[v] = static_cast<int32_t>(in_ends_.size());
    }
    in_gathered_ = true;
    return;
  }
  // Gathering numbers the neighbours met for the first time, off every row: the rows are
  // followed as they stand.
  for (int32_t level = 0; level <= max_level_; ++level) {
    for (int32_t v = row_head_[static_cast<size_t>(level)]; v != kNone;
         v = row_next_[static_cast<size_t>(v)]) {
      gather(v);
    }
  }
  in_gathered_ = true;
}

/// Levels and states not made yet are those of unplaced records.
void PassGraph::make_levels() {
  const size_t n = serial_.size();
  level_.resize(n, 0);
  state_.resize(n, 0);
}

/// Gives every node numbered a place in the rows' arrays, off every row, and every node
/// numbered from now on one as well.  A pass makes them only once its levels are found or
/// its walk begins, so that they do not stand beside the arrays of the steps before.
void PassGraph::make_rows() {
  const size_t n = serial_.size();
  make_levels();
  row_.resize(n, kNone);
  row_next_.resize(n, kNone);
  row_prev_.resize(n, kNone);
  moved_.resize(n, 0);
  rows_made_ = true;
}

void PassGraph::push_row(int32_t v, int32_t level) {
  auto i = static_cast<size_t>(v);
  if (static_cast<size_t>(level) >= row_head_.size()) row_head_.resize(level + 1, kNone);
  int32_t old = row_head_[static_cast<size_t>(level)];
  row_next_[i] = old;
  row_prev_[i] = kNone;
  if (old != kNone) row_prev_[static_cast<size_t>(old)] = v;
  row_head_[static_cast<size_t>(level)] = v;
  row_[i] = level;
}

void PassGraph::take_off_row(int32_t v) {
  auto i = static_cast<size_t>(v);
  if (row_[i] == kNone) return;
  int32_t before = row_prev_[i];
  int32_t after = row_next_[i];
  if (before != kNone)
    row_next_[static_cast<size_t>(before)] = after;
  else
    row_head_[static_cast<size_t>(row_[i])] = after;
  if (after != kNone) row_prev_[static_cast<size_t>(after)] = before;
  row_[i] = kNone;
  row_next_[i] = kNone;
  row_prev_[i] = kNone;
}

/// Takes v off whatever list it is on and pushes it at the head of row `level`.
void PassGraph::move_to_row(int32_t v, int32_t level) {
  take_off_row(v);
  moved_[static_cast<size_t>(v)] = 1;
  push_row(v, level);
}

/// Puts every node back as the pass found it.
void PassGraph::reset_walk() {
  for (size_t v = 0; v < serial_.size(); ++v) {
    level_[v] = record_of(v)->y;
    state_[v] = static_cast<int8_t>(record_of(v)->state);
    row_[v] = kNone;
    row_next_[v] = kNone;
    row_prev_[v] = kNone;
    moved_[v] = 0;
  }
  row_head_.clear();
  first_start_ = 0;
  max_level_ = 0;
  moves_ = 0;
}

void PassGraph::walk() {
  walk_once();
  // Only the walk asks for the super-nodes by number.
  give_back_groups();
  // Only the walk reads the start nodes.
  LargeArray<int32_t>().swap(starts_);
  LargeArray<int32_t>().swap(roots_);
  // A level can be reached without a node staying on it, when a glue finds no member.
  if (row_head_.size() < static_cast<size_t>(max_level_) + 1)
    row_head_.resize(max_level_ + 1, kNone);
}

void PassGraph::walk_once() {
  // The moves the walk makes are its trace; the replay makes them one by one.
  if (walk_straight()) {
    went_straight_ = true;
    if (!diag_.tracing(4)) return;
    LargeArray<int32_t> level = level_;
    LargeArray<int8_t> state = state_;
    LargeArray<int32_t> row = row_, next = row_next_, prev = row_prev_, head = row_head_;
    LargeArray<uint8_t> moved = moved_;
    int32_t max_level = max_level_;
    int64_t moves = moves_;
    reset_walk();
    replay();
    // The replay may number nodes the straight walk never reached; they stand as the pass
    // found them.
    for (size_t v = level.size(); v < serial_.size(); ++v) {
      level.push_back(record_of(v)->y);
      state.push_back(record_of(v)->state);
      row.push_back(kNone);
      next.push_back(kNone);
      prev.push_back(kNone);
      moved.push_back(0);
    }
    level_.swap(level);
    state_.swap(state);
    row_.swap(row);
    row_next_.swap(next);
    row_prev_.swap(prev);
    row_head_.swap(head);
    moved_.swap(moved);
    max_level_ = max_level;
    moves_ = moves;
    return;
  }
  // The replay reads no in-lists.  The first pass replays only a graph with a cycle, whose
  // reversal gathers the lists again: those the reader gave go back first.
  if (in_gathered_ && !settings_.route_edges) {
    LargeArray<int32_t>().swap(in_begin_);
    LargeArray<int32_t>().swap(in_end_);
    LargeArray<int32_t>().swap(in_ends_);
    in_gathered_ = false;
  }
  make_rows();
  reset_walk();
  replay();
}

// --- Straight to the levels --------------------------------------------------------------
//
// Where the nodes of a pass are all unplaced and ungrouped and their edges close no cycle,
// the depth-first walk ends with every node on its longest-path distance from the start
// nodes, and a node's last move is the one that puts it there: it comes from a predecessor
// that stands on its own final level through an edge one level long, and the moves below a
// node on a level short of its final one are all undone later.  So the nodes reach their
// final levels in the order of a depth-first walk along those tight edges alone, each node
// taken once, and each row lists them in the reverse of that order, as pushing at the head
// gives.  An edge into a node that every path from the start nodes to the edge's start
// passes is always met with its end on the current path, and cut; leaving such edges out
// changes nothing else.

bool PassGraph::walk_straight() {
  if (grouping_) return walk_groups_straight();
  LargeArray<int32_t> reached;
  if (in_gathered_) {
    // The first pass of a graph without groups, every node numbered: when the start
    // nodes, which have no in-edges, lead to every node without a cycle, every node is
    // reached and each start node is started.
    roots_ = starts_;
    if (compute_levels(nullptr, nullptr)) {
      renumber_by_level();
      make_rows();
      walk_tight_edges();
      return true;
    }
  }
  // The rows' arrays are made once the levels are found, so that they do not stand beside
  // the arrays of those steps; a node numbered before then gets its entries as they are
  // made.
  make_levels();
  if (!reach(reached)) return false;
  if (!compute_levels(&reached, nullptr)) {
    LargeArray<uint8_t> cut;
    if (!cut_dominated_edges(reached, cut) || !compute_levels(&reached, &cut)) {
      for (int32_t v : reached)
        level_[static_cast<size_t>(v)] = record_of(static_cast<size_t>(v))->y;
      return false;
    }
  }
  if (in_gathered_ && reached.size() == serial_.size()) renumber_by_level();
  make_rows();
  walk_tight_edges();
  return true;
}

// With groups, a member is never placed alone: the walk glues its whole group to the level
// and follows the out-edges of one member after the other.  A group then moves as one node
// whose out-edges are those of its members in that order, and an edge between two members
// is met with the group on the current path.  Where every group is a plain one (its
// super-node is named by no edge and links only to its own members, none a group itself)
// and these units close no cycle, the walk ends as it does without groups, each unit on its
// longest-path level; a unit's last glue pushes its super-node (unless the super-node stays
// on the level it had) and then its members, in link order, at the head of their row.

bool PassGraph::walk_groups_straight() {
  // The unit of every node met: its group's super-node or itself; kNone while unmet.
  LargeArray<int32_t> unit;
  LargeArray<int32_t> units;
  LargeArray<uint8_t> linked;
  // Room for every node, so that the arrays are never copied as they fill; room that
  // stays unused is never touched.
  const auto made = static_cast<size_t>(graph_.nodes.made());
  unit.reserve(made);
  units.reserve(made);
  linked.reserve(made);
  auto grow = [&]() {
    if (unit.size() < serial_.size()) {
      unit.resize(serial_.size(), kNone);
      linked.resize(serial_.size(), 0);
    }
  };
  // Meets v; false when the walk of its unit could differ from that of a node.
  auto meet = [&](int32_t v) {
    grow();
    if (unit[static_cast<size_t>(v)] != kNone) return true;
    const Node* record = record_of(static_cast<size_t>(v));
    if (record->state != 0 || record->y != 0) return false;
    int32_t g = group_of(v);
    grow();
    if (g == kNone) {
      unit[static_cast<size_t>(v)] = v;
      units.push_back(v);
      return true;
    }
    auto gi = static_cast<size_t>(g);
    if (unit[gi] == kNone) {
      const Node* group = record_of(gi);
      if (group->state != -1 || group->y != 0 || group->group != 0 ||
          graph_.in_edges(group) != nullptr) {
        return false;
      }
      unit[gi] = g;
      units.push_back(g);
      if (out_begin_[gi] == kNone) gather_out(g);
      grow();
      for (int32_t k = out_begin_[gi]; k < out_end_[gi]; ++k) {
        int32_t m = out_ends_[static_cast<size_t>(k)];
        if (record_of(static_cast<size_t>(m))->group != group->serial) return false;
        linked[static_cast<size_t>(m)] = 1;
      }
    }
    if (linked[static_cast<size_t>(v)] == 0) return false;
    // Every member of the group is met with it.
    for (int32_t k = out_begin_[gi]; k < out_end_[gi]; ++k) {
      int32_t m = out_ends_[static_cast<size_t>(k)];
      auto mi = static_cast<size_t>(m);
      if (unit[mi] != kNone) continue;
      const Node* member = record_of(mi);
      if (member->state != 0 || member->y != 0) return false;
      unit[mi] = g;
      if (out_begin_[mi] == kNone) gather_out(m);
      grow();
    }
    return true;
  };
  // The out-edges of a unit, member after member, as (from, place) pairs are walked by
  // calling `each` with the unit of every end.
  auto for_each_end = [&](int32_t u, auto&& each) {
    auto ui = static_cast<size_t>(u);
    auto edges_of = [&](int32_t v) {
      auto vi = static_cast<size_t>(v);
      for (int32_t k = out_begin_[vi]; k < out_end_[vi]; ++k) {
        if (!each(out_ends_[static_cast<size_t>(k)])) return false;
      }
      return true;
    };
    if (record_of(ui)->state != -1) return edges_of(u);
    for (int32_t k = out_begin_[ui]; k < out_end_[ui]; ++k) {
      if (!edges_of(out_ends_[static_cast<size_t>(k)])) return false;
    }
    return true;
  };

  // What the start list does, start after start: a start node whose unit is not met yet
  // starts it; a super-node, which counts with its members, is walked as a node of its own
  // on level 0 unless a glue below level 0 has moved it: that walk only pushes it at the
  // head of row 0, as every member it links to is then on the current path.
  struct Start {
    int32_t node;
    bool super_node_alone;
  };
  std::vector<Start> walked;
  LargeArray<int32_t> roots;
  LargeArray<uint8_t> root_unit;
  roots.reserve(made);
  root_unit.reserve(made);
  for (int32_t s : starts_) {
    auto si = static_cast<size_t>(s);
    grow();
    if (record_of(si)->state == -1) {
      if (record_of(si)->group != 0) return false;
      if (unit[si] != kNone && (root_unit.size() <= si || root_unit[si] == 0)) continue;
      walked.push_back({s, true});
      continue;
    }
    if (unit[si] != kNone) continue;
    size_t next = units.size();
    if (!meet(s)) return false;
    int32_t root = unit[si];
    roots.push_back(root);
    walked.push_back({root, false});
    if (root_unit.size() <= static_cast<size_t>(root)) root_unit.resize(serial_.size(), 0);
    root_unit[static_cast<size_t>(root)] = 1;
    for (; next < units.size(); ++next) {
      int32_t u = units[next];
      if (out_begin_[static_cast<size_t>(u)] == kNone) gather_out(u);
      if (!for_each_end(u, [&](int32_t to) { return meet(to); })) return false;
    }
  }
  grow();
  // Every unit is met: what only meeting them reads goes back.
  LargeArray<uint8_t>().swap(linked);
  LargeArray<uint8_t>().swap(root_unit);

  // Longest-path levels over the units; a root has no edge in, and an edge within a unit
  // is left out.
  LargeArray<int32_t> pending(serial_.size(), 0);
  LargeArray<int32_t> level(serial_.size(), 0);
  for (int32_t u : units) {
    for_each_end(u, [&](int32_t to) {
      int32_t t = unit[static_cast<size_t>(to)];
      if (t != u) ++pending[static_cast<size_t>(t)];
      return true;
    });
  }
  LargeArray<int32_t> order;
  order.reserve(units.size());
  for (int32_t r : roots) {
    if (pending[static_cast<size_t>(r)] != 0) return false;
    order.push_back(r);
  }
  for (size_t next = 0; next < order.size(); ++next) {
    int32_t u = order[next];
    int32_t below = level[static_cast<size_t>(u)] + 1;
    for_each_end(u, [&](int32_t to) {
      int32_t t = unit[static_cast<size_t>(to)];
      if (t == u) return true;
      auto ti = static_cast<size_t>(t);
      level[ti] = std::max(level[ti], below);
      if (--pending[ti] == 0) order.push_back(t);
      return true;
    });
  }
  if (order.size() != units.size()) return false;
  // Only the levels and the units of the nodes are read from here on, and the super-nodes
  // by number only by a replay that traces the walk.
  LargeArray<int32_t>().swap(pending);
  LargeArray<int32_t>().swap(order);
  LargeArray<int32_t>().swap(units);
  if (!diag_.tracing(4)) give_back_groups();

  // The last glues, depth first along the edges one level long.  They move nodes to rows,
  // whose arrays are made now that the arrays of the levels' step went back.
  make_rows();
  LargeArray<uint8_t> placed(serial_.size(), 0);
  // A unit on the stack and how far the walk of its ends has come: the place of its next
  // edge among out_ends_ and, for a super-node, that of the member whose edge it is.  The
  // ends are read from the lists as they are followed, in for_each_end's order.
  struct Visit {
    int32_t unit;
    int32_t member;
    int32_t edge;
  };
  std::vector<Visit> stack;
  auto first_visit = [&](int32_t u) {
    auto ui = static_cast<size_t>(u);
    if (record_of(ui)->state != -1) return Visit{u, kNone, out_begin_[ui]};
    int32_t k = out_begin_[ui];
    int32_t edge =
        k < out_end_[ui] ? out_begin_[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])] : 0;
    return Visit{u, k, edge};
  };
  // The next end of the unit on a visit, kNone after the last.
  auto next_end = [&](Visit& visit) {
    auto ui = static_cast<size_t>(visit.unit);
    if (visit.member == kNone) {
      return visit.edge < out_end_[ui] ? out_ends_[static_cast<size_t>(visit.edge++)] : kNone;
    }
    while (visit.member < out_end_[ui]) {
      auto mi = static_cast<size_t>(out_ends_[static_cast<size_t>(visit.member)]);
      if (visit.edge < out_end_[mi]) return out_ends_[static_cast<size_t>(visit.edge++)];
      if (++visit.member < out_end_[ui]) {
        visit.edge = out_begin_[static_cast<size_t>(out_ends_[static_cast<size_t>(visit.member)])];
      }
    }
    return kNone;
  };
  auto place = [&](int32_t u) {
    auto ui = static_cast<size_t>(u);
    int32_t y = level[ui];
    placed[ui] = 1;
    max_level_ = std::max(max_level_, y);
    ++moves_;
    if (record_of(ui)->state == -1) {
      if (level_[ui] != y) {
        level_[ui] = y;
        move_to_row(u, y);
      }
      state_[ui] = -1;
      for (int32_t k = out_begin_[ui]; k < out_end_[ui]; ++k) {
        int32_t m = out_ends_[static_cast<size_t>(k)];
        level_[static_cast<size_t>(m)] = y;
        state_[static_cast<size_t>(m)] = 2;
        move_to_row(m, y);
      }
    } else {
      level_[ui] = y;
      state_[ui] = 2;
      move_to_row(u, y);
    }
    stack.push_back(first_visit(u));
  };
  for (auto [r, super_node_alone] : walked) {
    auto ri = static_cast<size_t>(r);
    if (super_node_alone) {
      level_[ri] = 0;
      state_[ri] = 2;
      move_to_row(r, 0);
      ++moves_;
      continue;
    }
    if (placed[ri] != 0) continue;
    place(r);
    while (!stack.empty()) {
      int32_t end = next_end(stack.back());
      if (end == kNone) {
        stack.pop_back();
        continue;
      }
      int32_t to = unit[static_cast<size_t>(end)];
      int32_t from_level = level[static_cast<size_t>(stack.back().unit)];
      if (placed[static_cast<size_t>(to)] == 0 &&
          level[static_cast<size_t>(to)] == from_level + 1) {
        place(to);
      }
    }
  }
  roots_ = std::move(roots);
  first_start_ = starts_.size();
  return true;
}

/// Numbers the nodes level by level, keeping their order within a level, so that the ends
/// of an edge, a level or a few apart, lie close together in every array.  For a pass that
/// has numbered every node and gathered both lists of each, before any row is made.
void PassGraph::renumber_by_level() {
  const size_t n = serial_.size();
  int32_t deepest = 0;
  for (int32_t level : level_) deepest = std::max(deepest, level);
  LargeArray<int32_t> next(static_cast<size_t>(deepest) + 2, 0);
  for (int32_t level : level_) ++next[static_cast<size_t>(level) + 1];
  for (size_t level = 1; level < next.size(); ++level) next[level] += next[level - 1];
  LargeArray<int32_t> renumbered(n);
  for (size_t v = 0; v < n; ++v) renumbered[v] = next[static_cast<size_t>(level_[v])]++;
  auto permute = [&](auto& values) {
    // States not made yet stay so, all 0.
    if (values.empty()) return;
    std::remove_reference_t<decltype(values)> moved(n);
    for (size_t v = 0; v < n; ++v) moved[static_cast<size_t>(renumbered[v])] = values[v];
    values.swap(moved);
  };
  permute(serial_);
  permute(level_);
  permute(state_);
  // Each array `beside` holds a value for every entry of `ends`, or none.
  auto permute_lists = [&](LargeArray<int32_t>& begin, LargeArray<int32_t>& end,
                           LargeArray<int32_t>& ends,
                           std::initializer_list<LargeArray<int32_t>*> beside) {
    // Each node's degree under its new number, then turned into where its list begins.
    LargeArray<int32_t> new_begin(n);
    for (size_t v = 0; v < n; ++v)
      new_begin[static_cast<size_t>(renumbered[v])] = end[v] - begin[v];
    int32_t at = 0;
    for (size_t v = 0; v < n; ++v) {
      int32_t degree = new_begin[v];
      new_begin[v] = at;
      at += degree;
    }
    LargeArray<int32_t> new_ends(ends.size());
    // The lists move to places in no order: where a list goes is fetched a few nodes
    // before its turn, and the new numbers of its ends nearer.
    constexpr size_t kPlaceAhead = 16;
    constexpr size_t kEndsAhead = 8;
    for (size_t v = 0; v < n; ++v) {
      if (v + kPlaceAhead < n) {
        __builtin_prefetch(&new_begin[static_cast<size_t>(renumbered[v + kPlaceAhead])]);
      }
      if (v + kEndsAhead < n) {
        const size_t a = v + kEndsAhead;
        __builtin_prefetch(new_ends.data() + new_begin[static_cast<size_t>(renumbered[a])], 1);
        for (int32_t k = begin[a]; k < end[a]; ++k) {
          __builtin_prefetch(&renumbered[static_cast<size_t>(ends[static_cast<size_t>(k)])]);
        }
      }
      int32_t* out = new_ends.data() + new_begin[static_cast<size_t>(renumbered[v])];
      for (int32_t k = begin[v]; k < end[v]; ++k) {
        *out++ = renumbered[static_cast<size_t>(ends[static_cast<size_t>(k)])];
      }
    }
    for (LargeArray<int32_t>* values : beside) {
      if (values->empty()) continue;
      LargeArray<int32_t> moved(values->size());
      for (size_t v = 0; v < n; ++v) {
        std::copy(values->begin() + begin[v], values->begin() + end[v],
                  moved.begin() + new_begin[static_cast<size_t>(renumbered[v])]);
      }
      values->swap(moved);
    }
    // The lists now follow one another in the order of the new numbers.
    for (size_t v = 0; v + 1 < n; ++v) end[v] = new_begin[v + 1];
    if (n != 0) end[n - 1] = at;
    begin.swap(new_begin);
    ends.swap(new_ends);
  };
  permute_lists(out_begin_, out_end_, out_ends_, {&out_edge_, &out_in_place_});
  permute_lists(in_begin_, in_end_, in_ends_, {});
  for (int32_t& s : starts_) s = renumbered[static_cast<size_t>(s)];
  for (int32_t& s : roots_) s = renumbered[static_cast<size_t>(s)];
  // When every record is numbered, each entry takes its new number without a record read.
  if (n == static_cast<size_t>(graph_.nodes.made())) {
    for (size_t serial = 1; serial <= n; ++serial) {
      int32_t& number = scratch_.number_of[serial];
      number = renumbered[static_cast<size_t>(number)];
    }
    return;
  }
  for (size_t v = 0; v < n; ++v) {
    scratch_.number_of[static_cast<size_t>(serial_[v])] = static_cast<int32_t>(v);
  }
}

/// The nodes reachable from the start nodes, each once, and the start nodes that the walk
/// starts: those that no start node before them reaches.  False should a node reached be
/// placed already or grouped.
bool PassGraph::reach(LargeArray<int32_t>& reached) {
  LargeArray<uint8_t> seen(serial_.size(), 0);
  auto visit = [&](int32_t v) {
    if (seen.size() <= static_cast<size_t>(v)) seen.resize(serial_.size(), 0);
    if (seen[static_cast<size_t>(v)] != 0) return true;
    seen[static_cast<size_t>(v)] = 1;
    const Node* record = record_of(static_cast<size_t>(v));
    if (record->state != 0 || record->group != 0 || record->y != 0) return false;
    reached.push_back(v);
    return true;
  };
  roots_.clear();
  for (int32_t s : starts_) {
    if (seen.size() > static_cast<size_t>(s) && seen[static_cast<size_t>(s)] != 0) continue;
    roots_.push_back(s);
    size_t next = reached.size();
    if (!visit(s)) return false;
    for (; next < reached.size(); ++next) {
      int32_t v = reached[next];
      if (out_begin_[static_cast<size_t>(v)] == kNone) gather_out(v);
      for (int32_t k = out_begin_[static_cast<size_t>(v)]; k < out_end_[static_cast<size_t>(v)];
           ++k) {
        if (!visit(out_ends_[static_cast<size_t>(k)])) return false;
      }
    }
  }
  return true;
}

/// Longest-path levels over the reached nodes (every node numbered when `reached` is null)
/// from the started start nodes, leaving out the edges marked in `cut`; false on a cycle,
/// or should a started start node have an in-edge left.
bool PassGraph::compute_levels(const LargeArray<int32_t>* reached, const LargeArray<uint8_t>* cut) {
  const size_t count = reached != nullptr ? reached->size() : serial_.size();
  // A node's level and its count of in-edges not yet passed, side by side: passing an
  // edge reads and writes both.
  struct Progress {
    int32_t level;
    int32_t pending;
  };
  LargeArray<Progress> progress(serial_.size());
  const bool all_counted = cut == nullptr && in_gathered_ && count == serial_.size();
  for (size_t v = 0; v < serial_.size(); ++v) {
    // Every node is reached and every edge counts: the in-lists hold the counts.
    progress[v] = Progress{0, all_counted ? in_end_[v] - in_begin_[v] : 0};
  }
  if (!all_counted) {
    for (size_t i = 0; i < count; ++i) {
      int32_t v = reached != nullptr ? (*reached)[i] : static_cast<int32_t>(i);
      for (int32_t k = out_begin_[static_cast<size_t>(v)]; k < out_end_[static_cast<size_t>(v)];
           ++k) {
        if (cut == nullptr || (*cut)[static_cast<size_t>(k)] == 0) {
          ++progress[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])].pending;
        }
      }
    }
  }
  LargeArray<int32_t> order;
  order.reserve(count);
  for (int32_t s : roots_) {
    if (progress[static_cast<size_t>(s)].pending != 0) return false;
    order.push_back(s);
  }
  // The nodes come in no order of the arrays: where the out-list of a node lies is fetched
  // well before its turn, the list a few places ahead, and, nearer, the progress of its
  // ends.
  constexpr size_t kBoundsAhead = 20;
  constexpr size_t kListsAhead = 12;
  constexpr size_t kEndsAhead = 6;
  for (size_t next = 0; next < order.size(); ++next) {
    if (next + kBoundsAhead < order.size()) {
      const auto ahead = static_cast<size_t>(order[next + kBoundsAhead]);
      __builtin_prefetch(&out_begin_[ahead]);
      __builtin_prefetch(&out_end_[ahead]);
    }
    if (next + kListsAhead < order.size()) {
      const auto ahead = static_cast<size_t>(order[next + kListsAhead]);
      __builtin_prefetch(out_ends_.data() + out_begin_[ahead]);
    }
    if (next + kEndsAhead < order.size()) {
      const auto ahead = static_cast<size_t>(order[next + kEndsAhead]);
      for (int32_t k = out_begin_[ahead]; k < out_end_[ahead]; ++k) {
        __builtin_prefetch(&progress[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])], 1);
      }
    }
    const auto v = static_cast<size_t>(order[next]);
    const int32_t below = progress[v].level + 1;
    const int32_t end = out_end_[v];
    for (int32_t k = out_begin_[v]; k < end; ++k) {
      if (cut != nullptr && (*cut)[static_cast<size_t>(k)] != 0) continue;
      Progress& to = progress[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])];
      if (to.level < below) to.level = below;
      if (--to.pending == 0) order.push_back(out_ends_[static_cast<size_t>(k)]);
    }
  }
  if (order.size() != count) return false;
  LargeArray<int32_t>().swap(order);
  if (reached == nullptr) {
    // The levels may not be made yet: they are made now that the order is given back.
    level_.resize(count);
    for (size_t v = 0; v < count; ++v) level_[v] = progress[v].level;
  } else {
    for (int32_t v : *reached)
      level_[static_cast<size_t>(v)] = progress[static_cast<size_t>(v)].level;
  }
  return true;
}

/// Marks, by position in out_ends_, every edge u to v of the reached nodes where v lies on
/// every path from the start nodes to u.  The dominators come from the iterative method
/// over a reverse postorder; false when it does not settle in a few rounds.
bool PassGraph::cut_dominated_edges(const LargeArray<int32_t>& reached, LargeArray<uint8_t>& cut) {
  // Places in reverse postorder, from 1; place 0 stands for a root before every start node.
  LargeArray<int32_t> place(serial_.size(), kNone);
  // The nodes in postorder: the node at place p is postorder[count - p].  With the
  // in-lists at hand, the rounds below find a place's predecessors through its node.
  LargeArray<int32_t> postorder;
  {
    postorder.reserve(reached.size());
    std::vector<std::pair<int32_t, int32_t>> stack;
    LargeArray<uint8_t> seen(serial_.size(), 0);
    for (int32_t s : roots_) {
      if (seen[static_cast<size_t>(s)] != 0) continue;
      seen[static_cast<size_t>(s)] = 1;
      stack.emplace_back(s, out_begin_[static_cast<size_t>(s)]);
      while (!stack.empty()) {
        auto& [v, k] = stack.back();
        if (k == out_end_[static_cast<size_t>(v)]) {
          postorder.push_back(v);
          stack.pop_back();
          continue;
        }
        int32_t to = out_ends_[static_cast<size_t>(k++)];
        if (seen[static_cast<size_t>(to)] != 0) continue;
        seen[static_cast<size_t>(to)] = 1;
        stack.emplace_back(to, out_begin_[static_cast<size_t>(to)]);
      }
    }
    auto count = static_cast<int32_t>(postorder.size());
    for (int32_t i = 0; i < count; ++i) {
      int32_t v = postorder[static_cast<size_t>(count - 1 - i)];
      place[static_cast<size_t>(v)] = i + 1;
    }
  }
  const size_t places = reached.size() + 1;
  // Each step's arrays go back once the next step has what it needs from them, so that
  // the steps do not hold them all at once.
  LargeArray<int32_t> idom(places, kNone);
  {
    // A start node also has the root for a predecessor, which dominates every place: its
    // nearest common dominator with any other is the root.
    LargeArray<uint8_t> is_root(places, 0);
    for (int32_t s : roots_) is_root[static_cast<size_t>(place[static_cast<size_t>(s)])] = 1;
    // Without the in-lists, the predecessors by place are gathered from the out-lists:
    // those of place p are preds[pred_start[p]] up to preds[pred_start[p + 1]].
    LargeArray<int32_t> pred_start;
    LargeArray<int32_t> preds;
    if (!in_gathered_) {
      LargeArray<int32_t>().swap(postorder);
      pred_start.assign(places + 1, 0);
      for (int32_t v : reached) {
        for (int32_t k = out_begin_[static_cast<size_t>(v)]; k < out_end_[static_cast<size_t>(v)];
             ++k) {
          ++pred_start[static_cast<size_t>(
                           place[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])]) +
                       1];
        }
      }
      for (size_t p = 1; p <= places; ++p) pred_start[p] += pred_start[p - 1];
      preds.resize(static_cast<size_t>(pred_start[places]));
      // Filling moves each start on to the next place's, and the starts then move back
      // one place.
      for (int32_t v : reached) {
        for (int32_t k = out_begin_[static_cast<size_t>(v)]; k < out_end_[static_cast<size_t>(v)];
             ++k) {
          size_t to =
              static_cast<size_t>(place[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])]);
          preds[static_cast<size_t>(pred_start[to]++)] = place[static_cast<size_t>(v)];
        }
      }
      for (size_t p = places; p >= 1; --p) pred_start[p] = pred_start[p - 1];
      pred_start[0] = 0;
    }
    idom[0] = 0;
    auto intersect = [&](int32_t a, int32_t b) {
      while (a != b) {
        while (a > b) a = idom[static_cast<size_t>(a)];
        while (b > a) b = idom[static_cast<size_t>(b)];
      }
      return a;
    };
    // The nearest common dominator of a place's predecessors, those with a dominator so
    // far, does not depend on the order in which they are met.
    const size_t count = places - 1;
    auto choose = [&](size_t p) {
      if (is_root[p] != 0) return int32_t{0};
      int32_t chosen = kNone;
      auto meet = [&](int32_t q) {
        if (q == kNone || idom[static_cast<size_t>(q)] == kNone) return;
        chosen = chosen == kNone ? q : intersect(q, chosen);
      };
      if (!in_gathered_) {
        for (int32_t k = pred_start[p]; k < pred_start[p + 1]; ++k) {
          meet(preds[static_cast<size_t>(k)]);
        }
        return chosen;
      }
      // An in-neighbour the start nodes do not reach has no place.
      const auto v = static_cast<size_t>(postorder[count - p]);
      for (int32_t k = in_begin_[v]; k < in_end_[v]; ++k) {
        meet(place[static_cast<size_t>(in_ends_[static_cast<size_t>(k)])]);
      }
      return chosen;
    };
    constexpr int kRounds = 6;
    bool changed = true;
    for (int round = 0; changed; ++round) {
      if (round == kRounds) return false;
      changed = false;
      for (size_t p = 1; p < places; ++p) {
        int32_t chosen = choose(p);
        if (idom[p] != chosen) {
          idom[p] = chosen;
          changed = true;
        }
      }
    }
  }
  LargeArray<int32_t>().swap(postorder);
 
  // Intervals of the dominator tree: a dominates b when b's interval lies in a's.  The
  // tree is made as lists of children, each place's next sibling written over its
  // dominator once that is read; while the tree is walked, the first child of a place on
  // the path is the next one to enter.  A place's interval begins where its next sibling
  // stood, read as it is entered, and ends where its first child stood, left once none
  // is left to enter.
  LargeArray<int32_t> leave(places, kNone);
  LargeArray<int32_t>& next_sibling = idom;
  for (size_t p = places - 1; p >= 1; --p) {
    auto parent = static_cast<size_t>(idom[p]);
    next_sibling[p] = leave[parent];
    leave[parent] = static_cast<int32_t>(p);
  }
  next_sibling[0] = kNone;
  LargeArray<int32_t>& child = leave;
  LargeArray<int32_t>& enter = next_sibling;
  {
    int32_t clock = 0;
    LargeArray<int32_t> stack{0};
    enter[0] = clock++;
    while (!stack.empty()) {
      auto p = static_cast<size_t>(stack.back());
      if (child[p] == kNone) {
        leave[p] = clock++;
        stack.pop_back();
        continue;
      }
      auto c = static_cast<size_t>(child[p]);
      child[p] = next_sibling[c];
      enter[c] = clock++;
      stack.push_back(static_cast<int32_t>(c));
    }
  }
  cut.assign(out_ends_.size(), 0);
  bool any = false;
  for (int32_t v : reached) {
    auto u = static_cast<size_t>(place[static_cast<size_t>(v)]);
    for (int32_t k = out_begin_[static_cast<size_t>(v)]; k < out_end_[static_cast<size_t>(v)];
         ++k) {
      auto d = static_cast<size_t>(place[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])]);
      if (enter[d] <= enter[u] && leave[u] <= leave[d]) {
        cut[static_cast<size_t>(k)] = 1;
        any = true;
      }
    }
  }
  return any;
}

/// Moves the start nodes and every node first reached from them along edges one level
/// long to their rows, depth first, each out-list in list order.
void PassGraph::walk_tight_edges() {
  // The nodes the walk meets are all unplaced and unmoved when it starts, so the mark of
  // a moved node tells the nodes already placed, a byte each; the placed nodes take their
  // state once the walk is over.
  // Room for a path through every node at once (up to a bound that keeps the room on small
  // pages), so that a deep path is seldom copied as it grows: only the part of the room
  // that a path reaches is ever touched.  A step holds its node and the next out-edge to
  // follow, no more: a path can be as long as the graph.
  constexpr size_t kPathRoom = size_t{1} << 17;
  LargeArray<std::pair<int32_t, int32_t>> stack;
  stack.reserve(std::min(serial_.size(), kPathRoom));
  auto place = [&](int32_t v) {
    auto i = static_cast<size_t>(v);
    max_level_ = std::max(max_level_, level_[i]);
    move_to_row(v, level_[i]);
    ++moves_;
    stack.emplace_back(v, out_begin_[i]);
  };
  for (int32_t s : roots_) {
    if (moved_[static_cast<size_t>(s)] != 0) continue;
    place(s);
    while (!stack.empty()) {
      auto& [v, k] = stack.back();
      if (k == out_end_[static_cast<size_t>(v)]) {
        stack.pop_back();
        continue;
      }
      auto to = static_cast<size_t>(out_ends_[static_cast<size_t>(k++)]);
      if (moved_[to] == 0 && level_[to] == level_[static_cast<size_t>(v)] + 1) {
        place(static_cast<int32_t>(to));
      }
    }
  }
  for (size_t v = 0; v < serial_.size(); ++v) {
    if (moved_[v] != 0) state_[v] = 2;
  }
  first_start_ = starts_.size();
}

// --- The replayed walk -------------------------------------------------------------------

void PassGraph::replay() {
  Walk walk;
  const int32_t limit = graph_.node_count;
  if (grouping_) walk.stack.reserve(serial_.size() + 1);

  // Runs of nodes with a single successor, the ones most walks move again and again: a
  // node joins the run of its successor when it is the only such node before it.  Each
  // run of two or more lies at consecutive places of `chains`, and every walk into it moves
  // a stretch of it at once.  The nodes met are known here from their gathered out-lists;
  // a start node stays out, so that it leaves the start list when it is moved.
  RunsOfWalk runs = find_runs();
  std::optional<ChainLevels> chains;
  if (!runs.node.empty()) {
    chains.emplace(static_cast<int32_t>(runs.node.size()), [&](int32_t place) {
      auto i = static_cast<size_t>(runs.node[static_cast<size_t>(place)]);
      if (state_[i] != 2) return ChainLevels::kUnplaced;
      return level_[i] - place;
    });
  }
  // With runs, every move is stamped with its time and the rows are made from the times at
  // the end: a row holds its nodes newest move first.
  LargeArray<int64_t> moved_at;
  if (chains) moved_at.assign(serial_.size(), ChainLevels::kNotMoved);
  int64_t clock = 0;
  auto place_on_row = [&](int32_t v, int32_t level) {
    if (!chains) {
      move_to_row(v, level);
      return;
    }
    // A later pass numbers the nodes it meets as it goes.
    if (moved_at.size() <= static_cast<size_t>(v))
      moved_at.resize(serial_.size(), ChainLevels::kNotMoved);
    moved_[static_cast<size_t>(v)] = 1;
    moved_at[static_cast<size_t>(v)] = clock++;
  };

  // A walk into a run at place p: the run's nodes from p on move one level deeper each
  // until one is deep enough or on the path; if none is, the walk goes on at the run's
  // successor, below the whole run.  Returns the successor to enter and its depth, or
  // kNone.
  auto enter_run = [&](int32_t place, int32_t depth, int32_t& next_depth) {
    const int32_t last = runs.last[static_cast<size_t>(place)];
    const int32_t key = depth - place;
    const int32_t stop = chains->first_at_least(place, last, key);
    const int32_t count = stop - place;
    if (count > 0) {
      chains->set_key(place, stop - 1, key);
      chains->set_moved(place, stop - 1, clock);
      if (diag_.tracing(4)) {
        for (int32_t k = place; k < stop; ++k) {
          diag_.debug_msg(
              "dfs_vplace:( node %s move to y=%d)\n",
              shown_name(record_of(static_cast<size_t>(runs.node[static_cast<size_t>(k)]))),
              depth + (k - place));
        }
      }
      clock += count;
      moves_ += count;
      max_level_ = std::max(max_level_, depth + count - 1);
    }
    if (stop <= last) {
      if (diag_.tracing(5)) {
        const char* name =
            shown_name(record_of(static_cast<size_t>(runs.node[static_cast<size_t>(stop)])));
        int32_t found = chains->key(stop);
        if (found == ChainLevels::kOnPath)
          diag_.debug_msg("dfs_vplace( node %s, y=%d): on path!\n", name, depth + count);
        else
          diag_.debug_msg("dfs_vplace( node %s, y=%d): is on %d\n", name, depth + count,
                          found + stop);
      }
      return kNone;
    }
    chains->set_key(place, last, ChainLevels::kOnPath);
    Frame frame{kNone, 0, 0, key, kNone, place, last, kNone, false};
    frame.run = true;
    walk.stack.push_back(frame);
    next_depth = depth + count;
    const int32_t tail = runs.node[static_cast<size_t>(last)];
    return out_ends_[static_cast<size_t>(out_begin_[static_cast<size_t>(tail)])];
  };

  // The start of one call: the checks that end it at once, then the placement of the node
  // or of its group, whose out-edges the stack then follows.
  // Nodes numbered after the runs were found belong to none.
  auto in_run = [&](int32_t v) {
    return static_cast<size_t>(v) < runs.place.size() &&
           runs.place[static_cast<size_t>(v)] != kNone;
  };
  auto enter = [&](int32_t v, int32_t depth) {
    while (chains && in_run(v)) {
      int32_t next_depth = 0;
      v = enter_run(runs.place[static_cast<size_t>(v)], depth, next_depth);
      if (v == kNone) return;
      depth = next_depth;
    }
    auto i = static_cast<size_t>(v);
    if (walk.bounded && depth >= limit) return;
    int32_t g = group_of(v);
    if (state_[i] == 1 || (g != kNone && state_[static_cast<size_t>(g)] == 1)) {
      if (diag_.tracing(5)) {
        diag_.debug_msg("dfs_vplace( node %s, y=%d): on path!\n", shown_name(record_of(i)), depth);
      }
      return;
    }
    if (state_[i] == 2 && level_[i] >= depth) {
      if (diag_.tracing(5)) {
        diag_.debug_msg("dfs_vplace( node %s, y=%d): is on %d\n", shown_name(record_of(i)), depth,
                        level_[i]);
      }
      return;
    }
    // No path of the pass is as long as there are nodes: the walk is descending for ever.
    if (grouping_ && depth >= limit) {
      walk.descended_too_far = true;
      return;
    }
    if (depth > max_level_) max_level_ = depth;
    if (diag_.tracing(4))
      diag_.debug_msg("dfs_vplace:( node %s move to y=%d)\n", shown_name(record_of(i)), depth);
    ++moves_;
    if (g != kNone) {
      auto gi = static_cast<size_t>(g);
      // A super-node already on this level stays on whatever list holds it.
      if (level_[gi] != depth) {
        level_[gi] = depth;
        move_to_row(g, depth);
      }
      if (diag_.tracing(5))
        diag_.debug_msg("dfs_vplace: move super-node '%s'\n", shown_name(record_of(gi)));
      state_[gi] = 1;
      if (out_begin_[gi] == kNone) gather_out(g);
      walk.stack.push_back(Frame{kNone, 0, 0, depth, g, out_begin_[gi], out_end_[gi], v, false});
      return;
    }
    level_[i] = depth;
    state_[i] = 1;
    place_on_row(v, depth);
    if (out_begin_[i] == kNone) gather_out(v);
    walk.stack.push_back(Frame{v, out_begin_[i], out_end_[i], depth, kNone, 0, 0, v, false});
  };

  // Points the frame at the next member of its group, glued to its level; false when
  // none is left.
  auto glue_next = [&](Frame& frame) {
    while (frame.member != frame.member_end) {
      int32_t m = out_ends_[static_cast<size_t>(frame.member++)];
      auto mi = static_cast<size_t>(m);
      if (walk.bounded && state_[mi] == 1) continue;
      level_[mi] = frame.depth;
      state_[mi] = 1;
      if (diag_.tracing(5)) {
        diag_.debug_msg("dfs_vplace: '%s' glues '%s' to y=%d\n",
                        shown_name(record_of(static_cast<size_t>(frame.called_for))),
                        shown_name(record_of(mi)), frame.depth);
      }
      move_to_row(m, frame.depth);
      if (out_begin_[mi] == kNone) gather_out(m);
      frame.node = m;
      frame.edge = out_begin_[mi];
      frame.edge_end = out_end_[mi];
      return true;
    }
    // A reversal in an earlier pass can have turned the group links around, so that the
    // glue reaches no member; a start node it missed would be started again for ever.
    if (!frame.start_checked) {
      frame.start_checked = true;
      int32_t start = frame.called_for;
      while (first_start_ < starts_.size() && moved_[static_cast<size_t>(starts_[first_start_])]) {
        ++first_start_;
      }
      if (frame.depth == 0 && first_start_ < starts_.size() && starts_[first_start_] == start) {
        auto si = static_cast<size_t>(start);
        level_[si] = 0;
        move_to_row(start, 0);
        state_[si] = 1;
        if (out_begin_[si] == kNone) gather_out(start);
        frame.node = start;
        frame.edge = out_begin_[si];
        frame.edge_end = out_end_[si];
        return true;
      }
    }
    return false;
  };

  // Each call moves its start node off the start list, so the loop ends.
  auto walk_start_list = [&]() {
    while (!walk.descended_too_far) {
      while (first_start_ < starts_.size() && moved_[static_cast<size_t>(starts_[first_start_])]) {
        ++first_start_;
      }
      if (first_start_ == starts_.size()) return;
      enter(starts_[first_start_], 0);
      while (!walk.stack.empty() && !walk.descended_too_far) {
        Frame& frame = walk.stack.back();
        if (frame.edge != frame.edge_end) {
          int32_t to = out_ends_[static_cast<size_t>(frame.edge++)];
          int32_t depth = frame.depth + 1;
          // `frame` may move when the stack grows.
          enter(to, depth);
          continue;
        }
        if (frame.run) {
          // The walk is back above the run: its nodes are placed, none moved meanwhile.
          chains->set_key(frame.member, frame.member_end, frame.depth);
          walk.stack.pop_back();
          continue;
        }
        if (frame.node != kNone) {
          state_[static_cast<size_t>(frame.node)] = 2;
          frame.node = kNone;
        }
        if (frame.group != kNone) {
          if (glue_next(frame)) continue;
          state_[static_cast<size_t>(frame.group)] = -1;
        }
        walk.stack.pop_back();
      }
      walk.stack.clear();
    }
  };

  walk_start_list();
  if (walk.descended_too_far) {
    reset_walk();
    walk.descended_too_far = false;
    walk.bounded = true;
    walk_start_list();
  }
  if (!chains) return;

  // The runs' nodes take their levels, and every node moved goes to its row, oldest move
  // first, so that each row ends newest first.
  chains->each([&](int32_t place, int32_t key, int64_t time) {
    auto i = static_cast<size_t>(runs.node[static_cast<size_t>(place)]);
    if (key == ChainLevels::kUnplaced) return;
    level_[i] = key + place;
    state_[i] = 2;
    if (time != ChainLevels::kNotMoved) {
      moved_[i] = 1;
      moved_at[i] = time;
    }
  });
  LargeArray<int32_t> order;
  for (size_t v = 0; v < moved_at.size(); ++v) {
    if (moved_at[v] != ChainLevels::kNotMoved) order.push_back(static_cast<int32_t>(v));
  }
  // Move times differ from node to node.
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return moved_at[static_cast<size_t>(a)] < moved_at[static_cast<size_t>(b)];
  });
  for (int32_t v : order) push_row(v, level_[static_cast<size_t>(v)]);
}

/// The runs of single-successor nodes that the walk can move as one: a node with one
/// out-edge, not to itself, whose out-list is gathered and which is no start node, joins
/// its successor's run when its successor is such a node too and it is the only such node
/// before it.  Runs that close on themselves are cut at their first node met.
PassGraph::RunsOfWalk PassGraph::find_runs() const {
  RunsOfWalk runs;
  if (grouping_) return runs;
  const size_t n = serial_.size();
  LargeArray<int32_t> successor(n, kNone);
  bool any = false;
  for (size_t v = 0; v < n; ++v) {
    if (out_begin_[v] == kNone || out_end_[v] - out_begin_[v] != 1) continue;
    int32_t to = out_ends_[static_cast<size_t>(out_begin_[v])];
    if (to == static_cast<int32_t>(v)) continue;
    successor[v] = to;
    any = true;
  }
  if (!any) return runs;
  for (int32_t s : starts_) successor[static_cast<size_t>(s)] = kNone;
  // How many single-successor nodes lead to each node, counted up to 2.
  LargeArray<uint8_t> before(n, 0);
  for (size_t v = 0; v < n; ++v) {
    int32_t to = successor[v];
    if (to != kNone && before[static_cast<size_t>(to)] < 2) ++before[static_cast<size_t>(to)];
  }
  auto next_in_run = [&](size_t v) {
    int32_t to = successor[v];
    if (to == kNone || successor[static_cast<size_t>(to)] == kNone ||
        before[static_cast<size_t>(to)] != 1) {
      return kNone;
    }
    return to;
  };
  // Whether a node of its run leads to it.
  LargeArray<uint8_t> led(n, 0);
  for (size_t v = 0; v < n; ++v) {
    int32_t to = next_in_run(v);
    if (to != kNone) led[static_cast<size_t>(to)] = 1;
  }
  runs.place.assign(n, kNone);
  auto lay_run = [&](size_t first) {
    auto begin = static_cast<int32_t>(runs.node.size());
    for (int32_t v = static_cast<int32_t>(first);
         v != kNone && runs.place[static_cast<size_t>(v)] == kNone;
         v = next_in_run(static_cast<size_t>(v))) {
      runs.place[static_cast<size_t>(v)] = static_cast<int32_t>(runs.node.size());
      runs.node.push_back(v);
    }
    auto end = static_cast<int32_t>(runs.node.size());
    if (end - begin < 2) {
      // A run of one node gains nothing.
      for (int32_t p = begin; p < end; ++p) {
        runs.place[static_cast<size_t>(runs.node[static_cast<size_t>(p)])] = kNone;
      }
      runs.node.resize(static_cast<size_t>(begin));
      return;
    }
    for (int32_t p = begin; p < end; ++p) runs.last.push_back(end - 1);
  };
  for (size_t v = 0; v < n; ++v) {
    if (successor[v] != kNone && led[v] == 0) lay_run(v);
  }
  // What is left closes on itself.
  for (size_t v = 0; v < n; ++v) {
    if (led[v] != 0 && runs.place[v] == kNone) lay_run(v);
  }
  return runs;
}

// --- After the walk ----------------------------------------------------------------------

void PassGraph::reverse_edges() {
  // Most passes have nothing to turn: every edge already runs downward and no resting
  // super-node stands on a row.
  bool needed = false;
  for (int32_t level = 0; level <= max_level_ && !needed; ++level) {
    for (int32_t v = row_head_[static_cast<size_t>(level)]; v != kNone && !needed;
         v = row_next_[static_cast<size_t>(v)]) {
      auto i = static_cast<size_t>(v);
      if (state_[i] == -1) needed = true;
      for (int32_t k = out_begin_[i]; k < out_end_[i] && !needed; ++k) {
        needed = level_[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])] < level;
      }
    }
  }
  if (!needed) return;

  // The lists gathered so far are gathered again once the edges are turned: their room
  // goes back before the records' lists are made and followed.  Numbering a node in
  // between only sets the entries that the gathering sets again.
  give_back_lists();
  graph_.link_lists();
  {
    // The remover's memory goes back before the lists are gathered.
    InListRemover in_lists(graph_);
    for (int32_t level = 0; level <= max_level_; ++level) {
      int32_t next_v = kNone;
      for (int32_t v = row_head_[static_cast<size_t>(level)]; v != kNone; v = next_v) {
        next_v = row_next_[static_cast<size_t>(v)];
        Node* node = record_of(static_cast<size_t>(v));
        bool resting = state_[static_cast<size_t>(v)] == -1;
        int32_t* link = &graph_.heads(node).out_edges;
        while (*link != 0) {
          Edge* edge = graph_.edge(*link);
          if (resting) {
            // A resting super-node's links play no further part.  The ends stay set: an
            // input edge from a group's name is among them, and its line is still written.
            EdgeLinks& links = graph_.links(edge);
            *link = links.next_out;
            links.next_out = 0;
            in_lists.take_off(graph_.to(edge), edge);
          } else if (level_[static_cast<size_t>(number(graph_.to(edge)))] < level) {
            if (diag_.tracing(3)) {
              diag_.debug_msg("reverse edge from %s to %s\n", shown_name(node),
                              shown_name(graph_.to(edge)));
            }
            turn_round(link, in_lists);
          } else {
            link = &graph_.links(edge).next_out;
          }
        }
        if (resting) take_off_row(v);
      }
    }
  }
  gather_lists_of_rows();
}

int32_t PassGraph::out_list_end(size_t v) const {
  if (!out_follow_) return out_end_[v];
  return v + 1 < out_begin_.size() ? out_begin_[v + 1] : static_cast<int32_t>(out_ends_.size());
}

int32_t PassGraph::in_list_end(size_t v) const {
  if (!in_follow_) return in_end_[v];
  return v + 1 < in_begin_.size() ? in_begin_[v + 1] : static_cast<int32_t>(in_ends_.size());
}

void PassGraph::sink_nodes() {
  for (int32_t level = max_level_ - 1; level >= 0; --level) {
    int32_t next_v = kNone;
    for (int32_t v = row_head_[static_cast<size_t>(level)]; v != kNone; v = next_v) {
      auto i = static_cast<size_t>(v);
      next_v = row_next_[i];
      const int32_t out_end = out_list_end(i);
      if (has_group(v) || out_begin_[i] == out_end) continue;
      int32_t nearest = max_level_;
      for (int32_t k = out_begin_[i]; k < out_end; ++k) {
        nearest = std::min(nearest, level_[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])]);
      }
      if (nearest - 1 > level) {
        level_[i] = nearest - 1;
        move_to_row(v, nearest - 1);
      }
    }
  }
}

void PassGraph::lift_nodes() {
  if (!in_gathered_) gather_lists_of_rows();
  for (int32_t level = 1; level < max_level_; ++level) {
    int32_t next_v = kNone;
    for (int32_t v = row_head_[static_cast<size_t>(level)]; v != kNone; v = next_v) {
      auto i = static_cast<size_t>(v);
      next_v = row_next_[i];
      const int32_t in_end = in_list_end(i);
      if (has_group(v) || in_begin_[i] == in_end) continue;
      int32_t outs = out_list_end(i) - out_begin_[i];
      int32_t ins = in_end - in_begin_[i];
      int32_t deepest = 0;
      for (int32_t k = in_begin_[i]; k < in_end; ++k) {
        deepest = std::max(deepest, level_[static_cast<size_t>(in_ends_[static_cast<size_t>(k)])]);
      }
      if (deepest + 1 < level && outs <= ins) {
        level_[i] = deepest + 1;
        move_to_row(v, deepest + 1);
      }
    }
  }
}

void PassGraph::give_back_following_ends() {
  const size_t numbered = serial_.size();
  auto follow = [&](const LargeArray<int32_t>& begin, LargeArray<int32_t>& end, size_t total) {
    if (begin.size() != numbered || end.size() != numbered) return false;
    for (size_t v = 0; v < numbered; ++v) {
      if (end[v] != (v + 1 < numbered ? begin[v + 1] : static_cast<int32_t>(total))) return false;
    }
    LargeArray<int32_t>().swap(end);
    return true;
  };
  if (!in_follow_) in_follow_ = follow(in_begin_, in_end_, in_ends_.size());
  if (!out_follow_) out_follow_ = follow(out_begin_, out_end_, out_ends_.size());
}

void PassGraph::write_rows() {
  // Only the layout without route nodes reads the lists from here on: their ends go back
  // before the rows' arrays are made, where the next list's beginning ends each.
  if (!settings_.route_edges && in_gathered_) give_back_following_ends();
  if (graph_.rows == nullptr) {
    graph_.rows = static_cast<Node**>(graph_.memory.xcalloc(graph_.node_count, sizeof(Node*)));
    graph_.row_count = graph_.node_count;
  } else {
    graph_.clear_rows();
  }
  graph_.max_level = max_level_;
  // Route nodes are not counted in node_count, so a later pass that walks them again can
  // go deeper than the table has rows.
  if (max_level_ >= graph_.row_count) {
    int32_t rows = max_level_ + 1;
    graph_.rows = static_cast<Node**>(
        graph_.memory.xrealloc(graph_.rows, static_cast<size_t>(rows) * sizeof(Node*)));
    std::fill(graph_.rows + graph_.row_count, graph_.rows + rows, nullptr);
    graph_.row_count = rows;
  }
  // The records in the order of their memory where the pass holds every one, as the first
  // pass does; else in the order they were numbered.
  auto store = [&](Node* record, size_t v) {
    record->y = level_[v];
    record->state = state_[v];
    if (moved_[v] != 0) graph_.unlink(record);
  };
  const int32_t made = graph_.nodes.made();
  if (serial_.size() == static_cast<size_t>(made)) {
    // The numbers come in no order: what a record takes from the arrays is fetched a few
    // records before.
    const int32_t* number_of = scratch_.number_of.data();
    for (int32_t serial = 1; serial <= made; ++serial) {
      if (serial + static_cast<int32_t>(kFetchAhead) <= made) {
        auto ahead = static_cast<size_t>(number_of[serial + static_cast<int32_t>(kFetchAhead)]);
        __builtin_prefetch(&level_[ahead]);
        __builtin_prefetch(&state_[ahead]);
        __builtin_prefetch(&moved_[ahead]);
      }
      store(graph_.nodes.record(serial), static_cast<size_t>(number_of[serial]));
    }
  } else {
    for (size_t v = 0; v < serial_.size(); ++v) store(record_of(v), v);
  }
  // What only the walk and the moves read goes back before the rows' arrays are made.
  LargeArray<int8_t>().swap(state_);
  LargeArray<int32_t>().swap(group_);
  LargeArray<int32_t>().swap(row_);
  LargeArray<int32_t>().swap(row_prev_);
  LargeArray<uint8_t>().swap(moved_);
  // The rows list their records in no order of memory: each is fetched a few places
  // before its turn.  The layout takes the rows' order, x and widths from here.
  row_order_.clear();
  row_order_start_.clear();
  for (int32_t level = 0; level <= max_level_; ++level) {
    row_order_start_.push_back(static_cast<int32_t>(row_order_.size()));
    for (int32_t v = row_head_[static_cast<size_t>(level)]; v != kNone;
         v = row_next_[static_cast<size_t>(v)]) {
      row_order_.push_back(v);
    }
  }
  row_order_start_.push_back(static_cast<int32_t>(row_order_.size()));
  const size_t on_rows = row_order_.size();
  row_x_.resize(on_rows);
  row_half_width_.resize(on_rows);
  size_t k = 0;
  for (int32_t level = 0; level <= max_level_; ++level) {
    Node* last = nullptr;
    for (const auto end = static_cast<size_t>(row_order_start_[static_cast<size_t>(level) + 1]);
         k < end; ++k) {
      if (k + 2 * kFetchAhead < on_rows) {
        __builtin_prefetch(&serial_[static_cast<size_t>(row_order_[k + 2 * kFetchAhead])]);
      }
      if (k + kFetchAhead < on_rows) {
        const Node* ahead = record_of(static_cast<size_t>(row_order_[k + kFetchAhead]));
        __builtin_prefetch(&ahead->x, 1);
        __builtin_prefetch(&ahead->prev, 1);
      }
      Node* record = record_of(static_cast<size_t>(row_order_[k]));
      if (last != nullptr) {
        last->next = record->serial;
        record->prev = last->serial;
      } else {
        graph_.rows[level] = record;
        record->prev = graph_.head_number(&graph_.rows[level]);
      }
      last = record;
      row_x_[k] = record->x;
      row_half_width_[k] = RowLayout::half_width_of(record);
    }
    if (last != nullptr) {
      last->next = 0;
    } else {
      graph_.rows[level] = nullptr;
    }
  }
}

RowLayout PassGraph::lay_out() {
  // Lists gathered before the rows were written gave their ends back then.
  if (!in_gathered_) {
    gather_lists_of_rows();
    give_back_following_ends();
  }
  auto give_back = [](auto&... arrays) {
    ((std::remove_reference_t<decltype(arrays)>().swap(arrays)), ...);
  };
  give_back(state_, group_, row_, row_prev_, moved_);
  RowLayout layout;
  // Every node met stands on a row when the rows list as many as the pass numbered.
  const bool all_on_rows = row_order_.size() == serial_.size();
  // Nodes numbered by the pass; the records may move to the layout below.
  const size_t numbered = serial_.size();
  // The numbering is done with, and its array, every entry -1 again, holds the positions.
  LargeArray<int32_t> position;
  clear_numbers();
  position.swap(scratch_.number_of);
  position.resize(std::max(position.size(), serial_.size()), kNone);
  // The row nodes as write_rows found them.
  LargeArray<int32_t> at_position;
  at_position.swap(row_order_);
  layout.row_start.swap(row_order_start_);
  layout.x.swap(row_x_);
  layout.half_width.swap(row_half_width_);
  if (all_on_rows) {
    // No neighbour of an earlier pass follows the row nodes: the records are taken in row
    // order once the links are gathered, when the lists have given their room back.
    for (size_t p = 0; p < at_position.size(); ++p) {
      position[static_cast<size_t>(at_position[p])] = static_cast<int32_t>(p);
    }
  } else {
    layout.nodes.reserve(serial_.size());
    layout.x.reserve(serial_.size());
    layout.half_width.reserve(serial_.size());
    at_position.reserve(serial_.size());
    for (size_t p = 0; p < at_position.size(); ++p) {
      auto v = static_cast<size_t>(at_position[p]);
      position[v] = static_cast<int32_t>(p);
      layout.nodes.push_back(record_of(v));
    }
  }
  auto add = [&](int32_t v) {
    auto p = static_cast<int32_t>(layout.nodes.size());
    position[static_cast<size_t>(v)] = p;
    at_position.push_back(v);
    const Node* record = record_of(static_cast<size_t>(v));
    layout.nodes.push_back(record_of(static_cast<size_t>(v)));
    layout.x.push_back(record->x);
    layout.half_width.push_back(RowLayout::half_width_of(record));
    return p;
  };
  give_back(row_next_, row_head_);
  const int32_t row_nodes = layout.row_nodes();
  // The nodes of earlier passes that are neighbours of the row nodes follow them, in the
  // order they are met.
  auto position_of = [&](int32_t v) {
    int32_t p = position[static_cast<size_t>(v)];
    return p != kNone ? p : add(v);
  };
  layout.in_start.reserve(static_cast<size_t>(row_nodes) + 1);
  layout.out_start.reserve(static_cast<size_t>(row_nodes) + 1);
  layout.in_links.reserve(in_ends_.size());
  layout.out_links.reserve(out_ends_.size());
  const bool in_follow = in_follow_;
  const bool out_follow = out_follow_;
  auto list_end = [&](const LargeArray<int32_t>& begin, const LargeArray<int32_t>& end,
                      bool follows, size_t total, size_t i) {
    if (!follows) return end[i];
    return i + 1 < numbered ? begin[i + 1] : static_cast<int32_t>(total);
  };
  // The in-links of every row node first, then the out-links: each list is given back
  // once its links are gathered, so that the layout takes its room.  A link spans the
  // levels from its row down to the other end (`down` 1) or up to it (`down` -1).  The
  // rows list the nodes in no order of their numbers: a node's list bounds and level are
  // fetched well before its turn, its list nearer, and the positions and levels of its
  // ends nearer still.
  constexpr int32_t kBoundsAhead = 24;
  constexpr int32_t kListAhead = 16;
  constexpr int32_t kEndsAhead = 8;
  auto gather = [&](const LargeArray<int32_t>& begin, const LargeArray<int32_t>& end,
                    const LargeArray<int32_t>& ends, bool follows, int32_t down,
                    LargeArray<uint32_t>& starts, LargeArray<uint32_t>& links) {
    for (int32_t p = 0; p < row_nodes; ++p) {
      if (p + kBoundsAhead < row_nodes) {
        auto a = static_cast<size_t>(at_position[static_cast<size_t>(p + kBoundsAhead)]);
        __builtin_prefetch(&begin[a]);
        __builtin_prefetch(&level_[a]);
        if (!follows) __builtin_prefetch(&end[a]);
      }
      if (p + kListAhead < row_nodes) {
        auto a = static_cast<size_t>(at_position[static_cast<size_t>(p + kListAhead)]);
        __builtin_prefetch(ends.data() + begin[a]);
      }
      if (p + kEndsAhead < row_nodes) {
        auto a = static_cast<size_t>(at_position[static_cast<size_t>(p + kEndsAhead)]);
        const int32_t last = list_end(begin, end, follows, ends.size(), a);
        for (int32_t k = begin[a]; k < last; ++k) {
          auto other = static_cast<size_t>(ends[static_cast<size_t>(k)]);
          __builtin_prefetch(&position[other]);
          __builtin_prefetch(&level_[other]);
        }
      }
      auto i = static_cast<size_t>(at_position[static_cast<size_t>(p)]);
      int32_t y = level_[i];
      starts.push_back(static_cast<uint32_t>(links.size()));
      const int32_t last = list_end(begin, end, follows, ends.size(), i);
      for (int32_t k = begin[i]; k < last; ++k) {
        int32_t other = ends[static_cast<size_t>(k)];
        links.push_back(
            RowLayout::link(position_of(other), down * (level_[static_cast<size_t>(other)] - y)));
      }
    }
  };
  gather(in_begin_, in_end_, in_ends_, in_follow, -1, layout.in_start, layout.in_links);
  give_back(in_ends_, in_begin_, in_end_);
  gather(out_begin_, out_end_, out_ends_, out_follow, 1, layout.out_start, layout.out_links);
  give_back(out_ends_, out_edge_, out_in_place_, out_begin_, out_end_, level_);
  if (all_on_rows) {
    layout.nodes.resize(at_position.size());
    for (size_t p = 0; p < at_position.size(); ++p) {
      if (p + kFetchAhead < at_position.size())
        __builtin_prefetch(&serial_[static_cast<size_t>(at_position[p + kFetchAhead])]);
      layout.nodes[p] = record_of(static_cast<size_t>(at_position[p]));
    }
  }
  // Every entry of the numbering is -1 again once the positions are cleared below, so the
  // records need not be walked again when the pass ends.
  give_back(serial_);
  // The numbering's array goes back to the passes with every entry -1.
  if (all_on_rows) {
    std::fill(position.begin(), position.end(), kNone);
  } else {
    for (int32_t v : at_position) position[static_cast<size_t>(v)] = kNone;
  }
  give_back(at_position);
  scratch_.number_of.swap(position);
  layout.in_start.push_back(static_cast<uint32_t>(layout.in_links.size()));
  layout.out_start.push_back(static_cast<uint32_t>(layout.out_links.size()));
  return layout;
}

// --- Route nodes without records ---------------------------------------------------------

bool PassGraph::lay_out_with_routes(RowLayout& layout, RouteSlots& routes) {
  // Only a pass that holds the reader's edges as they were linked knows each edge's serial.
  if (settings_.merge_origins || out_edge_.size() != out_ends_.size() || out_ends_.empty()) {
    return false;
  }
  for (size_t v = 0; v < serial_.size(); ++v) {
    for (int32_t k = out_begin_[v]; k < out_end_[v]; ++k) {
      if (level_[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])] <= level_[v]) return false;
    }
  }
  announce_route_insertion(diag_);
  if (!count_routes_on_rows(routes)) {
    routes = RouteSlots{};
    return false;
  }
  LargeArray<int32_t> position;
  place_rows(layout, routes, position);
  number_route_points();
  link_rows(layout, routes, position);
  auto give_back = [](auto&... arrays) {
    ((std::remove_reference_t<decltype(arrays)>().swap(arrays)), ...);
  };
  give_back(state_, group_, row_, row_prev_, moved_, row_next_, row_head_, in_ends_, in_begin_,
            in_end_, out_ends_, out_edge_, out_in_place_, out_begin_, out_end_, level_, row_order_,
            row_order_start_, row_x_, row_half_width_);
  return true;
}

/// One route node on a row for every edge that crosses it; false when the positions would
/// not fit the links, which hold a position shifted left by one.
bool PassGraph::count_routes_on_rows(RouteSlots& routes) const {
  std::vector<int32_t>& on_row = routes.routes_on_row;
  on_row.assign(static_cast<size_t>(max_level_) + 2, 0);
  uint64_t route_count = 0;
  for (size_t v = 0; v < serial_.size(); ++v) {
    for (int32_t k = out_begin_[v]; k < out_end_[v]; ++k) {
      int32_t to_level = level_[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])];
      int32_t span = to_level - level_[v];
      if (span < 2) continue;
      ++on_row[static_cast<size_t>(level_[v]) + 1];
      --on_row[static_cast<size_t>(to_level)];
      route_count += static_cast<uint64_t>(span - 1);
    }
  }
  if (route_count + serial_.size() >= (uint64_t{1} << 31)) return false;
  for (size_t y = 1; y < on_row.size(); ++y) on_row[y] += on_row[y - 1];
  return true;
}

/// The rows' positions, the named nodes' places and room for every node's links: a route
/// node has one neighbour on each side.
void PassGraph::place_rows(RowLayout& layout, RouteSlots& routes,
                           LargeArray<int32_t>& position) const {
  const auto levels = static_cast<size_t>(max_level_) + 1;
  layout.row_start.resize(levels + 1);
  int32_t placed = 0;
  for (size_t y = 0; y < levels; ++y) {
    layout.row_start[y] = placed;
    placed += routes.routes_on_row[y] + row_order_start_[y + 1] - row_order_start_[y];
  }
  layout.row_start[levels] = placed;

  const auto positions = static_cast<size_t>(placed);
  // Position after position: a row's route nodes, lone, then its named nodes, listed,
  // whose x and widths write_rows took.  Only the named nodes have records: `nodes` lists
  // them, `named` their positions.
  // Without route nodes every row node is listed, numbered by its position.
  const auto lone_nodes = static_cast<size_t>(placed) - serial_.size();
  if (lone_nodes > 0) {
    layout.lone_on_row.assign(routes.routes_on_row.begin(),
                              routes.routes_on_row.begin() + static_cast<ptrdiff_t>(levels));
    layout.lone_through.resize(levels);
  }
  layout.nodes.reserve(serial_.size());
  layout.named.reserve(serial_.size());
  layout.x.reserve(positions);
  layout.half_width.reserve(positions);
  layout.in_lone.resize(lone_nodes);
  layout.out_lone.resize(lone_nodes);
  layout.in_start.reserve(serial_.size() + 1);
  layout.out_start.reserve(serial_.size() + 1);
  position.resize(serial_.size());
  uint32_t in_total = 0;
  uint32_t out_total = 0;
  int32_t lone = 0;
  size_t k = 0;
  for (int32_t y = 0; y <= max_level_; ++y) {
    const int32_t lone_here = routes.routes_on_row[static_cast<size_t>(y)];
    lone += lone_here;
    if (lone_nodes > 0) layout.lone_through[static_cast<size_t>(y)] = lone;
    layout.x.resize(layout.x.size() + static_cast<size_t>(lone_here), 0);
    layout.half_width.resize(layout.half_width.size() + static_cast<size_t>(lone_here), 1);
    for (const auto end = static_cast<size_t>(row_order_start_[static_cast<size_t>(y) + 1]);
         k < end; ++k) {
      auto i = static_cast<size_t>(row_order_[k]);
      auto p = static_cast<int32_t>(layout.x.size());
      position[i] = p;
      layout.nodes.push_back(record_of(i));
      layout.named.push_back(p);
      layout.x.push_back(row_x_[k]);
      layout.half_width.push_back(row_half_width_[k]);
      layout.in_start.push_back(in_total);
      layout.out_start.push_back(out_total);
      in_total += static_cast<uint32_t>(in_end_[i] - in_begin_[i]);
      out_total += static_cast<uint32_t>(out_end_[i] - out_begin_[i]);
    }
  }
  layout.in_start.push_back(in_total);
  layout.out_start.push_back(out_total);
  layout.in_links.resize(in_total);
  layout.out_links.resize(out_total);
}

/// Room for each split edge's route points, in the order of edge serials.
void PassGraph::number_route_points() {
  RoutePoints& points = graph_.routes;
  points.first.assign(static_cast<size_t>(graph_.edges.made()) + 2, 0);
  for (size_t v = 0; v < serial_.size(); ++v) {
    for (int32_t k = out_begin_[v]; k < out_end_[v]; ++k) {
      auto kk = static_cast<size_t>(k);
      int32_t span = level_[static_cast<size_t>(out_ends_[kk])] - level_[v];
      if (span < 2) continue;
      points.first[static_cast<size_t>(out_edge_[kk]) + 1] = static_cast<size_t>(span - 1);
    }
  }
  for (size_t s = 1; s < points.first.size(); ++s) points.first[s] += points.first[s - 1];
}

/// Makes the route nodes row by row and links every node to its neighbours.  While the
/// rows are linked, a route node's x, which is 0 until the sweeps, holds the place among
/// the out-edges of the edge it lies on.
void PassGraph::link_rows(RowLayout& layout, RouteSlots& routes,
                          const LargeArray<int32_t>& position) {
  int32_t* on_edge = layout.x.data();
  auto link = [](size_t p) { return RowLayout::link(static_cast<int32_t>(p), 1); };
  // A piece that leaves a node of row y for an edge at place k of the out-edges, through
  // the link at place out_link: of the out-links for a named node, of the lone out-links
  // for a route node.
  struct Piece {
    size_t edge;
    size_t origin;
    size_t out_link;
    bool from_named;
  };
  // A piece from a named node leaves through its out-links, one from a route node through
  // its lone out-link.
  auto link_out = [&](const Piece& piece, uint32_t to) {
    if (piece.from_named) {
      layout.out_links[piece.out_link] = to;
    } else {
      layout.out_lone[piece.out_link] = to;
    }
  };
  const bool trace_checks = diag_.tracing(5);
  const bool trace_made = diag_.tracing(4);
  const RoutePoints& points = graph_.routes;
  routes.first_points.clear();
  std::vector<RouteSlots::FirstPoint> row_first_points;
  for (int32_t y = 0; y <= max_level_; ++y) {
    // Each route node made on the next row is pushed at its head: the last made stands
    // first.  The row holds as many as the pieces that go on past it, so the m-th made
    // stands at next_last - m.
    const auto next_row = static_cast<size_t>(layout.row_start[static_cast<size_t>(y) + 1]);
    const size_t next_last =
        next_row + static_cast<size_t>(routes.routes_on_row[static_cast<size_t>(y) + 1]) - 1;
    const size_t next_lone_shift = y < max_level_ ? layout.listed_before(y + 1) : 0;
    size_t made = 0;
    row_first_points.clear();
    // A piece that reaches its end on the next level is linked to it; a longer one gets a
    // route node there.
    auto follow = [&](const Piece& piece, const Node* origin) {
      int32_t to = out_ends_[piece.edge];
      if (level_[static_cast<size_t>(to)] > y + 1) {
        if (trace_made) trace_new_route_node(y + 1, origin, y, diag_);
        const size_t p = next_last - made++;
        on_edge[p] = static_cast<int32_t>(piece.edge);
        link_out(piece, link(p));
        layout.in_lone[p - next_lone_shift] = link(piece.origin);
        if (piece.from_named) {
          row_first_points.push_back(
              {static_cast<int32_t>(p), points.first[static_cast<size_t>(out_edge_[piece.edge])]});
        }
        return;
      }
      auto end = static_cast<size_t>(position[static_cast<size_t>(to)]);
      // The edge keeps its place in the in-list of its end.
      link_out(piece, link(end));
      layout.in_links[layout.in_start[layout.listed(y + 1, static_cast<int32_t>(end))] +
                      static_cast<uint32_t>(out_in_place_[piece.edge])] = link(piece.origin);
    };
    // Route insertion looks at the rows above the last two.
    const bool checked = trace_checks && y <= max_level_ - 2;
    auto row = static_cast<size_t>(layout.row_start[static_cast<size_t>(y)]);
    auto count = static_cast<size_t>(routes.routes_on_row[static_cast<size_t>(y)]);
    const size_t lone_shift = layout.listed_before(y);
    for (size_t q = row; q < row + count; ++q) {
      if (checked) trace_check(nullptr, diag_);
      auto edge = static_cast<size_t>(std::exchange(on_edge[q], 0));
      follow({edge, q, q - lone_shift, false}, nullptr);
    }
    for (int32_t v = row_head_[static_cast<size_t>(y)]; v != kNone;
         v = row_next_[static_cast<size_t>(v)]) {
      auto i = static_cast<size_t>(v);
      auto p = static_cast<size_t>(position[i]);
      if (checked) trace_check(record_of(i), diag_);
      const size_t out_first = layout.out_start[layout.listed(y, static_cast<int32_t>(p))];
      // Splitting an edge puts the piece that leaves v at the head of v's out-list: the
      // pieces of the long edges come first, the last split first, then the short edges.
      size_t long_edges = 0;
      for (int32_t k = out_begin_[i]; k < out_end_[i]; ++k) {
        if (level_[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])] > y + 1) ++long_edges;
      }
      size_t long_seen = 0, short_seen = 0;
      for (int32_t k = out_begin_[i]; k < out_end_[i]; ++k) {
        bool is_long = level_[static_cast<size_t>(out_ends_[static_cast<size_t>(k)])] > y + 1;
        size_t place = is_long ? long_edges - 1 - long_seen++ : long_edges + short_seen++;
        follow({static_cast<size_t>(k), p, out_first + place, true}, record_of(i));
      }
    }
    // The named nodes' pieces were made last, so they stand first: by ascending position,
    // the edges' first points come in the order they were made, turned round.
    routes.first_points.insert(routes.first_points.end(), row_first_points.rbegin(),
                               row_first_points.rend());
  }
}

}  // namespace corvinal
