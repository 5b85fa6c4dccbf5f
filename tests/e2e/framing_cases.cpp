// PostScript framing through the real binary: header copy, include search, the box and
// the EPSF header.  The bodies are plain text, so after the framing the output holds only
// the three definition lines, the body and "showpage".
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace corvinal::testing {
namespace {

using namespace std::string_literals;

// The box expected wherever neither option b nor the header settles one, including a header whose
// later "(atend)" line cancels an earlier box of 0 0 100 200. It is the text of the output line,
// so its digits have to match what the program prints. Cases that use it also expect
// definitions("476.2"), because 595.306 * 0.8 is 476.2448, printed as 476.2; the two have to
// change together.
const std::string kA4 = "0 0 595.306 841.89";

/// The generated EPSF header; the version line only for inputs of at most two lines.
std::string epsf(const std::string& box, bool version, const std::string& title = "-") {
  // The cases pass true for `version` when at most a lone %! line was copied before the body or
  // prolog, and false once a header comment follows that line, even a %%BoundingBox line that the
  // output drops. The s suffix makes both branches std::string; as plain literals they would decay
  // to pointers, which cannot be joined with +. The {*} stands for the date, which differs from
  // run to run. The text ends with two empty lines, so an include or the definitions follow
  // directly.
  return (version ? "%!PS-Adobe-3.0 EPSF-3.0\n"s : ""s) + "%%Creator: corvinal\n" +
         "%%Title: input file " + title + "\n%%BoundingBox: " + box + "\n%%CreationDate: {*}\n\n\n";
}

/// The definition lines ahead of the body.  An empty drawing is widened to 6 x 6 units and
/// scaled by the smaller of the box's width and height times 0.8 / 6, so both distances
/// are 0.8 times the shorter side: 476.2 for A4, 80 for 100 x 200, 489.6 for letter.
std::string definitions(const std::string& distance) {
  // The factor 6 cancels out: for 100 x 200 the scale is 100 * 0.8 / 6 = 13.33, and 6 units at
  // that scale give 80. The caller passes the result as text, already rounded as the program
  // prints it. These lines come after any include or resident prolog and before the body, and an
  // empty input gets them too. Cases where postscript stays off expect none of them.
  return distance + " " + distance +
         " nodedist\n"
         "/makecurves false def\n"
         "/makearrows false def\n";
}

// Of the four header lines only the version line and the title reach the output as they are. The
// box moves into the generated header and the %%EndComments line is dropped. The sides differ on
// purpose in effect: the shorter one gives 80, the longer would give 160, so a wrong choice shows.
// The box also differs from letter, which lets the option b case tell which of the two boxes was
// used.
const std::string kHeaderWithBox =
    "%!PS-Adobe-3.0\n"
    "%%Title: t\n"
    "%%BoundingBox: 0 0 100 200\n"
    "%%EndComments\n"
    "hello\n";

/// No machine has an include file of this name anywhere on the search path.
const std::string kAbsent = "framing-absent-7c1e.ps";

// Framing is expected with option p, a first line of %!PS, an input that opens with its own
// prolog, or an include starting with "%!" or "%%"; "%x" or a single "%" leaves it off. When a
// header box is rejected, the "%!PS" line already written stays in the expected output. Designated
// initializers have to follow the field order of Case. The strings used here have to be defined
// above the table, since globals of one source file are initialized in order. Text with a NUL byte
// needs the s suffix, or it would end at that byte.
const Case kFramingCases[] = {
    // The header copy.
    {.name = "header comments pass through and switch postscript on",
     .in = kHeaderWithBox,
     .out = "%!PS-Adobe-3.0\n%%Title: t\n" + epsf("0 0 100 200", false) + definitions("80") +
            "hello\nshowpage\n"},
    {.name = "a first line of %! without PS stays plain text",
     .in = "%!Other\n%%Title: t\n%%BoundingBox: 0 0 100 200\n%%EndComments\nhello\n",
     .out = "%!Other\n%%Title: t\n%%BoundingBox: 0 0 100 200\n%%EndComments\nhello\n"},
    {.name = "option p with a body line first gets the version line",
     .args = {"-p"},
     .in = "hello\n",
     .files = {{"corvinal.ps", "/inc 1 def\n"}},
     .out = epsf(kA4, true) + "/inc 1 def\n\n" + definitions("476.2") + "hello\nshowpage\n"},
    {.name = "a lone version line is followed by the generated one",
     .in = "%!PS-Adobe-2.0\nhello\n",
     .out = "%!PS-Adobe-2.0\n" + epsf(kA4, true) + definitions("476.2") + "hello\nshowpage\n"},
    {.name = "header without EndComments ends at the first other line",
     .in = "%!PS\n%%Title: t\nhello\n%%Late: x\n",
     .out = "%!PS\n%%Title: t\n" + epsf(kA4, false) + definitions("476.2") +
            "hello\n%%Late: x\nshowpage\n"},
    {.name = "the last header box counts",
     .in = "%!PS\n%%BoundingBox: 0 0 10 10\n%%BoundingBox: 0 0 100 200\n%%EndComments\nhello\n",
     .out = "%!PS\n" + epsf("0 0 100 200", false) + definitions("80") + "hello\nshowpage\n"},
    {.name = "empty input with option p",
     .args = {"-p"},
     .files = {{"corvinal.ps", ""}},
     .out = epsf(kA4, true) + "\n" + definitions("476.2") + "showpage\n"},
    {.name = "named input file is the title",
     .args = {"g.txt"},
     .files = {{"g.txt", "%!PS\nhello\n"}},
     .out = "%!PS\n" + epsf(kA4, true, "g.txt") + definitions("476.2") + "hello\nshowpage\n"},
    {.name = "opening a named input file is traced",
     .args = {"-d2", "g.txt"},
     .files = {{"g.txt", "hello\n"}},
     .out = "hello\n",
     .err = "infile set to 'g.txt'\n"
            "opening inputfile 'g.txt'\n"
            "Amount of memory allocated: {*} kbyte.\n"
            "CPU time used: {*} seconds\n"},
    {.name = "missing input file",
     .args = {"missing.txt"},
     .err = "corvinal: Cannot open inputfile 'missing.txt'!\n",
     .status = 1},
    {.name = "directory as input file is a read error",
     .args = {"d"},
     .files = {{"d/keep", ""}},
     .err = "corvinal: Cannot read inputfile 'd'!\n",
     .status = 1},

    // The box.
    {.name = "option b wins over the header box",
     .args = {"-bletter"},
     .in = kHeaderWithBox,
     .out = "%!PS-Adobe-3.0\n%%Title: t\n" + epsf("0 0 612 792", false) + definitions("489.6") +
            "hello\nshowpage\n"},
    {.name = "header box that is no number",
     .in = "%!PS\n%%BoundingBox: folio\nhello\n",
     .out = "%!PS\n",
     .err = "corvinal: Don't know what `folio' media is!\n",
     .status = 1},
    // The box is given in the trailer: the header has none, and the default applies.
    {.name = "header box deferred to the trailer",
     .in = "%!PS\n%%BoundingBox: (atend)\nhello\n",
     .out = "%!PS\n" + epsf(kA4, false) + definitions("476.2") + "hello\nshowpage\n"},
    {.name = "header box deferred to the trailer under option b",
     .args = {"-b", "0,0,100,200"},
     .in = "%!PS\n%%BoundingBox: (atend)\nhello\n",
     .out = "%!PS\n" + epsf("0 0 100 200", false) + definitions("80") + "hello\nshowpage\n"},
    {.name = "header box deferred after a first one",
     .in = "%!PS\n%%BoundingBox: 0 0 100 200\n%%BoundingBox:  (atend) \r\nhello\n",
     .out = "%!PS\n" + epsf(kA4, false) + definitions("476.2") + "hello\nshowpage\n"},
    {.name = "header box beyond single precision",
     .in = "%!PS\n%%BoundingBox: 0 0 1e39 1e39\nhello\n",
     .out = "%!PS\n",
     .err = "corvinal: Illegal box spec '0 0 1e39 1e39'!\n",
     .status = 1},
    {.name = "bare header box at the end of the input",
     .in = "%!PS\n%%BoundingBox:",
     .out = "%!PS\n",
     .err = "corvinal: Illegal box spec ''!\n",
     .status = 1},
    {.name = "empty option b",
     .args = {"-b", ""},
     .in = "hello\n",
     .err = "corvinal: Illegal box spec ''!\n",
     .status = 1},
    {.name = "option b alone writes no EPSF header",
     .args = {"-b", "10,20,300,400"},
     .in = "hello\n",
     .out = "hello\n"},
    {.name = "box traces",
     .args = {"-d2", "-b", "300,400,10,20"},
     .in = "hello\n",
     .out = "hello\n",
     .err = "infile set to '-'\n"
            "Box specification got as '300,400,10,20'\n"
            "Used bounding box: 10 20 300 400\n"
            "Amount of memory allocated: {*} kbyte.\n"
            "CPU time used: {*} seconds\n"},

    // The include file.
    {.name = "include found in the current directory first",
     .args = {"-i-"},
     .in = "hello\n",
     .files = {{"corvinal.ps", "%% cwd\n"}, {"lib/corvinal.ps", "%% home\n"}},
     .out = epsf(kA4, true) + "%% cwd\n\n" + definitions("476.2") + "hello\nshowpage\n"},
    {.name = "include found in the lib directory under HOME",
     .args = {"-i-", "-d1"},
     .in = "hello\n",
     .files = {{"h/lib/corvinal.ps", "%% home\n"}, {"lib/corvinal.ps", "%% not HOME\n"}},
     .out = epsf(kA4, true) + "%% home\n\n" + definitions("476.2") + "hello\nshowpage\n",
     .err = "Copying prologue file '{TMP}/h/lib/corvinal.ps' to output.\n"
            "Amount of memory allocated: {*} kbyte.\n"
            "CPU time used: {*} seconds\n",
     .cwd = "work",
     .home = "h"},
    {.name = "search order of an include not found",
     .args = {"-d3", "-i", kAbsent},
     .in = "hello\n",
     .err = "infile set to '-'\n"
            "open_prolog: search for '" +
            kAbsent +
            "'...\n"
            "open_prolog: trying './" +
            kAbsent +
            "'\n"
            "open_prolog: trying '{TMP}/h/lib/" +
            kAbsent +
            "'\n"
            "open_prolog: trying '/usr/local/lib/ps/" +
            kAbsent +
            "'\n"
            "open_prolog: trying '/usr/local/lib/" +
            kAbsent + "'\ncorvinal: Prolog file '" + kAbsent + "' not found!\n",
     .status = 1,
     .cwd = "work",
     .home = "h"},
    {.name = "without HOME its lib directory is not searched",
     .args = {"-d3", "-i", kAbsent},
     .in = "hello\n",
     .files = {{"lib/" + kAbsent, "%!\n"}},
     .err = "infile set to '-'\n"
            "open_prolog: search for '" +
            kAbsent +
            "'...\n"
            "open_prolog: trying './" +
            kAbsent +
            "'\n"
            "open_prolog: trying '/usr/local/lib/ps/" +
            kAbsent +
            "'\n"
            "open_prolog: trying '/usr/local/lib/" +
            kAbsent + "'\ncorvinal: Prolog file '" + kAbsent + "' not found!\n",
     .status = 1,
     .cwd = "work",
     .home = "-"},
    {.name = "include by absolute path",
     .args = {"-i", "{TMP}/inc/my.ps"},
     .in = "hello\n",
     .files = {{"inc/my.ps", "%!PS-inc\n/q 2 def\n"}},
     .out = epsf(kA4, true) + "%!PS-inc\n/q 2 def\n\n" + definitions("476.2") + "hello\nshowpage\n",
     .cwd = "work"},
    {.name = "absolute include path is not searched",
     .args = {"-d3", "-i", "{TMP}/none.ps"},
     .in = "hello\n",
     .err = "infile set to '-'\n"
            "open_prolog: search for '{TMP}/none.ps'...\n"
            "corvinal: Prolog file '{TMP}/none.ps' not found!\n",
     .status = 1,
     .cwd = "work"},
    {.name = "relative include path with a directory",
     .args = {"-i", "sub/p.ps"},
     .in = "hello\n",
     .files = {{"sub/p.ps", "%!\n"}},
     .out = epsf(kA4, true) + "%!\n\n" + definitions("476.2") + "hello\nshowpage\n"},
    {.name = "include of another comment leaves postscript off",
     .args = {"-i", "p.ps"},
     .in = "hello\n",
     .files = {{"p.ps", "%x not a header\n"}},
     .out = "%x not a header\n\nhello\n"},
    {.name = "include of one percent sign",
     .args = {"-i", "p.ps"},
     .in = "hello\n",
     .files = {{"p.ps", "%"}},
     .out = "%\nhello\n"},
    {.name = "include copied byte for byte",
     .args = {"-i", "p.ps"},
     .in = "hello\n",
     .files = {{"p.ps", "%%\0\x01\xff\r\nno newline"s}},
     .out = epsf(kA4, true) + "%%\0\x01\xff\r\nno newline\n"s + definitions("476.2") +
            "hello\nshowpage\n"},
    {.name = "include that is a directory is a read error",
     .args = {"-i", "d"},
     .in = "hello\n",
     .files = {{"d/keep", ""}},
     .err = "corvinal: Cannot read prolog file './d'!\n",
     .status = 1},
    {.name = "include follows the copied header and the EPSF header",
     .args = {"-i", "p.ps"},
     .in = "%!PS\n%%Title: t\n%%EndComments\nhello\n",
     .files = {{"p.ps", "/p 1 def\n"}},
     .out = "%!PS\n%%Title: t\n" + epsf(kA4, false) + "/p 1 def\n\n" + definitions("476.2") +
            "hello\nshowpage\n"},

    // The input's own prolog.
    {.name = "input beginning with its own prolog",
     .in = "%%BeginProlog\n/a 1 def\n%%EndProlog\nhello\n",
     .out = epsf(kA4, true) + "%%BeginProlog\n/a 1 def\n%%EndProlog\n" + definitions("476.2") +
            "hello\nshowpage\n"},
    {.name = "include follows the input's own prolog",
     .args = {"-i", "p.ps"},
     .in = "%!PS\n%%Title: t\n%%BeginProlog\n/a 1 def\n%%EndProlog\nhello\n",
     .files = {{"p.ps", "/p 1 def\n"}},
     .out = "%!PS\n%%Title: t\n" + epsf(kA4, false) + "%%BeginProlog\n/a 1 def\n%%EndProlog\n" +
            "/p 1 def\n\n" + definitions("476.2") + "hello\nshowpage\n",
     .err = "corvinal: Warning:  N.B. Requested include done behind resident prolog.\n"},
};

// The fixture holds no state of its own; it only ties the Case parameter type to a suite name,
// which the two macros below have to repeat exactly. The leading :: is needed because the
// enclosing namespace is itself called testing, so a bare testing:: would be looked up there and
// not find GoogleTest's classes.
class FramingCases : public ::testing::TestWithParam<Case> {};
// GoogleTest runs this body once for each table entry, with GetParam() returning that entry. The
// macro only registers a pattern: without the instantiation below, no case would run. A new case
// therefore needs only a new table entry, with no further test code.
TEST_P(FramingCases, Run) { run_case(GetParam()); }
// ValuesIn copies the table, and the lambda supplies the last part of each test name, giving
// E2E/FramingCases.Run/ followed by the case's own name. GoogleTest accepts only letters, digits
// and underscores there, while the `name` fields contain blanks and other marks, so they go
// through case_name first. The results also have to be unique within the suite, as GoogleTest
// stops at a duplicate, so two entries must not share a name.
INSTANTIATE_TEST_SUITE_P(E2E, FramingCases, ::testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace corvinal::testing
