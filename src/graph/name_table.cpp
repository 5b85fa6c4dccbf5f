#include "graph/name_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/diagnostics.h"

namespace corvinal {

NameEntry* EntryPool::take() {
  if (free_ == nullptr) {
    auto* block = static_cast<NameEntry*>(memory_.xcalloc(kBlock, sizeof(NameEntry)));
    for (int i = 0; i < kBlock; ++i) block[i].next = i + 1 < kBlock ? &block[i + 1] : nullptr;
    free_ = block;
  }
  NameEntry* entry = free_;
  free_ = entry->next;
  *entry = NameEntry{};
  return entry;
}

void EntryPool::give_back(NameEntry* entry) {
  entry->next = free_;
  free_ = entry;
}

NameEntry* hash_entry_new(EntryPool& pool) { return pool.take(); }

void hash_entry_free(EntryPool& pool, NameEntry* entry) { pool.give_back(entry); }

namespace {

/// The 32-bit value of which hash_index takes the remainder.
uint32_t hash_value(std::string_view key) {
  if (key.empty()) return 0;
  // Unsigned arithmetic gives the 32-bit wrap-around without overflow.
  uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[0])));
  for (size_t i = 1; i < key.size(); ++i) {
    // Shift left by one and carry the old bit 30 into bit 0.
    h = (h << 1) | ((h >> 30) & 1u);
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
  }
  return h;
}

/// The hash the finding index works on.  The buckets' value is a shifted sum, so keys
/// such as "v12" and "v04" share it; this one mixes every byte in (FNV-1a, folded).
uint32_t finding_hash(std::string_view key) {
  uint64_t h = 14695981039346656037ull;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

int32_t bucket_of(uint32_t hash, int32_t bucket_count) {
  int32_t remainder = static_cast<int32_t>(hash) % bucket_count;
  return remainder < 0 ? remainder + bucket_count : remainder;
}

}  // namespace

int32_t hash_index(std::string_view key, int32_t bucket_count) {
  return bucket_of(hash_value(key), bucket_count);
}

NameTable* hash_create(Memory& memory, EntryPool& pool, const char* table_name,
                       int32_t bucket_count, int32_t reverse_size) {
  auto* table = static_cast<NameTable*>(memory.xcalloc(1, sizeof(NameTable)));
  table->table_name = table_name;
  table->bucket_count = bucket_count;
  table->reverse_size = reverse_size;
  table->buckets = static_cast<NameEntry**>(
      memory.xcalloc(static_cast<size_t>(bucket_count), sizeof(NameEntry*)));
  if (reverse_size != 0) {
    table->reverse = static_cast<std::string_view*>(
        memory.xcalloc(static_cast<size_t>(reverse_size), sizeof(std::string_view)));
    for (int32_t i = 0; i < reverse_size; ++i) table->reverse[i] = std::string_view();
  }
  table->memory = &memory;
  table->pool = &pool;
  return table;
}

