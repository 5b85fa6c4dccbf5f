#include "output/transform.h"

namespace corvinal {

// Placeholder until the transformation lands.
void compute_transform(const Settings&, const Graph&, const BoundingBox&, Transform& transform) {
  transform = Transform{};
}

void transform_point(const Transform& t, int32_t x, int32_t y, float& out_x, float& out_y) {
  out_x = static_cast<float>(double(t.m11) * x + double(t.m12) * y + t.m13);
  out_y = static_cast<float>(double(t.m21) * x + double(t.m22) * y + t.m23);
}

}  // namespace corvinal
