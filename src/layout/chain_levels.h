#pragma once
// The levels and move times of the nodes of runs of single-successor nodes, as the replayed
// walk needs them.  A walk that enters such a run moves node after node, each one level
// deeper than the one before, until it meets a node that is deep enough or on the current
// path: along the run, level minus place is one number for every node the walk moved, so
// a whole stretch of moves is one assignment.  The runs' nodes stand at consecutive places
// 0 .. size-1, and a node's key is its level minus its place.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/memory.h"

namespace corvinal {

class ChainLevels {
 public:
  /// The key of a node the walk has not placed: lower than any level a walk gives.
  static constexpr int32_t kUnplaced = std::numeric_limits<int32_t>::min();
  /// The key of a node on the current path: it stops every walk.
  static constexpr int32_t kOnPath = std::numeric_limits<int32_t>::max();
  /// The time of a node no walk has moved.
  static constexpr int64_t kNotMoved = -1;

  /// `size` places, each with the key given by `key_of(place)` and not moved.
  template <typename KeyOf>
  ChainLevels(int32_t size, KeyOf key_of);

  /// The first place in [first, last] whose key is at least `key`, or last + 1.
  int32_t first_at_least(int32_t first, int32_t last, int32_t key) const;
  /// Sets the key of every place in [first, last].
  void set_key(int32_t first, int32_t last, int32_t key);
  /// Records that the places in [first, last] moved one after the other, the first at
  /// `time`.
  void set_moved(int32_t first, int32_t last, int64_t time);
  int32_t key(int32_t place) const;

  /// Hands every place's key and move time (kNotMoved if none) to `take(place, key,
  /// time)`, in place order.
  template <typename Take>
  void each(Take take);

 private:
  /// No key, or no time, waits to be handed down.
  static constexpr int32_t kNoKey = kUnplaced + 1;
  static constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
  /// Inner cells of the tree: 1 is the root, 2c and 2c + 1 the halves of c; the cell
  /// leaves_ + p stands for place p, whose key and time lie in key_ and time_.
  struct Cell {
    int32_t max_key;
    /// A key every place below has, not yet handed down; kNoKey when none.
    int32_t pending_key;
    /// A move time less the place that every place below has, not yet handed down;
    /// kNoTime when none.
    int64_t pending_time;
  };

  int32_t max_key(size_t cell) const;
  /// Gives `cell`'s pending key and time to what stands below it.
  void hand_down(size_t cell) const;
  /// Gives every place of [first, last] below `cell` (which spans [low, high]) the key
  /// (unless kNoKey) and the move time less the place (unless kNoTime).
  void assign(size_t cell, int32_t low, int32_t high, int32_t first, int32_t last, int32_t key,
              int64_t time);
  int32_t first_at_least(size_t cell, int32_t low, int32_t high, int32_t first, int32_t last,
                         int32_t key) const;
  void give(size_t cell, int32_t key, int64_t time) const;

  int32_t size_;
  int32_t leaves_;
  // Mutable: a query hands pending keys down on its way.
  mutable LargeArray<Cell> cells_;
  /// By place: the key, and the move time less the place (kNoTime when never moved);
  /// places past size_ have kUnplaced.
  mutable LargeArray<int32_t> key_;
  mutable LargeArray<int64_t> time_;
};

template <typename KeyOf>
ChainLevels::ChainLevels(int32_t size, KeyOf key_of) : size_(size), leaves_(1) {
  while (leaves_ < size_) leaves_ *= 2;
  key_.assign(static_cast<size_t>(leaves_), kUnplaced);
  time_.assign(static_cast<size_t>(size_), kNoTime);
  for (int32_t p = 0; p < size_; ++p) key_[static_cast<size_t>(p)] = key_of(p);
  cells_.assign(static_cast<size_t>(leaves_), Cell{kUnplaced, kNoKey, kNoTime});
  for (size_t cell = static_cast<size_t>(leaves_) - 1; cell >= 1; --cell) {
    cells_[cell].max_key = std::max(max_key(2 * cell), max_key(2 * cell + 1));
  }
}

template <typename Take>
void ChainLevels::each(Take take) {
  for (size_t cell = 1; cell < static_cast<size_t>(leaves_); ++cell) hand_down(cell);
  for (int32_t p = 0; p < size_; ++p) {
    int64_t time = time_[static_cast<size_t>(p)];
    take(p, key_[static_cast<size_t>(p)], time == kNoTime ? kNotMoved : time + p);
  }
}

}  // namespace corvinal
