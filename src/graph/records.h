#pragma once
// The graph's records, the lists that connect them, and the run's graph state.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "graph/name_table.h"

namespace corvinal {

struct Edge;
struct NameTable;

/// One graph node.  A node whose name is null is a route node; state -1 marks a group
/// super-node at rest.
struct Node {
  int32_t x;
  int32_t y;
  int32_t state;
  int32_t incount;
  const char* name;
  Node* next;
  /// Address of the link that points at this node: a list head or the previous node's next.
  Node** pprev;
  Node* group;
  Edge* in_edges;
  Edge* out_edges;
  /// For a route node: the route segment that reaches it from the node one step nearer to
  /// the start of its edge.  The writer follows it back along the chain.
  Edge* route_segment;
  /// Creation number of the record within the run, from 1.
  int32_t serial;
  /// Bytes of `name` (a name may hold NULs; a terminator follows them).
  uint32_t name_length;
};

/// One directed edge.
struct Edge {
  Node* from;
  Node* to;
  Edge* next_in;
  Edge* next_out;
  /// Set when the layout swapped from and to; the writer draws it from `to` to `from`.
  bool reversed;
  /// Set when the edge takes part in the layout and so belongs on the node lists; a
  /// self-loop or a "-" edge never does.
  bool in_layout;
  int32_t serial;
};

/// One kept body line.  `text` holds `length` bytes (NULs may be among them) and a
/// terminator; a node or edge line is cut before its names by shortening `length`.
struct InputLine {
  const char* text;
  uint32_t length;
  Node* node;
  Edge* edge;
  InputLine* next;
};

/// Hands out zero-filled records of one kind from blocks of the accounted memory.
template <class Record>
class RecordPool {
 public:
  explicit RecordPool(Memory& memory) : memory_(memory) {}

  Record* make() {
    if (left_ == 0) {
      // Blocks double up to a size that holds a few large pages; a small graph keeps
      // small blocks.
      size_t records = blocks_.size() < kDoublings ? kFirstBlock << blocks_.size() : kLastBlock;
      block_ = static_cast<Record*>(memory_.xcalloc(records, sizeof(Record)));
      blocks_.push_back(block_);
      left_ = records;
    }
    --left_;
    ++made_;
    return block_++;
  }

  /// Number of records made so far; the last one made has this creation number.
  int32_t made() const { return made_; }

  /// The record with creation number `number`, from 1 to made().
  Record* record(int32_t number) const {
    auto index = static_cast<size_t>(number - 1);
    // The doubling blocks hold kLastBlock - kFirstBlock records together.
    if (index < kLastBlock - kFirstBlock) {
      size_t block = std::bit_width(index / kFirstBlock + 1) - 1;
      return blocks_[block] + (index - ((kFirstBlock << block) - kFirstBlock));
    }
    index -= kLastBlock - kFirstBlock;
    return blocks_[kDoublings + index / kLastBlock] + index % kLastBlock;
  }

 private:
  static constexpr size_t kFirstBlock = 1024;
  static constexpr size_t kDoublings = 7;
  static constexpr size_t kLastBlock = kFirstBlock << kDoublings;
  Memory& memory_;
  std::vector<Record*> blocks_;
  Record* block_ = nullptr;
  size_t left_ = 0;
  int32_t made_ = 0;
};

/// A node's name in traces; a route node has none and is shown as `nameless`.
inline const char* shown_name(const Node* node, const char* nameless = "(null)") {
  return node->name != nullptr ? node->name : nameless;
}

/// Pushes a node at the head of a node list.
inline void push_front(Node** head, Node* node) {
  node->next = *head;
  if (*head != nullptr) (*head)->pprev = &node->next;
  *head = node;
  node->pprev = head;
}

/// Takes a node off whatever node list it is on, in constant time.
inline void unlink(Node* node) {
  if (node->next != nullptr) node->next->pprev = node->pprev;
  if (node->pprev != nullptr) *node->pprev = node->next;
  node->next = nullptr;
  node->pprev = nullptr;
}

/// Pushes an edge at the head of from's out-list and to's in-list.
inline void link_edge(Edge* edge) {
  edge->next_out = edge->from->out_edges;
  edge->from->out_edges = edge;
  edge->next_in = edge->to->in_edges;
  edge->to->in_edges = edge;
}

/// Takes an edge off a node's out-list (found from the head).
inline void unlink_out(Node* node, Edge* edge) {
  for (Edge** link = &node->out_edges; *link != nullptr; link = &(*link)->next_out) {
    if (*link == edge) {
      *link = edge->next_out;
      edge->next_out = nullptr;
      return;
    }
  }
}

/// Takes an edge off a node's in-list (found from the head).
inline void unlink_in(Node* node, Edge* edge) {
  for (Edge** link = &node->in_edges; *link != nullptr; link = &(*link)->next_in) {
    if (*link == edge) {
      *link = edge->next_in;
      edge->next_in = nullptr;
      return;
    }
  }
}

/// The run's graph: records, lists, rows.  Records live until the graph is destroyed.
struct Graph {
  Graph() : nodes(memory), edges(memory), lines(memory), entry_pool(memory) {}
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  Node* new_node() {
    Node* node = nodes.make();
    node->serial = nodes.made();
    return node;
  }
  Edge* new_edge() {
    Edge* edge = edges.make();
    edge->serial = edges.made();
    return edge;
  }
  InputLine* new_line() { return lines.make(); }

  Memory memory;
  RecordPool<Node> nodes;
  RecordPool<Edge> edges;
  RecordPool<InputLine> lines;
  /// Free entries of the run's name tables.
  EntryPool entry_pool;

  InputLine* line_list = nullptr;
  /// The link the next kept line is appended to.
  InputLine** line_tail = &line_list;
  Node* node_list = nullptr;
  int32_t node_count = 0;
  NameTable* name_table = nullptr;

  /// Row table: one list head per level, `row_count` entries.
  Node** rows = nullptr;
  int32_t row_count = 0;
  int32_t max_level = 0;

  /// Right end of the most recent placement pass.
  int32_t rightmost_x = 0;
  /// Without grouping, the serials of the two ends of every edge that takes part in the
  /// layout, in reading order: the reader's list of its edges, from which the first
  /// placement pass works, emptying it.
  std::vector<std::pair<int32_t, int32_t>> edge_ends;
  /// False while the reader's edges wait to be linked into the node lists, which only some
  /// passes need (link_lists).
  bool lists_linked = true;

  /// Links every edge that takes part in the layout into the node lists, in reading
  /// order, as linking each when it was read would have; before any route node is made.
  void link_lists() {
    if (lists_linked) return;
    lists_linked = true;
    for (int32_t serial = 1; serial <= edges.made(); ++serial) {
      Edge* edge = edges.record(serial);
      if (edge->in_layout) link_edge(edge);
    }
  }
  /// Each node's place in the arrays of horizontal placement, by serial; an entry is
  /// current only when that place holds the node.
  std::vector<int32_t> layout_positions;
};

}  // namespace corvinal
