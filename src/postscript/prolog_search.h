#pragma once
// Where the include file is looked for, and the check that keeps the output off it.

#include <cstdio>
#include <string>
#include <vector>

#include "base/diagnostics.h"

namespace corvinal {

/// The name searched for: "-" stands for "corvinal.ps".
std::string prolog_name(const std::string& requested);

/// The paths tried for an include file, in search order: the name itself when it begins
/// with "/", else the name in each directory of the search path.
std::vector<std::string> prolog_candidates(const std::string& name);

/// Refuses an output file that is the include file the search would find: opening the
/// output would empty it, and the copy would then read what it writes.  Called before
/// the output is opened.
void check_output_is_not_include(const std::string& output_name, const std::string& requested,
                                 const Diagnostics& diag);

/// Refuses an open include file that is the open output stream (a name the search found
/// only once the output had made it, or standard output sent to the include file).
void check_include_is_not_output(FILE* include, FILE* output, const char* output_name,
                                 const Diagnostics& diag);

}  // namespace corvinal
