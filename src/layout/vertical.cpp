#include "layout/vertical.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/diagnostics.h"
#include "layout/horizontal.h"
#include "layout/pass_graph.h"
#include "layout/route.h"

namespace corvinal {
namespace {

/// A super-node's own count before its members lower it; the level-4 trace shows it.
constexpr int32_t kSuperNodeIncount = 32767;

/// Room between the right end of one pass and the left end of the next.
constexpr int32_t kPassGap = 6;

/// A node's count for start selection: a member counts with its group's count.
int32_t start_value(const Graph& graph, const Node* node) {
  return node->group != 0 ? graph.group_of(node)->incount : node->incount;
}

int32_t count_in_edges(const Graph& graph, const Node* node) {
  int32_t count = 0;
  for ([[maybe_unused]] const Edge* edge : graph.in_list(node)) ++count;
  return count;
}

}  // namespace

void compute_incounts(const Settings& settings, Graph& graph, const Diagnostics& diag) {
  // Before the lists are linked, the reader's list of edges gives the counts.
  std::vector<int32_t> listed;
  if (!graph.lists_linked) {
    listed.assign(static_cast<size_t>(graph.nodes.made()) + 1, 0);
    for (const LinkedEdge& edge : graph.linked_ends) ++listed[static_cast<size_t>(edge.to)];
  }
  for (Node* node = graph.node_list; node != nullptr; node = graph.next(node)) {
    if (node->state == -1) {
      node->incount = kSuperNodeIncount;
    } else if (!listed.empty()) {
      node->incount = listed[static_cast<size_t>(node->serial)];
    } else {
      // A member's group link is one of its in-edges.
      node->incount = count_in_edges(graph, node) - (node->group != 0 ? 1 : 0);
    }
    if (diag.tracing(4)) diag.debug_msg("node %s incount = %d\n", shown_name(node), node->incount);
  }
  if (settings.group_char == 0) return;
  for (Node* node = graph.node_list; node != nullptr; node = graph.next(node)) {
    Node* group = graph.group_of(node);
    if (group != nullptr && group->incount > node->incount) {
      group->incount = node->incount;
    }
  }
}

void select_start_list(Graph& graph, Node** startlist, const Diagnostics& diag) {
  int32_t least = kSuperNodeIncount;
  int32_t least_value = kSuperNodeIncount;
  bool first = true;
  for (const Node* node = graph.node_list; node != nullptr; node = graph.next(node)) {
    int32_t value = start_value(graph, node);
    if (first || node->incount < least) least = node->incount;
    if (first || value < least_value) least_value = value;
    first = false;
  }
  // When only super-nodes are left, the least own count can be no node's value; the least
  // value is taken instead, so that the pass has start nodes.  Without groups every value
  // is the node's own count, and the least value matches.
  bool matched = least_value == least;
  for (const Node* node = graph.node_list; node != nullptr && !matched; node = graph.next(node)) {
    matched = start_value(graph, node) == least;
  }
  if (!matched) least = least_value;
  if (diag.tracing(4)) diag.debug_msg("select_start_list: take nodes with incount==%d\n", least);

  Node* next = nullptr;
  for (Node* node = graph.node_list; node != nullptr; node = next) {
    next = graph.next(node);
    if (start_value(graph, node) != least) continue;
    graph.unlink(node);
    graph.push_front(startlist, node);
    if (diag.tracing(5)) diag.debug_msg("node %s on startlist\n", shown_name(node));
  }
}

void place_graph(const Settings& settings, Graph& graph, const Diagnostics& diag) {
  compute_incounts(settings, graph, diag);
  PassScratch scratch;
  int32_t leftbound = 0;
  int32_t deepest = 0;
  while (graph.node_list != nullptr) {
    if (diag.tracing(3)) diag.debug_msg("Start placement: leftbound = %d\n", leftbound);
    graph.start_list = nullptr;
    select_start_list(graph, &graph.start_list, diag);
    PassGraph pass(settings, graph, &graph.start_list, scratch, diag);
    pass.walk();
    deepest = std::max(deepest, pass.max_level());
    pass.reverse_edges();
    pass.sink_nodes();
    pass.lift_nodes();
    pass.write_rows();
    RowLayout layout;
    RouteSlots routes;
    if (!settings.route_edges) {
      layout = pass.lay_out();
    } else if (!pass.lay_out_with_routes(layout, routes)) {
      // Route nodes on the records change the lists the pass gathered: the rows are
      // gathered again.
      graph.link_lists();
      Insert_route_nodes(settings, graph, diag);
      layout = lay_out_rows(graph);
    }
    horizontal_place(graph, layout, leftbound, diag);
    leftbound = graph.rightmost_x + kPassGap;
    if (!routes.routes_on_row.empty()) store_route_points(graph, layout, routes);
  }
  graph.max_level = deepest;
  if (settings.route_edges) collect_route_points(graph, diag);
}

}  // namespace corvinal
