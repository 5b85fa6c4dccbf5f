#include "layout/horizontal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "layout/row_sort.h"

namespace corvinal {

namespace {

uint32_t link_to(const Graph& graph, int32_t position, const Edge* edge) {
  return RowLayout::link(position, graph.to(edge)->y - graph.from(edge)->y);
}

int32_t linked_position(uint32_t link) { return static_cast<int32_t>(link >> 1); }

/// An edge that skips levels pulls less once the weight is above 1.
int32_t link_weight(int32_t weight, uint32_t link) {
  if (weight > 1 && (link & RowLayout::kLongEdge) != 0) return weight - 1;
  return weight;
}

int32_t add_position(RowLayout& layout, std::vector<int32_t>& positions, Node* node) {
  auto position = static_cast<int32_t>(layout.nodes.size());
  positions[static_cast<size_t>(node->serial)] = position;
  layout.nodes.push_back(node);
  layout.x.push_back(node->x);
  layout.half_width.push_back(RowLayout::half_width_of(node));
  return position;
}

/// Makes row_buffer hold a row of `count` nodes, growing it when the row is longer than
/// it; route nodes are not counted in node_count, so a row can outgrow the first
/// allocation.
void make_row_buffer_room(Graph& graph, int32_t count) {
  if (graph.row_buffer == nullptr) {
    graph.row_buffer_size = std::max(graph.node_count, count);
    graph.row_buffer =
        static_cast<Node**>(graph.memory.xcalloc(graph.row_buffer_size, sizeof(Node*)));
  } else if (count > graph.row_buffer_size) {
    graph.row_buffer_size = std::max(count, 2 * graph.row_buffer_size);
    graph.row_buffer = static_cast<Node**>(graph.memory.xrealloc(
        graph.row_buffer, static_cast<size_t>(graph.row_buffer_size) * sizeof(Node*)));
  }
}

/// Rows shorter than this are sorted without a guide.
constexpr int32_t kLeastGuidedRow = kInsertionSortedRow + 1;
/// Failed guesses in a row beyond which the rows left unguided stop doubling.
constexpr int32_t kMostFailedGuesses = 6;

/// A guess at the order of a row of a sweep from the sorted row the sweep left last: its
/// nodes in order hand on their links into this row, each node of this row taking the
/// place of the first that reaches it, and nodes that none reaches go to the end.  Through
/// route nodes, which have one link on either side, rows keep much of their order from one
/// to the next.  The guess goes to the sort's keys; false when there is no such row.
bool guess_order(RowLayout& layout, int32_t row, int32_t first, int32_t count, int32_t step) {
  if (step == 0 || layout.previous_row < 0 || layout.previous_row != row - step) return false;
  // The links of the row before that lead toward this one.
  const int32_t before_row = row - step;
  // Lone node i of the row before is at place i - lone_shift.
  const uint32_t* lone = step > 0 ? layout.out_lone.data() : layout.in_lone.data();
  const auto lone_shift = static_cast<uint32_t>(layout.listed_before(before_row));
  const uint32_t* start = step > 0 ? layout.out_start.data() : layout.in_start.data();
  const uint32_t* links = step > 0 ? layout.out_links.data() : layout.in_links.data();
  auto n = static_cast<uint32_t>(count);
  auto base = static_cast<uint32_t>(first);
  // The lone nodes of this row have their one neighbour on the row before, which reaches
  // each of them once; only the listed ones need marking.
  auto lone_here = static_cast<uint32_t>(layout.lone_count(row));
  layout.guess_reached.assign(n - lone_here, 0);
  layout.sort_scratch.keys.resize(n);
  // Plain pointers, so that the byte stores are not taken to change the vectors.
  uint8_t* reached = layout.guess_reached.data();
  uint64_t* guess = layout.sort_scratch.keys.data();
  const int32_t* x = layout.x.data() + first;
  const int32_t* previous = layout.previous_order.data();
  const size_t before = layout.previous_order.size();
  const auto before_lone_end = static_cast<uint32_t>(
      layout.row_start[static_cast<size_t>(before_row)] + layout.lone_count(before_row));
  // Listed node j of the row before stands at position j + shift.
  const size_t shift =
      before_lone_end - layout.listed(before_row, static_cast<int32_t>(before_lone_end));
  uint32_t filled = 0;
  auto reach = [&](uint32_t link) {
    uint32_t offset = (link >> 1) - base;
    if (offset < lone_here) {
      guess[filled++] = row_sort_key(x[offset], static_cast<int32_t>(offset));
    } else if (offset < n && reached[offset - lone_here] == 0) {
      reached[offset - lone_here] = 1;
      guess[filled++] = row_sort_key(x[offset], static_cast<int32_t>(offset));
    }
  };
  for (size_t i = 0; i < before; ++i) {
    auto q = static_cast<uint32_t>(previous[i]);
    if (q < before_lone_end) {
      reach(lone[q - lone_shift]);
      continue;
    }
    const size_t j = q - shift;
    const uint32_t end = start[j + 1];
    for (uint32_t l = start[j]; l < end; ++l) reach(links[l]);
  }
  for (uint32_t offset = lone_here; offset < n && filled < n; ++offset) {
    if (reached[offset - lone_here] == 0)
      guess[filled++] = row_sort_key(x[offset], static_cast<int32_t>(offset));
  }
  return true;
}

/// Puts the positions of row `row`, `count` from `first`, in order of x, nodes at equal x
/// keeping their row-list order, into layout.order.  `step` is the direction of the sweep
/// that distributes the row, 0 outside a sweep.
void sort_by_x(RowLayout& layout, int32_t row, int32_t first, int32_t count, int32_t step) {
  std::vector<int32_t>& order = layout.order;
  order.resize(static_cast<size_t>(count));
  const int32_t* x = layout.x.data() + first;
  bool sorted = true;
  for (int32_t i = 1; i < count && sorted; ++i) sorted = x[i - 1] <= x[i];
  if (sorted) {
    for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = first + i;
    return;
  }
  // After a guess that failed, the next rows of the sweep are sorted without one, the
  // more of them the more guesses failed in a row.
  bool guessed = false;
  if (count >= kLeastGuidedRow) {
    if (layout.unguided_rows > 0) {
      --layout.unguided_rows;
    } else {
      guessed = guess_order(layout, row, first, count, step);
    }
  }
  if (guessed) {
    if (order_keys_near(x, count, order.data(), layout.sort_scratch)) {
      layout.failed_guesses = 0;
    } else {
      layout.failed_guesses = std::min(layout.failed_guesses + 1, kMostFailedGuesses);
      layout.unguided_rows = (1 << layout.failed_guesses) - 1;
    }
  } else {
    order_by_x(x, count, order.data(), layout.sort_scratch);
  }
  for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] += first;
}

/// rounded / no, truncated toward zero.  A route node has the same few neighbour weights
/// all along a sweep: dividing by a constant is a multiplication, and a 32-bit division
/// is quicker than a 64-bit one.
int32_t divide(int64_t rounded, int32_t no) {
  auto narrow = static_cast<int32_t>(rounded);
  if (narrow != rounded) return static_cast<int32_t>(rounded / no);
  switch (no) {
    case 1:
      return narrow;
    case 2:
      return narrow / 2;
    case 3:
      return narrow / 3;
    case 4:
      return narrow / 4;
    default:
      return narrow / no;
  }
}

/// assign_node_x on the nodes of `row` in turn, untraced, with the weights In and Out when
/// they are not negative, else in_weight and out_weight.  A lone node and a listed node with
/// one link on either side take a path of their own, which reads only the sides that pull,
/// and with fixed weights is little more than a load or two.
template <int In, int Out>
void assign_row_x(RowLayout& layout, int32_t row, int32_t in_weight, int32_t out_weight) {
  if constexpr (In >= 0) in_weight = In;
  if constexpr (Out >= 0) out_weight = Out;
  int32_t* x = layout.x.data();
  // A long edge's link pulls with one less once the weight is above 1.
  const uint32_t in_less = in_weight > 1 ? RowLayout::kLongEdge : 0;
  const uint32_t out_less = out_weight > 1 ? RowLayout::kLongEdge : 0;
  // The masks pick the long-edge bit of the links, 0 where they are known to span one
  // level.
  auto one_each = [&](uint32_t in_link, uint32_t out_link, uint32_t in_mask, uint32_t out_mask) {
    int32_t no = 0;
    int64_t sum = 0;
    if (in_weight != 0) {
      int32_t w = in_weight - static_cast<int32_t>(in_link & in_mask);
      no += w;
      sum += static_cast<int64_t>(w) * x[in_link >> 1];
    }
    if (out_weight != 0) {
      int32_t w = out_weight - static_cast<int32_t>(out_link & out_mask);
      no += w;
      sum += static_cast<int64_t>(w) * x[out_link >> 1];
    }
    return std::pair{no, sum};
  };
  auto move = [&](size_t p, int32_t no, int64_t sum) {
    if (no > 0) {
      int64_t half = no / 2;
      x[p] = divide(sum > 0 ? sum + half : sum - half, no);
    }
  };
  const auto first = static_cast<size_t>(layout.row_start[static_cast<size_t>(row)]);
  const auto end = static_cast<size_t>(layout.row_start[static_cast<size_t>(row) + 1]);
  const size_t lone_end = first + static_cast<size_t>(layout.lone_count(row));
  const uint32_t* in_lone = layout.in_lone.data();
  const uint32_t* out_lone = layout.out_lone.data();
  const size_t lone_shift = layout.listed_before(row);
  for (size_t p = first; p < lone_end; ++p) {
    auto [no, sum] = one_each(in_weight != 0 ? in_lone[p - lone_shift] : 0,
                              out_weight != 0 ? out_lone[p - lone_shift] : 0, 0, 0);
    move(p, no, sum);
  }
  // Listed node j stands at position j + shift.
  const size_t shift = lone_end - layout.listed(row, static_cast<int32_t>(lone_end));
  const uint32_t* in_start = layout.in_start.data();
  const uint32_t* in_links = layout.in_links.data();
  const uint32_t* out_start = layout.out_start.data();
  const uint32_t* out_links = layout.out_links.data();
  for (size_t j = lone_end - shift; j < end - shift; ++j) {
    const size_t p = j + shift;
    const bool one_in = in_weight == 0 || in_start[j + 1] - in_start[j] == 1;
    const bool one_out = out_weight == 0 || out_start[j + 1] - out_start[j] == 1;
    if (one_in && one_out) {
      auto [no, sum] = one_each(in_weight != 0 ? in_links[in_start[j]] : 0,
                                out_weight != 0 ? out_links[out_start[j]] : 0, in_less, out_less);
      move(p, no, sum);
      continue;
    }
    int32_t no = 0;
    int64_t sum = 0;
    if (in_weight != 0) {
      for (uint32_t k = in_start[j]; k < in_start[j + 1]; ++k) {
        uint32_t link = in_links[k];
        int32_t w = in_weight - static_cast<int32_t>(link & in_less);
        no += w;
        sum += static_cast<int64_t>(w) * x[link >> 1];
      }
    }
    if (out_weight != 0) {
      for (uint32_t k = out_start[j]; k < out_start[j + 1]; ++k) {
        uint32_t link = out_links[k];
        int32_t w = out_weight - static_cast<int32_t>(link & out_less);
        no += w;
        sum += static_cast<int64_t>(w) * x[link >> 1];
      }
    }
    move(p, no, sum);
  }
}

/// assign_row_x with the weights of the sweeps made fixed.
void assign_row_x(RowLayout& layout, int32_t row, int32_t in_weight, int32_t out_weight) {
  if (in_weight == 1 && out_weight == 0) return assign_row_x<1, 0>(layout, row, 1, 0);
  if (in_weight == 0 && out_weight == 1) return assign_row_x<0, 1>(layout, row, 0, 1);
  if (in_weight == 2 && out_weight == 1) return assign_row_x<2, 1>(layout, row, 2, 1);
  if (in_weight == 1 && out_weight == 2) return assign_row_x<1, 2>(layout, row, 1, 2);
  assign_row_x<-1, -1>(layout, row, in_weight, out_weight);
}

void trace_moved(int32_t index, const Node* node, int32_t x, const Diagnostics& diag) {
  diag.debug_msg("  node[%d] '%s' to x=%d\n", index, shown_name(node), x);
}

/// Restores the distances of a row of count >= 2 nodes in sorted order, outward from its
/// centre.  `sorted` holds the nodes in that order when the moves are traced.
void spread_sorted(RowLayout& layout, Node* const* sorted, int32_t count, const Diagnostics& diag) {
  const int32_t* order = layout.order.data();
  int32_t* x = layout.x.data();
  const int8_t* width = layout.half_width.data();
  int32_t mid = (x[order[0]] + x[order[count - 1]]) / 2;
  // The sorted row's first node at mid or right of it, and its first right of mid.
  // Halving [from, count) for the first place whose x fails `holds`.
  auto first_failing = [&](int32_t from, auto holds) {
    int32_t low = from, high = count;
    while (low < high) {
      int32_t middle = low + (high - low) / 2;
      if (holds(x[order[middle]]))
        low = middle + 1;
      else
        high = middle;
    }
    return low;
  };
  int32_t lo = first_failing(0, [&](int32_t at) { return at < mid; });
  int32_t hi = first_failing(lo, [&](int32_t at) { return at <= mid; });
  int32_t centre = (lo + hi) / 2;

  const bool trace_moves = diag.tracing(5);
  int32_t bound = count % 2 == 1 ? mid - 3 : mid;
  for (int32_t i = centre; i < count; ++i) {
    int32_t p = order[i];
    int32_t h = width[p];
    x[p] = std::max(x[p], bound + h);
    if (trace_moves) trace_moved(i, sorted[i], x[p], diag);
    bound = x[p] + h;
  }
  bound = x[order[centre]] - width[order[centre]];
  for (int32_t i = centre - 1; i >= 0; --i) {
    int32_t p = order[i];
    int32_t h = width[p];
    x[p] = std::min(x[p], bound - h);
    if (trace_moves) trace_moved(i, sorted[i], x[p], diag);
    bound = x[p] - h;
  }
}

}  // namespace

