#pragma once
// One layout job from the command line to the closed output.

#include "base/memory.h"
#include "base/options.h"

namespace corvinal {

/// Runs the phases in order and returns the exit status: 0 after a completed run, 1 after
/// a fatal error or the usage text.
int run(int argc, char** argv, const Streams& streams);

/// The memory and processor-time lines of -v.
void print_statistics(const Memory& memory);

}  // namespace corvinal
