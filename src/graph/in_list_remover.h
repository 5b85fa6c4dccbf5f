#pragma once

#include <unordered_map>

#include "graph/records.h"

namespace corvinal {

/// Takes edges off in-lists during one reversal step.  The edges of one node leave an
/// in-list in the order in which they stand in it (both lists run newest first), so the
/// search goes on from the link where the last edge left that list; a node with many
/// upward edges into one in-list then costs no more than one pass over the list.
class InListRemover {
 public:
  void take_off(Node* node, Edge* edge) {
    auto resume = resume_.find(node);
    // The remembered link still belongs to the list when it points at an edge of it.
    if (resume != resume_.end() && *resume->second == edge) {
      *resume->second = edge->next_in;
      edge->next_in = nullptr;
      return;
    }
    for (Edge** link = &node->in_edges; *link != nullptr; link = &(*link)->next_in) {
      if (*link == edge) {
        *link = edge->next_in;
        edge->next_in = nullptr;
        resume_[node] = link;
        return;
      }
    }
  }

 private:
  std::unordered_map<Node*, Edge**> resume_;
};

/// Turns round the edge at *link of its tail's out-list: it leaves that list and its head's
/// in-list, runs from its old head to its old tail, goes on their lists, and is marked
/// reversed.
inline void turn_round(Edge** link, InListRemover& in_lists) {
  Edge* edge = *link;
  Node* upper = edge->to;
  *link = edge->next_out;
  edge->next_out = nullptr;
  in_lists.take_off(upper, edge);
  edge->to = edge->from;
  edge->from = upper;
  link_edge(edge);
  edge->reversed = true;
}

}  // namespace corvinal
