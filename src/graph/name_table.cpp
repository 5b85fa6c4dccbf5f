#include "graph/name_table.h"

#include <algorithm>
#include <cstring>

namespace corvinal {

namespace {

constexpr size_t kLeastSlots = 64;

uint32_t next_slot(uint32_t slot, size_t size) { return slot + 1 == size ? 0 : slot + 1; }

/// Slots for `names` names at no more than three quarters full.
size_t slots_for(size_t names) { return std::max(kLeastSlots, names / 3 * 4 + 4); }

}  // namespace

NameTable::NameTable(size_t expected_names) : slots_(slots_for(expected_names), Slot{0, 0}) {
  keys_.reserve(expected_names);
  long_bytes_.reserve(expected_names);
}

uint32_t NameTable::hash(std::string_view name) {
  // FNV-1a over every byte, folded to 32 bits: names such as "v12" and "v21" differ.
  uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

/// The hash mixed once more and scaled to the number of slots, which need not be a power
/// of two.
uint32_t NameTable::home(uint32_t hash) const {
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  hash ^= hash >> 13;
  hash *= 0xc2b2ae35u;
  hash ^= hash >> 16;
  return static_cast<uint32_t>((static_cast<uint64_t>(hash) * slots_.size()) >> 32);
}

uint64_t NameTable::head_of(std::string_view name) {
  uint64_t head = 0;
  if (!name.empty()) std::memcpy(&head, name.data(), std::min<size_t>(name.size(), kHeadBytes));
  return head;
}

bool NameTable::holds(uint32_t number, std::string_view name, uint64_t head) const {
  const Key& key = keys_[number];
  if (key.length != name.size() || key.head != head) return false;
  return name.size() <= kHeadBytes ||
         std::memcmp(long_bytes_[key.long_name] + kHeadBytes, name.data() + kHeadBytes,
                     name.size() - kHeadBytes) == 0;
}

void NameTable::prefetch(uint32_t hash) const {
  uint32_t slot = home(hash);
  __builtin_prefetch(&slots_[slot]);
  if (pending_count_ == kPendingRoom) follow_pending();
  pending_[(pending_first_ + pending_count_) % kPendingRoom] = Pending{slot, hash};
  ++pending_count_;
}

void NameTable::follow_pending() const {
  Pending oldest = pending_[pending_first_];
  pending_first_ = (pending_first_ + 1) % kPendingRoom;
  --pending_count_;
  // The table may have grown since; a few slots are looked at, as most names stand at
  // or just after their home.
  uint32_t slot = oldest.slot;
  for (int looked = 0; looked < 4 && slot < slots_.size(); ++looked) {
    const Slot& at = slots_[slot];
    if (at.entry == 0) return;
    if (at.hash == oldest.hash) {
      __builtin_prefetch(&keys_[at.entry - 1]);
      return;
    }
    slot = next_slot(slot, slots_.size());
  }
}

NameTable::Found NameTable::find_or_insert(std::string_view name, uint32_t hash) {
  // The names asked for well ahead have their slots in by now: their keys are asked for,
  // one a lookup while the lookups keep pace with the asking, more when they fall behind.
  while (pending_count_ > kPendingLead) follow_pending();
  if (pending_count_ > 0) follow_pending();
  uint64_t head = head_of(name);
  uint32_t slot = home(hash);
  for (;; slot = next_slot(slot, slots_.size())) {
    const Slot& at = slots_[slot];
    if (at.entry == 0) break;
    if (at.hash == hash && holds(at.entry - 1, name, head)) return {at.entry - 1, false};
  }
  auto number = static_cast<uint32_t>(keys_.size());
  auto length = static_cast<uint32_t>(name.size());
  keys_.push_back(Key{head, length, static_cast<uint32_t>(long_bytes_.size())});
  if (length > kHeadBytes) long_bytes_.push_back(name.data());
  slots_[slot] = Slot{number + 1, hash};
  if (4 * keys_.size() >= 3 * slots_.size()) grow();
  return {number, true};
}

void NameTable::grow() {
  LargeArray<Slot> old(2 * slots_.size(), Slot{0, 0});
  old.swap(slots_);
  for (const Slot& moved : old) {
    if (moved.entry == 0) continue;
    uint32_t slot = home(moved.hash);
    while (slots_[slot].entry != 0) slot = next_slot(slot, slots_.size());
    slots_[slot] = moved;
  }
}

}  // namespace corvinal
