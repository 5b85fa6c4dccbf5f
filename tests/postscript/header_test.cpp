/*
 * Tests how read_input treats the start of an input: what it copies to the document, what it
 * traces, which bounding box it finds and which line it leaves as the first of the graph. A
 * fixture runs it wholly in memory, with real files only where a case names an include or input
 * file. Each case fills in the settings, calls read() and then checks the result, the graph, the
 * box or the text from out().
 */
#include "postscript/header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "base/diagnostics.h"
#include "support/capture.h"

namespace corvinal {
namespace {

namespace fs = std::filesystem;

/// One input phase in memory: the input from a string, the document to memory, and a
/// private directory for the files a case needs.
class InputPhase : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  InputPhase() : dir_(fs::temp_directory_path() / ("corvinal_header_" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    out_ = open_memstream(&out_buffer_, &out_size_);
    output.open(out_);
  }
  ~InputPhase() override {
    output.abandon();
    // Closing a memory stream can still move its buffer, so the buffer is freed only afterwards.
    std::fclose(out_);
    std::free(out_buffer_);
    fs::remove_all(dir_);
  }

  std::string make_file(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    // The temporary stream ends with this statement, so the text is on disk before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  void read(std::string input, const Diagnostics& diagnostics = Diagnostics{}) {
    // fmemopen reads from the given memory without copying it, so the member keeps the text alive.
    input_ = std::move(input);
    FILE* in = fmemopen(input_.data(), input_.size(), "r");
    ASSERT_NE(in, nullptr);
    Streams streams{in, out_};
    result = read_input(settings, graph, box, streams, output, diagnostics);
    std::fclose(in);
  }

  std::string out() {
    // A memory stream brings its buffer pointer and size up to date only on a flush or close.
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
  }

  Settings settings;
  Graph graph;
  BoundingBox box;
  Output output;
  InputResult result;

 private:
  FILE* out_;
  fs::path dir_;
  std::string input_;
  char* out_buffer_ = nullptr;
  size_t out_size_ = 0;
};

TEST_F(InputPhase, TracesEachStepInOrder) {
  testing::CapturedDiagnostics capture(4);
  capture.diagnostics.program_name = "corvinal";
  const std::string include = make_file("inc.ps", "%%inc\n");
  settings.include_file = include;
  read("%!PS\n%%Title: t\n%%BoundingBox: 1 2 3 4\nhello\n", capture.diagnostics);
  // Each numbered string is the rest of the box text from that number on, newline included: [2]
  // starts at the 3 and still holds the 4.
  EXPECT_EQ(capture.text(),
            "copy_header: postscript = 1\n"
            "Header copied from infile to outfile: 3 lines\n"
            "open_prolog: search for '" +
                include +
                "'...\n"
                "Copying prologue file '" +
                include +
                "' to output.\n"
                "open_prolog: postscript = True\n"
                "Box specification got as ' 1 2 3 4\n'\n"
                "Bounding box string [0] = '1 2 3 4\n'\n"
                "Bounding box string [1] = '2 3 4\n'\n"
                "Bounding box string [2] = '3 4\n'\n"
                "Bounding box string [3] = '4\n'\n"
                "Used bounding box: 1 2 3 4\n");
  // The date changes with each run, so any 24 characters pass for it.
  EXPECT_TRUE(std::regex_match(out(), std::regex("%!PS\n%%Title: t\n%%Creator: corvinal\n"
                                                 "%%Title: input file -\n"
                                                 "%%BoundingBox: 1 2 3 4\n"
                                                 "%%CreationDate: [^\n]{24}\n\n\n"
                                                 "%%inc\n\n")))
      << out();
  ASSERT_GE(graph.line_count(), 1);
  EXPECT_EQ(std::string(graph.line_text(1)), "hello\n");
}

TEST_F(InputPhase, PlainInputIsLeftToTheReader) {
  read("%!Other\n%%Title: t\nhello\n");
  EXPECT_FALSE(result.postscript);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(box.Xur, 0);
  ASSERT_GE(graph.line_count(), 1);
  EXPECT_EQ(std::string(graph.line_text(1)), "%!Other\n");
}

TEST_F(InputPhase, PendingLineOutlivesTheReadAhead) {
  // Far more text after the first body line than the reader buffers at once.
  std::string input = "%!PS\nfirst\n";
  // About 400,000 bytes follow, so a pending line kept only in a reused read buffer would be
  // overwritten.
  for (int i = 0; i < 200000; ++i) input += "x\n";
  read(input);
  ASSERT_GE(graph.line_count(), 1);
  EXPECT_EQ(std::string(graph.line_text(1)), "first\n");
}

int open_descriptors() {
  int count = 0;
  // The iterator's own descriptor is counted too, but equally in every call, so comparing two
  // counts stays exact.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(InputPhase, FilesAreClosedWhenTheBoxIsRejected) {
  testing::CapturedDiagnostics capture;
  capture.diagnostics.program_name = "corvinal";
  settings.input_name = make_file("in.ps", "%!PS\n%%BoundingBox: foo\nhello\n");
  settings.include_file = make_file("inc.ps", "/x 1 def\n");
  // Counted after the files are written. The trace order above puts the prologue before the box,
  // so both files have been opened when foo is rejected.
  const int before = open_descriptors();
  try {
    read("", capture.diagnostics);
    FAIL() << "the box was accepted";
  } catch (const FatalError& fatal) {
    EXPECT_EQ(fatal.message, "corvinal: Don't know what `foo' media is!\n");
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace corvinal
