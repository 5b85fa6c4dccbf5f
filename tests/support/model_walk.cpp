#include "support/model_walk.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/diagnostics.h"
#include "graph/in_list_remover.h"
#include "layout/horizontal.h"
#include "layout/route.h"
#include "layout/vertical.h"

namespace corvinal::testing {
namespace {

constexpr int32_t kPassGap = 6;

const char* name_of(const Node* node) { return node->name != nullptr ? node->name : "(null)"; }

/// Takes a node off whatever list it is on and pushes it at the head of rows[level].
void move_to_row(Graph& graph, Node* node, int32_t level) {
  graph.unlink(node);
  graph.push_front(&graph.rows[level], node);
}

int32_t count_in_edges(const Graph& graph, const Node* node) {
  int32_t count = 0;
  for (const Edge* edge = graph.in_edges(node); edge != nullptr; edge = graph.next_in(edge))
    ++count;
  return count;
}

int32_t count_out_edges(const Graph& graph, const Node* node) {
  int32_t count = 0;
  for (const Edge* edge = graph.out_edges(node); edge != nullptr; edge = graph.next_out(edge))
    ++count;
  return count;
}

struct WalkMarks {
  std::vector<bool> touched;
};

/// One pending call of the depth-first walk.  An ordinary node walks its own out-edges; a
/// group glue walks the out-edges of one member after the other.
struct Frame {
  /// The node whose out-edges are being followed; null between two members of a glue.
  Node* node;
  /// Next out-edge of `node` to follow.
  Edge* edge;
  int32_t depth;
  /// The super-node being glued, or null for an ordinary node.
  Node* group;
  /// Next link of the super-node whose member is glued next.
  Edge* member;
  /// The node the glue was called for.
  Node* called_for;
  /// Whether the glue has already looked for a start node it did not reach.
  bool start_checked;
};

/// How a node stood before the walk first changed it.
struct SavedNode {
  Node* node;
  int32_t y;
  int32_t state;
  int32_t next;
  int32_t prev;
};

/// The walk of one placement pass over its start list.
///
/// With grouping, a glue that reaches a super-node which is still gluing can make the walk
/// descend without end.  The walk then notices a level of node_count, puts every node back
/// as the pass found it, and walks once more with gluing that stops at the current path.
class PassWalk {
 public:
  PassWalk(const Settings& settings, Graph& graph, Node** startlist, WalkMarks& marks,
           const Diagnostics& diag)
      : graph_(graph),
        diag_(diag),
        startlist_(startlist),
        grouping_(settings.group_char != 0),
        touched_(marks.touched) {}

  void place_all() {
    recording_ = grouping_;
    if (recording_) {
      auto made = static_cast<size_t>(graph_.nodes.made());
      if (touched_.size() <= made) touched_.resize(made + 1);
      // Room for every node at once: a growing array would hold two copies for a moment,
      // and only the part in use takes memory.
      saved_.reserve(made);
      stack_.reserve(made + 1);
    }
    walk_start_list();
    if (descended_too_far_) {
      undo();
      descended_too_far_ = false;
      recording_ = false;
      bounded_ = true;
      walk_start_list();
    }
    clear_marks();
  }

  int64_t moves() const { return moves_; }

 private:
  /// Each call moves its start node off the start list, so the loop ends.
  void walk_start_list() {
    while (*startlist_ != nullptr && !descended_too_far_) dfs_vplace(*startlist_, 0);
  }

  /// Places `node` (or its whole group) on level `depth` and walks on from it, keeping its
  /// own stack; nodes and edges are visited in the order of the recursive description.
  void dfs_vplace(Node* node, int32_t depth) {
    enter(node, depth);
    while (!stack_.empty() && !descended_too_far_) {
      Frame& frame = stack_.back();
      if (frame.edge != nullptr) {
        Edge* edge = frame.edge;
        frame.edge = graph_.next_out(edge);
        enter(graph_.to(edge), frame.depth + 1);
        continue;
      }
      if (frame.node != nullptr) {
        frame.node->state = 2;
        frame.node = nullptr;
      }
      if (frame.group != nullptr) {
        if (glue_next(frame)) continue;
        frame.group->state = -1;
      }
      stack_.pop_back();
    }
    stack_.clear();
  }

