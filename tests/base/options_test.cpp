/*
 * Runs command lines through the option parser and the opening of the output in one process, and
 * compares the settings, fatal messages and warnings that come out. The tests share parse(), which
 * builds an argument vector and turns a FatalError into a returned string. The debug level is kept
 * in Diagnostics and not in Settings, so parse() leaves it in a file-level variable that holds
 * until the next call. A fixture with real files checks that an output which is also the input is
 * refused before it is emptied.
 */
#include "base/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/output.h"
#include "support/capture.h"

namespace corvinal {
namespace {

namespace fs = std::filesystem;

/// The debug level the last parse left in its Diagnostics.
int parsed_debug_level = 0;

/// Parses a command line in-process and opens the output as the run does; returns the
/// fatal message, or "" when parsing ended normally.  What the parser wrote to standard
/// error lands in `messages`.
std::string parse(std::vector<std::string> words, Settings& settings, std::string* messages,
                  FILE* in = stdin) {
  testing::CapturedDiagnostics capture;
  // The words take the layout of main's arguments, so a program name goes in front.
  words.insert(words.begin(), "corvinal");
  std::vector<char*> argv;
  // argv points into the strings' own buffers, so words must not grow or be reordered after this
  // loop.
  for (std::string& word : words) argv.push_back(word.data());
  std::string fatal;
  try {
    // When parse_options throws, the assignment does not happen and settings keep the values of
    // the call before; after a fatal message a test must not read them.
    settings = parse_options(static_cast<int>(argv.size()), argv.data(), capture.diagnostics);
    // The opening stands in the same try block, so a refused output file is returned just like a
    // bad option.
    Output output;
    output.open(settings, Streams{in, stdout}, capture.diagnostics);
  } catch (const FatalError& error) {
    // A fatal error without text is the usage case; the word keeps it apart from the "" of a
    // normal end.
    fatal = error.message.empty() ? "usage" : error.message;
  }
  // Read after the catch, so the level is recorded for failed parses too.
  parsed_debug_level = capture.diagnostics.debug_level;
  if (messages) *messages = capture.text();
  return fatal;
}

TEST(Options, DefaultsWithNoArguments) {
  Settings s;
  std::string messages;
  EXPECT_EQ(parse({}, s, &messages), "");
  EXPECT_EQ(messages, "");
  EXPECT_EQ(s.input_name, "-");
  EXPECT_EQ(s.node_keyword, "node");
  EXPECT_EQ(s.edge_keyword, "edge");
  EXPECT_EQ(s.margin_percent, 10);
  EXPECT_EQ(parsed_debug_level, 0);
  EXPECT_TRUE(s.emit_nodedist);
  EXPECT_TRUE(s.emit_showpage);
  EXPECT_FALSE(s.postscript || s.arrows || s.curves || s.route_edges || s.merge_origins ||
               s.flexible_scaling);
  EXPECT_EQ(s.group_char, 0);
  EXPECT_FALSE(s.box_spec || s.include_file || s.output_name);
}

TEST(Options, GroupedLettersAndValues) {
  Settings s;
  EXPECT_EQ(parse({"-pv"}, s, nullptr), "");
  EXPECT_TRUE(s.postscript);
  EXPECT_EQ(parsed_debug_level, 1);
  // -p without -i fills in "-", the name that stands for the default include file.
  EXPECT_EQ(s.include_file, "-");

  // -d sets the level and -v does not lower it: "-d3 -v" stays at 3, "-v -d0" ends at 0, and -v
  // alone gives 1.
  EXPECT_EQ(parse({"-d", "3"}, s, nullptr), "");
  EXPECT_EQ(parsed_debug_level, 3);
  EXPECT_EQ(parse({"-d3", "-v"}, s, nullptr), "");
  EXPECT_EQ(parsed_debug_level, 3);
  EXPECT_EQ(parse({"-v", "-d0"}, s, nullptr), "");
  EXPECT_EQ(parsed_debug_level, 0);

  // The last letter of a group may take a value: n finds nothing behind it in "-acfzn" and takes
  // the next argument, while "-eKante" carries its own. The call replaces s as a whole, so the
  // include file set by -p further up is gone.
  EXPECT_EQ(parse({"-acfzn", "knoten", "-eKante", "-b612,792"}, s, nullptr), "");
  EXPECT_TRUE(s.arrows && s.curves && s.flexible_scaling && s.route_edges);
  EXPECT_FALSE(s.merge_origins);
  EXPECT_EQ(s.node_keyword, "knoten");
  EXPECT_EQ(s.edge_keyword, "Kante");
  EXPECT_EQ(s.box_spec, "612,792");
  EXPECT_FALSE(s.include_file);  // -p not given

  // -y turns on both settings; the group above got route_edges without merge_origins.
  EXPECT_EQ(parse({"-y"}, s, nullptr), "");
  EXPECT_TRUE(s.merge_origins && s.route_edges);
}

// A single character stands for itself, so "0" is the digit and not code 0. Longer values are read
// as a decimal code: "46" gives '.', " 58" skips the blank and gives ':', "xy" has no digits and
// gives 0, and -1 wraps to 255 in an unsigned char.
TEST(Options, GroupCharacterForms) {
  struct Row {
    std::string value;
    unsigned char expected;
  };
  for (const Row& row : std::vector<Row>{{".", '.'},
                                         {"46", '.'},
                                         {"0", '0'},
                                         {"00", 0},
                                         {"xy", 0},
                                         {"", 0},
                                         {" 58", ':'},
                                         {"-1", 255}}) {
    Settings s;
    // The value goes in as an argument of its own, which is the way to pass an empty one.
    EXPECT_EQ(parse({"-g", row.value}, s, nullptr), "") << row.value;
    EXPECT_EQ(s.group_char, row.expected) << "'" << row.value << "'";
  }
}

TEST(Options, ChecksInOrder) {
  Settings s;
  std::string messages;
  EXPECT_EQ(parse({"-d10"}, s, nullptr), "corvinal: Illegal debug level 10! (use 0-9)\n");
  EXPECT_EQ(parse({"-d-1"}, s, nullptr), "corvinal: Illegal debug level -1! (use 0-9)\n");
  EXPECT_EQ(parse({"-m50"}, s, nullptr),
            "corvinal: Free margin along all sides of 50% is impossible!\n");
  EXPECT_EQ(parse({"-m-1"}, s, nullptr),
            "corvinal: Free margin along all sides of -1% is impossible!\n");
  // 0 and 49 are the ends of the accepted range; 50% on two opposite sides would leave no room for
  // the drawing.
  EXPECT_EQ(parse({"-m0"}, s, nullptr), "");
  EXPECT_EQ(parse({"-m49"}, s, nullptr), "");
  EXPECT_EQ(s.margin_percent, 49);

  // An odd rotation is warned about but kept as given: 4 stays 4 and is not reduced to 0.
  EXPECT_EQ(parse({"-r4"}, s, &messages), "");
  EXPECT_EQ(messages, "corvinal: Warning: Requested rotation is along 4 * 90 degrees?\n");
  EXPECT_EQ(s.rotation, 4);
  EXPECT_EQ(parse({"-r-3"}, s, &messages), "");
  EXPECT_EQ(messages, "");
  EXPECT_EQ(s.rotation, -3);

  // The rotation warning comes before the margin check.
  EXPECT_EQ(parse({"-m60", "-r9"}, s, &messages),
            "corvinal: Free margin along all sides of 60% is impossible!\n");
  EXPECT_EQ(messages, "corvinal: Warning: Requested rotation is along 9 * 90 degrees?\n");
}

TEST(Options, DecimalValuesBeyond32BitsAreClamped) {
  Settings s;
  EXPECT_EQ(parse({"-d99999999999"}, s, nullptr),
            "corvinal: Illegal debug level 2147483647! (use 0-9)\n");
  std::string messages;
  EXPECT_EQ(parse({"-r-99999999999"}, s, &messages), "");
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest int has no
  // direct literal.
  EXPECT_EQ(s.rotation, -2147483647 - 1);
  // Leading blanks and a plus sign are accepted and reading stops at the first character that is
  // no digit, so " +2x" is 2; "x" has no digits and counts as 0.
  EXPECT_EQ(parse({"-d", " +2x"}, s, nullptr), "");
  EXPECT_EQ(parsed_debug_level, 2);
  EXPECT_EQ(parse({"-dx"}, s, nullptr), "");
  EXPECT_EQ(parsed_debug_level, 0);
}

TEST(Options, OperandsInAnyOrder) {
  struct Row {
    std::vector<std::string> args;
    std::string input;
    bool postscript;
  };
  // "--" ends the options, so the "-p" behind it becomes the input name, while a lone "-" is an
  // operand and options may still follow it. In the last row 2 belongs to -d, which leaves "a" as
  // the input and "b" as an extra.
  for (const Row& row : std::vector<Row>{{{"in.ps", "-p"}, "in.ps", true},
                                         {{"-p", "in.ps"}, "in.ps", true},
                                         {{"-p", "--", "in.ps"}, "in.ps", true},
                                         {{"--", "-p"}, "-p", false},
                                         {{"-", "-p"}, "-", true},
                                         {{"a", "-d", "2", "b", "-v"}, "a", false}}) {
    Settings s;
    std::string messages;
    EXPECT_EQ(parse(row.args, s, &messages), "");
    EXPECT_EQ(s.input_name, row.input);
    EXPECT_EQ(s.postscript, row.postscript);
  }
}

TEST(Options, ExtraOperandsAreReportedInOrder) {
  Settings s;
  std::string messages;
  // The first operand is the input, whatever the later ones are called; -p is still accepted
  // between the extras.
  EXPECT_EQ(parse({"x", "-o", "/dev/null", "in.ps", "extra", "-p", "more"}, s, &messages), "");
  EXPECT_EQ(s.input_name, "x");
  EXPECT_EQ(messages,
            "corvinal: Warning: Argument 'in.ps' not used, skipped!\n"
            "corvinal: Warning: Argument 'extra' not used, skipped!\n"
            "corvinal: Warning: Argument 'more' not used, skipped!\n");
}

// An option that needs a value takes the next argument unseen, so "-p" becomes the edge keyword
// and does not switch on PostScript.
TEST(Options, ValueInTheNextArgumentWhateverItLooksLike) {
  Settings s;
  EXPECT_EQ(parse({"-e", "-p"}, s, nullptr), "");
  EXPECT_EQ(s.edge_keyword, "-p");
  EXPECT_FALSE(s.postscript);
}

TEST(Options, MissingValueAtTheEnd) {
  Settings s;
  std::string messages;
  // A missing value is reported without ending the run, and the earlier level 4 stays. That level
  // also lets the infile trace through, hence the second line.
  EXPECT_EQ(parse({"-d4", "-d"}, s, &messages), "");
  EXPECT_EQ(messages, "corvinal: no argument for `-d' option\ninfile set to '-'\n");
  EXPECT_EQ(parsed_debug_level, 4);

  // Unlike -d, a -b without a value drops the earlier one: "letter" is gone afterwards, while the
  // include file is untouched.
  EXPECT_EQ(parse({"-bletter", "-ifoo", "-b"}, s, &messages), "");
  EXPECT_EQ(messages, "corvinal: no argument for `-b' option\n");
  EXPECT_FALSE(s.box_spec);
  EXPECT_EQ(s.include_file, "foo");

  EXPECT_EQ(parse({"-p", "-i"}, s, &messages), "");
  EXPECT_EQ(s.include_file, "-");  // none after the missing value, then the -p default
}

TEST(Options, UnknownLetters) {
  Settings s;
  std::string messages;
  EXPECT_EQ(parse({"-x"}, s, &messages), "usage");
  // More text may follow the first line, so the comparison stops at the first newline.
  EXPECT_EQ(messages.substr(0, messages.find('\n') + 1), "corvinal: unrecognized option `-x'\n");
  EXPECT_EQ(parse({"-\001"}, s, &messages), "usage");
  EXPECT_EQ(messages.substr(0, messages.find('\n') + 1),
            "corvinal: unrecognized option, character code 01\n");
  // Unprintable characters are shown in octal behind a 0. This byte is above 127 and must come out
  // as 0310, not as a negative char widened to int.
  EXPECT_EQ(parse({"-\310"}, s, &messages), "usage");
  EXPECT_EQ(messages.substr(0, messages.find('\n') + 1),
            "corvinal: unrecognized option, character code 0310\n");
  EXPECT_EQ(parse({"-\177"}, s, &messages), "usage");
  EXPECT_EQ(messages.substr(0, messages.find('\n') + 1),
            "corvinal: unrecognized option, character code 0177\n");
  EXPECT_EQ(parse({"-:"}, s, &messages), "usage");
  EXPECT_EQ(messages.substr(0, messages.find('\n') + 1), "corvinal: unrecognized option `-:'\n");
}

TEST(Options, InfileTraceAtLevelTwo) {
  Settings s;
  std::string messages;
  EXPECT_EQ(parse({"-d2", "graph.ps"}, s, &messages), "");
  EXPECT_EQ(messages, "infile set to 'graph.ps'\n");
  // Level 1 is the highest that stays silent about the input name.
  EXPECT_EQ(parse({"-d1"}, s, &messages), "");
  EXPECT_EQ(messages, "");
}

TEST(DerivedOutputName, ReplacesOrAppendsTheSuffix) {
  struct Row {
    std::string input, output;
  };
  // Only a dot in the last path component starts a suffix: "dir.v/graph" keeps its directory and
  // gets ".cv" appended. A backslash counts as a separator too, "graph." has an empty suffix to
  // replace, and "-" stays as it is.
  for (const Row& row : std::vector<Row>{{"graph.ps", "graph.cv"},
                                         {"graph", "graph.cv"},
                                         {"dir/graph.x.ps", "dir/graph.x.cv"},
                                         {"dir.v/graph", "dir.v/graph.cv"},
                                         {"dir.v\\graph", "dir.v\\graph.cv"},
                                         {"graph.", "graph.cv"},
                                         {"-", "-"}})
    EXPECT_EQ(derived_output_name(row.input), row.output) << row.input;
}

// Gives each test a small input file in a directory of its own. The process id in the name keeps
// test programs that run at the same time apart.
class OutputIsInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvinal_options_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    input_ = (dir_ / "in.ps").string();
    // The unnamed stream is closed at the end of the statement, so the text is on file before the
    // parser looks at it.
    std::ofstream(input_) << "a b edge\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string contents() {
    std::ifstream in(input_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  std::string input_;
};

// The path with an extra "." and the hard link differ from the input as strings, so comparing
// names would miss them; the files themselves have to be compared.
TEST_F(OutputIsInput, SameFileUnderAnyNameIsRefused) {
  fs::create_hard_link(input_, dir_ / "link.ps");
  std::string other_path = (dir_ / "." / "in.ps").string();
  std::string link = (dir_ / "link.ps").string();
  for (const std::string& output : {input_, other_path, link}) {
    Settings s;
    EXPECT_EQ(parse({"-o", output, input_}, s, nullptr),
              "corvinal: Output file '" + output + "' is the input file!\n");
    // Opening the file for writing would have emptied it, so unchanged contents show that the
    // check came first.
    EXPECT_EQ(contents(), "a b edge\n");
  }
}

TEST_F(OutputIsInput, RedirectedStandardInputAndDerivedNameAreRefused) {
  Settings s;
  FILE* in = std::fopen(input_.c_str(), "r");
  // No operand is given, so the input is the stream passed in, which has no name to compare with.
  EXPECT_EQ(parse({"-o", input_}, s, nullptr, in),
            "corvinal: Output file '" + input_ + "' is the input file!\n");
  std::fclose(in);
  EXPECT_EQ(contents(), "a b edge\n");

  std::string cv = (dir_ / "graph.cv").string();
  std::ofstream(cv) << "x node\n";
  // With "-o-" the output name is derived from the input, and "graph.cv" gives "graph.cv" again.
  EXPECT_EQ(parse({"-o-", cv}, s, nullptr),
            "corvinal: Output file '" + cv + "' is the input file!\n");
}

TEST_F(OutputIsInput, AnotherFileIsOpenedAndEmptied) {
  std::string other = (dir_ / "out.ps").string();
  std::ofstream(other) << "old\n";
  Settings s;
  EXPECT_EQ(parse({"-o", other, input_}, s, nullptr), "");
  // The old text is gone because opening truncates the file, and nothing has been drawn into it
  // yet.
  EXPECT_EQ(fs::file_size(other), 0u);
}

}  // namespace
}  // namespace corvinal
