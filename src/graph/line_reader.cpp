/*
 * Hands out lines as views into one fixed buffer, without copying each line. The unread bytes lie
 * between start_ and end_; next takes lines from there and calls fill when no complete piece is
 * left.
 */
#include "graph/line_reader.h"

#include <sys/stat.h>

#include <cstring>

#include "base/diagnostics.h"

namespace corvinal {

namespace {
/// Room for many lines at once, and little beside the graph's records while they fill.
constexpr size_t kBufferSize = 1 << 16;
}

LineReader::LineReader(FILE* in, std::string name, const Diagnostics& diagnostics)
    : in_(in), name_(std::move(name)), diag_(diagnostics), buffer_(new char[kBufferSize]) {}

// A pipe or terminal gives 0. For a regular file it is the whole size, however much has been read.
size_t LineReader::size_hint() const {
  struct stat status;
  if (fstat(fileno(in_), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<size_t>(status.st_size);
}

bool LineReader::fill() {
  if (at_end_) return false;
  // Moving the unread bytes to the front makes room for fread, and it is what invalidates the view
  // next returned before.
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  size_t got = std::fread(buffer_.get() + end_, 1, kBufferSize - end_, in_);
  end_ += got;
  // There was room to read into, since next calls fill only with fewer than kMaxLine bytes unread,
  // so 0 means the end or an error.
  if (got == 0) {
    if (std::ferror(in_)) diag_.error_exit("Cannot read inputfile '%s'!\n", name_.c_str());
    at_end_ = true;
    return false;
  }
  return true;
}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    size_t available = end_ - start_;
    size_t window = available < kMaxLine ? available : kMaxLine;
    const char* begin = buffer_.get() + start_;
    const void* newline = std::memchr(begin, '\n', window);
    // A piece ends at a newline, at kMaxLine bytes, or at the end of the input: a 5000-byte line
    // comes as 4095 and 905 bytes.
    if (newline != nullptr || available >= kMaxLine || (at_end_ && available > 0)) {
      size_t length = newline != nullptr
                          ? static_cast<size_t>(static_cast<const char*>(newline) - begin) + 1
                          : window;
      line = std::string_view(begin, length);
      start_ += length;
      return true;
    }
    // If fill fails with bytes left, at_end_ is set and the next round returns them as a last line
    // without a newline.
    if (!fill() && end_ == start_) return false;
  }
}

}  // namespace corvinal
