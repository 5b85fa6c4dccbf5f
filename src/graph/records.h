#pragma once
// The graph's records, the lists that connect them, and the run's graph state.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "base/memory.h"

namespace corvinal {

struct Edge;

/// One graph node.  A node whose name is null is a route node; state -1 marks a group
/// super-node at rest.
struct Node {
  int32_t x;
  int32_t y;
  /// -1, 0, 1 or 2.
  int16_t state;
  /// Bytes of `name` (a name may hold NULs; a terminator follows them); a name comes from
  /// one line, which holds at most 4095 bytes.
  uint16_t name_length;
  int32_t incount;
  const char* name;
  /// Serial of the next node on the node's list, 0 at its end (Graph::next).
  int32_t next;
  /// What points at this node on its list: the serial of the node before it, or for the
  /// first node the number of its list's head (Graph::head_number, below 0); 0 on no list.
  int32_t prev;
  /// Creation number of the record within the run, from 1.
  int32_t serial;
  /// Serial of the node's super-node, 0 when it has none (Graph::group_of).
  int32_t group;
};
static_assert(sizeof(Node) == 40, "a node record is small");

/// The heads of a node's edge lists, apart from the node (Graph::heads), as a graph whose
/// lists are never linked needs none: the serials of the first edges, 0 for an empty list.
struct NodeLists {
  int32_t in_edges;
  int32_t out_edges;
};

/// One directed edge.  Its links on the node lists are apart (EdgeLinks), as a graph
/// whose lists are never linked needs none.
struct Edge {
  /// Serials of the ends (Graph::from, Graph::to).
  int32_t from;
  int32_t to;
  /// Set when the layout swapped from and to; the writer draws it from `to` to `from`.
  bool reversed;
  /// Set when the edge takes part in the layout and so belongs on the node lists; a
  /// self-loop or a "-" edge never does.
  bool in_layout;
  int32_t serial;
};
static_assert(sizeof(Edge) == 16, "an edge record is small");

/// The links of an edge on its ends' lists: the serials of the next edge of its head's
/// in-list and of its tail's out-list, 0 at the end.  Following a list reads these alone,
/// not the edge records.
struct EdgeLinks {
  int32_t next_in;
  int32_t next_out;
};

struct Graph;

/// The edges of one node list, first to last, found through their links by serial.
class EdgeList {
 public:
  class iterator {
   public:
    iterator(const Graph* graph, int32_t serial, bool out)
        : graph_(graph), serial_(serial), out_(out) {}
    Edge* operator*() const;
    iterator& operator++();
    bool operator!=(const iterator& other) const { return serial_ != other.serial_; }

   private:
    const Graph* graph_;
    int32_t serial_;
    bool out_;
  };
  EdgeList(const Graph* graph, int32_t first, bool out) : graph_(graph), first_(first), out_(out) {}
  iterator begin() const { return {graph_, first_, out_}; }
  iterator end() const { return {graph_, 0, out_}; }

 private:
  const Graph* graph_;
  int32_t first_;
  bool out_;
};

/// One kept body line, whose text of `length` bytes (NULs may be among them) the graph's
/// LineTexts hold; a node or edge line is cut before its names by shortening `length`.
/// Every line is kept, so its record is small, six bytes packed with no padding; the lines
/// lie in their pool in input order.
struct __attribute__((packed)) InputLine {
  enum class Kind : uint8_t { plain, node, edge };
  /// For a node line the serial of its node, for an edge line that of its edge.
  int32_t item;
  /// A line holds at most 4095 bytes, which twelve bits hold; the kind takes two more.
  uint16_t length : 12;
  Kind kind : 2;
};
static_assert(sizeof(InputLine) == 6, "a line record is small");

/// The kept texts of the lines, back to back in line order, with no terminators.  Every
/// kLinesPerMark lines a mark notes where the next line's text begins, and the texts
/// from one mark to the next lie together: a line's text is found from the mark before
/// it and the lengths of the lines in between.
class LineTexts {
 public:
  static constexpr int32_t kLinesPerMark = 64;
  /// The most a line holds.
  static constexpr size_t kLineRoom = 4095;

