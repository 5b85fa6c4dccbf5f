#include "layout/tidy/ordering.h"

namespace corvinal::tidy {

LevelOrder order_levels(const LayeredGraph&, const LevelOrder& start) { return start; }

}  // namespace corvinal::tidy