RowLayout lay_out_rows(Graph& graph) {
  RowLayout layout;
  std::vector<int32_t>& positions = graph.layout_positions;
  positions.resize(std::max(positions.size(), static_cast<size_t>(graph.nodes.made()) + 1));
  // Room for every record there is, so that the arrays never grow by copying; room not
  // used is never touched.
  auto records = static_cast<size_t>(graph.nodes.made());
  auto edges = static_cast<size_t>(graph.edges.made());
  layout.nodes.reserve(records);
  layout.x.reserve(records);
  layout.half_width.reserve(records);
  layout.in_links.reserve(edges);
  layout.out_links.reserve(edges);
  for (int32_t row = 0; row <= graph.max_level; ++row) {
    layout.row_start.push_back(static_cast<int32_t>(layout.nodes.size()));
    for (Node* node = graph.rows[row]; node != nullptr; node = graph.next(node)) {
      add_position(layout, positions, node);
    }
  }
  layout.row_start.push_back(static_cast<int32_t>(layout.nodes.size()));

  auto position_of = [&](Node* node) {
    int32_t position = positions[static_cast<size_t>(node->serial)];
    bool current = position >= 0 && static_cast<size_t>(position) < layout.nodes.size() &&
                   layout.nodes[static_cast<size_t>(position)] == node;
    return current ? position : add_position(layout, positions, node);
  };
  int32_t row_nodes = layout.row_nodes();
  layout.in_start.reserve(static_cast<size_t>(row_nodes) + 1);
  layout.out_start.reserve(static_cast<size_t>(row_nodes) + 1);
  for (int32_t p = 0; p < row_nodes; ++p) {
    Node* node = layout.nodes[static_cast<size_t>(p)];
    layout.in_start.push_back(static_cast<uint32_t>(layout.in_links.size()));
    for (const Edge* edge : graph.in_list(node)) {
      layout.in_links.push_back(link_to(graph, position_of(graph.from(edge)), edge));
    }
    layout.out_start.push_back(static_cast<uint32_t>(layout.out_links.size()));
    for (const Edge* edge : graph.out_list(node)) {
      layout.out_links.push_back(link_to(graph, position_of(graph.to(edge)), edge));
    }
  }
  layout.in_start.push_back(static_cast<uint32_t>(layout.in_links.size()));
  layout.out_start.push_back(static_cast<uint32_t>(layout.out_links.size()));
  return layout;
}