  explicit LineTexts(Memory& memory) : memory_(memory) {}

  /// Keeps the text of line `number`; the lines come in order, from 1.
  void add(int32_t number, std::string_view text) {
    if ((number - 1) % kLinesPerMark == 0) {
      if (room_ < kMarkRoom) {
        // Blocks double up to a few large pages; a small graph keeps a small one.
        size_t size = kFirstBlock << std::min<size_t>(blocks_, kDoublings);
        ++blocks_;
        end_ = static_cast<char*>(memory_.xmalloc(size));
        room_ = size;
      }
      marks_.push_back(end_);
    }
    if (!text.empty()) std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    room_ -= text.size();
  }

  /// Where the text of the line after the mark that line `number` follows begins.
  const char* mark(int32_t number) const {
    return marks_[static_cast<size_t>((number - 1) / kLinesPerMark)];
  }

 private:
  static constexpr size_t kMarkRoom = kLinesPerMark * kLineRoom;
  static constexpr size_t kFirstBlock = size_t{512} << 10;
  static constexpr size_t kDoublings = 4;
  Memory& memory_;
  std::vector<const char*> marks_;
  char* end_ = nullptr;
  size_t room_ = 0;
  size_t blocks_ = 0;
};

/// A place a route node had in the finished layout: its x and its level.
struct RoutePoint {
  int32_t x;
  int32_t y;
};

/// The route points of the split edges, each edge's points together in the order in which
/// the edge is drawn (from the end its line names first), so that the writer reads them in
/// one sweep.
struct RoutePoints {
  LargeArray<RoutePoint> points;
  /// By edge serial: the points of edge s are points[first[s]] up to points[first[s + 1]].
  /// Empty while no edge has route points.
  std::vector<size_t> first;

  std::span<const RoutePoint> of(const Edge* edge) const {
    auto serial = static_cast<size_t>(edge->serial);
    if (serial + 1 >= first.size()) return {};
    return {points.data() + first[serial], points.data() + first[serial + 1]};
  }
};

/// One edge the reader linked into the lists: the serials of its ends and its own.
struct LinkedEdge {
  int32_t from;
  int32_t to;
  int32_t edge;
  bool operator==(const LinkedEdge&) const = default;
};

/// Hands out zero-filled records of one kind from blocks of the accounted memory: blocks
/// of `kFirstBlock` records doubling `kDoublings` times, or all of one size (no doublings),
/// which finds a record by number at less cost.
template <class Record, size_t kFirstBlock = 1024, size_t kDoublings = 7>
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

  /// Calls `visit(records, count, first)` for each block in the order made: where its
  /// records lie, how many it holds, and the creation number of the first.
  template <class Visit>
  void for_each_block(Visit visit) const {
    int32_t first = 1;
    for (size_t block = 0; block < blocks_.size(); ++block) {
      size_t records = block < kDoublings ? kFirstBlock << block : kLastBlock;
      visit(static_cast<const Record*>(blocks_[block]), records, first);
      first += static_cast<int32_t>(records);
    }
  }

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
  static constexpr size_t kLastBlock = kFirstBlock << kDoublings;
  Memory& memory_;
  std::vector<Record*> blocks_;
  Record* block_ = nullptr;
  size_t left_ = 0;
  int32_t made_ = 0;
};

/// The kept texts of a graph's lines one after another, from line 1.
class LineTextCursor {
 public:
  explicit LineTextCursor(const LineTexts& texts) : texts_(texts) {}
  /// The text of the next line, whose record is `line`.
  std::string_view next(const InputLine& line) {
    if ((number_ - 1) % LineTexts::kLinesPerMark == 0) at_ = texts_.mark(number_);
    std::string_view text(at_, line.length);
    at_ += line.length;
    ++number_;
    return text;
  }

 private:
  const LineTexts& texts_;
  const char* at_ = nullptr;
  int32_t number_ = 1;
};

/// A node's name in traces; a route node has none and is shown as `nameless`, also when
/// it has no record (null).
inline const char* shown_name(const Node* node, const char* nameless = "(null)") {
  return node != nullptr && node->name != nullptr ? node->name : nameless;
}

