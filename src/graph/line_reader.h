#pragma once
// Reads an input stream as lines of at most 4095 bytes.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/diagnostics.h"

namespace corvinal {

class LineReader {
 public:
  static constexpr size_t kMaxLine = 4095;

  /// `name` is the input's name for the read-error message, which goes to `diagnostics`.
  LineReader(FILE* in, std::string name, const Diagnostics& diagnostics);

  /// The next line with its newline, or the next piece of kMaxLine bytes of a longer
  /// line; false at the end of the input.  The text stays valid until the next call.
  /// A read error ends the run.
  bool next(std::string_view& line);

  const std::string& name() const { return name_; }

  /// Bytes the input holds when it is a file whose size is known, else 0: a hint for the
  /// room that reading it will need.
  size_t size_hint() const;

 private:
  bool fill();

  FILE* in_;
  std::string name_;
  const Diagnostics& diag_;
  std::unique_ptr<char[]> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace corvinal