void store_row_layout(const RowLayout& layout) {
  if (!layout.named.empty()) {
    for (size_t i = 0; i < layout.named.size(); ++i) {
      layout.nodes[i]->x = layout.x[static_cast<size_t>(layout.named[i])];
    }
    return;
  }
  for (int32_t p = 0; p < layout.row_nodes(); ++p) {
    Node* node = layout.nodes[static_cast<size_t>(p)];
    if (node != nullptr) node->x = layout.x[static_cast<size_t>(p)];
  }
}

void assign_node_x(RowLayout& layout, int32_t position, int32_t in_weight, int32_t out_weight,
                   const Diagnostics& diag) {
  auto p = static_cast<size_t>(position);
  const int32_t* x = layout.x.data();
  const bool trace_links = diag.tracing(8);
  int32_t no = 0;
  int64_t sum = 0;
  const int32_t row = layout.row_of(position);
  auto pull = [&](int32_t weight, std::span<const uint32_t> links) {
    for (uint32_t link : links) {
      int32_t w = link_weight(weight, link);
      no += w;
      sum += static_cast<int64_t>(w) * x[linked_position(link)];
      if (trace_links) {
        const Node* neighbour = layout.node(linked_position(link));
        diag.debug_msg("   due to node %s: no=%d, sum=%" PRId64 "\n", shown_name(neighbour), no,
                       sum);
      }
    }
  };
  if (in_weight != 0) pull(in_weight, layout.in_links_of(row, position));
  if (out_weight != 0) pull(out_weight, layout.out_links_of(row, position));
  if (no > 0) {
    // Division truncates toward zero, so adding half of no away from zero rounds halves
    // away from zero.
    int64_t half = no / 2;
    int64_t rounded = sum > 0 ? sum + half : sum - half;
    layout.x[p] = divide(rounded, no);
  }
  if (diag.tracing(4))
    diag.debug_msg("node %s moved to x=%d\n", shown_name(layout.node(position)), layout.x[p]);
}

