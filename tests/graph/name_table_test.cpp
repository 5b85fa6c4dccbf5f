// The name table against a plain map of names to their numbers.
#include "graph/name_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvinal {
namespace {

using namespace std::string_view_literals;

/// find_or_insert with the hash taken as the reader takes it.
NameTable::Found enter(NameTable& table, std::string_view name) {
  return table.find_or_insert(name, NameTable::hash(name));
}

TEST(NameTable, NumbersNewNamesInOrderAndFindsThemAgain) {
  NameTable table(0);
  EXPECT_EQ(enter(table, "node").number, 0u);
  EXPECT_TRUE(enter(table, "Node").inserted);
  NameTable::Found again = enter(table, "node");
  EXPECT_FALSE(again.inserted);
  EXPECT_EQ(again.number, 0u);
  EXPECT_EQ(enter(table, "NODE").number, 2u);
  EXPECT_EQ(table.size(), 3u);
}

TEST(NameTable, NamesAreWholeByteStrings) {
  // NULs, a shared first 8 bytes, and the empty name.
  NameTable table(0);
  const std::string_view names[] = {"p\0q"sv,      "p"sv,         "p\0"sv, "abcdefgh"sv,
                                    "abcdefghi"sv, "abcdefghj"sv, ""sv,    "abcdefgh\0"sv};
  for (uint32_t i = 0; i < std::size(names); ++i) {
    NameTable::Found found = enter(table, names[i]);
    EXPECT_TRUE(found.inserted) << i;
    EXPECT_EQ(found.number, i);
  }
  for (uint32_t i = 0; i < std::size(names); ++i) EXPECT_EQ(enter(table, names[i]).number, i);
}

TEST(NameTable, AgreesWithAMapAsItGrows) {
  // Far more names than the table was made for, short and long, many of them asked for
  // again, with and without prefetching names ahead as the reader does (in bursts, and
  // some never looked up): every answer is the map's.
  std::mt19937 rng(16);
  for (size_t expected : {size_t{0}, size_t{1000}, size_t{200000}, size_t{7}}) {
    const bool ahead = expected == 7 || expected == 1000;
    NameTable table(expected);
    std::unordered_map<std::string, uint32_t> model;
    std::deque<std::string> kept;  // the table refers to the bytes of its names
    for (int i = 0; i < 150000; ++i) {
      int pick = std::uniform_int_distribution<int>(0, 3 * i + 10)(rng);
      if (ahead) {
        // A burst now and then, of names near the ones asked for, some of them new.
        int burst = i % 50 == 0 ? 40 : 1;
        for (int k = 0; k < burst; ++k) {
          std::string near = std::string("v").append(std::to_string(pick + k));
          table.prefetch(NameTable::hash(near));
        }
      }
      std::string name = std::string("v").append(std::to_string(pick));
      if (pick % 3 == 0) name += " with a longer tail";
      auto [at, is_new] = model.try_emplace(name, static_cast<uint32_t>(model.size()));
      if (is_new) kept.push_back(name);
      const std::string& bytes = is_new ? kept.back() : name;
      NameTable::Found found = enter(table, bytes);
      ASSERT_EQ(found.inserted, is_new) << name;
      ASSERT_EQ(found.number, at->second) << name;
    }
    EXPECT_EQ(table.size(), model.size());
  }
}

}  // namespace
}  // namespace corvinal
