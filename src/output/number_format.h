#pragma once
// Page coordinates as printf's "%.4g" prints them, without printf.

#include <cstddef>
#include <string>

namespace corvinal {

/// Room put_number needs: "%.4g" of a float takes at most 10 bytes, and the digits are put
/// together in words that may reach past them.
constexpr size_t kNumberRoom = 32;

/// Writes a page coordinate as "%.4g" prints it at `at`, where kNumberRoom bytes up to
/// `limit` must be free, and returns the end of it.
char* put_number(char* at, const char* limit, float value);

/// Appends a page coordinate as "%.4g" prints it.
void append_number(std::string& out, float value);

}  // namespace corvinal
