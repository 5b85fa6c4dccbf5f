#include "driver/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvinal {
namespace {

/// What one run in this process left: its exit status and its error stream.
struct Ended {
  int status;
  std::string err;
};

/// Runs the program on `words` (the first is the program name) with the input from a
/// string, the document to /dev/null and the error stream to memory.
Ended run_in_process(std::vector<std::string> words, std::string input) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  FILE* in = fmemopen(input.data(), input.size(), "r");
  FILE* out = std::fopen("/dev/null", "w");
  char* err_buffer = nullptr;
  size_t err_size = 0;
  FILE* err = open_memstream(&err_buffer, &err_size);
  int status = run(static_cast<int>(words.size()), argv.data(), Streams{in, out, err});
  std::fclose(in);
  // A completed run closes the document's stream; a failed one leaves it open.
  if (status != 0) std::fclose(out);
  std::fclose(err);
  Ended ended{status, std::string(err_buffer, err_size)};
  std::free(err_buffer);
  return ended;
}

TEST(Run, MessagesGoToTheErrorStreamItIsGiven) {
  Ended warned = run_in_process({"corvinal", "-", "extra"}, "a b edge\n");
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err, "corvinal: Warning: Argument 'extra' not used, skipped!\n");
  Ended failed = run_in_process({"corvinal", "-m60"}, "a b edge\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "corvinal: Free margin along all sides of 60% is impossible!\n");
}

TEST(Run, EachRunKeepsItsOwnProgramNameAndDebugLevel) {
  Ended traced = run_in_process({"first", "-d2", "-"}, "a node\n");
  EXPECT_EQ(traced.status, 0);
  EXPECT_TRUE(traced.err.starts_with("infile set to '-'\n")) << traced.err;
  // At the default level the box is not traced, and the message has this run's name.
  Ended quiet = run_in_process({"second", "-b", "foo"}, "a node\n");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, "second: Don't know what `foo' media is!\n");
}

}  // namespace
}  // namespace corvinal
