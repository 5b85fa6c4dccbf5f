#pragma once
// The output writer: the body with its coordinates, then the close.

#include <string>

#include "base/options.h"
#include "graph/records.h"
#include "output/transform.h"

namespace corvinal {

/// Writes the definition lines, the body and "showpage" to settings.output and closes it.
/// A failed write or close is fatal.
void write_output(Settings& settings, const Graph& graph, const Transform& transform);

/// Closes the output; a write that failed at any time, or a failed close, is fatal.
void close_output(Settings& settings);

/// Writes a page coordinate as printf's "%.4g" prints it, at most 32 bytes, and returns
/// the end of it.
char* put_number(char* at, float value);

/// Appends a page coordinate as printf's "%.4g" prints it.
void append_number(std::string& out, float value);

}  // namespace corvinal
