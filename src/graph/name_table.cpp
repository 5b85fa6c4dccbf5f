#include "graph/name_table.h"

#include "driver/diagnostics.h"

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

int32_t hash_index(std::string_view key, int32_t bucket_count) {
  if (key.empty()) return 0;
  // Unsigned arithmetic gives the 32-bit wrap-around without overflow.
  uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[0])));
  for (size_t i = 1; i < key.size(); ++i) {
    // Shift left by one and carry the old bit 30 into bit 0.
    h = (h << 1) | ((h >> 30) & 1u);
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
  }
  int32_t remainder = static_cast<int32_t>(h) % bucket_count;
  return remainder < 0 ? remainder + bucket_count : remainder;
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

NameEntry* find_entry(const NameTable* table, int32_t bucket, std::string_view key) {
  for (NameEntry* entry = table->buckets[bucket]; entry != nullptr; entry = entry->next) {
    if (entry->key == key) return entry;
  }
  return nullptr;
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
  int32_t bucket = hash_index(key, table->bucket_count);
  if (find_entry(table, bucket, key) != nullptr) return 1;
  NameEntry* entry = hash_entry_new(*table->pool);
  entry->key = key;
  entry->data = data;
  entry->next = table->buckets[bucket];
  table->buckets[bucket] = entry;
  if (table->reverse_size == 0) return 0;

  auto number = static_cast<int32_t>(data);
  check_reverse_data(number);
  set_reverse(table, number, key);
  if (table->max_data < number) table->max_data = number;
  return 0;
}

int hash_lookup(NameTable* table, std::string_view key, NameData* result) {
  int32_t bucket = hash_index(key, table->bucket_count);
  if (NameEntry* found = find_entry(table, bucket, key); found != nullptr) {
    if (result != nullptr) *result = found->data;
    return 1;
  }
  if (table->reverse_size == 0 || result == nullptr) return 0;

  // Numbering mode: the new key gets the next number.
  NameEntry* entry = hash_entry_new(*table->pool);
  entry->key = key;
  int32_t number = ++table->max_data;
  entry->data = number;
  *result = number;
  entry->next = table->buckets[bucket];
  table->buckets[bucket] = entry;
  check_reverse_data(number);
  set_reverse(table, number, key);
  return 0;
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
  int32_t bucket = hash_index(key, table->bucket_count);
  for (NameEntry** link = &table->buckets[bucket]; *link != nullptr; link = &(*link)->next) {
    NameEntry* entry = *link;
    if (entry->key == key) {
      *link = entry->next;
      hash_entry_free(*table->pool, entry);
      return 1;
    }
  }
  return 0;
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
  table->scan_entry = nullptr;
}

}  // namespace corvinal
