// The floor for the benchmark: the least work any tool that rewrites the input must do.
// Reads a file line by line through a large buffer, finds each line's last word, and
// writes the line back with two numbers (as "%.4g" would print them) before that word.
// No graph, no layout.
//
//   bench_floor <input file> <output file>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr size_t kBuffer = 1 << 20;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class Writer {
 public:
  explicit Writer(FILE* file) : file_(file), buffer_(new char[kBuffer]) {}
  ~Writer() { flush(); }
  void bytes(const char* data, size_t size) {
    if (used_ + size > kBuffer) flush();
    if (size > kBuffer) {
      std::fwrite(data, 1, size, file_);
      return;
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }
  void number(float value) {
    char digits[32];
    auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                std::chars_format::general, 4);
    *result.ptr++ = ' ';
    bytes(digits, static_cast<size_t>(result.ptr - digits));
  }
  void flush() {
    if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, file_);
    used_ = 0;
  }

 private:
  FILE* file_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

/// Writes one line (without its newline) with the two numbers before its last word.
void rewrite(Writer& out, std::string_view line, long number) {
  size_t end = line.size();
  while (end > 0 && is_space(line[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !is_space(line[start - 1])) --start;
  out.bytes(line.data(), start);
  out.number(static_cast<float>(number % 1000) * 0.75f + 12.5f);
  out.number(static_cast<float>(line.size()) * 1.25f - 3.0f);
  out.bytes(line.data() + start, end - start);
  out.bytes("\n", 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input file> <output file>\n", argv[0]);
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out_file = std::fopen(argv[2], "wb");
  if (in == nullptr || out_file == nullptr) {
    std::fprintf(stderr, "%s: cannot open the files\n", argv[0]);
    return 2;
  }
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  long lines = 0;
  {
    Writer out(out_file);
    size_t kept = 0;
    for (;;) {
      size_t got = std::fread(buffer.get() + kept, 1, kBuffer - kept, in);
      size_t filled = kept + got;
      size_t at = 0;
      for (;;) {
        const void* newline = std::memchr(buffer.get() + at, '\n', filled - at);
        if (newline == nullptr) break;
        size_t end = static_cast<size_t>(static_cast<const char*>(newline) - buffer.get());
        rewrite(out, std::string_view(buffer.get() + at, end - at), ++lines);
        at = end + 1;
      }
      kept = filled - at;
      if (got == 0 || kept == kBuffer) {
        // End of input, or a line longer than the buffer: hand over what is there.
        if (kept > 0) rewrite(out, std::string_view(buffer.get() + at, kept), ++lines);
        kept = 0;
        if (got == 0) break;
        continue;
      }
      std::memmove(buffer.get(), buffer.get() + at, kept);
    }
  }
  std::fclose(in);
  return std::fclose(out_file) == 0 ? 0 : 1;
}
