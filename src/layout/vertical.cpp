#include "layout/vertical.h"

namespace corvinal {

// Placeholder until vertical placement lands.
void place_graph(const Settings&, Graph& graph) {
  while (graph.node_list != nullptr) unlink(graph.node_list);
}

}  // namespace corvinal