namespace {

/// Home slot of a finding hash in an index of `size` slots: the mixed hash scaled to the
/// size, which need not be a power of two.
uint32_t home_slot(uint32_t hash, uint32_t size) {
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  hash ^= hash >> 13;
  hash *= 0xc2b2ae35u;
  hash ^= hash >> 16;
  return static_cast<uint32_t>((static_cast<uint64_t>(hash) * size) >> 32);
}

uint32_t next_slot(uint32_t slot, uint32_t size) { return slot + 1 == size ? 0 : slot + 1; }

/// What a slot keeps of a key: the bytes of a short key, the address of a longer one.
uint64_t key_word(std::string_view key) {
  uint64_t word = 0;
  if (key.size() <= NameSlot::kInlineBytes) {
    if (!key.empty()) std::memcpy(&word, key.data(), key.size());
  } else {
    const char* address = key.data();
    std::memcpy(&word, &address, sizeof address);
  }
  return word;
}

bool holds(const NameSlot& slot, std::string_view key, uint64_t word, uint32_t hash) {
  if (slot.hash != hash || slot.length != key.size()) return false;
  if (key.size() <= NameSlot::kInlineBytes) return slot.key_word == word;
  const char* address = nullptr;
  std::memcpy(&address, &slot.key_word, sizeof address);
  return std::memcmp(address, key.data(), key.size()) == 0;
}

/// The slot holding the key, or the empty slot where it would go.  Needs a non-empty index.
uint32_t probe(const NameTable* table, std::string_view key, uint32_t hash) {
  uint32_t size = table->index_size;
  uint64_t word = key_word(key);
  for (uint32_t slot = home_slot(hash, size);; slot = next_slot(slot, size)) {
    const NameSlot& at = table->index[slot];
    if (at.length == NameSlot::kEmpty || holds(at, key, word, hash)) return slot;
  }
}

const NameSlot* find_slot(const NameTable* table, std::string_view key, uint32_t hash) {
  if (table->index_used == 0) return nullptr;
  const NameSlot* slot = &table->index[probe(table, key, hash)];
  return slot->length != NameSlot::kEmpty ? slot : nullptr;
}

/// The link to the entry holding the key on its chain, or to the chain's end.
NameEntry** chain_link(NameTable* table, std::string_view key) {
  NameEntry** link = &table->buckets[hash_index(key, table->bucket_count)];
  while (*link != nullptr && (*link)->key != key) link = &(*link)->next;
  return link;
}

/// Finds a key through the index, or on its chain once the index is given back.
bool find_data(NameTable* table, std::string_view key, uint32_t hash, NameData* data) {
  if (table->chains_only) {
    NameEntry* entry = *chain_link(table, key);
    if (entry != nullptr && data != nullptr) *data = entry->data;
    return entry != nullptr;
  }
  const NameSlot* slot = find_slot(table, key, hash);
  if (slot != nullptr && data != nullptr) *data = slot->data;
  return slot != nullptr;
}

/// Grows the index to twice as many slots as it holds entries, so that it stays between
/// half and three quarters full: short probe runs without much room to spare.
void grow_index(NameTable* table) {
  uint32_t old_size = table->index_size;
  std::vector<NameSlot> old(table->index, table->index + old_size);
  uint32_t size = std::max<uint32_t>(64, 2 * (table->index_used + 1));
  table->index = static_cast<NameSlot*>(
      table->memory->xrealloc(table->index, static_cast<size_t>(size) * sizeof(NameSlot)));
  std::fill(table->index, table->index + size, NameSlot{});
  table->index_size = size;
  for (const NameSlot& moved : old) {
    if (moved.length == NameSlot::kEmpty) continue;
    uint32_t slot = home_slot(moved.hash, size);
    while (table->index[slot].length != NameSlot::kEmpty) slot = next_slot(slot, size);
    table->index[slot] = moved;
  }
}

/// Links a new entry at the head of its bucket's chain and enters it in the index.
void add_entry(NameTable* table, NameEntry* entry, int32_t bucket, uint32_t hash) {
  entry->next = table->buckets[bucket];
  table->buckets[bucket] = entry;
  if (table->chains_only) return;
  if (4 * (static_cast<uint64_t>(table->index_used) + 1) >
      3 * static_cast<uint64_t>(table->index_size)) {
    grow_index(table);
  }
  uint32_t slot = probe(table, entry->key, hash);
  table->index[slot] =
      NameSlot{key_word(entry->key), entry->data, static_cast<uint32_t>(entry->key.size()), hash};
  ++table->index_used;
}

/// Empties one slot of the index, moving later entries of its probe run back so that
/// every entry stays reachable from its home slot.
void erase_slot(NameTable* table, uint32_t hole) {
  uint32_t size = table->index_size;
  for (uint32_t slot = next_slot(hole, size); table->index[slot].length != NameSlot::kEmpty;
       slot = next_slot(slot, size)) {
    uint32_t home = home_slot(table->index[slot].hash, size);
    // An entry whose home lies cyclically in (hole, slot] must stay where it is.
    bool stays = hole <= slot ? (hole < home && home <= slot) : (hole < home || home <= slot);
    if (stays) continue;
    table->index[hole] = table->index[slot];
    hole = slot;
  }
  table->index[hole] = NameSlot{};
  --table->index_used;
}

void check_reverse_data(int32_t data) {
  if (data < 0 || data >= 10000) error_exit("BUG: hash() reverse table: illegal data %d!\n", data);
}

/// Enters a key in the reverse table, growing it by half when the slot is missing.
void set_reverse(NameTable* table, int32_t data, std::string_view key) {
  if (data >= table->reverse_size) {
    int32_t old_size = table->reverse_size;
    int32_t new_size = data + data / 2;
    // A table of one slot would not grow for data 1.
    if (new_size <= data) new_size = data + 1;
    table->reverse = static_cast<std::string_view*>(table->memory->xrealloc(
        table->reverse, static_cast<size_t>(new_size) * sizeof(std::string_view)));
    for (int32_t i = old_size; i < new_size; ++i) table->reverse[i] = std::string_view();
    table->reverse_size = new_size;
  }
  table->reverse[data] = key;
}

}  // namespace

