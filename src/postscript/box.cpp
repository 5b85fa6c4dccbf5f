#include "postscript/box.h"

namespace corvinal {

// Placeholder until the box parser lands: A4 portrait.
void parse_box(const Settings&, const std::optional<std::string>&, BoundingBox& box) {
  box = BoundingBox{0, 0, 595.30597f, 841.889771f};
}

void write_epsf_header(const Settings&, int32_t, const BoundingBox&) {}

}  // namespace corvinal