void Distrib_row(Graph& graph, RowLayout& layout, int32_t row, const Diagnostics& diag) {
  distribute_row(graph, layout, row, 0, diag);
}

void distribute_row(Graph& graph, RowLayout& layout, int32_t row, int32_t step,
                    const Diagnostics& diag) {
  int32_t first = layout.row_start[static_cast<size_t>(row)];
  int32_t count = layout.row_start[static_cast<size_t>(row) + 1] - first;
  if (count == 0) return;
  sort_by_x(layout, row, first, count, step);
  // Only the traces read the row's nodes in sorted order, from row_buffer.
  Node** sorted = nullptr;
  if (diag.tracing(3)) {
    make_row_buffer_room(graph, count);
    sorted = graph.row_buffer;
    for (int32_t i = 0; i < count; ++i) {
      sorted[i] = layout.node(layout.order[static_cast<size_t>(i)]);
    }
  }
  if (count >= 2) spread_sorted(layout, sorted, count, diag);
  if (diag.tracing(3)) {
    // A route node without a record stands on the row it is gathered from.
    const Node* head = layout.node(first);
    diag.debug_msg("Distrib_row: y=%d: nodes moved to", head != nullptr ? head->y : row);
    for (int32_t i = 0; i < count; ++i) {
      diag.debug_msg(" %s=%d", shown_name(sorted[i]),
                     layout.x[static_cast<size_t>(layout.order[static_cast<size_t>(i)])]);
    }
    diag.debug_msg("\n");
  }
  if (step != 0) {
    layout.order.swap(layout.previous_order);
    layout.previous_row = row;
  }
}

