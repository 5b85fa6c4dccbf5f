#pragma once
// A memory discipline for cgraph that hands out zeroed memory from large blocks and
// frees nothing but the whole heap: closing a graph read with it is one sweep over the
// blocks instead of a deletion of every node and edge.  The headers of the graph's
// dictionaries, which libcdt takes from malloc itself, are not in the arena and stay.

#include <graphviz/cgraph.h>

namespace dot2corvinal {

extern Agmemdisc_t arena_memory;

}  // namespace dot2corvinal
