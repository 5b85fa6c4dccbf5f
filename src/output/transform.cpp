#include "output/transform.h"

#include <utility>

#include "base/diagnostics.h"

namespace corvinal {

namespace {

/// Every stored value is rounded to single precision; the arithmetic runs in double.
float stored(double value) { return static_cast<float>(value); }

/// Scales one row of the matrix and its extent; a negative factor swaps the extent's ends.
void scale_row(float& a, float& b, float& c, float& low, float& high, float s) {
  a = stored(double(a) * s);
  b = stored(double(b) * s);
  c = stored(double(c) * s);
  low = stored(double(low) * s);
  high = stored(double(high) * s);
  if (s < 0) std::swap(low, high);
}

/// One quarter turn: every point (x, y) goes to (-y, x).
void quarter_turn(Transform& t) {
  const Transform old = t;
  t.m11 = -old.m21;
  t.m12 = -old.m22;
  t.m13 = -old.m23;
  t.m21 = old.m11;
  t.m22 = old.m12;
  t.m23 = old.m13;
  t.x_min = -old.y_max;
  t.y_min = old.x_min;
  t.x_max = -old.y_min;
  t.y_max = old.x_max;
}

/// Scales the drawing into the box and moves it in by the margin.
void fit_into_box(const Settings& settings, const BoundingBox& box, Transform& t) {
  // A drawing one node wide or one level high gets 6 units of room, centred on it.
  if (t.x_max - t.x_min == 0) {
    t.x_min = stored(double(t.x_min) - 3);
    t.x_max = stored(double(t.x_max) + 3);
  }
  if (t.y_max - t.y_min == 0) {
    t.y_min = stored(double(t.y_min) - 3);
    t.y_max = stored(double(t.y_max) + 3);
  }
  float sx = stored((double(box.Xur) - box.Xll) / (double(t.x_max) - t.x_min));
  float sy = stored((double(box.Yur) - box.Yll) / (double(t.y_max) - t.y_min));
  const float m = stored(settings.margin_percent / 100.0);
  sx = stored(sx * (1 - 2 * double(m)));
  sy = stored(sy * (1 - 2 * double(m)));
  if (!settings.flexible_scaling) {
    if (sx > sy) {
      sx = sy;
    } else {
      sy = sx;
    }
  }
  scale_x(t, sx);
  scale_y(t, sy);
  translate(t, stored(double(box.Xll) - t.x_min), stored(double(box.Yll) - t.y_min));
  translate(t, stored((double(box.Xur) - box.Xll) * m), stored((double(box.Yur) - box.Yll) * m));
}

}  // namespace

void scale_x(Transform& t, float s) { scale_row(t.m11, t.m12, t.m13, t.x_min, t.x_max, s); }

void scale_y(Transform& t, float s) { scale_row(t.m21, t.m22, t.m23, t.y_min, t.y_max, s); }

void translate(Transform& t, float tx, float ty) {
  t.m13 = stored(double(t.m13) + tx);
  t.m23 = stored(double(t.m23) + ty);
  t.x_min = stored(double(t.x_min) + tx);
  t.x_max = stored(double(t.x_max) + tx);
  t.y_min = stored(double(t.y_min) + ty);
  t.y_max = stored(double(t.y_max) + ty);
}

void rotate(Transform& t, int32_t r) {
  uint32_t turns = static_cast<uint32_t>(r);
  if (r < 0) {
    scale_y(t, -1);
    turns = 0u - turns;
  }
  // Only the two low bits count: 4 turns are none, 5 are one.
  for (turns &= 3; turns > 0; --turns) quarter_turn(t);
}

void compute_transform(const Settings& settings, bool postscript, const Graph& graph,
                       const BoundingBox& box, Transform& t, const Diagnostics& diag) {
  t = Transform{};
  t.x_max = stored(graph.rightmost_x);
  t.y_max = stored(graph.max_level);
  // One level is 6 units, and y grows upward from the deepest level.
  scale_y(t, -6);
  if (settings.rotation != 0) rotate(t, settings.rotation);
  // The box is settled exactly then.
  if (settings.box_spec || postscript) {
    fit_into_box(settings, box, t);
  } else {
    translate(t, -t.x_min, -t.y_min);
  }
  if (diag.tracing(3)) {
    diag.debug_msg("Transformation matrix is:  %g %g %g\n", double(t.m11), double(t.m12),
                   double(t.m13));
    diag.debug_msg("                           %g %g %g\n", double(t.m21), double(t.m22),
                   double(t.m23));
    diag.debug_msg("Graph bbox after scaling is %g %g %g %g\n", double(t.x_min), double(t.y_min),
                   double(t.x_max), double(t.y_max));
  }
}

}  // namespace corvinal
