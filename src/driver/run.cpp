#include "driver/run.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>
#include <string>

#include "base/diagnostics.h"
#include "base/output.h"
#include "graph/records.h"
#include "layout/tidy/tidy_pass.h"
#include "layout/vertical.h"
#include "output/tidy_writer.h"
#include "output/transform.h"
#include "output/writer.h"
#include "postscript/box.h"
#include "postscript/header.h"

namespace corvinal {

void print_statistics(const Memory& memory, const Diagnostics& diag) {
  diag.debug_msg("Amount of memory allocated: %ld kbyte.\n", memory.current_amount());
  diag.debug_msg("CPU time used: %.2f seconds\n",
                 static_cast<double>(std::clock()) / static_cast<double>(CLOCKS_PER_SEC));
}

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Standard output only for reading: writing to it fails as it did while it was
    // closed, and the run still reports that.
    int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

namespace {

/// Ends a run that failed: what was written so far stays, as after any ending of the
/// process, and the message follows it.
int end_with(Output& output, const std::string& message, const Diagnostics& diag) {
  output.abandon();
  std::fputs(message.c_str(), diag.err);
  std::fflush(diag.err);
  return 1;
}

/// The tidy layout.  The bounding box of the EPSF header waits for the drawing, so what
/// the input phase writes is held until then.
void lay_out_tidy(const Settings& settings, Graph& graph, BoundingBox& box, const Streams& streams,
                  Output& output, HeldOutput& held, const Diagnostics& diag) {
  hold_output(output, held);
  InputResult input = read_input(settings, graph, box, streams, output, diag);
  tidy::place_levels(settings, graph, diag);
  tidy::TidyLayout layout;
  tidy::tidy_pass(settings, graph, layout, diag);
  TidyPage page;
  compute_tidy_page(settings, input.postscript, graph, box, layout, page);
  write_tidy_output(settings, input.postscript, graph, layout, page, held, output, diag);
}

}  // namespace

int run(int argc, char** argv, const Streams& streams) {
  // Blocks from 64 kbyte on are mapped on their own, whatever was freed before: the
  // heap keeps the pages of what it frees, and the phases free and make many working
  // arrays of that size, so that the pages of one phase's arrays would stay beside the
  // next one's.  A mapped block also comes zero-filled without being written, so that
  // the room a record pool does not use takes no memory.
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  Diagnostics diag{.err = streams.err};
  Output output;
  Graph graph;
  BoundingBox box;
  Transform transform;
  HeldOutput held;
  try {
    try {
      const Settings settings = parse_options(argc, argv, diag);
      output.open(settings, streams, diag);
      if (settings.tidy) {
        lay_out_tidy(settings, graph, box, streams, output, held, diag);
      } else {
        InputResult input = read_input(settings, graph, box, streams, output, diag);
        place_graph(settings, graph, diag);
        // The layout's small working arrays came from the heap, which keeps their pages
        // once they are freed: they go back to the system before the output is written.
        malloc_trim(0);
        compute_transform(settings, input.postscript, graph, box, transform, diag);
        write_output(settings, input.postscript, graph, transform, output, diag);
      }
      if (diag.debug_level >= 1) print_statistics(graph.memory, diag);
      return 0;
    } catch (const std::bad_alloc&) {
      // Memory refused to the wrappers or to the library's containers: one message for
      // both, with the amount held.
      throw_out_of_memory(graph.memory.current_amount(), diag);
    }
  } catch (const FatalError& fatal) {
    release_output(output, held);
    return end_with(output, fatal.message, diag);
  }
}

}  // namespace corvinal
