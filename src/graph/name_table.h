#pragma once
// The name table of the reader: node names to their numbers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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
  /// of several names can wait for memory at the same time.  Changes nothing.
  void prefetch(uint32_t hash) const;

  struct Found {
    uint32_t number;
    bool inserted;
  };
  /// The number of `name`; a new name gets the next number, and the table then refers to
  /// its bytes, which must stay as they are while the table is used.
  Found find_or_insert(std::string_view name, uint32_t hash);

  /// Names entered so far.
  size_t size() const { return keys_.size(); }

 private:
  /// entry is the name's number + 1; 0 in an empty slot.
  struct Slot {
    uint32_t entry;
    uint32_t hash;
  };
  /// A name's first 8 bytes (zero-padded), so that a short name is compared without
  /// reading its bytes, and where its bytes are.
  struct Key {
    uint64_t head;
    const char* bytes;
    uint32_t length;
  };

  static Key key_of(std::string_view name);
  bool holds(const Key& key, std::string_view name, uint64_t head) const;
  uint32_t home(uint32_t hash) const;
  /// Twice the slots; every entry goes to its place among them.
  void grow();

  /// Fewer than three quarters of the slots are used; every entry stands in its home slot
  /// or after it with no empty slot in between (the probe wraps at the end); no two keys
  /// are equal, and keys_[n] is the key of number n.
  std::vector<Slot> slots_;
  std::vector<Key> keys_;
};

}  // namespace corvinal
