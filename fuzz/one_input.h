#pragma once
// One fuzzer input through the whole program, in process.
//
// The first bytes choose the options, the rest is the input.  Every file a run may name
// lies in the fuzz directory: -i names the one prolog file written by prepare_fuzz_run,
// an input operand names the input written to a file there (or a file that is missing),
// and -o names a file there, the prolog, the input, /dev/full or a missing directory.
// An unknown option may be added as well.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvinal::fuzz {

/// Writes the fixed prolog as lib/corvinal.ps of a fresh temporary directory and makes
/// that directory HOME, so that the include search finds it (unless the working directory
/// holds a corvinal.ps of its own); makes the sink that the runs' diagnostics go to.
/// Call once per process; later calls do nothing.
void prepare_fuzz_run();

/// What the option bytes of an input select.
struct FuzzArguments {
  std::vector<std::string> args;
  /// The input goes to a file, which an operand names.
  bool input_file = false;
  /// A file that the run writes its output to and that is read back (empty: none).
  std::string output_file;
};

/// The arguments that the option bytes of `data` select; `consumed` is set to the number
/// of bytes they took.
FuzzArguments fuzz_arguments(const uint8_t* data, size_t size, size_t& consumed);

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
