#pragma once
// The output of the tidy layout (-t): page positions finer than the layout grid, edge
// points at the bends only, the common label size, and a bounding box that encloses the
// drawing tightly.

#include <cstddef>
#include <cstdio>
#include <memory>

#include "base/options.h"
#include "base/output.h"
#include "graph/records.h"
#include "layout/tidy/tidy_pass.h"
#include "postscript/box.h"

namespace corvinal {

/// What the input phase writes before the layout is known, held back so that the EPSF
/// header's bounding box can be the drawing's own.
struct HeldOutput {
  FILE* stream = nullptr;  // the document's own stream
  char* data = nullptr;
  size_t size = 0;
  bool held = false;
};

/// From here on what is written to `output` collects in memory.
void hold_output(Output& output, HeldOutput& held);

/// Hands what was held to the document's stream, which `output` writes to again.
void release_output(Output& output, HeldOutput& held);

/// What the last measure of the drawing recorded, which the output writes again.
struct TidyRecords;

/// Page placement of the tidy layout and what it draws.
struct TidyPage {
  /// Layout (x in em, level) to page: x' = m11 x + m12 y + m13, y' = m21 x + m22 y + m23.
  double m11 = 1, m12 = 0, m13 = 0, m21 = 0, m22 = 1, m23 = 0;
  /// The label size in points (as written).
  double label_size = 1;
  /// The drawing's extent on the page; empty (x_min > x_max) when nothing is drawn.
  double x_min = 0, y_min = 0, x_max = -1, y_max = -1;
  /// The places of the drawing's nodes and bends as measured on this page, when it was.
  std::shared_ptr<const TidyRecords> records;
};

/// Largest label size the fit into the box uses, in points: a small graph keeps its
/// natural size and does not fill a large box.
inline constexpr double kLargestLabelSize = 12;

/// Places the layout on the page: into the box inside the margin when a box is given or
/// PostScript mode is on, else in layout units with the lower-left centre at (0, 0).
void compute_tidy_page(const Settings& settings, bool postscript, const Graph& graph,
                       const BoundingBox& box, const tidy::TidyLayout& layout, TidyPage& page);

/// Writes what was held with the bounding box of the drawing, then the definition lines,
/// the body and "showpage", and closes the output.
void write_tidy_output(const Settings& settings, bool postscript, const Graph& graph,
                       const tidy::TidyLayout& layout, const TidyPage& page, HeldOutput& held,
                       Output& output, const Diagnostics& diag);

}  // namespace corvinal
