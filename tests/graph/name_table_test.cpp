#include "graph/name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/diagnostics.h"

namespace corvinal {
namespace {

using namespace std::string_view_literals;

struct IndexCase {
  std::string_view key;
  int32_t bucket;
};

TEST(HashIndex, GivesTheBucketOfEachKey) {
  const IndexCase cases[] = {
      {"a"sv, 97},
      {"abc"sv, 304},
      {"edge"sv, 378},
      {"node"sv, 109},
      {""sv, 0},
      {"Node"sv, 232},
      // Bytes from 0x80 count as negative characters.
      {"\xff"sv, 378},
      {"\x80\x80"sv, 375},
      // A NUL is one more byte of the key.
      {"a\0b"sv, 107},
      {"a\0"sv, 194},
      // Long enough to wrap around 32 bits many times.
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"sv, 309},
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(hash_index(c.key, 379), c.bucket) << "key of " << c.key.size() << " bytes";
  }
}

class NameTableTest : public ::testing::Test {
 protected:
  NameTable* make(int32_t reverse_size, const char* name = "table") {
    return hash_create(memory, pool, name, 379, reverse_size);
  }

  /// The message a fatal error would print.
  template <class Call>
  std::string fatal_message(Call call) {
    try {
      call();
    } catch (const FatalError& fatal) {
      return fatal.message;
    }
    return "(no error)";
  }

  void check_many_keys(bool drop_index);

