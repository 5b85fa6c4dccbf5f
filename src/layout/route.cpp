#include "layout/route.h"

namespace corvinal {

// Placeholder until route nodes land.
void Insert_route_nodes(const Settings&, Graph&) {}

}  // namespace corvinal
