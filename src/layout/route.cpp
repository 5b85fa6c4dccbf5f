#include "layout/route.h"

#include "base/diagnostics.h"

namespace corvinal {

namespace {

/// How the traces of route nodes show a node without a name.
constexpr const char* kNameless = "?";

/// Puts a new route node on its row and links the segment that reaches it from origin.
/// The route node keeps that segment, so its chain can be followed back even after the
/// edge lists have changed.
void add_route_node(Graph& graph, Node* route, int32_t level, Node* origin) {
  if (tracing(4)) {
    debug_msg("New node at y=%d, for node %s at y=%d\n", level, shown_name(origin, kNameless), origin->y);
  }
  route->y = level;
  push_front(&graph.rows[level], route);
  Edge* segment = graph.new_edge();
  segment->from = origin;
  segment->to = route;
  link_edge(segment);
  route->route_segment = segment;
}

/// Moves the start of every unflagged edge of node that ends below the next level onto a
/// route node on that level.
void split_downward(const Settings& settings, Graph& graph, Node* node, int32_t level) {
  Node* route = nullptr;
  Edge** link = &node->out_edges;
  while (*link != nullptr) {
    Edge* edge = *link;
    if (edge->to->y <= level + 1 || edge->reversed) {
      link = &edge->next_out;
      continue;
    }
    if (route == nullptr) route = graph.new_node();
    *link = edge->next_out;
    edge->next_out = route->out_edges;
    route->out_edges = edge;
    edge->from = route;
    if (!settings.merge_origins) {
      // The segment goes to the head of node's out-list; when the split edge stood first,
      // it is the next one looked at, and spans one level.
      add_route_node(graph, route, level + 1, node);
      route = nullptr;
    }
  }
  if (route != nullptr) add_route_node(graph, route, level + 1, node);
}

/// Moves the end of every flagged edge that reaches node from above the previous level
/// onto a route node on that level.
void split_upward(const Settings& settings, Graph& graph, Node* node, int32_t level) {
  Node* route = nullptr;
  Edge** link = &node->in_edges;
  while (*link != nullptr) {
    Edge* edge = *link;
    if (edge->from->y >= level - 1 || !edge->reversed) {
      link = &edge->next_in;
      continue;
    }
    if (route == nullptr) route = graph.new_node();
    *link = edge->next_in;
    edge->next_in = route->in_edges;
    route->in_edges = edge;
    edge->to = route;
    if (!settings.merge_origins) {
      add_route_node(graph, route, level - 1, node);
      route = nullptr;
    }
  }
  if (route != nullptr) add_route_node(graph, route, level - 1, node);
}

}  // namespace

void Insert_route_nodes(const Settings& settings, Graph& graph) {
  if (tracing(3)) debug_msg("Insert_route_nodes()\n");
  // A route node made on the next level stands at the head of its row, so the same part
  // handles it next and splits its edge again if it still spans more than one level.
  for (int32_t level = 0; level <= graph.max_level - 2; ++level) {
    for (Node* node = graph.rows[level]; node != nullptr; node = node->next) {
      if (node->group != nullptr) continue;
      if (tracing(5)) debug_msg("Check node %s\n", shown_name(node, kNameless));
      split_downward(settings, graph, node, level);
    }
  }
  for (int32_t level = graph.max_level; level >= 2; --level) {
    for (Node* node = graph.rows[level]; node != nullptr; node = node->next) {
      if (node->group != nullptr) continue;
      split_upward(settings, graph, node, level);
    }
  }
}

}  // namespace corvinal
