#pragma once
// Reads a body text through the real reader into a graph, as the layout tests start.

#include <cstdio>
#include <optional>
#include <string>

#include "base/options.h"
#include "base/output.h"
#include "graph/line_reader.h"
#include "graph/reader.h"
#include "graph/records.h"

namespace corvinal::testing {

/// The body `text` read into `graph` under `settings`, as the input phase reads a file
/// that is not PostScript.
inline void read_body(const std::string& text, const Settings& settings, Graph& graph) {
  std::string input = text;
  FILE* in =
      input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  Diagnostics diagnostics;
  LineReader reader(in, "-", diagnostics);
  int32_t line_count = 0;
  Output output;
  read_data(settings, false, graph, reader, std::nullopt, line_count, output, diagnostics);
  std::fclose(in);
}

}  // namespace corvinal::testing
