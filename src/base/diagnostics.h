#pragma once
// Messages to the standard error stream: fatal errors, warnings and traces.

#include <cstdio>
#include <string>

namespace corvinal {

/// Thrown by error_exit and usage; only the run entry catches it.  `message` is the
/// finished text to print ("corvinal: ...\n"), empty when everything is already written.
struct FatalError {
  std::string message;
};

/// Where messages go and how much tracing is wanted.  The run makes one, parse_options
/// sets its program name and debug level, and every phase that reports is handed it.
struct Diagnostics {
  std::string program_name = "corvinal";
  int debug_level = 0;
  FILE* err = stderr;

  /// True when traces of the given level are wanted; call sites test it first.
  bool tracing(int level) const { return debug_level >= level; }

  /// Ends the run: "<program>: <message>", exit status 1.
  [[noreturn]] void error_exit(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  /// "<program>: Warning: <message>"; the run goes on.
  void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  /// The message alone, no prefix.
  void debug_msg(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

/// Formats like printf into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corvinal
