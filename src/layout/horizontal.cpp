#include "layout/horizontal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <vector>

#include "driver/diagnostics.h"

namespace corvinal {

namespace {

/// Room a node claims on each side within its row: a route node needs less.
int32_t half_width(const Node* node) { return node->name != nullptr ? 3 : 1; }

const char* shown_name(const Node* node) { return node->name != nullptr ? node->name : "(null)"; }

/// An edge that skips levels pulls less once the weight is above 1.
int32_t edge_weight(int32_t weight, const Edge* edge) {
  if (weight > 1 && edge->to->y - edge->from->y > 1) return weight - 1;
  return weight;
}

/// Copies a row into row_buffer, growing it first when the row is longer than it; route
/// nodes are not counted in node_count, so a row can outgrow the first allocation.
int32_t fill_row_buffer(Graph& graph, Node* row) {
  int32_t count = 0;
  for (Node* node = row; node != nullptr; node = node->next) ++count;
  if (graph.row_buffer == nullptr) {
    graph.row_buffer_size = std::max(graph.node_count, count);
    graph.row_buffer =
        static_cast<Node**>(graph.memory.xcalloc(graph.row_buffer_size, sizeof(Node*)));
  } else if (count > graph.row_buffer_size) {
    graph.row_buffer_size = std::max(count, 2 * graph.row_buffer_size);
    graph.row_buffer = static_cast<Node**>(graph.memory.xrealloc(
        graph.row_buffer, static_cast<size_t>(graph.row_buffer_size) * sizeof(Node*)));
  }
  int32_t i = 0;
  for (Node* node = row; node != nullptr; node = node->next) graph.row_buffer[i++] = node;
  return count;
}

void trace_moved(int32_t index, const Node* node) {
  debug_msg("  node[%d] '%s' to x=%d\n", index, shown_name(node), node->x);
}

/// Restores the distances of a sorted row of count >= 2 nodes, outward from its centre.
void spread_sorted(Node** nodes, int32_t count) {
  int32_t mid = (nodes[0]->x + nodes[count - 1]->x) / 2;
  int32_t lo = 0;
  while (lo < count && nodes[lo]->x < mid) ++lo;
  int32_t hi = lo;
  while (hi < count && nodes[hi]->x <= mid) ++hi;
  int32_t centre = (lo + hi) / 2;

  int32_t bound = count % 2 == 1 ? mid - 3 : mid;
  for (int32_t i = centre; i < count; ++i) {
    Node* node = nodes[i];
    int32_t h = half_width(node);
    if (node->x < bound + h) node->x = bound + h;
    if (tracing(5)) trace_moved(i, node);
    bound = node->x + h;
  }
  bound = nodes[centre]->x - half_width(nodes[centre]);
  for (int32_t i = centre - 1; i >= 0; --i) {
    Node* node = nodes[i];
    int32_t h = half_width(node);
    if (node->x > bound - h) node->x = bound - h;
    if (tracing(5)) trace_moved(i, node);
    bound = node->x - h;
  }
}

/// Sorts a row by x, nodes at equal x keeping their row-list order.  The keys are read
/// once into one array, so the sort does not go back to the node records.
void sort_by_x(Node** nodes, int32_t count) {
  bool sorted = true;
  for (int32_t i = 1; i < count && sorted; ++i) sorted = nodes[i - 1]->x <= nodes[i]->x;
  if (sorted) return;
  // x in the high half (biased so that the order of signed values is kept), the place in
  // the row in the low half: distinct keys whose order is the stable order.
  std::vector<uint64_t> keys(static_cast<size_t>(count));
  std::vector<Node*> row(nodes, nodes + count);
  for (int32_t i = 0; i < count; ++i) {
    uint64_t biased = static_cast<uint32_t>(nodes[i]->x) ^ 0x80000000u;
    keys[static_cast<size_t>(i)] = biased << 32 | static_cast<uint32_t>(i);
  }
  std::sort(keys.begin(), keys.end());
  for (int32_t i = 0; i < count; ++i) {
    nodes[i] = row[static_cast<size_t>(keys[static_cast<size_t>(i)] & 0xffffffffu)];
  }
}

}  // namespace

int compare_x(const Node* const* a, const Node* const* b) {
  if ((*a)->x < (*b)->x) return -1;
  if ((*a)->x > (*b)->x) return 1;
  return 0;
}

void assign_node_x(Node* node, int32_t in_weight, int32_t out_weight) {
  int32_t no = 0;
  int64_t sum = 0;
  if (in_weight != 0) {
    for (Edge* edge = node->in_edges; edge != nullptr; edge = edge->next_in) {
      int32_t w = edge_weight(in_weight, edge);
      no += w;
      sum += static_cast<int64_t>(w) * edge->from->x;
      if (tracing(8)) {
        debug_msg("   due to node %s: no=%d, sum=%" PRId64 "\n", shown_name(edge->from), no, sum);
      }
    }
  }
  if (out_weight != 0) {
    for (Edge* edge = node->out_edges; edge != nullptr; edge = edge->next_out) {
      int32_t w = edge_weight(out_weight, edge);
      no += w;
      sum += static_cast<int64_t>(w) * edge->to->x;
      if (tracing(8)) {
        debug_msg("   due to node %s: no=%d, sum=%" PRId64 "\n", shown_name(edge->to), no, sum);
      }
    }
  }
  if (no > 0) {
    // Division truncates toward zero, so adding half of no away from zero rounds halves
    // away from zero.
    int64_t half = no / 2;
    node->x = static_cast<int32_t>(sum > 0 ? (sum + half) / no : (sum - half) / no);
  }
  if (tracing(4)) debug_msg("node %s moved to x=%d\n", shown_name(node), node->x);
}

void Distrib_row(Graph& graph, Node* row) {
  if (row == nullptr) return;
  int32_t count = fill_row_buffer(graph, row);
  Node** nodes = graph.row_buffer;
  if (count >= 2) {
    sort_by_x(nodes, count);
    spread_sorted(nodes, count);
  }
  if (tracing(3)) {
    debug_msg("Distrib_row: y=%d: nodes moved to", row->y);
    for (int32_t i = 0; i < count; ++i) debug_msg(" %s=%d", shown_name(nodes[i]), nodes[i]->x);
    debug_msg("\n");
  }
}

void horizontal_assign(Graph& graph, int32_t first_row, int32_t end_row, int32_t first_weight,
                       int32_t second_weight) {
  int32_t step = first_row > end_row ? -1 : 1;
  if (tracing(3)) {
    debug_msg("horizontal_assign: rows %d to %d, weight %d and %d\n", first_row, end_row,
              first_weight, second_weight);
  }
  int32_t in_weight = step > 0 ? first_weight : second_weight;
  int32_t out_weight = step > 0 ? second_weight : first_weight;
  for (int32_t row = first_row; row != end_row; row += step) {
    if (row < 0 || row > graph.max_level) continue;
    for (Node* node = graph.rows[row]; node != nullptr; node = node->next) {
      assign_node_x(node, in_weight, out_weight);
    }
    Distrib_row(graph, graph.rows[row]);
  }
}

void align_to_leftbound(Graph& graph, int32_t leftbound) {
  bool any = false;
  int32_t lowest = 0;
  int32_t highest = 0;
  for (int32_t row = 0; row <= graph.max_level; ++row) {
    for (Node* node = graph.rows[row]; node != nullptr; node = node->next) {
      if (!any || node->x < lowest) lowest = node->x;
      if (!any || node->x > highest) highest = node->x;
      any = true;
    }
  }
  int32_t shift = leftbound - lowest;
  for (int32_t row = 0; row <= graph.max_level; ++row) {
    for (Node* node = graph.rows[row]; node != nullptr; node = node->next) node->x += shift;
  }
  graph.rightmost_x = highest + shift;
}

void horizontal_place(Graph& graph, int32_t leftbound) {
  int32_t last = graph.max_level;
  horizontal_assign(graph, 0, last + 1, 1, 0);
  horizontal_assign(graph, last - 1, -1, 1, 0);
  horizontal_assign(graph, 1, last + 1, 2, 1);
  horizontal_assign(graph, last / 2, -1, 2, 1);
  horizontal_assign(graph, last / 2 + 1, last + 1, 2, 1);
  align_to_leftbound(graph, leftbound);
}

}  // namespace corvinal
