/*
 * Keeps a key and a move time for each place in a binary tree, so that a whole range is set in a
 * logarithmic number of steps. Setters descend through assign, which leaves a pending value at
 * each wholly covered cell; hand_down pushes it one level lower when a later descent passes.
 * Searches skip subtrees by their largest key.
 */
#include "layout/chain_levels.h"

#include <cassert>

namespace corvinal {

int32_t ChainLevels::max_key(size_t cell) const {
  return cell >= static_cast<size_t>(leaves_) ? key_[cell - static_cast<size_t>(leaves_)]
                                              : cells_[cell].max_key;
}

/// Sets what stands at `cell` (an inner cell or a place) to `key` (unless kNoKey) and
/// `time` (unless kNoTime).
void ChainLevels::give(size_t cell, int32_t key, int64_t time) const {
  if (cell >= static_cast<size_t>(leaves_)) {
    size_t place = cell - static_cast<size_t>(leaves_);
    if (key != kNoKey) key_[place] = key;
    // time_ ends at size_ while key_ is padded to leaves_, so a padding place has no time slot.
    if (time != kNoTime && place < time_.size()) time_[place] = time;
    return;
  }
  Cell& c = cells_[cell];
  if (key != kNoKey) {
    c.max_key = key;
    c.pending_key = key;
  }
  if (time != kNoTime) c.pending_time = time;
}

void ChainLevels::hand_down(size_t cell) const {
  Cell& c = cells_[cell];
  if (c.pending_key == kNoKey && c.pending_time == kNoTime) return;
  give(2 * cell, c.pending_key, c.pending_time);
  give(2 * cell + 1, c.pending_key, c.pending_time);
  c.pending_key = kNoKey;
  c.pending_time = kNoTime;
}

int32_t ChainLevels::key(int32_t place) const {
  assert(place >= 0 && place < size_);
  // The pending key nearest the root is the newest one.
  int32_t found = key_[static_cast<size_t>(place)];
  // Reads upward without handing down: assign empties each cell it descends through, so a pending
  // key higher up is newer.
  for (size_t cell = (static_cast<size_t>(leaves_) + static_cast<size_t>(place)) / 2; cell >= 1;
       cell /= 2) {
    if (cells_[cell].pending_key != kNoKey) found = cells_[cell].pending_key;
  }
  return found;
}

int32_t ChainLevels::first_at_least(int32_t first, int32_t last, int32_t key) const {
  if (first > last) return last + 1;
  return first_at_least(1, 0, leaves_ - 1, first, last, key);
}

int32_t ChainLevels::first_at_least(size_t cell, int32_t low, int32_t high, int32_t first,
                                    int32_t last, int32_t key) const {
  if (high < first || low > last || max_key(cell) < key) return last + 1;
  if (low == high) return low;
  hand_down(cell);
  int32_t middle = low + (high - low) / 2;
  int32_t found = first_at_least(2 * cell, low, middle, first, last, key);
  // The left half can miss despite a large enough maximum, which may lie outside [first, last].
  if (found <= last) return found;
  return first_at_least(2 * cell + 1, middle + 1, high, first, last, key);
}

void ChainLevels::set_key(int32_t first, int32_t last, int32_t key) {
  if (first <= last) assign(1, 0, leaves_ - 1, first, last, key, kNoTime);
}

void ChainLevels::set_moved(int32_t first, int32_t last, int64_t time) {
  // With first 5 and time 40, 35 is stored, and each() returns 40, 41, 42 for places 5, 6, 7.
  if (first <= last) assign(1, 0, leaves_ - 1, first, last, kNoKey, time - first);
}

void ChainLevels::assign(size_t cell, int32_t low, int32_t high, int32_t first, int32_t last,
                         int32_t key, int64_t time) {
  if (high < first || low > last) return;
  if (first <= low && high <= last) {
    give(cell, key, time);
    return;
  }
  // Older pending values must go down first, or they would later overwrite the newer ones set
  // below.
  hand_down(cell);
  int32_t middle = low + (high - low) / 2;
  assign(2 * cell, low, middle, first, last, key, time);
  assign(2 * cell + 1, middle + 1, high, first, last, key, time);
  cells_[cell].max_key = std::max(max_key(2 * cell), max_key(2 * cell + 1));
}

}  // namespace corvinal
