#include "postscript/header.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostics.h"
#include "graph/line_reader.h"
#include "graph/reader.h"

#ifndef CORVINAL_PROLOG_DIR
#define CORVINAL_PROLOG_DIR "/usr/local/lib/ps"
#endif

namespace corvinal {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
/// A file we opened ourselves, closed on every way out, a fatal error included.
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

/// Directories searched for an include file whose name does not begin with "/".
constexpr const char* prolog_path[] = {".", "~/lib", "/usr/local/lib/ps", "/usr/local/lib"};

/// What the header copy found out about the input.
struct HeaderState {
  /// PostScript mode, from -p or what the input and the include file look like.
  bool postscript = false;
  /// The text after "%%BoundingBox:" of the last such header line, newline included.
  std::optional<std::string> box_line;
  int32_t line_count = 0;
  /// The pending line begins the input's own prolog.
  bool in_prolog = false;
};

/// The opened include file.  Its first bytes were read to peek at them; they are
/// written ahead of the rest.
struct PrologFile {
  OwnedFile file;
  std::string path;
  char peeked[2] = {};
  size_t peeked_count = 0;
};

/// Passes the input's leading comment lines through and returns the first unhandled line,
/// copied to the string pool so that it stays valid for the whole run.
std::string_view copy_header(Graph& graph, LineReader& input, Output& output,
                             HeaderState& state) {
  std::string_view line;
  if (input.next(line)) {
    state.line_count = 1;
    if (line.starts_with("%!PS") || line.starts_with("%%BeginProlog")) state.postscript = true;
    if (line.starts_with("%%BeginProlog")) state.in_prolog = true;
  } else {
    line = "";
  }
  if (tracing(4)) debug_msg("copy_header: postscript = %d\n", state.postscript ? 1 : 0);

  if (state.postscript && !state.in_prolog) {
    while (line.starts_with("%")) {
      if (line.starts_with("%%BeginProlog")) {
        state.in_prolog = true;
        break;
      }
      if (line.starts_with("%%BoundingBox:")) {
        state.box_line = std::string(line.substr(14));
      } else if (line.starts_with("%%EndComments")) {
        line = "";
        break;
      } else {
        output.write(line);
      }
      if (input.next(line))
        ++state.line_count;
      else
        line = "";
    }
  }
  if (tracing(4))
    debug_msg("Header copied from infile to outfile: %d lines\n", state.line_count - 1);
  return std::string_view(graph.memory.xstrdup(line), line.size());
}

/// The candidate paths for an include file name, in search order.
std::vector<std::string> prolog_candidates(const std::string& name) {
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

/// Reads the include file's first bytes: "%!" or "%%" switches PostScript mode on.
void peek_prolog(PrologFile& prolog, HeaderState& state) {
  FILE* file = prolog.file.get();
  int first = std::getc(file);
  if (first != EOF) {
    prolog.peeked[prolog.peeked_count++] = static_cast<char>(first);
    if (first == '%') {
      int second = std::getc(file);
      if (second != EOF) {
        prolog.peeked[prolog.peeked_count++] = static_cast<char>(second);
        if (second == '!' || second == '%') {
          state.postscript = true;
          if (tracing(4)) debug_msg("open_prolog: postscript = True\n");
        }
      }
    }
  }
  if (std::ferror(file)) error_exit("Cannot read prolog file '%s'!\n", prolog.path.c_str());
}

/// Finds and opens the include file; "-" stands for "corvinal.ps".
PrologFile open_prolog(const std::string& requested, HeaderState& state) {
  const std::string name = requested == "-" ? "corvinal.ps" : requested;
  if (tracing(2)) debug_msg("open_prolog: search for '%s'...\n", name.c_str());
  PrologFile prolog;
  if (name.starts_with("/")) {
    prolog.path = name;
    prolog.file.reset(std::fopen(name.c_str(), "r"));
  } else {
    for (const std::string& candidate : prolog_candidates(name)) {
      prolog.file.reset(std::fopen(candidate.c_str(), "r"));
      if (tracing(3)) debug_msg("open_prolog: trying '%s'\n", candidate.c_str());
      if (prolog.file) {
        prolog.path = candidate;
        break;
      }
    }
  }
  if (!prolog.file) error_exit("Prolog file '%s' not found!\n", name.c_str());
  if (tracing(1)) debug_msg("Copying prologue file '%s' to output.\n", prolog.path.c_str());
  peek_prolog(prolog, state);
  return prolog;
}

/// Copies the include file byte for byte, closes it, and ends it with a newline.
void copy_prolog(PrologFile& prolog, Output& output) {
  FILE* file = prolog.file.get();
  output.write(std::string_view(prolog.peeked, prolog.peeked_count));
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    output.write(std::string_view(buffer, got));
  if (std::ferror(file)) error_exit("Cannot read prolog file '%s'!\n", prolog.path.c_str());
  prolog.file.reset();
  output.write("\n");
}

}  // namespace

InputResult read_input(const Settings& settings, Graph& graph, BoundingBox& box,
                       const Streams& streams, Output& output) {
  OwnedFile opened;
  FILE* in = streams.in;
  if (settings.input_name != "-") {
    if (tracing(2)) debug_msg("opening inputfile '%s'\n", settings.input_name.c_str());
    opened.reset(std::fopen(settings.input_name.c_str(), "r"));
    if (!opened) error_exit("Cannot open inputfile '%s'!\n", settings.input_name.c_str());
    in = opened.get();
  }
  // One reader for the header and the body: it reads ahead.
  LineReader input(in, settings.input_name);
  HeaderState state;
  state.postscript = settings.postscript;
  std::optional<std::string_view> pending = copy_header(graph, input, output, state);

  // Opened before the box is settled: the include file can switch PostScript mode on.
  std::optional<PrologFile> prolog;
  if (settings.include_file) prolog = open_prolog(*settings.include_file, state);
  if (settings.box_spec || state.postscript) parse_box(settings, state.box_line, box);
  if (state.postscript) write_epsf_header(settings, state.line_count, box, output);
  if (state.in_prolog) {
    copy_resident_prolog(input, pending, state.line_count, output);
    pending.reset();
  }
  if (prolog) copy_prolog(*prolog, output);
  if (state.in_prolog && settings.include_file)
    warning(" N.B. Requested include done behind resident prolog.\n");
  read_data(settings, state.postscript, graph, input, pending, state.line_count, output);
  return InputResult{.postscript = state.postscript};
}

}  // namespace corvinal
