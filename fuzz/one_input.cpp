#include "fuzz/one_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/options.h"
#include "driver/run.h"

namespace corvinal::fuzz {

namespace {

/// Output beyond this is counted but not kept; enough for any input the fuzzer makes.
constexpr size_t kOutputCap = size_t{64} << 20;

const char kProlog[] =
    "%!PS-Adobe-3.0\n"
    "/node { moveto show } def\n"
    "/edge { moveto lineto stroke } def\n";

std::string prolog_dir;
FILE* sink = nullptr;

/// A memory stream that records whether the program closed it.
struct MemoryStream {
  std::string text;
  bool closed = false;
};

ssize_t memory_write(void* cookie, const char* data, size_t size) {
  auto* stream = static_cast<MemoryStream*>(cookie);
  if (stream->text.size() < kOutputCap)
    stream->text.append(data, std::min(size, kOutputCap - stream->text.size()));
  return static_cast<ssize_t>(size);
}

int memory_close(void* cookie) {
  static_cast<MemoryStream*>(cookie)->closed = true;
  return 0;
}

ssize_t discard_write(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

FILE* open_memory_stream(MemoryStream& stream) {
  cookie_io_functions_t functions{};
  functions.write = memory_write;
  functions.close = memory_close;
  return fopencookie(&stream, "w", functions);
}

/// Files a run may be asked to read or write, all inside the fuzz directory.
std::string input_path() { return prolog_dir + "/input.ps"; }
std::string output_path() { return prolog_dir + "/out.ps"; }
std::string include_path() { return prolog_dir + "/lib/corvinal.ps"; }

void remove_prolog_dir() {
  std::remove(include_path().c_str());
  std::remove(input_path().c_str());
  std::remove(output_path().c_str());
  std::remove((prolog_dir + "/input.cv").c_str());
  std::remove((prolog_dir + "/missing.cv").c_str());
  rmdir((prolog_dir + "/lib").c_str());
  rmdir(prolog_dir.c_str());
}

/// Reads option bytes one at a time; missing bytes read as 0.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  /// A short text from the data (length byte, then the bytes; a NUL ends it).
  std::string text(size_t max_length) {
    size_t length = next() % (max_length + 1);
    std::string value;
    for (size_t i = 0; i < length && at_ < size_; ++i) value += static_cast<char>(data_[at_++]);
    return std::string(value.c_str());
  }
  size_t used() const { return at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const char* const kDebug[] = {nullptr, "-d1", "-d2", "-d3", "-d4", "-d5", "-d6", "-d9"};
const char* const kRotation[] = {nullptr, "-r1", "-r2",  "-r3",
                                 "-r-1",  "-r5", "-r-3", "-r-99999999999"};
const char* const kMargin[] = {nullptr, "-m0", "-m49", "-m25", "-m50", "-m-1", "-m5", "-m1"};
const char* const kGroup[] = {nullptr, "-g.", "-g:", "-g46", "-g255", "-g0", "-gxy", "-g@"};
const char* const kBox[] = {"a4",       "letterl",   "0,0,612,792",   "300,400,10,20",
                            "a13",      "foo",       "612",           "",
                            ",,,",      "1,1,1,1",   "0,0,-5,5",      "A5L",
                            "50,50,a4", "1,2,3,4,5", "10 20\t30,,40", "a0l"};

void write_file(const std::string& path, std::string_view text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

std::string read_and_remove(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < kOutputCap)
      text.append(buffer, got);
    std::fclose(file);
  }
  std::remove(path.c_str());
  return text;
}

/// The output without its "%%CreationDate:" lines, whose time may change between two runs.
std::string_view without_date(std::string_view output, std::string& rest) {
  // Every "%%CreationDate: " line goes: the input's own header may hold one too, ahead of
  // the one the run writes.
  rest.clear();
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    end = end == std::string_view::npos ? output.size() : end + 1;
    std::string_view line = output.substr(start, end - start);
    if (!line.starts_with("%%CreationDate: ")) rest += line;
    start = end;
  }
  return rest;
}

}  // namespace

void prepare_fuzz_run() {
  if (sink != nullptr) return;
  char dir[] = "/tmp/corvinal_fuzz_XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  prolog_dir = dir;
  if (mkdir((prolog_dir + "/lib").c_str(), 0755) != 0) std::abort();
  FILE* prolog = std::fopen((prolog_dir + "/lib/corvinal.ps").c_str(), "w");
  if (prolog == nullptr) std::abort();
  std::fputs(kProlog, prolog);
  std::fclose(prolog);
  setenv("HOME", dir, 1);
  std::atexit(remove_prolog_dir);

  cookie_io_functions_t functions{};
  functions.write = discard_write;
  sink = fopencookie(nullptr, "w", functions);
  if (sink == nullptr) std::abort();
}

FuzzArguments fuzz_arguments(const uint8_t* data, size_t size, size_t& consumed) {
  ByteSource bytes(data, size);
  FuzzArguments result;
  std::vector<std::string>& args = result.args;
  args.emplace_back("corvinal");
  auto add = [&args](const char* option) {
    if (option != nullptr) args.emplace_back(option);
  };

  const uint8_t flags = bytes.next();
  const char* const kFlags[] = {"-p", "-z", "-y", "-a", "-c", "-f", "-u", "-v"};
  for (int bit = 0; bit < 8; ++bit)
    if (flags & (1 << bit)) add(kFlags[bit]);
  // Operands go here, among the options, unless "--" puts them last.
  const size_t operand_place = args.size();

  const uint8_t choice = bytes.next();
  switch (choice & 3) {
    case 1:
      args.push_back("-i" + include_path());
      break;
    case 2:
      add("-i-");
      break;
    case 3:
      add("-i");
      add("corvinal.ps");
      break;
    default:
      break;
  }
  add(kDebug[(choice >> 2) & 7]);
  add(kRotation[(choice >> 5) & 7]);

  const uint8_t layout = bytes.next();
  add(kMargin[layout & 7]);
  add(kGroup[(layout >> 3) & 7]);
  if (layout & 0x40) add("-s");
  // The output file, operands and an unknown option, from one more byte.
  const uint8_t extras = layout & 0x80 ? bytes.next() : 0;
  const uint8_t unknown = extras & 0x80 ? bytes.next() : 0;

  const uint8_t words = bytes.next();
  switch (words & 3) {
    case 1:
      args.push_back("-b" + std::string(kBox[(words >> 4) & 15]));
      break;
    case 2:
      args.push_back("-b");
      args.push_back(bytes.text(24));
      break;
    default:
      break;
  }
  if (words & 4) args.push_back("-n" + bytes.text(6));
  if (words & 8) args.push_back("-e" + bytes.text(6));

  // Operands: none (standard input), the input written to a file, "-", a missing file.
  std::vector<std::string> operands;
  switch ((extras >> 3) & 3) {
    case 1:
      operands.push_back(input_path());
      result.input_file = true;
      break;
    case 2:
      operands.emplace_back("-");
      break;
    case 3:
      operands.push_back(prolog_dir + "/missing.ps");
      break;
    default:
      break;
  }
  if (extras & 0x20) operands.emplace_back("extra");
  const bool named_input = (extras >> 3 & 3) == 1 || (extras >> 3 & 3) == 3;
  switch (extras & 7) {
    case 1:
      args.push_back("-o" + output_path());
      result.output_file = output_path();
      break;
    case 2:
      // The name derived from standard input would be "-" in the working directory.
      if (named_input) {
        add("-o-");
        result.output_file = derived_output_name(operands.front());
      }
      break;
    case 3:
      // The include file, when -i names it: refused before it is opened.  (Without -i
      // the run would overwrite the prolog that later inputs read.)
      if ((choice & 3) == 1) args.push_back("-o" + include_path());
      break;
    case 4:
      // The input file: refused when it is the input, else written like any output.
      args.push_back("-o" + input_path());
      if (!result.input_file) result.output_file = input_path();
      break;
    case 6:
      add("-o/dev/full");
      break;
    case 7:
      args.push_back("-o" + prolog_dir + "/no/such/dir/out.ps");
      break;
    default:
      break;
  }
  if (extras & 0x80) {
    // Any byte but NUL, which cannot stand in an argument; most of them are no option,
    // 't' is the tidy layout.  Not 'o': it would take the next argument (say "--") as an
    // output file in the working directory.
    const char letter = unknown == 0 || unknown == 'o' ? 'x' : static_cast<char>(unknown);
    args.push_back(std::string("-") + letter);
  }
  if (extras & 0x40) {
    add("--");
    args.insert(args.end(), operands.begin(), operands.end());
  } else {
    args.insert(args.begin() + static_cast<long>(operand_place), operands.begin(), operands.end());
  }
  // An -o without its name, as the last argument.
  if ((extras & 7) == 5) add("-o");

  consumed = bytes.used();
  return result;
}

RunResult run_fuzz_input(const uint8_t* data, size_t size) {
  prepare_fuzz_run();
  size_t consumed = 0;
  FuzzArguments chosen = fuzz_arguments(data, size, consumed);
  std::vector<std::string>& args = chosen.args;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // fmemopen refuses an empty buffer; an empty input reads from one byte it never reaches.
  static char empty_input = 0;
  const size_t input_size = size - consumed;
  char* input_data = input_size > 0 ? reinterpret_cast<char*>(const_cast<uint8_t*>(data + consumed))
                                    : &empty_input;

  RunResult first;
  for (int round = 0; round < 2; ++round) {
    // An output file starts absent: an earlier input may have left one by that name, and
    // an option value may have swallowed the -o that would write it.
    if (!chosen.output_file.empty()) std::remove(chosen.output_file.c_str());
    if (chosen.input_file) write_file(input_path(), std::string_view(input_data, input_size));
    FILE* in = fmemopen(input_data, input_size > 0 ? input_size : 1, "r");
    if (in == nullptr) std::abort();
    if (input_size == 0) std::fgetc(in);
    MemoryStream output;
    FILE* out = open_memory_stream(output);
    if (out == nullptr) std::abort();

    std::vector<char*> run_argv = argv;
    const int status = run(static_cast<int>(args.size()), run_argv.data(), Streams{in, out, sink});
    std::fclose(in);
    if (!output.closed) std::fclose(out);
    // What went to an output file counts as the output, and the next run starts without it.
    if (!chosen.output_file.empty()) {
      output.text += read_and_remove(chosen.output_file);
    }

    if (status != 0 && status != 1) {
      std::fprintf(stderr, "exit status %d\n", status);
      std::abort();
    }
    if (round == 0) {
      first.status = status;
      first.output = std::move(output.text);
      continue;
    }
    std::string first_rest, second_rest;
    if (status != first.status ||
        without_date(output.text, second_rest) != without_date(first.output, first_rest)) {
      std::fprintf(stderr, "a second run of the same input gave a different result\n");
      std::abort();
    }
  }
  return first;
}

}  // namespace corvinal::fuzz
