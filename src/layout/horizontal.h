#pragma once
// Horizontal placement of one placement pass.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/diagnostics.h"
#include "graph/records.h"
#include "layout/row_sort.h"

namespace corvinal {

/// What the sweeps of one pass read and write, held in arrays so that a sweep does not
/// chase edge and node records.  Positions index every array: first the nodes of rows 0
/// to max_level, row after row, each row in list order; then the nodes of earlier passes
/// that are neighbours of them, which keep their x.
struct RowLayout {
  /// The record at each position, null for a route node that has no record.  When
  /// `named` is not empty, only the positions it lists have records, and `nodes` holds
  /// them in that order: a layout with many route nodes keeps no entry for each.
  LargeArray<Node*> nodes;
  /// Ascending positions of the records in `nodes`, or empty when `nodes` has an entry for
  /// every position.
  LargeArray<int32_t> named;
  LargeArray<int32_t> x;
  /// Room a node claims on each side within its row.
  LargeArray<int8_t> half_width;
  /// First position of every row; one more entry ends the last row.
  std::vector<int32_t> row_start;
  /// The first lone_on_row[y] positions of row y are lone: each has one in-link and one
  /// out-link, both spanning one level, held in in_lone and out_lone by lone number: the
  /// position less the listed positions before the row.  Empty when no row has any.
  std::vector<int32_t> lone_on_row;
  /// Lone positions on rows 0 to y, by row y; empty with lone_on_row.
  std::vector<int32_t> lone_through;
  LargeArray<uint32_t> in_lone;
  LargeArray<uint32_t> out_lone;
  /// The other row nodes are listed, each numbered by its position less the lone positions
  /// up to its row.  The in-neighbours of listed node j are in_links[in_start[j]] up to
  /// in_links[in_start[j + 1]], in in-list order; out-neighbours likewise.  A link is a
  /// position shifted left by one, its low bit set when the edge spans more than one level.
  LargeArray<uint32_t> in_start;
  LargeArray<uint32_t> in_links;
  LargeArray<uint32_t> out_start;
  LargeArray<uint32_t> out_links;
  /// Positions of the row being distributed, in sorted order, and the sort's scratch.
  std::vector<int32_t> order;
  RowSortScratch sort_scratch;
  /// Within a sweep, the sorted positions of the row distributed last, which guide the
  /// sort of the next one, and that row's number (-1 when there is none).
  std::vector<int32_t> previous_order;
  int32_t previous_row = -1;
  /// Scratch of the guided sort.
  std::vector<uint8_t> guess_reached;
  /// Guided sorts that failed one after another, and rows still to sort unguided after
  /// the last of them.
  int32_t failed_guesses = 0;
  int32_t unguided_rows = 0;

  int32_t row_nodes() const { return row_start.back(); }
  /// Lone positions at the head of `row`.
  int32_t lone_count(int32_t row) const {
    return lone_on_row.empty() ? 0 : lone_on_row[static_cast<size_t>(row)];
  }
  /// The listed positions before `row`: a lone node's position less this is its number.
  size_t listed_before(int32_t row) const {
    if (lone_on_row.empty()) return static_cast<size_t>(row_start[static_cast<size_t>(row)]);
    auto y = static_cast<size_t>(row);
    return static_cast<size_t>(row_start[y] - lone_through[y] + lone_on_row[y]);
  }
  /// The number of the listed node at `position` on `row`.
  size_t listed(int32_t row, int32_t position) const {
    int32_t before = lone_through.empty() ? 0 : lone_through[static_cast<size_t>(row)];
    return static_cast<size_t>(position - before);
  }
  /// The row that `position` stands on.
  int32_t row_of(int32_t position) const {
    auto after = std::upper_bound(row_start.begin(), row_start.end() - 1, position);
    return static_cast<int32_t>(after - row_start.begin()) - 1;
  }
  /// The in-links, or out-links, of the row node at `position` on `row`.
  std::span<const uint32_t> in_links_of(int32_t row, int32_t position) const {
    return links_of(row, position, in_lone, in_start, in_links);
  }
  std::span<const uint32_t> out_links_of(int32_t row, int32_t position) const {
    return links_of(row, position, out_lone, out_start, out_links);
  }
  /// The record at `position`, null for a route node without one.
  Node* node(int32_t position) const {
    if (named.empty()) return nodes[static_cast<size_t>(position)];
    auto found = std::lower_bound(named.begin(), named.end(), position);
    if (found == named.end() || *found != position) return nullptr;
    return nodes[static_cast<size_t>(found - named.begin())];
  }

  /// The room a node claims on each side within its row: a route node needs less.
  static int8_t half_width_of(const Node* node) { return node->name != nullptr ? 3 : 1; }
  /// The link to the node at `position` through an edge spanning `span` levels.
  static uint32_t link(int32_t position, int32_t span) {
    return static_cast<uint32_t>(position) << 1 | (span > 1 ? kLongEdge : 0u);
  }
  /// Marks a link whose edge spans more than one level.
  static constexpr uint32_t kLongEdge = 1;

 private:
  std::span<const uint32_t> links_of(int32_t row, int32_t position,
                                     const LargeArray<uint32_t>& lone,
                                     const LargeArray<uint32_t>& start,
                                     const LargeArray<uint32_t>& links) const {
    if (position - row_start[static_cast<size_t>(row)] < lone_count(row)) {
      return {lone.data() + (static_cast<size_t>(position) - listed_before(row)), 1};
    }
    size_t j = listed(row, position);
    return {links.data() + start[j], links.data() + start[j + 1]};
  }
};

/// Gathers the rows of the pass and their neighbours from the graph.
RowLayout lay_out_rows(Graph& graph);

/// Writes the x of every row node back to its record.
void store_row_layout(const RowLayout& layout);

/// Gives the nodes on rows 0 to max_level their x; the leftmost stands at leftbound and
/// graph.rightmost_x receives the rightmost.
void horizontal_place(Graph& graph, int32_t leftbound, const Diagnostics& diag);

/// The same on rows already gathered into `layout`; stores the x in the records.
void horizontal_place(Graph& graph, RowLayout& layout, int32_t leftbound, const Diagnostics& diag);

/// One sweep from first_row toward end_row (not visited); first_weight counts the
/// neighbours in rows the sweep has passed, second_weight those still ahead.
void horizontal_assign(Graph& graph, RowLayout& layout, int32_t first_row, int32_t end_row,
                       int32_t first_weight, int32_t second_weight, const Diagnostics& diag);

/// Moves the node at `position` to the weighted mean x of its neighbours, rounded half
/// away from zero.
void assign_node_x(RowLayout& layout, int32_t position, int32_t in_weight, int32_t out_weight,
                   const Diagnostics& diag);

/// Pushes the nodes of one row outward from its centre until neighbours keep their
/// minimum distance.  The row list itself keeps its order.
void Distrib_row(Graph& graph, RowLayout& layout, int32_t row, const Diagnostics& diag);

/// The same within a sweep in direction `step` (+1 or -1; 0 outside a sweep): the row
/// the sweep distributed just before guides the sort of this one.
void distribute_row(Graph& graph, RowLayout& layout, int32_t row, int32_t step,
                    const Diagnostics& diag);

/// Shifts the pass so that its leftmost node stands at leftbound; sets graph.rightmost_x.
void align_to_leftbound(Graph& graph, RowLayout& layout, int32_t leftbound);

}  // namespace corvinal
