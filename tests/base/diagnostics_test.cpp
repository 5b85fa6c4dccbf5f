/*
 * Checks where messages end up: error_exit throws its text in a FatalError, while warnings and
 * traces are written out and read back through the capture.
 */
#include "base/diagnostics.h"

#include <gtest/gtest.h>

#include "support/capture.h"

namespace corvinal {
namespace {

TEST(Diagnostics, FatalMessageCarriesTheProgramName) {
  testing::CapturedDiagnostics capture;
  capture.diagnostics.program_name = "./corvinal";
  try {
    capture.diagnostics.error_exit("Unable to open output file %s\n", "x/y");
    FAIL() << "error_exit returned";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.message, "./corvinal: Unable to open output file x/y\n");
  }
  // The text travels in the exception alone; nothing has been written when it is caught.
  EXPECT_EQ(capture.text(), "");
}

TEST(Diagnostics, WarningHasItsPrefixAndTraceHasNone) {
  testing::CapturedDiagnostics capture;
  capture.diagnostics.program_name = "corvinal";
  // The line number belongs to the message text, not to the prefix.
  capture.diagnostics.warning("Line %d: nodename not found! (skipped)\n", 3);
  capture.diagnostics.debug_msg("node %s incount = %d\n", "A", 1);
  EXPECT_EQ(capture.text(),
            "corvinal: Warning: Line 3: nodename not found! (skipped)\nnode A incount = 1\n");
}

}  // namespace
}  // namespace corvinal