  /// The start of one call: the checks that end it at once, then the placement of the node
  /// or of its group, whose out-edges the stack then follows.
  void enter(Node* node, int32_t depth) {
    if (bounded_ && depth >= graph_.node_count) return;
    if (node->state == 1 || (node->group != 0 && graph_.group_of(node)->state == 1)) {
      if (diag_.tracing(5))
        diag_.debug_msg("dfs_vplace( node %s, y=%d): on path!\n", name_of(node), depth);
      return;
    }
    if (node->state == 2 && node->y >= depth) {
      if (diag_.tracing(5)) {
        diag_.debug_msg("dfs_vplace( node %s, y=%d): is on %d\n", name_of(node), depth, node->y);
      }
      return;
    }
    // No path of the pass is as long as there are nodes: the walk is descending for ever.
    if (grouping_ && depth >= graph_.node_count) {
      descended_too_far_ = true;
      return;
    }
    if (depth > graph_.max_level) graph_.max_level = depth;
    if (diag_.tracing(4))
      diag_.debug_msg("dfs_vplace:( node %s move to y=%d)\n", name_of(node), depth);
    ++moves_;

    if (Node* group = graph_.group_of(node); group != nullptr) {
      remember(group);
      // A super-node already on this level stays on whatever list holds it.
      if (group->y != depth) {
        group->y = depth;
        move_to_row(graph_, group, depth);
      }
      if (diag_.tracing(5)) diag_.debug_msg("dfs_vplace: move super-node '%s'\n", name_of(group));
      group->state = 1;
      stack_.push_back(Frame{.node = nullptr,
                             .edge = nullptr,
                             .depth = depth,
                             .group = group,
                             .member = graph_.out_edges(group),
                             .called_for = node,
                             .start_checked = false});
      return;
    }
    remember(node);
    node->y = depth;
    node->state = 1;
    move_to_row(graph_, node, depth);
    stack_.push_back(Frame{.node = node,
                           .edge = graph_.out_edges(node),
                           .depth = depth,
                           .group = nullptr,
                           .member = nullptr,
                           .called_for = node,
                           .start_checked = false});
  }

  /// Glues the next member of the frame's group to its level; false when none is left.
  bool glue_next(Frame& frame) {
    while (frame.member != nullptr) {
      Node* member = graph_.to(frame.member);
      frame.member = graph_.next_out(frame.member);
      if (bounded_ && member->state == 1) continue;
      remember(member);
      member->y = frame.depth;
      member->state = 1;
      if (diag_.tracing(5)) {
        diag_.debug_msg("dfs_vplace: '%s' glues '%s' to y=%d\n", name_of(frame.called_for),
                        name_of(member), frame.depth);
      }
      move_to_row(graph_, member, frame.depth);
      frame.node = member;
      frame.edge = graph_.out_edges(member);
      return true;
    }
    // A reversal in an earlier pass can have turned the group links around, so that the
    // glue reaches no member; a start node it missed would be started again for ever.
    if (!frame.start_checked) {
      frame.start_checked = true;
      Node* start = frame.called_for;
      if (frame.depth == 0 && *startlist_ == start) {
        remember(start);
        start->y = 0;
        move_to_row(graph_, start, 0);
        start->state = 1;
        frame.node = start;
        frame.edge = graph_.out_edges(start);
        return true;
      }
    }
    return false;
  }

  /// Notes how a node stood before the walk first changes it.
  void remember(Node* node) {
    if (!recording_) return;
    size_t serial = static_cast<size_t>(node->serial);
    if (touched_[serial]) return;
    touched_[serial] = true;
    saved_.push_back(SavedNode{node, node->y, node->state, node->next, node->prev});
  }

  /// Puts every node the walk changed back where the pass found it.  Re-inserting in the
  /// reverse order of the first changes finds each node's old neighbours back in place.
  void undo() {
    graph_.clear_rows();
    for (const SavedNode& saved : saved_) graph_.unlink(saved.node);
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      Node* node = it->node;
      node->y = it->y;
      node->state = it->state;
      node->next = it->next;
      node->prev = it->prev;
      if (it->prev > 0) graph_.node(it->prev)->next = node->serial;
      if (it->prev < 0) *graph_.head_of(it->prev) = node;
      if (it->next != 0) graph_.node(it->next)->prev = node->serial;
    }
    clear_marks();
    graph_.max_level = 0;
  }

  void clear_marks() {
    for (const SavedNode& saved : saved_) touched_[static_cast<size_t>(saved.node->serial)] = false;
    saved_.clear();
  }

