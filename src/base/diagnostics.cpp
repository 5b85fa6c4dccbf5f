/*
 * Formats printf-style messages and passes them on: warnings and traces go straight to `err`,
 * while error_exit prints nothing itself and throws the finished text for the run entry to print.
 */
#include "base/diagnostics.h"

#include <cstdarg>

namespace corvinal {

namespace {

std::string vformat(const char* format, va_list args) {
  // Measuring uses up an argument list, so the first pass runs on a copy and leaves `args` for the
  // second.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

void Diagnostics::error_exit(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  std::string text = program_name + ": " + vformat(format, args);
  va_end(args);
  throw FatalError{std::move(text)};
}

void Diagnostics::warning(const char* format, ...) const {
  std::fprintf(err, "%s: Warning: ", program_name.c_str());
  va_list args;
  va_start(args, format);
  std::vfprintf(err, format, args);
  va_end(args);
}

void Diagnostics::debug_msg(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  std::vfprintf(err, format, args);
  va_end(args);
}

}  // namespace corvinal
