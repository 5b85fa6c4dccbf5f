#include "layout/route.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "base/diagnostics.h"

namespace corvinal {

namespace {

/// How many route points ahead the point store fetches the place it will write.
constexpr size_t kStoreAhead = 16;

/// How the traces of route nodes show a node without a name, or without a record.
constexpr const char* kNameless = "?";

}  // namespace

void trace_check(const Node* node, const Diagnostics& diag) {
  diag.debug_msg("Check node %s\n", shown_name(node, kNameless));
}

void trace_new_route_node(int32_t level, const Node* origin, int32_t origin_level,
                          const Diagnostics& diag) {
  diag.debug_msg("New node at y=%d, for node %s at y=%d\n", level, shown_name(origin, kNameless),
                 origin_level);
}

namespace {

/// Puts a new route node on its row and links the segment that reaches it from origin.
/// The segment goes to the head of the route node's in-list, where the writer looks for
/// the step back toward the start of the edge.
void add_route_node(Graph& graph, Node* route, int32_t level, Node* origin,
                    const Diagnostics& diag) {
  if (diag.tracing(4)) trace_new_route_node(level, origin, origin->y, diag);
  route->y = level;
  graph.push_front(&graph.rows[level], route);
  Edge* segment = graph.new_edge();
  segment->from = origin->serial;
  segment->to = route->serial;
  graph.link_edge(segment);
}

/// Moves the start of every unflagged edge of node that ends below the next level onto a
/// route node on that level.
void split_downward(const Settings& settings, Graph& graph, Node* node, int32_t level,
                    const Diagnostics& diag) {
  Node* route = nullptr;
  int32_t* link = &graph.heads(node).out_edges;
  while (*link != 0) {
    Edge* edge = graph.edge(*link);
    if (graph.to(edge)->y <= level + 1 || edge->reversed) {
      link = &graph.links(edge).next_out;
      continue;
    }
    if (route == nullptr) route = graph.new_node();
    EdgeLinks& links = graph.links(edge);
    *link = links.next_out;
    NodeLists& route_lists = graph.heads(route);
    links.next_out = route_lists.out_edges;
    route_lists.out_edges = edge->serial;
    edge->from = route->serial;
    if (!settings.merge_origins) {
      // The segment goes to the head of node's out-list; when the split edge stood first,
      // it is the next one looked at, and spans one level.
      add_route_node(graph, route, level + 1, node, diag);
      route = nullptr;
    }
  }
  if (route != nullptr) add_route_node(graph, route, level + 1, node, diag);
}

/// Moves the end of every flagged edge that reaches node from above the previous level
/// onto a route node on that level.
void split_upward(const Settings& settings, Graph& graph, Node* node, int32_t level,
                  const Diagnostics& diag) {
  Node* route = nullptr;
  int32_t* link = &graph.heads(node).in_edges;
  while (*link != 0) {
    Edge* edge = graph.edge(*link);
    if (graph.from(edge)->y >= level - 1 || !edge->reversed) {
      link = &graph.links(edge).next_in;
      continue;
    }
    if (route == nullptr) route = graph.new_node();
    EdgeLinks& links = graph.links(edge);
    *link = links.next_in;
    NodeLists& route_lists = graph.heads(route);
    links.next_in = route_lists.in_edges;
    route_lists.in_edges = edge->serial;
    edge->to = route->serial;
    if (!settings.merge_origins) {
      add_route_node(graph, route, level - 1, node, diag);
      route = nullptr;
    }
  }
  if (route != nullptr) add_route_node(graph, route, level - 1, node, diag);
}

}  // namespace

void announce_route_insertion(const Diagnostics& diag) {
  if (diag.tracing(3)) diag.debug_msg("Insert_route_nodes()\n");
}

void Insert_route_nodes(const Settings& settings, Graph& graph, const Diagnostics& diag) {
  announce_route_insertion(diag);
  // A route node made on the next level stands at the head of its row, so the same part
  // handles it next and splits its edge again if it still spans more than one level.
  for (int32_t level = 0; level <= graph.max_level - 2; ++level) {
    for (Node* node = graph.rows[level]; node != nullptr; node = graph.next(node)) {
      if (node->group != 0) continue;
      if (diag.tracing(5)) trace_check(node, diag);
      split_downward(settings, graph, node, level, diag);
    }
  }
  for (int32_t level = graph.max_level; level >= 2; --level) {
    for (Node* node = graph.rows[level]; node != nullptr; node = graph.next(node)) {
      if (node->group != 0) continue;
      split_upward(settings, graph, node, level, diag);
    }
  }
}

void store_route_points(Graph& graph, RowLayout& layout, const RouteSlots& routes) {
  for (auto* links : {&layout.out_lone, &layout.out_start, &layout.out_links}) {
    LargeArray<uint32_t>().swap(*links);
  }
  LargeArray<Node*>().swap(layout.nodes);
  LargeArray<int32_t>().swap(layout.named);
  LargeArray<int8_t>().swap(layout.half_width);
  RoutePoints& points = graph.routes;
  points.points.resize(points.first.back());
  // Rows from the top: the route node that links to one on the next row has its place
  // already, kept for the row's route nodes in turn; the next point of the edge is the one
  // after it.
  const uint32_t* in_lone = layout.in_lone.data();
  auto first = routes.first_points.begin();
  std::vector<size_t> above_places;
  std::vector<size_t> places;
  size_t above = 0;
  size_t above_end = 0;
  for (size_t y = 0; y + 1 < layout.row_start.size(); ++y) {
    auto row = static_cast<size_t>(layout.row_start[y]);
    const size_t end = row + static_cast<size_t>(routes.routes_on_row[y]);
    places.resize(end - row);
    const size_t lone_shift = layout.listed_before(static_cast<int32_t>(y));
    for (size_t q = row; q < end; ++q) {
      auto from = static_cast<size_t>(in_lone[q - lone_shift] >> 1);
      size_t place;
      if (from >= above && from < above_end) {
        place = above_places[from - above] + 1;
      } else {
        assert(first != routes.first_points.end() && first->position == static_cast<int32_t>(q));
        place = first->point;
        ++first;
      }
      places[q - row] = place;
    }
    // The row's points lie apart, one on each edge that crosses it: each is fetched a few
    // places before it is written.
    RoutePoint* stored = points.points.data();
    const size_t count = end - row;
    for (size_t i = 0; i < count; ++i) {
      if (i + kStoreAhead < count) __builtin_prefetch(stored + places[i + kStoreAhead], 1);
      stored[places[i]] = RoutePoint{layout.x[row + i], static_cast<int32_t>(y)};
    }
    above_places.swap(places);
    above = row;
    above_end = end;
  }
  for (auto* links : {&layout.in_lone, &layout.in_start, &layout.in_links}) {
    LargeArray<uint32_t>().swap(*links);
  }
}

void collect_route_points(Graph& graph, const Diagnostics& diag) {
  RoutePoints& routes = graph.routes;
  auto edges = static_cast<size_t>(graph.edges.made());
  // Each chain is gathered from its route node back to its named start, then turned to
  // run from the start.  By edge serial, first[s + 1] is set to where edge s's points end.
  std::vector<RoutePoint> points;
  std::vector<size_t> first(edges + 2, 0);
  // Route nodes come from the same records as the named nodes but are not counted.
  auto route_nodes = static_cast<size_t>(graph.nodes.made() - graph.node_count);
  for (int32_t number = 1; number <= graph.line_count(); ++number) {
    Edge* edge = graph.edge_of(*graph.line(number));
    if (edge == nullptr) continue;
    // The path runs in the direction the input gives, whatever the layout made of it.
    int32_t& start = edge->reversed ? edge->to : edge->from;
    size_t chain = points.size();
    // A nameless start is a route node: the first edge of its in-list comes from the node
    // one step nearer to the start of the input edge.  A route node whose in-list a later
    // pass emptied ends the walk.
    for (;;) {
      const Node* at = graph.node(start);
      if (at->name != nullptr || graph.in_edges(at) == nullptr) break;
      // A chain that passes more route nodes than there are has closed on itself.
      if (points.size() - chain == route_nodes) {
        diag.error_exit("BUG: route chain of an edge runs through more than the %zu route nodes!\n",
                        route_nodes);
      }
      points.push_back(RoutePoint{at->x, at->y});
      start = graph.in_edges(at)->from;
    }
    std::reverse(points.begin() + static_cast<ptrdiff_t>(chain), points.end());
    first[static_cast<size_t>(edge->serial) + 1] = points.size() - chain;
  }
  if (points.empty()) return;
  for (size_t s = 1; s < first.size(); ++s) first[s] += first[s - 1];
  // The points were gathered in line order; they are wanted in serial order.
  LargeArray<RoutePoint> by_serial(points.size());
  size_t gathered = 0;
  for (int32_t number = 1; number <= graph.line_count(); ++number) {
    const InputLine* line = graph.line(number);
    if (line->kind != InputLine::Kind::edge) continue;
    auto serial = static_cast<size_t>(line->item);
    size_t count = first[serial + 1] - first[serial];
    std::copy_n(points.begin() + static_cast<ptrdiff_t>(gathered), count,
                by_serial.begin() + static_cast<ptrdiff_t>(first[serial]));
    gathered += count;
  }
  routes.points = std::move(by_serial);
  routes.first = std::move(first);
}

}  // namespace corvinal
