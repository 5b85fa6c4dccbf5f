#include "layout/horizontal.h"

namespace corvinal {

// Placeholder until horizontal placement lands.
void horizontal_place(Graph&, int32_t) {}

}  // namespace corvinal
