#pragma once
// The command line: Settings and the option parser.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.h"

namespace corvinal {

/// What the command line said; not changed after parsing.  The program name and the debug
/// level live in the run's Diagnostics; the PostScript mode the input switches on is the
/// input phase's result.
struct Settings {
  /// -p: PostScript mode whatever the input looks like.
  bool postscript = false;
  std::string node_keyword = "node";
  std::string edge_keyword = "edge";
  int rotation = 0;
  bool flexible_scaling = false;
  int margin_percent = 10;
  bool emit_nodedist = true;
  bool emit_showpage = true;
  bool arrows = false;
  bool curves = false;
  bool route_edges = false;
  bool merge_origins = false;
  /// -t: the tidy layout orders the levels and places them itself.
  bool tidy = false;
  unsigned char group_char = 0;
  std::optional<std::string> output_name;
  std::optional<std::string> box_spec;
  std::optional<std::string> include_file;
  std::string input_name = "-";
};

/// The streams a run uses in place of the process's own (tests and the fuzzer pass
/// memory streams).  The run's Diagnostics write to `err`.
struct Streams {
  FILE* in = stdin;
  FILE* out = stdout;
  FILE* err = stderr;
};

/// The program's own getopt: options and operands in any order, "--" ends the options.
class OptionParser {
 public:
  static constexpr int kEnd = -1;

  /// Unknown options and missing values are reported to `diagnostics`.
  explicit OptionParser(const Diagnostics& diagnostics) : diag_(diagnostics) {}

  /// Returns the next option letter, '?' for an unknown one, or kEnd.  `args` is
  /// rearranged so that, at the end, every operand stands after the options and
  /// option_index() names the first of them.
  int next_option(std::vector<char*>& args, const char* letters);

  int option_index() const { return option_index_; }
  /// The value of the option just returned; null when it has none.
  const char* option_value() const { return option_value_; }

 private:
  void permute_operands(std::vector<char*>& args);

  const Diagnostics& diag_;
  int option_index_ = 0;
  const char* group_ = nullptr;
  const char* option_value_ = nullptr;
  int first_operand_ = 0;
  int last_operand_ = 0;
};

/// The settings the arguments give, checked; the program name and the debug level go to
/// `diag`, which reports what parsing finds.
Settings parse_options(int argc, char** argv, Diagnostics& diag);

/// The usage text on the standard error stream, then exit status 1.
[[noreturn]] void usage(const Diagnostics& diag);

/// The output name that -o- derives from the input name.
std::string derived_output_name(const std::string& input_name);

}  // namespace corvinal
