#pragma once

#include <vector>

#include "graph/records.h"

namespace corvinal {

/// Takes edges off in-lists during one reversal step.  The edges of one node leave an
/// in-list in the order in which they stand in it (both lists run newest first), so the
/// search goes on from the link where the last edge left that list; a node with many
/// upward edges into one in-list then costs no more than one pass over the list.
class InListRemover {
 public:
  explicit InListRemover(Graph& graph) : graph_(graph) {}

  void take_off(Node* node, Edge* edge) {
    auto serial = static_cast<size_t>(node->serial);
    if (serial >= resume_.size()) resume_.resize(static_cast<size_t>(graph_.nodes.made()) + 1);
    int32_t*& resume = resume_[serial];
    EdgeLinks& links = graph_.links(edge);
    // The remembered link still belongs to the list when it points at an edge of it.
    if (resume != nullptr && *resume == edge->serial) {
      *resume = links.next_in;
      links.next_in = 0;
      return;
    }
    for (int32_t* link = &graph_.heads(node).in_edges; *link != 0; link = &graph_.links(*link).next_in) {
      if (*link == edge->serial) {
        *link = links.next_in;
        links.next_in = 0;
        resume = link;
        return;
      }
    }
  }

  Graph& graph() { return graph_; }

 private:
  Graph& graph_;
  /// By node serial, the link where the last edge left the node's in-list, or null.
  LargeArray<int32_t*> resume_;
};

/// Turns round the edge at *link of its tail's out-list: it leaves that list and its head's
/// in-list, runs from its old head to its old tail, goes on their lists, and is marked
/// reversed.
inline void turn_round(int32_t* link, InListRemover& in_lists) {
  Graph& graph = in_lists.graph();
  Edge* edge = graph.edge(*link);
  int32_t upper = edge->to;
  EdgeLinks& links = graph.links(edge);
  *link = links.next_out;
  links.next_out = 0;
  in_lists.take_off(graph.node(upper), edge);
  edge->to = edge->from;
  edge->from = upper;
  graph.link_edge(edge);
  edge->reversed = true;
}

}  // namespace corvinal
