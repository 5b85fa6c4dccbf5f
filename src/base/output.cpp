/*
 * Opens and ends the stream a document is written to. open() takes either the stream it was given
 * or the named file, and a run then ends in one of two ways: close() makes a failed write fatal,
 * while abandon() ends the stream without reporting anything. Both leave the stream null, so the
 * abandon() in the destructor does nothing after either.
 */
#include "base/output.h"

#include <sys/stat.h>

#include "base/diagnostics.h"
#include "postscript/prolog_search.h"

namespace corvinal {

namespace {

/// Refuses an output file that is the input file: opening it would empty the input.
void check_output_is_not_input(const std::string& output_name, const std::string& input_name,
                               FILE* standard_input, const Diagnostics& diag) {
  struct stat out_stat;
  // A name that does not exist yet, or one such as /dev/null, holds nothing that opening could
  // empty.
  if (stat(output_name.c_str(), &out_stat) != 0 || !S_ISREG(out_stat.st_mode)) return;
  struct stat in_stat;
  bool have_input = input_name == "-" ? (standard_input != nullptr &&
                                         fstat(fileno(standard_input), &in_stat) == 0)
                                      : stat(input_name.c_str(), &in_stat) == 0;
  // Device and inode identify the file itself, so "a", "./a" and a link to it all match.
  if (have_input && in_stat.st_dev == out_stat.st_dev && in_stat.st_ino == out_stat.st_ino)
    diag.error_exit("Output file '%s' is the input file!\n", output_name.c_str());
}

}  // namespace

void Output::open(const Settings& settings, const Streams& streams, const Diagnostics& diag) {
  if (!settings.output_name) {
    open(streams.out);
    return;
  }
  const std::string& name = *settings.output_name;
  check_output_is_not_input(name, settings.input_name, streams.in, diag);
  if (settings.include_file) check_output_is_not_include(name, *settings.include_file, diag);
  stream_ = std::fopen(name.c_str(), "w");
  if (stream_ == nullptr) diag.error_exit("Unable to open output file %s\n", name.c_str());
  owned_ = true;
  name_ = name;
}

void Output::close(const Diagnostics& diag) {
  // The error flag is sticky, so it also covers what earlier phases wrote.
  bool failed = std::ferror(stream_) != 0;
  // fclose() writes out what is still buffered, so a full disk may first show here.
  failed |= std::fclose(stream_) != 0;
  stream_ = nullptr;
  if (failed) diag.error_exit("Write error on output file %s\n", name_.c_str());
}

void Output::abandon() {
  if (stream_ == nullptr) return;
  if (owned_)
    std::fclose(stream_);
  else
    std::fflush(stream_);
  stream_ = nullptr;
}

}  // namespace corvinal
