#include "postscript/header.h"

#include "driver/diagnostics.h"
#include "graph/reader.h"

namespace corvinal {

// Placeholder until the header copy lands: the whole input is body.
void read_input(Settings& settings, Graph& graph, BoundingBox&, const Streams& streams) {
  FILE* in = streams.in;
  if (settings.input_name != "-") {
    in = std::fopen(settings.input_name.c_str(), "r");
    if (in == nullptr) error_exit("Cannot open inputfile '%s'!\n", settings.input_name.c_str());
  }
  LineReader reader(in, settings.input_name);
  int32_t line_count = 0;
  try {
    read_data(settings, graph, reader, std::nullopt, line_count);
  } catch (...) {
    if (in != streams.in) std::fclose(in);
    throw;
  }
  if (in != streams.in) std::fclose(in);
}

}  // namespace corvinal