int hash_insert(NameTable* table, std::string_view key, NameData data) {
  uint32_t hash = finding_hash(key);
  if (find_data(table, key, hash, nullptr)) return 1;
  NameEntry* entry = hash_entry_new(*table->pool);
  entry->key = key;
  entry->data = data;
  add_entry(table, entry, hash_index(key, table->bucket_count), hash);
  if (table->reverse_size == 0) return 0;

  auto number = static_cast<int32_t>(data);
  check_reverse_data(number);
  set_reverse(table, number, key);
  if (table->max_data < number) table->max_data = number;
  return 0;
}

int hash_lookup(NameTable* table, std::string_view key, NameData* result) {
  uint32_t hash = finding_hash(key);
  if (find_data(table, key, hash, result)) return 1;
  if (table->reverse_size == 0 || result == nullptr) return 0;

  // Numbering mode: the new key gets the next number.
  NameEntry* entry = hash_entry_new(*table->pool);
  entry->key = key;
  int32_t number = ++table->max_data;
  entry->data = number;
  *result = number;
  add_entry(table, entry, hash_index(key, table->bucket_count), hash);
  check_reverse_data(number);
  set_reverse(table, number, key);
  return 0;
}

void hash_drop_index(NameTable* table) {
  if (table->chains_only) return;
  table->chains_only = true;
  table->index = static_cast<NameSlot*>(table->memory->xrealloc(table->index, 0));
  table->index_size = 0;
  table->index_used = 0;
}

void hash_prefetch(const NameTable* table, std::string_view key) {
  if (table->index_size == 0) return;
  __builtin_prefetch(&table->index[home_slot(finding_hash(key), table->index_size)]);
}

std::string_view hash_rev(const NameTable* table, int32_t data) {
  if (table->reverse_size == 0) {
    error_exit("BUG: hash_rev(%s) called on non-rev table!\n", table->table_name);
  }
  if (data < 0 || data >= table->reverse_size) {
    error_exit("BUG: hash_rev(%s) illegal data argument %d!\n", table->table_name, data);
  }
  return table->reverse[data];
}

NameData hash_scan(NameTable* table, int restart) {
  if (restart != 0) {
    table->scan_bucket = 0;
  } else {
    if (table->scan_entry == nullptr) return 0;
    table->scan_entry = table->scan_entry->next;
    if (table->scan_entry != nullptr) return table->scan_entry->data;
    ++table->scan_bucket;
  }
  while (table->scan_bucket < table->bucket_count &&
         table->buckets[table->scan_bucket] == nullptr) {
    ++table->scan_bucket;
  }
  table->scan_entry =
      table->scan_bucket < table->bucket_count ? table->buckets[table->scan_bucket] : nullptr;
  return table->scan_entry != nullptr ? table->scan_entry->data : 0;
}

int hash_delete(NameTable* table, std::string_view key) {
  if (!table->chains_only) {
    uint32_t hash = finding_hash(key);
    if (table->index_used == 0) return 0;
    uint32_t slot = probe(table, key, hash);
    if (table->index[slot].length == NameSlot::kEmpty) return 0;
    erase_slot(table, slot);
  }
  // The chains are singly linked: the entry is found from its bucket's head.
  NameEntry** link = chain_link(table, key);
  if (*link == nullptr) return 0;
  NameEntry* entry = *link;
  *link = entry->next;
  hash_entry_free(*table->pool, entry);
  return 1;
}

void hash_destroy(NameTable* table, void (*visitor)(void* context, NameData data), void* context) {
  if (table == nullptr) return;
  for (int32_t bucket = 0; bucket < table->bucket_count; ++bucket) {
    while (NameEntry* entry = table->buckets[bucket]) {
      table->buckets[bucket] = entry->next;
      if (visitor != nullptr) visitor(context, entry->data);
      hash_entry_free(*table->pool, entry);
    }
  }
  if (table->index_size != 0) std::fill(table->index, table->index + table->index_size, NameSlot{});
  table->index_used = 0;
  table->scan_entry = nullptr;
}

}  // namespace corvinal
