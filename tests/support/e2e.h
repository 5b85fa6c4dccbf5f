#pragma once
// End-to-end cases: the real binary run in a fresh temporary directory.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvinal::testing {

using FileList = std::vector<std::pair<std::string, std::string>>;

/// One row of a case table.  In expected texts "{*}" matches any run of bytes within one
/// line (dates, timings); "{TMP}" in arguments and expected texts stands for the case's
/// temporary directory.  The program is started as "corvinal" with HOME set to the
/// temporary directory unless `home` names a subdirectory.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string in;                 ///< standard input
  FileList files;                 ///< created before the run, paths relative to the temp dir
  std::string out;                ///< expected standard output
  std::string err;                ///< expected standard error
  int status = 0;                 ///< expected exit status
  FileList out_files;             ///< expected contents of files after the run
  std::string stdin_from;         ///< a file of `files` to redirect standard input from
  std::string cwd;                ///< subdirectory to run in
  std::string home;               ///< subdirectory to use as HOME ("-" leaves HOME unset)
  std::string stdout_to;          ///< a path standard output goes to instead (e.g. /dev/full)
  long memory_limit_kbyte = 0;    ///< limit of the address space, as `ulimit -v` (0: none)
  std::string closed;             ///< standard descriptors closed for the run, e.g. "02"
  std::string program;            ///< the first argument, when not "corvinal"
};

/// Shows a case by its name in test listings.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

/// Runs one case and reports every difference through GoogleTest.
void run_case(const Case& c);

/// True when `text` matches `pattern` with its "{*}" wildcards.
bool matches(const std::string& pattern, const std::string& text);

/// Name of a case for the test listing: letters, digits and underscores.
std::string case_name(const Case& c);

}  // namespace corvinal::testing
