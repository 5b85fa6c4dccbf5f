#pragma once
// One placement pass on arrays of node numbers: the walk, the reversal step, sinking,
// lifting, the rows written back to the records and the rows gathered for horizontal
// placement.  Every pass, with or without groups, goes through it.

#include <cstdint>
#include <vector>

#include "base/options.h"
#include "graph/records.h"
#include "layout/horizontal.h"
#include "layout/route.h"

namespace corvinal {

/// What the passes of one run share: each record's number within the current pass, by
/// serial, -1 when the pass has not met it.  Every entry is -1 between passes.
struct PassScratch {
  LargeArray<int32_t> number_of;
};

/// The nodes a pass meets, numbered in the order it meets them, with their levels, states,
/// edges and rows held in arrays.  The records are read while the pass is made and walked,
/// and written only by reverse_edges and write_rows (and linked into lists when a step
/// needs them).
class PassGraph {
 public:
  /// `diag` receives the traces of every step.
  PassGraph(const Settings& settings, Graph& graph, Node** startlist, PassScratch& scratch,
            const Diagnostics& diag);
  ~PassGraph();
  PassGraph(const PassGraph&) = delete;
  PassGraph& operator=(const PassGraph&) = delete;

  /// Places every node reachable from the start nodes as the depth-first walk does.  Where
  /// the graph allows (no grouping, every node reached still unplaced, and no cycle once
  /// the edges into a node that every path to their start passes are left out), each node
  /// goes straight to its longest-path level; else the walk is replayed move by move.  The
  /// traces of the walk's moves are those of the replay in either case.
  void walk();
  /// The deepest level of the pass.
  int32_t max_level() const { return max_level_; }
  /// Number of placements of a node or group that the walk made: each node once when it
  /// went straight to its level.
  int64_t moves() const { return moves_; }
  /// Whether the walk went straight to the levels rather than replaying it.
  bool went_straight() const { return went_straight_; }

  /// Turns every upward edge around and takes the resting super-nodes off their rows,
  /// detaching their group links, on the records' lists as well.
  void reverse_edges();
  /// Moves nodes down to just above their nearest successor.
  void sink_nodes();
  /// Moves nodes with no more out-edges than in-edges up to just below their deepest
  /// predecessor.
  void lift_nodes();
  /// Leaves the records as the pass has placed them: rows, levels, states, and the moved
  /// nodes taken off node_list and the start list.  The pass's own states and moves go
  /// back: only a layout step follows.
  void write_rows();
  /// The rows and their neighbours for horizontal placement; after write_rows, and only
  /// while the records' lists are those of the pass (no route nodes made since).  The
  /// pass gives its edges back on the way: this is its last step.
  RowLayout lay_out();
  /// The same with a route node on every level that an edge crosses, each standing in the
  /// arrays of `layout` alone, as route insertion on the records followed by lay_out_rows
  /// would lay them out: route nodes made while a row is handled stand at the head of the
  /// next row, the last made first, and a row's route nodes are handled before its named
  /// nodes.  Traces each route node as route insertion does.  For the first pass of a
  /// graph without groups whose edges all run downward, each routed on its own (no -y);
  /// false, with nothing changed, for any other pass or when the positions would not fit
  /// the links.  Also a last step.
  bool lay_out_with_routes(RowLayout& layout, RouteSlots& routes);

 private:
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kUnresolved = -2;

  struct Frame;
  struct Walk;
  /// Runs of single-successor nodes: by node, its place in the runs or kNone; by place, the
  /// node there and the last place of its run.
  struct RunsOfWalk {
    LargeArray<int32_t> place;
    LargeArray<int32_t> node;
    LargeArray<int32_t> last;
  };

  int32_t number(Node* record);
  Node* record_of(size_t v) const { return graph_.nodes.record(serial_[v]); }
  /// Gives every entry of the scratch numbering that the pass set back to -1.
  void clear_numbers();
  /// The number of v's super-node, while the walk runs (group_).
  int32_t group_of(int32_t v);
  /// Gives group_ back once the walk no longer asks for super-nodes by number.
  void give_back_groups();
  /// Whether v has a super-node, read from its record.
  bool has_group(int32_t v) const;
  void gather_out(int32_t v);
  bool gather_from_reader();
  void gather_lists_of_rows();
  /// Gives the gathered lists back, to be gathered again.
  void give_back_lists();
  /// Gives back the ends of the gathered lists where they follow one another in the order
  /// of the numbers, so that the next list's beginning ends each.
  void give_back_following_ends();
  /// Where the gathered out-list, or in-list, of v ends, also once the ends went back.
  int32_t out_list_end(size_t v) const;
  int32_t in_list_end(size_t v) const;

