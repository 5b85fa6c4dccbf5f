#pragma once
// One fuzzer input through the whole program, in process.
//
// The first bytes choose the options (from a safe set: never -o, never an input operand,
// -i only names the one prolog file written by prepare_fuzz_run), the rest is the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvinal::fuzz {

/// Writes the fixed prolog as lib/corvinal.ps of a fresh temporary directory and makes
/// that directory HOME, so that the include search finds it (unless the working directory
/// holds a corvinal.ps of its own); points the diagnostics at a sink.  Call once per process; later calls do nothing.
void prepare_fuzz_run();

/// The arguments that the option bytes of `data` select; `consumed` is set to the number
/// of bytes they took.
std::vector<std::string> fuzz_arguments(const uint8_t* data, size_t size, size_t& consumed);

/// What one run left behind.
struct RunResult {
  int status = 0;
  std::string output;
};

/// Runs the program on one input.  Aborts (so that the fuzzer reports it) when the exit
/// status is neither 0 nor 1, or when a second run of the same input writes a different
/// output or ends with a different status.
RunResult run_fuzz_input(const uint8_t* data, size_t size);

}  // namespace corvinal::fuzz
