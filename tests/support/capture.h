#pragma once
// Points the diagnostics sink at memory for one test and restores it afterwards.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/diagnostics.h"

namespace corvinal::testing {

class CapturedDiagnostics {
 public:
  explicit CapturedDiagnostics(int debug_level = 0)
      : saved_(diagnostics), stream_(open_memstream(&buffer_, &size_)) {
    diagnostics.err = stream_;
    diagnostics.debug_level = debug_level;
  }
  ~CapturedDiagnostics() {
    std::fclose(stream_);
    std::free(buffer_);
    diagnostics = saved_;
  }
  CapturedDiagnostics(const CapturedDiagnostics&) = delete;
  CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

  /// Everything written to the sink so far.
  std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  Diagnostics saved_;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

}  // namespace corvinal::testing