/// The run's graph: records, lists, rows.  Records live until the graph is destroyed.
struct Graph {
  Graph()
      : nodes(memory),
        node_heads(memory),
        edges(memory),
        edge_links(memory),
        lines(memory),
        texts(memory) {}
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
  /// The list heads of a node, to be changed; those of every node are made once one is
  /// asked for, and stay where they are.
  NodeLists& heads(int32_t serial) {
    while (node_heads.made() < nodes.made()) node_heads.make();
    return *node_heads.record(serial);
  }
  NodeLists& heads(const Node* node) { return heads(node->serial); }
  /// The node with serial `serial`, from 1.
  Node* node(int32_t serial) const { return nodes.record(serial); }
  /// The ends of an edge.
  Node* from(const Edge* edge) const { return nodes.record(edge->from); }
  Node* to(const Edge* edge) const { return nodes.record(edge->to); }
  /// The edge with serial `serial`; null for 0.
  Edge* edge(int32_t serial) const { return serial != 0 ? edges.record(serial) : nullptr; }
  /// The serials of the first edges of a node's lists, 0 for an empty one.
  NodeLists lists_of(const Node* node) const {
    return node->serial <= node_heads.made() ? *node_heads.record(node->serial) : NodeLists{0, 0};
  }
  /// The links of the edge with serial `serial`; none when it was never linked.
  EdgeLinks links_of(int32_t serial) const {
    return serial <= edge_links.made() ? *edge_links.record(serial) : EdgeLinks{0, 0};
  }
  /// The first edge of a node's in-list, null when it is empty.
  Edge* in_edges(const Node* node) const { return edge(lists_of(node).in_edges); }
  /// The first edge of a node's out-list, null when it is empty.
  Edge* out_edges(const Node* node) const { return edge(lists_of(node).out_edges); }
  /// A node's in-list and out-list, to be followed.
  EdgeList in_list(const Node* node) const { return {this, lists_of(node).in_edges, false}; }
  EdgeList out_list(const Node* node) const { return {this, lists_of(node).out_edges, true}; }
  /// The links of an edge, to be changed; the links of every edge are made once one is
  /// asked for, and stay where they are.
  EdgeLinks& links(int32_t serial) {
    while (edge_links.made() < edges.made()) edge_links.make();
    return *edge_links.record(serial);
  }
  EdgeLinks& links(const Edge* edge) { return links(edge->serial); }
  /// The next edge of an edge's head's in-list, null at the end.
  Edge* next_in(const Edge* edge) const { return this->edge(links_of(edge->serial).next_in); }
  /// The next edge of an edge's tail's out-list, null at the end.
  Edge* next_out(const Edge* edge) const { return this->edge(links_of(edge->serial).next_out); }
  /// Pushes an edge at the head of from's out-list and to's in-list.
  void link_edge(Edge* edge) {
    EdgeLinks& link = links(edge);
    NodeLists& from = heads(edge->from);
    link.next_out = from.out_edges;
    from.out_edges = edge->serial;
    NodeLists& to = heads(edge->to);
    link.next_in = to.in_edges;
    to.in_edges = edge->serial;
  }
  InputLine* new_line() { return lines.make(); }
  /// Keeps the text of the line made last, once its record is complete: `length` bytes.
  void keep_line_text(std::string_view text) { texts.add(lines.made(), text); }
  /// The kept lines in input order: record(1) to record(made()) of `lines`.
  int32_t line_count() const { return lines.made(); }
  const InputLine* line(int32_t number) const { return lines.record(number); }
  /// The kept text of line `number`.
  std::string_view line_text(int32_t number) const {
    int32_t first = number - (number - 1) % LineTexts::kLinesPerMark;
    const char* text = texts.mark(first);
    for (int32_t before = first; before < number; ++before) text += lines.record(before)->length;
    return {text, lines.record(number)->length};
  }
  Node* node_of(const InputLine& line) const {
    return line.kind == InputLine::Kind::node ? nodes.record(line.item) : nullptr;
  }
  /// The node after `node` on its list, null at the end.
  Node* next(const Node* node) const {
    return node->next != 0 ? nodes.record(node->next) : nullptr;
  }
  /// Pushes a node at the head of a node list: node_list, start_list or a row.
  void push_front(Node** head, Node* node) {
    node->next = *head != nullptr ? (*head)->serial : 0;
    if (*head != nullptr) (*head)->prev = node->serial;
    *head = node;
    node->prev = head_number(head);
  }
  /// Takes a node off whatever node list it is on, in constant time.
  void unlink(Node* node) {
    Node* next = this->next(node);
    if (next != nullptr) next->prev = node->prev;
    if (node->prev > 0) {
      nodes.record(node->prev)->next = node->next;
    } else if (node->prev < 0) {
      *head_of(node->prev) = next;
    }
    node->next = 0;
    node->prev = 0;
  }
  /// The number a list head is known by in its first node's `prev`: -1 for node_list, -2
  /// for start_list, -3 - level for a row.
  int32_t head_number(Node* const* head) const {
    if (head == &node_list) return -1;
    if (head == &start_list) return -2;
    return -3 - static_cast<int32_t>(head - rows);
  }
  Node** head_of(int32_t number) {
    if (number == -1) return &node_list;
    if (number == -2) return &start_list;
    return &rows[-3 - number];
  }