  Graph& graph_;
  const Diagnostics& diag_;
  Node** startlist_;
  const bool grouping_;
  std::vector<Frame> stack_;
  /// Set when a call reached a level of node_count; the walk stops there.
  bool descended_too_far_ = false;
  /// The second walk: glues pass over members on the path and no call goes that deep.
  bool bounded_ = false;
  bool recording_ = false;
  int64_t moves_ = 0;
  /// Nodes already noted in saved_, by serial.
  std::vector<bool>& touched_;
  std::vector<SavedNode> saved_;
};

void model_reverse_edges(Graph& graph, const Diagnostics& diag) {
  InListRemover in_lists(graph);
  for (int32_t level = 0; level <= graph.max_level; ++level) {
    Node* next_node = nullptr;
    for (Node* node = graph.rows[level]; node != nullptr; node = next_node) {
      next_node = graph.next(node);
      int32_t* link = &graph.heads(node).out_edges;
      while (*link != 0) {
        Edge* edge = graph.edge(*link);
        if (node->state == -1) {
          // A resting super-node's links play no further part.  The ends stay set: an
          // input edge from a group's name is among them, and its line is still written.
          EdgeLinks& links = graph.links(edge);
          *link = links.next_out;
          links.next_out = 0;
          in_lists.take_off(graph.to(edge), edge);
        } else if (graph.to(edge)->y < level) {
          if (diag.tracing(3)) {
            diag.debug_msg("reverse edge from %s to %s\n", name_of(node), name_of(graph.to(edge)));
          }
          turn_round(link, in_lists);
        } else {
          link = &graph.links(edge).next_out;
        }
      }
      if (node->state == -1) graph.unlink(node);
    }
  }
}

void model_sink_nodes(Graph& graph) {
  for (int32_t level = graph.max_level - 1; level >= 0; --level) {
    Node* next_node = nullptr;
    for (Node* node = graph.rows[level]; node != nullptr; node = next_node) {
      next_node = graph.next(node);
      if (node->group != 0 || graph.out_edges(node) == nullptr) continue;
      int32_t nearest = graph.max_level;
      for (const Edge* edge = graph.out_edges(node); edge != nullptr; edge = graph.next_out(edge)) {
        if (graph.to(edge)->y < nearest) nearest = graph.to(edge)->y;
      }
      if (nearest - 1 > level) {
        node->y = nearest - 1;
        move_to_row(graph, node, nearest - 1);
      }
    }
  }
}

void model_lift_nodes(Graph& graph) {
  for (int32_t level = 1; level < graph.max_level; ++level) {
    Node* next_node = nullptr;
    for (Node* node = graph.rows[level]; node != nullptr; node = next_node) {
      next_node = graph.next(node);
      if (node->group != 0 || graph.in_edges(node) == nullptr) continue;
      int32_t outs = count_out_edges(graph, node);
      int32_t ins = count_in_edges(graph, node);
      int32_t deepest = 0;
      for (const Edge* edge = graph.in_edges(node); edge != nullptr; edge = graph.next_in(edge)) {
        if (graph.from(edge)->y > deepest) deepest = graph.from(edge)->y;
      }
      if (deepest + 1 < level && outs <= ins) {
        node->y = deepest + 1;
        move_to_row(graph, node, deepest + 1);
      }
    }
  }
}

}  // namespace

int64_t model_place_start_list(const Settings& settings, Graph& graph, Node** startlist,
                               const Diagnostics& diag) {
  if (graph.rows == nullptr) {
    graph.rows = static_cast<Node**>(graph.memory.xcalloc(graph.node_count, sizeof(Node*)));
    graph.row_count = graph.node_count;
  } else {
    graph.clear_rows();
  }
  // Route nodes are not counted in node_count, and a later pass that walks them again can
  // go as deep as there are records.  No node is on a row here, so the table may move.
  if (graph.row_count < graph.nodes.made()) {
    int32_t rows = graph.nodes.made();
    graph.rows = static_cast<Node**>(
        graph.memory.xrealloc(graph.rows, static_cast<size_t>(rows) * sizeof(Node*)));
    std::fill(graph.rows + graph.row_count, graph.rows + rows, nullptr);
    graph.row_count = rows;
  }
  graph.max_level = 0;
  WalkMarks marks;
  PassWalk walk(settings, graph, startlist, marks, diag);
  walk.place_all();
  return walk.moves();
}

void model_place_graph(const Settings& settings, Graph& graph, const Diagnostics& diag) {
  // The model links every edge as the reader meets it.
  graph.link_lists();
  compute_incounts(settings, graph, diag);
  int32_t leftbound = 0;
  int32_t deepest = 0;
  while (graph.node_list != nullptr) {
    if (diag.tracing(3)) diag.debug_msg("Start placement: leftbound = %d\n", leftbound);
    graph.start_list = nullptr;
    select_start_list(graph, &graph.start_list, diag);
    model_place_start_list(settings, graph, &graph.start_list, diag);
    if (graph.max_level > deepest) deepest = graph.max_level;
    model_reverse_edges(graph, diag);
    model_sink_nodes(graph);
    model_lift_nodes(graph);
    if (settings.route_edges) Insert_route_nodes(settings, graph, diag);
    horizontal_place(graph, leftbound, diag);
    leftbound = graph.rightmost_x + kPassGap;
  }
  graph.max_level = deepest;
  if (settings.route_edges) collect_route_points(graph, diag);
}

}  // namespace corvinal::testing
