#pragma once
// One layout job from the command line to the closed output.

#include "base/memory.h"
#include "base/options.h"

namespace corvinal {

/// Runs the phases in order and returns the exit status: 0 after a completed run, 1 after
/// a fatal error or the usage text.
int run(int argc, char** argv, const Streams& streams);

/// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file
/// the run opens takes its place.
void open_closed_standard_descriptors();

/// The memory and processor-time lines of -v.
void print_statistics(const Memory& memory, const Diagnostics& diag);

}  // namespace corvinal