  Memory memory;
  EntryPool pool{memory};
};

TEST_F(NameTableTest, KeysDifferingInCaseAreDifferent) {
  NameTable* table = make(0);
  EXPECT_EQ(hash_insert(table, "node", 1), 0);
  EXPECT_EQ(hash_insert(table, "Node", 2), 0);
  NameData data = 0;
  EXPECT_EQ(hash_lookup(table, "Node", &data), 1);
  EXPECT_EQ(data, 2);
  EXPECT_EQ(hash_lookup(table, "NODE", &data), 0);
}

TEST_F(NameTableTest, InsertingAPresentKeyKeepsTheFirstData) {
  NameTable* table = make(0);
  EXPECT_EQ(hash_insert(table, "a", 11), 0);
  EXPECT_EQ(hash_insert(table, "a", 22), 1);
  NameData data = 0;
  EXPECT_EQ(hash_lookup(table, "a", &data), 1);
  EXPECT_EQ(data, 11);
}

TEST_F(NameTableTest, KeysHoldingNulsAreWholeKeys) {
  NameTable* table = make(0);
  EXPECT_EQ(hash_insert(table, "p\0q"sv, 1), 0);
  EXPECT_EQ(hash_insert(table, "p"sv, 2), 0);
  EXPECT_EQ(hash_insert(table, "p\0"sv, 3), 0);
  NameData data = 0;
  EXPECT_EQ(hash_lookup(table, "p\0q"sv, &data), 1);
  EXPECT_EQ(data, 1);
}

TEST_F(NameTableTest, LookupOfAnAbsentKeyLeavesThePlainTableAlone) {
  NameTable* table = make(0);
  const NameEntry* free_before = nullptr;
  hash_insert(table, "a", 5);
  free_before = pool.free_list();
  NameData data = 42;
  EXPECT_EQ(hash_lookup(table, "b", &data), 0);
  EXPECT_EQ(hash_lookup(table, "c", nullptr), 0);
  EXPECT_EQ(data, 42);
  EXPECT_EQ(pool.free_list(), free_before);
  EXPECT_EQ(hash_scan(table, 1), 5);
  EXPECT_EQ(hash_scan(table, 0), 0);
}

TEST_F(NameTableTest, NumberingLookupsHandOutRisingNumbers) {
  NameTable* table = make(10);
  NameData value = 0;
  EXPECT_EQ(hash_lookup(table, "x", &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(hash_lookup(table, "y", &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(hash_lookup(table, "x", &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(hash_rev(table, 2), "y");
  EXPECT_EQ(hash_rev(table, 1), "x");
  EXPECT_EQ(hash_rev(table, 5).data(), nullptr);
  // Without a result pointer nothing is numbered.
  EXPECT_EQ(hash_lookup(table, "z", nullptr), 0);
  EXPECT_EQ(hash_lookup(table, "w", &value), 0);
  EXPECT_EQ(value, 3);
}

TEST_F(NameTableTest, NumberingContinuesAfterTheLargestInsertedData) {
  NameTable* table = make(10);
  hash_insert(table, "a", 7);
  NameData value = 0;
  EXPECT_EQ(hash_lookup(table, "b", &value), 0);
  EXPECT_EQ(value, 8);
}

TEST_F(NameTableTest, ReverseTableGrowsByHalf) {
  NameTable* table = make(4);
  hash_insert(table, "four", 4);
  EXPECT_EQ(table->reverse_size, 6);
  hash_insert(table, "nine", 9);
  EXPECT_EQ(table->reverse_size, 13);
  EXPECT_EQ(hash_rev(table, 4), "four");
  EXPECT_EQ(hash_rev(table, 9), "nine");
  for (int32_t d : {0, 1, 5, 6, 12}) EXPECT_EQ(hash_rev(table, d).data(), nullptr) << d;
}

TEST_F(NameTableTest, ReverseTableOfOneSlotGrowsForDataOne) {
  NameTable* table = make(1);
  hash_insert(table, "one", 1);
  EXPECT_EQ(table->reverse_size, 2);
  EXPECT_EQ(hash_rev(table, 1), "one");
}

TEST_F(NameTableTest, MisuseEndsTheRunWithABugMessage) {
  NameTable* reverse = make(10, "numbers");
  NameTable* plain = make(0, "nodetable");
  EXPECT_EQ(fatal_message([&] { hash_insert(reverse, "big", 10000); }),
            "corvinal: BUG: hash() reverse table: illegal data 10000!\n");
  EXPECT_EQ(fatal_message([&] { hash_insert(reverse, "neg", -1); }),
            "corvinal: BUG: hash() reverse table: illegal data -1!\n");
  EXPECT_EQ(fatal_message([&] { hash_rev(plain, 1); }),
            "corvinal: BUG: hash_rev(nodetable) called on non-rev table!\n");
  EXPECT_EQ(fatal_message([&] { hash_rev(reverse, 10); }),
            "corvinal: BUG: hash_rev(numbers) illegal data argument 10!\n");
  EXPECT_EQ(fatal_message([&] { hash_rev(reverse, -1); }),
            "corvinal: BUG: hash_rev(numbers) illegal data argument -1!\n");
}

TEST_F(NameTableTest, NumberingPast9999EndsTheRun) {
  NameTable* table = make(10);
  hash_insert(table, "last", 9999);
  NameData value = 0;
  EXPECT_EQ(fatal_message([&] { hash_lookup(table, "next", &value); }),
            "corvinal: BUG: hash() reverse table: illegal data 10000!\n");
}

TEST_F(NameTableTest, ScanRunsBucketByBucketNewestFirst) {
  NameTable* table = make(0);
  EXPECT_EQ(hash_scan(table, 0), 0);
  // "a" and " !" share bucket 97; "b" is in bucket 98.
  hash_insert(table, "b", 3);
  hash_insert(table, "a", 1);
  hash_insert(table, " !", 2);
  std::vector<NameData> seen;
  for (NameData d = hash_scan(table, 1); d != 0; d = hash_scan(table, 0)) seen.push_back(d);
  EXPECT_EQ(seen, (std::vector<NameData>{2, 1, 3}));
  EXPECT_EQ(hash_scan(table, 0), 0);
}

TEST_F(NameTableTest, ScanVisitsEveryEntryOnce) {
  NameTable* table = make(0);
  std::vector<std::string> keys;
  for (int i = 1; i <= 600; ++i) keys.push_back(std::to_string(i));
  for (int i = 1; i <= 600; ++i) hash_insert(table, keys[i - 1], i);
  std::multiset<NameData> seen;
  for (NameData d = hash_scan(table, 1); d != 0; d = hash_scan(table, 0)) seen.insert(d);
  EXPECT_EQ(seen.size(), 600u);
  EXPECT_EQ(std::set<NameData>(seen.begin(), seen.end()).size(), 600u);
}

TEST_F(NameTableTest, DeleteRemovesOnlyThatKey) {
  NameTable* table = make(0);
  hash_insert(table, "a", 1);
  hash_insert(table, " !", 2);
  EXPECT_EQ(hash_delete(table, "a"), 1);
  EXPECT_EQ(hash_delete(table, "a"), 0);
  EXPECT_EQ(hash_lookup(table, "a", nullptr), 0);
  EXPECT_EQ(hash_lookup(table, " !", nullptr), 1);
}

TEST_F(NameTableTest, DeleteKeepsTheReverseSlot) {
  NameTable* table = make(10);
  NameData value = 0;
  hash_lookup(table, "x", &value);
  EXPECT_EQ(hash_delete(table, "x"), 1);
  EXPECT_EQ(hash_rev(table, 1), "x");
  EXPECT_EQ(hash_lookup(table, "y", &value), 0);
  EXPECT_EQ(value, 2);
}

TEST_F(NameTableTest, DestroyVisitsEveryDataAndRefillsThePool) {
  hash_destroy(nullptr, nullptr, nullptr);
  NameTable* table = make(0);
  for (NameData d : {1, 2, 3}) hash_insert(table, std::string_view("abc").substr(0, d), d);
  std::multiset<NameData> visited;
  hash_destroy(
      table,
      [](void* context, NameData d) { static_cast<std::multiset<NameData>*>(context)->insert(d); },
      &visited);
  EXPECT_EQ(visited, (std::multiset<NameData>{1, 2, 3}));
  // The three entries are back at the head of the pool.
  int free_count = 0;
  for (const NameEntry* e = pool.free_list(); e != nullptr; e = e->next) ++free_count;
  EXPECT_EQ(free_count, EntryPool::kBlock);
}

// Many keys per bucket, deletions spread through them, keys re-entered afterwards: every
// lookup and the scan order must agree with chains kept bucket by bucket, newest first.
// With `drop_index` the index is given back after the deletions, and the rest runs on the
// chains alone.
void NameTableTest::check_many_keys(bool drop_index) {
  NameTable* table = make(0);
  constexpr int kKeys = 40000;
  std::vector<std::string> keys;
  // Short keys and keys too long to be kept in the index itself.
  for (int i = 0; i < kKeys; ++i) {
    keys.push_back(std::to_string(i).append(i % 2 == 0 ? "v" : " is a longer name"));
  }
  // Chains of the model: bucket -> data values, newest first.
  std::map<int32_t, std::vector<NameData>> chains;
  auto enter = [&](int i, NameData d) {
    ASSERT_EQ(hash_insert(table, keys[i], d), 0) << keys[i];
    auto& chain = chains[hash_index(keys[i], 379)];
    chain.insert(chain.begin(), d);
  };
  for (int i = 0; i < kKeys; ++i) enter(i, i + 1);
  for (int i = 0; i < kKeys; i += 3) {
    ASSERT_EQ(hash_delete(table, keys[i]), 1) << keys[i];
    auto& chain = chains[hash_index(keys[i], 379)];
    chain.erase(std::find(chain.begin(), chain.end(), i + 1));
  }
  if (drop_index) hash_drop_index(table);
  for (int i = 0; i < kKeys; i += 6) enter(i, kKeys + i + 1);

  for (int i = 0; i < kKeys; ++i) {
    NameData d = 0;
    bool present = i % 3 != 0 || i % 6 == 0;
    ASSERT_EQ(hash_lookup(table, keys[i], &d), present ? 1 : 0) << keys[i];
    if (present) {
      EXPECT_EQ(d, i % 6 == 0 ? kKeys + i + 1 : i + 1) << keys[i];
    }
    EXPECT_EQ(hash_insert(table, keys[i], -5), present ? 1 : 0);
    if (!present) {
      ASSERT_EQ(hash_delete(table, keys[i]), 1);
    }
  }
  std::vector<NameData> expected;
  for (const auto& [bucket, chain] : chains)
    expected.insert(expected.end(), chain.begin(), chain.end());
  std::vector<NameData> seen;
  for (NameData d = hash_scan(table, 1); d != 0; d = hash_scan(table, 0)) seen.push_back(d);
  EXPECT_EQ(seen, expected);

  std::vector<NameData> destroyed;
  hash_destroy(
      table,
      [](void* context, NameData d) { static_cast<std::vector<NameData>*>(context)->push_back(d); },
      &destroyed);
  EXPECT_EQ(destroyed, expected);
}

TEST_F(NameTableTest, ManyKeysWithDeletionsKeepLookupAndScanOrder) { check_many_keys(false); }

TEST_F(NameTableTest, WithoutTheIndexTheChainsAnswerTheSame) { check_many_keys(true); }

TEST_F(NameTableTest, PoolHandsOutBlocksOf256InOrder) {
  std::vector<NameEntry*> taken;
  for (int i = 0; i < 257; ++i) taken.push_back(hash_entry_new(pool));
  for (int i = 1; i < 256; ++i) EXPECT_EQ(taken[i], taken[i - 1] + 1) << i;
  EXPECT_EQ(pool.free_list(), taken[256] + 1);

  hash_entry_free(pool, taken[10]);
  EXPECT_EQ(pool.free_list(), taken[10]);
  taken[10]->data = 99;
  NameEntry* again = hash_entry_new(pool);
  EXPECT_EQ(again, taken[10]);
  EXPECT_EQ(again->data, 0);
  EXPECT_EQ(again->next, nullptr);
}

}  // namespace
}  // namespace corvinal