  void make_levels();
  void make_rows();
  void push_row(int32_t v, int32_t level);
  void take_off_row(int32_t v);
  void move_to_row(int32_t v, int32_t level);
  void reset_walk();

  bool walk_straight();
  bool walk_groups_straight();
  bool reach(LargeArray<int32_t>& reached);
  bool compute_levels(const LargeArray<int32_t>* reached, const LargeArray<uint8_t>* cut);
  bool cut_dominated_edges(const LargeArray<int32_t>& reached, LargeArray<uint8_t>& cut);
  void renumber_by_level();
  void walk_tight_edges();

  void walk_once();
  void replay();
  RunsOfWalk find_runs() const;

  bool count_routes_on_rows(RouteSlots& routes) const;
  void place_rows(RowLayout& layout, RouteSlots& routes, LargeArray<int32_t>& position) const;
  void number_route_points();
  void link_rows(RowLayout& layout, RouteSlots& routes, const LargeArray<int32_t>& position);

  const Settings& settings_;
  Graph& graph_;
  PassScratch& scratch_;
  const Diagnostics& diag_;
  const bool grouping_;

  /// By node number: the serial of its record (record_of).
  LargeArray<int32_t> serial_;
  LargeArray<int32_t> level_;
  /// A node's state, -1 to 2.
  LargeArray<int8_t> state_;
  /// Empty when ungrouped_, and once groups_given_back_.
  LargeArray<int32_t> group_;
  bool groups_given_back_ = false;
  /// Set when the pass took its edges from the reader without grouping: no node has a
  /// super-node.
  bool ungrouped_ = false;
  /// Out-neighbours of v: out_ends_[out_begin_[v]] up to out_ends_[out_end_[v]], in list
  /// order; out_begin_ is kNone until gathered.  In-neighbours likewise, once gathered.
  LargeArray<int32_t> out_begin_;
  LargeArray<int32_t> out_end_;
  LargeArray<int32_t> out_ends_;
  /// Beside out_ends_: the serial of each edge, while the pass holds the reader's edges
  /// unchanged and routes edges; else empty.
  LargeArray<int32_t> out_edge_;
  /// Beside out_edge_: the edge's place in the in-list of its end.
  LargeArray<int32_t> out_in_place_;
  LargeArray<int32_t> in_begin_;
  LargeArray<int32_t> in_end_;
  LargeArray<int32_t> in_ends_;
  bool in_gathered_ = false;
  /// Set once the in-lists, or out-lists, follow one another and their ends went back.
  bool in_follow_ = false;
  bool out_follow_ = false;
  /// The row v stands on in this pass, or kNone; rows are lists pushed at the head.
  LargeArray<int32_t> row_;
  LargeArray<int32_t> row_next_;
  LargeArray<int32_t> row_prev_;
  LargeArray<int32_t> row_head_;
  /// Set once the walk has taken v off the list it was on.
  LargeArray<uint8_t> moved_;
  /// Set once the rows' arrays are made (make_rows); a node numbered before then has no
  /// entries in them.
  bool rows_made_ = false;
  /// The row nodes, row after row, each row in list order, with the first place of every
  /// row (and the end), and their records' x and half widths, as write_rows finds them.
  LargeArray<int32_t> row_order_;
  std::vector<int32_t> row_order_start_;
  LargeArray<int32_t> row_x_;
  LargeArray<int8_t> row_half_width_;

  /// The start nodes in start-list order; those before first_start_ have left the list.
  LargeArray<int32_t> starts_;
  /// The start nodes that the walk starts from, those no earlier start node reaches.
  LargeArray<int32_t> roots_;
  size_t first_start_ = 0;
  int32_t max_level_ = 0;
  int64_t moves_ = 0;
  bool went_straight_ = false;
};

}  // namespace corvinal
