#pragma once
// The page box: box specifications, media sizes, and the EPSF header.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "base/options.h"
#include "base/output.h"

namespace corvinal {

/// The page box in points.
struct BoundingBox {
  float Xll = 0;
  float Yll = 0;
  float Xur = 0;
  float Yur = 0;
};

/// Settles the box from -b, else the header's "%%BoundingBox:" text, else "a4".
void parse_box(const Settings& settings, const std::optional<std::string>& box_line,
               BoundingBox& box, const Diagnostics& diag);

/// Writes the EPSF header lines to `output`, `program_name` as their creator.
void write_epsf_header(const Settings& settings, const std::string& program_name,
                       int32_t line_count, const BoundingBox& box, Output& output);

}  // namespace corvinal
