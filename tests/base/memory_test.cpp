#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/diagnostics.h"

namespace corvinal {
namespace {

TEST(StringPool, TextOfExactly2048BytesFillsAFreshBlock) {
  Memory memory;
  std::string text(2047, 'x');
  char* copy = memory.xstrdup(text.c_str());
  EXPECT_EQ(std::string(copy), text);
  EXPECT_EQ(memory.current_amount(), 2);
  // The block is full: the next copy starts another one, which has room for more.  (The
  // blocks may lie side by side; the amount held shows the second.)
  char* next = memory.xstrdup("y");
  char* after = memory.xstrdup("z");
  EXPECT_EQ(memory.current_amount(), 4);
  EXPECT_EQ(after, next + 2);
  EXPECT_STREQ(copy + 2047, "");
}

TEST(StringPool, LongTextOpensA4096ByteBlockEvenWithRoomForSmallOnes) {
  Memory memory;
  char* small = memory.xstrdup("abc");
  std::string text(2048, 'z');  // 2049 bytes with the terminator
  char* copy = memory.xstrdup(text.c_str());
  EXPECT_EQ(std::string(copy), text);
  EXPECT_NE(copy, small + 4);
  // Later copies go on in the new block, behind the long text.
  EXPECT_EQ(memory.xstrdup("d"), copy + 2049);
  EXPECT_STREQ(small, "abc");
}

TEST(StringPool, CopiesArePackedBackToBack) {
  Memory memory;
  char* first = memory.xstrdup("ab");
  char* second = memory.xstrdup("cde");
  EXPECT_EQ(second, first + 3);
  EXPECT_STREQ(first, "ab");
  EXPECT_STREQ(second, "cde");
}

TEST(StringPool, KeepsNulBytesOfAViewAndTerminatesIt) {
  Memory memory;
  const char bytes[] = {'a', '\0', 'b'};
  char* copy = memory.xstrdup(std::string_view(bytes, 3));
  EXPECT_EQ(std::memcmp(copy, bytes, 3), 0);
  EXPECT_EQ(copy[3], '\0');
}

TEST(Accounting, CurrentAmountIsTheSpanInKbyteRoundedDown) {
  Memory empty;
  EXPECT_EQ(empty.current_amount(), 0);
  Memory small;
  small.xcalloc(100, 4);
  EXPECT_EQ(small.current_amount(), 0);
  Memory larger;
  larger.xmalloc(3000);
  EXPECT_EQ(larger.current_amount(), 2);
}

TEST(Accounting, CallocIsZeroFilledAndReallocKeepsContents) {
  Memory memory;
  auto* numbers = static_cast<int*>(memory.xcalloc(8, sizeof(int)));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(numbers[i], 0);
  numbers[7] = 42;
  numbers = static_cast<int*>(memory.xrealloc(numbers, 1000 * sizeof(int)));
  EXPECT_EQ(numbers[7], 42);
}

TEST(Accounting, LargeBlocksAreZeroFilledAndKeepContentsAcrossResizes) {
  Memory memory;
  constexpr size_t kLarge = 6 << 20;
  auto* bytes = static_cast<unsigned char*>(memory.xcalloc(kLarge, 1));
  size_t nonzero = 0;
  for (size_t i = 0; i < kLarge; ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u);

  // Small to large, large to larger, large to small: the kept bytes survive each move.
  auto* grown = static_cast<unsigned char*>(memory.xrealloc(nullptr, 100));
  std::memset(grown, 7, 100);
  grown = static_cast<unsigned char*>(memory.xrealloc(grown, kLarge));
  EXPECT_EQ(grown[0], 7);
  EXPECT_EQ(grown[99], 7);
  grown[kLarge - 1] = 9;
  grown = static_cast<unsigned char*>(memory.xrealloc(grown, 2 * kLarge));
  EXPECT_EQ(grown[99], 7);
  EXPECT_EQ(grown[kLarge - 1], 9);
  grown = static_cast<unsigned char*>(memory.xrealloc(grown, 50));
  EXPECT_EQ(grown[0], 7);
  EXPECT_EQ(grown[49], 7);
}

TEST(Accounting, ExhaustedAllocatorEndsTheRunWithItsMessage) {
  Memory memory;
  Diagnostics diagnostics;
  try {
    // The run reports a refused request as it reports one of the library's containers.
    try {
      memory.xcalloc(SIZE_MAX / 2, 4);
    } catch (const std::bad_alloc&) {
      throw_out_of_memory(memory.current_amount(), diagnostics);
    }
    FAIL() << "no error";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.message, diagnostics.program_name +
                                 ": Memory allocation error! (current amount is 0 kbyte)\n");
  }
}

}  // namespace
}  // namespace corvinal
