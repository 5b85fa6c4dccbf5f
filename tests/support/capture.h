#pragma once
// A Diagnostics whose messages go to memory, for one test.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/diagnostics.h"

namespace corvinal::testing {

class CapturedDiagnostics {
 public:
  explicit CapturedDiagnostics(int debug_level = 0) : stream_(open_memstream(&buffer_, &size_)) {
    diagnostics.err = stream_;
    diagnostics.debug_level = debug_level;
  }
  ~CapturedDiagnostics() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  CapturedDiagnostics(const CapturedDiagnostics&) = delete;
  CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

  /// Everything written to the sink so far.
  std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

  /// What the code under test is handed; its messages collect in text().
  Diagnostics diagnostics;

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

}  // namespace corvinal::testing
