#pragma once
// Finds a named node of a graph by its name, as the tests ask for nodes.

#include <string_view>

#include "graph/records.h"

namespace corvinal::testing {

/// The named node of that name, or null; the records are searched in creation order.
inline Node* find_node(const Graph& graph, std::string_view name) {
  for (int32_t serial = 1; serial <= graph.nodes.made(); ++serial) {
    Node* node = graph.nodes.record(serial);
    if (node->name != nullptr && std::string_view(node->name, node->name_length) == name) {
      return node;
    }
  }
  return nullptr;
}

}  // namespace corvinal::testing
