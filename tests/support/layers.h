#pragma once
// Rows built by hand, as vertical placement leaves them, for testing the later layout steps.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph/records.h"

namespace corvinal::testing {

/// Every node pushed at the head of its row; edges linked at the heads of their lists.
struct Layers {
  explicit Layers(int32_t levels = 8) {
    graph.rows = static_cast<Node**>(graph.memory.xcalloc(levels, sizeof(Node*)));
    graph.row_count = levels;
  }
  /// A null name makes a route node, which node_count does not count.
  Node* node(const char* name, int32_t y, int32_t x = 0) {
    Node* node = graph.new_node();
    node->name = name;
    node->y = y;
    node->x = x;
    graph.push_front(&graph.rows[y], node);
    if (name != nullptr) ++graph.node_count;
    graph.max_level = std::max(graph.max_level, y);
    return node;
  }
  Edge* edge(Node* from, Node* to, bool reversed = false) {
    Edge* edge = graph.new_edge();
    edge->from = from->serial;
    edge->to = to->serial;
    edge->reversed = reversed;
    graph.link_edge(edge);
    return edge;
  }
  std::vector<Node*> row(int32_t y) const {
    std::vector<Node*> nodes;
    for (Node* node = graph.rows[y]; node != nullptr; node = graph.next(node))
      nodes.push_back(node);
    return nodes;
  }
  Graph graph;
};

}  // namespace corvinal::testing
