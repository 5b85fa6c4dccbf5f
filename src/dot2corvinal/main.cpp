// dot2corvinal [file.gv]: writes the first graph of a DOT file as a corvinal input.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dot2corvinal/convert.h"

namespace {

bool read_all(std::FILE* in, std::string& text) {
  char buffer[1 << 16];
  // fread returns 0 both at the end and on an error; ferror tells them apart afterwards. After an
  // error `text` keeps what was read before it.
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  return !std::ferror(in);
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "dot2corvinal: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A lone "-" passes and means standard input; any other argument that starts with '-' gets the
  // usage line.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0'))
    return fail("usage: dot2corvinal [file.gv]");
  const bool from_stdin = argc < 2 || std::strcmp(argv[1], "-") == 0;
  std::FILE* in = from_stdin ? stdin : std::fopen(argv[1], "rb");
  if (in == nullptr)
    return fail(std::string("cannot open ") + argv[1] + ": " + std::strerror(errno));
  std::string dot;
  bool read = read_all(in, dot);
  if (!from_stdin) std::fclose(in);
  if (!read) return fail(std::string("cannot read ") + (from_stdin ? "standard input" : argv[1]));

  dot2corvinal::Conversion result = dot2corvinal::convert(dot);
  std::fputs(result.messages.c_str(), stderr);
  // When the conversion failed the output is empty and this writes nothing. The flush brings out
  // errors that buffering would hide, such as a full disk.
  if (std::fwrite(result.output.data(), 1, result.output.size(), stdout) != result.output.size() ||
      std::fflush(stdout) != 0)
    return fail("cannot write the output");
  return result.status;
}
