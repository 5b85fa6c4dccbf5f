#pragma once
// The graph reader: body lines become nodes, edges and kept lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/options.h"
#include "graph/line_reader.h"
#include "graph/records.h"

namespace corvinal {

/// Reads the rest of the input into the graph.  `pending_line` is the first body line,
/// already read (and counted in line_count), or none.
void read_data(const Settings& settings, Graph& graph, LineReader& input,
               std::optional<std::string_view> pending_line, int32_t& line_count);

/// Copies a prolog section of the input straight to settings.output, from `line` (when
/// given and not empty) up to and including the first line beginning "%%EndProlog".
void copy_resident_prolog(const Settings& settings, LineReader& input,
                          std::optional<std::string_view> line, int32_t& line_count);

/// Moves `position` back to the first byte of the word that ends at or before it;
/// false (and position -1) when there is none.
bool last_word(std::string_view text, ptrdiff_t& position);

}  // namespace corvinal
