#include "driver/run.h"

#include <ctime>
#include <new>

#include "base/diagnostics.h"
#include "graph/records.h"
#include "layout/tidy/tidy_pass.h"
#include "layout/vertical.h"
#include "output/tidy_writer.h"
#include "output/transform.h"
#include "output/writer.h"
#include "postscript/box.h"
#include "postscript/header.h"

namespace corvinal {

void print_statistics(const Memory& memory) {
  // The span of the run's blocks can pass what an int holds once large blocks are mapped
  // far from the heap.
  debug_msg("Amount of memory allocated: %ld kbyte.\n", memory.current_amount());
  debug_msg("CPU time used: %.2f seconds\n",
            static_cast<double>(std::clock()) / static_cast<double>(CLOCKS_PER_SEC));
}

int run(int argc, char** argv, const Streams& streams) {
  diagnostics.debug_level = 0;
  Settings settings;
  Graph graph;
  BoundingBox box;
  Transform transform;
  HeldOutput held;
  try {
    parse_options(argc, argv, settings, streams);
    if (settings.tidy) {
      // The bounding box of the EPSF header waits for the drawing.
      hold_output(settings, held);
      read_input(settings, graph, box, streams);
      tidy::place_levels(settings, graph);
      try {
        tidy::TidyLayout layout;
        tidy::tidy_pass(settings, graph, layout);
        TidyPage page;
        compute_tidy_page(settings, graph, box, layout, page);
        write_tidy_output(settings, graph, layout, page, held);
      } catch (const std::bad_alloc&) {
        // The tidy layout's arrays grow with the route points it makes.
        graph.memory.out_of_memory();
      }
    } else {
      read_input(settings, graph, box, streams);
      place_graph(settings, graph);
      compute_transform(settings, graph, box, transform);
      write_output(settings, graph, transform);
    }
    if (settings.debug_level >= 1) print_statistics(graph.memory);
    return 0;
  } catch (const FatalError& fatal) {
    release_output(settings, held);
    // What was written so far stays, as after any ending of the process.
    if (settings.output != nullptr) {
      if (settings.output_is_file) std::fclose(settings.output);
      else std::fflush(settings.output);
    }
    std::fputs(fatal.message.c_str(), diagnostics.err);
    std::fflush(diagnostics.err);
    return 1;
  }
}

}  // namespace corvinal
