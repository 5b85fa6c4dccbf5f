/*
 * Turns the command line into Settings. parse_options lets read_options pull one letter at a time
 * from OptionParser, whose next_option gathers operands behind the options as it goes, so the two
 * may be mixed on the line. The raw values are then range-checked, and last come the settings that
 * depend on others or on the operands. Unknown options and impossible values leave by a thrown
 * FatalError.
 */
#include "base/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "postscript/prolog_search.h"

namespace corvinal {

namespace {

// A ':' marks the letter before it as taking a value; next_option looks for it right after the
// match.
constexpr const char* kOptionLetters = "vd:i:pb:n:e:fr:m:uscag:yzo:t";

constexpr const char* kUsageText =
    "Options:\n"
    "-a\t\tDraw edges with arrow-points (ps mode only)\n"
    "-b<box>\t\tSpecification of a bounding box\n"
    "\t\tXll,Yll,Xur,Yur  -or-\n"
    "\t\tXur,Yur          with Xll,Yll implicitly 0,0\n"
    "-c\t\tDraw edges slightly curved (ps mode only)\n"
    "-d<digit>\tSet debug level (>2 for development use only)\n"
    "-e<word>\tSet `edge' keyword\n"
    "-f\t\tFlexible scaling, x- and y- axis independent\n"
    "-g<c>\t\tVertical grouping of nodes\n"
    "\t\t<c> is a single char or decimal ascii value\n"
    "-i<file>\tInclude file, to be copied to the output\n"
    "\t\tIf not starting with `/', the <file> is looked\n"
    "\t\tfor in a sequence of directories.\n"
    "\t\tThe name `-' is shorthand for `corvinal.ps'\n"
    "\t\t(`-i-' is default in ps mode)\n"
    "-m<int>\t\tMargin in % to be kept free from the bounding box\n"
    "\t\tDefault is 10 (%)\n"
    "-n<word>\tThe `node' keyword\n"
    "-o<outfile>\tThe output filename (default=console)\n"
    "-p\t\tSet postscript (ps) mode\n"
    "\t\tDefault if input or -i file is recognised as such\n"
    "-r<digit>\tRotate picture clockwise in units of 90 degrees\n"
    "-t\t\tTidy layout: order each level to cut edge crossings and draw long edges straight.\n"
    "\t\tThis implies `-z'\n"
    "-v\t\tBe verbose, same as `-d1'\n"
    "-y\t\tMerge the origin of edges crossing multiple levels\n"
    "\t\tThis implies `-z'\n"
    "-z\t\tRout edges which cross vertical levels between nodes\n";

/// A decimal integer as the standard library reads one, clamped to 32 bits.
int decimal(const char* text) {
  // Text without digits gives 0, and what follows the digits is ignored, so "12ab" is 12. strtoll
  // stops at the 64-bit limits, so an even longer number still clamps to the right end.
  long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

void OptionParser::permute_operands(std::vector<char*>& args) {
  // The option arguments read after the run of operands move in front of it.
  int moved = option_index_ - last_operand_;
  // With {prog, file, -p} and the indexes first 1, last 2, option 3, the rotation gives {prog, -p,
  // file}, and the operands then span 2 to 3. Both groups keep their own order.
  std::rotate(args.begin() + first_operand_, args.begin() + last_operand_,
              args.begin() + option_index_);
  first_operand_ += moved;
  last_operand_ = option_index_;
}

// Operands passed over so far lie in [first_operand_, last_operand_), and `group_` points at the
// unread letters of the current argument, so "-pz" yields 'p' and then 'z' over two calls. Returns
// the letter, '?' for an unknown one, or kEnd.
int OptionParser::next_option(std::vector<char*>& args, const char* letters) {
  const int count = static_cast<int>(args.size());
  option_value_ = nullptr;
  if (option_index_ == 0) {
    option_index_ = first_operand_ = last_operand_ = 1;
    group_ = nullptr;
  }
  if (group_ == nullptr || *group_ == '\0') {
    // Options read since the last skipped operands move ahead of them; if none were skipped, the
    // empty run just moves up to the current index.
    bool run_empty = first_operand_ == last_operand_;
    if (!run_empty && last_operand_ != option_index_) {
      permute_operands(args);
    } else if (last_operand_ != option_index_) {
      first_operand_ = option_index_;
    }
    while (option_index_ < count &&
           (args[option_index_][0] != '-' || std::strcmp(args[option_index_], "-") == 0))
      ++option_index_;
    last_operand_ = option_index_;
    // "--" itself moves ahead of the operands like an option, and whatever follows joins them
    // unread, even when it starts with '-'.
    if (option_index_ < count && std::strcmp(args[option_index_], "--") == 0) {
      ++option_index_;
      run_empty = first_operand_ == last_operand_;
      if (!run_empty && last_operand_ != option_index_) {
        permute_operands(args);
      } else if (run_empty) {
        first_operand_ = option_index_;
      }
      last_operand_ = count;
      option_index_ = count;
    }
    if (option_index_ == count) {
      // Leaves the index on the first operand, which read_options returns; without operands it
      // stays at the argument count.
      if (first_operand_ != last_operand_) option_index_ = first_operand_;
      group_ = nullptr;
      return kEnd;
    }
    group_ = args[option_index_] + 1;
  }

  unsigned char letter = static_cast<unsigned char>(*group_++);
  // The index moves on with the last letter of an argument. Hence for "-b a4" it already names
  // "a4" when the value is fetched, while for "-ba4" it still names the option and is advanced
  // below.
  if (*group_ == '\0') ++option_index_;

  // strchr would match the list's terminator for a zero letter, and ':' is in the list as a
  // marker, so both are turned away.
  const char* known = letter != '\0' ? std::strchr(letters, letter) : nullptr;
  if (known == nullptr || letter == ':') {
    if (letter < 32 || letter >= 127)
      std::fprintf(diag_.err, "%s: unrecognized option, character code 0%o\n", args[0],
                   static_cast<unsigned>(letter));
    else
      std::fprintf(diag_.err, "%s: unrecognized option `-%c'\n", args[0], letter);
    return '?';
  }
  if (known[1] == ':') {
    if (*group_ != '\0') {
      option_value_ = group_;
      ++option_index_;
    } else if (option_index_ < count) {
      option_value_ = args[option_index_];
      ++option_index_;
    } else {
      std::fprintf(diag_.err, "%s: no argument for `-%c' option\n", args[0], letter);
    }
    group_ = nullptr;
  }
  return letter;
}

void usage(const Diagnostics& diag) {
  std::fprintf(diag.err, "Usage: %s [options] [infile] > outfile\n\n", diag.program_name.c_str());
  std::fputs(kUsageText, diag.err);
  throw FatalError{};
}

std::string derived_output_name(const std::string& input_name) {
  std::string name = input_name;
  size_t dot = name.rfind('.');
  // A dot before a path separator belongs to a directory: "a.b/graph" becomes "a.b/graph.cv",
  // while "graph.txt" becomes "graph.cv". A plain "-" stays as it is.
  if (dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos) {
    name.replace(dot, std::string::npos, ".cv");
  } else if (name != "-") {
    name += ".cv";
  }
  return name;
}

namespace {

/// Takes the options and their values as they stand; returns the index of the first
/// operand.
int read_options(std::vector<char*>& args, Settings& settings, int& debug_level,
                 const Diagnostics& diag) {
  OptionParser parser(diag);
  for (int letter; (letter = parser.next_option(args, kOptionLetters)) != OptionParser::kEnd;) {
    const char* value = parser.option_value();
    switch (letter) {
      case 'a': settings.arrows = true; break;
      case 'c': settings.curves = true; break;
      case 'f': settings.flexible_scaling = true; break;
      case 'p': settings.postscript = true; break;
      case 's': settings.emit_showpage = true; break;
      case 'u': settings.emit_nodedist = true; break;
      case 'y': settings.merge_origins = true; break;
      case 'z': settings.route_edges = true; break;
      case 't': settings.tidy = true; break;
      case 'v':
        // Raises the level but does not lower it: "-d3 -v" stays at 3, though "-v -d0" ends at 0.
        if (debug_level < 1) debug_level = 1;
        break;
      // When the value is missing, -b, -i and -o drop an earlier setting, while the cases below
      // that test `value` first keep it.
      case 'b': settings.box_spec = value ? std::optional<std::string>(value) : std::nullopt; break;
      case 'i':
        settings.include_file = value ? std::optional<std::string>(value) : std::nullopt;
        break;
      case 'o':
        settings.output_name = value ? std::optional<std::string>(value) : std::nullopt;
        break;
      case 'd':
        if (value) debug_level = decimal(value);
        break;
      case 'm':
        if (value) settings.margin_percent = decimal(value);
        break;
      case 'r':
        if (value) settings.rotation = decimal(value);
        break;
      case 'e':
        if (value) settings.edge_keyword = value;
        break;
      case 'n':
        if (value) settings.node_keyword = value;
        break;
      case 'g':
        if (value) {
          size_t length = std::strlen(value);
          // A longer value is read as a number and cut to 8 bits: "46" gives '.' and "300" gives
          // 44. A single character stands for itself, so "7" is the character '7', not code 7.
          settings.group_char = length > 1 ? static_cast<unsigned char>(decimal(value))
                                           : static_cast<unsigned char>(value[0]);
        }
        break;
      default: usage(diag);
    }
  }
  return parser.option_index();
}

/// Refuses the values no run can work with, warns of odd ones.
void check_values(const Settings& settings, int debug_level, const Diagnostics& diag) {
  if (debug_level < 0 || debug_level > 9)
    diag.error_exit("Illegal debug level %d! (use 0-9)\n", debug_level);
  if (settings.rotation > 3 || settings.rotation < -3)
    diag.warning("Requested rotation is along %d * 90 degrees?\n", settings.rotation);
  // The margin is taken on both sides, so 49 leaves 2% of the width and 50 would leave nothing.
  if (settings.margin_percent < 0 || settings.margin_percent >= 50)
    diag.error_exit("Free margin along all sides of %d%% is impossible!\n",
                    settings.margin_percent);
}

/// The values that follow from others: the include file of PostScript mode, route edges
/// for merged origins, the input name from the operands, the output name from -o-.
void derive_values(Settings& settings, const std::vector<char*>& args, int first_operand,
                   const Diagnostics& diag) {
  if (settings.postscript && !settings.include_file) settings.include_file = "-";
  if (settings.merge_origins || settings.tidy) settings.route_edges = true;

  const int count = static_cast<int>(args.size());
  settings.input_name = first_operand < count ? args[first_operand] : "-";
  if (diag.tracing(2)) diag.debug_msg("infile set to '%s'\n", settings.input_name.c_str());
  for (int extra = first_operand + 1; extra < count; ++extra)
    diag.warning("Argument '%s' not used, skipped!\n", args[extra]);
  // Has to follow the choice of input_name above, from which the name is built; for standard input
  // it remains "-".
  if (settings.output_name && *settings.output_name == "-")
    settings.output_name = derived_output_name(settings.input_name);
}

}  // namespace

Settings parse_options(int argc, char** argv, Diagnostics& diag) {
  // The parser reorders this copy of the pointers, so argv itself keeps its order.
  std::vector<char*> args(argv, argv + argc);
  static char fallback_name[] = "corvinal";
  if (args.empty() || args[0] == nullptr) args.assign(1, fallback_name);

  Settings settings;
  diag.program_name = args[0];
  diag.debug_level = 0;
  int debug_level = 0;
  int first_operand = read_options(args, settings, debug_level, diag);
  check_values(settings, debug_level, diag);
  // Set once the level has passed its check, and before derive_values, whose trace depends on it.
  diag.debug_level = debug_level;
  derive_values(settings, args, first_operand, diag);
  return settings;
}

}  // namespace corvinal
