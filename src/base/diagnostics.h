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

/// The one process-wide object: where messages go and how much tracing is wanted.
struct Diagnostics {
  std::string program_name = "corvinal";
  int debug_level = 0;
  FILE* err = stderr;
};

extern Diagnostics diagnostics;

/// True when traces of the given level are wanted; call sites test it first.
inline bool tracing(int level) { return diagnostics.debug_level >= level; }

/// Ends the run: "<program>: <message>", exit status 1.
[[noreturn]] void error_exit(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// "<program>: Warning: <message>"; the run goes on.
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The message alone, no prefix.
void debug_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Formats like printf into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corvinal
