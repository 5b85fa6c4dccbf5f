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

void write_text(FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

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
std::string_view copy_header(Settings& settings, Graph& graph, LineReader& input,
                             HeaderState& state) {
  std::string_view line;
  if (input.next(line)) {
    state.line_count = 1;
    if (line.starts_with("%!PS") || line.starts_with("%%BeginProlog")) settings.postscript = true;
    if (line.starts_with("%%BeginProlog")) state.in_prolog = true;
  } else {
    line = "";
  }
  if (tracing(4)) debug_msg("copy_header: postscript = %d\n", settings.postscript ? 1 : 0);

  if (settings.postscript && !state.in_prolog) {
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
        write_text(settings.output, line);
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

/// Reads the include file's first bytes: "%!" or "%%" switches PostScript mode on.
void peek_prolog(Settings& settings, PrologFile& prolog) {
  FILE* file = prolog.file.get();
  int first = std::getc(file);
  if (first != EOF) {
    prolog.peeked[prolog.peeked_count++] = static_cast<char>(first);
    if (first == '%') {
      int second = std::getc(file);
      if (second != EOF) {
        prolog.peeked[prolog.peeked_count++] = static_cast<char>(second);
        if (second == '!' || second == '%') {
          settings.postscript = true;
          if (tracing(4)) debug_msg("open_prolog: postscript = True\n");
        }
      }
    }
  }
  if (std::ferror(file)) error_exit("Cannot read prolog file '%s'!\n", prolog.path.c_str());
}

/// Finds and opens the include file; "-" stands for "corvinal.ps".
PrologFile open_prolog(Settings& settings, const std::string& requested) {
  const std::string name = prolog_name(requested);
  if (tracing(2)) debug_msg("open_prolog: search for '%s'...\n", name.c_str());
  PrologFile prolog;
  // The first candidate that is there but does not open, if no candidate opens.
  std::optional<std::string> unreadable;
  for (const std::string& candidate : prolog_candidates(name)) {
    prolog.file.reset(std::fopen(candidate.c_str(), "r"));
    int open_error = errno;
    if (!name.starts_with("/") && tracing(3)) {
      debug_msg("open_prolog: trying '%s'\n", candidate.c_str());
    }
    if (prolog.file) {
      prolog.path = candidate;
      break;
    }
    if (!unreadable && open_error != ENOENT && open_error != ENOTDIR) unreadable = candidate;
  }
  if (!prolog.file && unreadable)
    error_exit("Cannot read prolog file '%s'!\n", unreadable->c_str());
  if (!prolog.file) error_exit("Prolog file '%s' not found!\n", name.c_str());
  check_include_is_not_output(prolog.file.get(), settings.output,
                              settings.output_name ? settings.output_name->c_str() : "-");
  if (tracing(1)) debug_msg("Copying prologue file '%s' to output.\n", prolog.path.c_str());
  peek_prolog(settings, prolog);
  return prolog;
}

/// Copies the include file byte for byte, closes it, and ends it with a newline.
void copy_prolog(const Settings& settings, PrologFile& prolog) {
  FILE* file = prolog.file.get();
  std::fwrite(prolog.peeked, 1, prolog.peeked_count, settings.output);
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    std::fwrite(buffer, 1, got, settings.output);
  if (std::ferror(file)) error_exit("Cannot read prolog file '%s'!\n", prolog.path.c_str());
  prolog.file.reset();
  std::fputs("\n", settings.output);
}

}  // namespace

void read_input(Settings& settings, Graph& graph, BoundingBox& box, const Streams& streams) {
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
  std::optional<std::string_view> pending = copy_header(settings, graph, input, state);

  // Opened before the box is settled: the include file can switch PostScript mode on.
  std::optional<PrologFile> prolog;
  if (settings.include_file) prolog = open_prolog(settings, *settings.include_file);
  if (settings.box_spec || settings.postscript) parse_box(settings, state.box_line, box);
  if (settings.postscript) write_epsf_header(settings, state.line_count, box);
  if (state.in_prolog) {
    copy_resident_prolog(settings, input, pending, state.line_count);
    pending.reset();
  }
  if (prolog) copy_prolog(settings, *prolog);
  if (state.in_prolog && settings.include_file)
    warning(" N.B. Requested include done behind resident prolog.\n");
  read_data(settings, graph, input, pending, state.line_count);
}

}  // namespace corvinal
