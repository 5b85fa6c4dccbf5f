#pragma once
// The working form of a layered graph shared by the tidy phases: the levels as one flat
// array of slots, the position of every vertex, and its neighbours above and below in
// compressed rows (built once, no list per vertex).

#include <cstdint>
#include <vector>

#include "layout/tidy/large_array.h"
#include "layout/tidy/layered_graph.h"

namespace corvinal::tidy {

/// The vertices are renumbered in the order of their first slots (level by level, left to
/// right), so that neighbours and the members of a level lie close together in memory.
struct LevelIndex {
  Array<int32_t> level_begin;  // level_count + 1 offsets into slot
  Array<int32_t> slot;         // the vertices level by level, left to right
  Array<int32_t> pos;          // per vertex, its index within its level
  Array<int32_t> level;        // per vertex
  Array<int32_t> vertex;       // per vertex, its number in the LayeredGraph
  Array<int32_t> internal;     // per vertex of the LayeredGraph, its number here
  Array<int32_t> up_begin;     // size() + 1 offsets into up
  Array<int32_t> up;           // neighbours on the level above, one per edge copy
  Array<int32_t> down_begin;
  Array<int32_t> down;  // neighbours on the level below, one per edge copy

  int32_t size() const { return level_begin.empty() ? 0 : level_begin.back(); }
  int32_t width(int32_t l) const { return level_begin[l + 1] - level_begin[l]; }
  int32_t at(int32_t l, int32_t i) const { return slot[level_begin[l] + i]; }
};

/// The slots and positions of `order`, and the neighbour rows of `graph`.  Edges that do
/// not join neighbouring levels are left out; an order that does not list every vertex once,
/// on its level, throws std::invalid_argument.
LevelIndex build_index(const LayeredGraph& graph, const LevelOrder& order);

/// Renumbers the vertices by their slots, so that vertex v stands at slot v and the members
/// of a level are consecutive numbers; every neighbour row ends sorted.  The slots, the
/// positions and the way from the graph's numbers (internal) are left empty; vertex still
/// leads back to the graph.
void number_by_slots(LevelIndex& index);

/// Refills pos from the slots of every level.
void refresh_positions(LevelIndex& index);

/// The slots as a LevelOrder of the vertices of the LayeredGraph.
LevelOrder to_level_order(const LevelIndex& index);

/// Counts crossings between a level and the one below it, reusing one scratch tree.
class CrossingCounter {
 public:
  int64_t count(const LevelIndex& index, int32_t upper);
  int64_t total(const LevelIndex& index);
  /// Also adds every crossing to per_group[group[u]], u the left upper end of the pair:
  /// with groups contiguous on every level, only edges of one group cross.
  int64_t count(const LevelIndex& index, int32_t upper, const Array<int32_t>& group,
                Array<int64_t>& per_group);

 private:
  int64_t count_into(const LevelIndex& index, int32_t upper, const Array<int32_t>* group,
                     Array<int64_t>* per_group);
  Array<int32_t> tree_;
};

}  // namespace corvinal::tidy
