#include "postscript/header.h"

#include <cerrno>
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
#include "postscript/prolog_search.h"

namespace corvinal {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
/// A file we opened ourselves, closed on every way out, a fatal error included.
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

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

/// True for the value "(atend)", blanks and the line end around it.
bool is_deferred(std::string_view value) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = value.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return false;
  size_t last = value.find_last_not_of(kBlanks);
  return value.substr(first, last - first + 1) == "(atend)";
}

/// Passes the input's leading comment lines through and returns the first unhandled line,
/// copied to the string pool so that it stays valid for the whole run.
std::string_view copy_header(Graph& graph, LineReader& input, Output& output, HeaderState& state,
                             const Diagnostics& diag) {
  std::string_view line;
  if (input.next(line)) {
    state.line_count = 1;
    if (line.starts_with("%!PS") || line.starts_with("%%BeginProlog")) state.postscript = true;
    if (line.starts_with("%%BeginProlog")) state.in_prolog = true;
  } else {
    line = "";
  }
  if (diag.tracing(4)) diag.debug_msg("copy_header: postscript = %d\n", state.postscript ? 1 : 0);

  if (state.postscript && !state.in_prolog) {
    while (line.starts_with("%")) {
      if (line.starts_with("%%BeginProlog")) {
        state.in_prolog = true;
        break;
      }
      if (line.starts_with("%%BoundingBox:")) {
        // "(atend)" defers the box to the trailer: the header gives none.
        if (is_deferred(line.substr(14))) state.box_line.reset();
        else state.box_line = std::string(line.substr(14));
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
  if (diag.tracing(4))
    diag.debug_msg("Header copied from infile to outfile: %d lines\n", state.line_count - 1);
  return std::string_view(graph.memory.xstrdup(line), line.size());
}

/// Reads the include file's first bytes: "%!" or "%%" switches PostScript mode on.
void peek_prolog(PrologFile& prolog, HeaderState& state, const Diagnostics& diag) {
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
          if (diag.tracing(4)) diag.debug_msg("open_prolog: postscript = True\n");
        }
      }
    }
  }
  if (std::ferror(file)) diag.error_exit("Cannot read prolog file '%s'!\n", prolog.path.c_str());
}

/// Finds and opens the include file; "-" stands for "corvinal.ps".
PrologFile open_prolog(const std::string& requested, const Output& output, HeaderState& state,
                       const Diagnostics& diag) {
  const std::string name = prolog_name(requested);
  if (diag.tracing(2)) diag.debug_msg("open_prolog: search for '%s'...\n", name.c_str());
  PrologFile prolog;
  // The first candidate that is there but does not open, if no candidate opens.
  std::optional<std::string> unreadable;
  for (const std::string& candidate : prolog_candidates(name)) {
    prolog.file.reset(std::fopen(candidate.c_str(), "r"));
    int open_error = errno;
    if (!name.starts_with("/") && diag.tracing(3)) {
      diag.debug_msg("open_prolog: trying '%s'\n", candidate.c_str());
    }
    if (prolog.file) {
      prolog.path = candidate;
      break;
    }
    if (!unreadable && open_error != ENOENT && open_error != ENOTDIR) unreadable = candidate;
  }
  if (!prolog.file && unreadable)
    diag.error_exit("Cannot read prolog file '%s'!\n", unreadable->c_str());
  if (!prolog.file) diag.error_exit("Prolog file '%s' not found!\n", name.c_str());
  check_include_is_not_output(prolog.file.get(), output.stream(), output.name(), diag);
  if (diag.tracing(1))
    diag.debug_msg("Copying prologue file '%s' to output.\n", prolog.path.c_str());
  peek_prolog(prolog, state, diag);
  return prolog;
}

/// Copies the include file byte for byte, closes it, and ends it with a newline.
void copy_prolog(PrologFile& prolog, Output& output, const Diagnostics& diag) {
  FILE* file = prolog.file.get();
  output.write(std::string_view(prolog.peeked, prolog.peeked_count));
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    output.write(std::string_view(buffer, got));
  if (std::ferror(file)) diag.error_exit("Cannot read prolog file '%s'!\n", prolog.path.c_str());
  prolog.file.reset();
  output.write("\n");
}

}  // namespace

InputResult read_input(const Settings& settings, Graph& graph, BoundingBox& box,
                       const Streams& streams, Output& output, const Diagnostics& diag) {
  OwnedFile opened;
  FILE* in = streams.in;
  if (settings.input_name != "-") {
    if (diag.tracing(2)) diag.debug_msg("opening inputfile '%s'\n", settings.input_name.c_str());
    opened.reset(std::fopen(settings.input_name.c_str(), "r"));
    if (!opened) diag.error_exit("Cannot open inputfile '%s'!\n", settings.input_name.c_str());
    in = opened.get();
  }
  // One reader for the header and the body: it reads ahead.
  LineReader input(in, settings.input_name, diag);
  HeaderState state;
  state.postscript = settings.postscript;
  std::optional<std::string_view> pending = copy_header(graph, input, output, state, diag);

  // Opened before the box is settled: the include file can switch PostScript mode on.
  std::optional<PrologFile> prolog;
  if (settings.include_file) prolog = open_prolog(*settings.include_file, output, state, diag);
  if (settings.box_spec || state.postscript) parse_box(settings, state.box_line, box, diag);
  if (state.postscript)
    write_epsf_header(settings, diag.program_name, state.line_count, box, output);
  if (state.in_prolog) {
    copy_resident_prolog(input, pending, state.line_count, output, diag);
    pending.reset();
  }
  if (prolog) copy_prolog(*prolog, output, diag);
  if (state.in_prolog && settings.include_file)
    diag.warning(" N.B. Requested include done behind resident prolog.\n");
  read_data(settings, state.postscript, graph, input, pending, state.line_count, output, diag);
  return InputResult{.postscript = state.postscript};
}

}  // namespace corvinal