  /// The super-node of a node, null when it has none.
  Node* group_of(const Node* node) const {
    return node->group != 0 ? nodes.record(node->group) : nullptr;
  }
  Edge* edge_of(const InputLine& line) const {
    return line.kind == InputLine::Kind::edge ? edges.record(line.item) : nullptr;
  }

  Memory memory;
  /// The list links are read while lists are followed: their blocks are all of one size,
  /// which is zero-filled memory that a small graph does not touch.
  static constexpr size_t kLinkBlock = size_t{1} << 16;
  RecordPool<Node> nodes;
  /// By node serial, made only once the lists are linked.
  RecordPool<NodeLists, kLinkBlock, 0> node_heads;
  RecordPool<Edge> edges;
  /// By edge serial, made only once the lists are linked.
  RecordPool<EdgeLinks, kLinkBlock, 0> edge_links;
  RecordPool<InputLine> lines;
  LineTexts texts;

  Node* node_list = nullptr;
  int32_t node_count = 0;
  /// The start nodes of the current placement pass.
  Node* start_list = nullptr;

  /// Row table: one list head per level, `row_count` entries.
  Node** rows = nullptr;
  int32_t row_count = 0;
  int32_t max_level = 0;

  /// Right end of the most recent placement pass.
  int32_t rightmost_x = 0;
  /// Scratch array for sorting one row; grows when a row outgrows it.
  Node** row_buffer = nullptr;
  int32_t row_buffer_size = 0;
  /// Without grouping, every edge that takes part in the layout, in reading order: the
  /// reader's list of its edges, from which the first placement pass works, emptying it.
  LargeArray<LinkedEdge> linked_ends;
  /// With route edges, where the layout put the route nodes of each split edge.
  RoutePoints routes;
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
  /// Empties the rows that the previous pass used.  Their nodes are left on no list, so
  /// that moving one of them later cannot reach into a list of the current pass.
  void clear_rows() {
    int32_t used = max_level < row_count ? max_level + 1 : row_count;
    for (int32_t level = 0; level < used; ++level) {
      Node* node = rows[level];
      while (node != nullptr) {
        Node* next = this->next(node);
        node->next = 0;
        node->prev = 0;
        node = next;
      }
      rows[level] = nullptr;
    }
  }
  /// Each node's place in the arrays of horizontal placement, by serial; an entry is
  /// current only when that place holds the node.
  std::vector<int32_t> layout_positions;
};

inline Edge* EdgeList::iterator::operator*() const { return graph_->edges.record(serial_); }

inline EdgeList::iterator& EdgeList::iterator::operator++() {
  EdgeLinks links = graph_->links_of(serial_);
  serial_ = out_ ? links.next_out : links.next_in;
  return *this;
}

}  // namespace corvinal
