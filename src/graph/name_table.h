#pragma once
// The name table of the reader: node names to their numbers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/memory.h"

namespace corvinal {

/// Maps names to numbers 0, 1, 2, ... in the order the names are first entered.  Open
/// addressing over slots of 8 bytes: an entry number and the name's finding hash, so that
/// a probe compares names only when their hashes agree.  A name is hashed once, by the
/// caller, which hands the hash to every call for it.
class NameTable {
 public:
  /// A table that holds `expected_names` names before it grows.
  explicit NameTable(size_t expected_names);

  /// The finding hash of a name.
  static uint32_t hash(std::string_view name);

  /// Starts loading what a lookup of a name with this hash reads first, so that lookups
  /// of several names can wait for memory at the same time.  The name's slot is asked
  /// for at once; its entry's key a few lookups later, once the slot has come in.  Changes
  /// no answer of the table.
  void prefetch(uint32_t hash) const;

  struct Found {
    uint32_t number;
    bool inserted;
  };
  /// The number of `name`; a new name gets the next number, and the table then refers to
  /// its bytes, which must stay as they are while the table is used or until relocate.
  Found find_or_insert(std::string_view name, uint32_t hash);

  /// The bytes of name `number` lie at `bytes` from now on: a copy of them that stays as
  /// it is while the table is used.
  void relocate(uint32_t number, const char* bytes) {
    const Key& key = keys_[number];
    if (key.length > kHeadBytes) long_bytes_[key.long_name] = bytes;
  }

  /// Names entered so far.
  size_t size() const { return keys_.size(); }

 private:
  /// entry is the name's number + 1; 0 in an empty slot.
  struct Slot {
    uint32_t entry;
    uint32_t hash;
  };
  /// Bytes of a name that its key holds.
  static constexpr uint32_t kHeadBytes = 8;
  /// A name's first 8 bytes (zero-padded) and its length, so that a short name is
  /// compared without reading its bytes; 16 bytes, so that a key never straddles two
  /// cache lines.  A longer name's key also tells where its bytes are noted.
  struct alignas(16) Key {
    uint64_t head;
    uint32_t length;
    /// For a name longer than kHeadBytes, its place in long_bytes_.
    uint32_t long_name;
  };
  /// A name asked for by prefetch whose key is not yet asked for: its home slot and hash.
  struct Pending {
    uint32_t slot;
    uint32_t hash;
  };
  /// Names asked for ahead and not yet followed to their keys, at most this many.
  static constexpr uint32_t kPendingRoom = 32;
  /// Once more names than this are pending, a lookup follows the oldest to their keys.
  static constexpr uint32_t kPendingLead = 8;

  static uint64_t head_of(std::string_view name);
  bool holds(uint32_t number, std::string_view name, uint64_t head) const;
  uint32_t home(uint32_t hash) const;
  /// Asks for the key of the oldest pending name, if its slot shows one.
  void follow_pending() const;
  /// Twice the slots; every entry goes to its place among them.
  void grow();

  /// Fewer than three quarters of the slots are used; every entry stands in its home slot
  /// or after it with no empty slot in between (the probe wraps at the end); no two keys
  /// are equal, and keys_[n] is the key of number n.
  LargeArray<Slot> slots_;
  LargeArray<Key> keys_;
  /// Where the bytes of the names longer than kHeadBytes are, in the order the names were
  /// entered: a short name is known from its key alone, and most names are short.
  LargeArray<const char*> long_bytes_;
  /// A ring of the pending names, the oldest at pending_first_.  Only prefetching reads
  /// and writes it.
  mutable Pending pending_[kPendingRoom] = {};
  mutable uint32_t pending_first_ = 0;
  mutable uint32_t pending_count_ = 0;
};

}  // namespace corvinal
