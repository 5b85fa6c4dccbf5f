/*
 * Checks that append_number gives a float the same text as printf's "%.4g". printf_text makes the
 * reference text and written the text under test. A table of known results comes first, then
 * sweeps compare the two functions over bit patterns, large magnitudes, eighths and extreme
 * values. The long sweeps use ASSERT and stop at the first mismatch, while the table reports each
 * wrong row.
 */
#include "output/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace corvinal {
namespace {

std::string printf_text(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", double(value));
  return text;
}

std::string written(float value) {
  std::string text;
  append_number(text, value);
  return text;
}

TEST(NumberFormat, NumbersAreWrittenAsFourSignificantDigits) {
  // Exact ties go to the even digit: 12345 is 1.2345e4 and gives 1.234e+04, while 10015 gives
  // 1.002e+04. Rounding can also carry into the exponent, as 9999.5 does on its way to 1e+04.
  const std::pair<float, const char*> known[] = {
      {-0.0f, "-0"},
      {0.0f, "0"},
      {1e-5f, "1e-05"},
      {0.0001f, "0.0001"},
      {12345.0f, "1.234e+04"},
      {1e20f, "1e+20"},
      {316.8f, "316.8"},
      {79.20001f, "79.2"},
      {9999.5f, "1e+04"},
      {-712.8f, "-712.8"},
      {3.0f, "3"},
      {0.5f, "0.5"},
      {123456.0f, "1.235e+05"},
      {99995.0f, "1e+05"},
      {99985.0f, "9.998e+04"},
      {-10005.0f, "-1e+04"},
      {10015.0f, "1.002e+04"},
      {10000.5f, "1e+04"},
      {10005.5f, "1.001e+04"},
      {4.5e7f, "4.5e+07"},
      {9.999999e14f, "1e+15"},
  };
  for (const auto& [value, text] : known) EXPECT_EQ(written(value), text) << value;

  // Every kind of float, spread over all bit patterns, prints as printf prints it.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
    // The counter is 64 bits wide because a 32-bit one would wrap at 0xFFFFFFFF and the loop would
    // not end.
    uint32_t pattern = static_cast<uint32_t>(bits);
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    if (std::isnan(value)) continue;
    ASSERT_EQ(written(value), printf_text(value)) << std::hexfloat << value;
  }
  // Dense over the exponent form of large coordinates, where ties and carries happen.
  uint32_t first = std::bit_cast<uint32_t>(9999.0f);
  uint32_t last = std::bit_cast<uint32_t>(2e15f);
  // Bit patterns of positive floats ascend with their values, so this walks upward from 9999 to
  // 2e15.
  for (uint32_t pattern = first; pattern < last; pattern += 1021) {
    float value = std::bit_cast<float>(pattern);
    ASSERT_EQ(written(value), printf_text(value)) << std::hexfloat << value;
    ASSERT_EQ(written(-value), printf_text(-value)) << std::hexfloat << -value;
  }
  // Eighths are exact in a float, so real ties occur here too: 802 / 8 is 100.25, which prints as
  // 100.2.
  for (int32_t i = -20000; i <= 20000; ++i) {
    float value = static_cast<float>(i) / 8;
    ASSERT_EQ(written(value), printf_text(value)) << value;
  }
  for (float value :
       {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max()})
    EXPECT_EQ(written(value), printf_text(value));
}

}  // namespace
}  // namespace corvinal
