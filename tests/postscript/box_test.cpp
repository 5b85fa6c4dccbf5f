/*
 * Checks how parse_box turns a box option or a header's box text into four corners, and what
 * write_epsf_header writes for a given box. parse reduces both outcomes to one string, the printed
 * corners or the fatal message, so a single table holds accepted and rejected specs. Two tests pin
 * the trace at different levels. The header tests capture the output in memory and match it
 * against a regular expression, because it contains the current date.
 */
#include "postscript/box.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "base/diagnostics.h"
#include "support/capture.h"

namespace corvinal {
namespace {

/// A box spec from -b and/or a header's "%%BoundingBox:" text.
struct BoxCase {
  const char* name;
  // No value means that the option was not given, so the header or the a4 default applies. An
  // empty string is a given option and is rejected.
  std::optional<std::string> box_spec;
  // The text after the colon, with its leading blank and line end still in place; parse_box has to
  // cope with both.
  std::optional<std::string> box_line;
  const char* expected;  ///< the four corners printed with "%g", or the fatal message
};

std::string printed(const BoundingBox& box) {
  char text[128];
  std::snprintf(text, sizeof text, "%g %g %g %g", static_cast<double>(box.Xll),
                static_cast<double>(box.Yll), static_cast<double>(box.Xur),
                static_cast<double>(box.Yur));
  return text;
}

/// The box as printed, or the fatal message when the box spec is rejected.
std::string parse(const BoxCase& c, const Diagnostics& diagnostics) {
  Settings settings;
  settings.box_spec = c.box_spec;
  BoundingBox box;
  try {
    parse_box(settings, c.box_line, box, diagnostics);
  } catch (const FatalError& fatal) {
    return fatal.message;
  }
  return printed(box);
}

// Commas, blanks and tabs separate the fields, and a fifth field is ignored. Two numbers are the
// upper right corner with the lower left at 0 0; four are both corners, and each axis is put in
// order by itself, so 10,400,300,20 gives 10 20 300 400. A media name may follow a lower left
// corner, which does not shift the media: 50,50,a4 still ends at 595.306 841.89. A sizes halve
// every two steps, so a12 is half of a10 in both directions.
const BoxCase kBoxCases[] = {
    {"default is a4", std::nullopt, std::nullopt, "0 0 595.306 841.89"},
    {"two numbers", "612,792", std::nullopt, "0 0 612 792"},
    {"four numbers", "10,20,300,400", std::nullopt, "10 20 300 400"},
    {"both pairs swapped", "300,400,10,20", std::nullopt, "10 20 300 400"},
    {"one pair swapped", "10,400,300,20", std::nullopt, "10 20 300 400"},
    {"mixed repeated separators", " ,\t10 ,, 20\t\t,300 , 400", std::nullopt, "10 20 300 400"},
    {"fractions and negatives", "-1.5,-2.25,100.5,200.75", std::nullopt, "-1.5 -2.25 100.5 200.75"},
    {"fifth field ignored", "1,2,3,4,5", std::nullopt, "1 2 3 4"},
    {"letter", "letter", std::nullopt, "0 0 612 792"},
    {"letter landscape", "letterl", std::nullopt, "0 0 792 612"},
    {"upper case landscape", "LETTERL", std::nullopt, "0 0 792 612"},
    {"name is a prefix", "letterhead", std::nullopt, "0 0 612 792"},
    {"legal", "legal", std::nullopt, "0 0 612 1008"},
    {"ledger", "ledger", std::nullopt, "0 0 792 1224"},
    {"monarch", "Monarch", std::nullopt, "0 0 279 540"},
    {"b5 landscape", "b5l", std::nullopt, "0 0 708 499"},
    {"dl", "dl", std::nullopt, "0 0 312 624"},
    {"a4 landscape", "a4l", std::nullopt, "0 0 841.89 595.306"},
    {"a0", "a0", std::nullopt, "0 0 2381.22 3367.56"},
    {"a1 landscape", "A1L", std::nullopt, "0 0 2381.22 1683.78"},
    {"a5", "a5", std::nullopt, "0 0 420.945 595.306"},
    {"a10", "a10", std::nullopt, "0 0 74.4132 105.236"},
    {"a10 landscape", "a10l", std::nullopt, "0 0 105.236 74.4132"},
    {"a12", "a12", std::nullopt, "0 0 37.2066 52.6181"},
    {"corner and a4", "50,50,a4", std::nullopt, "50 50 595.306 841.89"},
    {"corner and media", "10 20 legal", std::nullopt, "10 20 612 1008"},
    {"header box with its newline", std::nullopt, " 0 0 100 200\n", "0 0 100 200"},
    {"header media name", std::nullopt, " a4l\n", "0 0 841.89 595.306"},
    {"option wins over header", "letter", " 0 0 100 200\n", "0 0 612 792"},
    {"largest corner the scaling holds", "-1e37,-1e37,1e37,1e37", std::nullopt,
     "-1e+37 -1e+37 1e+37 1e+37"},

    {"a13", "a13", std::nullopt, "corvinal: Illegal box spec 'a13'!\n"},
    {"a13 after a corner", "0,0,A13", std::nullopt, "corvinal: Illegal box spec 'a13'!\n"},
    {"a alone", "a", std::nullopt, "corvinal: Don't know what `a' media is!\n"},
    {"unknown media", "foo", std::nullopt, "corvinal: Don't know what `foo' media is!\n"},
    {"unknown media in lower case", "1,2,Foo,Bar,baz", std::nullopt,
     "corvinal: Don't know what `foo bar' media is!\n"},
    {"one number", "612", std::nullopt, "corvinal: Illegal box spec '612'!\n"},
    {"three numbers", "10,20,30", std::nullopt, "corvinal: Illegal box spec '10 20 30'!\n"},
    {"upper right not two numbers", "10,20,30,x", std::nullopt,
     "corvinal: Illegal box spec '10 20 30 x'!\n"},
    {"lower left not numbers", "x,y,10,10", std::nullopt,
     "corvinal: Illegal box spec 'x y 10 10'!\n"},
    {"sign starts the upper right", "0,0,-5,5", std::nullopt,
     "corvinal: Don't know what `-5 5' media is!\n"},
    {"header value that is no media name", std::nullopt, " foo\r\n",
     "corvinal: Don't know what `foo' media is!\n"},
    {"infinite corner", "1e39,1e39", std::nullopt, "corvinal: Illegal box spec '1e39 1e39'!\n"},
    {"corner that is not a number", "nan,1,2,3", std::nullopt,
     "corvinal: Illegal box spec 'nan 1 2 3'!\n"},
    {"infinite upper right", "0,0,1,inf", std::nullopt, "corvinal: Illegal box spec '0 0 1 inf'!\n"},
    {"corner beyond what the scaling holds", "-2e37,0,1,1", std::nullopt,
     "corvinal: Illegal box spec '-2e37 0 1 1'!\n"},
    {"infinite header box", std::nullopt, " 0 0 1e39 1e39\n",
     "corvinal: Illegal box spec '0 0 1e39 1e39'!\n"},
    {"empty option", "", std::nullopt, "corvinal: Illegal box spec ''!\n"},
    {"separators only", " ,\t,", std::nullopt, "corvinal: Illegal box spec ' ,\t,'!\n"},
    {"bare header box", std::nullopt, "", "corvinal: Illegal box spec ''!\n"},
};

// In the rejected rows the message usually shows the fields after splitting, in lower case and
// joined by single blanks, so "0,0,A13" is reported as 'a13'. A spec without a field is shown as
// it was given. Corners of 1e37 pass, while -2e37, infinity and nan are refused.
class BoxSpecs : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxSpecs, Parse) {
  testing::CapturedDiagnostics capture;
  // Fatal messages begin with the program name, so it must be fixed for the expected texts to
  // match.
  capture.diagnostics.program_name = "corvinal";
  EXPECT_EQ(parse(GetParam(), capture.diagnostics), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Box, BoxSpecs, ::testing::ValuesIn(kBoxCases), [](const auto& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "a10 landscape" becomes
  // a10_landscape. Two case names that differ only in punctuation would collide. The cast is
  // needed because isalnum is undefined for negative char values.
  for (const char* p = info.param.name; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(ParseBox, TracesTheTextItsFieldsAndTheResult) {
  // Level 4 includes the lines for the single fields, which the test at level 2 below expects to
  // be absent.
  testing::CapturedDiagnostics capture(4);
  Settings settings;
  settings.box_spec = "0,0,612,792";
  BoundingBox box;
  parse_box(settings, std::nullopt, box, capture.diagnostics);
  // Each field is shown from its start to the end of the text as it stands at that moment.
  EXPECT_EQ(capture.text(),
            "Box specification got as '0,0,612,792'\n"
            "Bounding box string [0] = '0,0,612,792'\n"
            "Bounding box string [1] = '0,612,792'\n"
            "Bounding box string [2] = '612,792'\n"
            "Bounding box string [3] = '792'\n"
            "Used bounding box: 0 0 612 792\n");
}

TEST(ParseBox, LevelTwoShowsOnlyTextAndResult) {
  testing::CapturedDiagnostics capture(2);
  Settings settings;
  BoundingBox box;
  // No box_spec is set, so the header text is used. Its newline shows up inside the quotes of the
  // trace, and the result line shows the corners after they were put in order.
  parse_box(settings, std::string(" 300 400 10 20\n"), box, capture.diagnostics);
  EXPECT_EQ(capture.text(),
            "Box specification got as ' 300 400 10 20\n'\n"
            "Used bounding box: 10 20 300 400\n");
}

/// What write_epsf_header writes for the given line count and box.
std::string epsf_header(int32_t line_count, const BoundingBox& box) {
  char* buffer = nullptr;
  size_t size = 0;
  Settings settings;
  Diagnostics diagnostics;
  // The "./" shows that the name goes into the Creator line as passed, without its directory being
  // cut off.
  diagnostics.program_name = "./corvinal";
  settings.input_name = "graph.ps";
  Output output;
  output.open(open_memstream(&buffer, &size));
  write_epsf_header(settings, diagnostics.program_name, line_count, box, output);
  // open_memstream guarantees buffer and size only after a flush or close, so the output must be
  // closed before the text is copied. The buffer then belongs to the caller and is freed here.
  output.close(diagnostics);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// A regular expression for the date line, since the time of the run is not known beforehand. The
// day of the month may be padded with a blank, and seconds up to 69 match, which leaves room for a
// leap second. The three newlines stand for the line's own end and two empty lines.
const char kDateLine[] =
    "%%CreationDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
    "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n\n\n";

TEST(WriteEpsfHeader, VersionLineUpToTwoLines) {
  const BoundingBox a4{0, 0, 595.30597f, 841.889771f};
  // regex_match must cover the whole text, so an extra or missing line anywhere makes the test
  // fail. Dots are escaped to match only themselves, and 595.30597 appears as 595.306 with six
  // significant digits.
  const std::regex expected(std::string("%!PS-Adobe-3\\.0 EPSF-3\\.0\n"
                                        "%%Creator: \\./corvinal\n"
                                        "%%Title: input file graph\\.ps\n"
                                        "%%BoundingBox: 0 0 595\\.306 841\\.89\n") +
                            kDateLine);
  // Line counts 0, 1 and 2 all give the version line; the next test shows that 3 is the first
  // count without it.
  for (int32_t count : {0, 1, 2}) {
    std::string text = epsf_header(count, a4);
    EXPECT_TRUE(std::regex_match(text, expected)) << count << ":\n" << text;
  }
}

TEST(WriteEpsfHeader, NoVersionLineAfterALongerHeader) {
  // The output must now start at the Creator line. The fractions of 10.5 and 400.25 show that the
  // corners are not rounded to whole numbers.
  std::string text = epsf_header(3, BoundingBox{10.5f, 20, 300, 400.25f});
  EXPECT_TRUE(
      std::regex_match(text, std::regex(std::string("%%Creator: \\./corvinal\n"
                                                    "%%Title: input file graph\\.ps\n"
                                                    "%%BoundingBox: 10\\.5 20 300 400\\.25\n") +
                                        kDateLine)))
      << text;
}

}  // namespace
}  // namespace corvinal
