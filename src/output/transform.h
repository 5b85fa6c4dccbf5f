#pragma once
// The map from layout positions to page coordinates.

#include <cstdint>

#include "driver/options.h"
#include "graph/records.h"
#include "postscript/box.h"

namespace corvinal {

struct Transform {
  float m11 = 1, m12 = 0, m13 = 0;
  float m21 = 0, m22 = 1, m23 = 0;
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

void compute_transform(const Settings& settings, const Graph& graph, const BoundingBox& box,
                       Transform& transform);

void transform_point(const Transform& transform, int32_t x, int32_t y, float& out_x,
                     float& out_y);

}  // namespace corvinal
