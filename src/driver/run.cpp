#include "driver/run.h"

#include <ctime>

#include "base/diagnostics.h"
#include "base/output.h"
#include "graph/records.h"
#include "layout/vertical.h"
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
  Output output;
  Graph graph;
  BoundingBox box;
  Transform transform;
  try {
    const Settings settings = parse_options(argc, argv);
    output.open(settings, streams);
    InputResult input = read_input(settings, graph, box, streams, output);
    place_graph(settings, graph);
    compute_transform(settings, input.postscript, graph, box, transform);
    write_output(settings, input.postscript, graph, transform, output);
    if (diagnostics.debug_level >= 1) print_statistics(graph.memory);
    return 0;
  } catch (const FatalError& fatal) {
    // What was written so far stays, as after any ending of the process.
    output.abandon();
    std::fputs(fatal.message.c_str(), diagnostics.err);
    std::fflush(diagnostics.err);
    return 1;
  }
}

}  // namespace corvinal
