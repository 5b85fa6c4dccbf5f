#pragma once
// The map from layout positions to page coordinates.

#include <cstdint>

#include "base/options.h"
#include "graph/records.h"
#include "postscript/box.h"

namespace corvinal {

/// An affine map (m11 m12 m13 / m21 m22 m23) and the extent of the drawing under it.
/// Every stored value is single precision.
struct Transform {
  float m11 = 1, m12 = 0, m13 = 0;
  float m21 = 0, m22 = 1, m23 = 0;
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

/// Builds the map for the finished layout: levels 6 units apart, the rotation, and the fit
/// into the box when a box is given or PostScript mode is on.
void compute_transform(const Settings& settings, bool postscript, const Graph& graph,
                       const BoundingBox& box, Transform& transform, const Diagnostics& diag);

/// The page position of the layout point (x, y); each coordinate is worked out in double
/// and stored in single precision.  Inline: the writer calls it for every point.
inline void transform_point(const Transform& t, int32_t x, int32_t y, float& out_x,
                            float& out_y) {
  out_x = static_cast<float>(double(t.m11) * x + double(t.m12) * y + double(t.m13));
  out_y = static_cast<float>(double(t.m21) * x + double(t.m22) * y + double(t.m23));
}

/// Multiplies the first row and the x extent by s.
void scale_x(Transform& transform, float s);
/// Multiplies the second row and the y extent by s.
void scale_y(Transform& transform, float s);
/// Moves the drawing by (tx, ty).
void translate(Transform& transform, float tx, float ty);
/// Turns the drawing by r quarter turns, mirroring it top to bottom first when r < 0.
void rotate(Transform& transform, int32_t r);

}  // namespace corvinal
