#pragma once
// The graph reader: body lines become nodes, edges and kept lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/options.h"
#include "base/output.h"
#include "graph/line_reader.h"
#include "graph/records.h"

namespace corvinal {

/// Reads the rest of the input into the graph.  `pending_line` is the first body line,
/// already read (and counted in line_count), or none.  In PostScript mode a comment line
/// is plain text; prolog sections go straight to `output`.
void read_data(const Settings& settings, bool postscript, Graph& graph, LineReader& input,
               std::optional<std::string_view> pending_line, int32_t& line_count, Output& output,
               const Diagnostics& diag);

/// Copies a prolog section of the input straight to `output`, from `line` (when given and
/// not empty) up to and including the first line beginning "%%EndProlog".
void copy_resident_prolog(LineReader& input, std::optional<std::string_view> line,
                          int32_t& line_count, Output& output, const Diagnostics& diag);

/// Moves `position` back to the first byte of the word that ends at or before it;
/// false (and position -1) when there is none.
bool last_word(std::string_view text, ptrdiff_t& position);

}  // namespace corvinal
