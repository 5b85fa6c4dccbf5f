#include "postscript/prolog_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string_view>

#include "base/diagnostics.h"

#ifndef CORVINAL_PROLOG_DIR
#define CORVINAL_PROLOG_DIR "/usr/local/lib/ps"
#endif

namespace corvinal {

namespace {

/// Directories searched for an include file whose name does not begin with "/".
constexpr const char* prolog_path[] = {".", "~/lib", "/usr/local/lib/ps", "/usr/local/lib"};

bool same_regular_file(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

[[noreturn]] void is_the_include_file(const char* output_name, const Diagnostics& diag) {
  diag.error_exit("Output file '%s' is the include file!\n", output_name);
}

}  // namespace

std::string prolog_name(const std::string& requested) {
  return requested == "-" ? "corvinal.ps" : requested;
}

std::vector<std::string> prolog_candidates(const std::string& name) {
  if (name.starts_with("/")) return {name};
  std::vector<std::string> entries(std::begin(prolog_path), std::end(prolog_path));
  // An install elsewhere than the default prefix keeps its prolog in its own lib/ps.
  if (std::string_view(CORVINAL_PROLOG_DIR) != "/usr/local/lib/ps")
    entries.insert(entries.begin() + 3, CORVINAL_PROLOG_DIR);
  std::vector<std::string> candidates;
  for (const std::string& entry : entries) {
    if (entry.starts_with("~")) {
      const char* home = std::getenv("HOME");
      if (home == nullptr) continue;  // no home directory, no file there
      candidates.push_back(format_text("%s%s/%s", home, entry.c_str() + 1, name.c_str()));
    } else {
      candidates.push_back(format_text("%s/%s", entry.c_str(), name.c_str()));
    }
  }
  return candidates;
}

void check_output_is_not_include(const std::string& output_name, const std::string& requested,
                                 const Diagnostics& diag) {
  struct stat out_stat;
  if (stat(output_name.c_str(), &out_stat) != 0) return;
  // The search takes the first candidate that opens for reading.  The candidates are not
  // opened here: a FIFO among them would wait for a writer twice.
  for (const std::string& candidate : prolog_candidates(prolog_name(requested))) {
    struct stat include_stat;
    if (stat(candidate.c_str(), &include_stat) != 0 || access(candidate.c_str(), R_OK) != 0)
      continue;
    if (same_regular_file(include_stat, out_stat)) is_the_include_file(output_name.c_str(), diag);
    return;
  }
}

void check_include_is_not_output(FILE* include, FILE* output, const char* output_name,
                                 const Diagnostics& diag) {
  // A stream without a descriptor (a memory stream) is no file.
  int include_fd = fileno(include);
  int output_fd = output != nullptr ? fileno(output) : -1;
  if (include_fd < 0 || output_fd < 0) return;
  struct stat include_stat;
  struct stat out_stat;
  if (fstat(include_fd, &include_stat) == 0 && fstat(output_fd, &out_stat) == 0 &&
      same_regular_file(include_stat, out_stat)) {
    is_the_include_file(output_name, diag);
  }
}

}  // namespace corvinal