void horizontal_assign(Graph& graph, RowLayout& layout, int32_t first_row, int32_t end_row,
                       int32_t first_weight, int32_t second_weight, const Diagnostics& diag) {
  int32_t step = first_row > end_row ? -1 : 1;
  if (diag.tracing(3)) {
    diag.debug_msg("horizontal_assign: rows %d to %d, weight %d and %d\n", first_row, end_row,
                   first_weight, second_weight);
  }
  layout.previous_row = -1;
  int32_t in_weight = step > 0 ? first_weight : second_weight;
  int32_t out_weight = step > 0 ? second_weight : first_weight;
  for (int32_t row = first_row; row != end_row; row += step) {
    if (row < 0 || row > graph.max_level) continue;
    int32_t end = layout.row_start[static_cast<size_t>(row) + 1];
    int32_t first = layout.row_start[static_cast<size_t>(row)];
    if (diag.tracing(4)) {
      for (int32_t p = first; p < end; ++p) assign_node_x(layout, p, in_weight, out_weight, diag);
    } else {
      assign_row_x(layout, row, in_weight, out_weight);
    }
    distribute_row(graph, layout, row, step, diag);
  }
  layout.previous_row = -1;
}

void align_to_leftbound(Graph& graph, RowLayout& layout, int32_t leftbound) {
  int32_t row_nodes = layout.row_nodes();
  if (row_nodes == 0) {
    graph.rightmost_x = leftbound;
    return;
  }
  auto row_x = layout.x.begin();
  auto [lowest, highest] = std::minmax_element(row_x, row_x + row_nodes);
  int32_t shift = leftbound - *lowest;
  graph.rightmost_x = *highest + shift;
  for (auto x = row_x; x != row_x + row_nodes; ++x) *x += shift;
}

void horizontal_place(Graph& graph, int32_t leftbound, const Diagnostics& diag) {
  RowLayout layout = lay_out_rows(graph);
  horizontal_place(graph, layout, leftbound, diag);
}

void horizontal_place(Graph& graph, RowLayout& layout, int32_t leftbound, const Diagnostics& diag) {
  int32_t last = graph.max_level;
  horizontal_assign(graph, layout, 0, last + 1, 1, 0, diag);
  horizontal_assign(graph, layout, last - 1, -1, 1, 0, diag);
  horizontal_assign(graph, layout, 1, last + 1, 2, 1, diag);
  horizontal_assign(graph, layout, last / 2, -1, 2, 1, diag);
  horizontal_assign(graph, layout, last / 2 + 1, last + 1, 2, 1, diag);
  align_to_leftbound(graph, layout, leftbound);
  store_row_layout(layout);
}

}  // namespace corvinal
