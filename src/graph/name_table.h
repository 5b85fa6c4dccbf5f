#pragma once
// A chained hash table from text keys to data values, with an optional reverse table
// that maps small data values back to their keys and numbers new keys on lookup.

#include <cstdint>
#include <string_view>

#include "base/memory.h"

namespace corvinal {

/// The value stored with a key: a pointer or a small integer.
using NameData = intptr_t;

/// One key of a table.  Keys are the caller's bytes (NULs allowed), never copied.
struct NameEntry {
  /// Next entry of the same bucket; also links the free entries of the pool.
  NameEntry* next;
  std::string_view key;
  NameData data;
};

/// Free entries shared by every table of a run, refilled in blocks of 256.
class EntryPool {
 public:
  static constexpr int kBlock = 256;

  explicit EntryPool(Memory& memory) : memory_(memory) {}
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;

  /// A zeroed entry; a whole block is obtained when no free entry is left.
  NameEntry* take();
  /// Pushes an entry back at the head of the free list.
  void give_back(NameEntry* entry);

  /// Head of the free list (null when empty).
  const NameEntry* free_list() const { return free_; }

 private:
  Memory& memory_;
  NameEntry* free_ = nullptr;
};

/// One slot of a table's finding index: a copy of an entry's key and data, so that a
/// lookup reads the slot alone for a short key, and the slot and the key's bytes for a
/// longer one.
struct NameSlot {
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr size_t kInlineBytes = 8;
  /// A key of at most kInlineBytes bytes itself, zero-padded; a longer key's address.
  uint64_t key_word = 0;
  NameData data = 0;
  /// Bytes of the key; kEmpty in an empty slot.
  uint32_t length = kEmpty;
  /// The finding hash of the key.
  uint32_t hash = 0;
};

struct NameTable {
  /// Used only in the messages of hash_rev; not copied.
  const char* table_name;
  int32_t bucket_count;
  /// Slots of the reverse table; 0 when the table has none.
  int32_t reverse_size;
  /// Largest data value entered into the reverse table, and the last number handed out.
  int32_t max_data;
  int32_t scan_bucket;
  NameEntry* scan_entry;
  NameEntry** buckets;
  /// Slot d holds the key whose data value is d; never filled slots hold a null key.
  std::string_view* reverse;
  Memory* memory;
  EntryPool* pool;
  /// Finding index over the chains: open addressing on a hash of each key, so that a
  /// lookup does not walk a long chain.  Grown to twice its entries when three quarters
  /// full.
  NameSlot* index;
  /// Slots of `index` (0 before the first entry).
  uint32_t index_size;
  /// Entries in `index`.
  uint32_t index_used;
  /// Set once the index is given back: from then on every key is found on its chain.
  bool chains_only;
};

NameTable* hash_create(Memory& memory, EntryPool& pool, const char* table_name,
                       int32_t bucket_count, int32_t reverse_size);

/// 1 when the key was already there (its data is kept), 0 when entered.
int hash_insert(NameTable* table, std::string_view key, NameData data);

/// 1 when found (the data is stored through `result` when given).  With a reverse table
/// and a result pointer, an absent key is entered with the next number, stored through
/// `result`, and 0 is returned.
int hash_lookup(NameTable* table, std::string_view key, NameData* result);

/// Gives back the finding index once no more lookups are to be quick, as when the whole
/// input is read.  The table stays complete: lookups, inserts and deletes then walk the
/// chains, which hold every entry in the same order as before.
void hash_drop_index(NameTable* table);

/// Starts loading the part of the table that a lookup of `key` reads first, so that
/// lookups of several keys can wait for memory at the same time.  Changes nothing.
void hash_prefetch(const NameTable* table, std::string_view key);

/// The key stored for a data value; a null key when the slot was never filled.
std::string_view hash_rev(const NameTable* table, int32_t data);

/// Data value of the next entry of a scan, bucket by bucket, newest first within a
/// bucket; 0 when there is none.  A non-zero `restart` begins the scan anew.
NameData hash_scan(NameTable* table, int restart);

/// 1 when the key was removed, 0 when it was not there.
int hash_delete(NameTable* table, std::string_view key);

/// Gives every entry back to the pool, calling `visitor` with each data value first.
/// The table's arrays stay with the run's memory, which is released when the run ends.
void hash_destroy(NameTable* table, void (*visitor)(void* context, NameData data), void* context);

/// Bucket number 0 ... bucket_count - 1 of a key.
int32_t hash_index(std::string_view key, int32_t bucket_count);

NameEntry* hash_entry_new(EntryPool& pool);
void hash_entry_free(EntryPool& pool, NameEntry* entry);

}  // namespace corvinal
