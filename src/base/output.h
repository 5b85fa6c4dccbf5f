#pragma once
// The document's stream: made once by the run and handed to every phase that writes the
// document.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "base/options.h"

namespace corvinal {

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  /// What was written stays, as after any ending of the process.
  ~Output() { abandon(); }

  /// Standard output (streams.out), or the file that settings.output_name names; a file
  /// that is the input file is refused, since opening it would empty the input.
  void open(const Settings& settings, const Streams& streams, const Diagnostics& diag);
  /// Writes to `stream` instead, which stays the caller's (tests and the fuzzer).
  void open(FILE* stream) {
    stream_ = stream;
    owned_ = false;
  }

  FILE* stream() const { return stream_; }
  /// Writes to `stream` from here on and gives back the stream it replaces, which stays
  /// open and stays ours if it was (the tidy layout holds the header back this way).
  FILE* redirect(FILE* stream) {
    std::swap(stream, stream_);
    return stream;
  }
  /// The output file's name, "-" for a stream we were given.
  const char* name() const { return name_.c_str(); }
  void write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream_); }

  /// Ends the document: a write that failed at any time, or a failed close, is fatal.
  void close(const Diagnostics& diag);
  /// Closes a file we opened, flushes a stream we were given; for the fatal path.
  void abandon();

 private:
  FILE* stream_ = nullptr;
  /// True when the stream was opened here and so is ours to close.
  bool owned_ = false;
  /// The name for the write error message.
  std::string name_ = "-";
};

}  // namespace corvinal
