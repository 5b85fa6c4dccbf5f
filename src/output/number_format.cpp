#include "output/number_format.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace corvinal {

namespace {

/// Rounds a value from 0 to below 2^52 to an integer, ties to even, in the default
/// rounding mode: adding 2^52 leaves no bits below the units.
double round_to_even(double value) {
  constexpr double kUnitsOnly = 4503599627370496.0;  // 2^52
  return (value + kUnitsOnly) - kUnitsOnly;
}

/// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

/// Writes the four significant digits of `four` (1000 to 9999) with the decimal point
/// after the first `whole_digits` (1 to 4), trailing zeros after the point dropped and the
/// point with them; returns the end of what was written, and may write up to 8 bytes.
/// Digits and point are put together in one word and the length decides what stays,
/// which spares the branches that random digits mispredict.
char* put_digits(char* at, uint32_t four, uint32_t whole_digits) {
  uint32_t high = four / 100;
  uint32_t low = four % 100;
  uint32_t digits = 0;  // the four digits, first digit in the lowest byte
  std::memcpy(&digits, kDigitPairs.data() + 2 * high, 2);
  uint16_t low_pair = 0;
  std::memcpy(&low_pair, kDigitPairs.data() + 2 * low, 2);
  digits |= static_cast<uint32_t>(low_pair) << 16;
  uint32_t shift = 8 * whole_digits;
  uint64_t whole = digits & ((uint64_t{1} << shift) - 1);
  uint64_t rest = static_cast<uint64_t>(digits) >> shift << (shift + 8);
  uint64_t word = whole | uint64_t{'.'} << shift | rest;
  std::memcpy(at, &word, sizeof word);
  // The first digit is never 0, so at most three zeros end the digits.
  uint32_t zeros = low != 0 ? (low % 10 == 0 ? 1 : 0) : (high % 10 == 0 ? 3 : 2);
  uint32_t fraction = 4 - whole_digits;
  uint32_t kept = fraction - std::min(zeros, fraction);
  return at + whole_digits + (kept > 0 ? 1 + kept : 0);
}

/// Writes a value of magnitude 1 to under 10000 whose four significant digits do not
/// round up to 10000 and returns the end of it; null, with nothing written, for any other
/// value.  The float times a power of ten up to 1000 is exact in double, so rounding it
/// to an integer (ties to even) gives the digits "%.4g" prints.
char* put_plain_number(char* at, float value) {
  double magnitude = std::fabs(double(value));
  if (!(magnitude >= 1 && magnitude < 10000)) return nullptr;
  int whole_digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : magnitude < 1000 ? 3 : 4;
  static constexpr double kScale[] = {0, 1000, 100, 10, 1};
  double scaled = round_to_even(magnitude * kScale[whole_digits]);
  if (scaled >= 10000) return nullptr;
  if (value < 0) *at++ = '-';
  return put_digits(at, static_cast<uint32_t>(scaled), static_cast<uint32_t>(whole_digits));
}

template <uint32_t kUnit>
void split_by(uint32_t whole, uint64_t& four, uint64_t& rest) {
  four = whole / kUnit;
  rest = whole % kUnit;
}

/// Writes a value of magnitude 10^4 to under 10^15 in the exponent form "%.4g" gives it,
/// "d.ddde+XX" without trailing zeros, and returns the end of it; null, with nothing
/// written, for any other value.  The integer part and the fraction of a float are exact
/// in double, and so is what is left below the four digits: a float with a fraction is
/// below 2^23, and what is left then has no more bits than the float.  So the rounding,
/// ties to even, is exact.
char* put_exponent_number(char* at, float value) {
  double magnitude = std::fabs(double(value));
  if (!(magnitude >= 1e4 && magnitude < 1e15)) return nullptr;
  auto whole = static_cast<uint64_t>(magnitude);
  double fraction = magnitude - static_cast<double>(whole);
  // unit = 10^(exponent - 3), the value of the last of the four digits.
  int exponent = 4;
  uint64_t unit = 10;
  while (whole >= unit * 10000) {
    unit *= 10;
    ++exponent;
  }
  uint64_t four = 0;
  uint64_t rest = 0;
  // Division by a constant is a multiplication; the usual coordinates take those cases.
  auto narrow = static_cast<uint32_t>(whole);
  switch (whole <= UINT32_MAX ? exponent : 0) {
    case 4:
      split_by<10>(narrow, four, rest);
      break;
    case 5:
      split_by<100>(narrow, four, rest);
      break;
    case 6:
      split_by<1000>(narrow, four, rest);
      break;
    case 7:
      split_by<10000>(narrow, four, rest);
      break;
    case 8:
      split_by<100000>(narrow, four, rest);
      break;
    case 9:
      split_by<1000000>(narrow, four, rest);
      break;
    default:
      four = whole / unit;
      rest = whole % unit;
  }
  double twice_rest = 2 * (static_cast<double>(rest) + fraction);
  double unit_value = static_cast<double>(unit);
  if (twice_rest > unit_value || (twice_rest == unit_value && four % 2 == 1)) ++four;
  if (four == 10000) {
    four = 1000;
    ++exponent;
  }
  if (value < 0) *at++ = '-';
  at = put_digits(at, static_cast<uint32_t>(four), 1);
  *at++ = 'e';
  *at++ = '+';
  *at++ = static_cast<char>('0' + exponent / 10);
  *at++ = static_cast<char>('0' + exponent % 10);
  return at;
}

}  // namespace

char* put_number(char* at, const char* limit, float value) {
  // The digits are put together a word at a time, so the room must be there in full.
  assert(limit - at >= static_cast<ptrdiff_t>(kNumberRoom));
  (void)limit;
  char* end = put_plain_number(at, value);
  if (end == nullptr) end = put_exponent_number(at, value);
  if (end == nullptr) {
    // The rare values neither form takes (infinities, NaNs, the largest and smallest
    // magnitudes) go through the C library's formatting, which the program links anyway:
    // std::to_chars would bring tables and code of its own that take resident pages.
    int length = std::snprintf(at, kNumberRoom, "%.4g", double(value));
    end = at + length;
  }
  return end;
}

void append_number(std::string& out, float value) {
  char digits[kNumberRoom];
  out.append(digits, put_number(digits, digits + kNumberRoom, value));
}

}  // namespace corvinal
